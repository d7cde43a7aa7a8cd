// The SQL editor frame's command builders (jobs for its SQL thread and the
// direct reads on its own connection) and the editing of its result grids.
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTSqlFrameShared.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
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
#include "workbench/VNTRowData.h"
#include "workbench/VNTTableLoadDlg.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <map>
#include <set>

namespace vnt {

namespace {

const char *KindKeyOf(int objType)
{
    switch (objType) {
    case 1: return "Tabelle";
    case 3: return "Func_Proc";
    case 5: return "Proc_Proc";
    case 7: return "Trigger";
    case 9: return "Sequence";
    case 11: return "View";
    case 13: return "Synonym";
    case 18: return "DBEvent";
    default: return nullptr;
    }
}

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
    return "";
}

std::string Delim(char c) { return c ? std::string(1, c) : std::string(); }

// Paints the large-object button at the right end of a cell of such a column.
class TBlobButtonDelegate : public QStyledItemDelegate {
public:
    TBlobButtonDelegate(QObject *parent, std::function<bool(int dataCol)> large)
        : QStyledItemDelegate(parent), m_large(std::move(large))
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        if (index.column() < 1 || !m_large(index.column() - 1))
            return;
        const QRect r(option.rect.right() - 17, option.rect.top() + 1, 16, std::max(option.rect.height() - 2, 4));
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
        if (auto *line = qobject_cast<QLineEdit *>(editor); line && !line->isModified() && line->text().isEmpty())
            return;
        QStyledItemDelegate::setModelData(editor, model, index);
    }

private:
    std::function<bool(int)> m_large;
};

} // namespace

// ---------------------------------------------------------------- shared steps

std::string TfraSql::QuoteName(const std::string &name) const
{
    // An Informix table named with its owner ('joe'.stock) goes as it stands: the
    // owner in its quotes, the name a plain one.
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

void TfraSql::QueueResultJob(const TSqlCommand &command, bool intoEditor)
{
    const std::string text = command.Text();
    StartThread(command);
    CheckHistory(text);
    if (intoEditor)
        SetJobText(QString::fromStdString(text));
}

bool TfraSql::MayReplaceTypedText()
{
    // Text typed and not saved is replaced only when the user agrees: undo cannot bring it back.
    if (!smmoSql->isModified() || !EditorHasText())
        return true;
    return Prompter().MessageDlg(this,
                                 QStringLiteral("Der Text im Editor wurde geändert und nicht gespeichert.\n"
                                                "Soll er ersetzt werden?"),
                                 TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
}

void TfraSql::SetJobText(const QString &text)
{
    // The program's own text, not the user's: nothing to save at exit.
    smmoSql->setText(text);
    smmoSql->setModified(false);
}

bool TfraSql::DirectBegin(Ref<IVNTConnection> &conn)
{
    conn = CurConnection();
    if (!conn)
        return false;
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
    c.Output = m_dumpResult;
    ExecThread(c);
}

void TfraSql::ShowCreate(TReadKind kind, int objId)
{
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
    ExecThread(TSqlCommand::Make(TSqlVerb::UnloadToServer,
                                 {table, file, where, Delim(delimiter), allRows ? "1" : "0", std::to_string(firstRow),
                                  std::to_string(lastRow)}));
}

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
        file = d->FileName();
        where = d->Where();
        d->Destroy();
        if (!ok)
            return false;
    } else {
        file = toServer ? TableFileStem(table) + ".unl" : DefaultLoadFolder(s->LastPathUnload) + TableFileStem(table) + ".unl";
    }
    const char delimiter = s->FieldDelimiterUnload ? s->FieldDelimiterUnload : '|';
    if (toServer)
        TableSaveToServerFile(table, file, where, delimiter, s->AllRowsUnload, s->FirstRowUnload, s->LastRowUnload);
    else
        TableSaveToFile(table, file, where, delimiter, s->IncludeHeaderUnload, s->AllRowsUnload, s->FirstRowUnload,
                        s->LastRowUnload, true);
    return true;
}

