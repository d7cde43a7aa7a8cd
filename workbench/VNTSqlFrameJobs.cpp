// The SQL editor frame's command builders (jobs for its SQL thread and the
// direct reads on its own connection) and the editing of its result grids.
#include "workbench/VNTSqlFrame.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSqlFrameShared.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDialect.h"
#include "core/interfaces/IVNTNameRules.h"
#include "core/interfaces/IVNTResultOrigin.h"
#include "core/interfaces/IVNTRowEdit.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTBlobView.h"
#include "workbench/VNTCommandRunner.h"
#include "workbench/VNTFilter.h"
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTLimit.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultTab.h"
#include "workbench/VNTRowData.h"
#include "workbench/VNTTableLoadDlg.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <map>
#include <set>

namespace vnt {

namespace {

// Returns null for any number outside these eight, and BackupObj takes that as nothing to back up.
// For example 11 gives kind::View, while 12 gives null.
const char *KindKeyOf(int objType)
{
    switch (objType) {
    case 1: return kind::Tabelle;
    case 3: return kind::FuncProc;
    case 5: return kind::ProcProc;
    case 7: return kind::Trigger;
    case 9: return kind::Sequence;
    case 11: return kind::View;
    case 13: return kind::Synonym;
    case 18: return kind::DBEvent;
    default: return nullptr;
    }
}

// Each prefix ends in a blank because EditObject appends the qualified name straight after it.
const char *DropPrefix(TReadKind kind)
{
    switch (kind) {
    case TReadKind::Event: return "DROP EVENT ";
    case TReadKind::Function: return "DROP FUNCTION ";
    case TReadKind::Procedure: return "DROP PROCEDURE ";
    case TReadKind::Sequence: return "DROP SEQUENCE ";
    case TReadKind::Synonym: return "DROP SYNONYM ";
    case TReadKind::Trigger: return "DROP TRIGGER ";
    case TReadKind::View: return "DROP VIEW ";
    case TReadKind::Table: return "DROP TABLE ";
    }
    // Reached only for a value that is none of the listed kinds; the caller still gets a string it
    // can append.
    return "";
}

// A zero delimiter becomes an empty string, not a one-character string that holds a NUL.
std::string Delim(char c) { return c ? std::string(1, c) : std::string(); }

// Paints the large-object button at the right end of a cell of such a column.
class TBlobButtonDelegate : public QStyledItemDelegate {
public:
    // The callback is asked with a data column, not a view column. The parent owns the delegate in
    // the usual Qt way.
    TBlobButtonDelegate(QObject *parent, std::function<bool(int dataCol)> large)
        : QStyledItemDelegate(parent), m_large(std::move(large))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The cell itself is painted first so that the button lies on top of its text.
        QStyledItemDelegate::paint(painter, option, index);
        // View column 0 holds no data, so view column n stands for data column n - 1: view column
        // 3 asks about data column 2.
        if (index.column() < 1 || !m_large(index.column() - 1))
            return;
        // With a right edge of 200 the button covers x 183 to 198. The click test in
        // AttachGridEvents starts at the same right() - 17, so a change of size or place belongs
        // in both. The height never falls below 4 pixels, even in a very flat row.
        const QRect r(option.rect.right() - 17, option.rect.top() + 1, 16, std::max(option.rect.height() - 2, 4));
        // The view goes on to paint other cells with this painter, so pen and brush are put back
        // afterwards.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->setBrush(option.palette.button());
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(r, Qt::AlignCenter, QStringLiteral("..."));
        painter->restore();
    }
    // An editor opened on a NULL cell and left empty changes nothing: the cell
    // stays NULL (an empty text typed into it is a change).
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // isModified tells an untouched editor from one whose text the user deleted: the second
        // passes on to the base class and is stored as a change. Editors other than a QLineEdit
        // take the base path directly.
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && !line->isModified() && line->text().isEmpty())
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    // Called for each painted cell beyond column 0, so it has to answer quickly; TypeOf keeps its
    // answers for that reason.
    std::function<bool(int)> m_large;
};

} // namespace

// ---------------------------------------------------------------- shared steps

