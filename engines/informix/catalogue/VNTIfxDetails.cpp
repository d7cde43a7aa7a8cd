/*
 * Describes the parameters of each kind of Informix detail record, such as tables, columns,
 * indexes and connection settings, in constant tables and turns them into record parameters. For
 * each kind a macro generates one method that runs the base class initialisation and then fill,
 * and another that only renews the texts. fill adds one parameter per table row, with lengths and
 * column types depending on the server version, and ends by calling language, which sets captions
 * and translated display lists. Both steps pair parameters with table rows by position, so the
 * order of the rows matters. Value lists and display lists are comma-separated texts that are also
 * paired by position.
 */
#include "engines/informix/catalogue/VNTIfxDetails.h"

#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/informix/VNTIfxTexts.h"
#include "core/VNTConnection.h"

#include <vector>

namespace vnt {

// Named, not anonymous: the records of the class below hold these types.
namespace ifxdetails {

// These numbers go unchanged into the Typ member of each parameter, so they are not free to be
// renumbered.
enum TypCode : int { tText = 1, tSmall = 2, tInt = 3, tWord = 4, tYesNo = 5, tFloat = 6, tDate = 9, tInt64 = 25 };

// Display list of a value list: literal texts, or texts of the current language.
enum class AliasKind { None, Literal, YesNo, Mode, Sort, TabType, LockLevel, UserType, ColTypes, Qualifiers };

// Bits that can be combined, as in fOptional | fMasked; fill spreads them over separate members of
// the parameter.
enum Flag : unsigned { fOptional = 1, fMasked = 2, fMulti = 4, fFree = 8 };

} // namespace ifxdetails
using namespace ifxdetails;

// The tables initialise this by position, so a new member belongs at the end with a default value,
// or every row and the three macros have to change.
struct TVNTIfxDBDetailFactory::EntryDef {
    const char *name;
    int caption;        // text id; 0: the name is the caption
    int typ;
    int length;         // from 9.00, or always when `oldLength` is negative
    int oldLength;      // before 9.00; -1: none
    unsigned flags;
    // Default value of the parameter; it is separate from preset, which is put into the parameter
    // as its value straight away.
    const char *standard;
    const char *values; // value list; nullptr: computed (column types)
    AliasKind alias;
    const char *aliasText; // literal display list
    const char *preset;    // initial value
    // Lower limit for integers; the extent sizes of a table set it to 8, and the other rows keep
    // -1.
    std::int64_t minInt = -1;
    // Text id of a hint, 0 for none.
    int hint = 0;
};

// The span only refers to its rows, so they must live as long as the kind; here both are constants
// at namespace scope.
struct TVNTIfxDBDetailFactory::KindDef {
    const char *nameField; // empty: none
    const char *idField;
    std::span<const EntryDef> entries;
};

namespace {

using E = TVNTIfxDBDetailFactory::EntryDef;
using K = TVNTIfxDBDetailFactory::KindDef;

// Each of the three macros supplies the nine members from typ to preset, so a row may still append
// minInt and hint.
#define YESNO(def) tYesNo, 0, -1, 0, def, "0,1", AliasKind::YesNo, nullptr, nullptr
// TEXT(128, 18, 0) means 18 characters before version 9.00 and 128 from then on; with -1 as the
// second number the first applies to every version.
#define TEXT(len, old, fl) tText, len, old, fl, "", "", AliasKind::None, nullptr, nullptr
#define NUM(typ, fl) typ, 0, -1, fl, "", "", AliasKind::None, nullptr, nullptr

// Codes and texts match by position: constrtype "2" shows PRIMARY and state "1" shows DISABLED.
// Inserting a code without its text shifts all the following ones.
const E kConstraint[] = {
    {"constrname", 52225, TEXT(128, 18, 0)},
    {"owner", 52112, TEXT(32, 8, fOptional)},
    {"constrid", 52226, NUM(tSmall, 0)},
    {"constrtype", 52227, tSmall, 0, -1, 0, "0", "0,1,2,3,4,5", AliasKind::Literal,
     "CHECK,NOT NULL,PRIMARY,REFERENTIAL,TABLE,UNIQUE", nullptr},
    {"state", 52230, tSmall, 0, -1, 0, "0", "0,1,2,3", AliasKind::Literal,
     "ENABLED,DISABLED,Filter with error,Filter without error", nullptr},
    {"fields", 52231, TEXT(128, -1, fMulti)},
    {"condition", 52232, TEXT(255, -1, 0)},
    {"reftable", 52233, TEXT(128, -1, 0)},
    {"reffields", 52234, TEXT(128, -1, fMulti)},
    {"cascaded", 52239, YESNO("0")},
};

// ColType and DateType have a null value list because fill computes theirs. OrgName and HasData
// have no text id, so they show their own name and are skipped by language.
const E kField[] = {
    {"ColName", 52026, TEXT(128, 18, 0)},
    {"TabId", 52121, TEXT(128, 18, 0)},
    {"ColNo", 52002, NUM(tSmall, 0)},
    {"ColType", 52003, tSmall, 0, -1, 0, "", nullptr, AliasKind::ColTypes, nullptr, nullptr},
    {"DateType", 52004, tSmall, 0, -1, 0, "0", nullptr, AliasKind::Qualifiers, nullptr, nullptr},
    {"ColLength", 52005, tSmall, 0, -1, fOptional, "64", "", AliasKind::None, nullptr, nullptr},
    {"Precision", 52006, NUM(tSmall, fOptional)},
    {"Scale", 52007, NUM(tSmall, fOptional)},
    {"ColMin", 52008, NUM(tInt, fOptional)},
    {"ColMax", 52009, NUM(tInt, fOptional)},
    {"CanNull", 52010, YESNO("1")},
    {"HostVar", 52011, YESNO("0")},
    {"FloatToDec", 52012, YESNO("0")},
    {"Distinct", 52013, YESNO("0")},
    {"NamedRow", 52014, YESNO("0")},
    {"DistinctLVarChar", 52015, YESNO("0")},
    {"DistinctBoolean", 52016, YESNO("0")},
    {"ClientCollection", 52017, YESNO("0")},
    {"Default", 52018, TEXT(255, -1, fOptional)},
    {"DefaultsType", 52019, tSmall, 0, -1, 0, "1", "0,1,2,3,4,5", AliasKind::Literal,
     "CURRENT,LITERAL,NULL,DBSERVERNAME,TODAY,USER", nullptr},
    {"SBSpaces", 52020, TEXT(255, -1, fOptional | fMulti)},
    {"BlobExtent", 52021, NUM(tInt, 0)},
    {"BlobKeepAccessTime", 52022, YESNO("0")},
    {"BlobLog", 52023, YESNO("0")},
    {"BlobHiInteg", 52024, YESNO("0")},
    {"BlobSpace", 52025, TEXT(128, 18, fOptional)},
    {"OrgName", 0, TEXT(128, 18, 0)},
    {"HasData", 0, tYesNo, 0, -1, 0, "0", "0,1", AliasKind::None, nullptr, nullptr},
};

// Used for functions and procedures alike. The eight Mode codes have no texts here; language
// supplies them in the same order.
const E kRoutine[] = {
    {"Procname", 52039, TEXT(128, 18, 0)},
    {"Owner", 52112, TEXT(32, 8, fOptional)},
    {"ProcId", 52040, NUM(tInt, 0)},
    {"Mode", 52049, tText, 0, -1, 0, "O", "D,O,R,P,d,o,r,p", AliasKind::Mode, nullptr, nullptr},
    {"RetSize", 52050, NUM(tInt, fOptional)},
    {"SymSize", 52051, NUM(tInt, fOptional)},
    {"DataSize", 52052, NUM(tInt, fOptional)},
    {"CodeSize", 52053, NUM(tInt, fOptional)},
    {"NumArgs", 52054, NUM(tInt, 0)},
    {"Specificname", 52055, TEXT(128, -1, fOptional)},
    {"Externalname", 52056, TEXT(255, -1, fOptional)},
    {"Paramstyle", 52057, tText, 1, -1, fOptional, "I", "I", AliasKind::None, nullptr, nullptr},
    {"Langid", 52058, NUM(tInt, fOptional)},
    {"Params", 52059, TEXT(255, -1, fOptional)},
    {"Variant", 52060, YESNO("0")},
    {"Client", 52061, YESNO("0")},
    {"Handlesnulls", 52062, YESNO("0")},
    {"Iterator", 52063, YESNO("0")},
    {"Percallcost", 52064, NUM(tInt, fOptional)},
    {"Commutator", 52065, TEXT(128, -1, fOptional)},
    {"Negator", 52066, TEXT(128, -1, fOptional)},
    {"Selfunc", 52067, TEXT(128, -1, fOptional)},
    {"Internal", 52068, YESNO("0")},
    {"Class", 52069, TEXT(18, -1, fOptional)},
    {"Stack", 52070, NUM(tInt, fOptional)},
    {"Parallelizable", 52071, YESNO("0")},
    {"Costfunc", 52072, TEXT(128, -1, fOptional)},
    {"Selconst", 52073, NUM(tFloat, fOptional)},
    {"Collation", 52103, TEXT(36, -1, fOptional)},
};

// Position is more than display data: CmpDetail sorts index columns by it, so renaming the entry
// would break that order.
const E kIndexCol[] = {
    {"ColName", 52026, TEXT(64, -1, 0)},
    {"Position", 52143, tWord, 0, -1, 0, "", "", AliasKind::None, nullptr, nullptr, -1, 52027},
    {"Sort", 52030, tText, 4, -1, 0, "", "ASC,DESC", AliasKind::Sort, nullptr, nullptr},
    {"OpClass", 52031, TEXT(128, -1, fOptional | fFree)},
};

// The sixth index type's text holds a comma; the display list leaves it out so
// that six texts pair with six codes.
const E kIndex[] = {
    {"IdxName", 52032, TEXT(128, -1, 0)},
    {"Owner", 52112, TEXT(32, -1, 0)},
    {"TabId", 52121, NUM(tInt, 0)},
    {"IdxType", 52033, tSmall, 0, -1, 0, "0", "0,1,2,3,4,5", AliasKind::Literal,
     "Unique,Duplicate,Nonbitmap generalized-key index,Bitmap generalized-key index,unique bitmap,nonunique bitmap",
     nullptr},
    {"Clustered", 52034, YESNO("0")},
    {"Lockmode", 52035, tSmall, 0, -1, 0, "0", "0,1", AliasKind::Literal, "Normal,Coarse", nullptr},
    {"IdxKind", 52036, TEXT(64, -1, fOptional | fFree)},
    {"Primary", 52037, YESNO("0")},
    {"PrimaryName", 52038, TEXT(128, -1, 0)},
    {"DBSpace", 52141, TEXT(128, -1, 0)},
    {"PartNum", 52113, NUM(tInt, 0)},
    {"OrgName", 0, TEXT(128, -1, 0)},
};

// The sequence values are 64-bit, while the ids and the cache size are plain integers. Cycle and
// Order are one-character texts, yet they use the yes/no display list because they hold 0 or 1.
const E kSequence[] = {
    {"Tablename", 52111, TEXT(128, 18, fOptional)},
    {"Owner", 52112, TEXT(32, 8, fOptional)},
    {"SeqId", 52144, NUM(tInt, 0)},
    {"TabId", 52114, NUM(tInt, 0)},
    {"DBSpace", 52141, TEXT(128, 18, fOptional)},
    {"Created", 52119, NUM(tDate, fOptional)},
    {"Start_val", 52145, NUM(tInt64, fOptional)},
    {"Inc_val", 52074, NUM(tInt64, fOptional)},
    {"Min_val", 52075, NUM(tInt64, fOptional)},
    {"Max_val", 52076, NUM(tInt64, fOptional)},
    {"Cycle", 52077, tText, 1, -1, 0, "1", "0,1", AliasKind::YesNo, nullptr, nullptr},
    {"Restart_val", 52078, NUM(tInt64, fOptional)},
    {"Cache", 52079, NUM(tInt, fOptional)},
    {"Order", 52080, tText, 1, -1, 0, "1", "0,1", AliasKind::YesNo, nullptr, nullptr},
};

// The only table with presets: a new record starts with driver, STOREPW, TIMEOUT and CONNECT_RETRY
// already filled in. The preset repeats the default, so change both together. The value list of
// DRIVERNAME is empty here and is set in fill.
const E kSettings[] = {
    {"DRIVERNAME", 52081, tText, 255, -1, 0, "INFORMIX_DRIVER", "", AliasKind::None, nullptr, "INFORMIX_DRIVER"},
    {"HOSTNAME", 52082, TEXT(255, -1, fFree)},
    {"PROTOCOL", 52083, TEXT(255, -1, 0)},
    {"SERVERNAME", 52084, TEXT(255, -1, fFree)},
    {"SERVICE", 52085, TEXT(255, -1, 0)},
    {"LOGIN", 52086, TEXT(255, -1, fOptional)},
    {"PASSWORD", 52087, TEXT(255, -1, fOptional | fMasked)},
    {"STOREPW", 52088, tYesNo, 0, -1, 0, "1", "0,1", AliasKind::YesNo, nullptr, "1"},
    {"TIMEOUT", 52000, tInt, 0, -1, fOptional, "30", "", AliasKind::None, nullptr, "30"},
    {"CONNECT_RETRY", 52001, tInt, 0, -1, fOptional, "2", "", AliasKind::None, nullptr, "2"},
};

// SynType pairs S with Public and P with Private; ObjType pairs T, Q and V with TABLE, SEQUENCE
// and VIEW.
const E kSynonym[] = {
    {"SynName", 52089, TEXT(128, 18, fOptional)},
    {"SynOwner", 52090, TEXT(32, 8, fOptional)},
    {"Created", 52119, NUM(tDate, fOptional)},
    {"SynType", 52091, tText, 1, -1, 0, "S", "S,P", AliasKind::Literal, "Public,Private", nullptr},
    {"TabId", 52114, NUM(tInt, fOptional)},
    {"BTabId", 52092, NUM(tInt, fOptional)},
    {"Servername", 52093, TEXT(128, 18, fOptional)},
    {"DBName", 52138, TEXT(128, 18, fOptional)},
    {"ExtOwner", 52094, TEXT(32, 8, fOptional)},
    {"ExtTabname", 52095, TEXT(128, 18, fOptional)},
    {"Owner", 52112, TEXT(32, 8, fOptional)},
    {"Tablename", 52111, TEXT(128, 18, fOptional)},
    {"ObjType", 52096, tText, 1, -1, 0, "T", "T,Q,V", AliasKind::Literal, "TABLE,SEQUENCE,VIEW", nullptr},
};

// Used for tables and views alike. TabType and LockLevel carry only codes here; their texts come
// from language and must keep the same count and order.
const E kTable[] = {
    {"TabName", 52111, TEXT(128, 18, 0)},
    {"Owner", 52112, TEXT(32, 8, fOptional)},
    {"PartNum", 52113, NUM(tInt, fOptional)},
    {"TabId", 52114, NUM(tInt, 0)},
    {"RowSize", 52115, NUM(tSmall, fOptional)},
    {"NCols", 52116, NUM(tSmall, fOptional)},
    {"NIndexes", 52117, NUM(tSmall, fOptional)},
    {"NRows", 52118, NUM(tInt, fOptional)},
    {"Created", 52119, NUM(tDate, fOptional)},
    {"Version", 52120, NUM(tInt, fOptional)},
    {"TabType", 52127, tText, 1, -1, 0, "0", "0,1,2,3,4,5", AliasKind::TabType, nullptr, nullptr},
    {"LockLevel", 52132, tText, 1, -1, 0, "1", "0,1,2,3", AliasKind::LockLevel, nullptr, nullptr},
    {"NPUsed", 52133, NUM(tInt, fOptional)},
    {"FExtSize", 52134, tInt, 0, -1, fOptional, "", "", AliasKind::None, nullptr, nullptr, 8},
    {"NextSize", 52135, tInt, 0, -1, fOptional, "", "", AliasKind::None, nullptr, nullptr, 8},
    {"Flags", 52136, tSmall, 0, -1, 0, "0", "0,1,2,3,4", AliasKind::Literal, "STANDARD,RAW,STATIC,OPERATIONAL,EXTERNAL",
     nullptr},
    {"Site", 52137, TEXT(128, -1, fOptional)},
    {"DBName", 52138, TEXT(128, -1, fOptional)},
    {"Type_XId", 52139, NUM(tInt, fOptional)},
    {"Am_Id", 52140, NUM(tInt, fOptional)},
    {"DBSName", 52141, TEXT(128, -1, 0)},
    {"OrgName", 0, TEXT(128, 18, 0)},
    {"HasData", 0, tYesNo, 0, -1, 0, "0", "0,1", AliasKind::None, nullptr, nullptr},
};

// Event lists each letter in upper and lower case, and the texts are repeated for the second half,
// so "d" shows Delete just like "D".
const E kTrigger[] = {
    {"TrigId", 52097, NUM(tInt, 0)},
    {"Trigname", 52098, TEXT(128, 18, fOptional)},
    {"Owner", 52112, TEXT(32, 8, fOptional)},
    {"TabId", 52114, NUM(tInt, 0)},
    {"TabOwner", 52099, TEXT(32, 8, fOptional)},
    {"Tabname", 52111, TEXT(128, 18, fOptional)},
    {"Event", 52100, tText, 1, -1, 0, "D", "D,I,U,S,d,i,u,s", AliasKind::Literal,
     "Delete,Insert,Update,Select,Delete,Insert,Update,Select", nullptr},
    {"Old", 52101, TEXT(128, 18, fOptional)},
    {"New", 52102, TEXT(128, 18, fOptional)},
    {"Mode", 52049, TEXT(1, -1, fOptional)},
    {"Collation", 52103, TEXT(36, -1, fOptional)},
};

// The type codes D, C and R take their three texts from language in this order; the default is C.
const E kUser[] = {
    {"UserName", 52104, TEXT(32, -1, 0)},
    {"UserType", 52105, tText, 1, -1, 0, "C", "D,C,R", AliasKind::UserType, nullptr, nullptr},
    {"Priority", 52106, tSmall, 0, -1, 0, "5", "", AliasKind::None, nullptr, nullptr},
    {"Password", 52107, TEXT(32, -1, fMasked)},
};

#undef YESNO
#undef TEXT
#undef NUM

// Each kind names the field that holds the name, the field that holds the id, and its rows.
const K kConstraintKind{"constrname", "constrid", kConstraint};
const K kFieldKind{"ColName", "ColNo", kField};
const K kFuncKind{"ProcName", "ProcId", kRoutine};
const K kProcKind{"ProcName", "ProcId", kRoutine};
// Index columns have no id of their own, so the column name serves as both; indexes and users do
// the same with their names.
const K kIndexColKind{"ColName", "ColName", kIndexCol};
const K kIndexKind{"IdxName", "IdxName", kIndex};
const K kSeqKind{"Tablename", "SeqId", kSequence};
const K kSynKind{"SynName", "TabId", kSynonym};
const K kTableKind{"TabName", "TabId", kTable};
const K kViewKind{"TabName", "TabId", kTable};
const K kTrigKind{"TrigName", "TrigId", kTrigger};
const K kUserKind{"UserName", "UserName", kUser};
// With empty field names fill sets neither name nor id field. fill recognises this kind by its
// address, so it must be passed by reference and not as a copy.
const K kSettingsKind{"", "", kSettings};

// Ordered from the largest unit to the smallest; IfxQualifierList relies on this order and on
// there being eleven units.
const char *kUnits[] = {"YEAR",        "MONTH",       "DAY",         "HOUR",        "MINUTE",     "SECOND",
                        "FRACTION(1)", "FRACTION(2)", "FRACTION(3)", "FRACTION(4)", "FRACTION(5)"};

// Puts commas between the items only, and gives an empty text for no items. An item that contains
// a comma would read as two and shift the pairing of codes and texts.
std::string join(const std::vector<std::string> &items)
{
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? "," : "") + items[i];
    return out;
}

// Counts from 0, so numbers(3) gives "0,1,2".
std::string numbers(int count)
{
    std::vector<std::string> v;
    for (int i = 0; i < count; ++i)
        v.push_back(std::to_string(i));
    return join(v);
}

} // namespace

