// The Informix engine's answers to the inspector and the table editor: new
// records, validation, value checks, permissions, storage sizes, choice lists,
// hidden entries, editor options, node captions, fill estimates and the
// settings record of a server definition.
#include "engines/informix/catalogue/VNTIfxRules.h"

#include "core/VNTNodeInfo.h"
#include "core/VNTScramble.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/connection/VNTIfxLib.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/VNTInformix.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vnt {

using namespace ifxcat;

// Maps a type code and a declared length to bytes per value. Only some codes use the length: code
// 0 with length 64 gives 64, code 13 with length 20 gives 21 and code 161 with length 20 gives 22.
// The others have a fixed size, and a code that is not listed gives 0, so callers must treat 0 as
// "size not known" before dividing by it, as MaxVCharSize does.
int IfxCalcStorageSize(int typeCode, int length)
{
    switch (typeCode) {
    case 0: case 15:
        return length;
    case 1:
        return 2;
    case 2: case 4: case 6: case 7: case 24:
        return 4;
    case 3:
        return 8;
    case 5: case 8:
        return 17;
    case 10: case 11: case 12: case 14:
        // The width of these types comes from the Informix client library. Without its function
        // table the result is 0, the same as for an unlisted code.
        if (const TIfxApi *api = IfxApi())
            return api->rtypwidth(typeCode, length);
        return 0;
    case 13: case 16:
        return length + 1;
    case 17: case 18:
        return 10;
    case 52: case 53:
        return 8;
    case 19: case 20: case 21: case 23:
        return 80;
    case 161:
        return length + 2;
    case 165:
        return 1;
    case 170: case 171:
        return 73;
    default:
        return 0;
    }
}

// Turns a default as stored into the text to show. The type decides first, because a blank inside
// a character default belongs to the value, while for the other types a blank separates parts of
// the stored text.
std::string IfxDefaultText(const std::string &stored, int baseType)
{
    // A character default is the text itself, blanks included.
    switch (baseType) {
    case 0: case 13: case 15: case 16: case 40: case 41: case 43:
        return stored;
    default:
        break;
    }
    // Without a blank there is nothing to cut, so the whole text is the value.
    if (stored.find(' ') == std::string::npos)
        return stored;
    return GetSubString(2, " ", stored);
}

namespace {

// Empty text gives 0, which is also a valid type code. A record with no ColType is therefore
// handled as type 0 wherever this helper reads it; code that must tell the two apart passes -1 to
// ToInt instead, as measured does.
int toInt(const std::string &text) { return static_cast<int>(ToInt(text, 0)); }

// The two codes that CheckObiFreigabe puts beside an entry name. 7 contains the bits of 3, so a
// test for the edit bits also holds for a required entry.
constexpr int kPermEdit = 3, kPermRequired = 7;

void permit(TStringList &list, const char *entry, int code) { list.Add(entry, code); }

// Builds the comma-separated form in which a list of columns is handed to SetWertevorrat: two
// entries a and b give "a,b", an empty list gives empty text.
std::string joined(const TStringList &l)
{
    std::string s;
    for (int i = 0; i < l.Count(); ++i)
        s += (i ? "," : "") + l[i];
    return s;
}

} // namespace

// ---------------------------------------------------------------------------
// New records

int TVNTInformix::AddConstr(IVNTDetailData *, Ref<IVNTDetailData> &constraint)
{
    // The caller has to supply the record; unlike AddIndex, this method creates none and answers 1
    // without it.
    if (!constraint)
        return 1;
    try {
        // The starting type "0" is the one for which CheckObiDaten demands a condition, so the
        // fresh record does not pass validation until one is entered.
        constraint->SetZustand(vdzNew);
        constraint->SetValueByName("constrname", "");
        constraint->SetValueByName("constrtype", "0");
        constraint->SetValueByName("state", "0");
        for (const char *e : {"fields", "condition", "reftable", "reffields"})
            constraint->SetValueByName(e, "");
        constraint->SetValueByName("cascaded", "0");
    } catch (...) {
        // Exceptions end here as code 1. Entries set before the exception keep their new values.
        return 1;
    }
    return 0;
}

