// The file-backed line store: line cutting of real files in each view mode, the
// index of a file beyond 4 GiB (sparse), the binary test, temporary files.
#include "workbench/VNTViewStrings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <cstdio>
#include <unistd.h>

#include <string>
#include <vector>

using namespace vnt;

namespace {

// Writes real files into a temporary folder, loads them into a TViewStrings and checks how their
// bytes are cut into lines, how lines and offsets map to each other and what text is shown. The
// usual order is to set the view mode, load, wait for the index and then compare, because large
// files are indexed by a worker. The load can itself change the mode to binary, so some tests set
// it again afterwards. The last test works on a plain QFile with the stream search functions
// instead.
class LineStore : public ::testing::Test {
protected:
    // Each test gets its own fixture and so its own folder, which is removed with it; file names
    // need to differ only within a test, where writing a name again replaces the file.
    QTemporaryDir dir;
    std::string write(const std::string &name, const std::string &bytes)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        QFile f(QString::fromStdString(path));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The file is closed when f goes out of scope, so the bytes are written out before
        // the caller loads the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }
    static std::vector<int> lengths(const TViewStrings &s)
    {
        // In text mode GetLen counts the bytes of the line with its line break, plus the columns
        // its tabs add: "\tb" is 2 bytes but gives 3.
        std::vector<int> out;
        for (int i = 0; i < s.GetCount(); ++i)
            out.push_back(s.GetLen(i));
        return out;
    }
};

struct TextCase {
    const char *name;
    std::string bytes;
    std::vector<int> lengths;
    // May be shorter than lengths, or empty, when the lengths alone matter. The texts come without
    // line breaks and with tabs widened to blanks.
    std::vector<std::string> texts; // Get(i) for the first lines
};

namespace {

// `n` lines of 8191 bytes and a line feed.
std::string lines8192(int n)
{
    // Seven of these lines take 57344 bytes. Another 8191 bytes put the CR at offset 65535, the
    // last byte of the first 64 KiB, and a following LF into the next piece.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += std::string(8191, 'l') + "\n";
    return s;
}

} // namespace

TEST_F(LineStore, TextLinesOfFiles)
{
    // A break right at the 8192 byte cut stays with the line before it, giving 8193, so no empty
    // line follows. The 20000 byte line is cut into 8192, 8192 and 3616. In "\r\r\n\rx" the second
    // CR pairs with the LF, hence the lengths 1, 2, 1, 1. Tab stops are two columns apart by
    // default.
    const std::vector<TextCase> cases = {
        {"empty", "", {}, {}},
        {"CR LF, no final break", "a\r\nb", {3, 1}, {"a", "b"}},
        {"CR LF, final break", "a\r\nb\r\n", {3, 3}, {"a", "b"}},
        {"LF", "one\n\ntwo\n", {4, 1, 4}, {"one", "", "two"}},
        {"CR alone ends a line", "a\rb\rc", {2, 2, 1}, {"a", "b", "c"}},
        {"CR, LF and CR LF mixed", "a\rb\nc\r\nd\r", {2, 2, 3, 2}, {"a", "b", "c", "d"}},
        {"empty lines of CRs", "\r\r\n\rx", {1, 2, 1, 1}, {"", "", "", "x"}},
        // The first piece the index reads is 64 KiB: a line end across its end.
        {"CR LF across the first piece", lines8192(7) + std::string(8191, 'x') + "\r\ntail", {8192, 8192, 8192,
         8192, 8192, 8192, 8192, 8193, 4}, {}},
        {"CR alone at the end of the first piece", lines8192(7) + std::string(8191, 'x') + "\rtail", {8192, 8192, 8192,
         8192, 8192, 8192, 8192, 8192, 4}, {}},
        {"CR at the cut stays in the line", std::string(8192, 'y') + "\rz", {8193, 1}, {std::string(8192, 'y'), "z"}},
        {"long line is cut", std::string(20000, 'x'), {8192, 8192, 3616}, {std::string(8192, 'x')}},
        {"line feed right at the cut stays in the line", std::string(8192, 'y') + "\nz", {8193, 1}, {}},
        {"tab after one column", "a\tb", {3}, {"a b"}},
        {"tab at the start", "\tb", {3}, {"  b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TViewStrings s;
        s.SetViewMode(vmText);
        ASSERT_TRUE(s.LoadFromFile(write("t.txt", c.bytes)));
        s.WaitIndexed();
        EXPECT_EQ(s.GetDataSize(), static_cast<std::int64_t>(c.bytes.size()));
        EXPECT_EQ(lengths(s), c.lengths);
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            EXPECT_EQ(s.Get(static_cast<int>(i)), c.texts[i]) << "line " << i;
        // One past the last line reads as empty text.
        EXPECT_EQ(s.Get(s.GetCount()), "");
    }
}

TEST_F(LineStore, TabExtraAndLongestLine)
{
    TViewStrings s;
    s.SetViewMode(vmText);
    s.SetTabLength(4);
    ASSERT_TRUE(s.LoadFromFile(write("t.txt", "ab\tc\n\t\tx\nlonger line\n")));
    EXPECT_EQ(s.GetTabLen(0), 1); // the tab at column 2 widens to 2 columns
    // Two tabs fill 8 columns from 2 bytes, which adds 6.
    EXPECT_EQ(s.GetTabLen(1), 6);
    EXPECT_FALSE(s.HasTabs(2));
    EXPECT_EQ(s.Get(1), "        x");
    EXPECT_EQ(s.GetMaxLine(), 2);
    EXPECT_EQ(s.GetMaxLength(), 12);
    s.SetTabLength(0); // taken as 1: a tab is one column
    EXPECT_EQ(s.TabLength(), 1);
    EXPECT_EQ(s.Get(1), "  x");
    EXPECT_EQ(s.GetTabLen(1), 0);

    // Cut lines count their tabs from their own first column; a tab right at a
    // cut belongs to the line it starts.
    s.SetTabLength(4);
    // The cut counts bytes, not columns: "ab\tc", "d\tef" and "\tgh\n" are 4 bytes each, and their
    // tabs start at columns 2, 1 and 0, adding 1, 2 and 3.
    s.SetTextLineLength(4);
    ASSERT_TRUE(s.LoadFromFile(write("cut.txt", "ab\tcd\tef\tgh\n")));
    EXPECT_EQ(lengths(s), (std::vector<int>{4 + 1, 4 + 2, 4 + 3}));
    EXPECT_EQ(s.Get(1), "d   ef");
    EXPECT_EQ(s.GetTabLen(2), 3);
}

TEST_F(LineStore, LineOfOffsetAndOffsetOfLine)
{
    TViewStrings s;
    s.SetViewMode(vmText);
    ASSERT_TRUE(s.LoadFromFile(write("t.txt", "ab\ncde\n\nf")));
    // Offsets:        0 1 2 | 3 4 5 6 | 7 | 8, size 9
    const std::vector<std::pair<std::int64_t, int>> lineOf = {{0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {8, 3}, {9, 3}, {10, -1}};
    // A line break belongs to the line it ends. Offset 9, the file size, still gives the last
    // line, and 10 gives -1.
    for (const auto &[offset, line] : lineOf)
        EXPECT_EQ(s.LineIndex(offset), line) << offset;
    EXPECT_EQ(s.LineOffset(2), 7);
    EXPECT_EQ(s.LineOffset(4), 9); // the end
    EXPECT_EQ(s.LineOffset(5), 0);
    s.SetViewMode(vmHex);
    EXPECT_EQ(s.LineIndex(9), 0);
    EXPECT_EQ(s.LineOffset(0), 0);
}

TEST_F(LineStore, ManyLinesAcrossIndexChunks)
{
    // Every line has a tab: the index stays small all the same.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line\t" + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
    TViewStrings s;
    s.SetViewMode(vmText);
    ASSERT_TRUE(s.LoadFromFile(write("t.txt", text)));
    // The text is about 50 KB and fits into the first 64 KiB piece, so the count is complete
    // without waiting.
    ASSERT_EQ(s.GetCount(), 5000);
    // The division drops the remainder, so this demands an average below 3 bytes for a line;
    // storing a full offset per line would fail.
    EXPECT_LT(s.IndexBytes() / static_cast<std::size_t>(s.GetCount()), 3u);
    for (int i : {0, 63, 64, 1023, 1024, 1025, 4999}) {
        EXPECT_EQ(s.Get(i), "line  " + std::to_string(i));
        EXPECT_EQ(s.GetTabLen(i), 1);
        EXPECT_EQ(s.LineIndex(s.LineOffset(i)), i);
        // An offset inside the line must lead back to it just as its first byte does.
        EXPECT_EQ(s.LineIndex(s.LineOffset(i) + 2), i);
    }
}

TEST_F(LineStore, TenMegabyteLineIsIndexedByTheWorker)
{
    // 10 MiB are exactly 1280 pieces of 8192 bytes, so the line feed falls right at a cut and
    // makes the last piece 8193 long.
    std::string text = "head\n" + std::string(10 << 20, 'q') + "\ntail";
    TViewStrings s;
    s.SetViewMode(vmText);
    int ends = 0, changes = 0;
    s.OnProgress = [&](TGaugeStage stage, int) { ends += stage == TGaugeStage::gsEnding; };
    s.OnChange = [&] { ++changes; };
    ASSERT_TRUE(s.LoadFromFile(write("big.txt", text)));
    s.WaitIndexed();
    EXPECT_FALSE(s.Indexing());
    // "head", the cut pieces (the line feed right at the last cut ends the last
    // piece), "tail".
    ASSERT_EQ(s.GetCount(), 1 + 1280 + 1);
    EXPECT_EQ(s.GetLen(1), 8192);
    EXPECT_EQ(s.GetLen(1280), 8193);
    EXPECT_EQ(s.Get(1281), "tail");
    // Lets notices still waiting in the event queue arrive before they are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(changes, 2); // loaded, then indexed
}

TEST_F(LineStore, SparseFileBeyondFourGiB)
{
    const std::string path = dir.filePath("sparse.dat").toStdString();
    constexpr std::int64_t kAt = (std::int64_t{9} << 29);  // 4.5 GiB, a multiple of the cut length
    constexpr std::int64_t kSize = std::int64_t{5} << 30; // 5 GiB
    const std::string middle = "hello\tworld\r\n";
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Sets the size without writing data, so the gaps read as zeros and need hardly any disk
        // space where the file system supports sparse files.
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        ASSERT_EQ(::pwrite(fd, middle.data(), middle.size(), kAt), static_cast<ssize_t>(middle.size()));
        ::close(fd);
    }
    TViewStrings s;
    s.SetViewMode(vmText);
    ASSERT_TRUE(s.LoadFromFile(path));
    s.WaitIndexed();
    EXPECT_EQ(s.ViewMode(), vmBinary); // zero bytes
    // The zero bytes turned the mode to binary during the load; the text lines checked below need
    // it set back.
    s.SetViewMode(vmText);
    const int line = static_cast<int>(kAt / 8192);
    const std::int64_t rest = kSize - kAt - static_cast<std::int64_t>(middle.size());
    EXPECT_EQ(s.GetCount(), line + 1 + static_cast<int>((rest + 8191) / 8192));
    EXPECT_EQ(s.LineOffset(line), kAt);
    EXPECT_EQ(s.LineIndex(kAt + 3), line);
    EXPECT_EQ(s.Get(line), "hello world");
    EXPECT_EQ(s.GetLen(line + 1), 8192);
    EXPECT_EQ(s.LineOffset(s.GetCount() - 1), kSize - (rest % 8192 ? rest % 8192 : 8192));
    // Without flags the search ignores case; the word lies 6 bytes after kAt, at an offset that
    // does not fit into 32 bits.
    EXPECT_EQ(s.FindText("WORLD", 0, kAt - 100), kAt + 6);
    EXPECT_LT(s.IndexBytes() / static_cast<std::size_t>(s.GetCount()), 3u);
    s.SetViewMode(vmHex);
    // 4.5 GiB is 120000000 in hex, so the address grows to nine digits here instead of being cut
    // to eight.
    EXPECT_EQ(s.Get(static_cast<int>(kAt / 16)).substr(0, 10), "120000000:");
}

TEST_F(LineStore, FileShortenedUnderTheStoreEndsThere)
{
    // 2 MB of numbered 10-byte lines: indexed by the worker.
    std::string text;
    for (int i = 0; i < 200000; ++i) {
        char line[16];
        // Each line is 11 bytes with its line feed. The remainder keeps the number at five digits,
        // so all lines are equally long and offsets can be worked out from line numbers.
        std::snprintf(line, sizeof line, "line %05d\n", i % 100000);
        text += line;
    }
    struct Case {
        const char *name;
        TViewMode mode;
        int farLine;     // a line beyond the new end, read first
        // 1100 bytes make 100 text lines of 11 bytes, 15 binary lines of 75 with 50 in the last,
        // or 69 hex rows of 16 with 12 in the last.
        int count;       // lines once the end is known
        int lastLine;    // the last line left
        std::string last; // its text
    };
    // Cut to 1100 bytes: 100 lines of 11 bytes.
    const std::vector<Case> cases = {
        {"text", vmText, 150000, 100, 99, "line 00099"},
        {"binary", vmBinary, 20000, 15, 14, "00095\nline 00096\nline 00097\nline 00098\nline 00099\n"},
        {"hex", vmHex, 100000, 69, 68,
         "00000440: 0A 6C 69 6E 65 20 30 30|30 39 39 0A" + std::string(12, ' ') + " | \nline 00099\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write("shrinks.txt", text);
        TViewStrings s;
        s.SetViewMode(vmText);
        ASSERT_TRUE(s.LoadFromFile(path));
        s.WaitIndexed();
        ASSERT_EQ(s.GetCount(), 200000);
        s.SetViewMode(c.mode);
        ASSERT_EQ(::truncate(path.c_str(), 1100), 0);
        // Must come before the checks below: this read past the new end is what makes the store
        // find it and correct its size and count.
        EXPECT_EQ(s.Get(c.farLine), "");
        EXPECT_EQ(s.GetDataSize(), 1100);
        EXPECT_EQ(s.GetCount(), c.count);
        EXPECT_EQ(s.Get(c.lastLine), c.last);
        EXPECT_EQ(s.Bytes(0, 1 << 20).size(), 1100u);
        EXPECT_EQ(s.LineIndex(5000), -1);
    }

    // Cut short while the worker still reads it: the index ends at the new end.
    const std::string path = write("shrinks.txt", text + text + text + text);
    TViewStrings s;
    s.SetViewMode(vmText);
    ASSERT_TRUE(s.LoadFromFile(path));
    // How far the worker has got is not fixed here, so the checks have to hold both when it meets
    // the new end and when it is already past it. 110000 bytes are 10000 whole lines.
    ASSERT_EQ(::truncate(path.c_str(), 110000), 0);
    s.WaitIndexed();
    EXPECT_EQ(s.Get(799999), ""); // finds the end when the worker had passed it
    EXPECT_EQ(s.GetCount(), 10000);
    EXPECT_EQ(s.Get(9999), "line 09999");
}

TEST_F(LineStore, HexAndBinaryLines)
{
    std::string bytes;
    for (int i = 0; i < 35; ++i)
        bytes.push_back(static_cast<char>(0x31 + i));
    TViewStrings s;
    ASSERT_TRUE(s.LoadFromFile(write("b.bin", bytes)));
    s.SetViewMode(vmHex);
    ASSERT_EQ(s.GetCount(), 3);
    EXPECT_EQ(s.Get(1), "00000010: 41 42 43 44 45 46 47 48|49 4A 4B 4C 4D 4E 4F 50 | ABCDEFGHIJKLMNOP");
    // Missing bytes are filled with blanks, three for each, so the text column stays aligned.
    EXPECT_EQ(s.Get(2), "00000020: 51 52 53" + std::string(5 * 3, ' ') + "|" + std::string(2 + 7 * 3, ' ') + " | QRS");
    EXPECT_EQ(s.Get(2).size(), 63u);
    EXPECT_EQ(s.GetLen(2), 3);
    // The width of a full row: 10 for the address, 23 for each half, the bar between them, 3 for
    // the separator and 16 characters.
    EXPECT_EQ(s.GetMaxLength(), 76);

    TViewStrings b;
    ASSERT_TRUE(b.LoadFromFile(write("c.bin", std::string(100, 'k'))));
    b.SetViewMode(vmBinary);
    EXPECT_EQ(lengths(b), (std::vector<int>{75, 25}));
    b.SetBinaryLineLength(0);
    EXPECT_EQ(b.BinaryLineLength(), 8192);
    EXPECT_EQ(lengths(b), (std::vector<int>{100}));
}

TEST_F(LineStore, BinaryTestLooksAtTheFirst32KiB)
{
    // 32 KiB end at offset 32768, so the control byte at 100 is seen and the one at 40000 is not.
    for (const auto &[at, binary] : std::vector<std::pair<int, bool>>{{100, true}, {40000, false}}) {
        std::string bytes(50000, 'a');
        bytes[static_cast<std::size_t>(at)] = 0x1B;
        TViewStrings s;
        s.SetViewMode(vmText);
        ASSERT_TRUE(s.LoadFromFile(write("x.bin", bytes)));
        EXPECT_EQ(s.ViewMode(), binary ? vmBinary : vmText) << at;
    }
}

TEST_F(LineStore, Utf16FilesAreReadAsText)
{
    // The last character lies outside the 16 bit range and takes two units, yet must come out as a
    // single "?".
    const std::u16string text = u"Größe €\r\nzwei Ω\r\n𝄞";
    for (const bool little : {true, false}) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t c : text) {
            const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
            // The braces build a string of exactly two characters, so the zero high byte of plain
            // letters is kept.
            bytes += little ? std::string{lo, hi} : std::string{hi, lo};
        }
        SCOPED_TRACE(little ? "little endian" : "big endian");
        TViewStrings s;
        s.SetViewMode(vmText);
        ASSERT_TRUE(s.LoadFromFile(write("u16.txt", bytes)));
        s.WaitIndexed();
        EXPECT_EQ(s.ViewMode(), vmText);
        ASSERT_EQ(s.GetCount(), 3);
        // The literal is split after \xDF because the following "e" is a hex digit and would be
        // read as part of the escape.
        EXPECT_EQ(s.Get(0), "Gr\xF6\xDF" "e \x80"); // as Windows-1252 shows them
        EXPECT_EQ(s.Get(1), "zwei ?");
        EXPECT_EQ(s.Get(2), "?");
        // The copy read is the store's own and goes with it.
        ASSERT_TRUE(s.IsTempFile());
        // The name is taken before Clear, since afterwards it is needed to check that the copy is
        // gone.
        const QString copy = QString::fromStdString(s.FileName());
        EXPECT_TRUE(QFile::exists(copy));
        s.Clear();
        EXPECT_FALSE(QFile::exists(copy));
    }
}

TEST_F(LineStore, TemporaryFileGoesWithClear)
{
    TViewStrings s;
    s.SetViewMode(vmText);
    s.SetTextStr("one\ntwo");
    ASSERT_TRUE(s.IsTempFile());
    const std::string temp = s.FileName();
    EXPECT_TRUE(QFile::exists(QString::fromStdString(temp)));
    EXPECT_EQ(s.Get(1), "two");
    s.Clear();
    EXPECT_EQ(s.GetDataSize(), 0);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(temp)));
    EXPECT_FALSE(s.LoadFromFile(dir.filePath("missing").toStdString()));
    EXPECT_EQ(s.GetCount(), 0);
    // An empty store has no line at all, so even offset 0 gives -1, whereas in a filled one the
    // offset at the end gives the last line.
    EXPECT_EQ(s.LineIndex(0), -1);
}

