// Directory listing and proxy page parsers, the permission value, remote-name
// checks and the size/attribute texts of the file list.
#include "core/VNTFileGlobal.h"
#include "core/VNTFtpParse.h"

#include <gtest/gtest.h>

using namespace vnt;
using namespace vnt::ftp;

namespace {

// One listing line and the entry it must give. When ok is false only the return value is checked,
// so the other fields are fillers. The hex digits of rights read like an octal mode: rwxr-x--- is
// 0x750. DOS lines carry no rights and expect 0.
struct ListingCase {
    const char *line;
    bool ok;
    const char *name;
    int64_t size;
    bool dir;
    int y, mo, d, h, mi;
    uint32_t rights;
};

TEST(FtpListing, ParsesUnixAndDosLines)
{
    // Folders expect size 0 even where the line says 4096. A link counts as a folder only when its
    // target ends in a slash, and its name stops before the " -> " mark. Two-digit years fall in
    // either century (99 is 1999, 07 is 2007), and 12:05AM is hour 0 while 12:15PM stays hour 12.
    const ListingCase cases[] = {
        {"drwxr-xr-x   2 owner    group        4096 Jan 15  2007 sub dir", true, "sub dir", 0, true, 2007, 1, 15, 0, 0, 0x755},
        {"-rw-r-----   1 owner    group  5000000000 Mar 03  2019 big.bin", true, "big.bin", 5000000000LL, false, 2019, 3, 3, 0, 0, 0x640},
        {"-rw-r--r--   1 owner 77 Feb 28  2020 nogroup.txt", true, "nogroup.txt", 77, false, 2020, 2, 28, 0, 0, 0x644},
        {"lrwxrwxrwx   1 o g 7 Jan 15  2007 link -> target/", true, "link", 0, true, 2007, 1, 15, 0, 0, 0x777},
        {"lrwxrwxrwx   1 o g 7 Jan 15  2007 flink -> file.txt", true, "flink", 7, false, 2007, 1, 15, 0, 0, 0x777},
        {"lrwxrwxrwx   1 o g 7 Jan 15  2007  -> file.txt", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"01-05-07  10:30AM       <DIR>          Folder", true, "Folder", 0, true, 2007, 1, 5, 10, 30, 0},
        {"12-24-2010  12:15PM            123456 report 2010.xls", true, "report 2010.xls", 123456, false, 2010, 12, 24, 12, 15, 0},
        {"06-30-99  12:05AM     9 old.txt", true, "old.txt", 9, false, 1999, 6, 30, 0, 5, 0},
        // ls-based servers mark an access control list with "+" and an SELinux context with ".".
        {"-rw-r--r--+  1 owner group   12 Jan 15  2007 acl.txt", true, "acl.txt", 12, false, 2007, 1, 15, 0, 0, 0x644},
        {"drwxr-x---.  2 owner group 4096 Jan 15  2007 labelled dir", true, "labelled dir", 0, true, 2007, 1, 15, 0, 0, 0x750},
        {"-rw-r--r--x  1 owner group   12 Jan 15  2007 no-mark", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        // Numbers too large for their field make the line unreadable; it is skipped.
        {"-rw-r--r-- 1 o g 9223372036854775807 Jan 15  2007 max", true, "max", INT64_MAX, false, 2007, 1, 15, 0, 0, 0x644},
        {"-rw-r--r-- 1 o g 9223372036854775808 Jan 15  2007 huge", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"-rw-r--r-- 1 o g 99999999999999999999999 Jan 15  2007 huge", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"-rw-r--r-- 1 o g 1 Jan 99999999999 2007 day", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"-rw-r--r-- 1 o g 1 Jan 99999999999 10:30 day", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"01-ab-07  10:30AM     5 dosdate", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"0x-05-07  10:30AM     5 dosdate", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"01-05-07  10:30AM     99999999999999999999 dossize", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        // The name is the rest of the line after the one blank that ends the date
        // or the size: blanks at either end belong to it.
        {"-rw-r--r-- 1 o g 12 Jan 15  2007 trail.txt ", true, "trail.txt ", 12, false, 2007, 1, 15, 0, 0, 0x644},
        {"-rw-r--r-- 1 o g 12 Jan 15  2007  lead.txt", true, " lead.txt", 12, false, 2007, 1, 15, 0, 0, 0x644},
        {"drwxr-xr-x 2 o g 4096 Jan 15  2007   both  ", true, "  both  ", 0, true, 2007, 1, 15, 0, 0, 0x755},
        {"lrwxrwxrwx 1 o g 7 Jan 15  2007 trail  -> target", true, "trail ", 7, false, 2007, 1, 15, 0, 0, 0x777},
        {"12-24-2010  12:15PM     12  lead.txt ", true, " lead.txt ", 12, false, 2010, 12, 24, 12, 15, 0},
        {"01-05-07  10:30AM       <DIR>           spaced ", true, " spaced ", 0, true, 2007, 1, 5, 10, 30, 0},
        {"01-05-07  10:30AM <DIR> short layout", true, "short layout", 0, true, 2007, 1, 5, 10, 30, 0},
        {"total 42", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"", false, "", 0, false, 0, 0, 0, 0, 0, 0},
        {"garbage line here with words and more", false, "", 0, false, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        TFindData fd;
        // The assertion leaves the whole test at the first wrong result, so later table rows are
        // not run; the trace above names the line that failed.
        ASSERT_EQ(ParseListingLine(c.line, fd, 2024), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(fd.Name, c.name);
        EXPECT_EQ(fd.Size, c.size);
        EXPECT_EQ(fd.IsDirectory(), c.dir);
        EXPECT_DOUBLE_EQ(fd.WriteTime, EncodeDateTimeUtc(c.y, c.mo, c.d, c.h, c.mi));
        // Reserved0 carries the rights in the same form that RightsValue returns.
        EXPECT_EQ(fd.Reserved0, c.rights);
    }
}

// A line with a clock time has no year, so the parser must choose one. Both the year passed in and
// the one before it are accepted here. The comparison is exact, so the parsed time must be the
// very same double as the encoded one.
TEST(FtpListing, UnixTimeWithoutYearIsWithinTheLastHalfYear)
{
    TFindData fd;
    ASSERT_TRUE(ParseListingLine("-rw-r--r-- 1 o g 1 Jan  5 10:30 a", fd, 2024));
    const double thisYear = EncodeDateTimeUtc(2024, 1, 5, 10, 30);
    const double lastYear = EncodeDateTimeUtc(2023, 1, 5, 10, 30);
    EXPECT_TRUE(fd.WriteTime == thisYear || fd.WriteTime == lastYear);
}

TEST(FtpListing, RightsValue)
{
    // Each group of three letters becomes one hex digit from r=4, w=2 and x=1, so rwx r-x ---
    // gives 7, 5, 0. The leading type letter may be missing, upper case counts, and a trailing "+"
    // or "." is ignored. A text that is too short gives 0. An "s" in place of the x adds nothing,
    // which is why rws is 6 and the value 0x655.
    const std::pair<const char *, uint32_t> cases[] = {
        {"drwxr-x---", 0x750}, {"rwxr-xr-x", 0x755}, {"-RW-r--r--", 0x644}, {"rwx", 0}, {"---------", 0}, {"-rwsr-xr-x", 0x655},
        {"-rw-r--r--+", 0x644}, {"drwxr-x---.", 0x750}};
    for (const auto &[text, value] : cases) EXPECT_EQ(RightsValue(text), value) << text;
}

TEST(FtpListing, ArrangePutsParentFoldersThenFilesByName)
{
    TFindDataList folders(2), files(3);
    folders[0].Name = "zeta"; folders[1].Name = "Alpha";
    for (auto &f : folders) f.Attr = faDirectory;
    files[0].Name = "b.txt"; files[1].Name = "A.txt"; files[2].Name = "c.txt";
    // With false as the last argument a ".." entry is put in front, making six entries. With true
    // it is left out and the five given ones remain.
    const auto list = ArrangeListing(folders, files, false);
    std::vector<std::string> names;
    for (const auto &f : list) names.push_back(f.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"..", "Alpha", "zeta", "A.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(list[0].IconIndex, -1);
    EXPECT_TRUE(list[0].IsDirectory());
    EXPECT_EQ(ArrangeListing(folders, files, true).size(), 5u);
}

TEST(ProxyPage, DatesAndSizes)
{
    // A year of 0 marks a text that must be refused: an unknown month, day 32 or minute 75. The
    // readable ones show that month names ignore case and that slashes, dashes and brackets only
    // separate the parts.
    struct { const char *text; int y, mo, d, h, mi; } dates[] = {
        {"Jan  5 10:30", 2024, 1, 5, 10, 30},
        {"Jan 15  2007", 2007, 1, 15, 0, 0},
        {"  dec /24-2010 08:15", 2010, 12, 24, 8, 15},
        {"[2007-01-15 10:30]", 2007, 1, 15, 10, 30},
        {"Foo 15 2007", 0, 0, 0, 0, 0},
        {"Jan 32  2007", 0, 0, 0, 0, 0},
        {"Jan  5 10:75", 0, 0, 0, 0, 0},
    };
    for (const auto &c : dates) {
        SCOPED_TRACE(c.text);
        // Refused texts must yield exactly 0.0, so the zero fields of those rows are never passed
        // to the encoder. A text without a year takes the 2024 passed in, with no step back to the
        // year before.
        const double want = c.y ? EncodeDateTimeUtc(c.y, c.mo, c.d, c.h, c.mi) : 0.0;
        EXPECT_DOUBLE_EQ(ParseProxyDate(c.text, 2024), want);
    }
    // The size is the number and unit at the end of the text, so the date before it is skipped:
    // "1.5 KB" is 1.5 * 1024 = 1536. Without a known unit at the end the result is -1. The largest
    // whole GB value that fits is 8589934591, or 2^63 - 2^30 bytes; one more reaches 2^63. Leading
    // zeros do not count as overflow, since the value decides and not the number of digits.
    const std::pair<const char *, int64_t> sizes[] = {
        {"Jan 15  2007  1.5 KB", 1536}, {"  512 B", 512}, {"3 MB", 3LL << 20}, {"2\tgb", 2LL << 30},
        {"Jan  5 10:30  12 kB", 12288}, {"no size", -1}, {"5 KBytes", -1},
        // 2^63 bytes or more is no file size: the entry gets none.
        {"8589934591 GB", 9223372035781033984LL}, {"8589934592 GB", -1}, {"9223372036854775807 B", INT64_MAX},
        {"9223372036854775808 B", -1}, {"99999999999999999999999999999 KB", -1},
        {"0000000000000000000000000000012 B", 12}};
    for (const auto &[text, size] : sizes) EXPECT_EQ(ParseProxySize(text), size) << text;
}

TEST(ProxyPage, ParsesTitleParentFoldersAndFiles)
{
    // Each entry exercises one rule. "../" is the parent, a trailing slash makes a folder, and the
    // <BR> after the first file must end its entry because no newline follows. The empty link and
    // the last link, which has no size, turn up neither as files nor as refused names.
    const std::string page =
        "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"
        "<HTML><HEAD><TITLE>FTP Directory: /pub/data/</TITLE></HEAD>\n"
        "<BODY>\nFTP Directory listing\n<PRE>\n"
        "<A HREF=\"../\">Parent Directory</A>\n"
        "<A HREF=\"docs/\">docs/</A>&nbsp;Jan 15  2007\n"
        "<A HREF=\"my%20file.txt\">my file.txt</A>  Jan  5 10:30  1.5 KB<BR>"
        "<a href=\"big.iso\">big.iso</a> [2007-01-15 10:30] 4 GB\n"
        "<A HREF=\"..%2F..%2Fetc%2Fpasswd\">evil</A>  3 B\n"
        "<A HREF=\"%2E%2E/\">dots</A>\n"
        "<A HREF=\"\">empty</A>\n"
        "<A HREF=\"tail.txt\">tail</A> no end";
    const ProxyPage p = ParseProxyPage(page, 2024);
    EXPECT_NE(p.header.find("200 OK"), std::string::npos);
    ASSERT_TRUE(p.hasTitleDir);
    // The title's path loses its trailing slash.
    EXPECT_EQ(p.titleDir, "/pub/data");
    ASSERT_TRUE(p.hasParent);
    EXPECT_EQ(p.parentPath, "..");
    ASSERT_EQ(p.folders.size(), 1u);
    EXPECT_EQ(p.folders[0].Name, "docs");
    EXPECT_EQ(p.folders[0].Attr, faDirectory);
    // Rights keeps the slash that Name drops.
    EXPECT_EQ(p.folders[0].Rights, "docs/");
    EXPECT_DOUBLE_EQ(p.folders[0].WriteTime, EncodeDateTimeUtc(2007, 1, 15));
    ASSERT_EQ(p.files.size(), 2u);
    EXPECT_EQ(p.files[0].Name, "my file.txt");
    EXPECT_EQ(p.files[0].Attr, faNormal);
    EXPECT_EQ(p.files[0].Size, 1536);
    EXPECT_DOUBLE_EQ(p.files[0].WriteTime, EncodeDateTimeUtc(2024, 1, 5, 10, 30));
    EXPECT_EQ(p.files[1].Name, "big.iso");
    // 4 GB is one more than a 32-bit unsigned size can hold, so the size must stay 64-bit
    // throughout.
    EXPECT_EQ(p.files[1].Size, 4LL << 30);
    EXPECT_EQ(p.refused.size(), 2u); // encoded slashes and dots never become names
    EXPECT_NE(std::find(p.textLines.begin(), p.textLines.end(), "FTP Directory listing"), p.textLines.end());
}

TEST(ProxyPage, LargePagesOfEveryShape)
{
    // 16,000 entries, one per line or all on one line between <BR> marks.
    constexpr int count = 16000;
    for (const char *sep : {"\n", "<BR>"}) {
        std::string page = "<HTML><HEAD><TITLE>FTP Directory: /big/</TITLE></HEAD>\n<BODY>\n";
        for (int i = 0; i < count; ++i)
            page += "<A HREF=\"f" + std::to_string(i) + ".txt\">f</A>&nbsp;&NBSP;Jan 15  2007 " + std::to_string(i) +
                    " KB" + sep;
        page += "\n</BODY></HTML>\n";
        const ProxyPage p = ParseProxyPage(page, 2024);
        // This has to be an assertion, because the lines below index the last entry and would read
        // past the end of a shorter list.
        ASSERT_EQ(p.files.size(), std::size_t(count)) << sep;
        // Every link text on the page is just "f", so a numbered name can only come from the HREF.
        EXPECT_EQ(p.files[0].Name, "f0.txt");
        EXPECT_EQ(p.files[count - 1].Name, "f" + std::to_string(count - 1) + ".txt");
        // The size number follows the year 2007 directly, and the two must not run together: the
        // last entry is 15999 KB, or 16382976 bytes.
        EXPECT_EQ(p.files[count - 1].Size, int64_t(count - 1) * 1024);
        EXPECT_DOUBLE_EQ(p.files[count - 1].WriteTime, EncodeDateTimeUtc(2007, 1, 15));
    }
    // One giant entry full of entities and blanks marks.
    std::string name, info;
    // Each "a&amp;" decodes to the two characters "a&", so 20000 of them make a name of 40000. The
    // blank marks must all give way to reach the "7 B" behind them.
    for (int i = 0; i < 20000; ++i) {
        name += "a&amp;";
        info += "&nbsp;";
    }
    const ProxyPage p = ParseProxyPage("<A HREF=\"" + name + "\">x</A>" + info + "7 B\n", 2024);
    ASSERT_EQ(p.files.size(), 1u);
    EXPECT_EQ(p.files[0].Name.size(), 40000u);
    EXPECT_EQ(p.files[0].Size, 7);
}

TEST(RemoteNames, HostileNamesAreRefused)
{
    // CR LF ends a command line in FTP, so a name containing it would send its remainder as a
    // second command. Both kinds of slash, control characters and DEL are refused as well.
    for (const char *bad : {"", ".", "..", "a/b", "..\\x", "x\r\nDELE y", "tab\tname", "\x7f"})
        EXPECT_FALSE(IsSafeRemoteName(bad)) << bad;
    // Only the exact names "." and ".." are special; three dots or a leading dot are ordinary.
    // Bytes above 0x7f pass, so UTF-8 names work.
    for (const char *good : {"a", "...", "file name.txt", "Umlaut \xc3\xa4.txt", ".hidden"})
        EXPECT_TRUE(IsSafeRemoteName(good)) << good;
}

TEST(FileTexts, SizeAndAttributeTexts)
{
    // Digits are grouped in threes with dots. A negative size prints as "-1" whatever its value.
    const std::pair<int64_t, const char *> sizes[] = {
        {0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {5000000000LL, "5.000.000.000"}, {-5, "-1"}};
    for (const auto &[v, t] : sizes) EXPECT_EQ(CalcSizeStr(v), t);
    // The letters have fixed places, r a h s, with a dash for a bit not set: 0x21 is 0x01 (r) plus
    // 0x20 (a), and 0x06 is 0x02 (h) plus 0x04 (s).
    EXPECT_EQ(FA2String(0x21), "ra--");
    EXPECT_EQ(FA2String(0x06), "--hs");
}

} // namespace
