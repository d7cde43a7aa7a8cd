// Property loading of the Informix connection: one object's catalogue row into a
// property record of its kind, and the table editor's tree of a table or view.
#include "engines/informix/catalogue/VNTIfxCatalog.h"

#include "core/VNTNodeInfo.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/informix/catalogue/VNTIfxDetails.h"
#include "engines/informix/catalogue/VNTIfxRules.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/VNTInformix.h"

#include <cstdlib>
#include <stdexcept>

namespace vnt {

using namespace ifxcat;

namespace {

// Called once the last value of a record is in. The values were just written with SetValueByName,
// so NotModified comes last here, and the record then starts out without changes of its own.
void loaded(IVNTDetailData *r)
{
    r->SetZustand(vdzLoaded);
    r->NotModified();
}

// Gives a flag entry its text. The mask is applied to the whole value, so bit(0x300, 0x200) is "1"
// and bit(0x100, 0x200) is "0".
std::string bit(long long value, long long mask) { return (value & mask) ? "1" : "0"; }

// Every value an entry reads as a number must be one.
long long number(const std::string &text)
{
    // The smallest long long is the fallback that marks a failed conversion, so a text holding
    // exactly that number is refused too. The exception ends in the try blocks of the loaders,
    // which drop the record being filled and go on or return without it.
    const long long v = ToInt(text, std::numeric_limits<long long>::min());
    if (v == std::numeric_limits<long long>::min())
        throw std::invalid_argument("not a number: " + text);
    return v;
}

// The editor's node of a loaded record; its original position is its row.
TVNTTreeNode *addNode(TVNTTreeView *tree, TVNTTreeNode *folder, const std::string &caption, const char *type,
                      int number, int row, Ref<IVNTDetailData> record)
{
    TVNTTreeNode *node = AddDetailNode(tree, folder, caption, type, number, row, std::move(record));
    // The node is returned even when it carries no info; only the original position is then left
    // unset.
    if (TCustomNodeInfo *info = GetNodeInfo(node))
        info->OrgPosition = row;
    return node;
}

} // namespace

Ref<IVNTDetailData> TVNTInformix::NewRecord(const std::string &kind)
{
    Ref<IVNTDBDetailFactory> f = GetDetailFactory();
    if (!f) {
        // A connection made without a DB manager still gets records of its kind.
        Ref<TVNTIfxDBDetailFactory> own(TVNTObject::Create<TVNTIfxDBDetailFactory>());
        // Must be set before CreateDetailData runs, because this factory has no connection to ask
        // and the entry lengths follow the version.
        own->SetServerVersion(ServerVersion());
        f = Ref<IVNTDBDetailFactory>(static_cast<IVNTDBDetailFactory *>(own.get()));
    }
    return f->CreateDetailData(kind);
}

// ---------------------------------------------------------------------------
// Record fillers

void TVNTInformix::FillTableRecord(IVNTDetailData *r, const TData &rows, std::size_t row)
{
    // Reads a cell of this row by column name. Data rows of a TData begin at index 1, which is why
    // the callers pass 1 for the first row and test for a size above 1.
    auto v = [&](const char *column) { return Cell(rows, row, column); };
    r->SetValueByName("TabName", TrimRight(v("tabname")));
    r->SetValueByName("Owner", TrimRight(v("owner")));
    r->SetValueByName("PartNum", v("partnum"));
    r->SetValueByName("TabId", v("tabid"));
    r->SetValueByName("RowSize", v("rowsize"));
    r->SetValueByName("NCols", v("ncols"));
    r->SetValueByName("NIndexes", v("nindexes"));
    r->SetValueByName("NRows", v("nrows"));
    r->SetValueByName("Created", v("created"));
    r->SetValueByName("Version", v("version"));
    // The catalogue's type and lock codes are stored as the numbers of the matching constants, not
    // as the letters the server returns.
    r->SetValueByName("TabType", std::to_string(DBTableTypeToConst(v("tabtype"))));
    r->SetValueByName("LockLevel", std::to_string(DBLockLevelToConst(v("locklevel"))));
    r->SetValueByName("NPUsed", v("npused"));
    r->SetValueByName("FExtSize", v("fextsize"));
    r->SetValueByName("NextSize", v("nextsize"));
    // On XPS the tests run one after another without else, so the last matching bit wins: flags
    // 0x0A (2 and 8) gives "1" and then "3", and 0x12 gives "1" and then falls back to "0" through
    // 0x10. On other servers only 0x10 counts and gives "1".
    std::string flags = "0";
    const long long f = ToInt(v("flags"), 0);
    if (IsXPS()) {
        if (f & 2)
            flags = "1";
        if (f & 4)
            flags = "2";
        if (f & 8)
            flags = "3";
        if (f & 0x10)
            flags = "0";
        if (f & 0x20)
            flags = "4";
    } else if (f & 0x10) {
        flags = "1";
    }
    r->SetValueByName("Flags", flags);
    r->SetValueByName("Site", TrimRight(v("site")));
    r->SetValueByName("DBName", TrimRight(v("dbname")));
    // These two columns are read only from version 9 on and not on XPS; elsewhere the entries keep
    // what the new record holds.
    if (!IsXPS() && ServerVersion() >= kVersion9) {
        r->SetValueByName("Type_XId", v("type_xid"));
        r->SetValueByName("Am_Id", v("am_id"));
    }
    r->SetValueByName("DBSName", TrimRight(v("dbsname")));
}

// Answers "1" when the table gives at least one row. An unusable name, a failed select and an
// empty table all give "0", so "0" does not prove that the table is empty.
std::string TVNTInformix::HasDataOf(const std::string &table)
{
    // The name becomes part of the statement text, so only one that passes the plain name test is
    // turned into an identifier; for the rest no statement is sent.
    const std::string name = ifxnames::IsPlainName(table) ? ObjectIdent(table) : std::string();
    if (name.empty())
        return "0";
    TData rows;
    std::string ignored;
    // The name written above.
    const int code = SendCmdResult("select first 1 * from " + name, rows, ignored, false);
    // Codes 0 and 1 both count as an answer, but only a size above 1 means that a data row came
    // back.
    return code <= 1 && code >= 0 && rows.size() > 1 ? "1" : "0";
}

// Turns one row of the full column listing into a column record. It sends further queries of its
// own for smart blob attributes and blob spaces, and a failure of those leaves entries unset
// without failing the record. A column type that is not a number throws, and so does a table or
// column number needed for such a query. The caller marks the record as loaded.
void TVNTInformix::FillFieldRecord(IVNTDetailData *r, const TData &rows, std::size_t row, const std::string &tabId,
                                   const std::string &tableSpace)
{
    auto v = [&](const char *column) { return Cell(rows, row, column); };
    const std::string colno = v("colno");
    const long long coltype = number(v("coltype"));
    // The low byte of coltype is the type, the bits above it are flags. For 269 (0x10D) the base
    // is 13 and bit 0x100 is set, so CanNull becomes "0" further down.
    const int base = static_cast<int>(coltype & 0xFF);
    const long long collength = ToInt(v("collength"), 0);
    const long long xid = ToInt(v("extended_id"), 0);
    const bool v9 = ServerVersion() >= kVersion9;
    if (v9) {
        TData attrs;
        std::string ignored;
        // Numbers.
        const int code = SendCmdResult("select extentsize,flags,flags1,sbspace from syscolattribs where tabid=" +
                                           std::to_string(number(tabId)) + " and colno=" + std::to_string(number(colno)),
                                       attrs, ignored, false);
        if (code != 0 || attrs.size() < 2) {
            // Without an attribute row, or when the query fails, a BLOB or CLOB column is shown
            // with the server's default sbspace; other types get none.
            if ((base == 40 || base == 41) && (xid == ifxtypes::XidBlob || xid == ifxtypes::XidClob))
                r->SetValueByName("SBSpaces", GetDefSBSpace());
        } else {
            // A column can have several attribute rows, one for each sbspace. Their names are
            // joined with commas, as in "sb1,sb2", while extent size and flags are taken from the
            // first row alone.
            std::string spaces;
            for (std::size_t a = 1; a < attrs.size(); ++a)
                spaces += (a > 1 ? "," : "") + TrimRight(Cell(attrs, a, "sbspace"));
            r->SetValueByName("SBSpaces", spaces);
            const std::string extent = TrimEx(Cell(attrs, 1, "extentsize"));
            // An empty extent or -1 stands for no explicit size, so the entry is left as the new
            // record has it.
            if (!extent.empty() && extent != "-1")
                r->SetValueByName("BlobExtent", extent);
            // Each entry has two bits, one for "0" and one for "1", so with neither bit set the
            // entry stays as it was. Flags 0x29 (1, 8 and 0x20) set all three entries to "1". If
            // both bits of a pair are set the later test wins: flags 3 gives BlobLog "1".
            const long long g = ToInt(Cell(attrs, 1, "flags"), 0);
            if (g & 2)
                r->SetValueByName("BlobLog", "0");
            if (g & 1)
                r->SetValueByName("BlobLog", "1");
            if (g & 8)
                r->SetValueByName("BlobKeepAccessTime", "1");
            if (g & 0x10)
                r->SetValueByName("BlobKeepAccessTime", "0");
            if (g & 0x20)
                r->SetValueByName("BlobHiInteg", "1");
            if (g & 0x40)
                r->SetValueByName("BlobHiInteg", "0");
        }
    }
    r->SetValueByName("ColName", TrimRight(v("colname")));
    r->SetValueByName("TabId", TrimRight(v("tabname")));
    r->SetValueByName("ColNo", colno);
    std::string colType = std::to_string(base);
    r->SetValueByName("ColType", colType);
    r->SetValueByName("ColLength", v("collength"));
    // Only DATETIME (10) and INTERVAL (14) keep a qualifier in their length. Other types get 66,
    // which, counted from 0, is the blank last entry of the 67 qualifier texts.
    r->SetValueByName("DateType", base == 10 || base == 14
                                      ? std::to_string(ColLength2DateType(static_cast<int>(collength)))
                                      : std::string("66"));
    // DECIMAL (5) and MONEY (8) pack both numbers into the length as precision * 256 + scale: 2050
    // is 8 * 256 + 2, so precision 8 and scale 2. A scale larger than the precision marks a
    // floating decimal and is shown as 0: 4351 gives 16 and 255, stored as 16 and 0.
    if (base == 5 || base == 8) {
        const long long p = collength / 256, s = collength % 256;
        r->SetValueByName("Precision", std::to_string(p));
        r->SetValueByName("Scale", s > p ? "0" : std::to_string(s));
    } else {
        r->SetValueByName("Precision", "-1");
        r->SetValueByName("Scale", "-1");
    }
    // BYTE (11) and TEXT (12) can be stored in a blobspace, whose name is in a catalogue table of
    // its own.
    if (base == 11 || base == 12) {
        TData blobs;
        std::string ignored;
        if (SendCmdResult("select spacename from sysblobs where tabid=" + std::to_string(number(tabId)) +
                              " and colno=" + std::to_string(number(colno)),
                          blobs, ignored, false) == 0 &&
            blobs.size() > 1) {
            const std::string space = TrimRight(blobs[1][0]);
            // A blob stored with the table's own dbspace has no space of its own.
            if (tableSpace.empty() || space != tableSpace)
                r->SetValueByName("BlobSpace", space);
        }
    }
    r->SetValueByName("ColMin", v("colmin"));
    r->SetValueByName("ColMax", v("colmax"));
    r->SetValueByName("Default", IfxDefaultText(TrimRight(v("default")), base));
    r->SetValueByName("DefaultsType", std::to_string(DBDefaultsTypeToConst(v("type"))));
    // A server catalogues BOOLEAN with its own base type 45 and extended id 5.
    if (base == int(TIfxType::Boolean)) {
        colType = "165";
        r->SetValueByName("ColType", colType);
    }
    // Types 40 and 41 only say that the real type is in the extended id, so the four built-in ones
    // are mapped to type numbers of their own. Any other extended id leaves the base number in
    // ColType.
    if (v9 && !TrimEx(v("extended_id")).empty() && (base == 40 || base == 41)) {
        switch (xid) {
        case ifxtypes::XidLVarChar: colType = "161"; break;
        case ifxtypes::XidBoolean: colType = "165"; break;
        case ifxtypes::XidBlob: colType = "170"; break;
        case ifxtypes::XidClob: colType = "171"; break;
        default: break;
        }
        r->SetValueByName("ColType", colType);
    }
    // Has to follow both replacements of colType: a BOOLEAN is sized as type 165, not as 45 or 41.
    r->SetStorageSize(IfxCalcStorageSize(static_cast<int>(ToInt(colType, 0)), static_cast<int>(collength)));
    // The server's bit means NOT NULL, so it is turned round here; the flags below are taken over
    // as they are. All of them are tested on the full coltype, since base has lost the upper bits.
    r->SetValueByName("CanNull", (coltype & 0x100) ? "0" : "1");
    r->SetValueByName("HostVar", bit(coltype, 0x200));
    r->SetValueByName("FloatToDec", bit(coltype, 0x400));
    r->SetValueByName("Distinct", bit(coltype, 0x800));
    r->SetValueByName("NamedRow", bit(coltype, 0x1000));
    r->SetValueByName("DistinctLVarChar", bit(coltype, 0x2000));
    r->SetValueByName("DistinctBoolean", bit(coltype, 0x4000));
    r->SetValueByName("ClientCollection", bit(coltype, 0x8000));
}

// Fills an index record and adds one child record for each key column found. With the columns
// folder given, each child is also tied to that column's record in the tree; with null the
// children stand alone. A table id or key part that is not a number throws and costs the whole
// index.
void TVNTInformix::FillIndexRecord(IVNTDetailData *r, const TData &rows, std::size_t row, TVNTTreeNode *columns)
{
    auto v = [&](const char *column) { return Cell(rows, row, column); };
    r->SetValueByName("IdxName", TrimRight(v("idxname")));
    r->SetValueByName("Owner", TrimRight(v("owner")));
    r->SetValueByName("TabId", v("tabid"));
    const std::string type = v("idxtype");
    if (!type.empty()) {
        // The position in this string is the stored value, and case matters: "U" gives 0, "D" 1,
        // "g" 3 and "d" 5. A letter that is not listed leaves the entry untouched.
        const std::string codes = "UDGgud";
        const std::size_t k = codes.find(type[0]);
        if (k != std::string::npos)
            r->SetValueByName("IdxType", std::to_string(k));
    }
    r->SetValueByName("Clustered", TrimRight(v("clustered")) == "C" ? "1" : "0");
    // Lock mode "0" stands unless an XPS server returned idxflags with bit 2 set. The field is
    // looked up first because not every result has it.
    std::string lockMode = "0";
    if (IsXPS() && FindField("idxflags", rows) >= 0 && !TrimEx(v("idxflags")).empty())
        lockMode = bit(ToInt(v("idxflags"), 0), 2);
    r->SetValueByName("LockMode", lockMode);
    r->SetValueByName("Primary", TrimRight(v("constrtype")) == "P" ? "1" : "0");
    r->SetValueByName("PrimaryName", TrimRight(v("constrname")));
    r->SetValueByName("DBSpace", TrimRight(v("dbspace")));
    r->SetValueByName("PartNum", TrimRight(v("partn")));
    if (FindField("am_name", rows) >= 0)
        r->SetValueByName("IdxKind", TrimRight(v("am_name")));
    const bool v9 = ServerVersion() >= kVersion9;
    const std::string keys = FindField("indexkeys", rows) > 0 ? v("indexkeys") : std::string();
    const long long tabid = number(v("tabid"));
    // The key parts are in the columns part1 to part16. Empty or "0" marks an unused part; it is
    // skipped, not taken as the end. The value is the column number, negative for descending:
    // part2 = "-3" gives column 3 with Position "1" and Sort "DESC".
    for (int n = 1; n <= 16; ++n) {
        const std::string part = TrimEx(v(("part" + std::to_string(n)).c_str()));
        if (part.empty() || part == "0")
            continue;
        // This conversion is outside the inner try, so a bad part leaves this method altogether,
        // unlike an error while a single child is built.
        const long long k = number(part);
        TData cols;
        std::string ignored;
        // Before version 9 a constant 0 takes the place of extended_id, so the result has the same
        // four columns on every version. The sign of the part is dropped because column numbers
        // are positive.
        if (SendCmdResult(std::string("select colname,coltype,collength,") + (v9 ? "extended_id" : "0 extended_id") +
                              " from syscolumns where tabid=" + std::to_string(tabid) +
                              " and colno=" + std::to_string(std::llabs(k)),
                          cols, ignored, false) != 0)
            continue;
        for (std::size_t c = 1; c < cols.size(); ++c) {
            try {
                Ref<IVNTDetailData> col = NewRecord(kind::IndexCol);
                const std::string name = TrimRight(cols[c][0]);
                col->SetValueByName("ColName", name);
                col->SetValueByName("Position", std::to_string(n - 1));
                col->SetValueByName("Sort", k < 0 ? "DESC" : "ASC");
                // Finds a record only if the columns folder was filled before the indexes, and
                // only if that column could be loaded.
                if (columns)
                    if (IVNTDetailData *column = ColumnRecord(columns, std::to_string(std::llabs(k))))
                        col->SetDependingOn(column);
                if (v9 && !keys.empty()) {
                    // The operator class id is taken from the indexkeys text for the same part
                    // number n. A negative id means there is none to look up, and OpClass then
                    // stays unset.
                    const int id = OpClassId(keys, n);
                    TData op;
                    if (id >= 0 &&
                        SendCmdResult("select * from sysopclasses where opclassid=" + std::to_string(id), op, ignored,
                                      false) == 0 &&
                        op.size() > 1)
                        col->SetValueByName("OpClass", TrimRight(Cell(op, 1, "opclassname")));
                }
                // Loaded as the server has it: the change script looks for edits.
                loaded(col.get());
                r->AddChild(name, col.get());
            } catch (const std::exception &) {
                // That key column is left out; the index keeps the others.
            }
        }
    }
}

// Finds the record of a column by its number among the nodes of the columns folder. The pointer is
// borrowed: the node's info keeps the reference, so it must not outlive the node. A null folder or
// an unknown number gives null.
IVNTDetailData *TVNTInformix::ColumnRecord(TVNTTreeNode *columns, const std::string &colno)
{
    for (int i = 0; columns && i < columns->ChildCount(); ++i) {
        TCustomNodeInfo *info = GetNodeInfo(columns->Child(i));
        if (info && info->Data && SameTextA(info->Data->GetValueByName("ColNo"), colno))
            return info->Data.get();
    }
    return nullptr;
}

// Gives the key columns as a comma list in key order, without their direction: parts "2" and "-1"
// give the name of column 2, a comma and the name of column 1. A part whose column cannot be read
// is left out, and an index without readable parts gives an empty text.
std::string TVNTInformix::IndexColumnNames(const TData &rows, std::size_t row, const std::string &tabid)
{
    std::string names;
    for (int n = 1; n <= 16; ++n) {
        const std::string part = TrimEx(Cell(rows, row, "part" + std::to_string(n)));
        if (part.empty() || part == "0")
            continue;
        TData cols;
        std::string ignored;
        // Both ids go through ToInt, so only digits and a sign reach the statement. Unlike
        // FillIndexRecord this does not throw on a bad part.
        if (SendCmdResult("select colname from syscolumns where tabid=" + std::to_string(ToInt(tabid, 0)) +
                              " and colno=" + std::to_string(std::llabs(ToInt(part, 0))),
                          cols, ignored, false) == 0 &&
            cols.size() > 1)
            names += TrimRight(cols[1][0]) + ",";
    }
    // Each name was added with a comma behind it, so the last one is taken off; an empty list has
    // none to remove.
    if (!names.empty())
        names.pop_back();
    return names;
}

// ---------------------------------------------------------------------------
// One object

int TVNTInformix::LoadProps(const std::string &kind, int tabId, int objId, const std::string &name,
                            Ref<IVNTDetailData> &record)
{
    // Cleared first, so every early return hands back null and not a record from an earlier call.
    // Zero together with a null record is possible too: the row was read, but no record could be
    // made from it. Callers have to test both.
    record = nullptr;
    m_cmdInfo.clear();
    TData rows;
    int code = 0;
    std::string recordKind = kind;
    if (kind == kind::Tabelle)
        code = ShowTable("", tabId, rows, m_cmdInfo);
    else if (kind == kind::View) {
        // A view is read like a table, but by the object id and not by the table id, and its row
        // is put into a table record.
        code = ShowTable("", objId, rows, m_cmdInfo);
        recordKind = kind::Tabelle;
    } else if (kind == kind::Feld)
        code = ShowFullField(tabId, objId, rows, m_cmdInfo);
    else if (kind == kind::Index)
        code = ShowIndex(tabId, name, rows, m_cmdInfo);
    else if (kind == kind::FuncProc)
        code = ShowFunction(objId, rows, m_cmdInfo);
    else if (kind == kind::ProcProc)
        code = ShowProcedure(objId, rows, m_cmdInfo);
    else if (kind == kind::Sequence)
        code = ShowSequence(objId, rows, m_cmdInfo);
    else if (kind == kind::Synonym)
        code = ShowSynonym(objId, rows, m_cmdInfo);
    else if (kind == kind::Trigger)
        code = ShowTrigger(objId, rows, m_cmdInfo);
    else
        return rc::NotSupported;
    if (code != 0)
        return code;
    Ref<IVNTDetailData> r = NewRecord(recordKind);
    if (!r)
        return 0;
    try {
        auto v = [&](const char *column) { return Cell(rows, 1, column); };
        if (recordKind == kind::Tabelle) {
            FillTableRecord(r.get(), rows, 1);
            // Comes after the fill because the name is read back from the record, already trimmed.
            r->SetValueByName("HasData", HasDataOf(r->GetValueByName("TabName")));
            // The record was created with the table's entries; only its kind name is changed, so
            // that it counts as a view.
            if (kind == kind::View)
                r->SetName0(kind::View);
        } else if (kind == kind::Feld) {
            // No table space is passed, so a blob space is recorded even where it is the table's
            // own.
            FillFieldRecord(r.get(), rows, 1, std::to_string(tabId), "");
        } else if (kind == kind::Index) {
            FillIndexRecord(r.get(), rows, 1, nullptr);
        } else if (kind == kind::FuncProc || kind == kind::ProcProc) {
            for (const char *e : {"Procname", "Owner", "ProcId", "Mode", "RetSize", "SymSize", "DataSize", "CodeSize",
                                  "NumArgs"})
                r->SetValueByName(e, v(e));
            // Functions get the extended routine entries on any version, procedures only from
            // version 9 on.
            if (kind == kind::FuncProc || ServerVersion() >= kVersion9) {
                // Only "1", with blanks around it ignored, is yes; an empty cell or any other text
                // becomes "0".
                auto yes = [&](const char *c) { return TrimEx(v(c)) == "1" ? "1" : "0"; };
                for (const char *e : {"Specificname", "Externalname", "Paramstyle", "Langid", "Params"})
                    r->SetValueByName(e, v(e));
                for (const char *e : {"Variant", "Client", "Handlesnulls", "Iterator"})
                    r->SetValueByName(e, yes(e));
                for (const char *e : {"Percallcost", "Commutator", "Negator", "Selfunc"})
                    r->SetValueByName(e, v(e));
                r->SetValueByName("Internal", yes("internal"));
                r->SetValueByName("Class", v("class"));
                r->SetValueByName("Stack", v("stack"));
                r->SetValueByName("Parallelizable", yes("parallelizable"));
                for (const char *e : {"Costfunc", "Selconst", "Collation"})
                    r->SetValueByName(e, v(e));
            }
        } else if (kind == kind::Sequence) {
            r->SetValueByName("Tablename", v("tabname"));
            r->SetValueByName("Owner", v("owner"));
            r->SetValueByName("DBSpace", v("dbsname"));
            for (const char *e : {"Created", "SeqId", "TabId", "Start_val", "Inc_val", "Min_val", "Max_val", "Cycle",
                                  "Restart_val", "Cache", "Order"})
                r->SetValueByName(e, v(e));
        } else if (kind == kind::Synonym) {
            for (const char *e : {"SynName", "SynOwner", "Created", "SynType", "TabId", "BTabId", "Servername",
                                  "DBName", "ExtOwner", "ExtTabname", "Owner", "Tablename"})
                r->SetValueByName(e, v(e));
            // Follows the loop so that tabname replaces whatever the loop put into Tablename.
            r->SetValueByName("Tablename", v("tabname"));
            // Only the first letter is the type code. An empty cell is fine here, since substr
            // from 0 on an empty text gives an empty text.
            r->SetValueByName("ObjType", v("tabtype").substr(0, 1));
        } else if (kind == kind::Trigger) {
            for (const char *e : {"TrigId", "Trigname", "Owner", "TabId", "TabOwner", "Tabname", "Old", "New",
                                  "Collation"})
                r->SetValueByName(e, v(e));
            r->SetValueByName("Event", v("event").substr(0, 1));
            r->SetValueByName("Mode", v("mode").substr(0, 1));
        }
        loaded(r.get());
    } catch (const std::exception &) {
        // The half-filled record is discarded and record stays null, yet the code is 0 because the
        // server's answer itself was good.
        FreeData(r);
        return 0;
    }
    record = r;
    return 0;
}

int TVNTInformix::LoadProperties(const std::string &kind, int objId, Ref<IVNTDetailData> &record)
{
    // With a single id at hand it is passed as both table id and object id, so the kinds that read
    // by the one and those that read by the other are both served.
    return LoadProps(kind, objId, objId, "", record);
}

int TVNTInformix::LoadProperties(const std::string &kind, int parentId, int objId, const std::string &text,
                                 Ref<IVNTDetailData> &record)
{
    // A table's own id stands for its parent.
    return LoadProps(kind, parentId > 0 ? parentId : objId, objId, text, record);
}

// Reads all columns of a table or view into pairs of name and record, in the order of the
// catalogue rows. A positive id is used as it is; otherwise the name is looked up. The list may be
// shorter than the column count, because a column that fails is skipped.
int TVNTInformix::LoadColumnProperties(int tableId, const std::string &table,
                                       std::vector<std::pair<std::string, Ref<IVNTDetailData>>> &records)
{
    records.clear();
    m_cmdInfo.clear();
    int id = tableId;
    if (id <= 0) {
        // A view's columns are read the same way.
        int code = GetIdTab(table, "", id);
        // A failed table lookup is not reported by itself: the code of the view lookup replaces
        // it. If that succeeds too but finds no id, the answer is NoMoreRows.
        if (code != 0 || id <= 0)
            code = GetIdView(table, "", id);
        if (code != 0)
            return code;
        if (id <= 0)
            return rc::NoMoreRows;
    }
    TData rows;
    if (const int code = ShowFullFields(id, nullptr, rows, m_cmdInfo); code != 0)
        return code;
    const std::string tabId = std::to_string(id);
    for (std::size_t row = 1; row < rows.size(); ++row) {
        Ref<IVNTDetailData> r = NewRecord(kind::Feld);
        if (!r)
            continue;
        try {
            FillFieldRecord(r.get(), rows, row, tabId, "");
            loaded(r.get());
        } catch (const std::exception &) {
            // That column gets no record; the others keep theirs.
            continue;
        }
        records.emplace_back(TrimRight(Cell(rows, row, "colname")), std::move(r));
    }
    return 0;
}

int TVNTInformix::LoadProperties(const std::string &, const std::string &, const std::string &, const std::string &,
                                 Ref<IVNTDetailData> &record)
{
    // Objects cannot be loaded by names alone here. The record is cleared so that the caller does
    // not go on with an old one.
    record = nullptr;
    return rc::NotSupported;
}

// ---------------------------------------------------------------------------
// The table editor's tree

int TVNTInformix::LoadTableTree(const std::string &table, TVNTTreeView *tree, std::intptr_t, TVNTBreakEvent callback,
                                std::intptr_t data)
{
    m_cmdInfo.clear();
    if (!tree || tree->TopCount() == 0)
        return 0;
    // The caller supplies the skeleton: the first top node is the table, and its first three
    // children are the folders for indexes, columns and constraints, in that order. A missing
    // folder becomes null and its part of the tree is not filled.
    TVNTTreeNode *root = tree->Top(0);
    TCustomNodeInfo *rootInfo = GetNodeInfo(root);
    TVNTTreeNode *indexes = root->ChildCount() > 0 ? root->Child(0) : nullptr;
    TVNTTreeNode *columns = indexes ? NextSibling(indexes) : nullptr;
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    if (!rootInfo)
        return 0;
    // An empty name means a new table: the root gets status "N" and a cleared record, and nothing
    // is read from the server.
    if (table.empty()) {
        Ref<IVNTDetailData> r = NewRecord(kind::Tabelle);
        rootInfo->SetSTATUS("N");
        rootInfo->Expanded = true;
        if (r)
            r->Clear();
        rootInfo->Data = r;
        return 0;
    }
    // The table may come with its owner ('ann'.stock): every read below names
    // that owner's table, by its id once the catalogue gave it.
    std::string owner, bare;
    if (!ifxnames::SplitOwner(table, owner, bare))
        bare = table;
    // The caller's break callback is set for the statistics update alone; the second call takes it
    // away again before the catalogue is read.
    InternalBreakCallBack(500, data, callback);
    // Runs before the table's row is read, because Informix refreshes catalogue counts such as
    // nrows only when statistics are updated.
    UpdateTableStatistics(table, 1);
    InternalBreakCallBack(-1, 0, nullptr);

    TData rows;
    // If this fails the method returns before the root node has been touched.
    int code = ShowTables("", &table, rows, m_cmdInfo);
    if (code != 0)
        return code;
    rootInfo->SetCaption(bare);
    rootInfo->ObjType = "T";
    rootInfo->Expanded = true;
    rootInfo->Position = 1;
    // Taken from the table's record and used for its columns below. If that record fails, the id
    // comes straight from the row and the space may stay empty, so columns and indexes can still
    // be loaded.
    std::string hasData = "0", tabId, tableSpace;
    try {
        Ref<IVNTDetailData> r = NewRecord(kind::Tabelle);
        FillTableRecord(r.get(), rows, 1);
        // The name without its owner replaces the catalogue's text. It is set before loaded(), so
        // it is not seen as an edit.
        r->SetValueByName("TabName", bare);
        hasData = HasDataOf(table);
        r->SetValueByName("HasData", hasData);
        loaded(r.get());
        tabId = r->GetValueByName("TabId");
        tableSpace = r->GetValueByName("DBSName");
        rootInfo->Data = r;
    } catch (const std::exception &) {
        tabId = Cell(rows, 1, "tabid");
    }

    // A table's columns and indexes by its id; a view's go the way of a name, which finds none.
    const int tableId = Upper(TrimRight(Cell(rows, 1, "tabtype"))) == "V" ? 0 : static_cast<int>(ToInt(tabId, 0));
    // Columns.
    TData cols;
    // Columns have to come before indexes: FillIndexRecord searches this folder for the records
    // its key columns depend on.
    if ((tableId > 0 ? ShowFullFields(tableId, nullptr, cols, m_cmdInfo) : ShowFullFields(table, nullptr, cols, m_cmdInfo)) == 0 &&
        columns) {
        int n = 0;
        for (std::size_t row = 1; row < cols.size(); ++row) {
            try {
                Ref<IVNTDetailData> c = NewRecord(kind::Feld);
                FillFieldRecord(c.get(), cols, row, tabId, tableSpace);
                // The number goes up only for a column whose record was filled, while the position
                // stays the row: if row 2 fails, row 3 becomes number 2 with position 3.
                addNode(tree, columns, TrimRight(Cell(cols, row, "colname")), "E", ++n, static_cast<int>(row), c);
                c->SetZustand(vdzLoaded);
                // Each column carries the table's HasData answer. NotModified has to follow, since
                // this value is written after the record was marked as loaded.
                c->SetValueByName("HasData", hasData);
                c->NotModified();
            } catch (const std::exception &) {
            }
        }
    }

    // Indexes.
    TData idx;
    if ((tableId > 0 ? ShowIndex(tableId, idx, m_cmdInfo) : ShowIndex(&table, idx, m_cmdInfo)) == 0 && indexes) {
        int n = 0;
        for (std::size_t row = 1; row < idx.size(); ++row) {
            try {
                Ref<IVNTDetailData> x = NewRecord(kind::Index);
                FillIndexRecord(x.get(), idx, row, columns);
                loaded(x.get());
                addNode(tree, indexes, TrimRight(Cell(idx, row, "idxname")), "X", ++n, static_cast<int>(row), x);
            } catch (const std::exception &) {
            }
        }
    }

    // Constraints other than primary keys and NOT NULL.
    code = 0;
    TData cons;
    // The join with sysobjstate supplies the state, so a constraint without a state row of type C
    // is not listed.
    if (constraints && ToInt(tabId, 0) > 0 &&
        SendCmdResult("select c.constrid,c.constrname,c.owner,c.tabid,c.constrtype,c.idxname,o.state from "
                      "sysconstraints c,sysobjstate o where c.tabid=" +
                          std::to_string(ToInt(tabId, 0)) +
                          " and o.objtype='C' and o.name=c.constrname and o.tabid=c.tabid",
                      cons, m_cmdInfo, false) == 0) {
        int n = 0;
        for (std::size_t row = 1; row < cons.size(); ++row) {
            const std::string type = Upper(TrimRight(Cell(cons, row, "constrtype")));
            if (type != "C" && type != "R" && type != "T" && type != "U")
                continue;
            try {
                // The number is raised before the call, so a constraint that throws leaves a gap,
                // whereas the types skipped above use none up.
                code = LoadConstraint(cons, row, table, tabId, tree, constraints, ++n);
            } catch (const std::exception &) {
            }
        }
    }
    return code;
}

// Builds one constraint record and adds its node to the folder. The result is the code of the
// field listing only; when one of the other queries fails, the entries that depend on it are left
// empty or as they were. The node is added at the end, so an exception on the way leaves none
// behind.
int TVNTInformix::LoadConstraint(const TData &cons, std::size_t row, const std::string &table,
                                 const std::string &tabId, TVNTTreeView *tree, TVNTTreeNode *folder, int number)
{
    auto v = [&](const char *column) { return Cell(cons, row, column); };
    Ref<IVNTDetailData> r = NewRecord(kind::Constraint);
    const std::string name = TrimRight(v("constrname"));
    const std::string constrid = std::to_string(ToInt(v("constrid"), 0));
    r->SetValueByName("constrname", name);
    r->SetValueByName("owner", TrimRight(v("owner")));
    r->SetValueByName("constrid", constrid);
    std::string ignored;
    auto joined = [](const TStringList &l) {
        std::string s;
        for (int i = 0; i < l.Count(); ++i)
            s += (i ? "," : "") + l[i];
        return s;
    };
    TStringList fields;
    const int tabNo = static_cast<int>(ToInt(tabId, 0));
    const int code = tabNo > 0 ? ListFields(tabNo, "", fields, ignored) : ListFields(table, "", fields, ignored);
    // The table's column names become the list of values to choose from. A negative index means
    // that the record has no such entry.
    const int fieldsIndex = r->IndexByName("fields");
    if (fieldsIndex >= 0)
        r->SetWertevorrat(fieldsIndex, joined(fields));
    // The catalogue names an index for the constraint, not its columns, so the columns are read
    // from that index. The table id is a parameter because a foreign key needs this for the
    // referenced table as well. A failed or empty read gives an empty text.
    auto indexColumns = [&](int tableId, const std::string &index) {
        TData idx;
        if (ShowIndex(tableId, index, idx, ignored) != 0 || idx.size() < 2)
            return std::string();
        return IndexColumnNames(idx, 1, std::to_string(tableId));
    };
    // The letter decides the stored value and which entries are filled: C gives 0, R gives 3, T
    // gives 4 and U gives 5.
    const std::string type = Upper(TrimRight(v("constrtype")));
    const int tableId = static_cast<int>(ToInt(tabId, 0));
    if (type == "C") {
        r->SetValueByName("constrtype", "0");
        TData checks;
        // The condition is stored in pieces over several rows. They are joined in seqno order
        // without trimming or a separator, since a blank at the edge of a piece belongs to the
        // text: "(qty >" and " 0)" make "(qty > 0)".
        std::string text;
        // The constraint's id is a number.
        if (SendCmdResult("select checktext from syschecks where constrid=" + constrid + " and type='T' order by seqno",
                          checks, ignored, true) == 0)
            for (std::size_t c = 1; c < checks.size(); ++c)
                text += checks[c][0];
        r->SetValueByName("condition", text);
    } else if (type == "R") {
        r->SetValueByName("constrtype", "3");
        r->SetValueByName("fields", indexColumns(tableId, TrimRight(v("idxname"))));
        TData ref;
        // The constraint's id is a number.
        if (SendCmdResult("select t.tabname,r.primary,r.updrule,r.delrule from systables t,sysreferences r where "
                          "r.constrid=" +
                              constrid + " and t.tabid=r.ptabid",
                          ref, ignored, false) == 0 &&
            ref.size() > 1) {
            const std::string refTable = TrimRight(Cell(ref, 1, "tabname"));
            r->SetValueByName("reftable", refTable);
            r->SetValueByName("cascaded", TrimRight(Cell(ref, 1, "delrule")) != "0" ? "1" : "0");
            // This is the id of the constraint referred to. It takes two steps to get from it to
            // the columns: the constraint gives its index and table, and the index gives the
            // column names.
            const std::string primary = TrimEx(Cell(ref, 1, "primary"));
            TData pk;
            if (!primary.empty() &&
                SendCmdResult("select c.idxname,c.tabid from sysconstraints c where c.constrid=" +
                                  std::to_string(ToInt(primary, 0)),
                              pk, ignored, false) == 0 &&
                pk.size() > 1)
                r->SetValueByName("reffields", indexColumns(static_cast<int>(ToInt(Cell(pk, 1, "tabid"), 0)),
                                                            TrimRight(Cell(pk, 1, "idxname"))));
            // Offers the columns of the referenced table to choose from, as was done above for the
            // table's own fields.
            if (!refTable.empty()) {
                TStringList refFields;
                ListFields(refTable, "", refFields, ignored);
                const int refIndex = r->IndexByName("reffields");
                if (refIndex >= 0)
                    r->SetWertevorrat(refIndex, joined(refFields));
            }
        }
    } else if (type == "T") {
        r->SetValueByName("constrtype", "4");
    } else if (type == "U") {
        r->SetValueByName("constrtype", "5");
        r->SetValueByName("fields", indexColumns(tableId, TrimRight(v("idxname"))));
    }
    // Only the first letter counts: E gives 0, D gives 1, G gives 2 and F gives 3. Any other state
    // leaves the entry as the new record has it.
    const std::string state = Upper(TrimRight(v("state"))).substr(0, 1);
    if (state == "D")
        r->SetValueByName("state", "1");
    else if (state == "E")
        r->SetValueByName("state", "0");
    else if (state == "F")
        r->SetValueByName("state", "3");
    else if (state == "G")
        r->SetValueByName("state", "2");
    loaded(r.get());
    addNode(tree, folder, name, "O", number, static_cast<int>(row), r);
    return code;
}

// Loads a view through the table loader and then renames the root's record to the view kind. The
// renaming has to come second because the loader creates that record. It does not depend on the
// code, so it also happens when a constraint reported an error or when an empty name asked for a
// new view.
int TVNTInformix::LoadViewTree(const std::string &view, TVNTTreeView *tree, std::intptr_t caller,
                               TVNTBreakEvent callback, std::intptr_t data)
{
    const int code = LoadTableTree(view, tree, caller, std::move(callback), data);
    if (tree && tree->TopCount() > 0)
        if (TCustomNodeInfo *info = GetNodeInfo(tree->Top(0)); info && info->Data)
            info->Data->SetName0(kind::View);
    return code;
}

} // namespace vnt