TEST_F(LineStore, LineLengthSettingsRecut)
{
    TViewStrings s;
    s.SetViewMode(vmText);
    ASSERT_TRUE(s.LoadFromFile(write("t.txt", std::string(250, 'm'))));
    // Changing the length recuts the loaded file without another load; zero and negative values
    // fall back to 8192.
    s.SetTextLineLength(100);
    EXPECT_EQ(lengths(s), (std::vector<int>{100, 100, 50}));
    s.SetTextLineLength(0);
    EXPECT_EQ(s.TextLineLength(), 8192);
    EXPECT_EQ(lengths(s), (std::vector<int>{250}));
    s.SetTextLineLength(-5);
    EXPECT_EQ(s.TextLineLength(), 8192);
}

TEST_F(LineStore, SaveWritesTheContentExactly)
{
    // The explicit length is needed because the leading zero byte would otherwise end the literal.
    // The 70000 bytes after it go beyond 64 KiB.
    const std::string bytes = std::string("\0\x01zz\r\n", 6) + std::string(70000, 'w');
    TViewStrings s;
    s.SetTextStr(bytes);
    const std::string target = write("target.bin", "old");
    ASSERT_TRUE(s.SaveToFile(target));
    QFile f(QString::fromStdString(target));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), bytes);
    EXPECT_FALSE(s.SaveToFile(dir.filePath("no/such/folder/x").toStdString()));
}