// The position in this list is the code of the qualifier. For each first unit the last unit runs
// from the smallest back to the first: 0 is YEAR TO FRACTION(5), 10 is YEAR TO YEAR, 11 is MONTH
// TO FRACTION(5). That makes 11 + 10 + ... + 1 = 66 entries, and the blank one for no qualifier is
// number 66.
std::string IfxQualifierList()
{
    std::vector<std::string> v;
    for (int first = 0; first < 11; ++first)
        for (int last = 10; last >= first; --last)
            // The engine's own unit words.
            v.push_back(std::string(kUnits[first]) + " TO " + kUnits[last]);
    v.emplace_back(" ");
    return join(v);
}

const TVNTDetFactoryClass &TVNTIfxDBDetailFactory::Class()
{
    // Built once, on the first call, and shared from then on. The created object is handed out as
    // a pointer to the base factory type.
    static const TVNTDetFactoryClass cls{"INFORMIX_DRIVER", [] {
                                             return static_cast<TVNTDBDetailFactory *>(
                                                 TVNTObject::Create<TVNTIfxDBDetailFactory>());
                                         }};
    return cls;
}

// Versions are plain numbers, 900 for 9.00. A live connection is asked on each call; m_version
// serves only when there is no connection or no meta object.
int TVNTIfxDBDetailFactory::ServerVersion()
{
    if (TVNTConnection *c = GetConnection())
        if (Ref<IVNTConnectionMeta> meta = c->GetMeta())
            return meta->GetServerVersionInt();
    return m_version;
}

