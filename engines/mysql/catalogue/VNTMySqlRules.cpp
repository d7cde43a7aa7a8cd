// The inspector's and the table editor's rules for MySQL property records: what
// may be edited, what an edit changes, completeness, new records, storage sizes,
// the connection settings record and the fill averages of large columns.
#include "engines/mysql/catalogue/VNTMySqlRules.h"

#include "core/VNTNodeInfo.h"
#include "core/VNTScramble.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace vnt {

namespace myrules {

// Converts byte by byte. The cast to unsigned char matters because std::toupper is undefined for
// negative char values, which bytes above 127 can give. Engine names are compared through this, so
// "InnoDB" and "INNODB" count as equal.
std::string Upper(const std::string &text)
{
    std::string r = text;
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return r;
}

// std::stoi throws for empty text, for text without a leading number and for values outside int,
// and each of these ends in the fallback. The used count catches trailing text: "12abc" stops
// after 2 of 5 characters, so the fallback is returned instead of 12.
int ToIntOr(const std::string &text, int fallback)
{
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        return used == text.size() ? v : fallback;
    } catch (...) {
        return fallback;
    }
}

// Scans once and remembers whether a digit has been seen. Without a digit the result is false, so
// an empty text, "-" and "." all fail.
bool IsNumber(const std::string &t)
{
    bool digit = false;
    for (size_t i = 0; i < t.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        // A sign is accepted only as the first character, and an exponent letter only after a
        // digit, so "-1.5" and "1e5" pass while "e5" and "1-2" do not.
        if (std::isdigit(c))
            digit = true;
        else if (!(c == '.' || ((c == '-' || c == '+') && i == 0) || ((c == 'e' || c == 'E') && digit)))
            return false;
    }
    return digit;
}

// Only the low byte of the type code selects the formula, and an unlisted code gives 0. The values
// text is needed just for codes 247 and 248, whose size depends on the number of listed members.
// Precision and scale are used as given, so callers have to turn missing entries into numbers
// first.
int CalcStorageSize(const std::string &engine, const std::string &values, int typeCode, int scale, int precision)
{
    const int p = precision, s = scale;
    std::vector<std::string> members;
    // A list that cannot be read counts as no members, which gives 1 byte for code 247 and 0 bytes
    // for code 248.
    const int items = TMySqlDialect().ReadLiteralList(values, members) ? static_cast<int>(members.size()) : 0;
    int size = 0;
    switch (typeCode & 0xFF) {
    // Precision 10 with scale 2 gives 11 + 1 = 12. When the scale exceeds the precision it takes
    // over: precision 2 with scale 4 gives 6 + 1 = 7.
    case 0: case 246: size = (p < s ? s + 2 : p + 1) + (s > 0 ? 1 : 0); break;
    case 1: size = 1; break;
    case 2: size = 2; break;
    case 3: case 7: case 13: size = 4; break;
    case 4: size = p <= 24 ? 4 : 8; break;
    case 5: case 8: case 12: size = 8; break;
    case 9: case 10: case 11: case 14: size = 3; break;
    // The declared length plus its length prefix, one byte up to 255 and two from 256 on: 64 gives
    // 65, 300 gives 302. MaxVCharSize puts the same limit into its query.
    case 15: size = p + 1 + (p >= 256 ? 1 : 0); break;
    // Rounds bits up to whole bytes, so 10 bits give 17 / 8 = 2.
    case 16: size = (p + 7) / 8; break;
    case 247: size = items >= 256 ? 2 : 1; break;
    // One bit per member, rounded up to bytes: 8 members take 1 byte, 9 take 2.
    case 248: size = (items + 7) / 8; break;
    case 254: size = p; break;
    default: size = 0; break;
    }
    // Only the first three letters count, in either case, so longer names with this prefix match
    // as well. The integer division rounds up to a multiple of 4: 65 becomes 68 / 4 * 4 = 68, and
    // 68 stays 68.
    if (Upper(engine.substr(0, 3)) == "NDB")
        size = (size + 3) / 4 * 4;
    return size;
}

} // namespace myrules

