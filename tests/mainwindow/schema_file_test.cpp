// The settings file: every payload version from a small fixture, the write-back
// at the current version, and damaged files that must leave everything as it was.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTContainer.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow_fixture.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <thread>
#include <cstring>

using namespace vnt;

namespace {

// Appends the value as four bytes, lowest first, so 7 becomes 07 00 00 00. The cast to unsigned
// keeps the shifts well defined for a negative value. DamagedFilesChangeNothing relies on this
// byte order when it patches the version in place.
void PutInt32(std::string &out, std::int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((std::uint32_t(v) >> (8 * i)) & 0xFF));
}

// Callers name T themselves, because it cannot be deduced from a braced list of pointers.
template <class T>
void PutList(std::string &out, const std::vector<T *> &items)
{
    // The count comes before the items, so an empty list is just four zero bytes; the groups and
    // graphs of a version 7 payload are written that way.
    PutInt32(out, std::int32_t(items.size()));
    for (T *item : items)
        out += WriteComponent(*item);
}

// What a fixture file holds: two definitions, two highlighting entries, two
// terminals and two health pages (one with a text id, one without).
struct TFixture {
    // DamagedFilesChangeNothing leaves this at its default and counts on it: its payload then has
    // a header and every list.
    int version = 7;
    std::string alpha, zeta; // definition names
    // Changes to the settings record before it is written (unknown property, class).
    std::function<void(TStreamObject &)> tamperSettings;
};

