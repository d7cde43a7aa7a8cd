// The language service: built-in texts, language files and add-in files, the
// language list, and receivers that look texts up while a language loads.
#include "core/VNTLanguage.h"
#include "core/VNTObjFactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace vnt;
using namespace std::chrono_literals;

namespace {

// Writes the bytes unchanged, so a test controls encoding and line ends. The file is closed on
// return, before the service reads it. A failed open is recorded as a failure but leaves only this
// helper, not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A fresh language service with three empty folders in a temporary directory, which is deleted
// with the fixture. "Deutsch" is the default language, the one that uses the built-in texts
// instead of a main file.
struct LangFixture {
    QTemporaryDir dir;
    QString main, plug, extra;
    Ref<TVNTLanguageImpl> lang;

    LangFixture()
    {
        main = dir.filePath("Language");
        plug = dir.filePath("PlugIns");
        extra = dir.filePath("More");
        QDir().mkpath(main);
        QDir().mkpath(plug);
        QDir().mkpath(extra);
        lang = Ref<TVNTLanguageImpl>(TVNTObject::Create<TVNTLanguageImpl>());
        lang->SetDefaultLanguage("Deutsch");
    }
    // Kept apart from the constructor so that a test can write its files first. The order matters:
    // the main folder must come first and the add-in folder second, since later folders overwrite
    // earlier ones.
    void folders()
    {
        lang->AddLangPath(main.toStdString());
        lang->AddLangPath(plug.toStdString());
    }
};

} // namespace

TEST(Language, BuiltinTexts)
{
    Ref<TVNTLanguageImpl> lang(TVNTObject::Create<TVNTLanguageImpl>());
    lang->AddLangConst(5, "fünf");
    lang->AddLangConst(5, "five");
    lang->AddLangConst(1, "");
    // The C++ literal holds a backslash and a letter; the service turns the pair into the real
    // control character.
    lang->AddLangConst(3, "a\\nb\\tc\\r");
    EXPECT_EQ(lang->Entry(5), "fünf") << "the first registration wins";
    EXPECT_EQ(lang->Entry(1), "");
    EXPECT_EQ(lang->Entry(3), "a\nb\tc\r");
    EXPECT_EQ(lang->Entry(4), "") << "unknown id";

    // The ids are unsorted, 40 occurs twice and 5 is known already. The first text registered must
    // win within a table as well as across calls.
    const TVNTLangConst table[] = {{40, "forty"}, {20, "twenty"}, {40, "again"}, {30, "thirty"}, {5, "other"}};
    lang->AddLangConsts(table);
    EXPECT_EQ(lang->Entry(20), "twenty");
    EXPECT_EQ(lang->Entry(40), "forty");
    EXPECT_EQ(lang->Entry(30), "thirty");
    EXPECT_EQ(lang->Entry(5), "fünf");
    // A later table between and around the known ids, with repeats of its own and of earlier ones.
    const TVNTLangConst later[] = {{35, "thirty-five"}, {1, "one"}, {20, "again"}, {2, "two"}, {35, "x"}, {50, "fifty"}};
    // Id 1 was registered with an empty text. That still counts as registered, so "one" must not
    // replace it.
    lang->AddLangConsts(later);
    for (const auto &[id, text] : std::initializer_list<std::pair<int, const char *>>{
             {1, ""}, {2, "two"}, {5, "fünf"}, {20, "twenty"}, {30, "thirty"}, {35, "thirty-five"},
             {40, "forty"}, {50, "fifty"}})
        EXPECT_EQ(lang->Entry(id), text) << id;
    // No folder was added, so even index 0 is out of range.
    EXPECT_THROW(lang->GetLangPath(0), EStringListError);
}

