// Script files read and written back through real files: the line ends inside
// literals as each engine's splitter reads them, and files the editor cannot take.
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "workbench/VNTScriptFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using namespace vnt;

namespace scriptfile_test {

// Puts byte sequences into a real file, reads it with ReadScriptFile and checks what comes of it.
// One test passes the text and the format it got on to WriteScriptFile, with the same engine's
// parser, and compares the saved bytes; the other expects the read to fail and looks into its
// message. put and get move raw bytes without text translation, so line ends reach the functions
// under test unchanged.
class ScriptFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Each call overwrites the same file, so the path stands for the current case only. The local
    // QFile closes and flushes on return, before the caller reads the path.
    QString put(const QByteArray &bytes)
    {
        const QString file = dir.filePath(QStringLiteral("skript.sql"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return file;
    }
    QByteArray get(const QString &file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
};

TEST_F(ScriptFileTest, LineEndsInsideLiteralsStayAsTheTabsEngineReadsThem)
{
    TMySqlScriptParser mysql;
    TIfxScriptParser informix;
    struct Case {
        const char *name;
        const TScriptParser *engine;
        QByteArray bytes;
        QByteArray saved; // empty: the bytes as read
    };
    // Under NO_BACKSLASH_ESCAPES the literal 'C:\' ends at its second quote. Were the backslash
    // taken as an escape, the literal would run on to the opening quote of 'a LF b', the LF would
    // count as lying outside, and saving would turn it into CR LF.
    const Case cases[] = {
        {"MySQL, NO_BACKSLASH_ESCAPES, CR LF lines, LF in a later literal", &mysql,
         "SET sql_mode='NO_BACKSLASH_ESCAPES';\r\nSELECT 'C:\\' AS p;\r\nSELECT 'a\nb' AS v;\r\n", {}},
        {"MySQL, NO_BACKSLASH_ESCAPES, LF lines, CR LF in a later literal", &mysql,
         "SET sql_mode='NO_BACKSLASH_ESCAPES';\nSELECT 'C:\\' AS p;\nSELECT 'a\r\nb' AS v;\n", {}},
        {"MySQL, NO_BACKSLASH_ESCAPES, a quoted name and a line end outside made uniform", &mysql,
         "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES';\r\nSELECT 'C:\\' AS `x\ny`;\nSELECT 'a\nb';\r\n",
         "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES';\r\nSELECT 'C:\\' AS `x\ny`;\r\nSELECT 'a\nb';\r\n"},
        {"MySQL, the default mode: an escaped quote keeps the literal open", &mysql,
         "SELECT 'it\\'s\n' AS p;\r\nSELECT 'C:\\\\';\r\nSELECT 'c\nd';\r\n", {}},
        {"MySQL, the mode set back: backslashes escape again", &mysql,
         "SET sql_mode='NO_BACKSLASH_ESCAPES';\nSELECT 'C:\\';\nSET sql_mode='';\nSELECT 'it\\'s\r\n';\n", {}},
        {"Informix, CR LF lines, LF in a later literal", &informix,
         "SELECT 1 FROM t;\r\nSELECT 'C:\\' FROM t;\r\nSELECT 'a\nb' FROM t;\r\n", {}},
        {"Informix, LF lines, CR LF in a later literal", &informix,
         "SELECT 1 FROM t;\nINSERT INTO t VALUES ('C:\\');\nINSERT INTO t VALUES ('a\r\nb');\n", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = put(c.bytes);
        QString text, error;
        TScriptFormat format;
        ASSERT_TRUE(ReadScriptFile(file, text, format, error, c.engine)) << error.toStdString();
        const QString saved = dir.filePath(QStringLiteral("saved.sql"));
        ASSERT_TRUE(WriteScriptFile(saved, text, format, error, c.engine)) << error.toStdString();
        // Only the third case names other bytes: its lone LF between two statements becomes CR LF,
        // while those inside the quoted name and the literal stay.
        EXPECT_EQ(get(saved), c.saved.isEmpty() ? c.bytes : c.saved);
    }
}

TEST_F(ScriptFileTest, AUtf16FileIsRefusedAsUtf16AndAStrayNulAsANul)
{
    // Plain ASCII, so the high byte of each UTF-16 unit is zero and can be written as a constant
    // below.
    const QString sql = QStringLiteral("SELECT 1;\n");
    QByteArray le, be;
    for (const QChar ch : sql) {
        le += char(ch.unicode() & 0xFF), le += '\0';
        be += '\0', be += char(ch.unicode() & 0xFF);
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *said; // in the message
    };
    // The NUL case gives its size, because QByteArray built from a bare pointer would stop at the
    // NUL.
    const Case cases[] = {
        {"UTF-16 LE with its byte order mark", "\xFF\xFE" + le, "UTF-16"},
        {"UTF-16 BE with its byte order mark", "\xFE\xFF" + be, "UTF-16"},
        {"UTF-16 LE without a mark", le, "UTF-16"},
        {"UTF-16 BE without a mark", be, "UTF-16"},
        {"a NUL in a UTF-8 script", QByteArray("SELECT 'a\0b';\n", 15), "NUL-Zeichen"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = put(c.bytes);
        QString text, error;
        TScriptFormat format;
        EXPECT_FALSE(ReadScriptFile(file, text, format, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.said))) << error.toStdString();
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        // ASCII text in UTF-16 is full of zero bytes, so a check for NUL that came first would
        // give the wrong reason.
        if (std::string(c.said) == "UTF-16") {
            EXPECT_FALSE(error.contains(QLatin1String("NUL"))) << error.toStdString();
        }
    }
}

} // namespace scriptfile_test
