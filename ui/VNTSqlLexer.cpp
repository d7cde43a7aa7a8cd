/*
 * Colours SQL in a QScintilla editor by handing the base lexer one of four sets of word lists,
 * chosen by dialect. The lists are joined from shared and dialect-specific pieces on first use and
 * then kept, since the lexer gives out bare pointers into them. Apart from the lexer, a
 * program-wide editor look is kept, either set explicitly or read from the settings object.
 * ApplyEditorOptions copies its general part onto an editor and ApplyHighlighting its colours and
 * font styles per token kind onto a lexer. The first sets one font for all the lexer's styles, so
 * it has to run before the second, or bold and italic are lost.
 */
#include "ui/VNTSqlLexer.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/settings/VNTInformixGlobal.h"
#include "ui/VNTUiBridge.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace vnt {

namespace {

// Words shared by every dialect.
constexpr const char *kCoreKeys =
    "add all alter and any as asc begin between by cascade case check close column commit constraint create "
    "cross current cursor database declare default delete desc distinct drop else end escape except exists "
    "fetch for foreign from full grant group having if in index inner insert into is join key left like "
    "not null of on open or order outer primary privileges procedure public references revoke right "
    "rollback schema select set table then to trigger union unique update user using values view when "
    "where with work";

// The dialect lists begin with a space because join() adds no separator: without it the last core
// word and the first word here would run together as "workansi".
constexpr const char *kInformix7Keys =
    " ansi attach audit before cluster connect dba debug define detach dirty each execute exclusive "
    "extent fragment function global lock log matches mode modify next nofile nolog older online "
    "optimization pdqpriority read release rename repeatable resource return returning returns row "
    "rowid serializable share skip statistics synonym system temp trace unlock wait while foreach let "
    "raise exception continue exit on committed isolation explain";

constexpr const char *kInformix9Keys =
    " cast class collection distinct element external first handlesnulls inherit iterator language "
    "memory_resident non_resident opaque parallelizable routine specific statement under variant "
    "not_variant xadatasource limit middle sequence";

constexpr const char *kMySQLKeys =
    " auto_increment binary binlog call change charset collate comment condition definer delayed "
    "deterministic div duplicate engine events explain flush force handler high_priority ignore "
    "iterate kill leave limit lock loop low_priority modifies offset optimize partition processlist "
    "purge regexp repeat replace require rlike show signal sql_calc_found_rows straight_join "
    "terminated truncate unlock unsigned use variables xor zerofill return returns delimiter";

constexpr const char *kCoreTypes =
    "char character date decimal dec double float int integer interval money numeric real smallint "
    "varchar nchar nvarchar datetime byte text serial";

constexpr const char *kInformix9Types =
    " boolean int8 serial8 bigint bigserial lvarchar blob clob list multiset lvarchar";

constexpr const char *kMySQLTypes =
    " bigint binary bit blob bool boolean enum longblob longtext mediumblob mediumint mediumtext "
    "set time timestamp tinyblob tinyint tinytext varbinary year json geometry";

constexpr const char *kCoreFuncs =
    "abs avg count length lower max min mod round sum trim upper substr today current";

constexpr const char *kInformixFuncs =
    " dbinfo decode extend mdy nvl sitename dbservername weekday year month day hex trunc "
    "to_char to_date user";

constexpr const char *kMySQLFuncs =
    " coalesce concat concat_ws curdate curtime date_add date_format date_sub ifnull isnull "
    "last_insert_id now substring sysdate unix_timestamp version group_concat if";

std::string join(std::initializer_list<const char *> parts)
{
    std::string s;
    for (const char *p : parts)
        s += p;
    return s;
}

struct TWordLists {
    std::string keys, types, funcs;
};

// Informix 9 gets the Informix 7 keywords plus its own, so a word added to the Informix 7 list
// reaches both. The strings are static and never change after they are built, which keywords()
// relies on when it returns their c_str().
const TWordLists &listsOf(TSqlDialect d)
{
    static const TWordLists standard{join({kCoreKeys}), join({kCoreTypes}), join({kCoreFuncs})};
    static const TWordLists ifx7{join({kCoreKeys, kInformix7Keys}), join({kCoreTypes}),
                                 join({kCoreFuncs, kInformixFuncs})};
    static const TWordLists ifx9{join({kCoreKeys, kInformix7Keys, kInformix9Keys}),
                                 join({kCoreTypes, kInformix9Types}), join({kCoreFuncs, kInformixFuncs})};
    static const TWordLists mysql{join({kCoreKeys, kMySQLKeys}), join({kCoreTypes, kMySQLTypes}),
                                  join({kCoreFuncs, kMySQLFuncs})};
    switch (d) {
    case TSqlDialect::sqlInformix7: return ifx7;
    case TSqlDialect::sqlInformix9: return ifx9;
    case TSqlDialect::sqlMySQL: return mysql;
    case TSqlDialect::sqlStandard: break;
    }
    return standard;
}

TVNTEditorLook &look()
{
    static TVNTEditorLook l;
    return l;
}

// Tells a look set by SetEditorLook from the untouched default, which look() alone could not show.
bool &lookSet()
{
    static bool set = false;
    return set;
}

} // namespace

TVNTSqlLexer::TVNTSqlLexer(QObject *parent) : QsciLexerSQL(parent)
{
    // These colours are only the starting point: ApplyHighlighting replaces them for the token
    // kinds whose options carry a colour.
    setFoldComments(true);
    setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
    setColor(Qt::gray, Comment);
    setColor(Qt::gray, CommentLine);
    setColor(Qt::gray, CommentDoc);
    setColor(QColor(0, 0, 160), Keyword);
    setColor(QColor(0, 110, 110), KeywordSet5);
    setColor(QColor(128, 0, 128), KeywordSet6);
}

