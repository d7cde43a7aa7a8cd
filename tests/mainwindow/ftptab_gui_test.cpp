// The FTP tab without a server: the local pane's new folder, marks, rename and
// delete driven by their keys, switching panes, the action rules, refused
// connects and the progress panel's texts.
#include "core/VNTFtp.h"
#include "core/settings/VNTSettings.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow_fixture.h"
#include "support/ftp_server.h"
#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"
#include "ui/VNTPrompter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

std::vector<std::string> PaneNames(const TFileList *fl)
{
    std::vector<std::string> out;
    for (const TFindData &f : fl->Items())
        out.push_back(f.Name);
    return out;
}

// Answers the next input box with `text` (OK).
std::function<int(QDialog &)> Typed(const QString &text)
{
    return [text](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(text);
        return int(QDialog::Accepted);
    };
}

class FtpTabLocal : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::StartProgramOnce();
        ASSERT_TRUE(dir.isValid() && local.isValid());
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        TMainOptions options;
        options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
        options.DefinitionsWhenEmpty = false;
        w = std::make_unique<TfrmMain>(options);
        w->show();
        // The tab is built when its page first shows.
        EXPECT_EQ(w->FtpTab, nullptr);
        w->pcProperties->setCurrentWidget(w->tsFtp);
        tab = w->FtpTab;
        ASSERT_TRUE(tab);
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            QFile f(local.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(name);
        }
        tab->DirList()->SetCurDir(local.path());
        tab->SetFTPWindow(TFtpTab::LocalPane);
    }
    void TearDown() override
    {
        w.reset();
        SetPrompter(nullptr);
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(tab->flRight->ListBox(), key, mods);
    }
    QString Log() const { return w->mmoMessages->toPlainText(); }

    QTemporaryDir dir, local;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    std::unique_ptr<TfrmMain> w;
    TFtpTab *tab = nullptr;
};

TEST_F(FtpTabLocal, KeysMakeMarkRenameAndDeleteInTheLocalFolder)
{
    TFileList *fl = tab->flRight;
    ASSERT_EQ(PaneNames(fl), (std::vector<std::string>{"..", "a.txt", "b.txt", "c.txt"}));

    prompter->dialogs.push_back(Typed(QStringLiteral("made")));
    Key(Qt::Key_F7);
    EXPECT_TRUE(QDir(local.filePath(QStringLiteral("made"))).exists());
    EXPECT_EQ(PaneNames(fl), (std::vector<std::string>{"..", "made", "a.txt", "b.txt", "c.txt"}));
    // A cancelled name box makes nothing.
    Key(Qt::Key_F7);
    EXPECT_EQ(fl->Count(), 5);

    // Space and Insert mark and move on.
    fl->SelectItem(QStringLiteral("a.txt"));
    Key(Qt::Key_Space);
    Key(Qt::Key_Insert);
    EXPECT_TRUE(fl->GetSelected(2));
    EXPECT_TRUE(fl->GetSelected(3));
    EXPECT_EQ(fl->ItemIndex(), 4);

    // Shift+F6 renames in place.
    fl->SelectItem(QStringLiteral("made"));
    Key(Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(fl->GetEditing());
    fl->RenameEditor()->setText(QStringLiteral("renamed"));
    QTest::keyClick(fl->RenameEditor(), Qt::Key_Return);
    EXPECT_TRUE(QDir(local.filePath(QStringLiteral("renamed"))).exists());
    EXPECT_EQ(fl->Item(1).Name, "renamed");

    // Delete takes the marked entries after one question.
    fl->SetItemIndex(1);
    Key(Qt::Key_Delete);
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("2 Dateien/Verzeichnisse löschen?"));
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("a.txt"))));
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("b.txt"))));
    EXPECT_EQ(PaneNames(fl), (std::vector<std::string>{"..", "renamed", "c.txt"}));
    EXPECT_EQ(fl->ItemIndex(), 1);

    // Deleting the last entry moves the focus to the new last one; a folder goes with its content.
    QFile(local.filePath(QStringLiteral("renamed/inner"))).open(QIODevice::WriteOnly);
    fl->SelectItem(QStringLiteral("c.txt"));
    Key(Qt::Key_F8);
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("Datei/Verzeichnis c.txt löschen?"));
    EXPECT_EQ(fl->ItemIndex(), 1);
    Key(Qt::Key_F8);
    EXPECT_FALSE(QDir(local.filePath(QStringLiteral("renamed"))).exists());
    EXPECT_EQ(PaneNames(fl), (std::vector<std::string>{".."}));
    // The parent entry is never deleted.
    const size_t asked = prompter->asked.size();
    Key(Qt::Key_F8);
    EXPECT_EQ(prompter->asked.size(), asked);
}