// Fills a supplied column record with the starting values of a new column: type 0 with length 64.
// The table is optional and only passes on its HasData mark.
int TVNTInformix::AddFeld(IVNTDetailData *table, Ref<IVNTDetailData> &column, int position)
{
    if (!column)
        return 1;
    try {
        column->SetZustand(vdzNew);
        column->SetValueByName("ColNo", std::to_string(position));
        column->SetValueByName("ColType", "0");
        column->SetValueByName("ColLength", "64");
        column->SetValueByName("ColMin", "0");
        column->SetValueByName("ColMax", "0");
        column->SetValueByName("DateType", "66");
        // CheckObiFieldValue reads HasData from the column, not from the table, when it decides
        // whether types 6, 18 and 53 may be chosen, so the mark has to be copied here.
        if (table)
            column->SetValueByName("HasData", table->GetValueByName("HasData"));
        // "1" is the one DefaultsType for which the Default entry may be edited and keeps its
        // text.
        column->SetValueByName("DefaultsType", "1");
        // Must match the ColType and ColLength set above: type 0 with length 64 gives 64 bytes.
        // MaxVCharSize later divides by the storage size kept in the column.
        column->SetStorageSize(IfxCalcStorageSize(0, 64));
    } catch (...) {
        return 1;
    }
    return 0;
}

// Finds a free index name from the table id, then fills the index record, creating one if the
// caller passed none, and adds the given column as its first field. The name is returned even when
// no record could be made.
int TVNTInformix::AddIndex(IVNTDetailData *table, IVNTDetailData *column, Ref<IVNTDetailData> &index,
                           std::string &name, int &primary, int &unique)
{
    m_lastError.clear();
    const std::string tabId = table ? table->GetValueByName("TabId") : std::string();
    std::string candidate = (primary ? "PRI_" : "IDX_") + tabId;
    int code = 0;
    // A table without an id has no indexes to compare with, so the bare prefix stays as the name.
    if (!tabId.empty()) {
        TStringList existing;
        std::string ignored;
        code = ListIndexes(toInt(tabId), "", existing, 0, ignored);
        // A table that has no index yet is a normal case here, not a failure.
        if (code == ifxrc::NoResultSet)
            code = 0;
        auto taken = [&existing](const std::string &n) {
            for (int i = 0; i < existing.Count(); ++i)
                if (SameTextA(existing[i], n))
                    return true;
            return false;
        };
        // Each round lengthens the previous candidate, so the loop ends once the finite list holds
        // no match. With table id 105 and IDX_105 taken, the next try is IDX_105_1, and if that is
        // taken too, IDX_105_1_2.
        for (int n = 1; taken(candidate); ++n)
            candidate += "_" + std::to_string(n);
    }
    name = candidate;
    if (!index)
        index = NewRecord(kind::Index);
    if (index) {
        index->SetZustand(vdzNew);
        index->SetValueByName("IdxName", name);
        index->SetValueByName("Clustered", "0");
        // Primary implies unique: either flag gives type "0", which CheckIdxForPrimary requires
        // before it marks an index as primary.
        index->SetValueByName("IdxType", primary || unique ? "0" : "1");
        index->SetValueByName("LockMode", "0");
        index->SetValueByName("TabId", tabId);
        index->SetValueByName("Primary", primary ? "1" : "0");
        if (column)
            AddIndexField(index.get(), column);
    }
    // The record is filled even if ListIndexes failed. The code returned is that failure, and the
    // name may then not have been compared with all existing indexes.
    return code;
}

// Adds a column to an index as a child record, sorted ascending. The result is 0 even if nothing
// was added, so a caller that needs to know must look at the child count.
int TVNTInformix::AddIndexField(IVNTDetailData *index, IVNTDetailData *column)
{
    if (!index || !column)
        return 0;
    Ref<IVNTDetailData> col = NewRecord(kind::IndexCol);
    if (!col)
        return 0;
    col->SetDependingOn(column);
    col->Clear();
    const std::string name = column->GetValueByName("ColName");
    col->SetValueByName("ColName", name);
    col->SetValueByName("Sort", "ASC");
    // The child is not attached yet, so the count is the zero-based place it will take: the first
    // column gets 0, the second 1.
    col->SetValueByName("Position", std::to_string(index->GetChildCount()));
    col->SetZustand(vdzNew);
    index->AddChild(name, col.get());
    return 0;
}

// ---------------------------------------------------------------------------
// Index columns and the primary key

void TVNTInformix::CheckIdxFieldFreigabe(IVNTDetailData *index, int column, bool &editable)
{
    // Column 0 is not editable, and neither is any column while the index has no name.
    editable = index && column >= 1 && !index->GetValueByName("IdxName").empty();
}