bool TfraSql::LoadTable(const std::string &table, bool fromServer)
{
    Debug(QStringLiteral("LoadTable"));
    TSettingsDefinition *s = GlobalSettings();
    Ref<IVNTConnection> conn = CurConnection();
    if (!s || !conn)
        return false;
    std::string file, columns;
    if (s->OverwriteLoadSettings) {
        if (!RunLoadDialog(this, s, conn, table, fromServer, file, columns))
            return false;
    } else {
        file = fromServer ? TableFileStem(table) + ".unl" : DefaultLoadFolder(s->LastPathLoad) + TableFileStem(table) + ".unl";
    }
    const char delimiter = s->FieldDelimiter ? s->FieldDelimiter : '|';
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

void TfraSql::ShowObjects(TSqlVerb verb, const char *kind, const std::string &what)
{
    PrepareResultJob(true, false);
    QueueResultJob(TSqlCommand::Make(verb, {kind, what}), false);
}

void TfraSql::ShowFields(int tableId) { ShowObjects(TSqlVerb::ShowObjects, "Feld", std::to_string(tableId)); }
void TfraSql::ShowFields(const std::string &table) { ShowObjects(TSqlVerb::NShowObjects, "Feld", table); }
void TfraSql::ShowIndexes(int tableId) { ShowObjects(TSqlVerb::ShowObjects, "Index", std::to_string(tableId)); }
void TfraSql::ShowIndexes(const std::string &table) { ShowObjects(TSqlVerb::NShowObjects, "Index", table); }
void TfraSql::ShowTables() { ShowObjects(TSqlVerb::NShowObjects, "Tabelle", ""); }
void TfraSql::ShowFunctions() { ShowObjects(TSqlVerb::NShowObjects, "Func_Proc", ""); }
void TfraSql::ShowProcedures() { ShowObjects(TSqlVerb::NShowObjects, "Proc_Proc", ""); }
void TfraSql::ShowSequences() { ShowObjects(TSqlVerb::NShowObjects, "Sequence", ""); }
void TfraSql::ShowTriggers() { ShowObjects(TSqlVerb::NShowObjects, "Trigger", ""); }

void TfraSql::SelectAllFromTable(const std::string &table, int objId)
{
    Debug(QStringLiteral("SelectAllFromTable"));
    if (!MayReplaceTypedText())
        return;
    PrepareResultJob(true, true);
    m_curObjName = table;
    m_curObjId = objId;
    QueueResultJob(TSqlCommand::Make(TSqlVerb::SelectAll, {table}), true);
}

void TfraSql::SelectLimitFromTable(const std::string &table, int objId, int count)
{
    Debug(QStringLiteral("SelectLimitFromTable"));
    if (!MayReplaceTypedText())
        return;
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
    std::string filterTable = m_filterTable;
    if (reset || filterTable.empty())
        filterTable = table;
    const std::string quoted = QuoteName(filterTable);
    if (quoted.empty()) {
        AddMessage(QString::fromStdString(filterTable) +
                   QStringLiteral(": der Name kann nicht in eine Anweisung gesetzt werden"));
        return;
    }
    auto *d = vntCreateForm<TfrmFilter>(this);
    d->SetConn(conn);
    d->SetTablename(filterTable);
    const bool ok = Prompter().ExecDialog(*d) == QDialog::Accepted;
    auto lines = ok ? d->GetFilter() : decltype(d->GetFilter()){};
    d->Destroy();
    if (!ok)
        return; // the kept table and lines stay as they were
    m_filterTable = filterTable;
    m_filterLines = std::move(lines);
    PrepareResultJob(true, true);
    std::string sql = "SELECT * FROM " + quoted;
    if (!m_filterLines.empty()) {
        sql += " WHERE \r\n";
        for (const auto &line : m_filterLines)
            sql += line.first + "\r\n";
    }
    QueueResultJob(TSqlCommand::MakeSql(sql), true);
}

void TfraSql::actFilterExecute() { SelectFilterFromTable(m_curObjName, false); }

// ---------------------------------------------------------------- direct operations

void TfraSql::EditObject(TReadKind kind, int objId) { EditObject(TSqlCommand::ReadObject(kind, objId), ""); }

void TfraSql::EditObject(TReadKind kind, const std::string &name)
{
    EditObject(TSqlCommand::ReadObject(kind, name), name);
}

void TfraSql::EditObject(const TSqlCommand &read, const std::string &name)
{
    Ref<IVNTConnection> conn;
    if (!MayReplaceTypedText() || !DirectBegin(conn))
        return;
    // By id: DDL, owner, name; by name: DDL, owner.
    std::vector<std::string> out;
    int rc = -1;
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
        conn->QuoteQualifier("", "", out[1], out.size() >= 3 ? out[2] : name, qualified);
        text = DropPrefix(read.ReadKind) + qualified + ";\r\n" + out[0];
    }
    if (EditorHasText())
        RecordHistory();
    DropPendingMarks();
    SetJobText(QString::fromStdString(text));
}

bool TfraSql::CreateDebugVersion(const std::string &kindKey, int objId, const std::string &name)
{
    Ref<IVNTConnection> conn;
    if (!DirectBegin(conn))
        return false;
    int rc = -1;
    try {
        rc = conn->CreateDebugVersion(kindKey, name, objId);
    } catch (...) {
        rc = -1;
    }
    DirectEnd();
    if (rc != 0) {
        Prompter().MessageDlg(this, Txt(5112, "Kann keine Debug-Version anlegen"), TMsgDlgType::mtError, mbOK, mbOK);
        std::string info;
        conn->GetCmdInfo(info);
        smmoSql->setText(QString::fromStdString(info));
    }
    return rc == 0;
}