namespace {

using myrules::Upper;

using myrules::ToIntOr;

// Accepts a whole text that fits long long; an empty or too large one makes std::stoll throw and
// gives false. CheckObiFieldValue relies on this when it calls std::stoll on a port without a try
// block.
bool isInt(const std::string &text)
{
    try {
        size_t used = 0;
        std::stoll(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

std::string lower(const std::string &t) { return mycat::Lower(t); }

// The comparison is exact, including case, so callers that test type names pass them through lower
// first.
bool oneOf(const std::string &value, std::initializer_list<const char *> list)
{
    for (const char *c : list)
        if (value == c)
            return true;
    return false;
}

// Filling, copying and saving the connection settings all walk this list, so a key added here
// takes part in all three. DRIVERNAME has to stay first: CheckObiFreigabe starts at index 1 to
// leave it out of the editable rows.
const char *const kSettingsKeys[] = {"DRIVERNAME", "HOSTNAME",   "PORT",    "LOGIN",         "PASSWORD",    "STOREPW",
                                     "COMPRESS",   "NAMED_PIPE", "PIPE_NAME", "TIMEOUT", "CONNECT_RETRY", "LIBRARY_PATH"};

} // namespace

// ---------------------------------------------------------------------------
// Completeness, reactions to edits, permissions

bool TVNTMySql::CheckObiDaten(IVNTDetailData *record, TStringList &failures)
{
    // With no record there is nothing to complain about, so the answer is "complete".
    if (!record)
        return true;
    const std::string kind = record->GetName0();
    bool ok = true;
    // Notes the entry with its message number and lets the checks go on, so one call can report
    // several gaps of the same record.
    auto fail = [&](const char *entry, int text) {
        failures.Add(entry, text);
        ok = false;
    };
    auto empty = [&](const char *entry) { return record->GetValueByName(entry).empty(); };
    if (kind == kind::Tabelle) {
        if (empty("Tablename"))
            fail("Tablename", 50160);
    } else if (kind == kind::Feld) {
        if (empty("ColName"))
            fail("ColName", 50155);
    } else if (kind == kind::Index) {
        if (empty("IndexName"))
            fail("IndexName", 50156);
    } else if (kind == kind::IndexCol) {
        if (empty("ColName"))
            fail("ColName", 50157);
        const std::string pos = record->GetValueByName("Position");
        if (pos.empty() || !isInt(pos))
            fail("Position", 50158);
        // A column record without a parent has no siblings to collide with, so the duplicate check
        // is left out.
        if (Ref<IVNTDetailData> parent = record->GetParentData()) {
            const std::string name = record->GetValueByName("ColName");
            for (int i = 0; i < parent->GetChildCount(); ++i) {
                Ref<IVNTDetailData> sibling = parent->GetChilds(i);
                // The record itself is skipped by pointer, and siblings with the same ColName are
                // skipped too. Positions are compared as text, so "1" and "01" do not collide
                // here.
                if (sibling && sibling.get() != record && sibling->GetValueByName("ColName") != name &&
                    sibling->GetValueByName("Position") == pos)
                    fail("Position", 50159);
            }
        }
    } else if (kind == kind::Constraint) {
        const std::string type = record->GetValueByName("CONSTRAINT_TYPE");
        if (type == "CHECK" && empty("CONDITION"))
            fail("CONDITION", 50188);
        if (type == "FOREIGN KEY") {
            if (empty("FIELDS"))
                fail("FIELDS", 50189);
            if (empty("REFERENCED_TABLE"))
                fail("REFERENCED_TABLE", 50190);
            if (empty("REFERENCED_FIELDS"))
                fail("REFERENCED_FIELDS", 50191);
        }
    } else if (kind == kind::User) {
        if (empty("Host"))
            fail("Host", 50145);
        if (empty("User"))
            fail("User", 50146);
    } else if (kind == kind::Einstellungen) {
        // An empty LIBRARY_PATH is the loader's own search of the usual client library names, so it
        // is a complete setting: refusing it made a new definition impossible to save as offered.
        for (const char *entry : {"HOSTNAME", "PORT", "STOREPW", "COMPRESS", "NAMED_PIPE", "PIPE_NAME"}) {
            // PIPE_NAME is required only while NAMED_PIPE is "1"; the other listed entries must
            // never be empty.
            const bool missing = std::string(entry) == "PIPE_NAME"
                                     ? record->GetValueByName("NAMED_PIPE") == "1" && empty("PIPE_NAME")
                                     : empty(entry);
            if (missing) {
                // Connection settings report just the first missing entry, with message number 0,
                // and then stop, unlike the other kinds of record.
                fail(entry, 0);
                break;
            }
        }
    }
    return ok;
}

// Returns false to refuse the value, with errorId set where a message number exists. othersChanged
// tells the caller that further entries of the record were rewritten here, so whatever it shows of
// them is out of date. The property name is matched in any case, the value exactly as given.
bool TVNTMySql::CheckObiFieldValue(IVNTDetailData *record, const std::string &kind, const std::string &property,
                                   std::string &value, int &errorId, int &, bool &othersChanged)
{
    errorId = 0;
    othersChanged = false;
    if (!record)
        return true;
    const std::string entry = lower(property);
    // The attributes belong to the previous type. Kept over a change, a length or scale chosen for
    // one type would end up in the definition of another, so they all go back to neutral values.
    if (kind == kind::Feld && entry == "typ") {
        for (const char *e : {"AutoInc", "Binary", "ZeroFill", "Unsigned", "Scale", "Precision"})
            record->SetValueByName(e, "0");
        record->SetValueByName("CanNull", "1");
        record->SetValueByName("Default", "");
        record->SetValueByName("Value", "");
        othersChanged = true;
        return true;
    }
    // An AutoInc column has to be a key in MySQL. Setting Key to "PRI" is also the mark by which
    // CheckTreeConsistency finds the column and adds a PRIMARY index if there is none.
    if (kind == kind::Feld && entry == "autoinc" && value == "1") {
        record->SetValueByName("Key", "PRI");
        othersChanged = true;
        return true;
    }
    // FOREIGN KEY is the only type accepted. CHECK is refused with a message number of its own,
    // everything else with the general one.
    if (kind == kind::Constraint && entry == "constraint_type" && value != "FOREIGN KEY") {
        errorId = value == "CHECK" ? 50187 : 50186;
        return false;
    }
    // The chosen columns belonged to the table selected before, so they are cleared. The new
    // table's columns then become the offered values, joined as in "id,name"; an empty table name
    // leaves an empty offer.
    if (kind == kind::Constraint && entry == "referenced_table") {
        record->SetValueByName("REFERENCED_FIELDS", "");
        TStringList fields;
        if (!value.empty()) {
            // The lock is held for the catalogue query only and released before the record is
            // changed.
            WriteGuard g(Lock());
            mycat::ListFields(*this, value, "", fields, Info());
        }
        std::string joined;
        for (int i = 0; i < fields.Count(); ++i)
            joined += (i ? "," : "") + fields[i];
        const int idx = record->IndexByName("REFERENCED_FIELDS");
        if (idx >= 0)
            record->SetWertevorrat(idx, joined);
        othersChanged = true;
        return true;
    }
    if (kind == kind::Einstellungen && entry == "port") {
        // This test must come before std::stoll, which would throw on empty or non-numeric text. A
        // refused port leaves errorId at 0.
        if (!isInt(value))
            return false;
        const long long port = std::stoll(value);
        return port >= 0 && port <= 65535;
    }
    return true;
}

void TVNTMySql::CheckObiFreigabe(IVNTDetailData *record, TStringList &permissions, int mode)
{
    if (!record)
        return;
    const std::string kind = record->GetName0();
    // Rows are opened by adding them to the list, with code 3 unless the call gives another. A row
    // that is not added gets no permission from here.
    auto allow = [&](const char *entry, int code = 3) { permissions.Add(entry, code); };
    auto value = [&](const char *entry) { return record->GetValueByName(entry); };
    const bool levelled = oneOf(kind, {kind::Tabelle, kind::Feld, kind::Index, kind::IndexCol, kind::Constraint});
    // Table, column, index and constraint records get no permissions at mode 0 or below. User and
    // settings records do not depend on the mode.
    if (levelled && mode <= 0)
        return;
    if (kind == kind::Tabelle) {
        // The record's entry is "Tablename": the inspector opens rows by their exact name.
        if (value("Tablename").empty()) {
            allow("Tablename", 7);
            return;
        }
        for (const char *e : {"Tablename", "Engine", "UseCheckSum", "DelayKey", "PackKey"})
            allow(e, 7);
        for (const char *e : {"RowFormat", "AvgRowLength", "Comment", "MinRowCount", "MaxRowCount", "CharSet",
                              "Collation", "Password"})
            allow(e);
    } else if (kind == kind::Feld) {
        // Until the column has a name, the name is the only row opened; tables, indexes,
        // constraints and users follow the same order.
        if (value("ColName").empty()) {
            allow("ColName");
            return;
        }
        const std::string type = lower(value("Typ"));
        allow("ColName");
        allow("Typ");
        allow("Comment");
        // MySQL takes no literal default for text and blob columns, so the row stays closed for
        // them.
        if (!oneOf(type, {"text", "tinytext", "mediumtext", "longtext", "blob", "tinyblob", "mediumblob", "longblob"}))
            allow("Default");
        // An auto-increment column is NOT NULL in MySQL, so there is no choice to offer.
        if (value("AutoInc") != "1")
            allow("CanNull");
        const bool numeric = oneOf(type, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint", "float",
                                          "double", "real", "decimal", "dec", "numeric", "fixed"});
        if (numeric) {
            allow("ZeroFill");
            // MySQL makes a ZEROFILL column unsigned by itself, so Unsigned is open only while
            // ZeroFill is off.
            if (value("ZeroFill") != "1")
                allow("Unsigned");
        }
        if (oneOf(type, {"tinyint", "smallint", "mediumint", "int", "integer", "bigint"}))
            allow("AutoInc");
        // Of the text and blob family only the plain "text" and "blob" take a length; the tiny,
        // medium and long forms have a fixed limit.
        if (numeric || oneOf(type, {"bit", "year", "char", "nchar", "varchar", "nvarchar", "binary", "varbinary",
                                    "blob", "text"}))
            allow("Precision");
        if (oneOf(type, {"float", "double", "real", "decimal", "dec", "numeric", "fixed"}))
            allow("Scale");
        if (oneOf(type, {"char", "nchar", "varchar", "nvarchar"}))
            allow("Binary");
        if (oneOf(type, {"char", "nchar", "varchar", "nvarchar", "text", "tinytext", "mediumtext", "longtext"})) {
            allow("CharSet");
            allow("Collation");
        }
        // Value holds the member list, the same text ColStorageSize passes on for counting the
        // members.
        if (oneOf(type, {"set", "enum"}))
            allow("Value");
    } else if (kind == kind::Index) {
        if (value("IndexName").empty()) {
            allow("IndexName", 7);
            return;
        }
        // Renaming an index that already has a name needs a mode above 1, while its other rows
        // open from mode 1.
        if (mode > 1)
            allow("IndexName", 7);
        // A primary key is unique by definition, so neither its uniqueness nor its kind can be
        // edited.
        if (value("IndexName") != "PRIMARY") {
            allow("Unique");
            allow("IndexKind");
        }
    } else if (kind == kind::IndexCol) {
        allow("Lengths");
        allow("Sort");
    } else if (kind == kind::Constraint) {
        if (value("CONSTRAINT_NAME").empty()) {
            allow("CONSTRAINT_NAME");
            return;
        }
        allow("CONSTRAINT_NAME");
        allow("CONSTRAINT_TYPE");
        const std::string type = value("CONSTRAINT_TYPE");
        if (type == "FOREIGN KEY") {
            for (const char *e : {"FIELDS", "REFERENCED_TABLE", "UPD_CASCADE", "DEL_CASCADE"})
                allow(e);
            // The referenced columns are offered from the referenced table, so that table has to
            // be chosen first.
            if (!value("REFERENCED_TABLE").empty())
                allow("REFERENCED_FIELDS");
        } else if (type == "CHECK") {
            allow("CONDITION");
        }
    } else if (kind == kind::User) {
        if (value("User").empty()) {
            allow("User", 7);
            return;
        }
        // The account name can be edited only while the record is new; for an existing user the
        // row stays closed.
        if (record->GetZustand() == vdzNew)
            allow("User");
        allow("Password");
        allow("ssl_type", 7);
        for (const char *e : {"ssl_cipher", "x509_issuer", "x509_subject", "max_questions", "max_updates",
                              "max_connections", "max_user_connections"})
            allow(e);
    } else if (kind == kind::Einstellungen) {
        // Starts behind DRIVERNAME. PIPE_NAME is opened only with NAMED_PIPE set to "1", the same
        // condition under which CheckObiDaten requires it.
        for (size_t i = 1; i < std::size(kSettingsKeys); ++i) {
            const std::string key = kSettingsKeys[i];
            if (key == "PIPE_NAME") {
                if (value("NAMED_PIPE") == "1")
                    allow("PIPE_NAME", 7);
                continue;
            }
            allow(kSettingsKeys[i]);
        }
    }
}

// These entries serve the rules and not the user: GetTabEditOptions reads HasData of a table,
// ColStorageSize reads TableName of a column, and SetFieldPos writes Position.
void TVNTMySql::GetUnvisibleObiFields(const std::string &kind, TStringList &names)
{
    names.Add("OrgName");
    if (kind == kind::Tabelle) {
        names.Add("HasData");
    } else if (kind == kind::Feld) {
        names.Add("Position");
        names.Add("HasData");
        names.Add("TableName");
    }
}

// Has to agree with the numbers GetObiCustDrops accepts: 0 to 2 for tables and 0 to 1 for columns.
// A new list needs a change in both places.
int TVNTMySql::GetObiCustDropCount(const std::string &kind)
{
    if (kind == kind::Tabelle)
        return 3;
    if (kind == kind::Feld)
        return 2;
    return 0;
}

// The number selects the list: 0 character sets, 1 collations, 2 engines, the last for tables
// only. Another kind or number returns kMyOk and touches neither property nor values. If the
// catalogue lists nothing, property is left as it was, so callers should not expect it to be set.
int TVNTMySql::GetObiCustDrops(const std::string &kind, int number, std::string &property, TStringList &values)
{
    Info().clear();
    const bool table = kind == kind::Tabelle;
    if (!(table || kind == kind::Feld) || number < 0 || number > (table ? 2 : 1))
        return kMyOk;
    WriteGuard g(Lock());
    int rc;
    if (number == 0) {
        rc = mycat::ListCharacterSets(*this, values, Info());
        if (values.Count() > 0) {
            // The "_" entry goes in front only when something was listed, so an empty result stays
            // recognisable as empty.
            values.Insert(0, "_");
            property = "CharSet";
        }
    } else if (number == 1) {
        rc = mycat::ListCollations(*this, values, Info());
        if (values.Count() > 0) {
            values.Insert(0, "_");
            property = "Collation";
        }
    } else {
        rc = mycat::ListEngines(*this, "", values, false, Info());
        if (values.Count() > 0)
            property = "Engine";
    }
    return rc;
}

int TVNTMySql::GetObiCustDropAlias(const std::string &, int, std::string &, TStringList &) { return kMyOk; }
int TVNTMySql::GetObiCustDropAliasCount(const std::string &) { return 0; }

int TVNTMySql::GetTabEditOptions(IVNTDetailData *table)
{
    // The lower six bits are always set and the others are added by state. An InnoDB table whose
    // HasData is "0" gets 0x3F + 0x100 + 0x600 = 0x73F; without a table record the result is 0x3F.
    int bits = 0x3F;
    if (table && table->GetValueByName("HasData") == "0")
        bits |= 0x100;
    if (table && Upper(table->GetValueByName("Engine")) == "INNODB")
        bits |= 0x600;
    return bits;
}

int TVNTMySql::GetViewEditOptions() { return 0; }

void TVNTMySql::CheckIdxFieldFreigabe(IVNTDetailData *index, int column, bool &editable)
{
    // Column 0 is never editable, and the others only once the index has a name.
    editable = column >= 1 && index && !index->GetValueByName("IndexName").empty();
}

int TVNTMySql::CheckIdxForPrimary(IVNTDetailData *, IVNTDetailData *) { return 5; }

bool TVNTMySql::IsIndexPrimary(IVNTDetailData *index)
{
    return index && index->GetValueByName("IndexName") == "PRIMARY";
}

void TVNTMySql::SetFieldPos(IVNTDetailData *column, int position)
{
    if (column)
        column->SetValueByName("Position", std::to_string(position));
}

// The caption follows the record only if its name entry was modified, so untouched nodes keep
// theirs. Views keep their name under "Table_Name" where tables use "Tablename"; kinds without an
// entry here are left alone.
void TVNTMySql::UpdateNodeCaption(TCustomNodeInfo *node)
{
    if (!node || !node->Data)
        return;
    const std::string kind = node->Data->GetName0();
    const char *entry = kind == kind::Tabelle ? "Tablename"
                        : kind == kind::View  ? "Table_Name"
                        : kind == kind::Feld  ? "ColName"
                        : kind == kind::Index ? "IndexName"
                                          : nullptr;
    if (entry && node->Data->GetModified(entry))
        node->SetCaption(node->Data->GetValueByName(entry));
}

// ---------------------------------------------------------------------------
// The table editor's tree and new records

int TVNTMySql::CheckTreeConsistency(TVNTTreeView *tree, TVNTTreeNode *columns)
{
    if (!tree || !columns)
        return kMyOk;
    // Relies on the tree's layout: the folder of indexes must stand directly before the folder of
    // columns.
    TVNTTreeNode *indexes = PrevSibling(columns);
    if (!indexes)
        return kMyOk;
    for (int i = 0; i < columns->ChildCount(); ++i) {
        TCustomNodeInfo *info = GetNodeInfo(columns->Child(i));
        // Only columns marked "PRI" matter. The first one settles the matter: either a PRIMARY
        // index is found, or one is built on this column, and the method returns.
        if (!info || !info->Data || info->Data->GetValueByName("Key") != "PRI")
            continue;
        for (int x = 0; x < indexes->ChildCount(); ++x) {
            TCustomNodeInfo *ix = GetNodeInfo(indexes->Child(x));
            if (ix && ix->Data && ix->Data->GetValueByName("IndexName") == "PRIMARY")
                return kMyOk;
        }
        try {
            Ref<IVNTDetailData> index = NewRecord(kind::Index);
            index->SetValueByName("IndexName", "PRIMARY");
            index->SetValueByName("Unique", "1");
            Ref<IVNTDetailData> col = NewRecord(kind::IndexCol);
            const std::string name = info->Data->GetValueByName("ColName");
            col->SetValueByName("ColName", name);
            col->SetValueByName("Position", "1");
            col->SetValueByName("Sort", "ASC");
            col->SetValueByName("Lengths", "0");
            col->SetDependingOn(info->Data.get());
            index->AddChild(name, col.get());
            index->SetZustand(vdzNew);
            auto node = std::make_unique<TCustomNodeInfo>();
            node->SetCaption("PRIMARY");
            node->SetSTATUS("N");
            node->ObjType = "X";
            node->SetImage(99);
            node->SetLoaded(true);
            node->Data = index;
            // The node is moved into the tree, so it must be complete by this point and cannot be
            // used here afterwards.
            tree->AddNode(indexes, "PRIMARY", std::move(node));
            if (TCustomNodeInfo *f = GetNodeInfo(indexes))
                f->SetLoaded(true);
            return kMyOk;
        } catch (const std::exception &) {
            // If building the index fails, the next marked column is tried, and the caller still
            // gets kMyOk.
            continue;
        }
    }
    return kMyOk;
}

// Fills the record passed in or creates one if it is empty, so the caller's reference is valid
// after success. The starting type is VARCHAR(64); an exception turns into the result 1.
int TVNTMySql::AddFeld(IVNTDetailData *table, Ref<IVNTDetailData> &column, int position)
{
    try {
        if (!column)
            column = NewRecord(kind::Feld);
        column->SetValueByName("Position", std::to_string(position));
        column->SetValueByName("Typ", "VARCHAR");
        column->SetValueByName("Precision", "64");
        column->SetValueByName("Scale", "0");
        const std::string tableType = table ? table->GetValueByName("TableType") : std::string();
        if (table) {
            // The column carries its own copy of these two table entries, because later calls such
            // as ColStorageSize get the column without its table.
            column->SetValueByName("HasData", table->GetValueByName("HasData"));
            column->SetValueByName("TableName", table->GetValueByName("Tablename"));
        }
        // Type code 15 with length 64 gives 64 + 1 = 65 bytes. The numbers repeat the Typ,
        // Precision and Scale set above and have to change along with them.
        column->SetStorageSize(myrules::CalcStorageSize(tableType, "", 15, 0, 64));
        column->SetZustand(vdzNew);
        return kMyOk;
    } catch (const std::exception &) {
        return 1;
    }
}

// A new constraint starts as a foreign key, the one type CheckObiFieldValue accepts. Its name is
// empty, so CheckObiFreigabe opens only the name at first, and CheckObiDaten reports the three
// empty foreign key entries until they are filled.
int TVNTMySql::AddConstr(IVNTDetailData *table, Ref<IVNTDetailData> &constraint)
{
    try {
        if (!constraint)
            constraint = NewRecord(kind::Constraint);
        constraint->SetValueByName("CONSTRAINT_NAME", "");
        constraint->SetValueByName("TABLE_NAME", table ? table->GetValueByName("Tablename") : "");
        constraint->SetValueByName("CONSTRAINT_TYPE", "FOREIGN KEY");
        for (const char *e : {"FIELDS", "REFERENCED_TABLE", "REFERENCED_FIELDS", "CONDITION"})
            constraint->SetValueByName(e, "");
        constraint->SetValueByName("UPD_CASCADE", "0");
        constraint->SetValueByName("DEL_CASCADE", "0");
        constraint->SetZustand(vdzNew);
        return kMyOk;
    } catch (const std::exception &) {
        return 1;
    }
}

// A primary index always takes the name PRIMARY; others get a free name built from the table's.
// The result of listing the existing indexes does not stop the record from being built, but it is
// what the method returns in the end.
int TVNTMySql::AddIndex(IVNTDetailData *table, IVNTDetailData *column, Ref<IVNTDetailData> &index, std::string &name,
                        int &unique, int &primary)
{
    Info().clear();
    int rc = kMyOk;
    try {
        const std::string tableName = table ? table->GetValueByName("Tablename") : std::string();
        if (primary) {
            name = "PRIMARY";
        } else {
            TStringList existing;
            {
                WriteGuard g(Lock());
                rc = mycat::ListIndexes(*this, "", tableName, existing, false, Info());
            }
            std::set<std::string> taken;
            // Names are collected in lower case because MySQL compares index names without regard
            // to case.
            for (int i = 0; i < existing.Count(); ++i)
                taken.insert(lower(existing[i]));
            name = "IDX_" + tableName;
            // Each round appends to the name tried before: with "IDX_t" and "IDX_t_1" taken, the
            // result is "IDX_t_1_2".
            for (int n = 1; taken.count(lower(name)); ++n)
                name += "_" + std::to_string(n);
        }
        if (!index)
            index = NewRecord(kind::Index);
        index->SetValueByName("IndexName", name);
        // A primary index is stored as unique whatever the caller passed for unique.
        index->SetValueByName("Unique", unique || primary ? "1" : "0");
        index->SetZustand(vdzNew);
        if (column)
            AddIndexField(index.get(), column);
    } catch (const std::exception &) {
        return 1;
    }
    return rc;
}

int TVNTMySql::AddIndexField(IVNTDetailData *index, IVNTDetailData *column)
{
    if (!index || !column)
        return kMyOk;
    try {
        Ref<IVNTDetailData> col = NewRecord(kind::IndexCol);
        col->Clear();
        const std::string name = column->GetValueByName("ColName");
        col->SetValueByName("ColName", name);
        col->SetValueByName("Sort", "ASC");
        // The count is taken before the child is added, so the first column gets position 0 and
        // the second 1. Moving AddChild above this line would shift them all by one.
        col->SetValueByName("Position", std::to_string(index->GetChildCount()));
        col->SetDependingOn(column);
        col->SetZustand(vdzNew);
        index->AddChild(name, col.get());
    } catch (const std::exception &) {
        return 1;
    }
    return kMyOk;
}

// The engine matters only for the rounding of NDB tables, so a failed lookup or a column without a
// table name still gives the unrounded size.
int TVNTMySql::ColStorageSize(IVNTDetailData *column)
{
    Info().clear();
    if (!column)
        return 0;
    std::string engine;
    {
        WriteGuard g(Lock());
        TData rows;
        const std::string table = column->GetValueByName("TableName");
        // The data starts at rows[1], hence the test for more than one row, and its second field
        // is the engine. The size tests have to precede the access.
        if (!table.empty() && mycat::ShowTables(*this, "", table, rows, Info()) == 0 && rows.size() > 1 &&
            rows[1].size() > 1)
            engine = rows[1][1];
    }
    // Empty or unreadable numbers count as 0, so a varchar without a precision yields just its one
    // length byte.
    return myrules::CalcStorageSize(engine, column->GetValueByName("Value"),
                                    StringToFieldtype(column->GetValueByName("Typ")),
                                    ToIntOr(column->GetValueByName("Scale"), 0),
                                    ToIntOr(column->GetValueByName("Precision"), 0));
}

// ---------------------------------------------------------------------------
// The connection settings record

void TVNTMySql::FillDetailSettings(IVNTDetailData *settings)
{
    Ref<IVNTDefinition> def = GetDefinition();
    if (!settings || !def)
        return;
    const bool stored = def->GetState() != vdsNew;
    for (const char *key : kSettingsKeys) {
        const std::string k = key;
        const bool always = oneOf(k, {"HOSTNAME", "PORT", "LOGIN", "PASSWORD", "PIPE_NAME"});
        // In a new definition an empty value is skipped, so whatever the record already holds for
        // that key stays. The five keys above are written in any case, and a stored definition
        // passes on all its values, even empty ones.
        if (!stored && !always && def->GetAsString(k).empty())
            continue;
        std::string v = def->GetAsString(k);
        // The definition holds these two encrypted while the settings record holds them in plain
        // form. SaveDetailSettings reverses the step, so both must treat the same keys.
        if (k == "LOGIN" || k == "PASSWORD")
            v = DecryptDB(v);
        settings->SetValueByName(k, v);
    }
}

// Copies between two definitions, so login and password are passed on as stored, with no
// decryption or encryption in between.
void TVNTMySql::CopyDetailSettings(IVNTDefinition *source)
{
    Ref<IVNTDefinition> def = GetDefinition();
    if (!source || !def)
        return;
    for (const char *key : kSettingsKeys)
        def->SetAsString(key, source->GetAsString(key));
}

void TVNTMySql::SaveDetailSettings(IVNTDetailData *settings)
{
    Ref<IVNTDefinition> def = GetDefinition();
    if (!settings || !def)
        return;
    for (const char *key : kSettingsKeys) {
        const std::string k = key;
        std::string v = settings->GetValueByName(k);
        // Encrypts again what FillDetailSettings decrypted. Without this the plain text would be
        // stored, and the next fill would try to decrypt it.
        if (k == "LOGIN" || k == "PASSWORD")
            v = EncryptDB(v);
        def->SetAsString(k, v);
    }
}

// ---------------------------------------------------------------------------
// Fill averages of large and varying-length columns

int TVNTMySql::MaxBlobSize(IVNTDetailData *table, IVNTDetailData *column, TColInfo &info)
{
    Info().clear();
    info.Clear();
    if (!column)
        return 6;
    const std::string type = lower(column->GetValueByName("Typ"));
    // Result 6 means the column is not of a type this method measures; info is already cleared by
    // then.
    if (!oneOf(type, {"blob", "tinyblob", "mediumblob", "longblob", "text", "tinytext", "mediumtext", "longtext"}))
        return 6;
    info.Name = column->GetValueByName("ColName");
    info.Type = column->GetValueByName("Typ");
    // This size stands if the query fails or returns no usable number, and the method still
    // reports kMyOk.
    info.Size = 1024;
    WriteGuard g(Lock());
    TData rows;
    const std::string tableName = table ? table->GetValueByName("Tablename") : std::string();
    // Dividing by count(*) includes rows where the column is NULL, which sum leaves out: lengths
    // 100 and 201 plus one NULL give 301 / 3, rounded to 100.
    if (SendCmdResult("select sum(length(" + QuoteIdent(info.Name) + "))/count(*) from " + QuoteIdent(tableName),
                      rows, Info(), true) == 0 &&
        rows.size() > 1 && !rows[1].empty() && !rows[1][0].empty()) {
        // NaN as the fallback keeps an unreadable answer apart from a true average of 0, which is
        // a valid result.
        const double v = StrToFloatDefEx(rows[1][0], std::nan(""));
        if (!std::isnan(v))
            info.Size = static_cast<int>(v + 0.5);
    }
    return kMyOk;
}

// Unlike MaxBlobSize, which gives an average length, this one sets Size to a percentage of the
// declared length, with 50 standing in when nothing can be measured.
int TVNTMySql::MaxVCharSize(IVNTDetailData *table, IVNTDetailData *column, TColInfo &info)
{
    Info().clear();
    info.Clear();
    if (!column)
        return 6;
    const std::string type = lower(column->GetValueByName("Typ"));
    if (!oneOf(type, {"varchar", "nvarchar", "national varchar"}))
        return 6;
    info.Name = column->GetValueByName("ColName");
    info.Type = column->GetValueByName("Typ");
    info.Size = 50;
    const int precision = ToIntOr(column->GetValueByName("Precision"), 255);
    // The length prefix is added per value: one byte for a declared length below 256, otherwise
    // two.
    const std::string prefix = precision < 256 ? "1" : "2";
    WriteGuard g(Lock());
    TData rows;
    const std::string tableName = table ? table->GetValueByName("Tablename") : std::string();
    // Testing the precision first avoids the division by zero further down and spares the query;
    // Size then stays at 50.
    if (precision != 0 &&
        SendCmdResult("select sum(char_length(" + QuoteIdent(info.Name) + ")+" + prefix + ")/count(*) from " +
                          QuoteIdent(tableName),
                      rows, Info(), true) == 0 &&
        rows.size() > 1 && !rows[1].empty() && !rows[1][0].empty()) {
        const double v = StrToFloatDefEx(rows[1][0], std::nan(""));
        // With a declared length of 200 and an average of 51, this is 25.5 + 0.5, so Size becomes
        // 26.
        if (!std::isnan(v))
            info.Size = static_cast<int>(v * 100.0 / precision + 0.5);
    }
    return kMyOk;
}

} // namespace vnt