// More than a check: on success it also sets the Primary mark of the index. That requires an index
// of type "0" with exactly one field, and that field must be the given column.
int TVNTInformix::CheckIdxForPrimary(IVNTDetailData *index, IVNTDetailData *column)
{
    if (!index || !column || index->GetChildCount() != 1)
        return rc::ChangeNotPossible;
    Ref<IVNTDetailData> child = index->GetChilds(0);
    if (!child || !SameTextA(child->GetValueByName("ColName"), column->GetValueByName("ColName")) ||
        index->GetValueByName("IdxType") != "0")
        return rc::ChangeNotPossible;
    index->SetValueByName("Primary", "1");
    return 0;
}

bool TVNTInformix::IsIndexPrimary(IVNTDetailData *index)
{
    return index && index->GetValueByName("Primary") == "1";
}

// ---------------------------------------------------------------------------
// Validation

bool TVNTInformix::CheckObiDaten(IVNTDetailData *record, TStringList &failures)
{
    // Checks a whole record and adds one entry per problem, made of the entry name and a message
    // number. It works on the kind of the record; a missing record or a kind not handled below
    // counts as valid.
    if (!record)
        return true;
    // The list may already hold failures from other records. Comparing counts at the end makes the
    // result speak for this record alone.
    const int before = failures.Count();
    auto fail = [&failures](const char *entry, int text) { failures.Add(entry, text); };
    auto value = [record](const char *entry) { return record->GetValueByName(entry); };
    const std::string k = record->GetName0();
    if (k == kind::Tabelle || k == kind::View) {
        if (value("TabName").empty())
            fail("TabName", 52201);
        const std::string level = value("LockLevel");
        // XPS and the other servers refuse different lock levels: 0 and 3 are refused without XPS,
        // 1 with it. CheckObiFieldValue applies the same rule to a single entry, so the two must
        // be changed together.
        if (!IsXPS() && (level == "0" || level == "3"))
            fail("LockLevel", 52202);
        else if (IsXPS() && level == "1")
            fail("LockLevel", 52203);
    } else if (k == kind::Feld) {
        if (value("ColName").empty())
            fail("ColName", 52194);
        const std::string type = value("ColType");
        // Types 170 and 171 need an sbspace. If none was chosen, the server's default is written
        // into the record, so this validation can change what it checks.
        if ((type == "170" || type == "171") && value("SBSpaces").empty()) {
            const std::string space = GetDefSBSpace();
            if (space.empty()) {
                fail("SBSpaces", 52196);
                // Returns at once; a missing column name reported above stays in the list.
                return false;
            }
            record->SetValueByName("SBSpaces", space);
        }
    } else if (k == kind::Index) {
        if (value("IdxName").empty())
            fail("IdxName", 52197);
    } else if (k == kind::IndexCol) {
        if (value("ColName").empty())
            fail("ColName", 52198);
        const std::string pos = value("Position");
        // With -1 as the fallback, text that is not a number is told apart from "0", which is a
        // valid position because AddIndexField counts from 0.
        if (pos.empty() || ToInt(pos, -1) == -1)
            fail("Position", 52199);
        // Two columns of an index may not share a position. One failure is added for each clashing
        // sibling, so a record that shares its position with two others reports 52200 twice.
        if (Ref<IVNTDetailData> parent = record->GetParentData())
            for (int i = 0; i < parent->GetChildCount(); ++i) {
                Ref<IVNTDetailData> sibling = parent->GetChilds(i);
                if (sibling && sibling.get() != record && sibling->GetValueByName("ColName") != value("ColName") &&
                    sibling->GetValueByName("Position") == pos)
                    fail("Position", 52200);
            }
    } else if (k == kind::Constraint) {
        const std::string type = value("ConstrType");
        if (type == "0" && value("Condition").empty())
            fail("Condition", 52235);
        if (type == "5" && value("Fields").empty())
            fail("Fields", 52236);
        // Type "3" needs its own columns, the referenced table and the referenced columns. Each
        // missing part is reported separately, so the user sees all of them in one pass.
        if (type == "3") {
            if (value("Fields").empty())
                fail("Fields", 52236);
            if (value("RefTable").empty())
                fail("RefTable", 52237);
            if (value("RefFields").empty())
                fail("RefFields", 52238);
        }
    } else if (k == kind::Einstellungen) {
        // Only the first empty setting is reported, in this order; the loop stops there, unlike
        // the checks of the other kinds.
        static const std::pair<const char *, int> order[] = {
            {"HOSTNAME", 52240}, {"SERVICE", 52241}, {"PROTOCOL", 52242}, {"SERVERNAME", 52243}, {"STOREPW", 52244}};
        for (const auto &[entry, text] : order)
            if (value(entry).empty()) {
                fail(entry, text);
                break;
            }
    }
    return failures.Count() == before;
}