std::string TfraSql::QuoteName(const std::string &name) const
{
    // MySQL's table is one name, dots and all; an Informix table named with its
    // owner ('joe'.stock) goes as it stands, not quoted twice.
    if (Ref<IVNTDialect> dialect = m_conn ? m_conn.query<IVNTDialect>() : Ref<IVNTDialect>())
        return m_mySql ? dialect->QuoteIdent(name) : dialect->ObjectIdent(name);
    // Reached without a dialect interface. A name that differs from its stem is returned
    // unchanged, but only if the stem alone could be quoted. An empty result means that the table
    // cannot be named in a statement; SelectFilterFromTable and DecideGridEditing both test for
    // it.
    if (const std::string bare = TableFileStem(name); !m_mySql && bare != name)
        return QuoteSqlName(bare, false).empty() ? std::string() : name;
    return QuoteSqlName(name, m_mySql);
}

void TfraSql::CommitGridRows()
{
    // A new job clears every result tab: what was typed into any of them is written first.
    for (int i = 0; i < GridCount; ++i)
        if (pcGrid->isTabVisible(i))
            vg[i]->CheckChange();
}

// The steps before a job that fills the result tabs. The order matters: typed rows are written
// while the grid may still be editable, a running script is stopped before the script flag is
// dropped, and the old text enters the history before QueueResultJob can replace it.
void TfraSql::PrepareResultJob(bool commitRow, bool recordOldText)
{
    if (commitRow)
        CommitGridRows();
    if (ScriptBusy())
        ScriptStop();
    SetIsScript(false);
    DisableGridEditing();
    if (recordOldText && EditorHasText())
        RecordHistory();
}

// Call PrepareResultJob first. The editor is filled only after the thread has been started, when
// the frame may already be locked; SetJobText is built to work in that state.
void TfraSql::QueueResultJob(const TSqlCommand &command, bool intoEditor)
{
    const std::string text = command.Text();
    StartThread(command);
    CheckHistory(text);
    if (intoEditor)
        SetJobText(QString::fromStdString(text));
}