TEST(Language, LanguageFileLines)
{
    LangFixture fx;
    // The text starts after the first "=", and later ones belong to it. Quotes are removed only
    // when they enclose the whole text, so l'a=b'c= stays as it is. An empty value keeps the
    // built-in text, while a quoted empty one replaces it. In id 16 the literal is split because
    // the "e" would otherwise be read as part of the hex escape; byte 0x80 is the euro sign of
    // Windows-1252.
    const struct {
        int id;
        const char *line; // a text line of the file, or nullptr for none
        const char *expected;
    } cases[] = {
        {12, "12='a = b'", "a = b"},
        {13, "13=a = b", "a = b"},
        {23, "23=x = it's", "x = it's"},
        {24, "24=l'a=b'c=", "l'a=b'c="},
        {14, "14=\"quoted\"", "quoted"},
        {15, "15=line\\nbreak", "line\nbreak"},
        {16, "16=Gr\xfc\xdf" "e \x80", "Grüße €"},
        {17, "//17=comment", "builtin 17"},
        {18, "1", "builtin 18"},
        {19, "19=''", ""},
        {20, nullptr, "builtin 20"},
        {21, "  21=blank before the id", "blank before the id"},
        {22, "22=", "builtin 22"},
    };
    // Line one is the language's name. In a main file line two is not read for texts, so id 20
    // must keep its built-in one.
    QByteArray file = "English\r\n20=never on line two\r\nhelpfile=english.hlp\r\n";
    for (const auto &c : cases) {
        fx.lang->AddLangConst(c.id, "builtin " + std::to_string(c.id));
        if (c.line)
            file += QByteArray(c.line) + "\r\n";
    }
    // Id 99 has no built-in text, and a language file cannot add an id: Entry(99) stays empty.
    // These two lines end in a bare LF, which must work as well.
    file += "99=no such id\nfileaddon=_en\n";
    writeFile(fx.main + "/english.lng", file);
    fx.folders();
    fx.lang->SetLanguage("english");
    for (const auto &c : cases)
        EXPECT_EQ(fx.lang->Entry(c.id), c.expected) << c.id;
    EXPECT_EQ(fx.lang->GetHelpFileName(), "english.hlp");
    EXPECT_EQ(fx.lang->GetAddInSuffix(), "_en");
    EXPECT_EQ(fx.lang->Entry(99), "");
}

// A language file that others may change is neither listed nor read.
TEST(Language, FilesOthersMayWriteAreLeftOut)
{
    LangFixture fx;
    fx.lang->AddLangConst(30, "dreißig");
    writeFile(fx.main + "/english.lng", "English\r\n\r\n\r\n30=thirty\r\n");
    writeFile(fx.main + "/open.lng", "Open\r\n\r\n\r\n30=anyone's\r\n");
    // Qt keeps one hex digit each for owner, user, group and others, so 0x6666 is read and write
    // for all of them.
    ASSERT_TRUE(QFile::setPermissions(fx.main + "/open.lng", QFileDevice::Permissions(0x6666)));
    fx.folders();
    const TStringList list = fx.lang->GetLanguages();
    EXPECT_EQ(list.Values("English"), "english.lng");
    EXPECT_EQ(list.IndexOfName("Open"), -1);
    fx.lang->SetLanguage("English");
    EXPECT_EQ(fx.lang->Entry(30), "thirty");
    // Made writable for others after it was listed: no longer read.
    fx.lang->SetLanguage("Deutsch");
    ASSERT_TRUE(QFile::setPermissions(fx.main + "/english.lng", QFileDevice::Permissions(0x6666)));
    fx.lang->SetLanguage("English");
    // The permissions are checked again at loading, not just when the list is built, so the
    // built-in text remains.
    EXPECT_EQ(fx.lang->Entry(30), "dreißig");
}

TEST(Language, ListAndAddInOrder)
{
    LangFixture fx;
    fx.lang->AddLangConst(30, "dreißig");
    fx.lang->AddLangConst(31, "einunddreißig");
    fx.lang->AddLangConst(32, "zweiunddreißig");
    // The fileaddon line sets the suffix for add-in files: add-in A is then looked up as A_en.lng
    // in the language folders. Unlike a main file, an add-in file has texts from line two on.
    writeFile(fx.main + "/english.lng", "English\r\nfileaddon=_en\r\n\r\n32=main file\r\n");
    writeFile(fx.main + "/deutsch.lng", "Deutsch\r\n\r\n\r\n32=never\r\n");
    writeFile(fx.main + "/readme.txt", "not a language\r\n");
    writeFile(fx.plug + "/A_en.lng", "A\r\n30=from A\r\n31=A\r\n32=A over main\r\n");
    writeFile(fx.plug + "/B_en.lng", "B\r\n31=B\r\n");
    writeFile(fx.extra + "/A_en.lng", "A again\r\n30=from the third folder\r\n");
    fx.folders();
    fx.lang->AddLangPath(fx.extra.toStdString());
    fx.lang->AddLangPath(fx.extra.toStdString()); // already there: nothing

    TStringList list = fx.lang->GetLanguages();
    ASSERT_EQ(list.Count(), 3);
    // The default language comes first, with "@" in place of a file name.
    EXPECT_EQ(list[0], "Deutsch=@");
    EXPECT_EQ(list.Values("English"), "english.lng");
    EXPECT_EQ(fx.lang->GetLangPath(1), fx.plug.toStdString() + "/");

    fx.lang->RegisterAddIn("A");
    fx.lang->RegisterAddIn("B");
    fx.lang->RegisterAddIn("a"); // registered already
    fx.lang->SetLanguage("English");
    // The main file is applied first and the add-ins over it. Id 30 goes from the built-in text to
    // "from A" and then to the third folder's text; id 31 goes from "A" to "B".
    EXPECT_EQ(fx.lang->Entry(30), "from the third folder") << "later folders overwrite";
    EXPECT_EQ(fx.lang->Entry(31), "B") << "later add-ins overwrite";
    EXPECT_EQ(fx.lang->Entry(32), "A over main");

    // The default language reads no main file; add-ins keep the last suffix.
    fx.lang->SetLanguage("Deutsch");
    // No main file is read now that could name a suffix, so "_en" from English stays in force and
    // A_en.lng still applies.
    EXPECT_EQ(fx.lang->Entry(32), "A over main");
    fx.lang->UnRegisterAddIn("A");
    // Removing an add-in takes effect without another SetLanguage. Id 32 falls back to the
    // built-in text, as no main file lies between, and B keeps its text for id 31.
    EXPECT_EQ(fx.lang->Entry(32), "zweiunddreißig");
    EXPECT_EQ(fx.lang->Entry(31), "B");
    EXPECT_EQ(fx.lang->GetHelpFileName(), "");
}