// Checks one entry while it is being edited and adapts the entries that depend on it. False
// refuses the value, with the reason in errorId; confirmId asks for a confirmation although the
// result is true. othersChanged tells the caller to show the record's other entries again. The new
// value itself is not stored in the record here.
bool TVNTInformix::CheckObiFieldValue(IVNTDetailData *record, const std::string &kind, const std::string &property,
                                      std::string &value, int &errorId, int &confirmId, bool &othersChanged)
{
    errorId = 0;
    confirmId = 0;
    othersChanged = false;
    if (!record)
        return true;
    m_lastError.clear();
    try {
        auto is = [&property](const char *name) { return SameTextA(property, name); };
        if (kind == kind::Tabelle || kind == kind::View) {
            if (is("LockLevel")) {
                if (!IsXPS() && (value == "0" || value == "3")) {
                    errorId = 52202;
                    return false;
                }
                if (IsXPS() && value == "1") {
                    errorId = 52203;
                    return false;
                }
            } else if (is("DBSName") && value == "_") {
                errorId = 52204;
                return false;
            } else if (is("FExtSize")) {
                confirmId = 52205;
            }
        } else if (kind == kind::Feld) {
            if (is("ColType")) {
                const int v = toInt(value);
                // These types cannot be given to a column of a table that already holds rows. In a
                // table without rows they are accepted, and the column is set to take no NULL.
                if (v == 6 || v == 18 || v == 53) {
                    if (record->GetValueByName("HasData") == "1") {
                        errorId = 52195;
                        return false;
                    }
                    record->SetValueByName("CanNull", "0");
                    othersChanged = true;
                }
                if (v != 10 && v != 14) {
                    // 66 is the blank qualifier; 0 would show "YEAR TO FRACTION(5)" on a VARCHAR.
                    record->SetValueByName("DateType", "66");
                    othersChanged = true;
                }
                // Precision and scale belong to types 5 and 8 only. A change from type 5 to type 2
                // empties both, so no old figures stay with the new type; the permissions for them
                // follow the same two codes.
                if (v != 5 && v != 8) {
                    record->SetValueByName("Precision", "");
                    record->SetValueByName("Scale", "");
                    othersChanged = true;
                }
            } else if (is("DefaultsType") && value != "1") {
                record->SetValueByName("Default", "");
                othersChanged = true;
            }
        } else if (kind == kind::Constraint) {
            // Empties the choice list of reffields, whose columns belonged to a table that is no
            // longer referenced. IndexByName gives a negative index for an entry the record does
            // not have.
            auto clearRefList = [record] {
                const int i = record->IndexByName("reffields");
                if (i >= 0)
                    record->SetWertevorrat(i, "");
            };
            // Types "1" and "2" cannot be chosen for a constraint here. The accepted types clear
            // the entries they do not use, so that parts of the earlier type do not stay in the
            // record.
            if (is("constrtype")) {
                if (value == "2") {
                    errorId = 52228;
                    return false;
                }
                if (value == "1") {
                    errorId = 52229;
                    return false;
                }
                if (value == "0") {
                    for (const char *e : {"fields", "reftable", "reffields"})
                        record->SetValueByName(e, "");
                    record->SetValueByName("cascaded", "0");
                    clearRefList();
                } else if (value == "3") {
                    // Type "3" has no condition but keeps the columns, the reference and the
                    // cascade mark, so only one entry is emptied.
                    record->SetValueByName("condition", "");
                } else if (value == "5" || value == "4") {
                    record->SetValueByName("cascaded", "0");
                    for (const char *e : {"condition", "reftable", "reffields"})
                        record->SetValueByName(e, "");
                    // Types "4" and "5" differ in the columns: "5" requires them in CheckObiDaten,
                    // "4" has none.
                    if (value == "4")
                        record->SetValueByName("fields", "");
                    clearRefList();
                }
                othersChanged = true;
            } else if (is("reftable")) {
                // Columns chosen from the former table mean nothing in the new one. They are
                // dropped first, then the choice list is built from the columns of the new table.
                record->SetValueByName("reffields", "");
                const int i = record->IndexByName("reffields");
                if (!value.empty()) {
                    TStringList fields;
                    ListFields(value, "", fields, m_lastError);
                    if (i >= 0)
                        record->SetWertevorrat(i, joined(fields));
                } else if (i >= 0) {
                    record->SetWertevorrat(i, "");
                }
                othersChanged = true;
            }
        }
    } catch (...) {
        // An exception counts as a refusal with errorId 0, so the caller has no message number to
        // show. Entries already changed stay changed.
        return false;
    }
    return true;
}

