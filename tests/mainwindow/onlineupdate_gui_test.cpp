// The main window's shell offscreen: the update check and dialog from the help
// menu against a real HTTPS server, the quiet check's notice, the About box,
// the window menu of open tool windows, pane sizes across a restart, the keys
// the window sees first, and old log files packed into zip archives.
#include "core/VNTDateTime.h"
#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTLog.h"
#include "core/settings/VNTInformixGlobal.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTLogArchive.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTUpdateForm.h"
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VLForm.h"
#include "ui/VLRoll.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTPrompter.h"
#include "support/loopback_server.h"
#include "updateserver_fixture.h"
#include "workbench/VNTSqlFrame.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace vnt;

namespace onlineupdate_gui_test {

// Drives a real main window through prepared files and a local update server, then checks what the
// user was told and what is left on disk. A ShellTest writes settings, the ini file and version
// lists first, because Start builds the window from them. Modal dialogs are answered by handlers
// queued in prompter->dialogs before the action is triggered, and messages collect in
// prompter->asked. Version lists tie the update tests together: Publish fills the server's,
// Installed the program folder's, and the downloads leave a third one for the updater.
QByteArray ShellFileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Q(const std::string &s)
{
    return QString::fromStdString(s);
}

// Looks at the menu's direct entries, not into submenus, and gives null when either name is
// missing, so callers assert the result before triggering it.
QAction *MenuAction(TfrmMain &w, const char *menu, const char *action)
{
    QMenu *m = w.menuBar()->findChild<QMenu *>(QLatin1String(menu));
    if (!m)
        return nullptr;
    for (QAction *a : m->actions())
        if (a->objectName() == QLatin1String(action))
            return a;
    return nullptr;
}

// Fixture for tests that need a whole main window. Each test prepares its files, calls Start and
// works on the returned window; the update server stays down unless StartServer is called.
class ShellTest : public test::TMainStartTest {
protected:
    void SetUp() override
    {
        TMainStartTest::SetUp();
        options.DefinitionsWhenEmpty = false;
        ini = dir.filePath(QStringLiteral("vantrel.ini"));
        TVLLangBehaviour::SetDefaultIniFile(ini);
        // The program folders are shared by the tests, so a download or version list left by an
        // earlier one would upset the checks on which files exist.
        QDir(Q(ProgramFolders().DownloadDir)).removeRecursively();
        QDir().mkpath(Q(ProgramFolders().DownloadDir));
        QFile::remove(Q(ProgramFolders().ProgramDir + VersionListName));
    }
    void TearDown() override
    {
        TMainStartTest::TearDown();
        // The default ini file is a static setting that outlives the fixture. Without this reset
        // later code would still point at this test's file.
        TVLLangBehaviour::SetDefaultIniFile(QString());
    }

    // The settings file with the automatic check on or off.
    void WriteSettings(bool autoUpdate)
    {
        TSettingsDefinition s;
        // Defaults go in first, so the automatic check is the one value that a test varies.
        InitSetting(s);
        s.AutoUpdate = autoUpdate;
        TMainStartTest::WriteSettings(&s);
    }
    // The update server in the per-user ini file, the password scrambled.
    void UseServer(const std::string &url)
    {
        TVNTIniFile f(ini);
        f.WriteString(QStringLiteral("Update"), QStringLiteral("Server"), Q(url));
        f.WriteString(QStringLiteral("Update"), QStringLiteral("User"), QStringLiteral("updater"));
        // Must be the scrambled form of the password StartServer gives the server, otherwise the
        // login would fail.
        f.WriteString(QStringLiteral("Update"), QStringLiteral("Password"), Q(EncryptDB("pass word")));
        // The test server's certificate comes from its own authority, which the client has to be
        // told about for the HTTPS connection to be accepted.
        f.WriteString(QStringLiteral("Update"), QStringLiteral("CAFile"), Q(server.caFile()));
        f.Sync();
    }
    // The ini file is written after the start because the server's address is not known before. On
    // false the callers print server.errors().
    bool StartServer()
    {
        if (!server.start("updater", "pass word"))
            return false;
        UseServer(server.url());
        return true;
    }
    // Publishes files: (name, version, bytes, digest of other bytes when set).
    struct TFile {
        std::string name, version;
        QByteArray bytes;
        QByteArray listedAs; // the bytes whose size and digest the list gives; empty: the file's own
    };
    // The list describes listedAs while the server delivers bytes, which is how a damaged transfer
    // is staged. With "tampered" served and "what the list promised" listed, 8 bytes arrive where
    // 22 were announced, and the digest differs too. An empty listedAs makes both agree.
    void Publish(const std::vector<TFile> &files)
    {
        TVersionList list;
        for (const TFile &f : files) {
            const QByteArray &listed = f.listedAs.isEmpty() ? f.bytes : f.listedAs;
            list.SetValue(f.name, "version", f.version);
            list.SetValue(f.name, "size", std::to_string(listed.size()));
            list.SetValue(f.name, "info", "Beschreibung " + f.name);
            list.SetValue(f.name, "sha256",
                          QCryptographicHash::hash(listed, QCryptographicHash::Sha256).toHex().toStdString());
            server.put(f.name, f.bytes);
        }
        const std::string file = dir.filePath(QStringLiteral("published.vnt")).toStdString();
        ASSERT_TRUE(list.Save(file));
        server.put(VersionListName, ShellFileBytes(Q(file)));
    }
    // Writes the version list the server's is compared with. A name left out counts as not
    // installed, and its old version shows up empty in the dialog.
    void Installed(const std::vector<std::pair<std::string, std::string>> &versions)
    {
        TVersionList list;
        for (const auto &[name, version] : versions)
            list.SetValue(name, "version", version);
        ASSERT_TRUE(list.Save(ProgramFolders().ProgramDir + VersionListName));
    }
    // Settings, ini file and version lists must be in place before this call. The window is really
    // shown and made active because the tests ask for visibility and send keys.
    std::unique_ptr<TfrmMain> Start()
    {
        auto w = std::make_unique<TfrmMain>(options);
        w->resize(1000, 700);
        w->show();
        QApplication::setActiveWindow(w.get());
        return w;
    }
    QString Download(const char *name) const { return Q(ProgramFolders().DownloadDir) + QLatin1String(name); }
    // Type and text must both match exactly. The search covers everything recorded since the list
    // was last cleared, so tests that loop over cases clear it for each one.
    bool Asked(TMsgDlgType type, const QString &text) const
    {
        for (const auto &a : prompter->asked)
            if (a.type == type && a.text == text)
                return true;
        return false;
    }

    QString ini;
    test::UpdateServerFixture server;
};

} // namespace onlineupdate_gui_test
using namespace ::onlineupdate_gui_test;

TEST_F(ShellTest, UpdateFromTheHelpMenuDownloadsVerifiedFilesOnly)
{
    ASSERT_TRUE(StartServer()) << server.errors();
    WriteSettings(false);
    const QByteArray program(70000, 'v');
    // One file for each outcome: a newer one that arrives intact, one not installed yet whose
    // bytes do not match the list, and one whose version is unchanged and which must not be
    // offered.
    Publish({{"vantrel", "2.1.105", program, {}},
             {"libvntifx.so", "1.1", "tampered", "what the list promised"},
             {"Deutsch.lng", "1.0", "unchanged", {}}});
    Installed({{"vantrel", "2.1.99"}, {"Deutsch.lng", "1.0"}});
    auto w = Start();
    QAction *check = MenuAction(*w, "miHilfe", "actCheckUpdate");
    ASSERT_TRUE(check);
    // The ampersand marks the menu's shortcut letter and is not part of the visible caption.
    EXPECT_EQ(QString(check->text()).remove(QLatin1Char('&')), QStringLiteral("Update-Überprüfung"));

    QStringList rows;
    bool disabledWhenNoneChecked = false;
    // The handler stands in for the user. It has to be queued before the trigger, and everything
    // it reads from the dialog is copied out or checked while the dialog exists.
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &u = dynamic_cast<TfrmUpdate &>(d);
        EXPECT_EQ(u.windowTitle(), QStringLiteral("Online-Update"));
        for (int i = 0; i < u.lvUpdate->topLevelItemCount(); ++i) {
            QTreeWidgetItem *r = u.lvUpdate->topLevelItem(i);
            rows << r->text(1) + "|" + r->text(3) + "|" + r->text(4) + "|" + r->text(5);
            r->setCheckState(0, Qt::Unchecked);
        }
        // The action's state follows the check marks with a delay, through the event loop, so it
        // is waited for and not read at once.
        disabledWhenNoneChecked = test::WaitUntil([&] { return !u.actUpdate->isEnabled(); }, 5000);
        for (int i = 0; i < u.lvUpdate->topLevelItemCount(); ++i)
            u.lvUpdate->topLevelItem(i)->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(test::WaitUntil([&] { return u.actUpdate->isEnabled(); }, 5000));
        EXPECT_FALSE(u.pbSingle->isVisible());
        u.show();
        u.grab().save(QStringLiteral(VNT_BINARY_DIR "/update_dialog.png"));
        u.actUpdate->trigger();
        return u.result();
    });
    check->trigger();

    // Deutsch.lng is absent because 1.0 is installed and 1.0 is offered. The empty field in the
    // second row is the missing installed version.
    EXPECT_EQ(rows, (QStringList{"vantrel|2.1.99|2.1.105|Beschreibung vantrel", "libvntifx.so||1.1|Beschreibung libvntifx.so"}));
    EXPECT_TRUE(disabledWhenNoneChecked);
    // One bad file does not spoil the rest: it is reported by name, and the restart is still asked
    // for because vantrel arrived whole.
    EXPECT_TRUE(Asked(TMsgDlgType::mtError, QStringLiteral("Fehler beim Laden der Datei: libvntifx.so")));
    EXPECT_TRUE(Asked(TMsgDlgType::mtInformation,
                      QStringLiteral("Um die Änderungen zu übernehmen,\n müssen Sie das Programm beenden\n und neu starten.")));
    EXPECT_EQ(ShellFileBytes(Download("vantrel")), program);
    EXPECT_FALSE(QFile::exists(Download("libvntifx.so")));
    // The download list names what arrived whole, with what the updater checks again.
    TVersionList list;
    list.Load(Download("versions.vnt").toStdString());
    EXPECT_EQ(list.Sections(), std::vector<std::string>{"vantrel"});
    EXPECT_EQ(list.Value("vantrel", "version"), "2.1.105");
    EXPECT_EQ(list.Value("vantrel", "size"), "70000");
    // The listed digest is compared with one computed from the file on disk, so the list describes
    // what was stored and not just what was announced.
    EXPECT_EQ(list.Value("vantrel", "sha256"), FileSha256(Download("vantrel").toStdString()));

    // The updater takes it from there into the program folder.
    QTemporaryDir prog;
    QProcess updater;
    // Runs the separate updater program with the download folder as source and an empty folder as
    // target, so the file found there afterwards can only have come from this run.
    updater.start(QStringLiteral(VNT_BINARY_DIR "/bin/update"), {Q(ProgramFolders().DownloadDir), prog.path()});
    ASSERT_TRUE(updater.waitForFinished(60000));
    EXPECT_EQ(updater.exitCode(), 0) << updater.readAllStandardOutput().toStdString();
    EXPECT_EQ(ShellFileBytes(prog.filePath(QStringLiteral("vantrel"))), program);
}

// The restart is asked for only when the updater will find what to take: not
// when no file arrived whole, nor when the download list cannot be written.
TEST_F(ShellTest, NoRestartIsAskedForWhenNothingCanBeTakenOver)
{
    ASSERT_TRUE(StartServer()) << server.errors();
    WriteSettings(false);
    const QString restart =
        QStringLiteral("Um die Änderungen zu übernehmen,\n müssen Sie das Programm beenden\n und neu starten.");
    // Both cases use the same dialog steps and differ in what spoils the result. An empty sha
    // makes Publish list the file's own digest, so in the second case the download itself is good.
    struct Case {
        const char *what;
        const char *sha;     // what the list promises for the program file
        bool listBlocked;    // a folder stands where the download list goes
        QString error;
    } cases[] = {
        {"no file arrived whole", "what the list promised", false,
         QStringLiteral("Fehler beim Laden der Datei: vantrel")},
        {"the list cannot be written", "", true,
         QStringLiteral("Die Liste der geladenen Updates \"%1\" konnte nicht geschrieben werden (Datenträger voll "
                        "oder nicht beschreibbar). Die Updates werden nicht übernommen.")
             .arg(Download("versions.vnt"))},
    };
    auto w = Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Publish({{"vantrel", "2.1.105", QByteArray(5000, 'v'), c.sha}});
        Installed({{"vantrel", "2.1.99"}});
        // One window serves both cases, so messages from the first must not satisfy or break the
        // checks of the second.
        prompter->asked.clear();
        prompter->dialogs.push_back([&](QDialog &d) {
            auto &u = dynamic_cast<TfrmUpdate &>(d);
            // Done while the dialog is open, because the check that opens it may itself put a list
            // at this path. The file inside keeps the folder from being removed as an empty one.
            if (c.listBlocked) {
                QFile::remove(Download("versions.vnt"));
                QDir().mkpath(Download("versions.vnt"));
                QFile keep(Download("versions.vnt") + QStringLiteral("/keep"));
                EXPECT_TRUE(keep.open(QIODevice::WriteOnly));
            }
            for (int i = 0; i < u.lvUpdate->topLevelItemCount(); ++i)
                u.lvUpdate->topLevelItem(i)->setCheckState(0, Qt::Checked);
            u.actUpdate->trigger();
            return u.result();
        });
        w->actCheckUpdate->trigger();
        prompter->dialogs.clear();
        EXPECT_TRUE(Asked(TMsgDlgType::mtError, c.error));
        EXPECT_FALSE(Asked(TMsgDlgType::mtInformation, restart));
        // Holds in the second case too: vantrel matched its digest there, but without a list the
        // updater would not know about it, so it is removed again.
        EXPECT_FALSE(QFile::exists(Download("vantrel"))) << "an unusable download is not kept";
        if (c.listBlocked)
            QDir(Download("versions.vnt")).removeRecursively();
    }
}

// A server that stops sending: the window keeps answering while the file is due,
// and its close button cancels the transfer and takes nothing.
TEST_F(ShellTest, ASlowServerLeavesTheUpdateWindowAliveAndItsCloseButtonCancels)
{
    ASSERT_TRUE(StartServer()) << server.errors();
    WriteSettings(false);
    Publish({{"vantrel", "2.2", QByteArray(5000, 'v'), {}}});
    // The request for the file is accepted but its content is held back, so the transfer stays
    // open until somebody cancels it.
    server.stall("vantrel");
    Installed({{"vantrel", "2.1"}});
    auto w = Start();
    bool answeredMeanwhile = false;
    // Starts at a value no dialog returns, so the later comparison with Rejected also proves that
    // the handler ran.
    int result = -1;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &u = dynamic_cast<TfrmUpdate &>(d);
        u.show();
        // Runs on the window's own events while the transfer hangs.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &u, [&] {
            // The server's request log tells when the transfer has begun. The blank after the path
            // keeps a longer name from matching, and the flag stops further clicks once the
            // progress bar was seen.
            for (const std::string &r : server.requests())
                if (r.rfind("/vantrel/vantrel ", 0) == 0 && !answeredMeanwhile) {
                    answeredMeanwhile = u.pbSingle->isVisible();
                    u.btnBeenden->click();
                }
        });
        poll.start(20);
        // Comes back when the transfer has ended, here by the close button. The timer therefore
        // has to run before this line, and it fires only if the window handles events during the
        // wait.
        u.actUpdate->trigger();
        poll.stop();
        result = u.result();
        return result;
    });
    w->actCheckUpdate->trigger();
    EXPECT_TRUE(answeredMeanwhile);
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_FALSE(QFile::exists(Download("vantrel")));
    // Cancelling also leaves no download list, so the updater finds nothing to take.
    EXPECT_FALSE(QFile::exists(Download("versions.vnt")));
    EXPECT_FALSE(Asked(TMsgDlgType::mtInformation,
                       QStringLiteral("Um die Änderungen zu übernehmen,\n müssen Sie das Programm beenden\n und neu starten.")));
}

TEST_F(ShellTest, CheckOutcomesTheUserIsToldAbout)
{
    ASSERT_TRUE(StartServer()) << server.errors();
    WriteSettings(false);
    // Each case prepares server and lists, then names the message, whether the dialog opens and
    // whether the downloaded list stays. The first one shows that 2.1 is not newer than an
    // installed 2.1.0. The cases that rewrite the server address come last, because the earlier
    // ones need the running server.
    struct Case {
        const char *what;
        std::function<void()> prepare;
        TMsgDlgType type;
        // Empty means that no message at all may appear.
        QString text;
        bool dialog;
        bool listKept;
    } cases[] = {
        {"nothing newer", [&] { Publish({{"vantrel", "2.1", "x", {}}}); Installed({{"vantrel", "2.1.0"}}); },
         TMsgDlgType::mtInformation, QStringLiteral("Keine Updates verfügbar"), false, true},
        {"dialog cancelled", [&] { Publish({{"vantrel", "2.2", "x", {}}}); Installed({{"vantrel", "2.1"}}); },
         TMsgDlgType::mtInformation, QString(), true, false},
        {"empty list", [&] { server.put(VersionListName, "; nothing\r\n"); }, TMsgDlgType::mtError,
         QStringLiteral("Kann Versionsinformation nicht vom Server laden.\nVersuchen Sie es bitte später."), false,
         false},
        {"server down", [&] { UseServer("https://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort())); },
         TMsgDlgType::mtError,
         QStringLiteral("Kann Versionsinformation nicht vom Server laden.\nVersuchen Sie es bitte später."), false,
         false},
        // Trying later would not help: the user learns what to set, and where.
        {"no server set", [&] { UseServer(""); }, TMsgDlgType::mtInformation,
         QStringLiteral("Es ist kein Update-Server eingestellt.\nTragen Sie ihn in der Datei ") + ini +
             QStringLiteral(" im Abschnitt [Update] unter \"Server\" ein."),
         false, false},
    };
    auto w = Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A list kept by the case before would otherwise be taken for one kept by this case.
        QFile::remove(Download("versions.vnt"));
        c.prepare();
        prompter->asked.clear();
        bool shown = false;
        // Queued even where no dialog is expected, so an unwanted one is noticed through the flag.
        // Clearing the queue afterwards keeps an unused handler from answering the next case.
        prompter->dialogs.push_back([&](QDialog &) {
            shown = true;
            return int(QDialog::Rejected);
        });
        w->actCheckUpdate->trigger();
        prompter->dialogs.clear();
        EXPECT_EQ(shown, c.dialog);
        if (c.text.isEmpty())
            EXPECT_TRUE(prompter->asked.empty());
        else
            EXPECT_TRUE(Asked(c.type, c.text));
        EXPECT_EQ(QFile::exists(Download("versions.vnt")), c.listKept);
    }
}

TEST_F(ShellTest, TheQuietCheckShowsItsNoticeOncePerRun)
{
    ASSERT_TRUE(StartServer()) << server.errors();
    Publish({{"vantrel", "2.2", "x", {}}});
    Installed({{"vantrel", "2.1"}});
    WriteSettings(false);
    {
        auto w = Start();
        EXPECT_EQ(w->UpdateNotice(), nullptr);
    }
    // With the automatic check off, starting the window does not even contact the server.
    EXPECT_TRUE(server.requests().empty());

    WriteSettings(true);
    auto w = Start();
    ASSERT_TRUE(w->UpdateNotice());
    auto *notice = dynamic_cast<TfrmVLRoll *>(w->UpdateNotice());
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->lblInfo->text(), QStringLiteral("Es sind neue Updates vorhanden.\nHILFE / UPDATE-ÜBERPRÜFUNG"));
    EXPECT_TRUE(w->Settings()->UpdateInfo);
    EXPECT_TRUE(prompter->asked.empty()); // quiet
    // A single request: the quiet check fetches the list and no files.
    EXPECT_EQ(server.requests().size(), 1u);
    // 120 minutes later the action rules would check again, but the notice was shown.
    w->SetUpdateNoted(w->UpdateNoted() - 121LL * 60 * 1000);
    w->SetPermission();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ShellTest, AboutBoxFromTheHelpMenu)
{
    WriteSettings(false);
    auto w = Start();
    QAction *about = MenuAction(*w, "miHilfe", "actAbout");
    ASSERT_TRUE(about);
    QStringList texts;
    // The texts are collected inside the handler and compared after it, when the dialog may be
    // gone.
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &a = dynamic_cast<TfrmAbout &>(d);
        texts << a.windowTitle() << a.lblProgName->text() << a.lblSubTitle->text() << a.lblVersionCaption->text()
              << a.lblVersion->text() << a.lblDateCaption->text() << a.lblDate->text() << a.btnOk->text();
        a.show();
        a.grab().save(QStringLiteral(VNT_BINARY_DIR "/about_box.png"));
        a.btnOk->click();
        return a.result();
    });
    about->trigger();
    const TVersionTexts &v = VersionTexts();
    EXPECT_EQ(texts, (QStringList{"Über Vantrel", "Vantrel", "Vantrel für relationale Datenbanken", "Version:",
                                  Q(v.FileVersion), "Datum:", Q(v.ReleaseDate), "Ok"}));
    // Without this an empty version would pass the comparison above, since both sides come from
    // the same source.
    EXPECT_FALSE(v.FileVersion.empty());
}

TEST_F(ShellTest, TheWindowMenuListsAndRaisesOpenToolWindows)
{
    WriteSettings(false);
    auto w = Start();
    ASSERT_TRUE(w->miFenster);
    // With no tool window open the whole menu is hidden, not merely empty.
    EXPECT_FALSE(w->miFenster->menuAction()->isVisible());
    // Two windows with the same caption: both listed, each item its own window.
    auto *first = vntCreateForm<TfrmVLForm>(nullptr);
    auto *second = vntCreateForm<TfrmVLForm>(nullptr);
    for (TfrmVLForm *f : {first, second}) {
        f->setWindowTitle(QStringLiteral("Tabelle orders"));
        f->show();
    }
    // Picks the window entries by the start of their object name, as the menu may hold other
    // actions. It is called anew for each check because the entries change as windows come and go.
    auto items = [&] {
        QList<QAction *> r;
        for (QAction *a : w->miFenster->actions())
            if (a->objectName().startsWith(QStringLiteral("Formular")))
                r << a;
        return r;
    };
    // Opening, renaming and closing windows reach the menu through the event loop, so each change
    // is waited for.
    ASSERT_TRUE(test::WaitUntil([&] { return items().size() == 2; }, 5000));
    EXPECT_TRUE(w->miFenster->menuAction()->isVisible());
    EXPECT_EQ(items()[0]->text(), QStringLiteral("Tabelle orders"));
    EXPECT_EQ(items()[1]->text(), QStringLiteral("Tabelle orders"));
    EXPECT_EQ(items()[0]->objectName(), QStringLiteral("Formular0"));

    // A minimised window chosen from the menu comes back at normal size.
    const int pos = TdmChild::Instance().FindChild(first);
    ASSERT_GE(pos, 0);
    first->showMinimized();
    QAction *item = nullptr;
    for (QAction *a : items())
        if (a->data().toInt() == pos)
            item = a;
    ASSERT_TRUE(item);
    item->trigger();
    EXPECT_FALSE(first->isMinimized());
    EXPECT_TRUE(first->isVisible());

    // A caption change reaches its item only.
    first->setWindowTitle(QStringLiteral("Debugger p_calc"));
    // Looked up again in case raising the window has changed its position.
    const int now = TdmChild::Instance().FindChild(first);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
            for (QAction *a : items())
                if (a->data().toInt() == now)
                    return a->text() == QStringLiteral("Debugger p_calc");
            return false;
        },
        5000));
    QStringList captions;
    for (QAction *a : items())
        captions << a->text();
    // Sorted because the order of the entries is not what is tested here.
    captions.sort();
    EXPECT_EQ(captions, (QStringList{"Debugger p_calc", "Tabelle orders"}));

    second->Destroy();
    ASSERT_TRUE(test::WaitUntil([&] { return items().size() == 1; }, 5000));
    first->Destroy();
    ASSERT_TRUE(test::WaitUntil([&] { return items().isEmpty(); }, 5000));
}

TEST_F(ShellTest, PaneSizesSurviveARestart)
{
    WriteSettings(false);
    // Moves the handle between the first two panes to a position given in the splitter's
    // coordinates. Mouse events use the handle's own, so its offset is taken away: with the handle
    // at 250 and a target of 300 the move ends at 50. The press is at the handle's centre, which
    // shifts the result by a few pixels, hence the tolerances below.
    auto drag = [](QSplitter *split, int to) {
        QSplitterHandle *h = split->handle(1);
        const QPoint start(h->width() / 2, h->height() / 2);
        const QPoint end = split->orientation() == Qt::Horizontal ? QPoint(to - h->x(), start.y())
                                                                  : QPoint(start.x(), to - h->y());
        QMouseEvent press(QEvent::MouseButtonPress, start, h->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        // A move event names no button of its own but carries the left one as held down; without
        // that it would not count as a drag.
        QMouseEvent move(QEvent::MouseMove, end, h->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, end, h->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        // Sent directly and handled before the call returns, so the settings can be read right
        // after a drag.
        QApplication::sendEvent(h, &press);
        QApplication::sendEvent(h, &move);
        QApplication::sendEvent(h, &release);
    };
    int treeWidth = 0, depend = 0, info = 0;
    {
        auto w = Start();
        // The information pages show below the inspector once they have a page.
        w->SetDBSizePage(new QLabel(QStringLiteral("Größen")), QStringLiteral("Speicherplatz"));
        ASSERT_TRUE(w->spInfo && w->pcInfo->isVisible());
        EXPECT_NEAR(w->pcInfo->height(), w->spInfo->height() * 35 / 100, 3) << "InfoHeight starts at 35 percent";
        // The information pane lies below the handle: a handle at 45 percent of the height leaves
        // it 55, which is the share stored.
        drag(w->spInfo, w->spInfo->height() * 45 / 100);
        info = w->Settings()->InfoHeight;
        EXPECT_NEAR(info, 55, 3);
        auto *main = qobject_cast<QSplitter *>(w->centralWidget());
        ASSERT_TRUE(main && w->spDepend);
        drag(main, main->width() * 30 / 100);
        treeWidth = w->Settings()->TreeWidth;
        EXPECT_NEAR(treeWidth, 30, 2);
        // A splitter dragged to nearly nothing stores 10 percent.
        auto *left = w->vstServer->parentWidget();
        auto *leftSplit = qobject_cast<QSplitter *>(left);
        ASSERT_TRUE(leftSplit);
        drag(leftSplit, 1);
        EXPECT_EQ(w->Settings()->TreeHeight, 10);
        // The splitter sits on a page of its own, which has to be the current one to have a real
        // width to drag in.
        w->pcProperties->setCurrentWidget(w->spDepend->parentWidget());
        drag(w->spDepend, w->spDepend->width() * 70 / 100);
        depend = w->Settings()->DependWidth;
        EXPECT_NEAR(depend, 70, 3);
        // The first window is closed and destroyed before the second starts, so the second can
        // know the shares only from what was stored.
        w->close();
    }
    auto w = Start();
    // The page itself is not remembered, just its share of the height, so it is added again to
    // make the pane show.
    w->SetDBSizePage(new QLabel(QStringLiteral("Größen")), QStringLiteral("Speicherplatz"));
    EXPECT_EQ(w->Settings()->InfoHeight, info);
    EXPECT_NEAR(w->pcInfo->height(), w->spInfo->height() * info / 100, 3);
    EXPECT_EQ(w->Settings()->TreeWidth, treeWidth);
    EXPECT_EQ(w->Settings()->TreeHeight, 10);
    EXPECT_EQ(w->Settings()->DependWidth, depend);
    auto *main = qobject_cast<QSplitter *>(w->centralWidget());
    EXPECT_NEAR(main->sizes().value(0), main->width() * treeWidth / 100, 2);
    // 10 percent of the left panel is less than the tree's minimum of 60 pixels
    // (or the least the tree itself can be shown in).
    EXPECT_GE(w->vstServer->height(), 60);
    EXPECT_LE(w->vstServer->height(), std::max(60, w->vstServer->minimumSizeHint().height()));
    // A resize keeps the shares.
    w->resize(1200, 800);
    // Lets the layout settle before measuring. The share is kept, not the pixels: at 30 percent a
    // pane of 300 in a width of 1000 becomes 360 in 1200.
    QApplication::processEvents();
    EXPECT_NEAR(main->sizes().value(0), main->width() * treeWidth / 100, 2);
}

TEST_F(ShellTest, KeysReachTheActiveEditorFrameFromAnywhereInTheWindow)
{
    test::AddTreeDefinition("Keys", "localhost");
    WriteSettings(false);
    auto w = Start();
    TVNTTreeNode *server = w->ServerNode("Keys");
    // The "sales" node is a child of the server node and is looked up after connecting. The editor
    // frame at index 1 is then made the current one, since the keys are meant for the active
    // frame.
    ASSERT_TRUE(server && w->DoConnect(server));
    w->FocusNode(test::ChildNamed(server, "sales"));
    TfraSql *fra = w->EditorTabs->FraByIndex(1);
    ASSERT_TRUE(fra);
    w->pcSql->setCurrentIndex(1);
    ASSERT_EQ(w->EditorTabs->CurFra(), fra);
    std::map<QAction *, int> runs;
    // Serves both as the list of watched actions and as the labels for failure messages.
    std::map<QAction *, const char *> names = {
        {fra->actSaveToFile, "save"}, {fra->actEditCopy, "copy"}, {fra->actEditPaste, "paste"},
        {fra->actSearchNext, "next"}, {fra->actNULLFields, "nulls"}, {fra->actAddDS, "add"},
    };
    for (auto &[a, n] : names) {
        // The init capture is needed because a structured binding cannot be captured by its plain
        // name before C++20.
        QObject::connect(a, &QAction::triggered, w.get(), [&runs, a = a] { ++runs[a]; });
    }
    // Modifiers have to match exactly: Ctrl+S saves, but Ctrl+Shift+S runs nothing. Plus with
    // Ctrl+Shift counts only from the keypad, which the last two rows tell apart.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QAction *expected; // null: nothing runs
    } cases[] = {
        {Qt::Key_S, Qt::ControlModifier, fra->actSaveToFile},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, fra->actEditCopy},
        {Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, nullptr},
        {Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, fra->actEditPaste},
        {Qt::Key_F3, Qt::NoModifier, fra->actSearchNext},
        {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, fra->actNULLFields},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier, fra->actAddDS},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.mods).toString().toStdString());
        // The key is pressed in the tree, away from the editor, so a frame's action can run only
        // if the window passes the key on.
        w->vstServer->setFocus();
        // A disabled action ignores its trigger, and its state may have changed since the last
        // case, so all are enabled again right before the key.
        for (auto &[a, n] : names)
            a->setEnabled(true);
        runs.clear();
        QTest::keyClick(w->vstServer, Qt::Key(c.key), c.mods);
        // Looks at all watched actions, so a key that runs a second one besides the expected one
        // fails as well.
        for (auto &[a, n] : names)
            EXPECT_EQ(runs[a], a == c.expected ? 1 : 0) << n;
    }

    // A key that ran nothing goes on to the focused control; one that ran something does not.
    struct TKeyCount : QObject {
        int f7 = 0, save = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress) {
                const int key = static_cast<QKeyEvent *>(e)->key();
                f7 += key == Qt::Key_F7;
                save += key == Qt::Key_S;
            }
            return false;
        }
    } seen;
    w->vstServer->installEventFilter(&seen);
    w->vstServer->setFocus();
    // Has to be enabled: if saving could not run, the key would rightly go on to the tree and the
    // count would not be 0.
    fra->actSaveToFile->setEnabled(true);
    QTest::keyClick(w->vstServer, Qt::Key_F7);
    QTest::keyClick(w->vstServer, Qt::Key_S, Qt::ControlModifier);
    w->vstServer->removeEventFilter(&seen);
    EXPECT_EQ(seen.f7, 1);
    EXPECT_EQ(seen.save, 0);

    // While the FTP page shows, its own keys go to it first; Esc then asks nothing else.
    int ftpKeys = 0, ftpCancels = 0;
    bool ftpPage = false;
    // These hooks refer to local variables that are destroyed before the window, which is why they
    // are taken out again at the end.
    w->FtpPageShowing = [&] { return ftpPage; };
    // Claims F7 and declines the rest, so the return value tells the window whether the key is
    // used up.
    w->FtpHandleKey = [&](QKeyEvent *e) { return e->key() == Qt::Key_F7 ? ++ftpKeys > 0 : false; };
    w->FtpCancel = [&] { ++ftpCancels; };
    w->vstServer->setFocus();
    QTest::keyClick(w->vstServer, Qt::Key_Escape);
    // With the FTP page hidden, Esc reaches the cancel hook.
    EXPECT_EQ(ftpCancels, 1);
    ftpPage = true;
    QTest::keyClick(w->vstServer, Qt::Key_F7);
    QTest::keyClick(w->vstServer, Qt::Key_Escape);
    EXPECT_EQ(ftpKeys, 1);
    // Still 1 from before: with the page showing, Esc does not call the cancel hook, although the
    // page's own handler declined the key.
    EXPECT_EQ(ftpCancels, 1);
    w->FtpPageShowing = nullptr;
    w->FtpHandleKey = nullptr;
    w->FtpCancel = nullptr;
}

TEST_F(ShellTest, OldLogFilesArePackedReadBackAndRemoved)
{
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>();
    auto *impl = dynamic_cast<TLogFileImpl *>(log.get());
    ASSERT_TRUE(impl);
    // The closing slash is needed because file names are appended to the folder as plain text.
    const std::string folder = dir.filePath(QStringLiteral("Logdateien/")).toStdString();
    // The archive folder does not exist yet: it is made.
    const std::string archive = dir.filePath(QStringLiteral("Archiv/")).toStdString();
    QDir().mkpath(Q(folder));
    // Set before the window is created, since its start is what packs the old files.
    impl->SetFolders(folder, archive);
    impl->SetProgramName("vantrel");
    const TDateTime now = Now();
    // The name carries the date, and the time is read once so that all four names count back from
    // the same moment.
    const std::string old = "vantrel" + DateString(now - 10) + ".log";
    const std::string older = "vantrel" + DateString(now - 11) + ".log";
    const std::string blocked = "vantrel" + DateString(now - 12) + ".log";
    const std::string today = "vantrel" + DateString(now) + ".log";
    QByteArray bytes;
    for (int i = 0; i < 2000; ++i)
        bytes += "10:00:00 - EXEC: SELECT " + QByteArray::number(i) + "\r\n";
    for (const std::string &n : {old, older, blocked, today}) {
        QFile f(Q(folder + n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Each file opens with its own name, so an archive holding the wrong log would show up
        // when read back.
        f.write(Q(n).toUtf8() + "\r\n" + bytes);
    }
    // Where one archive should go, a folder of that name: it cannot be written.
    const std::string blockedZip = LogArchiveName(archive, ".log", blocked);
    // Also creates the archive folder as the parent, so it already exists with ordinary
    // permissions when packing begins.
    QDir().mkpath(Q(blockedZip));
    WriteSettings(false);
    auto w = Start();

    QStringList kept{Q(blocked), Q(today)};
    kept.sort();
    // A log is deleted only after its archive was written: the blocked one stays although it is
    // the oldest, and today's is still in use.
    EXPECT_EQ(QDir(Q(folder)).entryList(QDir::Files, QDir::Name), kept);
    // Read back by another reader than ours.
    for (const std::string &n : {old, older}) {
        const std::string zip = LogArchiveName(archive, ".log", n);
        // The archive's name is "log" followed by the log's name with its last 4 characters,
        // ".log", replaced by ".zip".
        EXPECT_EQ(zip, archive + "log" + n.substr(0, n.size() - 4) + ".zip");
        QProcess unzip;
        // The entry is asked for by its bare file name, so it must be stored without a folder.
        // Python's reader also verifies the entry's checksum and exits with an error on a damaged
        // one.
        unzip.start(QStringLiteral("/usr/bin/python3"),
                    {"-c", "import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))",
                     Q(zip), Q(n)});
        ASSERT_TRUE(unzip.waitForFinished(30000));
        EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
        EXPECT_EQ(unzip.readAllStandardOutput(), Q(n).toUtf8() + "\r\n" + bytes) << n;
        // As private as the logs they hold, in a folder only the owner opens (it existed with 0755).
        struct stat st;
        ASSERT_EQ(::stat(zip.c_str(), &st), 0);
        // The mask drops the file type from the mode and keeps the permission bits along with the
        // set-id and sticky bits, so none of those may be set either.
        EXPECT_EQ(st.st_mode & 07777, 0600u) << zip;
    }
    struct stat st;
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    // The folder was there before packing, so its permissions must have been tightened and not
    // just chosen when it was made.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}
