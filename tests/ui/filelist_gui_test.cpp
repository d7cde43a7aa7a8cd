// The file list pane, the local folder list over real files and the overwrite
// question, driven headless.
#include "core/VNTBuiltinTexts.h"
#include "ui/Ueberschreiben.h"
#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace vnt;

namespace {

// Loads the built-in texts on top of the base fixture, since tests here compare German wording
// such as that of the overwrite question.
class FileListTest : public vnt::test::UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // The length is passed along, so the text does not depend on a terminating zero.
        for (const auto &t : BuiltinTexts()) texts->AddText(t.id, QString::fromUtf8(t.text.data(), int(t.text.size())));
    }
};

// Makes a list entry without touching the disk. The time just needs to be comparable for sorting;
// left at 0 it is shown as 00.00.0000 00:00.
TFindData entry(const char *name, int64_t size, bool dir = false, double time = 0)
{
    TFindData f;
    f.Name = name;
    f.Size = size;
    f.Attr = dir ? faDirectory : faNormal;
    f.WriteTime = time;
    f.IconIndex = 0;
    return f;
}

// The names in the list's current order, so one comparison checks a whole sort.
std::vector<std::string> names(const TFileList &l)
{
    std::vector<std::string> out;
    for (const auto &f : l.Items()) out.push_back(f.Name);
    return out;
}