// Lists the entries of a record that may be edited, each with its permission code. Many depend on
// values already entered, so the list has to be asked for again after a change that sets
// othersChanged.
void TVNTInformix::CheckObiFreigabe(IVNTDetailData *record, TStringList &permissions, int mode)
{
    if (!record)
        return;
    const std::string k = record->GetName0();
    auto value = [record](const char *entry) { return record->GetValueByName(entry); };
    if (k == kind::Einstellungen) {
        // Starts at 1, so the first entry of the settings record is not offered for editing.
        for (int i = 1; i < record->GetCount(); ++i)
            permissions.Add(record->GetItems(i), kPermEdit);
        return;
    }
    if (k == kind::User) {
        permit(permissions, "UserType", kPermRequired);
        return;
    }
    // Settings and users are answered above whatever the mode is; tables, columns, indexes and
    // constraints need a mode of at least 1. Modes above 1 also open the owner of a table or an
    // index.
    if (mode <= 0)
        return;
    if (k == kind::Tabelle) {
        permit(permissions, "TabName", kPermRequired);
        // Until the table has a name, only the name can be edited. Columns, indexes and
        // constraints follow the same pattern below.
        if (value("TabName").empty())
            return;
        if (mode > 1)
            permit(permissions, "Owner", kPermRequired);
        for (const char *e : {"Flags", "LockLevel", "FExtSize", "NextSize", "DBSName"})
            permit(permissions, e, kPermEdit);
    } else if (k == kind::Feld) {
        permit(permissions, "ColName", kPermEdit);
        if (value("ColName").empty())
            return;
        permit(permissions, "ColType", kPermEdit);
        const int t = toInt(value("ColType"));
        if (t == 10 || t == 14)
            permit(permissions, "DateType", kPermEdit);
        if (t == 5 || t == 8) {
            permit(permissions, "Precision", kPermRequired);
            permit(permissions, "Scale", kPermRequired);
        }
        // Only for these types does the user enter a length. A column whose ColType is empty
        // counts as type 0 and gets the length as well.
        if (t == 0 || t == 13 || t == 15 || t == 16)
            permit(permissions, "ColLength", kPermRequired);
        if (t != 6 && t != 18)
            permit(permissions, "CanNull", kPermEdit);
        permit(permissions, "DefaultsType", kPermEdit);
        if (value("DefaultsType") == "1")
            permit(permissions, "Default", kPermEdit);
        if (t == 11 || t == 12)
            permit(permissions, "BlobSpace", kPermEdit);
        if (t == 170 || t == 171) {
            permit(permissions, "SBSpaces", kPermEdit);
            // The storage details refer to an sbspace, so they open only once one is chosen.
            if (!value("SBSpaces").empty())
                for (const char *e : {"BlobExtent", "BlobKeepAccessTime", "BlobLog", "BlobHiInteg"})
                    permit(permissions, e, kPermEdit);
        }
    } else if (k == kind::Index) {
        // An existing index name is open only in modes above 1; an index without a name can be
        // given one in mode 1 too.
        if (value("IdxName").empty() || mode > 1)
            permit(permissions, "IdxName", kPermRequired);
        if (value("IdxName").empty())
            return;
        if (mode > 1)
            permit(permissions, "Owner", kPermRequired);
        // The type of a primary index is fixed at "0", so it is offered only when the Primary mark
        // is "0".
        if (value("Primary") == "0")
            permit(permissions, "IdxType", kPermEdit);
        permit(permissions, "Clustered", kPermEdit);
        if (IsXPS())
            permit(permissions, "LockMode", kPermEdit);
        permit(permissions, "DBSpace", kPermRequired);
        if (ServerVersion() >= kVersion9)
            permit(permissions, "IdxKind", kPermEdit);
    } else if (k == kind::IndexCol) {
        permit(permissions, "Position", kPermEdit);
        permit(permissions, "Sort", kPermEdit);
        if (ServerVersion() >= kVersion9)
            permit(permissions, "OpClass", kPermEdit);
    } else if (k == kind::Constraint) {
        permit(permissions, "constrname", kPermEdit);
        if (value("constrname").empty())
            return;
        permit(permissions, "constrtype", kPermEdit);
        permit(permissions, "state", kPermEdit);
        const std::string t = value("constrtype");
        if (t == "0")
            permit(permissions, "condition", kPermEdit);
        if (t == "3") {
            for (const char *e : {"fields", "reftable", "cascaded"})
                permit(permissions, e, kPermEdit);
            // The referenced columns are picked from the list that CheckObiFieldValue builds for
            // the table, so the table has to come first.
            if (!value("reftable").empty())
                permit(permissions, "reffields", kPermEdit);
        }
        if (t == "5")
            permit(permissions, "fields", kPermEdit);
    }
}