TEST(Language, FilesInEveryEncodingAndEmptyFilesInTheList)
{
    LangFixture fx;
    fx.lang->AddLangConst(40, "Größe");
    const QString body = QStringLiteral("%1\r\nhelpfile=%2.chm\r\n\r\n40=%3\r\n");
    // Writes the byte order mark and then each 16-bit unit in that order: U+010C becomes 0C 01 in
    // little endian and 01 0C in big endian.
    const auto utf16 = [](const QString &text, bool little) {
        QByteArray b = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : text) {
            const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
            b.append(little ? lo : hi).append(little ? hi : lo);
        }
        return b;
    };
    // One file for each encoding: Latin-1 without a mark, UTF-8 with its mark, and UTF-16 in both
    // byte orders. Each names its own help file, which shows that the right file was loaded.
    const struct {
        const char *file;
        QString name;
        QByteArray bytes;
    } files[] = {
        {"ansi.lng", "Español", body.arg("Español", "es", "Tamaño").toLatin1()},
        {"utf8.lng", "Français", "\xEF\xBB\xBF" + body.arg("Français", "fr", "Taille €").toUtf8()},
        {"le.lng", "Čeština", utf16(body.arg("Čeština", "cs", "Velikost ř"), true)},
        {"be.lng", "Ελληνικά", utf16(body.arg("Ελληνικά", "el", "Μέγεθος"), false)},
    };
    // Empty files among them, wherever the folder lists them, hide nothing.
    for (const char *empty : {"a.lng", "m.lng", "z.lng"})
        writeFile(fx.main + "/" + empty, "");
    for (const auto &f : files)
        writeFile(fx.main + "/" + f.file, f.bytes);
    fx.folders();

    const TStringList list = fx.lang->GetLanguages();
    // The default language and the four files; the three empty ones have no name to list.
    EXPECT_EQ(list.Count(), 5);
    // Both arrays below run parallel to files, so a new file needs an entry at the same index in
    // each.
    const QString expected[] = {"Tamaño", "Taille €", "Velikost ř", "Μέγεθος"};
    const char *help[] = {"es.chm", "fr.chm", "cs.chm", "el.chm"};
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const std::string name = files[i].name.toStdString();
        EXPECT_EQ(list.Values(name), files[i].file) << name;
        fx.lang->SetLanguage(name);
        EXPECT_EQ(fx.lang->Entry(40), expected[i].toStdString()) << name;
        EXPECT_EQ(fx.lang->GetHelpFileName(), help[i]) << name;
    }
}

namespace {

// Records what a lookup returns at each phase of a language switch. The language is held as a
// plain pointer without a reference, so the service must outlive the receiver.
class TReceiver : public TVNTObject, public IVNTNotifyObject {
public:
    explicit TReceiver(IVNTLanguage *lang) : m_lang(lang) {}
    std::string GetObjName() override { return "receiver"; }
    void Notify(const Guid &iid, std::uint8_t phase) override
    {
        EXPECT_EQ(iid, IVNTLanguage::IID);
        // Once from this thread, once from another that this one waits for.
        const std::string here = m_lang->Entry(7);
        // The wait makes this a strict check: a service that held its lock exclusively while
        // notifying might let its own thread in again, but this second thread would block and
        // Notify would never return.
        const std::string there = std::async(std::launch::async, [this] { return m_lang->Entry(7); }).get();
        seen.push_back(std::to_string(phase) + ":" + here + "/" + there);
    }
    std::vector<std::string> seen;

protected:
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IVNTNotifyObject>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }

private:
    IVNTLanguage *m_lang;
};

} // namespace

