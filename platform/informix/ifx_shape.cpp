#include "ifx_shape.h"

#include "ifx_core.h"
#include "ifx_locks.h"
#include "ifx_spl.h"
#include "ifx_rights.h"
#include "ifx_values.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <unordered_map>

namespace vntifx {

// Where a bound value comes from: the n-th literal token of the statement.
struct Slot {
    size_t literal = 0;
    bool negated = false;        // a "-" before it was folded into the value
    bool converted = false;
    ColumnDef col;
};

struct Shape {
    bool usable = false;         // false: this shape always takes the ordinary path
    sqlite3_stmt *st = nullptr;
    Translation tr;
    std::vector<Slot> slots;
};

namespace {
// Keeps the memory of a batch of one-off shapes in bounds.
constexpr size_t kMaxShapes = 256;
} // namespace

struct ShapeCache {
    sqlite3 *db = nullptr;
    int64_t schema = -1;
    std::string dbdate;
    sqlite3_stmt *mainVersion = nullptr;
    sqlite3_stmt *tempVersion = nullptr;
    std::unordered_map<std::string, Shape> shapes;

    ShapeCache() = default;
    ShapeCache(const ShapeCache &) = delete;
    ShapeCache &operator=(const ShapeCache &) = delete;
    ~ShapeCache() { Clear(); }

    void ClearShapes()
    {
        for (auto &[key, shape] : shapes) sqlite3_finalize(shape.st);
        shapes.clear();
    }
    void Clear()
    {
        ClearShapes();
        sqlite3_finalize(mainVersion);
        sqlite3_finalize(tempVersion);
        mainVersion = tempVersion = nullptr;
        db = nullptr;
        schema = -1;
    }

    int64_t SchemaVersion()
    {
        int64_t v = 0;
        for (sqlite3_stmt *st : {mainVersion, tempVersion}) {
            if (!st) return -1;
            if (sqlite3_step(st) == SQLITE_ROW) v = v * 1000003 + sqlite3_column_int64(st, 0);
            sqlite3_reset(st);
        }
        return v;
    }