int TVNTInformix::CheckTreeConsistency(TVNTTreeView *, TVNTTreeNode *) { return 0; }

// Computes the size from the current entries instead of reading the stored size: type 13 with
// length 20 gives 21.
int TVNTInformix::ColStorageSize(IVNTDetailData *column)
{
    if (!column)
        return 0;
    return IfxCalcStorageSize(toInt(column->GetValueByName("ColType")), toInt(column->GetValueByName("ColLength")));
}

// ---------------------------------------------------------------------------
// Settings record of the server definition

namespace {
// One list drives copying, filling and saving. A setting added here takes part in all three; LOGIN
// and PASSWORD need the extra conversion in FillDetailSettings and SaveDetailSettings.
const char *const kSettingsKeys[] = {"DRIVERNAME", "HOSTNAME", "PROTOCOL", "SERVERNAME", "SERVICE",
                                     "LOGIN",      "PASSWORD", "STOREPW",  "TIMEOUT",    "CONNECT_RETRY"};
} // namespace

// Values go from definition to definition as they are stored. LOGIN and PASSWORD are already
// encrypted in both, so encrypting here would do it twice.
void TVNTInformix::CopyDetailSettings(IVNTDefinition *source)
{
    Ref<IVNTDefinition> def = GetDefinition();
    if (!source || !def)
        return;
    for (const char *key : kSettingsKeys)
        def->SetAsString(key, source->GetAsString(key));
}

void TVNTInformix::FillDetailSettings(IVNTDetailData *settings)
{
    Ref<IVNTDefinition> def = GetDefinition();
    if (!settings || !def)
        return;
    const bool stored = def->GetState() != vdsNew;
    for (const char *key : kSettingsKeys) {
        const std::string k = key;
        std::string v = def->GetAsString(k);
        const bool keepsInitial = k == "DRIVERNAME" || k == "STOREPW" || k == "TIMEOUT" || k == "CONNECT_RETRY";
        // For a new definition, an empty value of these four settings must not overwrite what the
        // record already holds as its initial value. Once the definition is stored, an empty value
        // counts and is copied.
        if (!stored && keepsInitial && v.empty())
            continue;
        // The definition holds these two encrypted while the record shows plain text;
        // SaveDetailSettings encrypts them again on the way back.
        if (k == "LOGIN" || k == "PASSWORD")
            v = DecryptDB(v);
        settings->SetValueByName(k, v);
    }
}

void TVNTInformix::SaveDetailSettings(IVNTDetailData *settings)
{
    Ref<IVNTDefinition> def = GetDefinition();
    if (!settings || !def)
        return;
    for (const char *key : kSettingsKeys) {
        const std::string k = key;
        std::string v = settings->GetValueByName(k);
        if (k == "LOGIN" || k == "PASSWORD")
            v = EncryptDB(v);
        def->SetAsString(k, v);
    }
}

// ---------------------------------------------------------------------------
// Choice lists of the inspector

int TVNTInformix::GetObiCustDropCount(const std::string &kind)
{
    // The number of lists per kind must agree with the numbers GetObiCustDrops answers: 0 and 1
    // for tables and views, 0 to 2 for an index, 0 for the other three kinds. A new list needs a
    // change in both.
    if (kind == kind::Tabelle || kind == kind::View)
        return 2;
    if (kind == kind::Feld || kind == kind::Constraint || kind == kind::IndexCol)
        return 1;
    if (kind == kind::Index)
        return 3;
    return 0;
}

