// The main window's table rows to and from files: unload into a client or server
// file, load from one, each through the node's SQL frame.
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTMainFormShared.h"

#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnection.h"
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTableLoadDlg.h"

#include <QFileDialog>

namespace vnt {

void TfrmMain::actUnloadExecute(bool toServer)
{
    TNodeInfo *rec = NodeInfo(FocusedNode());
    TSettingsDefinition *s = Settings();
    TfraSql *f = rec && s ? NodeFra(FocusedNode()) : nullptr;
    if (!f)
        return;
    // The table is named with its owner, on the client and in the server's unload command.
    const std::string table = ObjectName(CurConnection(FocusedNode()).get(), *rec);
    // The unload dialog asks for file and WHERE clause when the settings want it asked.
    if (s->OverwriteUnloadSettings) {
        f->UnloadTable(table, toServer);
        return;
    }
    const char delimiter = s->FieldDelimiterUnload ? s->FieldDelimiterUnload : '|';
    if (toServer) {
        QString file;
        if (!InputQuery(MwTxt(4079), MwTxt(13004), file) || file.isEmpty())
            return;
        f->TableSaveToServerFile(table, Std(file), "", delimiter, s->AllRowsUnload, s->FirstRowUnload,
                                 s->LastRowUnload);
        return;
    }
    const QString file = Prompter().SaveFileName(this, MwTxt(4075).isEmpty() ? MwTxt(4074) : MwTxt(4075),
                                                 QStringLiteral("*.unl"), QStringLiteral("unl"),
                                                 Q(rec->ObjName + ".unl"));
    if (file.isEmpty())
        return;
    f->TableSaveToFile(table, Std(file), "", delimiter, s->IncludeHeaderUnload, s->AllRowsUnload,
                       s->FirstRowUnload, s->LastRowUnload, true);
}

void TfrmMain::actLoadExecute(bool fromServer)
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    TSettingsDefinition *s = Settings();
    Ref<IVNTConnection> conn = CurConnection();
    if (!rec || !s || !conn)
        return;
    // The rows go into the node's owner's table, from the client and on the server.
    const std::string table = ObjectName(CurConnection(node).get(), *rec);
    std::string file, columns;
    if (s->OverwriteLoadSettings) {
        // The dialog lists the columns of the node's table.
        if (!UseNodeDB(node) || !RunLoadDialog(this, s, conn, table, fromServer, file, columns))
            return;
    } else if (fromServer) {
        QString name;
        if (!InputQuery(MwTxt(4081), MwTxt(13004), name))
            return;
        file = Std(name);
    } else {
        file = Std(AskLoadFile ? AskLoadFile() : QFileDialog::getOpenFileName(this, MwTxt(4015), BackupFolder(), QString()));
    }
    if (file.empty())
        return;
    // The node's database is made current after the dialog, which lets a script run on.
    TfraSql *f = NodeFra(node);
    if (!f)
        return;
    const char delimiter = s->FieldDelimiter ? s->FieldDelimiter : '|';
    if (fromServer) {
        // The engine reads the name as a quoted literal: each backslash doubled.
        std::string doubled;
        for (char c : file)
            doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
        f->TableLoadFromServerFile(table, doubled, columns, delimiter, s->DelBeforeLoad);
        return;
    }
    f->TableLoadFromFile(table, file, LoadActionKeyword(s->LoadAction), columns, delimiter, s->IgnoreLines,
                         s->DelBeforeLoad, true);
}

} // namespace vnt