// A payload of any version, laid out as the program of that version wrote it.
std::string FixturePayload(const TFixture &f)
{
    std::string out;
    // Version 0 has no header at all: its payload starts straight with the count of the definition
    // list, 02 00 00 00.
    if (f.version > 0) {
        out = "SV";
        PutInt32(out, f.version);
    }
    // Eight raw bytes of a double, in the byte order of the machine, between the version number
    // and the first record.
    if (f.version >= 4) {
        const double saveTime = 46000.5;
        char b[8];
        std::memcpy(b, &saveTime, 8);
        out.append(b, 8);
    }
    // Up to version 5 the definitions come before the settings, as plain records. Zeta goes first
    // on purpose, so that a reader which merely keeps the file's order fails the sort check. The
    // two differ in StorePW, so alpha is the one whose password must be dropped.
    if (f.version <= 5) {
        TServerDefinition z, a;
        z.sn = f.zeta;
        z.shn = "zeta.example";
        z.sk = "zk";
        z.sp = "zp";
        z.StorePW = true;
        a.sn = f.alpha;
        a.shn = "alpha.example";
        a.sk = "ak";
        a.sp = "ap";
        a.StorePW = false;
        PutList<TServerDefinition>(out, {&z, &a});
    }
    // TabWidth 4, TreeWidth 33 and ConTimeout 45 are the values the version test looks for after
    // reading. The 45 also has to turn up as the TIMEOUT of each converted old definition it
    // checks.
    TSynOptionsContainer options;
    options.TabWidth = 4;
    out += WriteComponent(options);
    TSettingsDefinition settings;
    settings.TreeWidth = 33;
    settings.ConTimeout = 45;
    // The record is changed in its streamed form, since a property or class name unknown to the
    // program could not be set on the typed object.
    TStreamObject so = ComponentToStreamObject(settings);
    if (f.tamperSettings)
        f.tamperSettings(so);
    out += WriteComponentStream(so);
    // From version 6 on the definitions are a block of their own after the settings, no longer a
    // list in front of them. A payload thus has one form or the other, not both.
    if (f.version >= 6) {
        TVNTDefinitions *block = TVNTObject::Create<TVNTDefinitions>();
        // Holds the reference for the whole branch; block is only a plain pointer to the same
        // object.
        Ref<IVNTDefinitions> hold(block);
        for (const auto &[name, host] : {std::pair{f.zeta, "zeta.example"}, std::pair{f.alpha, "alpha.example"}}) {
            Ref<IVNTDefinition> d = block->AddLoaded();
            d->SetDriver(test::TreeDriverId);
            d->SetName(name);
            d->SetAsString("HOSTNAME", host);
            d->SetAsString("STOREPW", "1");
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        block->Save(buffer);
        out.append(bytes.constData(), std::size_t(bytes.size()));
    }
    // Two entries, so that the stored list can be told from the seven defaults a payload without
    // this list ends up with.
    if (f.version >= 2) {
        THighlightOptions h1, h2;
        h1.Kind = tkKey;
        h2.Kind = tkString;
        PutList<THighlightOptions>(out, {&h1, &h2});
    }
    // Two hosts here against the single DEFAULT terminal that payloads below version 3 get.
    if (f.version >= 3) {
        TTermSetting t1, t2;
        t1.Host = "db1";
        t2.Host = "db2";
        PutList<TTermSetting>(out, {&t1, &t2});
    }
    // The first page has only its own text; the second has a text id as well, and its stored
    // caption must lose to the text of that id.
    if (f.version >= 7) {
        TVNT_PAGE custom, localized;
        custom.Caption = "Eigene Seite";
        localized.Caption = "stored caption";
        localized.CaptionId = 4024; // "Server"
        PutList<TVNT_PAGE>(out, {&custom, &localized});
        PutInt32(out, 0); // groups
        PutInt32(out, 0); // graphs
    }
    return out;
}

// Wraps the payload with the program's own StreamToFile, so the container around it is intact even
// when the payload is damaged on purpose. The buffer reads from bytes, which therefore has to live
// until the call is done.
bool WriteContainer(const QString &path, const std::string &payload)
{
    QByteArray bytes(payload.data(), qsizetype(payload.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return StreamToFile(buffer, path);
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies the names in list order, so the result stays usable apart from the settings object.
std::vector<std::string> SchemaNames(const TSettingsDefinition &s)
{
    std::vector<std::string> names;
    for (const auto &d : s.SchemaList)
        names.push_back(d->DefName);
    return names;
}

class SchemaFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program and its manager are shared by the tests of this process, so definitions one
        // test applies are still there for the next. Tests therefore use names of their own or
        // compare counts before and after.
        test::StartProgramOnce();
        ASSERT_TRUE(dir.isValid());
        mgr = VNTGetInterface<IVNTDBManager>();
    }
    std::string Path() const { return dir.filePath(QStringLiteral("schema.vnt")).toStdString(); }

    // Googletest makes a new fixture object for each test, so each one gets an empty directory and
    // its own schema.vnt.
    QTemporaryDir dir;
    Ref<IVNTDBManager> mgr;
};

TEST_F(SchemaFileTest, EveryPayloadVersionIsReadAndWrittenBackAtTheCurrentOne)
{
    for (int v = 0; v <= SchemaFormatVersion; ++v) {
        SCOPED_TRACE("version " + std::to_string(v));
        TFixture f;
        f.version = v;
        f.alpha = "alpha" + std::to_string(v);
        // The number keeps FindDefinition from returning a definition of an earlier row. The
        // capital matters too: by byte value "Zeta0" sorts before "alpha0" (0x5A against 0x61), so
        // only a comparison that ignores case puts alpha first.
        f.zeta = "Zeta" + std::to_string(v);
        ASSERT_TRUE(WriteContainer(QString::fromStdString(Path()), FixturePayload(f)));

        TSchemaFileRead r = ReadSchemaFile(Path());
        ASSERT_EQ(r.State, TSchemaFileState::Read) << r.Error;
        // The version found in the file is reported as it was; only writing moves it up to the
        // current one.
        EXPECT_EQ(r.Content.Version, v);
        EXPECT_TRUE(r.Content.Skipped.empty());
        std::unique_ptr<TSettingsDefinition> s = ApplySchemaContent(r.Content, *mgr, {});

        // Definitions sorted by name without regard to case, whatever the file's order.
        // (The process's collection also holds earlier rows' definitions.)
        EXPECT_TRUE(s->GetSchemaByName(f.alpha));
        EXPECT_TRUE(s->GetSchemaByName(f.zeta));
        EXPECT_TRUE(std::is_sorted(s->SchemaList.begin(), s->SchemaList.end(),
                                   [](const auto &a, const auto &b) { return CompareSchema(*a, *b); }));
        Ref<IVNTDefinition> alpha = mgr->GetDefs()->FindDefinition(f.alpha);
        ASSERT_TRUE(alpha);
        EXPECT_EQ(alpha->GetAsString("HOSTNAME"), "alpha.example");
        EXPECT_EQ(s->TreeWidth, 33);
        EXPECT_EQ(s->EditOptions.TabWidth, 4);
        if (v <= 5) {
            // Old definitions become stored ones with the settings' time-out.
            EXPECT_EQ(alpha->GetDriver(), "INFORMIX_DRIVER");
            // The 45 is ConTimeout from the settings record, which follows the old definitions in
            // the payload, so it is not yet known while they are being read. The STOREPW below is
            // alpha's StorePW, false.
            EXPECT_EQ(alpha->GetAsString("TIMEOUT"), "45");
            EXPECT_EQ(alpha->GetAsString("STOREPW"), "0");
            EXPECT_EQ(s->SchemaListV0.size(), 2u);
        }
        // Versions 0 and 1 have no highlighting list and get the seven defaults; later ones bring
        // the fixture's two.
        EXPECT_EQ(s->Attribs.size(), v <= 1 ? 7u : 2u);
        if (v <= 1) {
            EXPECT_EQ(s->Attribs[0]->Kind, tkComment);
            EXPECT_EQ(s->Attribs[0]->Style, fsItalic);
        }
        // Terminals are in the payload from version 3 on; without them there is one default entry.
        ASSERT_EQ(s->Terminals.size(), v >= 3 ? 2u : 1u);
        EXPECT_EQ(s->Terminals[0]->Host, v >= 3 ? "db1" : "DEFAULT");
        if (v == 7) {
            ASSERT_EQ(s->Pages.size(), 2u);
            EXPECT_EQ(s->Pages[0].Caption, "Eigene Seite");
            EXPECT_EQ(s->Pages[1].Caption, "Server"); // the text of its id, not the stored one
        } else {
            EXPECT_FALSE(s->Pages.empty()); // the default health view
        }

        // Written back: the current version, nothing lost; a password not to be
        // kept is gone.
        DropUnstoredPasswords(*mgr->GetDefs());
        // Writes the process's whole collection, so from the second row on the file also holds the
        // definitions of earlier rows. No baseline is given, so nothing is merged in on the
        // strength of one.
        ASSERT_TRUE(WriteSchemaFile(Path(), *s, *mgr->GetDefs()));
        TSchemaFileRead again = ReadSchemaFile(Path());
        ASSERT_EQ(again.State, TSchemaFileState::Read) << again.Error;
        EXPECT_EQ(again.Content.Version, SchemaFormatVersion);
        EXPECT_EQ(again.Content.Settings->TreeWidth, 33);
        EXPECT_EQ(again.Content.Settings->Terminals.size(), s->Terminals.size());
        std::unique_ptr<TSettingsDefinition> s2 = ApplySchemaContent(again.Content, *mgr, {});
        // Goes through every name of the first result, not just this row's two, so a definition of
        // an earlier row lost in the write would show as well.
        for (const std::string &name : SchemaNames(*s))
            EXPECT_TRUE(s2->GetSchemaByName(name)) << name;
        // Alpha had the password "ap" with StorePW false, so it has to be gone from the running
        // definition too, not just from the file. Later fixtures store no password to look for.
        if (v <= 5) {
            EXPECT_EQ(GetDefinitionSecret(alpha.get(), "PASSWORD"), "");
        }
    }
}

// One running program: its own definitions and what it last read or wrote.
struct TProgram {
    // Each program has its own collection instead of the process's shared one, which lets two of
    // them stand side by side in a test. The baseline and seen belong to that collection and must
    // not be swapped between programs.
    Ref<IVNTDefinitions> defs{TVNTObject::Create<TVNTDefinitions>()};
    TDefinitionBaseline baseline;
    TSchemaFileSeen seen;
    TSettingsDefinition settings;

    // Leaves the baseline alone, so the next save sees the definition as one this program added.
    void Add(const std::string &name, const std::string &host)
    {
        Ref<IVNTDefinition> d = defs->AddLoaded();
        d->SetName(name);
        d->SetDriver("TREE_DRIVER");
        d->SetAsString("HOSTNAME", host);
    }
    // Starts from the file as the main window does.
    void Read(const std::string &path)
    {
        // A failed ASSERT leaves only this method, not the test that called it: the caller goes on
        // with whatever was loaded so far.
        TSchemaFileRead r = ReadSchemaFile(path);
        ASSERT_EQ(r.State, TSchemaFileState::Read) << r.Error;
        QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ASSERT_TRUE(defs->Load(buffer));
        // Taken after the load and before any change: a later save measures this program's own
        // changes against it. Taken later, it would hide changes already made.
        baseline = StoredDefinitions(*defs);
        seen = r.Seen;
    }
    bool Save(const std::string &path, TSchemaWriteNotes *notes = nullptr)
    {
        // Baseline and seen go in by pointer and must be carried from one save to the next. A
        // program that has not read anything passes them empty, as the ones that create the file
        // do.
        return WriteSchemaFile(path, settings, *defs, &baseline, &seen, notes);
    }
};

// name -> HOSTNAME of the definitions in the file.
std::map<std::string, std::string> HostsInFile(const std::string &path)
{
    // Reads through a fresh program, so the answer comes from the disk and not from the memory of
    // a program under test. The map orders by name, which makes comparisons independent of the
    // order in the file.
    TProgram p;
    p.Read(path);
    std::map<std::string, std::string> hosts;
    for (int i = 0; i < p.defs->GetCount(); ++i)
        hosts[p.defs->GetItems(i)->GetName()] = p.defs->GetItems(i)->GetAsString("HOSTNAME");
    return hosts;
}

TEST_F(SchemaFileTest, TwoProgramsSavingKeepEachOthersDefinitions)
{
    {
        TProgram first;
        first.Add("Shared", "shared.example");
        first.Add("Doomed", "doomed.example");
        first.Add("Kept", "kept.example");
        ASSERT_TRUE(first.Save(Path()));
    }
    TProgram a, b;
    // Both read before either saves, so they start from the same baseline of Shared, Doomed and
    // Kept.
    a.Read(Path());
    b.Read(Path());
    // A adds one and changes one; B adds another, drops one and saves last, at its end.
    a.Add("FromA", "a.example");
    a.defs->FindDefinition("Shared")->SetAsString("HOSTNAME", "changed-by-a.example");
    ASSERT_TRUE(a.Save(Path()));
    b.Add("FromB", "b.example");
    b.defs->FindDefinition("Doomed")->Delete();
    // B lacks both Doomed and FromA, for opposite reasons. Doomed is in B's baseline, so its
    // absence is a deletion; FromA is in the file but not in that baseline, so another program
    // added it and it stays.
    ASSERT_TRUE(b.Save(Path()));
    EXPECT_EQ(HostsInFile(Path()), (std::map<std::string, std::string>{{"FromA", "a.example"},
                                                                        {"FromB", "b.example"},
                                                                        {"Kept", "kept.example"},
                                                                        {"Shared", "changed-by-a.example"}}));
    // A's next save keeps B's work too: the one B dropped stays dropped.
    a.defs->FindDefinition("Kept")->SetAsString("HOSTNAME", "kept-by-a.example");
    // The mirror case: A has had Doomed since its read and did not change it, so its absence from
    // the file counts as B's deletion, not as something to put back.
    ASSERT_TRUE(a.Save(Path()));
    EXPECT_EQ(HostsInFile(Path()), (std::map<std::string, std::string>{{"FromA", "a.example"},
                                                                        {"FromB", "b.example"},
                                                                        {"Kept", "kept-by-a.example"},
                                                                        {"Shared", "changed-by-a.example"}}));
}

// Two programs change one definition ("Übernehmen" in each): every field keeps the
// change of the program that made it; a field both changed keeps the later save's
// value, and that save names it.
TEST_F(SchemaFileTest, TwoProgramsChangingOneDefinitionMergeFieldByField)
{
    const char *const keys[] = {"HOSTNAME", "TIMEOUT", "CONNECT_RETRY", "LIBRARY_PATH", "PORT"};
    // Reads the file anew at each call. If Shared were missing the map would be empty and the
    // comparison would fail, not crash.
    auto fieldsInFile = [&] {
        TProgram p;
        p.Read(Path());
        std::map<std::string, std::string> fields;
        if (Ref<IVNTDefinition> d = p.defs->FindDefinition("Shared"))
            for (const char *key : keys)
                fields[key] = d->GetAsString(key);
        return fields;
    };
    {
        TProgram first;
        first.Add("Shared", "shared.example");
        Ref<IVNTDefinition> d = first.defs->FindDefinition("Shared");
        d->SetAsString("TIMEOUT", "3");
        d->SetAsString("CONNECT_RETRY", "3");
        d->SetAsString("LIBRARY_PATH", "/opt/lib/libmariadb.so.3");
        ASSERT_TRUE(first.Save(Path()));
    }
    TProgram a, b;
    a.Read(Path());
    b.Read(Path());
    Ref<IVNTDefinition> inA = a.defs->FindDefinition("Shared");
    inA->SetAsString("TIMEOUT", "45");
    inA->SetAsString("HOSTNAME", "a.example");
    TSchemaWriteNotes notesA;
    // The file still holds what A read, so there is nobody to clash with and the notes stay empty.
    ASSERT_TRUE(a.Save(Path(), &notesA));
    EXPECT_TRUE(notesA.Clashes.empty());
    // B still shows what it read.
    Ref<IVNTDefinition> inB = b.defs->FindDefinition("Shared");
    inB->SetAsString("CONNECT_RETRY", "7");
    inB->SetAsString("HOSTNAME", "b.example");
    // Emptying a field is a change like any other: the result must be empty, not the old path.
    // PORT, in contrast, was not set by the first program and comes in as a new value.
    inB->SetAsString("LIBRARY_PATH", "");
    inB->SetAsString("PORT", "3307");
    TSchemaWriteNotes notesB;
    ASSERT_TRUE(b.Save(Path(), &notesB));
    // B still holds TIMEOUT 3, equal to its baseline, so A's 45 wins. CONNECT_RETRY is 3 in A and
    // in the file, so B's 7 wins. HOSTNAME went from shared.example to a.example in one and
    // b.example in the other, so the later save decides.
    const std::map<std::string, std::string> merged{{"HOSTNAME", "b.example"}, {"TIMEOUT", "45"},
                                                    {"CONNECT_RETRY", "7"},    {"LIBRARY_PATH", ""},
                                                    {"PORT", "3307"}};
    EXPECT_EQ(fieldsInFile(), merged);
    ASSERT_EQ(notesB.Clashes.size(), 1u);
    EXPECT_EQ(notesB.Clashes[0].Definition, "Shared");
    EXPECT_EQ(notesB.Clashes[0].Fields, std::vector<std::string>{"HOSTNAME"});
    // A, unchanged since its save, keeps all of it at its next.
    ASSERT_TRUE(a.Save(Path()));
    // Holds only if A's save also renewed its baseline. Measured against the first read, A's
    // a.example would still look like a fresh change and overwrite b.example.
    EXPECT_EQ(fieldsInFile(), merged);
}

TEST_F(SchemaFileTest, AnotherProgramsSaveIsMergedEvenWithTheSameTime)
{
    {
        TProgram first;
        first.Add("Shared", "one.example");
        first.Add("Mine", "mine.example");
        ASSERT_TRUE(first.Save(Path()));
    }
    const QString file = QString::fromStdString(Path());
    // Taken before B saves, as this is the time A knows the file by.
    const QDateTime stamp = QFileInfo(file).lastModified();
    TProgram a, b;
    a.Read(Path());
    b.Read(Path());
    b.defs->FindDefinition("Shared")->SetAsString("HOSTNAME", "two.example");
    ASSERT_TRUE(b.Save(Path()));
    {
        // The other save has the time of the file A read.
        QFile f(file);
        // Setting the time needs an open file, and ReadWrite opens it without emptying it as
        // WriteOnly would. The block's end closes it before A saves.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    a.defs->FindDefinition("Mine")->SetAsString("HOSTNAME", "mine2.example");
    ASSERT_TRUE(a.Save(Path()));
    // Had A judged by the time alone, it would have taken the file for unchanged and written its
    // own one.example back over B's two.example.
    EXPECT_EQ(HostsInFile(Path()),
              (std::map<std::string, std::string>{{"Mine", "mine2.example"}, {"Shared", "two.example"}}));
    // A's own file, unchanged since: its next save writes it as it is, and what
    // it remembers of the file is exactly what is there.
    ASSERT_TRUE(a.Save(Path()));
    // Seen holds the bytes of the whole container as it is on disk, not of the payload inside.
    EXPECT_EQ(QByteArray::fromStdString(a.seen.Bytes), FileBytes(file));
    EXPECT_EQ(HostsInFile(Path()),
              (std::map<std::string, std::string>{{"Mine", "mine2.example"}, {"Shared", "two.example"}}));
}

TEST_F(SchemaFileTest, SavesAtTheSameTimeLoseNothing)
{
    {
        TProgram first;
        first.Add("Base", "base.example");
        ASSERT_TRUE(first.Save(Path()));
    }
    constexpr int rounds = 15;
    TProgram a, b;
    a.Read(Path());
    b.Read(Path());
    // Each thread works on a program of its own, so the file is all they compete for. The prefixes
    // keep the names apart, A0 to A14 and B0 to B14, so no two additions can merge into one.
    auto work = [&](TProgram &p, const char *prefix) {
        for (int i = 0; i < rounds; ++i) {
            p.Add(prefix + std::to_string(i), "host.example");
            // Every round saves, giving 30 saves that may overlap. If one program could write
            // between the other's look at the file and its write, a name would be missing at the
            // end.
            EXPECT_TRUE(p.Save(Path()));
        }
    };
    std::thread ta([&] { work(a, "A"); });
    std::thread tb([&] { work(b, "B"); });
    ta.join();
    tb.join();
    const auto hosts = HostsInFile(Path());
    std::string names;
    for (const auto &[name, host] : hosts)
        names += name + " ";
    // Base plus 15 from each thread makes 31; the list of names in the message shows which one is
    // missing.
    EXPECT_EQ(hosts.size(), std::size_t(1 + 2 * rounds)) << names;
}

// Whether `error` is one of the reasons the user reads (in German) why the file
// could not be read, its "%s" filled with anything.
bool IsSchemaFileReason(const std::string &error)
{
    for (int id = 64060; id <= 64068; ++id) {
        std::string pattern;
        const std::string text = ProgramText(id);
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Steps over both characters: the extra increment passes the "%" and the loop's own
            // passes the "s". A text such as "A %s." becomes the pattern "A .*\.".
            if (text.compare(i, 2, "%s") == 0) {
                pattern += ".*";
                ++i;
                continue;
            }
            // Characters with a meaning in a regular expression are escaped, so that the rest of
            // the text has to match literally.
            if (std::strchr("\\^$.|?*+()[]{}", text[i]))
                pattern += '\\';
            pattern += text[i];
        }
        // An empty text is left out because its empty pattern would accept an empty error as a
        // reason. The match covers the whole message, so extra words before or after fail it.
        if (!text.empty() && std::regex_match(error, std::regex(pattern)))
            return true;
    }
    return false;
}

TEST_F(SchemaFileTest, DamagedFilesChangeNothing)
{
    const QString path = QString::fromStdString(Path());
    TFixture good;
    good.alpha = "Kept";
    good.zeta = "AlsoKept";
    const std::string payload = FixturePayload(good);
    ASSERT_TRUE(WriteContainer(path, payload));
    // The intact container, kept as the source of the truncated file and of the single-byte
    // changes at the end.
    const QByteArray container = FileBytes(path);

    struct Case {
        const char *name;
        std::function<void()> make;
        TSchemaFileState expected;
    };
    auto tampered = [&](std::function<void(TStreamObject &)> change) {
        TFixture f = good;
        f.alpha = "NotFromADamagedFile";
        f.tamperSettings = std::move(change);
        ASSERT_TRUE(WriteContainer(path, FixturePayload(f)));
    };
    // Builds a new container around the changed payload, so its checksum fits and the damage has
    // to be found by the payload reader itself.
    auto withPayload = [&](std::string p) { ASSERT_TRUE(WriteContainer(path, p)); };
    const std::vector<Case> cases = {
        {"truncated container",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(container.left(container.size() / 2));
         },
         TSchemaFileState::Damaged},
        {"truncated payload", [&] { withPayload(payload.substr(0, payload.size() - 3)); }, TSchemaFileState::Damaged},
        {"trailing bytes", [&] { withPayload(payload + "xyz"); }, TSchemaFileState::Damaged},
        {"newer version",
         [&] {
             std::string p = payload;
             // Byte 2 is the lowest byte of the version, right after "SV", so 7 becomes 8 with the
             // other three bytes zero. The number has to move up when the format version does, or
             // this case no longer means a newer file.
             p[2] = 8;
             withPayload(p);
         },
         TSchemaFileState::Damaged},
        {"unknown class", [&] { tampered([](TStreamObject &o) { o.ClassName = "TFutureSettings"; }); },
         TSchemaFileState::Damaged},
        {"unknown property",
         [&] {
             tampered([](TStreamObject &o) { o.Properties.push_back({"FutureOption", TStreamValue::Boolean(true)}); });
         },
         TSchemaFileState::Read},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        // Taken after the damage is done, so the comparison shows that reading alone does not
        // rewrite the file.
        const QByteArray before = FileBytes(path);
        // The shared collection may already hold definitions of other tests, so only the
        // difference counts. Reading must not add any, even where it succeeds; that is left to
        // ApplySchemaContent.
        const int definitions = mgr->GetDefs()->GetCount();
        TSchemaFileRead r = ReadSchemaFile(Path());
        EXPECT_EQ(r.State, c.expected) << r.Error;
        EXPECT_EQ(FileBytes(path), before);
        EXPECT_EQ(mgr->GetDefs()->GetCount(), definitions);
        // The unknown property is the one case that reads: it is passed over and reported as class
        // and property name, while an unknown class makes the whole file damaged.
        if (r.State == TSchemaFileState::Damaged)
            EXPECT_TRUE(IsSchemaFileReason(r.Error)) << r.Error;
        else
            EXPECT_EQ(r.Content.Skipped, (std::vector<std::string>{"TSettingsDefinition.FutureOption"}));
    }

    // Every single-byte change of the container is caught by its checksum.
    for (qsizetype i = 0; i < container.size(); ++i) {
        QByteArray bad = container;
        // XOR with a value other than zero changes the byte whatever it was, so no round tests an
        // intact file by chance.
        bad[i] = char(bad[i] ^ 0x5A);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bad);
        // Writes are buffered, so the file must be closed before ReadSchemaFile opens it by its
        // path.
        f.close();
        // ASSERT stops at the first byte that slips through, so one gap does not give a failure
        // for each byte of the file.
        ASSERT_EQ(ReadSchemaFile(Path()).State, TSchemaFileState::Damaged) << "byte " << i;
    }
}

TEST(SchemaDefaults, FirstStartValuesAndOrder)
{
    TSettingsDefinition s;
    InitSetting(s);
    EXPECT_EQ(s.FieldDelimiter, '|');
    EXPECT_EQ(s.MaxDataCount, 100000);
    EXPECT_TRUE(s.SaveFieldNames);
    EXPECT_EQ(s.TreeHeight, 50);
    EXPECT_EQ(s.TreeWidth, 20);
    EXPECT_EQ(s.InfoHeight, 35);
    TServerDefinitionV1 a, b, c;
    a.DefName = "beta";
    b.DefName = "Alpha";
    c.DefName = "alphabet";
    // Without regard to case, "alpha" comes before "beta", and as the beginning of "alphabet" it
    // also comes before that longer name.
    EXPECT_TRUE(CompareSchema(b, a));
    EXPECT_TRUE(CompareSchema(b, c));
    EXPECT_FALSE(CompareSchema(a, c));
}

} // namespace