int TVNTInformix::GetObiCustDrops(const std::string &kind, int number, std::string &property, TStringList &values)
{
    std::string ignored;
    // Names the property only if the list has entries, so an empty or failed query leaves it
    // untouched. A leading choice is put in front when first is given; "" is a choice of its own,
    // nullptr means none.
    auto fill = [&](int code, const char *entry, const char *first) {
        if (values.Count() > 0) {
            if (first)
                values.Insert(0, first);
            property = entry;
        }
        return code;
    };
    const bool table = kind == kind::Tabelle || kind == kind::View;
    // The numbers are not the same across kinds: the dbspaces are list 0 of a table but list 1 of
    // an index, and the owners the other way round.
    if ((table && number == 0) || (kind == kind::Index && number == 1))
        return fill(ListDBSpaces("", values, ignored), table ? "DBSName" : "DBSpace", "_");
    if ((table && number == 1) || (kind == kind::Index && number == 0))
        return fill(ListDBUser("", values), "Owner", nullptr);
    if (kind == kind::Feld && number == 0)
        return fill(ListSBSpaces("", values, ignored), "SBSpaces", " ");
    if (kind == kind::Constraint && number == 0) {
        // Unlike the other lists, this one names its property even when no table was found, and
        // the result of the query is not passed on.
        ListTables("", values, 8, ignored);
        property = "reftable";
        return 0;
    }
    if (kind == kind::Index && number == 2)
        return fill(ListIndexKinds("", values, ignored), "IdxKind", "");
    if (kind == kind::IndexCol && number == 0)
        return fill(ListOpClasses("", values, ignored), "OpClass", "");
    return 0;
}

int TVNTInformix::GetObiCustDropAliasCount(const std::string &kind) { return kind == kind::Feld ? 1 : 0; }

int TVNTInformix::GetObiCustDropAlias(const std::string &kind, int number, std::string &alias, TStringList &list)
{
    if (kind != kind::Feld)
        return 0;
    if (number != 0)
        return rc::NotSupported;
    std::string ignored;
    const int code = ListBlobSpaces("", list, ignored);
    if (list.Count() > 0) {
        // The blank entry lets the user choose no blobspace. It is added only when there is
        // something else to choose.
        list.Insert(0, "");
        alias = "BlobSpace";
    }
    return code;
}

void TVNTInformix::GetUnvisibleObiFields(const std::string &kind, TStringList &names)
{
    // OrgName is hidden for every kind; the other names are added according to the kind and the
    // server version.
    names.Clear();
    names.Add("OrgName");
    if (kind == kind::Tabelle || kind == kind::View) {
        names.Add("HasData");
        if (IsXPS() || ServerVersion() < kVersion9) {
            names.Add("Type_XId");
            names.Add("Am_Id");
        }
    } else if (kind == kind::Feld) {
        names.Add("HasData");
    } else if ((kind == kind::FuncProc || kind == kind::ProcProc) && ServerVersion() < kVersion9) {
        for (const char *e : {"Specificname", "Externalname", "Paramstyle", "Langid", "Params", "Variant", "Client",
                              "Handlesnulls", "Iterator", "Percallcost", "Commutator", "Negator", "Selfunc",
                              "Internal", "Class", "Stack", "Parallelizable", "Costfunc", "Selconst", "Collation"})
            names.Add(e);
    }
}

int TVNTInformix::GetTabEditOptions(IVNTDetailData *table)
{
    // The two masks differ in bit 0x100 alone. It is set only when HasData is exactly "0"; a
    // missing table or an empty mark gives 0x6FF.
    return table && table->GetValueByName("HasData") == "0" ? 0x7FF : 0x6FF;
}

int TVNTInformix::GetViewEditOptions() { return 0; }
int TVNTInformix::GetUserEditOptions() { return 0; }

bool TVNTInformix::GetObjectOptions(const std::string &, int, int kindCode) { return kindCode == 1 || kindCode == 11; }

void TVNTInformix::UpdateNodeCaption(TCustomNodeInfo *node)
{
    if (!node || !node->Data)
        return;
    IVNTDetailData *r = node->Data.get();
    const std::string k = r->GetName0();
    const char *entry = k == kind::Tabelle || k == kind::View ? "TabName"
                        : k == kind::Feld                    ? "ColName"
                        : k == kind::Index                   ? "IdxName"
                                                             : nullptr;
    // Only a changed name reaches the tree, so a caption is left alone while its record's name is
    // unmodified. Kinds without a name entry above are skipped.
    if (entry && r->GetModified(entry))
        node->SetCaption(r->GetValueByName(entry));
}