void TVNTSqlLexer::SetDialect(TSqlDialect dialect)
{
    // Setting the lexer again makes the editor restyle its text, so an unchanged dialect stops
    // here. The new dialect is stored first because keywords() reads it during that call.
    if (m_dialect == dialect)
        return;
    m_dialect = dialect;
    // The editor re-reads the word lists when the lexer is set again.
    if (auto *ed = editor())
        ed->setLexer(this);
}

const char *TVNTSqlLexer::language() const
{
    switch (m_dialect) {
    case TSqlDialect::sqlInformix7: return "Informix 7 SQL";
    case TSqlDialect::sqlInformix9: return "Informix 9 SQL";
    case TSqlDialect::sqlMySQL: return "MySQL";
    case TSqlDialect::sqlStandard: break;
    }
    return "SQL";
}

// The set numbers are QScintilla's: words of set 1 appear in the Keyword style, those of sets 5
// and 6 in KeywordSet5 and KeywordSet6, the styles StylesOf() names for data types and functions.
// Null leaves a set without words, including any the base class would fill.
const char *TVNTSqlLexer::keywords(int set) const
{
    const auto &l = listsOf(m_dialect);
    switch (set) {
    case 1: return l.keys.c_str();
    case 5: return l.types.c_str();
    case 6: return l.funcs.c_str();
    default: return nullptr;
    }
}

QString TVNTSqlLexer::description(int style) const
{
    switch (style) {
    case KeywordSet5: return QStringLiteral("Data type");
    case KeywordSet6: return QStringLiteral("Function");
    default: return QsciLexerSQL::description(style);
    }
}

// The driver's name decides before the version does, so serverVersion is ignored for MySQL. With
// no connection the version alone counts: 731 gives Informix 7, 900 gives Informix 9. The result
// is never sqlStandard.
TSqlDialect TVNTSqlLexer::DialectOf(IVNTConnection *conn, int serverVersion)
{
    if (conn) {
        std::string driver;
        conn->GetConnectionID(driver);
        if (driver == "MYSQL_DRIVER")
            return TSqlDialect::sqlMySQL;
    }
    return InformixDialectOf(serverVersion);
}

// One token kind may cover several lexer styles, as comments and strings do; tkOther gives an
// empty list, so loops over the result simply do nothing.
std::vector<int> TVNTSqlLexer::StylesOf(TSqlTokenKind kind)
{
    switch (kind) {
    case TSqlTokenKind::tkComment: return {Comment, CommentLine, CommentDoc, CommentLineHash};
    case TSqlTokenKind::tkDatatype: return {KeywordSet5};
    case TSqlTokenKind::tkFunction: return {KeywordSet6};
    case TSqlTokenKind::tkKey: return {Keyword};
    case TSqlTokenKind::tkNumber: return {Number};
    case TSqlTokenKind::tkString: return {SingleQuotedString, DoubleQuotedString};
    case TSqlTokenKind::tkSymbol: return {Operator};
    case TSqlTokenKind::tkOther: break;
    }
    return {};
}

// Until SetEditorLook is called, the settings are read afresh on each call, so changes to them
// show at the next call. The returned reference points to a shared object that a later call may
// overwrite; copy it to keep a look.
const TVNTEditorLook &EditorLook()
{
    // The program's settings object, when there is one and no look was set.
    static TVNTEditorLook fromSettings;
    if (!lookSet()) {
        if (auto *s = GlobalSettings()) {
            fromSettings = EditorLookFromSettings(*s);
            return fromSettings;
        }
    }
    return look();
}

void SetEditorLook(const TVNTEditorLook &l)
{
    look() = l;
    lookSet() = true;
}

void ApplyEditorOptions(QsciScintilla *editor, const TVNTEditorLook &l)
{
    // With a lexer attached the text takes its font from the lexer's styles, so the font is set in
    // both places.
    editor->setFont(l.Font);
    if (auto *lex = editor->lexer())
        lex->setFont(l.Font);
    editor->setPaper(l.Color);
    editor->setColor(l.FontColor);
    // A stored width of 0 becomes 1, and 500 becomes 64.
    editor->setTabWidth(std::clamp(l.TabWidth, kMinTabWidth, kMaxTabWidth));
    editor->setMarginLineNumbers(0, l.Gutter);
    editor->setMarginWidth(0, l.Gutter ? QStringLiteral("00000") : QString());
}

void ApplyHighlighting(TVNTSqlLexer *lexer, const TVNTEditorLook &l)
{
    for (const auto &h : l.Highlighting) {
        for (int style : TVNTSqlLexer::StylesOf(h.Kind)) {
            // An unset colour leaves the style's present one alone, whereas the four font flags
            // are written every time: a Style of 0 takes bold away.
            if (h.Background)
                lexer->setPaper(*h.Background, style);
            if (h.Foreground)
                lexer->setColor(*h.Foreground, style);
            // Starting from the style's present font keeps its family and size. Style is a bit
            // sum: 5 is 1 + 4, bold and underlined.
            QFont f = lexer->font(style);
            f.setBold(h.Style & 1);
            f.setItalic(h.Style & 2);
            f.setUnderline(h.Style & 4);
            f.setStrikeOut(h.Style & 8);
            lexer->setFont(f, style);
        }
    }
}

} // namespace vnt