bool TfraSql::CreateOriginalVersion(const std::string &kindKey, int objId, const std::string &name)
{
    Ref<IVNTConnection> conn;
    if (!DirectBegin(conn))
        return false;
    int rc = -1;
    try {
        std::string n = name;
        int id = objId;
        TIntVector positions;
        std::string original;
        rc = conn->CreateOriginalVersion(kindKey, n, id, false, positions, original);
    } catch (...) {
        rc = -1;
    }
    DirectEnd();
    return rc == 0;
}

void TfraSql::ShowBlobs(int position, int dataCol)
{
    TVNTResultGrid *g = CurGrid();
    Ref<IVNTConnection> conn = CurConnection();
    if (!g || !conn)
        return;
    if (vnt::ShowBlobs(*g->Model(), position, dataCol, conn, this) && !g->ReadOnly())
        actUpdateDS->setEnabled(true);
}

// ---------------------------------------------------------------- grid editing

void TfraSql::EnableGridEditing()
{
    TVNTResultGrid *g = CurGrid();
    const int i = g ? pcGrid->indexOf(g->parentWidget()) : -1;
    if (i >= 0 && !m_gridTable[i].empty())
        g->SetReadOnly(false);
}

void TfraSql::DisableGridEditing()
{
    if (TVNTResultGrid *g = CurGrid())
        g->SetReadOnly(true);
    if (actUpdateDS)
        actUpdateDS->setEnabled(false);
}

std::string TfraSql::GridTable(int grid) const
{
    return grid >= 1 && grid <= GridCount ? m_gridTable[grid - 1] : std::string();
}

std::string TfraSql::EditableTable(IVNTConnection &conn, int grid, QString &why)
{
    const std::string &stmt = m_gridStmt[grid];
    TResultModel *m = vg[grid]->Model();
    if (m->HeaderCount() == 0)
        return {};
    // History rows of a system-versioned table: a write would reach the current row.
    if (QString::fromStdString(stmt).simplified().contains(QStringLiteral("for system_time"), Qt::CaseInsensitive)) {
        why = Txt(61001, "Historische Zeilen (FOR SYSTEM_TIME) können nicht geändert werden: das Ergebnis ist "
                         "schreibgeschützt.");
        return {};
    }
    // The frame's session would reach another table of that name, or none.
    if (m_gridTemporary[static_cast<std::size_t>(grid)]) {
        why = Txt(61000, "Die Zeilen stammen aus einer temporären Tabelle der Sitzung des Editors, die beim "
                         "Schreiben nicht erreichbar ist: das Ergebnis ist schreibgeschützt.");
        return {};
    }
    auto lower = [](const std::string &t) { return QString::fromStdString(t).toLower().toStdString(); };
    std::set<std::string> seen;
    // Each result column shown once, under its stored name.
    auto ownColumn = [&](int c, const std::set<std::string> &stored) {
        const std::string name = lower(m->GetHeader(c).ColName);
        return stored.count(name) != 0 && seen.insert(name).second;
    };
    if (Ref<IVNTResultOrigin> origin = Ref<IVNTConnection>(&conn).query<IVNTResultOrigin>()) {
        // The engine tells where every column comes from: all of one table of the
        // frame's database.
        std::vector<TVNTColumnOrigin> cols;
        if (origin->ResultOrigin(stmt, cols) != 0 || static_cast<int>(cols.size()) != m->HeaderCount())
            return {};
        std::string db;
        if (Ref<IVNTConnectionMeta> meta = conn.GetMeta())
            meta->GetCurDatabase(db);
        const TVNTColumnOrigin &first = cols.front();
        if (first.Table.empty() || !SameDatabaseName(&conn, first.Database, db) || conn.IsSystable(first.Table) ||
            QuoteName(first.Table).empty())
            return {};
        for (int c = 0; c < m->HeaderCount(); ++c) {
            const TVNTColumnOrigin &o = cols[static_cast<std::size_t>(c)];
            if (o.Table != first.Table || o.Database != first.Database || o.Column.empty() ||
                !ownColumn(c, {lower(o.Column)}))
                return {};
        }
        return first.Table;
    }
    // Otherwise from the statement: one user table read alone, with a plain
    // select list, and every result column a column of it in the catalogue.
    std::string table;
    if (ExtractTableNames(stmt, table) != 1 || !SingleTableText(stmt))
        return {};
    table = UnquoteSqlName(table);
    Ref<IVNTConnectionMeta> meta = conn.GetMeta();
    TStringList fields;
    if (conn.IsSystable(table) || QuoteName(table).empty() || !meta || meta->ListDBFields("", table, fields) != 0)
        return {};
    std::set<std::string> stored;
    for (int f = 0; f < fields.Count(); ++f)
        stored.insert(lower(fields[f]));
    for (int c = 0; c < m->HeaderCount(); ++c)
        if (!ownColumn(c, stored))
            return {};
    return table;
}