    // Drops the shapes when the database, its schema or the date format changed.
    bool Validate(Connection &c)
    {
        if (c.db != db) {
            Clear();
            db = c.db;
            if (sqlite3_prepare_v2(db, "PRAGMA main.schema_version", -1, &mainVersion, nullptr) != SQLITE_OK ||
                sqlite3_prepare_v2(db, "PRAGMA temp.schema_version", -1, &tempVersion, nullptr) != SQLITE_OK) {
                Clear();
                return false;
            }
        }
        int64_t v = SchemaVersion();
        if (v < 0) return false;
        std::string format = DateFormatOf(c);
        if (v != schema || format != dbdate) {
            ClearShapes();
            schema = v;
            dbdate = format;
        }
        return true;
    }
};

namespace {

bool IsLiteral(const std::vector<Token> &t, size_t i)
{
    if (t[i].kind == Token::Number) return true;
    // a quoted owner before "." is a name
    return t[i].kind == Token::String && !(i + 1 < t.size() && t[i + 1].Is("."));
}

// The statement's shape: its tokens with each literal replaced by a marker
// of its kind, and where the tokens touch (the translation spaces them so).
// Empty when the statement is no candidate.
std::string ShapeKey(const std::vector<Token> &t, std::vector<size_t> &literals)
{
    if (t.empty() || !(t[0].Is("INSERT") || t[0].Is("UPDATE") || t[0].Is("DELETE"))) return {};
    std::string key;
    key.reserve(t.size() * 6);
    size_t lastEnd = static_cast<size_t>(-1);
    for (size_t i = 0; i < t.size(); ++i) {
        const Token &k = t[i];
        // positional literals (ORDER BY 1) and host variables stay on the ordinary path
        if (k.kind == Token::Param || k.Is("ORDER") || k.Is("GROUP") || k.Is("LIMIT") || k.Is("FIRST") || k.Is("SKIP"))
            return {};
        key += k.pos == lastEnd ? '\x01' : '\x02';
        lastEnd = k.pos + k.len;
        // a long list of numbers goes to SQLite as one piece, no values to bind
        if (NumberListEnd(t, i, t.size()) != 0) return {};
        if (IsLiteral(t, i)) {
            literals.push_back(i);
            key += k.kind == Token::Number ? 'N' : k.quote;
            continue;
        }
        key += static_cast<char>('a' + k.kind);
        key += k.text;
        if (k.kind == Token::String) key += k.quote;
    }
    return key;
}

// The value of a literal as the translation writes it.
int LiteralText(const Slot &s, const Token &tok, const std::string &dbdate, std::string &out)
{
    std::string value = s.negated ? "-" + tok.text : tok.text;
    bool isString = tok.kind == Token::String;
    if (!s.converted) {
        out = isString ? QuoteLiteral(value) : value;
        return 0;
    }
    // a text longer than its column: the ordinary path cuts or refuses it by the database's mode
    const int limit = TextColumnLimit(s.col.coltype, s.col.collength);
    if (isString && s.col.stored && limit > 0 && tok.text.size() > static_cast<size_t>(limit)) return kErrStringLength;
    TranslateContext ctx;
    ctx.dbdate = dbdate;
    return ConvertLiteral(s.col, value, isString, ctx, out);
}

// Binds an SQLite literal text ('quoted', a number) as the same value.
void BindLiteral(sqlite3_stmt *st, int idx, const std::string &lit)
{
    if (!lit.empty() && lit[0] == '\'') {
        std::string v;
        v.reserve(lit.size());
        for (size_t i = 1; i + 1 < lit.size(); ++i) {
            v += lit[i];
            if (lit[i] == '\'') ++i; // doubled quote
        }
        sqlite3_bind_text(st, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return;
    }
    bool integer = !lit.empty() && lit.find_first_not_of("-0123456789") == std::string::npos;
    if (integer) {
        errno = 0;
        char *end = nullptr;
        long long x = std::strtoll(lit.c_str(), &end, 10);
        if (errno == 0 && end && *end == '\0') {
            sqlite3_bind_int64(st, idx, x);
            return;
        }
    }
    // as SQLite reads a literal that is no integer
    sqlite3_bind_double(st, idx, ParseDouble(lit.c_str()));
}

// Builds the shape from a fresh translation: every literal token must appear
// as exactly the literal the translation wrote, else the shape stays unusable.
Shape MakeShape(Connection &c, const std::string &stmt, const std::vector<Token> &t,
                const std::vector<size_t> &literals, const std::string &dbdate)
{
    Shape shape;
    Translation tr = Translate(stmt, ContextOfConnection(c));
    if (tr.error || tr.action != Action::Sql || !tr.sysmaster.empty() || !tr.databases.empty() || tr.nParams ||
        tr.ifExists || tr.ifNotExists || !tr.object2.empty() || tr.storedNames)
        return shape;
    std::unordered_map<size_t, size_t> byPos; // token offset -> literal ordinal
    for (size_t n = 0; n < literals.size(); ++n) byPos[t[literals[n]].pos] = n;
    std::vector<bool> covered(literals.size(), false);
    std::string text;
    size_t from = 0;
    int index = 0;
    for (const auto &lit : tr.literals) {
        Slot s;
        s.converted = lit.converted;
        s.col = lit.col;
        auto it = byPos.find(lit.srcPos);
        if (it == byPos.end()) {
            // a folded negative number: "-" at srcPos, the literal right after
            size_t k = 0;
            while (k < t.size() && t[k].pos != lit.srcPos) ++k;
            if (k + 1 >= t.size() || !t[k].Is("-")) return shape;
            it = byPos.find(t[k + 1].pos);
            if (it == byPos.end()) return shape;
            s.negated = true;
        }
        s.literal = it->second;
        std::string expect;
        if (LiteralText(s, t[literals[s.literal]], dbdate, expect) || lit.outPos < from ||
            tr.sqlite.compare(lit.outPos, lit.outLen, expect) != 0)
            return shape;
        covered[s.literal] = true;
        text += tr.sqlite.substr(from, lit.outPos - from);
        text += "?" + std::to_string(++index);
        from = lit.outPos + lit.outLen;
        shape.slots.push_back(std::move(s));
    }
    for (bool b : covered)
        if (!b) return shape;
    text += tr.sqlite.substr(from);
    if (sqlite3_prepare_v2(c.db, text.c_str(), -1, &shape.st, nullptr) != SQLITE_OK || !shape.st) {
        sqlite3_finalize(shape.st);
        shape.st = nullptr;
        return shape;
    }
    tr.literals.clear();
    tr.posMap.clear();
    shape.tr = std::move(tr);
    shape.usable = true;
    return shape;
}

} // namespace

ShapeRun RunByShape(Connection &c, const std::string &stmt, const std::vector<Token> *tokens)
{
    ShapeRun run;
    if (!c.db) return run;
    std::vector<Token> own;
    std::vector<size_t> literals;
    size_t err = 0;
    if (!tokens && Tokenize(stmt, own, err) != 0) return run;
    const std::vector<Token> &t = tokens ? *tokens : own;
    std::string key = ShapeKey(t, literals);
    if (key.empty()) return run;
    if (!c.shapes) c.shapes = std::make_shared<ShapeCache>();
    ShapeCache &cache = *c.shapes;
    if (!cache.Validate(c)) return run;
    auto it = cache.shapes.find(key);
    if (it == cache.shapes.end()) {
        if (cache.shapes.size() >= kMaxShapes) cache.ClearShapes();
        it = cache.shapes.emplace(key, MakeShape(c, stmt, t, literals, cache.dbdate)).first;
    }
    Shape &shape = it->second;
    if (!shape.usable) return run;
    sqlite3_stmt *st = shape.st;
    int index = 0;
    for (const Slot &s : shape.slots) {
        std::string lit;
        // a value that does not convert: the ordinary path reports it with its position
        if (LiteralText(s, t[literals[s.literal]], cache.dbdate, lit)) {
            sqlite3_clear_bindings(st);
            return run;
        }
        BindLiteral(st, ++index, lit);
    }
    run.handled = true;
    run.tr = &shape.tr;
    if ((run.code = CheckRights(c, shape.tr))) {
        sqlite3_clear_bindings(st);
        return run;
    }
    AnsiImplicitBegin(c);
    if ((run.code = StatementLocks(c, shape.tr))) {
        sqlite3_clear_bindings(st);
        return run;
    }
    TriggerScope triggers(c, shape.tr); // BEFORE / AFTER actions of the table's triggers
    if ((run.code = triggers.Before()) != 0) {
        sqlite3_clear_bindings(st);
        return run;
    }
    {
        RequestGuard guard(c);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
        if (rc != SQLITE_DONE) run.code = SqliteError(c, rc);
        run.rows = sqlite3_changes(c.db);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    SyncTransactionState(c);
    run.code = triggers.After(run.code);
    return run;
}

void ForgetShapes(Connection &c)
{
    if (c.shapes) c.shapes->Clear();
}

} // namespace vntifx