// A list in a real window of fixed size. It is shown and waited for because the clicks below are
// aimed at the rectangles of laid-out rows.
struct Pane {
    TFileList list;
    Pane()
    {
        list.resize(500, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
    }
    void click(int row, Qt::KeyboardModifiers mods = {})
    {
        // visualRect() answers in viewport coordinates, so the click has to go to the viewport and
        // not to the list box around it. The row must be in view for its centre to be hit.
        const QRect r = list.ListBox()->visualRect(list.ListBox()->model()->index(row, 0));
        QTest::mouseClick(list.ListBox()->viewport(), Qt::LeftButton, mods, r.center());
    }
    void doubleClick(int row)
    {
        const QRect r = list.ListBox()->visualRect(list.ListBox()->model()->index(row, 0));
        QTest::mouseDClick(list.ListBox()->viewport(), Qt::LeftButton, {}, r.center());
    }
};

TEST_F(FileListTest, SortsFilesBehindTheParentAndFoldersAlsoAbove4GB)
{
    Pane p;
    // Sizes beyond 32 bits: 4294967297 is 2^32 + 1 and would shrink to 1, sorting before the 10
    // bytes of small.txt, and 5000000000 would shrink to 705032704, below mid.dat. Folder zz
    // stands before aa to show that folders keep the order they were given in.
    p.list.SetItems({entry("..", 0, true), entry("zz", 0, true), entry("aa", 0, true), entry("big.iso", 5000000000LL, false, 3),
                     entry("small.txt", 10, false, 1), entry("four.bin", 4294967297LL, false, 4), entry("mid.dat", 3000000000LL, false, 2)});
    // Header sections count from 0, but SortColumn() counts from 1 and carries the direction in
    // its sign: section 2 gives 3, and a second click gives -3.
    p.list.HeaderClick(2);
    EXPECT_EQ(p.list.SortColumn(), 3);
    EXPECT_EQ(names(p.list), (std::vector<std::string>{"..", "zz", "aa", "small.txt", "mid.dat", "four.bin", "big.iso"}));
    p.list.HeaderClick(2);
    EXPECT_EQ(p.list.SortColumn(), -3);
    // Descending order turns the files round and leaves the parent entry and the folders in front.
    EXPECT_EQ(names(p.list), (std::vector<std::string>{"..", "zz", "aa", "big.iso", "four.bin", "mid.dat", "small.txt"}));
    EXPECT_EQ(p.list.Header()->sortIndicatorSection(), 2);
    EXPECT_EQ(p.list.Header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // A click on another column starts ascending again, whatever the direction was before.
    p.list.HeaderClick(0);
    EXPECT_EQ(p.list.SortColumn(), 1);
    EXPECT_EQ(names(p.list), (std::vector<std::string>{"..", "zz", "aa", "big.iso", "four.bin", "mid.dat", "small.txt"}));
    p.list.HeaderClick(0);
    EXPECT_EQ(p.list.SortColumn(), -1);
    EXPECT_EQ(p.list.Header()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(names(p.list), (std::vector<std::string>{"..", "zz", "aa", "small.txt", "mid.dat", "four.bin", "big.iso"}));
    p.list.HeaderClick(3);
    // By date, the times 1, 2, 3 and 4 belong to small.txt, mid.dat, big.iso and four.bin.
    EXPECT_EQ(names(p.list), (std::vector<std::string>{"..", "zz", "aa", "small.txt", "mid.dat", "big.iso", "four.bin"}));
    // The index is the row after sorting: row 3 is small.txt, row 6 four.bin and row 1 the folder
    // zz.
    EXPECT_EQ(p.list.DisplaySize(3), "10");
    EXPECT_EQ(p.list.DisplaySize(6), "4.294.967.297");
    EXPECT_EQ(p.list.DisplaySize(1), "<DIR>");
}

TEST_F(FileListTest, MarksByShiftCtrlAndPlainClicks)
{
    Pane p;
    TFindDataList items;
    for (const char *n : {"a", "b", "c", "d", "e", "f", "g"}) items.push_back(entry(n, 1));
    p.list.SetItems(items);
    // The focused row is where a shift-click's range begins, so the click on row 5 marks rows 2 to
    // 5, four entries.
    p.list.SetItemIndex(2);
    p.click(5, Qt::ShiftModifier);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(p.list.GetSelected(i), i >= 2 && i <= 5) << i;
    EXPECT_EQ(p.list.GetSelCount(), 4);
    EXPECT_EQ(p.list.ItemIndex(), 5);
    // The same range a second time: its four marked rows lose their marks.
    p.list.SetItemIndex(2);
    p.click(5, Qt::ShiftModifier);
    EXPECT_EQ(p.list.GetSelCount(), 0);
    // A click with Ctrl turns the mark of one row and leaves the others: rows 1 and 3 get marked,
    // then row 1 is unmarked again.
    p.click(1, Qt::ControlModifier);
    p.click(3, Qt::ControlModifier);
    EXPECT_EQ(p.list.GetSelCount(), 2);
    p.click(1, Qt::ControlModifier);
    EXPECT_FALSE(p.list.GetSelected(1));
    EXPECT_TRUE(p.list.GetSelected(3));
    // A plain click takes the marks away and moves the focus; the clicked row itself is not
    // marked.
    p.click(4);
    EXPECT_EQ(p.list.GetSelCount(), 0);
    EXPECT_EQ(p.list.ItemIndex(), 4);
}

TEST_F(FileListTest, RenameEditorConfirmsWithEnterAndCancelsWithEsc)
{
    Pane p;
    p.list.SetItems({entry("..", 0, true), entry("old.txt", 1), entry("other.txt", 2)});
    std::vector<std::pair<int, QString>> renames;
    // The list reports row and new name through this callback and leaves its own entry unchanged.
    p.list.OnRename = [&](int i, const QString &n) { renames.emplace_back(i, n); };
    p.list.SetItemIndex(1);
    p.list.Rename();
    ASSERT_TRUE(p.list.GetEditing());
    EXPECT_EQ(p.list.RenameEditor()->text(), "old.txt");
    // The whole name is selected, so the typing below replaces it and does not append to it.
    EXPECT_EQ(p.list.RenameEditor()->selectedText(), "old.txt");
    // The editor covers the name and extension columns, because it edits the full name that the
    // list shows in two parts.
    EXPECT_EQ(p.list.RenameEditor()->width(), p.list.Header()->sectionSize(0) + p.list.Header()->sectionSize(1));
    QTest::keyClicks(p.list.RenameEditor(), "new.txt");
    QTest::keyClick(p.list.RenameEditor(), Qt::Key_Return);
    EXPECT_FALSE(p.list.GetEditing());
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(renames[0], std::make_pair(1, QString("new.txt")));
    EXPECT_EQ(p.list.Items()[1].Name, "old.txt"); // the owner renames

    // The second round ends with Esc: the typed x is dropped and the number of reported renames
    // stays at one.
    p.list.Rename();
    QTest::keyClicks(p.list.RenameEditor(), "x");
    QTest::keyClick(p.list.RenameEditor(), Qt::Key_Escape);
    EXPECT_FALSE(p.list.GetEditing());
    EXPECT_EQ(renames.size(), 1u);
}

TEST_F(FileListTest, OpensEntriesAndFollowsTheDirectory)
{
    Pane p;
    TDriveEntry root, stick;
    root.Root = "/";
    stick.Root = "/media/stick";
    stick.VolumeName = "STICK";
    p.list.AddDrive(&root, true);
    p.list.AddDrive(&stick, false);
    // This folder lies below both / and /media/stick; the longer root decides which button is
    // checked.
    p.list.SetDirectory("/media/stick/data");
    EXPECT_EQ(p.list.CaptionPanel()->text(), "/media/stick/data/*.*");
    EXPECT_FALSE(p.list.DriveButtons()[0]->isChecked());
    EXPECT_TRUE(p.list.DriveButtons()[1]->isChecked());
    EXPECT_EQ(p.list.DriveButtons()[1]->toolTip(), "STICK");
    // A mount point is named by its path: its last part may be a tool's name ("python").
    EXPECT_EQ(p.list.DriveButtons()[1]->text(), "/media/stick");
    p.list.SetDirectory("/home/user");
    EXPECT_TRUE(p.list.DriveButtons()[0]->isChecked());
    EXPECT_FALSE(p.list.DriveButtons()[1]->isChecked());

    QStringList drives, dirs, files;
    p.list.OnDriveChange = [&](const QString &s) { drives << s; };
    p.list.OnDirectoryChange = [&](const QString &s) { dirs << s; };
    p.list.OnFileExecute = [&](const QString &s) { files << s; };
    // A drive button reports its root through OnDriveChange alone. The list's directory stays
    // /home/user, as the paths reported further down show.
    p.list.DriveButtons()[1]->click();
    EXPECT_EQ(drives, QStringList{"/media/stick"});
    EXPECT_TRUE(p.list.DriveButtons()[1]->isChecked());

    p.list.SetItems({entry("..", 0, true), entry("sub", 0, true), entry("run.sh", 5)});
    // A double click on a file reports its full path to OnFileExecute, one on a folder goes to
    // OnDirectoryChange.
    p.doubleClick(2);
    p.doubleClick(1);
    // Return acts on the focused row like a double click. The parent entry is passed on as a bare
    // "..", leaving it to the receiver to work out the folder.
    p.list.SetItemIndex(0);
    p.list.ListBox()->setFocus();
    QTest::keyClick(p.list.ListBox(), Qt::Key_Return);
    EXPECT_EQ(files, QStringList{"/home/user/run.sh"});
    EXPECT_EQ(dirs, (QStringList{"/home/user/sub", ".."}));
}

TEST_F(FileListTest, FocusTextsAndHints)
{
    Pane p;
    p.list.SetItems({entry("archive.tar.gz", 1), entry("notes.txt", 2), entry(".profile", 3), entry("folder.d", 0, true)});
    // The first entry (no parent entry at a root) shows its whole name.
    EXPECT_EQ(p.list.DisplayName(0), "archive.tar.gz");
    EXPECT_EQ(p.list.DisplayExtension(0), "");
    // Other files are split at the dot between name and extension. In .profile the dot comes
    // first, so the name stays whole and the extension is empty.
    EXPECT_EQ(p.list.DisplayName(1), "notes");
    EXPECT_EQ(p.list.DisplayExtension(1), "txt");
    EXPECT_EQ(p.list.DisplayName(2), ".profile");
    EXPECT_EQ(p.list.DisplayExtension(2), "");
    // A folder is shown in brackets and without the part after its dot.
    EXPECT_EQ(p.list.DisplayName(3), "[folder]");
    EXPECT_EQ(p.list.DisplayDate(1), "00.00.0000 00:00");
    EXPECT_EQ(p.list.AttributeText(1), "----");

    // With nothing focused there is no name to look for, and restoring goes to the first entry.
    p.list.SetItemIndex(-1);
    p.list.SaveFocused();
    p.list.RestoreFocused();
    EXPECT_EQ(p.list.ItemIndex(), 0);
    // The focus is remembered by name and not by row: .profile was row 2 and is found again as
    // .PROFILE in row 1, whatever its case.
    p.list.SetItemIndex(2);
    p.list.SaveFocused();
    p.list.SetItems({entry("new", 1), entry(".PROFILE", 1)});
    p.list.RestoreFocused();
    EXPECT_EQ(p.list.ItemIndex(), 1);

    // The hint appears once the name no longer fits its column, here after the column is cut to 20
    // pixels.
    EXPECT_TRUE(p.list.HintFor(1).isEmpty());
    p.list.Header()->resizeSection(0, 20);
    EXPECT_EQ(p.list.HintFor(1), ".PROFILE");
}

TEST(MinimizeName, CutsLeadingFoldersAndKeepsTheFile)
{
    const QFont f("Arial", 10);
    const QFontMetrics fm(f);
    const QString win = "C:\\Programme\\Daten\\Export\\liste.unl";
    // The shortened forms in the order they are tried: folders after the drive give way to dots
    // one by one, then the drive goes, then the dots.
    const QStringList steps = {win, "C:\\...\\Daten\\Export\\liste.unl", "C:\\...\\Export\\liste.unl",
                               "C:\\...\\liste.unl", "...\\liste.unl", "liste.unl"};
    // The width allowed is exactly that of the wanted form, so that form just fits and the longer
    // ones before it do not.
    for (const QString &want : steps) EXPECT_EQ(MinimizeName(win, fm, fm.horizontalAdvance(want)), want);
    // When not even the file name fits, it still comes back whole.
    EXPECT_EQ(MinimizeName(win, fm, 1), "liste.unl");
    const QString unix = "/home/user/data/liste.unl";
    for (const QString &want : {unix, QString("/.../user/data/liste.unl"), QString("/.../data/liste.unl"),
                                QString("/.../liste.unl"), QString(".../liste.unl")})
        EXPECT_EQ(MinimizeName(unix, fm, fm.horizontalAdvance(want)), want);
}

// ---- local folder list ----

class FakeMounts : public IVNTMountSource {
public:
    // Keeps a pointer to the test's vector, so a volume added there later shows up at the next
    // query. The vector has to outlive the TVNTDirList that owns this source, which is why the
    // tests declare it first.
    explicit FakeMounts(std::vector<TDriveEntry> *roots) : m_roots(roots) {}
    std::vector<TDriveEntry> Mounts() override { return *m_roots; }

private:
    std::vector<TDriveEntry> *m_roots;
};

TDriveEntry drive(const QString &root)
{
    TDriveEntry e;
    e.Root = root;
    return e;
}

TEST_F(FileListTest, LocalListingWithParentEntryAndLargeFiles)
{
    QTemporaryDir tmp;
    // The temporary folder may be reached through a symbolic link. Paths are compared as strings
    // below, so the resolved form is used throughout.
    const QString vol = QFileInfo(tmp.path()).canonicalFilePath();
    QDir(vol).mkpath("sub/inner");
    QFile big(vol + "/sub/big.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(5000000000LL)); // sparse
    big.close();
    QFile(vol + "/sub/.hidden").open(QIODevice::WriteOnly);
    // Both roots contain the folder; the longer one has to be taken as its drive.
    std::vector<TDriveEntry> roots{drive("/"), drive(vol)};
    TVNTDirList dl(nullptr, std::make_unique<FakeMounts>(&roots), 0);
    // The slash at the end is there on purpose: Path() has to come back without it.
    dl.SetCurDir(vol + "/sub/");
    EXPECT_EQ(dl.Path(), vol + "/sub");
    EXPECT_EQ(dl.Drive(), vol);
    TFindDataList list;
    // Expected order: the parent entry, then folders, then files by name, with the hidden file
    // among them.
    ASSERT_TRUE(dl.ListDirectory(list));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Name, "..");
    EXPECT_EQ(list[1].Name, "inner");
    EXPECT_TRUE(list[1].IsDirectory());
    EXPECT_EQ(list[2].Name, ".hidden");
    EXPECT_TRUE(list[2].Attr & faHidden);
    EXPECT_EQ(list[3].Name, "big.bin");
    EXPECT_EQ(list[3].Size, 5000000000LL);
    EXPECT_GT(list[3].WriteTime, 0);

    // Emptied first, so that the count below belongs to the second listing alone.
    list.clear();
    dl.SetCurDir(vol);
    ASSERT_TRUE(dl.ListDirectory(list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "sub"); // the volume's root has no parent entry

    ASSERT_TRUE(dl.CreateDir(vol + "/made"));
    EXPECT_FALSE(dl.CreateDir(vol + "/made"));
    // LastError() holds the system's errno value; EEXIST says that the name is already taken.
    EXPECT_EQ(dl.LastError(), EEXIST);
    EXPECT_FALSE(dl.LastErrorText().isEmpty());
    // Bare names are taken relative to the current folder, here the volume's root.
    ASSERT_TRUE(dl.RenameDir("made", "renamed"));
    // A rename never replaces what stands under the new name, file or folder.
    {
        // The block closes both files at its end, so their contents are on disk before the renames
        // are tried.
        QFile f(vol + "/f.txt"), g(vol + "/g.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && g.open(QIODevice::WriteOnly));
        f.write("first");
        g.write("second");
    }
    ASSERT_TRUE(QDir(vol).mkdir("empty"));
    // File onto file, file onto folder, and folder onto empty folder. A plain POSIX rename() would
    // silently replace the target in the first and last case.
    for (const auto &[from, to] : {std::pair{"f.txt", "g.txt"}, std::pair{"f.txt", "renamed"}, std::pair{"renamed", "empty"}}) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        EXPECT_FALSE(dl.RenameFile(from, to));
        EXPECT_EQ(dl.LastError(), EEXIST);
        EXPECT_TRUE(QFileInfo::exists(vol + "/" + from));
    }
    {
        QFile g(vol + "/g.txt");
        ASSERT_TRUE(g.open(QIODevice::ReadOnly));
        // The target must still hold its own text, and not that of f.txt.
        EXPECT_EQ(g.readAll(), "second");
    }
    EXPECT_TRUE(QFileInfo(vol + "/empty").isDir());
    // The folder still contains inner, big.bin and .hidden, so removal has to work on a folder
    // with contents.
    ASSERT_TRUE(dl.RemoveDir("sub"));
    EXPECT_FALSE(QFileInfo::exists(vol + "/sub"));
    EXPECT_TRUE(QFileInfo::exists(vol + "/renamed"));
}

TEST_F(FileListTest, UnreadableVolumeKeepsThePreviousFolder)
{
    QTemporaryDir tmp;
    const QString vol = QFileInfo(tmp.path()).canonicalFilePath();
    std::vector<TDriveEntry> roots{drive(vol), drive("/nonexistent-vantrel-volume")};
    TVNTDirList dl(nullptr, std::make_unique<FakeMounts>(&roots), 0);
    dl.SetCurDir(vol);
    int changes = 0;
    // Lists the folder on each change, as a pane would. Set after the first SetCurDir(), so that
    // opening the starting folder is not counted.
    dl.OnPathChange = [&] {
        ++changes;
        TFindDataList l;
        dl.ListDirectory(l);
    };
    dl.SetCurDrive("/nonexistent-vantrel-volume");
    // One call for the new volume, whose listing fails, and one for the return to the previous
    // folder.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(dl.Drive(), vol);
    EXPECT_EQ(dl.Path(), vol);
    // The error outlasts the successful listing of the old folder, so the caller can still report
    // why the change failed.
    EXPECT_EQ(dl.LastError(), ENOENT);
    EXPECT_FALSE(dl.LastErrorText().isEmpty());
}

TEST_F(FileListTest, NewVolumeIsNoticedAndOpensAtItsRoot)
{
    QTemporaryDir tmp;
    const QString vol = QFileInfo(tmp.path()).canonicalFilePath();
    QDir(vol).mkpath("stick");
    std::vector<TDriveEntry> roots{drive(vol)};
    TVNTDirList dl(nullptr, std::make_unique<FakeMounts>(&roots), 0);
    int changes = 0;
    dl.OnDrivesChange = [&] { ++changes; };
    // Polling an unchanged list of volumes must not report anything.
    dl.PollMounts();
    EXPECT_EQ(changes, 0);
    // Seen by the list through the pointer in FakeMounts, as if a stick had been plugged in.
    roots.push_back(drive(vol + "/stick"));
    dl.PollMounts();
    EXPECT_EQ(changes, 1);
    // Two entries have to be there before entry 1 is dereferenced. An index past the end, as with
    // 2, gives a null pointer.
    ASSERT_EQ(dl.GetDriveCount(), 2);
    EXPECT_EQ(dl.GetDriveEntry(1)->Root, vol + "/stick");
    EXPECT_EQ(dl.GetDriveEntry(2), nullptr);
    dl.SetCurDrive(vol + "/stick");
    EXPECT_EQ(dl.Path(), vol + "/stick");
}

TEST_F(FileListTest, FileDatesAndOpening)
{
    QTemporaryDir tmp;
    std::vector<TDriveEntry> roots{drive("/")};
    TVNTDirList dl(nullptr, std::make_unique<FakeMounts>(&roots), 0);
    dl.SetCurDir(tmp.path());
    QFile(tmp.filePath("f.txt")).open(QIODevice::WriteOnly);
    const double when = EncodeDateTimeUtc(2010, 5, 6, 7, 8, 9);
    // The second argument picks which of the file's dates to set: 2 is the modification time read
    // back below, while 3 is refused.
    EXPECT_FALSE(dl.SetFileDate("f.txt", 3, when));
    EXPECT_FALSE(dl.SetFileDate("missing.txt", 2, when));
    ASSERT_TRUE(dl.SetFileDate("f.txt", 2, when));
    // Both sides are whole seconds since 1970 in UTC, so the machine's time zone plays no part.
    EXPECT_EQ(QFileInfo(tmp.filePath("f.txt")).lastModified().toSecsSinceEpoch(), DateTimeToUnixTime(when));

    EXPECT_FALSE(dl.ExecuteFile(tmp.filePath("missing.txt")));
    // A missing file is reported as -1 and not as an errno value; the next successful call sets
    // the error back to 0.
    EXPECT_EQ(dl.LastError(), -1);
    EXPECT_TRUE(dl.ExecuteFile(tmp.filePath("f.txt")));
    EXPECT_EQ(dl.LastError(), 0);
    // The scripted prompter records what would be opened. One entry means that the missing file
    // never got that far.
    ASSERT_EQ(prompter->opened.size(), 1);
    EXPECT_TRUE(prompter->opened[0].endsWith("/f.txt"));
}

// ---- overwrite question ----

// The question runs through the prompter; the scripted one hands the dialog to `act`.
int answerWith(TVNTScriptedPrompter &prompter, const std::function<void(TfrmUeberschreiben *)> &act)
{
    // Queued before the question is asked, because OverwriteConfirmation() returns only once its
    // dialog has been answered.
    prompter.dialogs.push_back([act](QDialog &d) {
        auto *dlg = qobject_cast<TfrmUeberschreiben *>(&d);
        // If another kind of dialog turns up, the cast gives null and nothing is clicked.
        if (dlg) act(dlg);
        return d.result();
    });
    return OverwriteConfirmation("/data/old.unl", "10 Bytes", "/remote/new.unl", "20 Bytes");
}

TEST_F(FileListTest, OverwriteQuestionAnswers)
{
    // Pointers to members, because each question gets its own dialog: the button can be looked up
    // only once that dialog exists.
    const std::pair<QPushButton *TfrmUeberschreiben::*, int> cases[] = {
        {&TfrmUeberschreiben::btnOk, 1},         {&TfrmUeberschreiben::btnAlle, 2},
        {&TfrmUeberschreiben::btnNein, 3},       {&TfrmUeberschreiben::btnKeine, 4},
        {&TfrmUeberschreiben::btnAeltere, 5},    {&TfrmUeberschreiben::btnAbbrechen, 6},
        {&TfrmUeberschreiben::btnUmbenennen, 7},
    };
    for (const auto &c : cases) {
        QPushButton *TfrmUeberschreiben::*button = c.first;
        EXPECT_EQ(answerWith(*prompter, [button](TfrmUeberschreiben *d) { (d->*button)->click(); }), c.second);
    }
    // Closing the window without a choice gives 0, distinct from the 6 of btnAbbrechen.
    EXPECT_EQ(answerWith(*prompter, [](TfrmUeberschreiben *d) { d->close(); }), 0);
    QString shown, caption;
    EXPECT_EQ(answerWith(*prompter, [&](TfrmUeberschreiben *d) {
                  // The texts are copied out while the dialog is open; the click that answers it
                  // comes last.
                  shown = d->lblOldFile->text() + "|" + d->lblNewFileInfo->text();
                  caption = d->btnAeltere->text();
                  EXPECT_FALSE(d->btnAppend->isVisible());
                  d->btnAeltere->click();
              }),
              5);
    EXPECT_EQ(shown, "Überschreibe: /data/old.unl|20 Bytes");
    EXPECT_EQ(caption, "Alle älteren überschr.");
}

} // namespace