// Answers true without a question when there is nothing to lose: an empty editor, or text the
// program itself placed, since SetJobText clears the modified mark. Callers ask before they touch
// grids, script or history, so a No leaves everything as it was.
bool TfraSql::MayReplaceTypedText()
{
    // Text typed and not saved is replaced only when the user agrees: undo cannot bring it back.
    if (!smmoSql->isModified() || !EditorHasText())
        return true;
    return Prompter().MessageDlg(this,
                                 UiText(69364),
                                 TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
}

void TfraSql::SetJobText(const QString &text)
{
    // A job that follows may already hold the frame locked: the editor lifts its
    // read-only for this change, and the permissions, run on each change of the
    // text, must not set it again halfway (the text would only be emptied).
    m_settingText = true;
    smmoSql->setText(text);
    m_settingText = false;
    // The program's own text, not the user's: nothing to save at exit.
    smmoSql->setModified(false);
}

// On true the frame is locked and the caller owes a DirectEnd on every path, exceptions included.
// On false nothing has been changed and DirectEnd must not follow. The frame's isolation level and
// explain setting are put on the connection before the caller reads with it.
bool TfraSql::DirectBegin(Ref<IVNTConnection> &conn)
{
    conn = CurConnection();
    if (!conn)
        return false;
    // Set before the lock here and cleared after the unlock in DirectEnd, so that both SetLocked
    // calls run with the flag on.
    m_directOp = true;
    SetLocked(true);
    conn->SetIsolation(m_isoLevel);
    conn->SetExplain(m_explain);
    return true;
}

void TfraSql::DirectEnd()
{
    SetLocked(false);
    m_directOp = false;
}

// ---------------------------------------------------------------- command jobs

void TfraSql::BackupObj(int objType, const std::string &name, int objId)
{
    Debug(QStringLiteral("BackupObj"));
    const char *key = KindKeyOf(objType);
    if (!key)
        return;
    // The third argument identifies the object: its id when there is one, otherwise the name
    // again. Type 11 with name v1 and id 0 is sent as NBackupObject with kind::View, v1, v1; with
    // id 42 it is BackupObject with kind::View, v1, 42.
    if (objId > 0)
        ExecThread(TSqlCommand::Make(TSqlVerb::BackupObject, {key, name, std::to_string(objId)}));
    else
        ExecThread(TSqlCommand::Make(TSqlVerb::NBackupObject, {key, name, name}));
}

void TfraSql::KillSession(const std::string &sessionId)
{
    ExecThread(TSqlCommand::Make(TSqlVerb::KillSession, {sessionId}));
}

void TfraSql::SwitchSingleUser() { ExecThread(TSqlCommand::Make(TSqlVerb::SwitchSingleUser, {})); }

void TfraSql::DumpBinLogEntry(const std::string &logFile)
{
    // Each dump gets a list of its own: a running one keeps writing to its list.
    m_dumpResult = std::make_shared<TStringList>();
    TSqlCommand c = TSqlCommand::Make(TSqlVerb::DumpBinLog, {logFile});
    // The command and the frame share the list, so a list replaced by a later dump lives on as
    // long as a command still refers to it.
    c.Output = m_dumpResult;
    ExecThread(c);
}

void TfraSql::ShowCreate(TReadKind kind, int objId)
{
    // The question has to come now: when the definition arrives, ShowDataResult records the old
    // text in the history and replaces it without asking.
    if (!MayReplaceTypedText())
        return;
    SetIsScript(false);
    ExecThread(TSqlCommand::ReadObject(kind, objId), false, true);
}

void TfraSql::ShowCreate(TReadKind kind, const std::string &name)
{
    if (!MayReplaceTypedText())
        return;
    SetIsScript(false);
    ExecThread(TSqlCommand::ReadObject(kind, name), false, true);
}

void TfraSql::TableLoadFromFile(const std::string &table, const std::string &file, const std::string &duplicates,
                                const std::string &columns, char delimiter, int skipLines, bool clearFirst,
                                bool final)
{
    ExecThread(TSqlCommand::LoadTable(table, file, duplicates, columns, Delim(delimiter), skipLines, clearFirst, final));
}

void TfraSql::TableLoadFromServerFile(const std::string &table, const std::string &file, const std::string &columns,
                                      char delimiter, bool clearFirst)
{
    // The arguments are told apart by position alone, and every one travels as text: a flag as 1
    // or 0, the delimiter as a string that may be empty.
    ExecThread(TSqlCommand::Make(TSqlVerb::LoadFromServer,
                                 {table, file, columns, Delim(delimiter), clearFirst ? "1" : "0"}));
}

void TfraSql::TableSaveToFile(const std::string &table, const std::string &file, const std::string &where,
                              char delimiter, bool header, bool allRows, int firstRow, int lastRow, bool final)
{
    ExecThread(TSqlCommand::UnloadTable(table, file, where, Delim(delimiter), header, allRows, firstRow, lastRow, final));
}

void TfraSql::TableSaveToServerFile(const std::string &table, const std::string &file, const std::string &where,
                                    char delimiter, bool allRows, int firstRow, int lastRow)
{
    // With '|', allRows false and rows 1 to 100 the list ends in "|", "0", "1", "100". A new
    // argument has to keep the places of the existing ones.
    ExecThread(TSqlCommand::Make(TSqlVerb::UnloadToServer,
                                 {table, file, where, Delim(delimiter), allRows ? "1" : "0", std::to_string(firstRow),
                                  std::to_string(lastRow)}));
}

// True means that the job was handed to the SQL thread, not that the rows are written; the outcome
// is reported later by ThreadDone. False means no settings, no connection, or a dialog the user
// did not accept.
bool TfraSql::UnloadTable(const std::string &table, bool toServer)
{
    Debug(QStringLiteral("UnloadTable"));
    TSettingsDefinition *s = GlobalSettings();
    if (!s || !CurConnection())
        return false;
    std::string file, where;
    if (s->OverwriteUnloadSettings) {
        auto *d = vntCreateForm<TfrmUnloadTable>(this);
        d->SetSettings(s);
        d->SetToServer(toServer);
        d->SetTablename(table);
        const bool ok = Prompter().ExecDialog(*d) == QDialog::Accepted;
        // The fields are read before Destroy, and the answer is tested only after it, so the form
        // is released on both paths.
        file = d->FileName();
        where = d->Where();
        d->Destroy();
        if (!ok)
            return false;
    } else {
        // Without the dialog the file name comes from the table: a stem of stock gives stock.unl.
        // A server file gets no folder, a local one gets the folder derived from the last unload
        // path. The condition stays empty.
        file = toServer ? TableFileStem(table) + ".unl" : DefaultLoadFolder(s->LastPathUnload) + TableFileStem(table) + ".unl";
    }
    // Read after the dialog, which was given this same settings object. A delimiter of zero falls
    // back to '|', so Delim does not produce an empty string from here.
    const char delimiter = s->FieldDelimiterUnload ? s->FieldDelimiterUnload : '|';
    if (toServer)
        TableSaveToServerFile(table, file, where, delimiter, s->AllRowsUnload, s->FirstRowUnload, s->LastRowUnload);
    else
        TableSaveToFile(table, file, where, delimiter, s->IncludeHeaderUnload, s->AllRowsUnload, s->FirstRowUnload,
                        s->LastRowUnload, true);
    return true;
}

// Like UnloadTable, true only says that the job was handed over.
bool TfraSql::LoadTable(const std::string &table, bool fromServer)
{
    Debug(QStringLiteral("LoadTable"));
    TSettingsDefinition *s = GlobalSettings();
    Ref<IVNTConnection> conn = CurConnection();
    if (!s || !conn)
        return false;
    std::string file, columns;
    if (s->OverwriteLoadSettings) {
        // The dialog fills file and columns through references. When the settings are used without
        // it, columns stays empty.
        if (!RunLoadDialog(this, s, conn, table, fromServer, file, columns))
            return false;
    } else {
        file = fromServer ? TableFileStem(table) + ".unl" : DefaultLoadFolder(s->LastPathLoad) + TableFileStem(table) + ".unl";
    }
    const char delimiter = s->FieldDelimiter ? s->FieldDelimiter : '|';
    // The server path carries neither the load action nor the number of lines to skip; those two
    // settings reach only the load from a local file.
    if (fromServer)
        TableLoadFromServerFile(table, file, columns, delimiter, s->DelBeforeLoad);
    else
        TableLoadFromFile(table, file, LoadActionKeyword(s->LoadAction), columns, delimiter, s->IgnoreLines,
                          s->DelBeforeLoad, true);
    return true;
}

// ---------------------------------------------------------------- result-set jobs

void TfraSql::CalcDBSize(const std::string &database)
{
    PrepareResultJob(false, false);
    QueueResultJob(TSqlCommand::Make(TSqlVerb::CalcDbSize, {database}), false);
}

void TfraSql::CalcExtents(const std::string &database, const std::string &object)
{
    PrepareResultJob(false, false);
    QueueResultJob(TSqlCommand::Make(TSqlVerb::CalcExtents, {database, object}), false);
}

void TfraSql::ListProcesses(const std::string &argument)
{
    PrepareResultJob(false, false);
    QueueResultJob(TSqlCommand::Make(TSqlVerb::ListProcesses, {argument}), false);
}

void TfraSql::StatisticsServer(int statistic, int objType, const std::string &database, const std::string &object,
                               const std::string &subObject)
{
    PrepareResultJob(true, false);
    QueueResultJob(TSqlCommand::Make(TSqlVerb::StatisticsServer, {std::to_string(statistic), std::to_string(objType),
                                                                   database, object, subObject}),
                   false);
}

// The verb decides how the second argument is read: ShowObjects goes with an id, NShowObjects with
// a name or, for the plain lists, an empty string. ShowFields(17) sends kind::Feld and "17";
// ShowFields("stock") sends kind::Feld and "stock" under the other verb.
void TfraSql::ShowObjects(TSqlVerb verb, const char *kind, const std::string &what)
{
    PrepareResultJob(true, false);
    QueueResultJob(TSqlCommand::Make(verb, {kind, what}), false);
}

void TfraSql::ShowFields(int tableId) { ShowObjects(TSqlVerb::ShowObjects, kind::Feld, std::to_string(tableId)); }
void TfraSql::ShowFields(const std::string &table) { ShowObjects(TSqlVerb::NShowObjects, kind::Feld, table); }
void TfraSql::ShowIndexes(int tableId) { ShowObjects(TSqlVerb::ShowObjects, kind::Index, std::to_string(tableId)); }
void TfraSql::ShowIndexes(const std::string &table) { ShowObjects(TSqlVerb::NShowObjects, kind::Index, table); }
void TfraSql::ShowTables() { ShowObjects(TSqlVerb::NShowObjects, kind::Tabelle, ""); }
void TfraSql::ShowFunctions() { ShowObjects(TSqlVerb::NShowObjects, kind::FuncProc, ""); }
void TfraSql::ShowProcedures() { ShowObjects(TSqlVerb::NShowObjects, kind::ProcProc, ""); }
void TfraSql::ShowSequences() { ShowObjects(TSqlVerb::NShowObjects, kind::Sequence, ""); }
void TfraSql::ShowTriggers() { ShowObjects(TSqlVerb::NShowObjects, kind::Trigger, ""); }

void TfraSql::SelectAllFromTable(const std::string &table, int objId)
{
    Debug(QStringLiteral("SelectAllFromTable"));
    if (!MayReplaceTypedText())
        return;
    PrepareResultJob(true, true);
    // Kept for later actions: actFilterExecute passes this name on as the table to filter.
    m_curObjName = table;
    m_curObjId = objId;
    QueueResultJob(TSqlCommand::Make(TSqlVerb::SelectAll, {table}), true);
}

void TfraSql::SelectLimitFromTable(const std::string &table, int objId, int count)
{
    Debug(QStringLiteral("SelectLimitFromTable"));
    if (!MayReplaceTypedText())
        return;
    // Zero means that the user is asked for the count; any other value is used as given. The
    // dialog runs before PrepareResultJob, so cancelling it leaves the results, the script and the
    // history alone.
    if (count == 0) {
        auto *d = vntCreateForm<TfrmLimit>(this);
        const bool ok = Prompter().ExecDialog(*d) == QDialog::Accepted;
        count = d->GetAnzahl();
        d->Destroy();
        if (!ok)
            return;
    }
    PrepareResultJob(true, true);
    m_curObjName = table;
    m_curObjId = objId;
    QueueResultJob(TSqlCommand::SelectLimit(table, count), true);
}

void TfraSql::SelectFilterFromTable(const std::string &table, bool reset)
{
    Debug(QStringLiteral("SelectFilterFromTable"));
    if (!MayReplaceTypedText())
        return;
    Ref<IVNTConnection> conn = CurConnection();
    if (!conn)
        return;
    // The table of the last accepted filter wins over the argument unless reset is set. After a
    // filter on orders, a call with stock and reset false opens the filter for orders again; with
    // reset true it opens for stock.
    std::string filterTable = m_filterTable;
    if (reset || filterTable.empty())
        filterTable = table;
    // Tested before the dialog opens, so that nobody fills in a filter for a table that no
    // statement can name.
    const std::string quoted = QuoteName(filterTable);
    if (quoted.empty()) {
        AddMessage(QString::fromStdString(filterTable) + UiText(69365));
        return;
    }
    auto *d = vntCreateForm<TfrmFilter>(this);
    d->SetConn(conn);
    d->SetTablename(filterTable);
    const bool ok = Prompter().ExecDialog(*d) == QDialog::Accepted;
    // The decltype only gives both branches the same type; a cancelled dialog yields an empty list
    // that is never stored.
    auto lines = ok ? d->GetFilter() : decltype(d->GetFilter()){};
    d->Destroy();
    if (!ok)
        return; // the kept table and lines stay as they were
    m_filterTable = filterTable;
    m_filterLines = std::move(lines);
    PrepareResultJob(true, true);
    // The table quoted by QuoteName; the filter's lines are the engine's own.
    std::string sql = "SELECT * FROM " + quoted;
    // An accepted filter without lines selects the whole table. Otherwise each line's first part
    // is written on a line of its own, so a single part a = 1 gives WHERE, a line break and a = 1.
    if (!m_filterLines.empty()) {
        sql += " WHERE \r\n";
        for (const auto &line : m_filterLines)
            sql += line.first + "\r\n";
    }
    QueueResultJob(TSqlCommand::MakeSql(sql), true);
}

// With reset false a filter table already kept takes precedence over the current object.
void TfraSql::actFilterExecute() { SelectFilterFromTable(m_curObjName, false); }

// ---------------------------------------------------------------- direct operations

void TfraSql::EditObject(TReadKind kind, int objId) { EditObject(TSqlCommand::ReadObject(kind, objId), ""); }

void TfraSql::EditObject(TReadKind kind, const std::string &name)
{
    // The name is passed along because a read by name returns no name of its own, and the DROP
    // statement needs one.
    EditObject(TSqlCommand::ReadObject(kind, name), name);
}

// Reads the definition on the frame's own connection within this call, not through the SQL thread,
// and puts a DROP statement followed by the definition into the editor.
void TfraSql::EditObject(const TSqlCommand &read, const std::string &name)
{
    Ref<IVNTConnection> conn;
    // The question comes first because DirectBegin locks the frame; after a No there is nothing to
    // unlock.
    if (!MayReplaceTypedText() || !DirectBegin(conn))
        return;
    // By id: DDL, owner, name; by name: DDL, owner.
    std::vector<std::string> out;
    int rc = -1;
    // An exception becomes an ordinary error code here, so that DirectEnd is reached and the frame
    // does not stay locked.
    try {
        if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
            rc = ReadObjectDdl(*meta, read, out);
    } catch (...) {
        rc = -1;
    }
    DirectEnd();
    std::string text;
    if (rc == 0 && out.size() >= 2) {
        std::string qualified;
        // The owner is the second entry. The name is the third if the read returned one, otherwise
        // the caller's. A view v1 then yields DROP VIEW, the qualified name, a semicolon, a line
        // break and the definition.
        conn->QuoteQualifier("", "", out[1], out.size() >= 3 ? out[2] : name, qualified);
        text = DropPrefix(read.ReadKind) + qualified + ";\r\n" + out[0];
    }
    // The history takes the old text while it is still in the editor, and pending marks go before
    // the new text arrives, since they belong to the old one.
    if (EditorHasText())
        RecordHistory();
    DropPendingMarks();
    SetJobText(QString::fromStdString(text));
}

void TfraSql::ShowBlobs(int position, int dataCol)
{
    TVNTResultGrid *g = CurGrid();
    Ref<IVNTConnection> conn = CurConnection();
    if (!g || !conn)
        return;
    // The vnt:: prefix is needed: inside the class the plain name would find this method, not the
    // free function. A true result enables the save action, but not for a read-only grid.
    if (vnt::ShowBlobs(*g->Model(), position, dataCol, conn, this) && !g->ReadOnly())
        actUpdateDS->setEnabled(true);
}

// ---------------------------------------------------------------- grid editing

void TfraSql::EnableGridEditing()
{
    // Works on the current grid only, whose parent widget is its tab page. It becomes writable
    // when its table is known and no write is running on that tab; otherwise it is left as it is.
    TVNTResultGrid *g = CurGrid();
    const int i = g ? pcGrid->indexOf(g->parentWidget()) : -1;
    if (i >= 0 && !m_tabs[i]->Source.Table.empty() && !m_tabs[i]->Edits().Writing())
        g->SetReadOnly(false);
}

void TfraSql::DisableGridEditing()
{
    // Only the current grid becomes read-only; DecideGridEditing therefore brings each tab to the
    // front before it calls this.
    if (TVNTResultGrid *g = CurGrid())
        g->SetReadOnly(true);
    if (actUpdateDS)
        actUpdateDS->setEnabled(false);
}

std::string TfraSql::GridTable(int grid) const
{
    // Grids are numbered from 1 and tabs from 0, so grid 2 is m_tabs[1]. A number out of range
    // gives an empty name, the same as a result that has no table to write to.
    return grid >= 1 && grid <= GridCount && m_tabs[grid - 1] ? m_tabs[grid - 1]->Source.Table : std::string();
}

bool TfraSql::GridWriting() const
{
    return std::any_of(m_tabs.begin(), m_tabs.end(), [](const auto &t) { return t && t->Edits().Writing(); });
}

void TfraSql::TakeResultSource(int gen, int grid, const TGridSource &source)
{
    // The record waited in the inbox, and another thread may have become the live one since. A
    // source from a different generation would tie the tab's rows to the wrong table.
    if (gen != m_gen || grid < 1 || grid > GridCount || !m_tabs[grid - 1])
        return;
    TResultTab &tab = *m_tabs[grid - 1];
    // The rows were read in the database the tab was filled in.
    const std::string database = tab.Source.Database;
    // The assignment replaces the whole source, database included, which is why the tab's earlier
    // database was copied first. It is put back when the record names none.
    tab.Source = source;
    if (tab.Source.Database.empty())
        tab.Source.Database = database;
    tab.Gen = gen;
    // The key and the generated columns from the frame's own session, named with
    // the database: the user's session answers the user's next statement as if
    // nothing had run in between. A table that session cannot see (a temporary
    // table of the user's session) is read by the first write instead.
    if (!tab.Source.Table.empty() && !tab.Source.Database.empty())
        if (Ref<IVNTConnection> side = CurConnection(); side && side->GetConnected())
            ReadGridKeys(*side, tab.Source);
    switch (source.Why) {
    case TGridReadOnly::History:
        AddMessage(Txt(61001, "Historische Zeilen (FOR SYSTEM_TIME) können nicht geändert werden: das Ergebnis ist "
                              "schreibgeschützt."));
        break;
    case TGridReadOnly::Derived:
        AddMessage(UiText(69366));
        break;
    case TGridReadOnly::None: break;
    }
}

// Settles for each visible tab whether its rows may be edited. Clearing the table name is the
// lasting mark of a read-only result: GridTable and EnableGridEditing both go by it.
void TfraSql::DecideGridEditing()
{
    for (int i = 0; i < GridCount; ++i) {
        if (!pcGrid->isTabVisible(i))
            continue;
        // A result the session could not tie to one stored table, or one the frame
        // cannot name, stays read-only; so do rows a later job left without their
        // statement.
        if (!m_tabs[i]->Source.Table.empty() &&
            (QuoteName(m_tabs[i]->Source.Table).empty() || m_tabs[i]->Statement.empty()))
            m_tabs[i]->Source.Table.clear();
        // EnableGridEditing and DisableGridEditing act on the current grid, so the tab has to be
        // current before either is called. The first tab is shown again after the loop.
        pcGrid->setCurrentIndex(i);
        if (m_tabs[i]->Source.Table.empty())
            DisableGridEditing();
        else
            EnableGridEditing();
        m_tabs[i]->Edits().ApplyGeneratedColumns();
    }
    pcGrid->setCurrentIndex(0);
    // Comes last, when every visible tab has its final state.
    SetPermission();
}

void TfraSql::SayWhyNotWritten(TGridWrite why, const std::string &database)
{
    // No default branch: the outcomes that need no message are listed by name, so a compiler that
    // checks enum switches can point out a newly added one.
    switch (why) {
    case TGridWrite::NotOne: AddMessage(Txt(5007, "Der Datensatz wurde bereits verändert. Bitte neu einlesen.")); break;
    case TGridWrite::NotUnique: AddMessage(Txt(5109, "Datensatz ist nicht eindeutig")); break;
    case TGridWrite::NoCondition:
        AddMessage(UiText(69367));
        break;
    case TGridWrite::BadValue: AddMessage(UiText(69368)); break;
    case TGridWrite::NoDatabase:
        AddMessage(UiText(69369)
                       .arg(QString::fromStdString(database)));
        break;
    case TGridWrite::SessionGone:
        AddMessage(UiText(69370));
        break;
    case TGridWrite::Done:
    case TGridWrite::Failed: // the engine's error reaches the message log through the error queue
    case TGridWrite::NothingToDo: break;
    }
}

bool TfraSql::AskWriteElsewhere()
{
    return Prompter().MessageDlg(this,
                                 UiText(69371),
                                 TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
}

void TfraSql::UpdateRow(TVNTResultGrid *grid, const TRowData &oldData, const TRowData &newData)
{
    // The grid's page gives the index of the tab whose edits take the change. A null grid, or one
    // that is on no page, is ignored.
    const int i = grid ? pcGrid->indexOf(grid->parentWidget()) : -1;
    if (i >= 0)
        m_tabs[i]->Edits().RowChanged(oldData, newData);
}

void TfraSql::AddRow()
{
    if (TVNTResultGrid *g = CurGrid())
        m_tabs[pcGrid->indexOf(g->parentWidget())]->Edits().AddRow();
}

void TfraSql::DeleteRow()
{
    TVNTResultGrid *g = CurGrid();
    if (!m_def || !g) {
        actUpdateDS->setEnabled(false);
        actDeleteDS->setEnabled(false);
        return;
    }
    g->DelRow();
    SetPermission();
}

void TfraSql::NullFields()
{
    TVNTResultGrid *g = CurGrid();
    if (!g || g->ReadOnly())
        return;
    const int col = g->FocusedColumn();
    if (col < 0)
        return;
    TResultModel *m = g->Model();
    // Finishes an edit in progress before the cells are changed, so that what was typed is not
    // mixed with the new NULL values.
    g->CheckChange();
    const int current = g->GetCurRow();
    // The copy serves as the old row and the row fetched from the model is the one changed;
    // UpdateRow needs both to describe the write.
    g->ProcessSelected([&](TRowData &copy, int position) {
        auto row = m->RowData(position);
        if (!row || col >= row->GetFieldCount())
            return;
        TFieldData &f = row->GetField(col);
        // A NULL cell stays as it is: nothing to send.
        if (f.IsNull())
            return;
        f.SetFieldValue(std::string());
        // The flags are added after the value is emptied, because fsNull is what separates NULL
        // from an empty text and fsModified marks the field as changed. Other state bits are kept;
        // the cast is there because | yields an int.
        f.SetState(static_cast<std::uint8_t>(f.State() | fsNull | fsModified));
        m->PutRow(position, *row);
        actUpdateDS->setEnabled(true);
        // The focused row through the grid, so that its kept copy follows the write.
        if (position == current)
            g->CheckChange();
        else
            UpdateRow(g, copy, *row);
    });
    SetPermission();
}

// Looks a column type up once and keeps the answer. m_cellText is renewed here too, so code that
// uses it has to call TypeOf first, as the text callback in AttachGridEvents does.
TfraSql::TTypeInfo TfraSql::TypeOf(int type)
{
    // Asked once per type and connection: sorting and painting ask for every cell.
    if (m_typeConn != m_conn.get()) {
        // Type numbers belong to a connection, so every kept answer is dropped when the connection
        // changes, including those gathered while there was none.
        m_types.clear();
        m_typeConn = m_conn.get();
        m_cellText = m_conn ? m_conn.query<IVNTCellText>() : Ref<IVNTCellText>();
    }
    auto it = m_types.find(type);
    if (it != m_types.end())
        return it->second;
    TTypeInfo t;
    if (m_conn) {
        t.Large = m_conn->IsBlobType(type) || m_conn->IsExtBlobType(type);
        // The first match decides the sort class. A type that matches none of these keeps the
        // default of TTypeInfo.
        if (m_conn->IsIntType(type))
            t.Sort = TSortClass::Int;
        else if (m_conn->IsFloatType(type))
            t.Sort = TSortClass::Float;
        else if (m_conn->IsDateType(type) || m_conn->IsDateTimeType(type) || m_conn->IsTimeType(type))
            t.Sort = TSortClass::Date;
    }
    return m_types.emplace(type, t).first->second;
}

void TfraSql::AttachGridEvents(TVNTResultGrid *grid)
{
    grid->OnCellDataChanged = [this] { actUpdateDS->setEnabled(true); };
    grid->OnSelectCell = [this](int, int) { SetPermission(); };
    grid->OnCellClick = [this, grid](int dataCol, int position, const QRect &cell) {
        TResultModel *m = grid->Model();
        if (dataCol < 0 || dataCol >= m->HeaderCount() || !TypeOf(m->GetHeader(dataCol).Type).Large)
            return;
        // The click handler gets only the cell, so the place within it comes from the mouse
        // position, mapped to the viewport in which the cell rectangle is given. With a right edge
        // of 200, x from 183 to 199 opens the viewer.
        const QPoint at = grid->viewport()->mapFromGlobal(QCursor::pos());
        // The button at the cell's right end opens the viewer.
        if (at.x() >= cell.right() - 17 && at.x() <= cell.right() - 1)
            ShowBlobs(position, dataCol);
    };
    // The model knows only the type number; the sort class is looked up here when a sort runs, and
    // so follows the connection of that moment.
    grid->Model()->SetOnSortColumn(
        [this](const std::function<std::string_view(int)> &cellOf, int cellCount, std::vector<int> &rows, int type,
               bool descending) { SortCells(cellOf, cellCount, rows, TypeOf(type).Sort, descending); });
    // Changes only the text shown. A large column gets a placeholder unless the settings show its
    // data, a NULL gets its mark if that is switched on, and other values are replaced only when
    // CellText returns true. In the remaining cases the text stays as it came in.
    grid->Model()->SetOnGetFieldText([this, grid](int position, int dataCol, std::string &text) {
        TResultModel *m = grid->Model();
        if (dataCol >= m->HeaderCount())
            return;
        const TSettingsDefinition *s = GlobalSettings();
        const bool isNull = m->IsNull(position, dataCol);
        const int type = m->GetHeader(dataCol).Type;
        std::string shown;
        if (TypeOf(type).Large && !(s && s->ShowBlobData))
            text = isNull ? Txt(5108, "blob-Daten").toStdString() : Txt(5000, "BLOB-Daten").toStdString();
        else if (isNull && s && s->ShowNulls)
            text = Txt(5113, "<NULL>").toStdString();
        else if (!isNull && m_cellText && m_cellText->CellText(type, text, shown))
            text = std::move(shown);
    });
    // setItemDelegate does not take ownership, so the grid is given as parent and deletes the
    // delegate with itself. The callback needs no check for a negative column, because paint
    // returns before asking for view column 0.
    grid->setItemDelegate(new TBlobButtonDelegate(grid, [this, grid](int dataCol) {
        TResultModel *m = grid->Model();
        return dataCol < m->HeaderCount() && TypeOf(m->GetHeader(dataCol).Type).Large;
    }));
    // Qt sends customContextMenuRequested only under this policy. For a scroll area the position
    // is in viewport coordinates, hence the mapping through the viewport and not the grid.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &at) { pmSQL->popup(grid->viewport()->mapToGlobal(at)); });
}

} // namespace vnt