void TfraSql::DecideGridEditing()
{
    Ref<IVNTConnection> conn = CurConnection();
    for (int i = 0; i < GridCount; ++i) {
        if (!pcGrid->isTabVisible(i))
            continue;
        m_gridTable[i].clear();
        m_gridKey[i].clear();
        m_gridSerial[i].clear();
        if (conn) {
            // The statement is described in the database it ran in, not in the one
            // the shared connection shows now.
            TDatabaseScope scope(*conn, m_gridDb[i]);
            QString why;
            if (scope.Ok())
                m_gridTable[i] = EditableTable(*conn, i, why);
            if (!why.isEmpty())
                AddMessage(why);
            // A row is found by its key where the table has one.
            Ref<IVNTRowEdit> rowEdit = m_gridTable[i].empty() ? Ref<IVNTRowEdit>() : conn.query<IVNTRowEdit>();
            if (rowEdit && rowEdit->RowKeyColumns(m_gridTable[i], m_gridKey[i]) != 0)
                m_gridKey[i].clear();
            if (rowEdit && rowEdit->SerialColumn(m_gridTable[i], m_gridSerial[i]) != 0)
                m_gridSerial[i].clear();
        }
        pcGrid->setCurrentIndex(i);
        if (m_gridTable[i].empty())
            DisableGridEditing();
        else
            EnableGridEditing();
    }
    pcGrid->setCurrentIndex(0);
    SetPermission();
}

bool TfraSql::GridEditContext(TVNTResultGrid *grid, TGridEditContext &ctx)
{
    const int i = grid ? pcGrid->indexOf(grid->parentWidget()) : -1;
    ctx.Conn = CurConnection();
    if (i < 0 || !ctx.Conn || m_gridTable[i].empty() || !m_def)
        return false;
    ctx.MySql = m_mySql;
    ctx.RowEdit = ctx.Conn.query<IVNTRowEdit>();
    ctx.Database = m_gridDb[i];
    ctx.Table = m_gridTable[i];
    ctx.Serial = m_gridSerial[i];
    ctx.QuotedTable = QuoteName(ctx.Table);
    if (ctx.QuotedTable.empty())
        return false;
    // Named with its database where the engine's SQL can say so.
    if (m_mySql && !ctx.Database.empty())
        ctx.QuotedTable = QuoteName(ctx.Database) + "." + ctx.QuotedTable;
    TResultModel *m = grid->Model();
    ctx.Columns.clear();
    for (int c = 0; c < m->HeaderCount(); ++c) {
        const THeaderData &h = m->GetHeader(c);
        TGridColumn col;
        col.Name = h.ColName;
        col.Type = h.Type;
        col.Blob = ctx.Conn->IsBlobType(h.Type);
        col.ExtBlob = ctx.Conn->IsExtBlobType(h.Type);
        col.Simple = ctx.Conn->IsSimpleType(h.Type);
        col.Quoted = ctx.Conn->NeedQuotedString(h.Type);
        col.Temporal = ctx.Conn->IsDateType(h.Type) || ctx.Conn->IsDateTimeType(h.Type) || ctx.Conn->IsTimeType(h.Type);
        ctx.Columns.push_back(col);
    }
    // The key counts when the grid shows every key column as a comparable value.
    const std::vector<std::string> &key = m_gridKey[i];
    bool keyShown = !key.empty();
    for (const std::string &k : key) {
        auto it = std::find_if(ctx.Columns.begin(), ctx.Columns.end(), [&](const TGridColumn &c) {
            return QString::fromStdString(c.Name).compare(QString::fromStdString(k), Qt::CaseInsensitive) == 0;
        });
        if (it == ctx.Columns.end() || !it->Simple || it->Large()) {
            keyShown = false;
            break;
        }
        it->Key = true;
    }
    if (!keyShown)
        for (TGridColumn &c : ctx.Columns)
            c.Key = false;
    ctx.Conn->SetIsolation(m_isoLevel);
    ctx.Conn->SetExplain(m_explain);
    return true;
}

void TfraSql::SayWhyNotWritten(TGridWrite why)
{
    switch (why) {
    case TGridWrite::NotOne: AddMessage(Txt(5007, "Der Datensatz wurde bereits verändert. Bitte neu einlesen.")); break;
    case TGridWrite::NotUnique: AddMessage(Txt(5109, "Datensatz ist nicht eindeutig")); break;
    case TGridWrite::NoCondition:
        AddMessage(QStringLiteral("Der Datensatz kann nicht geschrieben werden: die Tabelle hat keinen Schlüssel, und "
                                  "keine angezeigte Spalte findet ihn wieder."));
        break;
    case TGridWrite::BadValue: AddMessage(QStringLiteral("Ungültiger Wert: die Änderung wurde nicht übernommen")); break;
    case TGridWrite::Done:
    case TGridWrite::Failed: // the engine's error reaches the message log through the error queue
    case TGridWrite::NothingToDo: break;
    }
}