void TVNTInformix::SetFieldPos(IVNTDetailData *column, int position)
{
    if (column)
        column->SetValueByName("ColNo", std::to_string(position));
}

// ---------------------------------------------------------------------------
// Fill estimates of the extent calculator

bool TVNTInformix::ColumnAverage(const std::string &expression, IVNTDetailData *table, double &average)
{
    // The table is not tested for null here; both callers have done that through measured. The
    // table name goes into the statement without quotes and the owner between quotes, so a name
    // that is not plain, or an owner containing a quote, yields no average.
    const std::string owner = table->GetValueByName("Owner"), tab = table->GetValueByName("TabName");
    if (!ifxnames::IsPlainName(tab) || owner.find('\'') != std::string::npos)
        return false;
    TData rows;
    // Row 0 holds the column names and row 1 the single result, hence at least two rows.
    if (SendCmdResult("select sum(" + expression + ")/count(*) from '" + owner + "'." + tab, rows, m_cmdInfo,
                      false) != 0 ||
        rows.size() < 2 || rows[1].empty())
        return false;
    // The server may write the number with a decimal comma, which is replaced before the
    // conversion.
    std::string v = TrimEx(rows[1][0]);
    for (char &c : v)
        if (c == ',')
            c = '.';
    std::size_t used = 0;
    average = CStrToFloat(v, &used);
    // The whole text must be a number. Empty text fails, as used cannot be both nonzero and equal
    // to a length of 0. The average may have been written even when the result is false, so
    // callers use it only on true.
    return used != 0 && used == v.size() && std::isfinite(average);
}

namespace {

// The column's name, type text and type code when it is one of `types`.
bool measured(IVNTDetailData *table, IVNTDetailData *column, std::initializer_list<int> types, TColInfo &info)
{
    if (!table || !column)
        return false;
    // An empty or unreadable type becomes -1 and matches none of the wanted codes; the helper
    // toInt would turn it into 0.
    const int type = static_cast<int>(ToInt(column->GetValueByName("ColType"), -1));
    if (std::find(types.begin(), types.end(), type) == types.end())
        return false;
    info.Name = column->GetValueByName("ColName");
    DBConstToColType(type, info.Type);
    return true;
}

} // namespace

int TVNTInformix::MaxBlobSize(IVNTDetailData *table, IVNTDetailData *column, TColInfo &info)
{
    m_cmdInfo.clear();
    info.Clear();
    // A blob column can be measured only if it names a blobspace or its table names a dbspace.
    // measured may already have filled info by then, so it is cleared again before the error is
    // returned.
    if (!measured(table, column, {11, 12}, info) ||
        (column->GetValueByName("BlobSpace").empty() && table->GetValueByName("DBSName").empty())) {
        info.Clear();
        return rc::WrongColumnType;
    }
    // The estimate that stays when the average cannot be read. A measured average is rounded to
    // whole bytes: 2047.6 gives 2048. Either way the result is 0, so the caller cannot tell an
    // estimate from a measurement.
    info.Size = 1024;
    double average = 0;
    if (ifxnames::IsPlainName(info.Name) && ColumnAverage("length(" + info.Name + ")", table, average))
        info.Size = static_cast<int>(average + 0.5);
    return 0;
}

// Here Size is a percentage, not a number of bytes as in MaxBlobSize: how much of the column's
// storage its values fill on average.
int TVNTInformix::MaxVCharSize(IVNTDetailData *table, IVNTDetailData *column, TColInfo &info)
{
    m_cmdInfo.clear();
    info.Clear();
    if (!measured(table, column, {13, 16}, info))
        return rc::WrongColumnType;
    // Half full is assumed when the average cannot be read or the storage size is 0, which must
    // not be divided by.
    info.Size = 50;
    const int storage = column->GetStorageSize();
    double average = 0;
    // The 1 counts the length byte stored with each value.
    if (storage > 0 && ifxnames::IsPlainName(info.Name) &&
        ColumnAverage("char_length(" + info.Name + ")+1", table, average))
        info.Size = static_cast<int>(100.0 * average / storage + 0.5);
    return 0;
}

} // namespace vnt
