// The server-definitions dialog with an Informix definition on the stand-in, as the
// README's steps walk it: each refusal of "Übernehmen" selects the missing field, every
// cell opens its editor by F2 and by double-click, and Ping says what connecting finds.
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTLanguage.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow_fixture.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTInspectorEditors.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QKeySequence>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

using namespace vnt;

namespace {

QString Text(int id) { return QString::fromStdString(VNTGetInterface<IVNTLanguage>()->Entry(id)); }

// The row the inspector shows as current, by field name.
QString CurrentField(TVNTDataInspector &obi)
{
    TNodeData *r = obi.Model()->Row(obi.currentIndex().row());
    return r ? r->FFieldName : QString();
}

// Waits until the inspector has an editor open, or gives up after a generous while.
bool EditorOpens(TVNTDataInspector &obi)
{
    for (int i = 0; i < 500 && !obi.Delegate()->Editor(); ++i)
        QTest::qWait(10);
    return obi.Delegate()->Editor() != nullptr;
}

// The user's work in the dialog: a new definition, its refusals, its cells and Ping.
void Walk(QDialog &d, TVNTScriptedPrompter &prompter)
{
    auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
    dlg.show();
    dlg.actNeuExecute();
    ASSERT_TRUE(dlg.Edited());
    dlg.cbeSchema->setEditText(QStringLiteral("Stand-in"));
    dlg.ConfirmName();
    // The engine is chosen first; the dialog takes the engine's own fields after it.
    dlg.SetField(QStringLiteral("DRIVERNAME"), QStringLiteral("INFORMIX_DRIVER"));
    QApplication::processEvents();
    ASSERT_EQ(dlg.Edited()->GetDriver(), "INFORMIX_DRIVER");
    TVNTDataInspector &obi = *dlg.Obi;
    ASSERT_TRUE(obi.DataLoaded());

    // The README's order: host first, typed into its cell and confirmed with Enter (which
    // opens the next cell); each "Übernehmen" names the next missing field.
    {
        TNodeData *host = obi.RowByName(QStringLiteral("HOSTNAME"));
        ASSERT_NE(host, nullptr);
        obi.setFocus();
        obi.setCurrentIndex(obi.Model()->index(host->FRow, 2));
        QTest::keyClick(obi.viewport(), Qt::Key_F2);
        ASSERT_TRUE(EditorOpens(obi));
        QTest::keyClicks(obi.Delegate()->Editor(), QStringLiteral("localhost"));
        QTest::keyClick(obi.Delegate()->Editor(), Qt::Key_Return);
        ASSERT_TRUE(EditorOpens(obi));
    }
    const struct {
        const char *missing;
        int text;
        const char *value;
    } steps[] = {{"SERVICE", 52241, "9088"}, {"PROTOCOL", 52242, "onsoctcp"}, {"SERVERNAME", 52243, "ol_defs"}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.missing);
        prompter.asked.clear();
        ASSERT_TRUE(dlg.btnUebernehmen->isEnabled());
        QTest::mouseClick(dlg.btnUebernehmen, Qt::LeftButton);
        QApplication::processEvents(); // the posted end of an open edit, if any
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].text, Text(step.text));
        EXPECT_EQ(CurrentField(obi), QLatin1String(step.missing));
        dlg.SetField(QLatin1String(step.missing), QLatin1String(step.value));
    }

    // Every editable cell opens its editor the same two ways.
    for (const char *field : {"PROTOCOL", "SERVICE", "HOSTNAME", "SERVERNAME"}) {
        SCOPED_TRACE(field);
        TNodeData *row = obi.RowByName(QLatin1String(field));
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->Editable());
        const QModelIndex value = obi.Model()->index(row->FRow, 2);
        obi.setFocus();
        obi.setCurrentIndex(value);
        QTest::keyClick(obi.viewport(), Qt::Key_F2);
        EXPECT_TRUE(EditorOpens(obi)) << "F2";
        obi.Delegate()->CancelEdit();
        QApplication::processEvents();
        const QPoint at = obi.visualRect(value).center();
        QTest::mouseClick(obi.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(obi.viewport(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(EditorOpens(obi)) << "double-click";
        obi.Delegate()->CancelEdit();
        QApplication::processEvents();
        // From the keyboard the focused value opens, whichever column the focus stands in.
        for (const auto &[key, column] : {std::pair{Qt::Key_F2, 0}, std::pair{Qt::Key_Return, 0},
                                          std::pair{Qt::Key_Return, 2}}) {
            SCOPED_TRACE(column);
            obi.setCurrentIndex(obi.Model()->index(row->FRow, column));
            QTest::keyClick(&obi, key);
            EXPECT_TRUE(EditorOpens(obi)) << QKeySequence(key).toString().toStdString();
            EXPECT_EQ(obi.FocusedRow(), row);
            obi.Delegate()->CancelEdit();
            QApplication::processEvents();
        }
    }

    // Ping of a stand-in server: found where connecting finds it, not found by a wrong name.
    for (const auto &[server, text] : {std::pair{"ol_defs", 21011}, std::pair{"ol_none", 21012}}) {
        SCOPED_TRACE(server);
        dlg.SetField(QStringLiteral("SERVERNAME"), QLatin1String(server));
        prompter.asked.clear();
        ASSERT_TRUE(dlg.btnPing->isEnabled());
        dlg.btnPing->click();
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].text, Text(text));
    }
    dlg.SetField(QStringLiteral("SERVERNAME"), QStringLiteral("ol_defs"));
    prompter.asked.clear();
    dlg.btnUebernehmen->click();
    EXPECT_TRUE(prompter.asked.empty()) << prompter.asked[0].text.toStdString();
}

TEST(ServerDefsInformix, RefusalsSelectTheMissingFieldCellsOpenAlikeAndPingSaysWhatConnectingFinds)
{
    const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
    SetInformixLibraryPath(lib);
    ASSERT_TRUE(LoadInformixLibrary());
    const std::string root = bench::MakeIfxBenchServer(*IfxApi(), lib, "ol_defs", "dba", "dba-pw");
    ASSERT_FALSE(root.empty());
    test::StartProgramOnce();
    RegisterInformixEngine(TVNTDBManager::Current());
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
    {
        TSettingsDefinition s;
        InitSetting(s);
        ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, s, *VNTGetInterface<IVNTDBManager>()->GetDefs()));
    }
    TfrmMain w(options);
    w.show();
    prompter->dialogs.push_back([&](QDialog &d) {
        Walk(d, *prompter);
        return int(QDialog::Accepted);
    });
    w.actServerDefinitionExecute();
    EXPECT_TRUE(prompter->dialogs.empty());
    Ref<IVNTDefinition> def = VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition("Stand-in");
    ASSERT_TRUE(def);
    EXPECT_EQ(def->GetAsString("SERVERNAME"), "ol_defs");
    w.ShutDown();
    SetPrompter(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace
