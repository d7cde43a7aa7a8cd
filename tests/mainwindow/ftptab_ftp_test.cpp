// The FTP tab against a real FTP server on loopback, plain and with explicit
// TLS: copy and move both ways with the function keys, binary files unchanged
// after a round trip, folders made and deleted, the overwrite answers, names
// that would lead out of the local folder, a failed move and a cancelled copy.
#include "core/VNTFtp.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow_fixture.h"
#include "support/ftp_server.h"
#include "ui/Ueberschreiben.h"
#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTExplainWnd.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Connect() checks that this password appears nowhere in the log, so no file, folder or message in
// a test that uses it may contain the same text.
const char *kUser = "tester";
const char *kPassword = "ftp-Pa55";

// Every byte value, CR and LF among them, in an order that is not periodic.
QByteArray BinaryData(int size, int seed)
{
    QByteArray b(size, '\0');
    // The state must not start at zero: shifts and xors turn 0 into 0 again, and the whole block
    // would be zeros. The small seeds used here keep it non-zero, and different seeds give files
    // that cannot be mistaken for one another.
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = static_cast<char>(x & 0xff);
    }
    return b;
}

// Returns void because ASSERT_TRUE needs it. A failed open ends only this helper, not the test
// that called it. The data is flushed when `f` is closed by its destructor.
void Write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

// A file that cannot be opened gives a marker instead of an empty array, so a missing file and an
// empty one lead to different results in a comparison.
QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Keeps the pane's order and its ".." entry, so comparing the result checks the sorting as well as
// the content. A cleared pane gives an empty vector.
std::vector<std::string> PaneNames(const TFileList *fl)
{
    std::vector<std::string> out;
    for (const TFindData &f : fl->Items())
        out.push_back(f.Name);
    return out;
}

// Scripts an input box: the text is copied into the closure because it is used only when the
// dialog opens later. With QDialog::Rejected the text is typed and then cancelled. The dialog must
// have a line edit named "edtValue".
std::function<int(QDialog &)> Typed(const QString &text, int result = QDialog::Accepted)
{
    return [text, result](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(text);
        return result;
    };
}

// Answers the overwrite question with one of its buttons.
std::function<int(QDialog &)> Overwrite(QPushButton *TfrmUeberschreiben::*button)
{
    // Clicking the real button runs the dialog's own handler, and the result it leaves is handed
    // back. Any other kind of dialog is rejected, so a script out of step does not press a button
    // that is not there.
    return [button](QDialog &d) {
        auto *q = qobject_cast<TfrmUeberschreiben *>(&d);
        if (!q)
            return int(QDialog::Rejected);
        (q->*button)->click();
        return q->result();
    };
}

// One window, one scripted prompter and one server per test. The parameter chooses the connection:
// false is plain FTP, true is explicit TLS. Files a test expects in the remote listing have to be
// written before Connect(), or the pane must be refreshed afterwards.
class FtpTabServer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        test::StartProgramOnce();
        ASSERT_TRUE(dir.isValid() && root.isValid() && local.isValid());
        // Installed before the window is built, so questions are answered from the script and do
        // not block on a modal dialog.
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        TMainOptions options;
        options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
        options.DefinitionsWhenEmpty = false;
        w = std::make_unique<TfrmMain>(options);
        w->resize(1000, 700);
        w->show();
        // The page has to be shown before FtpTab is read, because the tab is built only when its
        // page first appears.
        w->pcProperties->setCurrentWidget(w->tsFtp);
        tab = w->FtpTab;
        ASSERT_TRUE(tab);
        tab->DirList()->SetCurDir(local.path());
    }
    void TearDown() override
    {
        // The window goes while the prompter is still installed. `tab` points into that window and
        // must not be used after this.
        w.reset();
        SetPrompter(nullptr);
    }
    void Connect()
    {
        // The server starts first because the port field below is filled from server.port(). As in
        // Write(), a failed assertion here leaves only this helper.
        ASSERT_TRUE(server.start(root.path().toStdString(), kUser, kPassword, GetParam())) << server.errors();
        tab->cbeFtpHost->setEditText(QStringLiteral("127.0.0.1"));
        tab->edtFtpUser->setText(QString::fromLatin1(kUser));
        tab->edtFtpPassword->setText(QString::fromLatin1(kPassword));
        tab->cbxSSL->setChecked(GetParam());
        tab->edtFtpPort->setText(QString::number(server.port()));
        tab->Ftp().SetProxy(std::string(), 0);
        if (GetParam())
            prompter->answers.push_back(mrYes); // trust the test server's own certificate
        QTest::mouseClick(tab->btnFtpConnect, Qt::LeftButton);
        // Checked without waiting: the connection is complete, listing included, by the time the
        // click returns.
        ASSERT_TRUE(tab->Ftp().GetConnected()) << Log().toStdString();
        EXPECT_FALSE(Log().contains(QLatin1String(kPassword)));
    }
    // Focuses `name` in a pane and presses a key there.
    void Press(int pane, const char *name, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        tab->SetFTPWindow(pane);
        TFileList *fl = pane == TFtpTab::RemotePane ? tab->flLeft : tab->flRight;
        // Marks left by an earlier step would make the key act on those entries instead of on the
        // one focused here.
        fl->ClearSelection();
        fl->SelectItem(QString::fromLatin1(name));
        // Guards the key press: if `name` is not listed, the helper stops before, say, F8 reaches
        // whatever entry happens to have the focus.
        ASSERT_EQ(fl->Item(fl->ItemIndex()).Name, name);
        QTest::keyClick(fl->ListBox(), key, mods);
    }
    // Replaces earlier marks by the entries named. Names that are not in the pane are passed over
    // silently, so the listing must be up to date before this is called.
    void Mark(TFileList *fl, std::initializer_list<const char *> names)
    {
        fl->ClearSelection();
        for (int i = 0; i < fl->Count(); ++i)
            for (const char *n : names)
                if (fl->Item(i).Name == n)
                    fl->SetSelected(i, true);
    }
    // The text grows over the whole test, so a line found here may come from any earlier step.
    QString Log() const { return w->mmoMessages->toPlainText(); }
    // R and L give paths on disk, in the server's root and in the local folder. The server side is
    // thus checked directly, without asking the FTP client under test.
    QString R(const char *name) const { return root.filePath(QString::fromLatin1(name)); }
    QString L(const char *name) const { return local.filePath(QString::fromLatin1(name)); }

    // Members are destroyed in reverse order, so the folders outlive both the server that serves
    // them and the window that lists them.
    QTemporaryDir dir, root, local;
    test::FtpServerFixture server;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    std::unique_ptr<TfrmMain> w;
    TFtpTab *tab = nullptr;
};

TEST_P(FtpTabServer, CopyMoveAndFoldersWithTheFunctionKeys)
{
    const QByteArray down = BinaryData(200000, 1), up = BinaryData(150000, 2);
    Write(R("data.bin"), down);
    Write(R("keep.txt"), "line 1\nline 2\n");
    QDir(root.path()).mkdir(QStringLiteral("sub"));
    Write(L("up.bin"), up);
    Write(L("mv-up.txt"), "going up\n");
    Connect();
    // The parent entry comes first, then folders, then files by name. Later steps count on these
    // positions.
    EXPECT_EQ(PaneNames(tab->flLeft), (std::vector<std::string>{"..", "sub", "data.bin", "keep.txt"}));
    EXPECT_EQ(tab->flLeft->Directory(), QStringLiteral("/"));
    EXPECT_EQ(tab->ActivePane(), TFtpTab::RemotePane);

    // F5 from the server: the bytes and the server's last-write time arrive.
    Press(TFtpTab::RemotePane, "data.bin", Qt::Key_F5);
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("Datei/Verzeichnis data.bin kopieren?"));
    // Compared inside EXPECT_TRUE so that a failure does not print 200,000 bytes.
    EXPECT_TRUE(Read(L("data.bin")) == down);
    // Index 2 is data.bin: ".." is 0 and "sub" is 1.
    const TFindData &listed = tab->flLeft->Item(2);
    EXPECT_EQ(QFileInfo(L("data.bin")).lastModified().toSecsSinceEpoch(), DateTimeToUnixTime(listed.WriteTime));
    EXPECT_TRUE(tab->pnlDownload->isHidden());

    // F5 to the server and back again: the same bytes.
    Press(TFtpTab::LocalPane, "up.bin", Qt::Key_F5);
    EXPECT_TRUE(Read(R("up.bin")) == up);
    // Without the original gone, the comparison after the download could succeed on the file that
    // was never replaced. Ctrl+R then makes the pane read the folder again.
    QFile::remove(L("up.bin"));
    QTest::keyClick(tab->flRight->ListBox(), Qt::Key_R, Qt::ControlModifier);
    Press(TFtpTab::RemotePane, "up.bin", Qt::Key_F5);
    EXPECT_TRUE(Read(L("up.bin")) == up);

    // F6 both ways: the source goes once the copy is there.
    Press(TFtpTab::LocalPane, "mv-up.txt", Qt::Key_F6);
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("Datei/Verzeichnis mv-up.txt verschieben?"));
    EXPECT_EQ(Read(R("mv-up.txt")), "going up\n");
    EXPECT_FALSE(QFile::exists(L("mv-up.txt")));
    Press(TFtpTab::RemotePane, "keep.txt", Qt::Key_F6);
    EXPECT_EQ(Read(L("keep.txt")), "line 1\nline 2\n");
    EXPECT_FALSE(QFile::exists(R("keep.txt")));
    // No refresh is requested here: the pane has to follow each operation by itself. up.bin is
    // still listed because F5 copied it, while keep.txt left with F6.
    EXPECT_EQ(PaneNames(tab->flLeft), (std::vector<std::string>{"..", "sub", "data.bin", "mv-up.txt", "up.bin"}));

    // F7 and F8 on the server.
    prompter->dialogs.push_back(Typed(QStringLiteral("newdir")));
    // "sub" only receives the focus. The new folder belongs in the directory shown, which is why
    // it is looked for beside "sub" and not inside it.
    Press(TFtpTab::RemotePane, "sub", Qt::Key_F7);
    EXPECT_TRUE(QDir(R("newdir")).exists());
    Press(TFtpTab::RemotePane, "newdir", Qt::Key_F8);
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("Datei/Verzeichnis newdir löschen?"));
    EXPECT_FALSE(QDir(R("newdir")).exists());
    Mark(tab->flLeft, {"mv-up.txt", "up.bin"});
    // Sent straight to the list box, since Press() would clear the two marks first.
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_F8);
    EXPECT_FALSE(QFile::exists(R("mv-up.txt")) || QFile::exists(R("up.bin")));
    EXPECT_EQ(PaneNames(tab->flLeft), (std::vector<std::string>{"..", "sub", "data.bin"}));

    // Into a server folder and back up: the folder one came from is focused.
    Press(TFtpTab::RemotePane, "sub", Qt::Key_Return);
    EXPECT_EQ(tab->flLeft->Directory(), QStringLiteral("/sub"));
    // "sub" is empty, so ".." is the only entry and holds the focus; Return therefore goes up.
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_Return);
    EXPECT_EQ(tab->flLeft->Directory(), QStringLiteral("/"));
    EXPECT_EQ(tab->flLeft->Item(tab->flLeft->ItemIndex()).Name, "sub");

    if (!GetParam())
        w->grab().save(QStringLiteral(VNT_BINARY_DIR "/ftptab.png"));
    // The popup's file information: the server's listing text.
    tab->actFTPFileInfo->trigger();
    // Fatal on failure because the next line dereferences the pointer.
    ASSERT_NE(ExistingExplainWindow(), nullptr);
    // The focus is on "sub", yet data.bin is expected: the text covers the listing and not just
    // the focused entry.
    EXPECT_TRUE(ExistingExplainWindow()->smmoExplain->text().contains(QLatin1String("data.bin")));
    // This window is reached through a free function and not through `w`, so it is removed here to
    // keep it from reaching the next test.
    delete ExistingExplainWindow();
    QTest::mouseClick(tab->btnFTPDisconnect, Qt::LeftButton);
    EXPECT_FALSE(tab->Ftp().GetConnected());
    // A disconnected pane is fully empty, without even the ".." entry.
    EXPECT_EQ(tab->flLeft->Count(), 0);
    EXPECT_TRUE(tab->actFTPConnect->isEnabled());
}

TEST_P(FtpTabServer, ThePortFieldAndALogThatHidesOnlyThePasswordField)
{
    // A password that is also the name of a folder the user goes into.
    const char *password = "Pa55wort";
    QDir(root.path()).mkdir(QLatin1String(password));
    Write(R("Pa55wort/inside.txt"), "inside\n");
    // Connect() is not used because it forbids the password anywhere in the log, and here the
    // folder of the same name is expected there.
    ASSERT_TRUE(server.start(root.path().toStdString(), kUser, password, GetParam())) << server.errors();
    tab->cbeFtpHost->setEditText(QStringLiteral("127.0.0.1"));
    tab->edtFtpUser->setText(QString::fromLatin1(kUser));
    tab->edtFtpPassword->setText(QString::fromLatin1(password));
    tab->cbxSSL->setChecked(GetParam());
    tab->Ftp().SetProxy(std::string(), 0);

    // A port that is no port is named, and nothing is connected.
    tab->edtFtpPort->setText(QStringLiteral("21x"));
    QTest::mouseClick(tab->btnFtpConnect, Qt::LeftButton);
    EXPECT_FALSE(tab->Ftp().GetConnected());
    EXPECT_TRUE(Log().contains(QStringLiteral("Der Port \"21x\" ist keine Zahl"))) << Log().toStdString();
    EXPECT_TRUE(tab->actFTPConnect->isEnabled());

    // A port nobody listens on: the failure in German words, without the library's chatter.
    {
        // Listening without a port number lets the system pick a free one. Closing the socket
        // leaves a number with no listener behind it, so the connect is refused.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        tab->edtFtpPort->setText(QString::number(port));
        QTest::mouseClick(tab->btnFtpConnect, Qt::LeftButton);
        EXPECT_FALSE(tab->Ftp().GetConnected());
        EXPECT_TRUE(Log().contains(QStringLiteral("Keine Verbindung zum FTP-Server 127.0.0.1"))) << Log().toStdString();
    }

    // The server's own port, typed into the tab.
    tab->edtFtpPort->setText(QString::number(server.port()));
    if (GetParam())
        prompter->answers.push_back(mrYes); // trust the test server's own certificate
    QTest::mouseClick(tab->btnFtpConnect, Qt::LeftButton);
    ASSERT_TRUE(tab->Ftp().GetConnected()) << Log().toStdString();
    Press(TFtpTab::RemotePane, password, Qt::Key_Return);
    EXPECT_EQ(tab->flLeft->Directory(), QStringLiteral("/Pa55wort"));
    EXPECT_EQ(PaneNames(tab->flLeft), (std::vector<std::string>{"..", "inside.txt"}));

    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("PASS ******"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("PASS Pa55wort"))) << log.toStdString();
    // The folder's name stays readable wherever the protocol names it.
    EXPECT_TRUE(log.contains(QStringLiteral("CWD Pa55wort")) || log.contains(QStringLiteral("/Pa55wort")))
        << log.toStdString();
    // Each mask must belong to a PASS line. If the folder name were masked too, a line such as
    // "CWD ******" would raise the first count by one and leave the second as it was.
    EXPECT_EQ(log.count(QStringLiteral("******")), log.count(QStringLiteral("PASS ******"))) << log.toStdString();
    // The protocol dialogue only: none of the client library's own remarks.
    for (const char *chatter : {"Failed to connect", "inet_ntop", "left intact", "Trying ", "Connected to"})
        EXPECT_FALSE(log.contains(QLatin1String(chatter))) << chatter << "\n" << log.toStdString();
    if (!GetParam())
        w->grab().save(QStringLiteral(VNT_BINARY_DIR "/ftptab_port.png"));
}

TEST_P(FtpTabServer, AKilledServerLeavesTheTabDisconnectedAndConnectReachesARestartedOne)
{
    Write(R("a.txt"), "remote a");
    Connect();
    // Makes sure the action really was disabled, so that finding it enabled later shows a change.
    ASSERT_FALSE(tab->actFTPConnect->isEnabled());
    server.stop();
    // The next command finds the control connection gone.
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_R, Qt::ControlModifier);
    // The pane may be cleared only after the key press has returned, hence the wait. The checks
    // below rely on it having finished.
    EXPECT_TRUE(test::WaitUntil([&] { return tab->flLeft->Count() == 0; })) << PaneNames(tab->flLeft).size();
    EXPECT_FALSE(tab->Ftp().GetConnected());
    EXPECT_TRUE(tab->actFTPConnect->isEnabled());
    EXPECT_FALSE(tab->actFTPDisconnect->isEnabled());
    EXPECT_FALSE(tab->actFtpCopy->isEnabled());

    // "Verbinden" again, to the server started anew.
    ASSERT_TRUE(server.start(root.path().toStdString(), kUser, kPassword, GetParam())) << server.errors();
    // The restarted server may listen on another port, so the field is filled again. The root
    // folder is the same one, which is why a.txt is listed once more.
    tab->edtFtpPort->setText(QString::number(server.port()));
    if (GetParam())
        prompter->answers.push_back(mrYes); // its certificate is a new one
    QTest::mouseClick(tab->btnFtpConnect, Qt::LeftButton);
    ASSERT_TRUE(tab->Ftp().GetConnected()) << Log().toStdString();
    EXPECT_EQ(PaneNames(tab->flLeft), (std::vector<std::string>{"..", "a.txt"}));
    EXPECT_TRUE(tab->actFTPDisconnect->isEnabled());
}

// Runs every FtpTabServer test twice. The returned word becomes part of the test's name, where
// GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, FtpTabServer, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Tls" : "Plain"; });

// A suite of its own, because parameters are assigned per suite: tests placed here get the same
// fixture without the TLS run. They stay TEST_P since Connect() reads GetParam().
class FtpTabPlain : public FtpTabServer {};

TEST_P(FtpTabPlain, OverwriteAnswersHoldForOneOperation)
{
    for (const char *n : {"r1.txt", "r2.txt", "r3.txt"})
        Write(R(n), QByteArray("remote ") + n);
    Write(L("r2.txt"), "local r2");
    Connect();
    // SetUp() pointed the pane at the folder before r2.txt was written, so it has to be listed
    // again.
    tab->RefreshPane(TFtpTab::LocalPane);

    // Three marked, the second exists and is skipped.
    prompter->dialogs.push_back(Overwrite(&TfrmUeberschreiben::btnNein));
    tab->SetFTPWindow(TFtpTab::RemotePane);
    Mark(tab->flLeft, {"r1.txt", "r2.txt", "r3.txt"});
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_F5);
    EXPECT_EQ(prompter->asked.back().text, QStringLiteral("3 Dateien/Verzeichnisse kopieren?"));
    // dialogTitles counts over the whole test. Only r2.txt exists on both sides, so three files
    // raise one dialog.
    EXPECT_EQ(prompter->dialogTitles.size(), 1);
    EXPECT_EQ(Read(L("r1.txt")), "remote r1.txt");
    EXPECT_EQ(Read(L("r2.txt")), "local r2");
    EXPECT_EQ(Read(L("r3.txt")), "remote r3.txt");

    // "Alle älteren überschr.": the older target is replaced, the newer one kept without a question.
    Write(L("r3.txt"), "old local r3");
    Write(L("r1.txt"), "new local r1");
    // setFileTime() needs an open file, and ReadWrite opens it without truncating the content. The
    // times are set after writing, since a write would move them to the present again.
    QFile old(L("r3.txt")), fresh(L("r1.txt"));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite) && fresh.open(QIODevice::ReadWrite));
    // Twenty years back and one year ahead leave no doubt which side of the server file's time
    // each target is on, whatever the time zone or rounding of the listing.
    old.setFileTime(QDateTime::currentDateTime().addYears(-20), QFileDevice::FileModificationTime);
    fresh.setFileTime(QDateTime::currentDateTime().addYears(1), QFileDevice::FileModificationTime);
    old.close();
    fresh.close();
    tab->RefreshPane(TFtpTab::LocalPane);
    prompter->dialogs.push_back(Overwrite(&TfrmUeberschreiben::btnAeltere));
    Mark(tab->flLeft, {"r1.txt", "r3.txt"});
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_F5);
    // Both files conflict but only one dialog was added, 1 + 1 = 2, so the first answer covered
    // the second file too. A total of 3 would mean it was asked again.
    EXPECT_EQ(prompter->dialogTitles.size(), 2);
    EXPECT_EQ(Read(L("r3.txt")), "remote r3.txt");
    EXPECT_EQ(Read(L("r1.txt")), "new local r1");

    // "Umbenennen": the file arrives under the new name; a cancelled name stops the rest.
    prompter->dialogs.push_back(Overwrite(&TfrmUeberschreiben::btnUmbenennen));
    prompter->dialogs.push_back(Typed(QStringLiteral("r2-new.txt")));
    Press(TFtpTab::RemotePane, "r2.txt", Qt::Key_F5);
    EXPECT_EQ(Read(L("r2-new.txt")), "remote r2.txt");
    EXPECT_EQ(Read(L("r2.txt")), "local r2");
    Write(R("r0.txt"), "remote r0");
    // r0.txt was written straight into the server's folder, so the pane must list it before Mark()
    // can find it.
    tab->RefreshPane(TFtpTab::RemotePane);
    prompter->dialogs.push_back(Overwrite(&TfrmUeberschreiben::btnUmbenennen));
    prompter->dialogs.push_back(Typed(QStringLiteral("ignored"), QDialog::Rejected));
    Mark(tab->flLeft, {"r0.txt", "r3.txt"});
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_F5);
    // Two dialogs up to "Alle älteren", two for r2.txt and two for r3.txt make 6.
    EXPECT_EQ(prompter->dialogTitles.size(), 6);
    // r0.txt has no local counterpart and raises no question of its own; its absence shows that
    // the name cancelled for r3.txt stopped the whole operation.
    EXPECT_FALSE(QFile::exists(L("r0.txt")));
    EXPECT_FALSE(QFile::exists(L("ignored")));
}

TEST_P(FtpTabPlain, NamesNeverLeadOutOfTheLocalFolder)
{
    Write(R("a.bin"), "a");
    Write(L("a.bin"), "local a");
    Connect();
    tab->RefreshPane(TFtpTab::LocalPane);
    // The parent of the local folder, where "../evil.bin" would land. "sub/../../evil.bin" ends
    // there too: the first ".." cancels "sub", the second leaves the folder.
    const QString outside = QFileInfo(local.path()).dir().path();
    // A listing the server sent with such a name (the client drops them; the tab checks again).
    for (const char *name : {"../evil.bin", "/tmp/evil.bin", "sub/../../evil.bin", ".."}) {
        SCOPED_TRACE(name);
        TFindData fd;
        fd.Name = name;
        fd.Size = 1;
        fd.IconIndex = 0;
        tab->flLeft->AddItem(fd);
        tab->SetFTPWindow(TFtpTab::RemotePane);
        tab->flLeft->ClearSelection();
        // Selected by position, because the name ".." would also match the ordinary parent entry.
        // This relies on AddItem() appending at the end.
        tab->flLeft->SetSelected(tab->flLeft->Count() - 1, true);
        QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_F6);
        EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/evil.bin")));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/evil.bin")));
    }
    // The server has no such files, so the checks in the loop would also hold for a download that
    // merely failed. This line shows that the name itself was refused.
    EXPECT_TRUE(Log().contains(QStringLiteral("Dateiname abgelehnt: ../evil.bin")));
    // A new name typed in the rename answer.
    prompter->dialogs.push_back(Overwrite(&TfrmUeberschreiben::btnUmbenennen));
    prompter->dialogs.push_back(Typed(QStringLiteral("../escape.bin")));
    Press(TFtpTab::RemotePane, "a.bin", Qt::Key_F5);
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/escape.bin")));
    EXPECT_TRUE(Log().contains(QStringLiteral("Dateiname abgelehnt: ../escape.bin")));
    EXPECT_EQ(Read(L("a.bin")), "local a");
}

TEST_P(FtpTabPlain, FailedAndCancelledTransfersKeepTheSource)
{
    Write(R("m.bin"), "remote m");
    // 8 << 20 is 8,388,608 bytes, large enough for progress to be reported before the transfer is
    // over.
    Write(R("big.bin"), BinaryData(8 << 20, 3));
    // A folder of that name on the local side: the copy cannot be put in place.
    QDir(local.path()).mkdir(QStringLiteral("m.bin"));
    // Content in the folder keeps it from being replaced as an empty directory could be.
    Write(L("m.bin/inner"), "x");
    Connect();
    tab->RefreshPane(TFtpTab::LocalPane);
    // The user agrees to overwrite, yet the copy still fails. A move may delete its source only
    // after the copy is in place, so the remote file has to survive.
    prompter->dialogs.push_back(Overwrite(&TfrmUeberschreiben::btnOk));
    Press(TFtpTab::RemotePane, "m.bin", Qt::Key_F6);
    EXPECT_EQ(Read(R("m.bin")), "remote m");
    EXPECT_TRUE(QDir(L("m.bin")).exists());

    // Cancel from the progress panel.
    bool panelShown = false;
    // The tab's own handler is kept and called from the replacement, so the panel and the cancel
    // flag go on working as usual.
    auto progress = tab->Ftp().OnDownload;
    tab->Ftp().OnDownload = [&](std::uint32_t bytes, bool &doBreak) {
        // Recorded during the transfer, since the panel is hidden again by the time Press()
        // returns.
        panelShown = panelShown || tab->pnlDownload->isVisible();
        if (bytes > 0)
            QTest::mouseClick(tab->btnFtpCancel, Qt::LeftButton);
        progress(bytes, doBreak);
    };
    Press(TFtpTab::RemotePane, "big.bin", Qt::Key_F6);
    EXPECT_TRUE(panelShown);
    EXPECT_TRUE(tab->pnlDownload->isHidden());
    EXPECT_FALSE(tab->lblFtpBytes->text().isEmpty());
    // A cancelled download must not leave a partial file under the final name, and the source must
    // keep its full size.
    EXPECT_FALSE(QFile::exists(L("big.bin")));
    EXPECT_EQ(QFileInfo(R("big.bin")).size(), 8 << 20);
    EXPECT_TRUE(Log().contains(QStringLiteral("Übertragung abgebrochen")));
}

TEST_P(FtpTabPlain, ARenameNeverReplacesAFileOfThatName)
{
    Write(R("a.txt"), "remote a");
    Write(R("keep.txt"), "remote precious");
    Write(L("a.txt"), "local a");
    Write(L("keep.txt"), "local precious");
    Connect();
    tab->RefreshPane(TFtpTab::LocalPane);
    auto rename = [&](int pane, const char *to) {
        // a.txt is the source in each call, so a refused rename has to leave it listed for the
        // next case.
        Press(pane, "a.txt", Qt::Key_F6, Qt::ShiftModifier);
        TFileList *fl = pane == TFtpTab::RemotePane ? tab->flLeft : tab->flRight;
        ASSERT_TRUE(fl->GetEditing());
        fl->RenameEditor()->setText(QString::fromLatin1(to));
        QTest::keyClick(fl->RenameEditor(), Qt::Key_Return);
    };
    // A listed name on either side; locally also one that appeared after the listing.
    Write(L("late.txt"), "local late");
    const struct {
        int pane;
        const char *to;
        const char *there;
    } cases[] = {
        {TFtpTab::RemotePane, "keep.txt", "remote precious"},
        {TFtpTab::LocalPane, "keep.txt", "local precious"},
        {TFtpTab::LocalPane, "late.txt", "local late"},
    };
    for (const auto &c : cases) {
        const bool remote = c.pane == TFtpTab::RemotePane;
        SCOPED_TRACE(std::string(remote ? "remote " : "local ") + c.to);
        // The log is never emptied between cases, so only its growth shows that this particular
        // refusal was reported.
        const qsizetype logged = Log().size();
        rename(c.pane, c.to);
        EXPECT_EQ(Read(remote ? R(c.to) : L(c.to)), c.there);
        EXPECT_EQ(Read(remote ? R("a.txt") : L("a.txt")), remote ? "remote a" : "local a");
        TFileList *fl = remote ? tab->flLeft : tab->flRight;
        EXPECT_EQ(fl->Item(fl->ItemIndex()).Name, "a.txt");
        EXPECT_GT(Log().size(), logged) << "the refusal is said";
    }
    EXPECT_TRUE(Log().contains(QStringLiteral("\"keep.txt\" gibt es schon"))) << Log().toStdString();

    // A free name is taken on both sides.
    rename(TFtpTab::RemotePane, "b.txt");
    EXPECT_EQ(Read(R("b.txt")), "remote a");
    EXPECT_FALSE(QFile::exists(R("a.txt")));
    rename(TFtpTab::LocalPane, "b.txt");
    EXPECT_EQ(Read(L("b.txt")), "local a");
    EXPECT_FALSE(QFile::exists(L("a.txt")));
}

TEST_P(FtpTabPlain, AnUploadRepaintsOncePerLargeBlock)
{
    // 64 MB went up in 1,024 events of 64 KB, each repainting the window.
    constexpr int kSize = 64 << 20;
    Write(L("big.bin"), BinaryData(kSize, 4));
    Connect();
    tab->RefreshPane(TFtpTab::LocalPane);
    int events = 0;
    std::uint32_t last = 0;
    bool rising = true;
    // The callback is named for downloads but reports the progress of uploads too.
    auto progress = tab->Ftp().OnDownload;
    tab->Ftp().OnDownload = [&](std::uint32_t bytes, bool &doBreak) {
        ++events;
        // Strictly rising: a repeated value fails, and so does a first event of 0 bytes, as `last`
        // starts at 0.
        rising = rising && bytes > last;
        last = bytes;
        progress(bytes, doBreak);
    };
    Press(TFtpTab::LocalPane, "big.bin", Qt::Key_F5);
    EXPECT_EQ(QFileInfo(R("big.bin")).size(), kSize);
    // 1024 / 10 is 102 in integer division, so an event stands for about 658,000 bytes on average
    // at the least.
    EXPECT_LE(events, 1024 / 10);
    // However rarely progress is reported, the last event has to carry the full size, or the panel
    // would stop short of the end.
    EXPECT_EQ(last, std::uint32_t(kSize));
    EXPECT_TRUE(rising);
}

TEST_P(FtpTabPlain, AConnectionLostInsideACopyIsClearedOnceTheCopyHasEnded)
{
    Write(R("r1.txt"), "remote r1");
    Write(R("r2.txt"), "remote r2");
    Write(L("r1.txt"), "local r1");
    Connect();
    tab->RefreshPane(TFtpTab::LocalPane);
    // The overwrite question comes inside the copy: there the server goes.
    bool busyWhenAsked = false;
    prompter->dialogs.push_back([&](QDialog &d) {
        // Read at this moment because the flag is expected to be false again once the copy is
        // over.
        busyWhenAsked = tab->Busy();
        server.stop();
        // Overwrite() only builds the answer; the second pair of parentheses runs it on this
        // dialog. The copy then continues against a server that is gone.
        return Overwrite(&TfrmUeberschreiben::btnOk)(d);
    });
    tab->SetFTPWindow(TFtpTab::RemotePane);
    Mark(tab->flLeft, {"r1.txt", "r2.txt"});
    QTest::keyClick(tab->flLeft->ListBox(), Qt::Key_F5);
    EXPECT_TRUE(busyWhenAsked);
    // Once the copy has ended the remote pane is cleared and "Verbinden" offered.
    EXPECT_TRUE(test::WaitUntil([&] { return tab->flLeft->Count() == 0; })) << PaneNames(tab->flLeft).size();
    EXPECT_FALSE(tab->Busy());
    EXPECT_FALSE(tab->Ftp().GetConnected());
    EXPECT_TRUE(tab->actFTPConnect->isEnabled());
    EXPECT_FALSE(tab->actFTPDisconnect->isEnabled());
}

// Only false is passed, so these tests run once, over plain FTP.
INSTANTIATE_TEST_SUITE_P(Plain, FtpTabPlain, ::testing::Values(false));

} // namespace