bool TfraSql::GridDatabaseOpen(TDatabaseScope &scope, const TGridEditContext &ctx)
{
    if (scope.Ok())
        return true;
    AddMessage(QStringLiteral("Die Datenbank \"%1\", aus der die Zeilen gelesen wurden, kann nicht geöffnet werden: "
                              "die Änderung wurde nicht übernommen.")
                   .arg(QString::fromStdString(ctx.Database)));
    return false;
}

namespace {

// The grid row as it stood before the edit, changed bits cleared.
void PutBack(TResultModel &model, int position, const TRowData &row)
{
    TRowData copy(row.Number(), row.GetFieldCount());
    copy.Assign(row);
    copy.ClearModified();
    model.PutRow(position, copy);
}

int GridIndex(TVNTPageControl *pages, TVNTResultGrid *grid)
{
    return grid ? pages->indexOf(grid->parentWidget()) : -1;
}

} // namespace

const TRowData &TfraSql::StoredRow(TVNTResultGrid *grid, const TRowData &copy) const
{
    auto it = m_unwritten.find({GridIndex(pcGrid, grid), copy.Number()});
    return it != m_unwritten.end() ? *it->second : copy;
}

void TfraSql::KeepUnwritten(TVNTResultGrid *grid, const TRowData &stored)
{
    const std::pair<int, int> key{GridIndex(pcGrid, grid), stored.Number()};
    if (m_unwritten.count(key))
        return;
    auto row = std::make_shared<TRowData>(stored.Number(), stored.GetFieldCount());
    row->Assign(stored);
    row->ClearModified();
    m_unwritten[key] = std::move(row);
}

void TfraSql::DropUnwritten(TVNTResultGrid *grid, int number) { m_unwritten.erase({GridIndex(pcGrid, grid), number}); }

void TfraSql::ShowStoredRow(TResultModel &model, int position, const TGridEditContext &ctx, const TRowData &stored)
{
    TRowData now(stored.Number(), stored.GetFieldCount());
    now.Assign(stored);
    now.SetCaption(stored.Caption());
    const std::string key = KeyCondition(ctx, stored);
    if (!key.empty())
        ReadRow(*ctx.Conn, ctx, key, now);
    PutBack(model, position, now);
}