TEST(Language, ReceiversLookTextsUpDuringTheSwitch)
{
    LangFixture fx;
    fx.lang->AddLangConst(7, "sieben");
    writeFile(fx.main + "/english.lng", "English\r\n\r\n\r\n7=seven\r\n");
    fx.folders();
    Ref<TReceiver> r(TVNTObject::Create<TReceiver>(fx.lang.get()));
    fx.lang->RegisterNotifyObject(r.get());
    fx.lang->RegisterNotifyObject(r.get()); // once only

    auto done = std::async(std::launch::async, [&] { fx.lang->SetLanguage("English"); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "the switch deadlocked";
    // Passes on any exception from the switch; the worker has finished by now, so seen can be read
    // without a lock.
    done.get();
    // Phase 0 comes before the switch and sees the old text, phase 1 comes after it and sees the
    // new one. One record per phase shows that the second registration added nothing.
    EXPECT_EQ(r->seen, (std::vector<std::string>{"0:sieben/sieben", "1:seven/seven"}));

    fx.lang->UnRegisterNotifyObject(r.get());
    fx.lang->SetLanguage("Deutsch");
    EXPECT_EQ(r->seen.size(), 2u);
    EXPECT_EQ(fx.lang->Entry(7), "sieben");
}

TEST(Language, DefaultsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.txt");
    writeFile(path, "title\r\nhelpfile=x.hlp\r\n100=hundert\r\n//comment\r\n5=f\xfc" "nf\r\nbad line\r\n7=late\r\n");
    Ref<TVNTLanguageImpl> lang(TVNTObject::Create<TVNTLanguageImpl>());
    lang->AddLangConst(5, "five");
    // A missing file is reported by the return value, whereas a malformed one throws.
    EXPECT_FALSE(lang->LoadDefFromFile(dir.filePath("missing").toStdString()));
    // A bad line fails the whole file: nothing of it is taken, and the line is named.
    try {
        lang->LoadDefFromFile(path.toStdString());
        ADD_FAILURE() << "a bad id line was accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("Line 6"), std::string::npos) << e.what();
    }
    // Id 100 and the help file stand before the bad line, yet neither may be kept: the whole file
    // has to be read successfully before anything is applied.
    EXPECT_EQ(lang->Entry(100), "");
    EXPECT_EQ(lang->Entry(5), "five");
    EXPECT_EQ(lang->GetHelpFileName(), "");

    // From text, a bad line gives false and a message instead of an exception. Ids start on line
    // three, so line two may be empty but a later line may not. 99999999999 is refused because it
    // does not fit an int.
    const struct {
        const char *text;
        bool ok;
        const char *errorLine; // part of the message of a refused text
    } cases[] = {
        {"title\r\nhelpfile=y.hlp\r\n100=hundert\r\n5=f\xfc" "nf\r\n7=late\r\n", true, ""},
        {"title\r\n\r\n8=acht\r\n\r\n9=neun\r\n", false, "Line 4"}, // an empty line is no id either
        {"title\r\n\r\nx=1\r\n", false, "Line 3: 'x'"},
        {"title\r\n\r\n99999999999=big\r\n", false, "Line 3"},
        {"only a title", true, ""},
    };
    for (const auto &c : cases) {
        Ref<TVNTLanguageImpl> l(TVNTObject::Create<TVNTLanguageImpl>());
        l->AddLangConst(5, "five");
        std::string error;
        EXPECT_EQ(l->LoadDefFromText(c.text, &error), c.ok) << c.text;
        // The empty errorLine of an accepted text is found in any message, so this check only
        // bites for refused ones.
        EXPECT_NE(error.find(c.errorLine), std::string::npos) << error;
        if (!c.ok) {
            // Id 8 is valid on line three of one refused text, and must be dropped along with the
            // rest.
            EXPECT_EQ(l->Entry(8), "") << c.text;
        }
    }
    ASSERT_TRUE(lang->LoadDefFromText(cases[0].text));
    EXPECT_EQ(lang->Entry(100), "hundert");
    EXPECT_EQ(lang->Entry(5), "five") << "an id already registered keeps its text";
    EXPECT_EQ(lang->Entry(7), "late");
    EXPECT_EQ(lang->GetHelpFileName(), "y.hlp");
}

TEST(Language, ServedByTheRegistryAsSingleton)
{
    RegisterLanguageService();
    // A second registration must do no harm: both queries below still get the same object.
    RegisterLanguageService();
    Ref<IVNTLanguage> a = VNTGetInterface<IVNTLanguage>();
    Ref<IVNTLanguage> b = VNTGetInterface<IVNTLanguage>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    // The service is shared by the whole process and the first text for an id wins, so the id must
    // be one that nothing else registers. LocText reads from the same service.
    a->AddLangConst(424242, "x\\ty");
    EXPECT_EQ(LocText(424242), "x\ty");
}