// The localised text wins. Only if it is empty do ids 34 and 35, the no and yes of the yes/no
// lists, fall back to fixed words, and other ids to the Informix texts.
std::string TVNTIfxDBDetailFactory::Text(int id)
{
    std::string t = LocText(id);
    if (!t.empty())
        return t;
    if (id == 34)
        return "Nein";
    if (id == 35)
        return "Ja";
    return IfxText(id);
}

// The record must not hold any parameters yet: language later takes parameter i to belong to row
// i, so earlier ones would shift all captions.
void TVNTIfxDBDetailFactory::fill(IVNTDetailData *r, const KindDef &kind)
{
    if (*kind.nameField) {
        r->SetNameField(kind.nameField);
        r->SetIDField(kind.idField);
    }
    const bool v9 = ServerVersion() >= 900;
    const bool settings = &kind == &kSettingsKind;
    for (const EntryDef &d : kind.entries) {
        TVNTDetailParam p;
        p.Items = d.name;
        // Rows with a text id stay without a caption for now; the closing call to language sets
        // it.
        p.ItemNames = d.caption ? std::string() : std::string(d.name);
        p.Typ = d.typ;
        // For TabName a server at 731 gets 18 and one at 900 gets 128. An old length of -1 fails
        // the first test, so Site has 128 on either.
        p.Lengths = d.oldLength >= 0 && !v9 ? d.oldLength : d.length;
        p.Index = r->GetCount();
        p.Standard = d.standard;
        p.Optional = d.flags & fOptional;
        // -1 marks a masked field such as a password.
        p.Border = (d.flags & fMasked) ? -1 : 0;
        p.CheckValues = d.flags & fMulti;
        p.NeueWerte = d.flags & fFree;
        p.Min_Int = d.minInt;
        if (d.preset)
            p.Values = d.preset;
        if (d.hint)
            p.Hint = Text(d.hint);
        switch (d.alias) {
        case AliasKind::ColTypes:
            // Codes 0 to 16 exist on every version and pair with seventeen names. Later codes have
            // gaps, so each extension must add equally many codes and names in the same order.
            p.Wertevorrat = "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";
            p.Alias = "CHAR,SMALLINT,INTEGER,FLOAT,SMALLFLOAT,DECIMAL,SERIAL,DATE,MONEY,NULL,DATETIME,BYTE,TEXT,VARCHAR,"
                      "INTERVAL,NCHAR,NVARCHAR";
            // The same limit as v9 above, 9.00 and later.
            if (ServerVersion() > 899) {
                p.Wertevorrat += ",17,18,19,20,21,22,161,165,170,171";
                p.Alias += ",INT8,SERIAL8,SET,MULTISET,LIST,Unnamed ROW,LVARCHAR,BOOLEAN,BLOB,CLOB";
            }
            // From version 11.50 on.
            if (ServerVersion() > 1149) {
                p.Wertevorrat += ",52,53";
                p.Alias += ",BIGINT,BIGSERIAL";
            }
            break;
        case AliasKind::Qualifiers:
            // 67 has to equal the number of entries in IfxQualifierList, including the final blank
            // one.
            p.Wertevorrat = numbers(67);
            p.Alias = IfxQualifierList();
            break;
        case AliasKind::Literal:
            p.Wertevorrat = d.values;
            p.Alias = d.aliasText;
            break;
        default:
            // The kinds with translated texts also land here; they get their codes now and their
            // display list in language. The null test guards the conversion to std::string.
            p.Wertevorrat = d.values ? d.values : "";
            break;
        }
        // The list of drivers is only known at run time, so it replaces the empty one from the
        // table.
        if (settings && std::string(d.name) == "DRIVERNAME")
            p.Wertevorrat = DriverIds();
        r->AddParam(p);
    }
    language(r, kind);
}