void TfraSql::UpdateRow(TVNTResultGrid *grid, const TRowData &oldCopy, const TRowData &newDataIn)
{
    Debug(QStringLiteral("UpdateRow"));
    TGridEditContext ctx;
    TResultModel *model = grid ? grid->Model() : nullptr;
    const int position = model ? model->PositionOfNumber(newDataIn.Number()) : 0;
    if (!model || position <= 0)
        return;
    // A row whose last write failed is still found by the values it was read with.
    const TRowData &oldData = StoredRow(grid, oldCopy);
    if (!m_def || !GridEditContext(grid, ctx)) {
        // Nothing may be written: the row shows what the table holds.
        PutBack(*model, position, oldData);
        DropUnwritten(grid, oldData.Number());
        actUpdateDS->setEnabled(false);
        return;
    }
    TRowData newData(newDataIn.Number(), newDataIn.GetFieldCount());
    newData.Assign(newDataIn);
    if (newData.Caption().rfind('*', 0) == 0) {
        RowInsert(grid, oldData, newData);
        return;
    }
    // Written where the rows were read, whatever the shared connection shows now.
    TDatabaseScope scope(*ctx.Conn, ctx.Database);
    if (!GridDatabaseOpen(scope, ctx)) {
        PutBack(*model, position, oldData);
        DropUnwritten(grid, oldData.Number());
        actUpdateDS->setEnabled(false);
        return;
    }
    TGridWrite result = TGridWrite::Done;
    const std::string update = BuildUpdate(ctx, oldData, newData, result);
    auto refuse = [&](TGridWrite why) {
        // Another session changed or moved the row: it shows what the table holds now.
        if (why == TGridWrite::NotOne)
            ShowStoredRow(*model, position, ctx, oldData);
        else
            PutBack(*model, position, oldData);
        DropUnwritten(grid, oldData.Number());
        SayWhyNotWritten(why);
        actUpdateDS->setEnabled(false);
    };
    // The server refused the values (a CHECK, a type): what was typed stays to be
    // mended, its error is in the message log.
    auto keepTyped = [&] {
        KeepUnwritten(grid, oldData);
        model->PutRow(position, newData);
        actUpdateDS->setEnabled(false);
    };
    // The row as the table holds it once the UPDATE is in: its own values where
    // the server set some (ON UPDATE, triggers).
    TRowData stored(newData.Number(), newData.GetFieldCount());
    stored.Assign(oldData);
    if (!update.empty()) {
        const TGridWrite w = RunOneRow(*ctx.Conn, ctx, RowCondition(ctx, oldData), update);
        if (w == TGridWrite::Failed) {
            keepTyped();
            return;
        }
        if (w != TGridWrite::Done) {
            refuse(w);
            return;
        }
        stored.Assign(newData);
        for (int c = 0; c < stored.GetFieldCount() && c < static_cast<int>(ctx.Columns.size()); ++c)
            if (ctx.Columns[static_cast<std::size_t>(c)].Large()) {
                stored.GetField(c).SetFieldValue(oldData.GetField(c).Value());
                stored.GetField(c).SetState(oldData.GetField(c).State());
            }
        TRowData back(newData.Number(), newData.GetFieldCount());
        back.Assign(stored);
        if (ReadRow(*ctx.Conn, ctx, ReadBackCondition(ctx, stored), back) == 1)
            stored.Assign(back);
        stored.ClearModified();
    } else if (result != TGridWrite::NothingToDo) {
        refuse(result);
        return;
    }
    // Large objects, each after the row proved unique as the table holds it.
    const std::string cond = RowCondition(ctx, stored);
    for (int c = 0; c < newData.GetFieldCount() && c < static_cast<int>(ctx.Columns.size()); ++c) {
        const TGridColumn &col = ctx.Columns[static_cast<std::size_t>(c)];
        TFieldData &f = newData.GetField(c);
        if (!f.IsModified() || !col.Large())
            continue;
        TData rows;
        TStringList info;
        const bool counted = !cond.empty() && ctx.Conn->SelectResult("SELECT COUNT(*) FROM " + ctx.QuotedTable +
                                                                         " WHERE" + cond,
                                                                     rows, info) == 0;
        const bool unique = counted && rows.size() >= 2 && !rows[1].empty() && rows[1][0] == "1";
        int rc = -1;
        if (unique) {
            rc = col.Blob ? ctx.Conn->WriteBlob(ctx.Table, col.Name, cond, f.Value(), f.IsNull(), col.Type)
                          : ctx.Conn->WriteSmartBlob(ctx.Table, col.Name, cond, f.Value(), f.IsNull(), col.Type);
        }
        if (!unique || rc != 0 || ctx.Conn->GetRowsAffected() != 1) {
            const TFieldData &old = oldData.GetField(c);
            stored.GetField(c).SetFieldValue(old.Value());
            stored.GetField(c).SetState(old.State());
            PutBack(*model, position, stored);
            DropUnwritten(grid, oldData.Number());
            if (cond.empty())
                SayWhyNotWritten(TGridWrite::NoCondition);
            else if (counted && !unique && rows.size() >= 2 && !rows[1].empty() && rows[1][0] == "0")
                SayWhyNotWritten(TGridWrite::NotOne);
            else if (!unique)
                SayWhyNotWritten(TGridWrite::NotUnique);
            else if (rc == 0)
                SayWhyNotWritten(TGridWrite::NotOne);
            actUpdateDS->setEnabled(false);
            return;
        }
        stored.GetField(c).SetFieldValue(f.Value());
        stored.GetField(c).SetState(static_cast<std::uint8_t>(f.IsNull() ? fsNull : 0));
    }
    actUpdateDS->setEnabled(false);
    DropUnwritten(grid, oldData.Number());
    PutBack(*model, position, stored);
}

