// CRC-32 and the compressed settings container; stored-password scrambling.
#include "core/VNTContainer.h"
#include "core/VNTCrc32.h"
#include "core/VNTSaveFile.h"
#include "core/VNTScramble.h"
#include "core/settings/VNTInformixGlobal.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QSaveFile>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace vnt;

namespace {

// A file that can't be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray ReadBytes(const QString &f)
{
    QFile file(f);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &f, const QByteArray &b)
{
    // Opening with WriteOnly truncates what was there. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(b);
}

TEST(Crc32, CheckValueAndContinuation)
{
    // The published check value for CRC-32 over these nine digits. Feeding one result in as the
    // next start value must give the same as a single pass, so callers need no inversion of their
    // own in between.
    EXPECT_EQ(crc(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc(crc(0, "1234", 4), "56789", 5), 0xCBF43926u);

    QByteArray bytes("123456789");
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    b.seek(3);
    // The device is read from its current position, here "456789", and is left at 0 afterwards
    // rather than where reading stopped.
    EXPECT_EQ(crc(0, &b, 6), crc(0, "456789", 6));
    EXPECT_EQ(b.pos(), 0);
    b.seek(5);
    EXPECT_EQ(crc(0, &b, 0), crc(0, "6789", 4)); // count 0: the whole size, from the position
    EXPECT_EQ(b.pos(), 0);

    QByteArray empty;
    QBuffer e(&empty);
    e.open(QIODevice::ReadOnly);
    // With nothing to read, or no device at all, the start value 0 comes back.
    EXPECT_EQ(crc(0, &e, 0), 0u);
    EXPECT_EQ(crc(0, static_cast<QIODevice *>(nullptr), 5), 0u);
}

class Container : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so dir has to be declared before it. Members are initialised in the order of
    // their declaration.
    QString file = dir.filePath("schema.vnt");

    bool Save(QByteArray payload)
    {
        // QBuffer needs an array it may modify, which is why the payload is taken by value.
        QBuffer b(&payload);
        b.open(QIODevice::ReadOnly);
        return StreamToFile(b, file);
    }
    bool Load(QByteArray &out)
    {
        out.clear();
        QBuffer b(&out);
        b.open(QIODevice::ReadWrite);
        const bool ok = FileToStream(file, b);
        if (ok) {
            EXPECT_EQ(b.pos(), 0);
        }
        return ok;
    }
};

TEST_F(Container, RoundTripAndLayout)
{
    // 100000 comes last because the layout checks below look at the file that the final round
    // leaves behind.
    for (int n : {0, 1, 3, 100000}) {
        QByteArray payload(n, 0);
        for (int i = 0; i < n; ++i)
            payload[i] = char((i * 7) % 251);
        ASSERT_TRUE(Save(payload)) << n;
        QByteArray back;
        ASSERT_TRUE(Load(back)) << n;
        EXPECT_EQ(back, payload) << n;
    }
    const QByteArray raw = ReadBytes(file);
    // The first eight bytes are the uncompressed size: 100000 is 0x0186A0, so A0 86 01 and then
    // zeros.
    EXPECT_EQ(raw.left(8), QByteArray::fromHex("a086010000000000")); // 100000 little-endian
    EXPECT_EQ(uint8_t(raw[8]), 0x78);                                // zlib header, level 9
    EXPECT_EQ(uint8_t(raw[9]), 0xDA);
    // The last four bytes are the CRC, low byte first, over everything before them: the size field
    // and the compressed data.
    EXPECT_EQ(crc(0, raw.constData(), std::size_t(raw.size() - 4)),
              uint32_t(uint8_t(raw[raw.size() - 4])) | uint32_t(uint8_t(raw[raw.size() - 3])) << 8 |
                  uint32_t(uint8_t(raw[raw.size() - 2])) << 16 | uint32_t(uint8_t(raw[raw.size() - 1])) << 24);
}

TEST_F(Container, EverySingleByteChangeIsRejected)
{
    ASSERT_TRUE(Save("settings payload, small"));
    const QByteArray good = ReadBytes(file);
    for (int i = 0; i < good.size(); ++i) {
        QByteArray bad = good;
        // Flips one bit in each byte in turn, so the size field, the compressed data and the
        // stored CRC itself are all covered. The target must stay empty each time.
        bad[i] = char(bad[i] ^ 0x01);
        WriteAll(file, bad);
        QByteArray out;
        EXPECT_FALSE(Load(out)) << "byte " << i;
        EXPECT_TRUE(out.isEmpty()) << "byte " << i;
    }
}

TEST_F(Container, ShortMissingAndTruncatedFiles)
{
    QByteArray out;
    EXPECT_FALSE(Load(out)); // no file
    EXPECT_TRUE(out.isEmpty());
    // Too short even for the four CRC bytes. A reader that subtracted 4 from the size without
    // checking would get a wrong length here.
    for (int n = 0; n <= 3; ++n) {
        WriteAll(file, QByteArray(n, 'x'));
        EXPECT_FALSE(Load(out)) << n;
    }
    // Four bytes whose CRC field matches the CRC of nothing, but no size field.
    WriteAll(file, QByteArray(4, 0));
    EXPECT_FALSE(Load(out));
    // A size field that promises more than the stream holds, with a matching CRC.
    ASSERT_TRUE(Save("abc"));
    QByteArray raw = ReadBytes(file);
    // The real size is 3. The old CRC is cut off and a matching one appended, so that the load
    // fails on the size and not already on the checksum.
    raw[0] = 4;
    raw.chop(4);
    const uint32_t c = crc(0, raw.constData(), std::size_t(raw.size()));
    for (int i = 0; i < 4; ++i)
        raw.append(char((c >> (8 * i)) & 0xFF));
    WriteAll(file, raw);
    EXPECT_FALSE(Load(out));
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(Container, TargetsGetThePayloadAtTheirPositionOrStayAsTheyWere)
{
    // A file whose CRC matches but whose stream ends before the announced size.
    ASSERT_TRUE(Save("abc"));
    // Built like the file above: it announces 9 bytes but delivers 3, under a valid CRC. The
    // damage therefore shows only while inflating, when a careless loader would already have
    // written to the target.
    QByteArray shortFile = ReadBytes(file);
    shortFile[0] = 9;
    shortFile.chop(4);
    const uint32_t c = crc(0, shortFile.constData(), std::size_t(shortFile.size()));
    for (int i = 0; i < 4; ++i)
        shortFile.append(char((c >> (8 * i)) & 0xFF));
    const QString damaged = dir.filePath("short.vnt");
    WriteAll(damaged, shortFile);

    struct Case {
        const char *content;
        qint64 pos;
        const char *loaded;
    };
    const Case cases[] = {
        {"head", 4, "headabc"},        // at its end: inflated into the buffer itself
        {"0123456789", 2, "01abc56789"}, // inside: written over at the position
        {"", 0, "abc"},
    };
    for (const auto &cs : cases) {
        for (const QString &from : {file, damaged}) {
            // A fresh copy for each run, since a successful load changes it. After a failed one it
            // must equal the original content, with no partial payload in it.
            QByteArray bytes(cs.content);
            QBuffer b(&bytes);
            b.open(QIODevice::ReadWrite);
            b.seek(cs.pos);
            const bool ok = FileToStream(from, b);
            EXPECT_EQ(ok, from == file) << cs.content;
            EXPECT_EQ(bytes, ok ? QByteArray(cs.loaded) : QByteArray(cs.content)) << cs.content;
            if (ok) {
                EXPECT_EQ(b.pos(), 0);
            }
        }
    }
    // A target that is no memory buffer.
    QFile out(dir.filePath("plain.bin"));
    ASSERT_TRUE(out.open(QIODevice::ReadWrite));
    ASSERT_TRUE(FileToStream(file, out));
    EXPECT_EQ(out.pos(), 0);
    EXPECT_EQ(out.readAll(), "abc");
    // The target stands at its end after readAll, so any bytes written before the failure was
    // noticed would make it longer than 3.
    EXPECT_FALSE(FileToStream(damaged, out));
    EXPECT_EQ(out.size(), 3);
}

TEST_F(Container, FailedSaveKeepsThePreviousFile)
{
    ASSERT_TRUE(Save("previous"));
    const QByteArray before = ReadBytes(file);
    QByteArray payload("new payload");
    QBuffer b(&payload);
    b.open(QIODevice::ReadOnly);
    b.seek(b.size()); // at its end: delivers nothing
    EXPECT_FALSE(StreamToFile(b, file));
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"schema.vnt"});
    EXPECT_FALSE(StreamToFile(b, dir.filePath("missing/folder/x.vnt")));
}