TEST_F(LineStore, ScanAndSearchInAStream)
{
    QFile f(QString::fromStdString(write("s.txt", "abc{def}ghi Word word")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The searches take their own start offset and must leave the stream where it was, which the
    // two position checks confirm.
    f.seek(5);
    EXPECT_EQ(StreamScanEx(f, "{", -1, 100, 0), 3);
    EXPECT_EQ(StreamScanEx(f, "}", -1, 100, 4), 7);
    // Starting at 4, two bytes are the limit, so the scan stops at 6 before it reaches the brace
    // at 7.
    EXPECT_EQ(StreamScanEx(f, "}", 2, 100, 4), 6); // the maximum length comes first
    EXPECT_EQ(StreamScanEx(f, "#", -1, 100, 0), -1);
    EXPECT_EQ(StreamScanEx(f, "{", -1, 2, 5), -1); // start beyond end
    EXPECT_EQ(f.pos(), 5);
    EXPECT_EQ(StreamPosEx(f, ftMatchCase, "word", 100, 0), 17);
    EXPECT_EQ(StreamPosEx(f, 0, "word", 100, 0), 12);
    // "def" stands between braces, which this search does not count as the edges of a word.
    EXPECT_EQ(StreamPosEx(f, ftWholeWord, "def", 100, 0), -1);
    EXPECT_EQ(f.pos(), 5);
}

} // namespace