TEST_F(FtpTabLocal, FoldersPanesAndActionRules)
{
    TFileList *fl = tab->flRight;
    QDir(local.path()).mkdir(QStringLiteral("sub"));
    tab->RefreshPane(TFtpTab::LocalPane);
    // Into a folder and back: the folder one came from is focused.
    fl->SelectItem(QStringLiteral("sub"));
    Key(Qt::Key_Return);
    EXPECT_EQ(tab->DirList()->Path(), local.filePath(QStringLiteral("sub")));
    EXPECT_EQ(PaneNames(fl), (std::vector<std::string>{".."}));
    Key(Qt::Key_Return);
    EXPECT_EQ(tab->DirList()->Path(), local.path());
    EXPECT_EQ(fl->Item(fl->ItemIndex()).Name, "sub");

    struct TCase {
        int pane;
        QString host;
        bool copy, create, connect;
    };
    const TCase cases[] = {
        {TFtpTab::LocalPane, QString(), false, true, false},
        {TFtpTab::LocalPane, QStringLiteral("files.example"), false, true, true},
        {TFtpTab::RemotePane, QStringLiteral("files.example"), false, false, true},
    };
    for (const TCase &c : cases) {
        tab->cbeFtpHost->setEditText(c.host);
        tab->SetFTPWindow(c.pane);
        SCOPED_TRACE(c.pane);
        EXPECT_EQ(tab->actFtpCopy->isEnabled(), c.copy);
        EXPECT_EQ(tab->actFtpMove->isEnabled(), c.copy);
        EXPECT_EQ(tab->actFtpCreateDir->isEnabled(), c.create);
        EXPECT_EQ(tab->actFtpDelete->isEnabled(), c.create);
        EXPECT_EQ(tab->actFTPConnect->isEnabled(), c.connect);
        EXPECT_EQ(tab->btnFtpF8->isEnabled(), c.create);
        EXPECT_FALSE(tab->actFTPDisconnect->isEnabled());
    }
    // The host of the current server is picked from the history; an unknown one leaves the text.
    tab->SetHosts({"db1.example", "db2.example"});
    tab->SelectHost("DB2.example");
    EXPECT_EQ(tab->cbeFtpHost->currentText(), QStringLiteral("db2.example"));
    tab->SelectHost("elsewhere");
    EXPECT_EQ(tab->cbeFtpHost->currentText(), QStringLiteral("db2.example"));
    // A column sized in one pane takes the same width in the other and is kept in the settings.
    tab->flLeft->Header()->resizeSection(2, 123);
    EXPECT_EQ(tab->flRight->Header()->sectionSize(2), 123);
    EXPECT_EQ(w->Settings()->WidthSize, 123);
    // Space and Delete typed into a text field of the page stay there.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    tab->edtFtpUser->setFocus();
    for (Qt::Key k : {Qt::Key_Delete, Qt::Key_Space, Qt::Key_Insert}) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        EXPECT_FALSE(tab->HandleKey(&e));
    }
    EXPECT_TRUE(prompter->asked.empty());
    // Ctrl+Tab goes to the other pane.
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tab->ActivePane(), TFtpTab::LocalPane);
    // Without a connection the remote pane's keys do nothing.
    tab->SetFTPWindow(TFtpTab::RemotePane);
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_F7);
    EXPECT_TRUE(prompter->dialogTitles.isEmpty());
}

TEST_F(FtpTabLocal, RefusedConnectsLeaveTheTabDisconnected)
{
    struct TCase {
        bool tls;
        int mode;
        const char *message; // a part of the logged text
    };
    const TCase cases[] = {
        {false, 0, "Fehler: "},
        {true, 1, "HTTP-Proxy mode is not available with TLS"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.message);
        tab->cbeFtpHost->setEditText(QStringLiteral("127.0.0.1"));
        tab->edtFtpPort->setText(QString::number(test::closedPort()));
        tab->Ftp().SetProxy(std::string(), 0);
        tab->cbxSSL->setChecked(c.tls);
        tab->cbConnectType->setCurrentIndex(c.mode);
        QTest::mouseClick(tab->btnFtpConnect, Qt::LeftButton);
        EXPECT_FALSE(tab->Ftp().GetConnected());
        EXPECT_TRUE(Log().contains(QLatin1String(c.message))) << Log().toStdString();
        EXPECT_TRUE(tab->actFTPConnect->isEnabled());
        EXPECT_FALSE(tab->actFTPDisconnect->isEnabled());
        EXPECT_EQ(tab->flLeft->Count(), 0);
    }
}

TEST(FtpTabProgress, TextsOfThePanel)
{
    test::StartProgramOnce();
    struct TCase {
        std::uint64_t bytes, total;
        std::int64_t ms;
        const char *bytesText, *speed, *time;
    };
    const TCase cases[] = {
        {0, 1000, 0, "0 Bytes", "", "???"},
        {512, 1024, 1000, "512 Bytes", "", "2 s"},                      // 1 s left, shown rounded up
        {2048, 1048576, 1000, "2.048 Bytes", "    2.00 kbytes/s", "9 m"}, // 511 s
        {1024, 10240000, 1000, "1.024 Bytes", "    1.00 kbytes/s", "3 h"}, // 9999 s
        {1234567, 1234567, 5000, "1.234.567 Bytes", "  241.13 kbytes/s", "0 s"},
        {1024, 2048, 0, "1.024 Bytes", " 1000.00 kbytes/s", "1 s"},     // no time passed yet
        {4096, 1024, 1000, "4.096 Bytes", "    4.00 kbytes/s", "0 s"},  // more than announced
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.bytesText);
        const TFtpProgressText t = FtpProgressTexts(c.bytes, c.total, c.ms);
        EXPECT_EQ(t.Bytes, QString::fromUtf8(c.bytesText));
        EXPECT_EQ(t.Speed, QString::fromUtf8(c.speed));
        EXPECT_EQ(t.Time, QString::fromUtf8(c.time));
    }
}

} // namespace