// A disk that takes only `bytes` more of any one file, as a full disk would.
class TDiskLimit {
public:
    // Lowers only the soft limit, because an unprivileged process can't raise a lowered hard limit
    // again. SIGXFSZ ends the process by default; while it is ignored, a write beyond the limit
    // fails with an error instead.
    explicit TDiskLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_old;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    // Limit and signal handling belong to the whole process, so both must be put back before
    // anything else writes a larger file.
    ~TDiskLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
};

mode_t ModeOf(const QString &f)
{
    struct stat st{};
    // Keeps just the permission bits. A file that doesn't exist gives 0 and so can't pass for one
    // with mode 0600.
    return ::stat(f.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(Container, FullDiskLeavesThePreviousFileWholeAndReportsFailure)
{
    // Random bytes do not compress: the container is larger than the disk allows.
    QByteArray big(1 << 20, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run. fillRange counts 32-bit words, hence the
    // division by 4.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    const QString source = dir.filePath("big.bin");
    WriteAll(source, big);
    const QString copy = dir.filePath("schema.sav");
    struct Case {
        const char *writer;
        QString target;
        std::function<bool()> save;
    } cases[] = {
        {"container", file, [&] { return Save(big); }},
        {"copy", copy, [&] { return CopyFileReplacing(source.toStdString(), copy.toStdString()); }},
        {"save file", dir.filePath("export.txt"),
         [&] {
             QSaveFile f(dir.filePath("export.txt"));
             // The buffered write reports success; only the flush meets the full disk.
             return f.open(QIODevice::WriteOnly) && f.write(big.left(8000)) == 8000 && CommitSaveFile(f);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        WriteAll(c.target, "previous content");
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        // Starts as true so that only a save that really ran and reported failure can satisfy the
        // check below.
        bool saved = true;
        {
            // The limit covers the save alone. 4096 bytes is less than any of the three writers
            // needs, even the one with 8000.
            TDiskLimit full(4096);
            saved = c.save();
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(ReadBytes(c.target), "previous content");
        // Nothing half-written is left beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
        EXPECT_TRUE(c.save()) << "the same save with room on the disk";
    }
}

TEST_F(Container, SettingsCopiesAndPrivateFilesAreTheOwnersOnly)
{
    // Under this mask a file created in the ordinary way would be 0644, so the 0600 expected below
    // must come from the writers themselves. The old mask is restored before the checks.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(Save("stored logins"));
    const QString copy = dir.filePath("schema.sav");
    ASSERT_TRUE(CopyFileReplacing(file.toStdString(), copy.toStdString()));
    const QString unload = dir.filePath("table.unl");
    std::FILE *f = OpenPrivateFile(unload.toStdString());
    ASSERT_TRUE(f);
    std::fputs("1|a|\n", f);
    std::fclose(f);
    ::umask(mask);
    for (const QString &name : {file, copy, unload})
        EXPECT_EQ(ModeOf(name), 0600u) << name.toStdString();
    // Appending keeps what is there.
    f = OpenPrivateFile(unload.toStdString(), true);
    ASSERT_TRUE(f);
    std::fputs("2|b|\n", f);
    std::fclose(f);
    EXPECT_EQ(ReadBytes(unload), "1|a|\n2|b|\n");
}

TEST(Scramble, RoundTripAndForm)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    for (std::size_t n = 0; n <= 255; ++n) {
        // Takes the last n of the 256 byte values: n = 1 gives FF, n = 255 gives 01 to FF. The
        // zero byte never occurs here, which is why it gets a check of its own after the loop.
        const std::string t = all.substr(256 - n, n);
        const std::string s = EncryptDB(t);
        // Each byte becomes two upper-case hex digits, so the length shows through in the
        // scrambled text.
        ASSERT_EQ(s.size(), 2 * n);
        ASSERT_EQ(s.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        ASSERT_EQ(DecryptDB(s), t);
    }
    EXPECT_EQ(DecryptDB(EncryptDB(std::string("\0\xFF\0", 3))), std::string("\0\xFF\0", 3));
    EXPECT_EQ(EncryptDB(""), "");
}

TEST(Scramble, PrefixesAndLenientReading)
{
    const std::string a = EncryptDB("secret1"), b = EncryptDB("secret2");
    // The texts share six characters, which makes twelve hex digits. A byte's scrambled form
    // depends on what stands before it or on its position, not on what follows.
    EXPECT_EQ(a.substr(0, 12), b.substr(0, 12));
    EXPECT_NE(a.substr(12), b.substr(12));
    std::string lower = a;
    for (char &c : lower)
        c = char(std::tolower(c));
    EXPECT_EQ(DecryptDB(lower), "secret1");
    EXPECT_EQ(DecryptDB(a + "F"), "secret1"); // odd length: last character ignored
    // A non-hex pair is the scrambled byte 0, descrambled like any other.
    const std::string zero = "00";
    EXPECT_EQ(DecryptDB("ZZ"), DecryptDB(zero));
}

TEST(Scramble, KeyIsASetting)
{
    // The key is shared by the whole process, so it is saved here and put back at the end. The
    // checks in between are EXPECT, since an ASSERT could return early and leave the other tests
    // with the changed key.
    const TScrambleKey old = ScrambleKey();
    const std::string a = EncryptDB("pw");
    SetScrambleKey({1, 2, 3});
    EXPECT_NE(EncryptDB("pw"), a);
    EXPECT_EQ(DecryptDB(EncryptDB("pw")), "pw");
    SetScrambleKey(old);
    EXPECT_EQ(EncryptDB("pw"), a);
}

} // namespace
