/*
 * Describes the MySQL detail records as constant tables and builds the records from them. Each
 * record kind has an array of entries and a KindDef that ties the array to its key and its name
 * and id fields. An Init...Data method runs the base class first, then fill() appends one
 * parameter per entry and calls language() for captions and display texts. An Init...Language
 * method later renews those texts on a record that exists already. language() finds entries by
 * position, so the order of an array and the order of its record must stay the same.
 */
#include "engines/mysql/catalogue/VNTMySqlDetails.h"

#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/mysql/VNTMySqlTexts.h"

#include <span>
#include <vector>

namespace vnt {

// Named, not anonymous: the records of the class below hold these types.
namespace mysqldetails {

// The underlying type is int and the enum is unscoped, so the codes go into EntryDef::typ and on
// to the parameter's Typ without a cast. The numbers themselves reach the record.
enum TypCode : int { tText = 1, tInt = 3, tWord = 4, tYesNo = 5, tDateTime = 11, tInt64 = 25 };

// Display texts of a value list.
enum class AliasKind { None, YesNo, Capability, PackKey, Sort, IndexKind, SslLiteral };

// Single bits that can be joined: fOptional | fMasked is 3. fill() turns each bit into its own
// parameter member.
enum Flag : unsigned { fOptional = 1, fMasked = 2, fListOnly = 4 };

} // namespace mysqldetails
using namespace mysqldetails;

// The tables initialise this struct by position, and YESNO and CAPS each supply five neighbouring
// members, from typ to alias. Moving or inserting a member there shifts values in all the tables.
struct TVNTMySqlDBDetailFactory::EntryDef {
    const char *name;
    int caption; // text id; 0: the name itself
    int typ;
    // Length of a text entry; the numbers, dates and yes/no entries in the tables pass 0.
    int length;
    // Default as text, whatever the type of the entry.
    const char *standard;
    // Allowed values, separated by commas. Their order matters, because the display texts built in
    // language() are matched to them by place.
    const char *values;
    AliasKind alias;
    unsigned flags;
    const char *preset; // settings record only
};

// Binds one record kind to its entries. Several kinds may point to the same array.
struct TVNTMySqlDBDetailFactory::KindDef {
    const char *key;
    const char *nameField; // empty: none
    const char *idField;
    // A view without ownership; the arrays below have static storage and so outlive each KindDef.
    std::span<const EntryDef> entries;
};

namespace {

using E = TVNTMySqlDBDetailFactory;

// Supplies typ, length, standard, values and alias in one go; flags and preset still follow at the
// place of use. The values run "0,1", so the display texts must run No, Yes.
#define YESNO(def) tYesNo, 0, def, "0,1", AliasKind::YesNo
// Three states, with "_" as the default and last value. Here YES comes before NO, the reverse of
// YESNO, which is why it has an alias kind of its own.
#define CAPS tText, 3, "_", "YES,NO,_", AliasKind::Capability

// The two field lists are marked fListOnly, which fill() passes on as CheckValues, while their
// value lists are empty at this point.
const E::EntryDef kConstraint[] = {
    {"CONSTRAINT_NAME", 50180, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"TABLE_NAME", 50021, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"CONSTRAINT_TYPE", 50181, tText, 64, "FOREIGN KEY", "PRIMARY KEY,UNIQUE,FOREIGN KEY,CHECK", AliasKind::None, 0,
     nullptr},
    {"FIELDS", 50182, tText, 255, "", "", AliasKind::None, fListOnly, nullptr},
    {"REFERENCED_TABLE", 50183, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"REFERENCED_FIELDS", 50184, tText, 255, "", "", AliasKind::None, fListOnly, nullptr},
    {"CONDITION", 50185, tText, 255, "", "", AliasKind::None, 0, nullptr},
    {"UPD_CASCADE", 50192, YESNO("0"), 0, nullptr},
    {"DEL_CASCADE", 50193, YESNO("0"), 0, nullptr},
};

const E::EntryDef kEngine[] = {
    {"Engine", 50100, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Support", 50095, tText, 8, "DISABLED", "ENABLED,DISABLED", AliasKind::None, 0, nullptr},
    {"Comment", 50096, tText, 255, "", "", AliasKind::None, 0, nullptr},
    {"Transactions", 50097, CAPS, 0, nullptr},
    {"XA", 50098, CAPS, 0, nullptr},
    {"Savepoints", 50099, CAPS, 0, nullptr},
};

// The entry names follow the columns of information_schema.events, apart from their case.
const E::EntryDef kEvent[] = {
    {"Event_Name", 50101, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Event_Catalog", 50102, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Event_Schema", 50103, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Definer", 50104, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Event_Type", 50105, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Execute_At", 50106, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Interval_Value", 50107, tInt, 0, "", "", AliasKind::None, 0, nullptr},
    {"Interval_Field", 50108, tText, 64, "",
     "_,YEAR,QUARTER,MONTH,DAY,HOUR,MINUTE,WEEK,SECOND,YEAR_MONTH,DAY_HOUR,DAY_MINUTE,DAY_SECOND,HOUR_MINUTE,"
     "HOUR_SECOND,MINUTE_SECOND",
     AliasKind::None, 0, nullptr},
    {"Sql_Mode", 50109, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Starts", 50110, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Ends", 50111, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Status", 50112, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"On_Completion", 50113, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Created", 50114, tDateTime, 0, "", "", AliasKind::None, 0, nullptr},
    {"Last_Altered", 50115, tDateTime, 0, "", "", AliasKind::None, 0, nullptr},
    {"Last_Executed", 50116, tDateTime, 0, "", "", AliasKind::None, 0, nullptr},
    {"Event_Comment", 50117, tText, 255, "", "", AliasKind::None, 0, nullptr},
};

// The last three entries have no caption id: they appear under their own names and language()
// passes over them. Position and ColName share their caption ids with kIndexCol, as CharSet and
// Collation do with kTable, so a changed text shows in both records.
const E::EntryDef kField[] = {
    {"Position", 50007, tWord, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"ColName", 50008, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Typ", 50009, tText, 30, "VARCHAR",
     "BIT,TINYINT,BOOLEAN,SMALLINT,MEDIUMINT,INT,BIGINT,FLOAT,DOUBLE,DECIMAL,DATE,DATETIME,TIMESTAMP,TIME,YEAR,CHAR,"
     "VARCHAR,BINARY,VARBINARY,TINYBLOB,TINYTEXT,BLOB,TEXT,MEDIUMBLOB,MEDIUMTEXT,LONGBLOB,LONGTEXT,ENUM,SET,GEOMETRY",
     AliasKind::None, 0, nullptr},
    {"Default", 50010, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"Value", 50011, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"Comment", 50012, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"Key", 50013, tText, 64, "", "", AliasKind::None, fOptional, nullptr},
    {"Precision", 50014, tWord, 0, "64", "", AliasKind::None, fOptional, nullptr},
    {"Scale", 50015, tWord, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"CanNull", 50016, YESNO("1"), 0, nullptr},
    {"AutoInc", 50017, YESNO("0"), 0, nullptr},
    {"Binary", 50018, YESNO("0"), 0, nullptr},
    {"ZeroFill", 50019, YESNO("0"), 0, nullptr},
    {"Unsigned", 50020, YESNO("0"), 0, nullptr},
    {"CharSet", 50032, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Collation", 50033, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"OrgName", 0, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"HasData", 0, tYesNo, 0, "0", "0,1", AliasKind::None, 0, nullptr},
    {"TableName", 0, tText, 64, "", "", AliasKind::None, 0, nullptr},
};

// Used by the function and the procedure kind alike, so a change here reaches both records.
const E::EntryDef kRoutine[] = {
    {"Name", 50057, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Db", 50058, tText, 64, "", "", AliasKind::None, fOptional, nullptr},
    {"Type", 50059, tText, 9, "PROCEDURE", "PROCEDURE,FUNCTION", AliasKind::None, 0, nullptr},
    {"Definer", 50060, tText, 64, "", "", AliasKind::None, fOptional, nullptr},
    {"Modified", 50061, tDateTime, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"Created", 50062, tDateTime, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"Security_Type", 50063, tText, 64, "", "", AliasKind::None, fOptional, nullptr},
    {"Comment", 50064, tText, 64, "", "", AliasKind::None, fOptional, nullptr},
};

// Position is what CmpDetail orders index columns by. The values of Sort pair with the two texts
// that language() joins for AliasKind::Sort.
const E::EntryDef kIndexCol[] = {
    {"ColName", 50008, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Position", 50007, tWord, 0, "", "", AliasKind::None, 0, nullptr},
    {"Lengths", 50045, tWord, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"Sort", 50048, tText, 4, "ASC", "ASC,DESC", AliasKind::Sort, 0, nullptr},
};

// The five values of IndexKind pair one by one with five texts in language(). A further value
// needs a text at the same place there.
const E::EntryDef kIndex[] = {
    {"IndexName", 50049, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Unique", 50051, YESNO("0"), 0, nullptr},
    {"IndexKind", 50056, tText, 10, "BTREE", "BTREE,FULLTEXT,SPATIAL,HASH,RTREE", AliasKind::IndexKind, 0, nullptr},
    {"OrgName", 0, tText, 128, "", "", AliasKind::None, 0, nullptr},
};

// The names follow the columns of information_schema.plugins, apart from their case. Version
// numbers are kept as text too, since a form such as "1.0" is not an integer.
const E::EntryDef kPlugin[] = {
    {"Plugin_Name", 50118, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Version", 50119, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Status", 50120, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Type", 50121, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Type_Version", 50122, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Library", 50123, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Library_Version", 50124, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Author", 50125, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Plugin_Description", 50126, tText, 255, "", "", AliasKind::None, 0, nullptr},
};

// The one table with presets. `standard` is the default offered for an entry, while `preset` is
// written into the new record as its value; where a preset is given, both are equal.
const E::EntryDef kSettings[] = {
    {"DRIVERNAME", 50169, tText, 255, "MYSQL_DRIVER", "", AliasKind::None, 0, "MYSQL_DRIVER"},
    {"HOSTNAME", 50170, tText, 255, "", "", AliasKind::None, 0, nullptr},
    {"PORT", 50000, tInt, 0, "", "", AliasKind::None, 0, nullptr},
    {"LOGIN", 50171, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"PASSWORD", 50172, tText, 255, "", "", AliasKind::None, fOptional | fMasked, nullptr},
    {"STOREPW", 50173, YESNO("1"), 0, "1"},
    {"COMPRESS", 50001, YESNO("0"), 0, "0"},
    {"NAMED_PIPE", 50002, YESNO("0"), 0, "0"},
    {"PIPE_NAME", 50003, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"TIMEOUT", 50174, tInt, 0, "30", "", AliasKind::None, fOptional, "30"},
    {"CONNECT_RETRY", 50175, tInt, 0, "2", "", AliasKind::None, fOptional, "2"},
    {"LIBRARY_PATH", 50131, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
};

// PackKey lists "0,1,-1", and its default "-1" is the third value, so it shows the third of the
// texts joined for AliasKind::PackKey. OrgName and HasData have no caption and keep their own
// names.
const E::EntryDef kTable[] = {
    {"Tablename", 50021, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Engine", 50085, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"TableType", 50022, tText, 20, "", "", AliasKind::None, 0, nullptr},
    {"Version", 50023, tInt, 0, "", "", AliasKind::None, 0, nullptr},
    {"RowFormat", 50024, tText, 20, "Fixed", "Fixed,Dynamic,Compressed,Redundant,Compact", AliasKind::None, 0,
     nullptr},
    {"AvgRowLength", 50025, tInt, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"Comment", 50026, tText, 60, "", "", AliasKind::None, fOptional, nullptr},
    {"MinRowCount", 50027, tInt, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"MaxRowCount", 50028, tInt, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"UseCheckSum", 50030, YESNO("0"), 0, nullptr},
    {"CheckSum", 50029, tInt, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"DelayKey", 50031, YESNO("0"), 0, nullptr},
    {"CharSet", 50032, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Collation", 50033, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"PackKey", 50035, tText, 64, "-1", "0,1,-1", AliasKind::PackKey, 0, nullptr},
    {"Password", 50036, tText, 20, "", "", AliasKind::None, fOptional | fMasked, nullptr},
    {"RowCount", 50037, tInt, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"DataLength", 50038, tInt64, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"MaxDataLength", 50039, tInt64, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"IndexLength", 50040, tInt, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"DataFree", 50041, tInt, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"CreateTime", 50042, tDateTime, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"UpdateTime", 50043, tDateTime, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"CheckTime", 50044, tDateTime, 0, "", "", AliasKind::None, fOptional, nullptr},
    {"OrgName", 0, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"HasData", 0, tYesNo, 0, "0", "0,1", AliasKind::None, 0, nullptr},
};

// The names are those of the result columns of SHOW TRIGGERS, including the lower case of
// sql_mode.
const E::EntryDef kTrigger[] = {
    {"Trigger", 50065, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Event", 50066, tText, 10, "UPDATE", "INSERT,UPDATE,DELETE", AliasKind::None, 0, nullptr},
    {"Table", 50067, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Timing", 50068, tText, 6, "AFTER", "AFTER,BEFORE", AliasKind::None, 0, nullptr},
    {"sql_mode", 50069, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Definer", 50070, tText, 64, "", "", AliasKind::None, 0, nullptr},
};

// The names are columns of the mysql.user table. ssl_type uses "_" for its first value, which the
// SslLiteral texts show as empty.
const E::EntryDef kUser[] = {
    {"Host", 50134, tText, 60, "", "", AliasKind::None, 0, nullptr},
    {"User", 50135, tText, 16, "", "", AliasKind::None, 0, nullptr},
    {"Password", 50136, tText, 41, "", "", AliasKind::None, fOptional | fMasked, nullptr},
    {"ssl_type", 50137, tText, 9, "_", "_,ANY,X509,SPECIFIED", AliasKind::SslLiteral, 0, nullptr},
    {"ssl_cipher", 50138, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"x509_issuer", 50139, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"x509_subject", 50140, tText, 255, "", "", AliasKind::None, fOptional, nullptr},
    {"max_questions", 50141, tInt, 0, "0", "", AliasKind::None, fOptional, nullptr},
    {"max_updates", 50142, tInt, 0, "0", "", AliasKind::None, fOptional, nullptr},
    {"max_connections", 50143, tInt, 0, "0", "", AliasKind::None, fOptional, nullptr},
    {"max_user_connections", 50144, tInt, 0, "0", "", AliasKind::None, fOptional, nullptr},
};

// The view's "Is_Updatable" shows its "NO,YES" values as No and Yes.
const E::EntryDef kView[] = {
    {"Table_Name", 50071, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Table_Schema", 50072, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Check_Option", 50073, tText, 64, "NONE", "NONE", AliasKind::None, 0, nullptr},
    {"Is_Updatable", 50074, tText, 3, "YES", "NO,YES", AliasKind::YesNo, 0, nullptr},
    {"Definer", 50075, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Security_Type", 50076, tText, 64, "", "", AliasKind::None, 0, nullptr},
    {"Table_Catalog", 50077, tText, 64, "", "", AliasKind::None, 0, nullptr},
};

#undef YESNO
#undef CAPS

// The kind objects below pair each key with its name field, its id field and its array. The
// methods at the end of the file refer to them by name.
const E::KindDef kConstraintKind{kind::Constraint, "CONSTRAINT_NAME", "CONSTRAINT_NAME", kConstraint};
const E::KindDef kEngineKind{kind::DBEngine, "Engine", "Engine", kEngine};
const E::KindDef kEventKind{kind::DBEvent, "EVENT_NAME", "Event_Name", kEvent};
const E::KindDef kFieldKind{kind::Feld, "ColName", "ColName", kField};
const E::KindDef kFuncKind{kind::FuncProc, "Name", "Name", kRoutine};
const E::KindDef kProcKind{kind::ProcProc, "Name", "Name", kRoutine};
const E::KindDef kIndexColKind{kind::IndexCol, "ColName", "ColName", kIndexCol};
const E::KindDef kIndexKind{kind::Index, "IndexName", "IndexName", kIndex};
const E::KindDef kPluginKind{kind::DBPlugIn, "PLUGIN_NAME", "Plugin_Name", kPlugin};
// No name or id field, so fill() leaves those of the record alone. fill() also recognises this
// object by its address; a copy of it would get no presets, driver list or port range.
const E::KindDef kSettingsKind{kind::Einstellungen, "", "", kSettings};
const E::KindDef kTableKind{kind::Tabelle, "Tablename", "Tablename", kTable};
const E::KindDef kTriggerKind{kind::Trigger, "Trigger", "Trigger", kTrigger};
// The name is made of two entries, Host and User, whereas the id field is User alone.
const E::KindDef kUserKind{kind::User, "Host,User", "User", kUser};
const E::KindDef kViewKind{kind::View, "Table_Name", "Table_Name", kView};

} // namespace

// The class entry is built at the first call and shared from then on; initialisation of a local
// static is thread-safe. Its lambda creates a new factory each time it is run. The key is the same
// text that kSettings presets as DRIVERNAME.
const TVNTDetFactoryClass &TVNTMySqlDBDetailFactory::Class()
{
    static const TVNTDetFactoryClass cls{"MYSQL_DRIVER", [] {
                                             return static_cast<TVNTDBDetailFactory *>(
                                                 TVNTObject::Create<TVNTMySqlDBDetailFactory>());
                                         }};
    return cls;
}

// Looks in three places: the loaded language texts, the two fixed words for 34 and 35, then the
// MySQL defaults. With no loaded text, 35 gives "Ja" and 50021 goes on to MySqlDefaultText.
std::string TVNTMySqlDBDetailFactory::Text(int id)
{
    std::string t = LocText(id);
    if (!t.empty())
        return t;
    if (id == 34)
        return "Nein";
    if (id == 35)
        return "Ja";
    return MySqlDefaultText(id);
}

std::string TVNTMySqlDBDetailFactory::DriverList() { return DriverIds(); }

// Appends the entries in table order and ends with language(), which addresses them from position
// 0. The two agree only if the record holds no parameters when the loop starts.
void TVNTMySqlDBDetailFactory::fill(IVNTDetailData *r, const KindDef &kind)
{
    // Tests the first character, so an empty text means "no name field"; a null pointer is not
    // allowed here.
    if (*kind.nameField) {
        r->SetNameField(kind.nameField);
        r->SetIDField(kind.idField);
    }
    // Compares addresses, not contents: only the one settings object counts.
    const bool settings = &kind == &kSettingsKind;
    for (const EntryDef &d : kind.entries) {
        TVNTDetailParam p;
        p.Items = d.name;
        // An entry without a caption is shown under its own name. For the others the text stays
        // empty here, and language() sets it at the end.
        p.ItemNames = d.caption ? std::string() : std::string(d.name);
        p.Typ = d.typ;
        p.Lengths = d.length;
        // The count before the append is the position of the new parameter: 0 for the first, 1 for
        // the second.
        p.Index = r->GetCount();
        p.Standard = d.standard;
        p.Wertevorrat = d.values;
        p.Optional = d.flags & fOptional;
        // A masked entry is marked by a Border of -1, the others get 0.
        p.Border = (d.flags & fMasked) ? -1 : 0;
        p.CheckValues = d.flags & fListOnly;
        if (settings && d.preset)
            p.Values = d.preset;
        // The drivers are known only at run time, so the empty list of the constant table is
        // replaced here.
        if (settings && std::string(d.name) == "DRIVERNAME")
            p.Wertevorrat = DriverList();
        // A port is a 16-bit number: more is refused where it is typed.
        if (settings && std::string(d.name) == "PORT") {
            p.Min_Int = 0;
            p.Max_Int = 65535;
        }
        r->AddParam(p);
    }
    // Aliases are requested here for each kind, the settings included. They get their display
    // texts at this point and keep them, as their Init...Language method passes false.
    language(r, kind, true);
}

// Sets the captions, and with `aliases` also the display texts of the value lists. Passing false
// renews the captions alone.
void TVNTMySqlDBDetailFactory::language(IVNTDetailData *r, const KindDef &kind, bool aliases)
{
    // The smaller count is used, so a record with fewer entries is not overrun and parameters
    // beyond the table stay untouched.
    const int count = std::min<int>(r->GetCount(), static_cast<int>(kind.entries.size()));
    for (int i = 0; i < count; ++i) {
        const EntryDef &d = kind.entries[static_cast<size_t>(i)];
        // Entries without a caption id are left whole, so an alias kind set on one of them would
        // have no effect.
        if (!d.caption)
            continue;
        if (aliases) {
            std::string alias;
            // Each text list below must have the order and number of the entry's `values`.
            switch (d.alias) {
            case AliasKind::None:
                break;
            case AliasKind::YesNo:
                // Gives No, Yes, which fits both "0,1" and the "NO,YES" of the view: value 0 shows
                // the text of 34, value 1 that of 35.
                alias = Text(34) + "," + Text(35);
                break;
            case AliasKind::Capability:
                // Yes comes first here, because the values are "YES,NO,_"; text 50168 belongs to
                // "_".
                alias = Text(35) + "," + Text(34) + "," + Text(50168);
                break;
            case AliasKind::PackKey:
                // Fits "0,1,-1": the third text, 50034, belongs to -1.
                alias = Text(34) + "," + Text(35) + "," + Text(50034);
                break;
            case AliasKind::Sort:
                alias = Text(50046) + "," + Text(50047);
                break;
            case AliasKind::IndexKind:
                // The texts belong to BTREE, FULLTEXT, SPATIAL, HASH and RTREE in this order. The
                // ids are not consecutive, as 50051 is the caption of Unique.
                alias = Text(50050) + "," + Text(50052) + "," + Text(50053) + "," + Text(50054) + "," + Text(50055);
                break;
            case AliasKind::SslLiteral:
                // Fixed words, the same in each language. The leading comma makes the first text
                // empty, so "_" shows nothing, and ANY shows as SSL.
                alias = ",SSL,X509,SPECIFIED";
                break;
            }
            if (d.alias != AliasKind::None)
                r->SetAlias(i, alias);
        }
        r->SetItemNames(i, Text(d.caption));
    }
}

// Orders index columns by their place in the index and leaves other records to the base class. The
// difference gives the sign: positions 2 and 5 give -3, so the first comes earlier. Comparing as
// numbers puts 9 before 10, which text order would not. Both positions must hold a number, since
// std::stoi throws on empty text.
int TVNTMySqlDBDetailFactory::CmpDetail(IVNTDetailData *a, IVNTDetailData *b)
{
    int result = TVNTDBDetailFactory::CmpDetail(a, b);
    if (a && b && a->GetName0() == kind::IndexCol)
        result = std::stoi(a->GetValueByName("Position")) - std::stoi(b->GetValueByName("Position"));
    return result;
}

// Defines a pair of methods per kind: with Field, InitFieldData and InitFieldLanguage. The data
// method runs the base version first, so that the name field, id field and entries set by fill()
// come after whatever the base sets. The language method does not call the base. Both ignore a
// null record.
#define VNT_MYSQL_KIND(Name, Def, Aliases)                                                                            \
    void TVNTMySqlDBDetailFactory::Init##Name##Data(IVNTDetailData *r)                                               \
    {                                                                                                                 \
        if (!r)                                                                                                       \
            return;                                                                                                   \
        TVNTDBDetailFactory::Init##Name##Data(r);                                                                     \
        fill(r, Def);                                                                                                 \
    }                                                                                                                 \
    void TVNTMySqlDBDetailFactory::Init##Name##Language(IVNTDetailData *r)                                           \
    {                                                                                                                 \
        if (r)                                                                                                        \
            language(r, Def, Aliases);                                                                                \
    }

// A new kind needs an entry array, a KindDef and a line here, and the class must declare both
// methods under the pasted names. The third argument decides whether a later language change also
// renews the display texts of the values.
VNT_MYSQL_KIND(Constr, kConstraintKind, true)
VNT_MYSQL_KIND(Engine, kEngineKind, true)
VNT_MYSQL_KIND(Event, kEventKind, true)
VNT_MYSQL_KIND(Field, kFieldKind, true)
VNT_MYSQL_KIND(Func, kFuncKind, true)
VNT_MYSQL_KIND(IndexCol, kIndexColKind, true)
VNT_MYSQL_KIND(Index, kIndexKind, true)
VNT_MYSQL_KIND(Plugin, kPluginKind, true)
VNT_MYSQL_KIND(Proc, kProcKind, true)
// The settings record keeps the display texts of the language it was made in.
VNT_MYSQL_KIND(Settings, kSettingsKind, false)
VNT_MYSQL_KIND(Table, kTableKind, true)
VNT_MYSQL_KIND(Trig, kTriggerKind, true)
VNT_MYSQL_KIND(User, kUserKind, true)
VNT_MYSQL_KIND(View, kViewKind, true)

#undef VNT_MYSQL_KIND

} // namespace vnt