// Sets only captions and translated display lists, so it can run again after a change of language
// without touching values or adding parameters.
void TVNTIfxDBDetailFactory::language(IVNTDetailData *r, const KindDef &kind)
{
    auto texts = [this](std::initializer_list<int> ids) {
        std::vector<std::string> v;
        for (int id : ids)
            v.push_back(Text(id));
        return join(v);
    };
    // The smaller count keeps the loop inside both the record and the table if their sizes differ.
    const int count = std::min<int>(r->GetCount(), static_cast<int>(kind.entries.size()));
    for (int i = 0; i < count; ++i) {
        const EntryDef &d = kind.entries[static_cast<std::size_t>(i)];
        // Such a row keeps its name as caption; its display list is not translated either.
        if (!d.caption)
            continue;
        r->SetItemNames(i, Text(d.caption));
        switch (d.alias) {
        case AliasKind::YesNo:
            // The order follows the value list "0,1": 0 shows the text for no, 1 the text for yes.
            r->SetAlias(i, texts({34, 35}));
            break;
        case AliasKind::Mode:
            // Eight texts for D,O,R,P,d,o,r,p, in that order.
            r->SetAlias(i, texts({52041, 52042, 52043, 52044, 52045, 52046, 52047, 52048}));
            break;
        case AliasKind::Sort:
            r->SetAlias(i, texts({52028, 52029}));
            break;
        case AliasKind::TabType:
            r->SetAlias(i, texts({52121, 52122, 52123, 52124, 52125, 52126}));
            break;
        case AliasKind::LockLevel:
            r->SetAlias(i, texts({52128, 52129, 52130, 52131}));
            break;
        case AliasKind::UserType:
            r->SetAlias(i, texts({52108, 52109, 52110}));
            break;
        // These lists do not depend on the language; fill has already set what they need.
        case AliasKind::None:
        case AliasKind::Literal:
        case AliasKind::ColTypes:
        case AliasKind::Qualifiers:
            break;
        }
    }
}