void TfraSql::RowInsert(TVNTResultGrid *grid, const TRowData &oldData, TRowData &newData)
{
    Debug(QStringLiteral("RowInsert"));
    TGridEditContext ctx;
    TResultModel *model = grid->Model();
    const int position = model->PositionOfNumber(newData.Number());
    if (!GridEditContext(grid, ctx)) {
        actUpdateDS->setEnabled(false);
        return;
    }
    TDatabaseScope scope(*ctx.Conn, ctx.Database);
    if (!GridDatabaseOpen(scope, ctx)) {
        actUpdateDS->setEnabled(false);
        return;
    }
    TGridWrite result = TGridWrite::Done;
    std::string cond;
    const std::string insert = BuildInsert(ctx, newData, cond, result);
    if (insert.empty()) {
        // Nothing typed yet, or a value that is no literal: the row stays new.
        if (result == TGridWrite::BadValue) {
            AddMessage(QStringLiteral("Ungültiger Wert: die Änderung wurde nicht übernommen"));
            TRowData back(oldData.Number(), oldData.GetFieldCount());
            back.Assign(oldData);
            back.SetCaption(newData.Caption());
            PutBack(*model, position, back);
        }
        actUpdateDS->setEnabled(false);
        return;
    }
    int level = 0;
    IVNTConnection &conn = *ctx.Conn;
    auto fail = [&](int rc) {
        conn.TxRollback();
        TRowData back(oldData.Number(), oldData.GetFieldCount());
        back.Assign(oldData);
        back.SetCaption(newData.Caption());
        PutBack(*model, position, back);
        if (rc == 0)
            AddMessage(Txt(5007, "Der Datensatz wurde bereits verändert. Bitte neu einlesen."));
        actUpdateDS->setEnabled(false);
    };
    if (conn.TxStart(level) != 0) {
        actUpdateDS->setEnabled(false);
        return;
    }
    int rc = conn.ExecDirect(insert);
    if (rc != 0 || conn.GetRowsAffected() != 1) {
        fail(rc);
        return;
    }
    // The new row by its key: typed, or numbered by the server on this INSERT.
    const std::int64_t serial = conn.LastSerial();
    TRowData probe(newData.Number(), newData.GetFieldCount());
    probe.Assign(newData);
    bool findable = true, serialUsed = false;
    for (int i = 0; i < probe.GetFieldCount() && i < static_cast<int>(ctx.Columns.size()); ++i) {
        const TGridColumn &col = ctx.Columns[static_cast<std::size_t>(i)];
        TFieldData &f = probe.GetField(i);
        const bool typed = f.IsModified() && !f.IsNull();
        const bool numbered = !ctx.Serial.empty() && serial > 0 &&
                              QString::fromStdString(col.Name).compare(QString::fromStdString(ctx.Serial),
                                                                       Qt::CaseInsensitive) == 0 &&
                              (!typed || f.Value() == "0");
        if (numbered) {
            f.SetFieldValue(std::to_string(serial));
            f.SetState(0);
            serialUsed = true;
        } else if (col.Key && !typed) {
            findable = false;
        }
    }
    std::string found;
    if (findable && ctx.Keyed()) {
        found = KeyCondition(ctx, probe);
    } else if (serialUsed) {
        // No key, but the number the server gave this row.
        for (int i = 0; i < probe.GetFieldCount() && i < static_cast<int>(ctx.Columns.size()); ++i)
            if (QString::fromStdString(ctx.Columns[static_cast<std::size_t>(i)].Name)
                    .compare(QString::fromStdString(ctx.Serial), Qt::CaseInsensitive) == 0) {
                std::string literal;
                if (ValueLiteral(ctx.Columns[static_cast<std::size_t>(i)], probe.GetField(i).Value(), ctx.MySql,
                                 literal))
                    found = " " + QuoteName(ctx.Columns[static_cast<std::size_t>(i)].Name) + "=" + literal;
            }
    }
    for (int c = 0; c < newData.GetFieldCount() && c < static_cast<int>(ctx.Columns.size()); ++c) {
        const TGridColumn &col = ctx.Columns[static_cast<std::size_t>(c)];
        const TFieldData &f = newData.GetField(c);
        if (!f.IsModified() || !col.Large())
            continue;
        // Large objects go to the row just made, found as exactly as the read back finds it.
        const std::string where = !found.empty() ? found.substr(1) : cond;
        if (where.empty()) {
            fail(-1);
            SayWhyNotWritten(TGridWrite::NoCondition);
            return;
        }
        rc = col.Blob ? conn.WriteBlob(ctx.Table, col.Name, where, f.Value(), f.IsNull(), col.Type)
                      : conn.WriteSmartBlob(ctx.Table, col.Name, where, f.Value(), f.IsNull(), col.Type);
        if (rc != 0 || conn.GetRowsAffected() != 1) {
            fail(rc);
            return;
        }
    }
    if (conn.TxCommit() != 0) {
        fail(-1);
        return;
    }
    // Read back what the table made of the row (defaults, serials, triggers).
    TRowData back(newData.Number(), newData.GetFieldCount());
    back.Assign(newData);
    const int read = found.empty() ? 0 : ReadRow(conn, ctx, found, back);
    newData.SetCaption("");
    actUpdateDS->setEnabled(false);
    if (read == 1) {
        back.SetCaption("");
        PutBack(*model, position, back);
        return;
    }
    PutBack(*model, position, newData);
    // Guessing by the typed values may show another row: the grid is read anew.
    AddMessage(Txt(61002, "Der neue Datensatz kann nicht sicher wieder gefunden werden: die Daten werden neu "
                          "eingelesen."));
    post([this, grid] {
        if (CurGrid() == grid && !Locked())
            actRefreshExecute();
    });
}

bool TfraSql::BeforeDelRow(TVNTResultGrid *grid, const TRowData &rowCopy)
{
    Debug(QStringLiteral("vgSqlBeforeDelRow"));
    // A row that exists only in the grid goes without a statement.
    if (rowCopy.Caption().rfind('*', 0) == 0)
        return true;
    const TRowData &row = StoredRow(grid, rowCopy);
    TGridEditContext ctx;
    if (!GridEditContext(grid, ctx))
        return false;
    TDatabaseScope scope(*ctx.Conn, ctx.Database);
    if (!GridDatabaseOpen(scope, ctx))
        return false;
    TGridWrite result = TGridWrite::Done;
    const std::string del = BuildDelete(ctx, row, result);
    // Never a DELETE without a condition.
    const TGridWrite w = del.empty() ? result : RunOneRow(*ctx.Conn, ctx, RowCondition(ctx, row), del);
    if (w == TGridWrite::Done) {
        DropUnwritten(grid, row.Number());
        return true;
    }
    SayWhyNotWritten(w);
    if (w == TGridWrite::NotOne) {
        if (TResultModel *model = grid->Model(); model && model->PositionOfNumber(row.Number()) > 0) {
            ShowStoredRow(*model, model->PositionOfNumber(row.Number()), ctx, row);
            DropUnwritten(grid, row.Number());
        }
    }
    if (w == TGridWrite::Failed)
        SetPermission();
    return false;
}

void TfraSql::AddRow()
{
    TVNTResultGrid *g = CurGrid();
    if (!g || g->ReadOnly())
        return;
    g->CheckChange();
    TResultModel *m = g->Model();
    const int number = m->MaxNumber() + 1;
    TRowData row(number, m->HeaderCount());
    for (int c = 0; c < m->HeaderCount(); ++c)
        row.AddField(c, true, std::string());
    row.SetCaption("*" + std::to_string(number));
    m->AddRow(row);
    const int position = m->PositionOfNumber(number);
    g->setCurrentIndex(m->index(position - 1, 1));
    g->setFocus();
    SetPermission();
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
    g->CheckChange();
    const int current = g->GetCurRow();
    g->ProcessSelected([&](TRowData &copy, int position) {
        auto row = m->RowData(position);
        if (!row || col >= row->GetFieldCount())
            return;
        TFieldData &f = row->GetField(col);
        // A NULL cell stays as it is: nothing to send.
        if (f.IsNull())
            return;
        f.SetFieldValue(std::string());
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

TfraSql::TTypeInfo TfraSql::TypeOf(int type)
{
    // Asked once per type and connection: sorting and painting ask for every cell.
    if (m_typeConn != m_conn.get()) {
        m_types.clear();
        m_typeConn = m_conn.get();
    }
    auto it = m_types.find(type);
    if (it != m_types.end())
        return it->second;
    TTypeInfo t;
    if (m_conn) {
        t.Large = m_conn->IsBlobType(type) || m_conn->IsExtBlobType(type);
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
    grid->OnDataChange = [this, grid](const TRowData &oldData, const TRowData &newData) {
        UpdateRow(grid, oldData, newData);
    };
    grid->OnCellDataChanged = [this] { actUpdateDS->setEnabled(true); };
    grid->OnBeforeDelRow = [this, grid](const TRowData &row, bool &allowed) { allowed = BeforeDelRow(grid, row); };
    grid->OnSelectCell = [this](int, int) { SetPermission(); };
    grid->OnCellClick = [this, grid](int dataCol, int position, const QRect &cell) {
        TResultModel *m = grid->Model();
        if (dataCol < 0 || dataCol >= m->HeaderCount() || !TypeOf(m->GetHeader(dataCol).Type).Large)
            return;
        const QPoint at = grid->viewport()->mapFromGlobal(QCursor::pos());
        // The button at the cell's right end opens the viewer.
        if (at.x() >= cell.right() - 17 && at.x() <= cell.right() - 1)
            ShowBlobs(position, dataCol);
    };
    grid->Model()->SetOnSortColumn(
        [this](std::string_view a, std::string_view b, int type) { return CompareCells(a, b, TypeOf(type).Sort); });
    grid->Model()->SetOnGetFieldText([this, grid](int position, int dataCol, std::string &text) {
        TResultModel *m = grid->Model();
        if (dataCol >= m->HeaderCount())
            return;
        const TSettingsDefinition *s = GlobalSettings();
        bool isNull = false;
        m->Value(position, dataCol, &isNull);
        if (TypeOf(m->GetHeader(dataCol).Type).Large && !(s && s->ShowBlobData))
            text = isNull ? Txt(5108, "blob-Daten").toStdString() : Txt(5000, "BLOB-Daten").toStdString();
        else if (isNull && s && s->ShowNulls)
            text = Txt(5113, "<NULL>").toStdString();
    });
    grid->setItemDelegate(new TBlobButtonDelegate(grid, [this, grid](int dataCol) {
        TResultModel *m = grid->Model();
        return dataCol < m->HeaderCount() && TypeOf(m->GetHeader(dataCol).Type).Large;
    }));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &at) { pmSQL->popup(grid->viewport()->mapToGlobal(at)); });
}

} // namespace vnt