// Index columns are ordered by their numeric position, so 10 comes after 2, which a text
// comparison would reverse. A negative result puts a first. Only a is checked for its kind, and
// the base class compares everything else.
int TVNTIfxDBDetailFactory::CmpDetail(IVNTDetailData *a, IVNTDetailData *b)
{
    if (a && b && a->GetName0() == kind::IndexCol) {
        auto pos = [](IVNTDetailData *r) {
            try {
                // std::stoi throws on an empty or non-numeric text; such a column counts as
                // position 0 and sorts to the front.
                return std::stoi(r->GetValueByName("Position"));
            } catch (...) {
                return 0;
            }
        };
        return pos(a) - pos(b);
    }
    return TVNTDBDetailFactory::CmpDetail(a, b);
}

void TVNTIfxDBDetailFactory::InitObiData(IVNTDetailData *r)
{
    // Adds only the null test; this kind has no Informix table of its own.
    if (r)
        TVNTDBDetailFactory::InitObiData(r);
}

// Generates the pair of methods for one kind, both ignoring a null record. The base class runs
// first so that the Informix parameters are added to a record it has already prepared. The
// language method skips fill, as running it again would add every parameter a second time.
#define VNT_IFX_KIND(Name, Def)                                                                                       \
    void TVNTIfxDBDetailFactory::Init##Name##Data(IVNTDetailData *r)                                                 \
    {                                                                                                                 \
        if (!r)                                                                                                       \
            return;                                                                                                   \
        TVNTDBDetailFactory::Init##Name##Data(r);                                                                     \
        fill(r, Def);                                                                                                 \
    }                                                                                                                 \
    void TVNTIfxDBDetailFactory::Init##Name##Language(IVNTDetailData *r)                                             \
    {                                                                                                                 \
        if (r)                                                                                                        \
            language(r, Def);                                                                                         \
    }

// A new kind needs its rows, a kind constant and a line here, with both methods declared in the
// class.
VNT_IFX_KIND(Constr, kConstraintKind)
VNT_IFX_KIND(Field, kFieldKind)
VNT_IFX_KIND(Func, kFuncKind)
VNT_IFX_KIND(IndexCol, kIndexColKind)
VNT_IFX_KIND(Index, kIndexKind)
VNT_IFX_KIND(Proc, kProcKind)
VNT_IFX_KIND(Seq, kSeqKind)
VNT_IFX_KIND(Syn, kSynKind)
VNT_IFX_KIND(Settings, kSettingsKind)
VNT_IFX_KIND(Table, kTableKind)
VNT_IFX_KIND(Trig, kTrigKind)
VNT_IFX_KIND(User, kUserKind)
VNT_IFX_KIND(View, kViewKind)

#undef VNT_IFX_KIND

} // namespace vnt
