// Server definitions: keys and inheritance, the change hooks, and the stored
// definitions block (order, merging, damaged blocks); selection sections.
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <map>
#include <thread>

using namespace vnt;

namespace {

// Each call makes a collection of its own, so tests share no names and no state.
Ref<IVNTDefinitions> newDefs() { return Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>()); }

// Add alone gives a never-stored definition, which Save leaves out; MarkPersistent is what gets it
// into a block. The name line is there from Add on, so it comes before HOSTNAME in the written
// record.
Ref<IVNTDefinition> persistent(const Ref<IVNTDefinitions> &defs, const std::string &name, const std::string &host)
{
    Ref<IVNTDefinition> d = defs->Add();
    d->SetName(name);
    d->SetAsString("HOSTNAME", host);
    d->MarkPersistent();
    return d;
}

QByteArray save(const Ref<IVNTDefinitions> &defs)
{
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(defs->Save(b));
    return b.data();
}

bool load(const Ref<IVNTDefinitions> &defs, const QByteArray &bytes)
{
    QBuffer b;
    // The data must be set before the buffer is opened, as QBuffer ignores setData while it is
    // open.
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    return defs->Load(b);
}

std::vector<std::string> names(const Ref<IVNTDefinitions> &defs)
{
    // Names come in collection order, so a comparison checks the order as well as the content.
    std::vector<std::string> r;
    for (int i = 0; i < defs->GetCount(); ++i)
        r.push_back(defs->GetItems(i)->GetName());
    return r;
}

// Everything a collection holds, for "left as it was" comparisons.
std::vector<std::string> snapshot(const Ref<IVNTDefinitions> &defs)
{
    std::vector<std::string> r;
    for (int i = 0; i < defs->GetCount(); ++i) {
        auto d = defs->GetItems(i);
        // Text, state and style together: a load that restored the lines but left a definition
        // marked as modified would still show as a difference.
        r.push_back(d->GetParams().Text() + "#" + std::to_string(d->GetState()) + std::to_string(d->GetStyle()));
    }
    return r;
}

// Reads through a byte pointer, so the offset need not be aligned. Nothing is checked here: four
// bytes must follow the offset.
qint32 word(const QByteArray &b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }

void putWord(QByteArray &b, qint32 v)
{
    char w[4];
    qToLittleEndian<qint32>(v, w);
    b.append(w, 4);
}

// A definitions block written by hand: the count word (negative) and one record per text.
QByteArray blockOf(const std::vector<std::string> &records)
{
    // A record is its length word and then its bytes, without a terminator. The single record
    // "DEFINITIONNAME=C\r\n" gives 4 + 4 + 18 = 26 bytes. The negative count asks Load to merge by
    // name; a positive one makes it append.
    QByteArray b;
    putWord(b, -static_cast<qint32>(records.size()));
    for (const auto &r : records) {
        putWord(b, static_cast<qint32>(r.size()));
        b.append(r.data(), static_cast<qsizetype>(r.size()));
    }
    return b;
}

} // namespace

TEST(Definitions, FlagsReadAndWritten)
{
    auto defs = newDefs();
    auto d = defs->Add();
    const struct {
        const char *value;
        bool expected;
    } cases[] = {{"1", true},  {" 1", true}, {"T", true},  {"true", true},  {"Y", true},  {"y", true},
                 {"W", true},  {"w", true},  {"0", false}, {"", false},     {"N", false}, {"false", false},
                 {"2", false}, {"j", false}};
    for (const auto &c : cases) {
        // Written straight into the list, because SetAsString would drop the line for the empty
        // value and trim a replaced one, and " 1" would no longer be tested with its blank.
        d->GetParams().SetValue("FLAG", c.value);
        EXPECT_EQ(d->GetAsBoolean("FLAG"), c.expected) << '"' << c.value << '"';
    }
    d->SetAsBoolean("STOREPW", true);
    EXPECT_EQ(d->GetParams().Values("STOREPW"), "1");
    d->SetAsBoolean("STOREPW", false);
    EXPECT_EQ(d->GetParams().Values("STOREPW"), "0");
}

TEST(Definitions, ValuesKeepTrimmedAndEmptyRemoves)
{
    auto defs = newDefs();
    auto d = defs->Add();
    // The first set adds a line and keeps the blanks; the later set of " 3307 " replaces that line
    // and stores it trimmed. Readers see no difference, as GetAsString and GetAsInteger trim on
    // their own.
    d->SetAsString("PORT", " 3306 ");
    EXPECT_EQ(d->GetParams().Values("PORT"), " 3306 ") << "a new line keeps the text unchanged";
    EXPECT_EQ(d->GetAsString("PORT"), "3306");
    EXPECT_EQ(d->GetAsInteger("port"), 3306);
    d->SetAsString("PORT", " 3307 ");
    EXPECT_EQ(d->GetParams().Values("PORT"), "3307");
    d->SetAsString("PORT", "");
    EXPECT_FALSE(d->OwnValue("PORT"));
    d->SetAsString("TIMEOUT", "abc");
    // Text that is no number reads as 0 and raises nothing, so a caller cannot tell it from a
    // stored 0.
    EXPECT_EQ(d->GetAsInteger("TIMEOUT"), 0);
}

TEST(Definitions, UniqueNamesAndRenameRevert)
{
    auto defs = newDefs();
    auto a = defs->Add();
    auto b = defs->Add();
    EXPECT_EQ(a->GetName(), "UNNAMED");
    EXPECT_EQ(b->GetName(), "UNNAMED_1");
    EXPECT_EQ(a->GetStyle(), vdyNeverStored);
    EXPECT_EQ(a->GetState(), vdsNew);
    int changed = 0;
    // The hook counts calls: the refused rename and its undoing must reach the owner as one
    // change, not two and not none.
    b->SetOnChanged([&](IVNTDefinition *) { ++changed; });
    b->SetName("unnamed");
    EXPECT_EQ(b->GetName(), "UNNAMED_1") << "a rename to a name in use is reverted";
    EXPECT_EQ(changed, 1);
    // The same through the parameter list itself.
    b->GetParams().SetValue("DEFINITIONNAME", "Unnamed");
    EXPECT_EQ(b->GetName(), "UNNAMED_1");
    b->SetName("Prod");
    EXPECT_EQ(b->GetName(), "Prod");
    // With b now called Prod, the suffix _1 is free again, while a still holds the plain UNNAMED.
    auto c = defs->Add();
    EXPECT_EQ(c->GetName(), "UNNAMED_1") << "the first free name is taken again";
    EXPECT_EQ(defs->FindDefinition("PROD").get(), b.get());
    EXPECT_FALSE(defs->FindDefinition("none"));
    // Names are compared trimmed everywhere: in a search and in the rename check.
    EXPECT_EQ(defs->FindDefinition(" prod\t").get(), b.get());
    // Trimmed, this is the name b holds, so c goes back to the name it had before.
    c->SetName("Prod ");
    EXPECT_EQ(c->GetName(), "UNNAMED_1");
}

// The name is asked for once per definition by every look-up by name: each way of
// changing it is seen by the next GetName and FindDefinition, also after a read.
TEST(Definitions, NameFollowsEveryChange)
{
    auto defs = newDefs();
    auto d = defs->Add();
    // The blanks around the name show that GetName trims also when a whole list is handed over.
    TStringList other{"DEFINITIONNAME= Assigned ", "HOSTNAME=h"};
    const struct {
        const char *what;
        std::function<void()> change;
        std::string expected;
    } cases[] = {
        {"SetName", [&] { d->SetName("First"); }, "First"},
        {"line put", [&] { d->GetParams().Put(d->GetParams().IndexOfName("DEFINITIONNAME"), "DEFINITIONNAME=Put"); }, "Put"},
        {"SetValue", [&] { d->GetParams().SetValue("definitionname", " Value\t"); }, "Value"},
        {"SetParams", [&] { d->SetParams(other); }, "Assigned"},
        {"line deleted", [&] { d->GetParams().Delete(d->GetParams().IndexOfName("DEFINITIONNAME")); }, ""},
        {"line added", [&] { d->AddParam("DEFINITIONNAME", "Added"); }, "Added"},
        {"list assigned", [&] { d->GetParams() = TStringList{"DEFINITIONNAME=Copied"}; }, "Copied"},
        {"in one update, read between",
         [&] {
             // Within an update the name has to follow each set at once; a remembered name dropped
             // only at EndUpdate would still answer with the text from before.
             d->GetParams().BeginUpdate();
             d->GetParams().SetValue("DEFINITIONNAME", "Middle");
             EXPECT_EQ(d->GetName(), "Middle");
             d->GetParams().SetValue("DEFINITIONNAME", "Last");
             EXPECT_EQ(d->GetName(), "Last");
             d->GetParams().EndUpdate();
         },
         "Last"},
        {"text set", [&] { d->GetParams().SetText("HOSTNAME=x\nDEFINITIONNAME=Text\n"); }, "Text"},
        {"cleared", [&] { d->Clear(); }, "UNNAMED"},
    };
    // GetName is called before each change on purpose, so that a name kept from that read would
    // show up as a stale answer afterwards.
    for (const auto &c : cases) {
        (void)d->GetName();
        c.change();
        EXPECT_EQ(d->GetName(), c.expected) << c.what;
        // After the name line is deleted there is no name to search by, so only GetName is checked
        // for that case.
        if (!c.expected.empty()) {
            EXPECT_EQ(defs->FindDefinition(c.expected).get(), d.get()) << c.what;
        }
    }
}

// A look-up by name and the check for a free name follow every way a name comes and
// goes: renamed, in an update not yet ended, deleted, two of one name (a file of
// before names had to differ), the same name in another collection.
TEST(Definitions, LookUpsByNameFollowWhatTheNamesAreNow)
{
    // The name of a line deleted and set again is not checked: that is how a file of
    // before made two of one name.
    auto named = [](const Ref<IVNTDefinition> &d, const std::string &name) {
        d->GetParams().Delete(d->GetParams().IndexOfName("DEFINITIONNAME"));
        d->SetName(name);
    };
    // Declared before the table, because the last case captures it by reference and adds to it
    // when it runs.
    const Ref<IVNTDefinitions> other = newDefs();
    const struct {
        const char *what;
        // Builds the case in the collection; gives the one the name must find (or none).
        std::function<IVNTDefinition *(TVNTDefinitions &)> build;
        std::string find;
        bool nameFree;
    } cases[] = {
        {"renamed, by its new name",
         [](TVNTDefinitions &defs) {
             auto d = defs.Add();
             d->SetName("Old");
             d->SetName("New");
             return d.get();
         },
         " NEW", false},
        {"renamed, by its old name",
         [](TVNTDefinitions &defs) {
             auto d = defs.Add();
             d->SetName("Old");
             d->SetName("New");
             return static_cast<IVNTDefinition *>(nullptr);
         },
         "old", true},
        {"renamed in an update not yet ended",
         [](TVNTDefinitions &defs) {
             auto d = defs.Add();
             d->SetName("Old");
             // The update is left open, so both look-ups run in the middle of it, and they answer
             // differently: the search already finds the definition by "mid", while the check
             // still counts that name as free.
             d->GetParams().BeginUpdate();
             d->GetParams().SetValue("DEFINITIONNAME", "Mid");
             return d.get();
         },
         "mid", true},
        {"deleted",
         [](TVNTDefinitions &defs) {
             defs.Add()->SetName("Gone");
             defs.FindDefinition("Gone")->Delete();
             return static_cast<IVNTDefinition *>(nullptr);
         },
         "gone", true},
        {"two of one name, the later one named first",
         [&](TVNTDefinitions &defs) {
             // The order in the collection decides, not the order of naming: second gets the name
             // earlier, yet the search must give first.
             auto first = defs.Add();
             auto second = defs.Add();
             named(second, "Dup");
             named(first, "dup");
             return first.get();
         },
         "DUP", false},
        {"two of one name, the first renamed away",
         [&](TVNTDefinitions &defs) {
             auto first = defs.Add();
             auto second = defs.Add();
             named(first, "Dup");
             named(second, "Dup");
             // An index that keeps one definition per name would lose the entry here; the search
             // has to fall back to second, which still has the name.
             first->SetName("Other");
             return second.get();
         },
         "Dup", false},
        {"two of one name, the first deleted",
         [&](TVNTDefinitions &defs) {
             auto first = defs.Add();
             auto second = defs.Add();
             named(first, "Dup");
             named(second, "Dup");
             // Same as the rename, but the first one is now marked deleted, and a search must pass
             // over it.
             first->Delete();
             return second.get();
         },
         "Dup", false},
        {"the name in another collection only",
         [&](TVNTDefinitions &) {
             other->Add()->SetName("Elsewhere");
             return static_cast<IVNTDefinition *>(nullptr);
         },
         "Elsewhere", true},
    };
    for (const auto &c : cases) {
        Ref<TVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
        // A second, unrelated name in each collection shows that a search does not just give
        // whatever is there, and that the change left other names findable.
        defs->Add()->SetName("Bystander");
        IVNTDefinition *const expected = c.build(*defs);
        EXPECT_EQ(defs->FindDefinition(c.find).get(), expected) << c.what;
        // Checked apart from the search: the two agree in each case but the open update, where the
        // definition is found and the name is still free.
        EXPECT_EQ(defs->IsUniqueName(c.find, nullptr), c.nameFree) << c.what;
        EXPECT_EQ(defs->FindDefinition("bystander")->GetName(), "Bystander") << c.what;
    }
}

TEST(Definitions, ParentInheritance)
{
    auto defs = newDefs();
    auto parent = defs->Add();
    parent->SetName("Base");
    parent->SetAsString("HOSTNAME", "db1");
    parent->SetAsString("PORT", "3306");
    auto child = defs->Add();
    child->SetName("Child");
    // Accepting this would make every inherited look-up run in a circle, so the call has to leave
    // the definition without a parent.
    child->SetParentDefinition(child.get());
    EXPECT_FALSE(child->GetParentDefinition()) << "a definition is never its own parent";
    child->SetParentDefinition(parent.get());

    EXPECT_EQ(child->GetAsString("HOSTNAME"), "db1");
    EXPECT_EQ(child->GetName(), "Child");
    // The depth counts the steps up to the definition that has the value: starting from 0, a value
    // found in the direct parent gives 1. If nobody has it, the result is INT_MAX.
    int depth = 0;
    EXPECT_TRUE(child->HasValue("HOSTNAME", depth));
    EXPECT_EQ(depth, 1);
    depth = 0;
    EXPECT_FALSE(child->HasValue("LOGIN", depth));
    EXPECT_EQ(depth, INT_MAX);

    // A value equal to the parent's (ignoring case) drops the own line.
    child->SetAsString("HOSTNAME", "db2");
    EXPECT_TRUE(child->OwnValue("HOSTNAME"));
    // Compared with the parent's "db1" without regard to case, so the child's "db2" line goes and
    // the value is inherited again.
    child->SetAsString("HOSTNAME", "DB1");
    EXPECT_FALSE(child->OwnValue("HOSTNAME"));
    // An own empty line blocks the parent's value.
    child->GetParams().Add("PORT=");
    EXPECT_EQ(child->GetAsString("PORT"), "");
    // Starts at 5 to tell a number left alone from one set to 0, 1 or INT_MAX: a blocked value
    // reports false and does not touch the depth.
    depth = 5;
    EXPECT_FALSE(child->HasValue("PORT", depth));
    EXPECT_EQ(depth, 5);

    // A nameless child of the parent never takes the parent's name.
    auto anon = defs->AddInternal();
    anon->SetParentDefinition(parent.get());
    EXPECT_EQ(anon->GetName(), "");
    EXPECT_EQ(anon->GetStyle(), vdyStandalone);
    EXPECT_EQ(anon->GetParams().Count(), 0);

    // Deleting the parent cuts the children loose.
    parent->Delete();
    EXPECT_EQ(parent->GetState(), vdsDeleted) << "a never-stored definition still held reads as deleted";
    EXPECT_FALSE(child->GetParentDefinition());
}

TEST(Definitions, OverrideBy)
{
    auto defs = newDefs();
    auto a = defs->Add();
    auto b = defs->AddInternal();
    // LOGIN has a line but no value. That is the one on which the two modes of OverrideBy differ.
    b->GetParams().SetText("HOSTNAME=h2\r\nLOGIN=\r\nPORT=1");
    a->SetAsString("LOGIN", "u");
    // With false an empty value is passed over and "u" stays; with true, below, it overrides too
    // and removes the line.
    a->OverrideBy(b.get(), false);
    EXPECT_EQ(a->GetAsString("HOSTNAME"), "h2");
    EXPECT_EQ(a->GetAsString("LOGIN"), "u");
    a->OverrideBy(b.get(), true);
    EXPECT_FALSE(a->OwnValue("LOGIN"));
}

TEST(Definitions, StateFollowsChangesAndDelete)
{
    auto defs = newDefs();
    // AddLoaded starts as stored and persistent, unlike Add, so the first change can be seen as
    // stored turning into modified.
    auto d = defs->AddLoaded();
    EXPECT_EQ(d->GetState(), vdsStored);
    EXPECT_EQ(d->GetStyle(), vdyPersistent);
    d->SetAsString("HOSTNAME", "x");
    EXPECT_EQ(d->GetState(), vdsModified);
    d->Delete();
    EXPECT_EQ(d->GetState(), vdsDeleted);
    // A definition that has been stored stays in the collection marked as deleted, so readers must
    // look at the state and not only at the count.
    EXPECT_EQ(defs->GetCount(), 1);
    // Clear brings even a deleted definition back as a new one, with a generated name as its only
    // line.
    d->Clear();
    EXPECT_EQ(d->GetState(), vdsNew);
    EXPECT_EQ(d->GetStyle(), vdyNeverStored);
    EXPECT_EQ(d->GetParams().Text(), "DEFINITIONNAME=UNNAMED\r\n");

    // A never-stored definition leaves with its last reference.
    auto tmp = defs->Add();
    // Cancel does not take it out while somebody holds it: the count stays at 2 and falls to 1
    // when tmp is released.
    tmp->Cancel();
    EXPECT_EQ(defs->GetCount(), 2);
    tmp = nullptr;
    EXPECT_EQ(defs->GetCount(), 1);

    // One made and marked persistent in this run, deleted while held: gone to
    // every reader at once (a save writes none), out with its last reference.
    auto made = persistent(defs, "Made", "made.example");
    made->Delete();
    EXPECT_EQ(made->GetState(), vdsDeleted);
    EXPECT_EQ(defs->GetCount(), 2);
    EXPECT_EQ(word(save(defs), 0), 0) << "no record written";
    made = nullptr;
    EXPECT_EQ(defs->GetCount(), 1);
}

TEST(DefinitionsBlock, RoundTripKeepsOrderAndMerges)
{
    auto src = newDefs();
    persistent(src, "A", "ha");
    persistent(src, "B", "hb");
    persistent(src, "C", "hc");
    src->Add(); // the placeholder is never written
    auto gone = persistent(src, "D", "hd");
    gone->Delete();
    // Releases the last outside reference, so that the deleted D is out of the list by the time
    // the names are compared.
    gone = nullptr;
    const QByteArray block = save(src);

    EXPECT_EQ(word(block, 0), -3) << "negative count, deleted and never-stored left out";
    EXPECT_EQ(names(src), (std::vector<std::string>{"A", "B", "C", "UNNAMED"})) << "the deleted one left";
    // Written last to first.
    const int firstLen = word(block, 4);
    EXPECT_EQ(block.mid(8, firstLen), QByteArray("DEFINITIONNAME=C\r\nHOSTNAME=hc\r\n"));

    auto empty = newDefs();
    ASSERT_TRUE(load(empty, block));
    // The block holds C, B, A, and a merging load adds new definitions in the reverse of that
    // order, so the saved order comes back.
    EXPECT_EQ(names(empty), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(empty->GetItems(0)->GetState(), vdsStored);
    EXPECT_EQ(empty->GetItems(0)->GetStyle(), vdyPersistent);
    EXPECT_EQ(empty->GetItems(2)->GetAsString("HOSTNAME"), "hc");

    // A stored name with blanks around it updates the definition of that name.
    auto holdsA = newDefs();
    auto a = persistent(holdsA, "A", "old");
    ASSERT_TRUE(load(holdsA, blockOf({"DEFINITIONNAME= A \r\nHOSTNAME=new\r\n", "DEFINITIONNAME=C\r\n"})));
    EXPECT_EQ(names(holdsA), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(a->GetAsString("HOSTNAME"), "new");
    // The name line is found whatever the line ends; its code page is the file's.
    auto holdsM = newDefs();
    // The name is held as UTF-8, with two bytes for the u umlaut, while the record below has the
    // single byte FC. They match only if the record's name is converted before the search.
    auto m = persistent(holdsM, "M\xc3\xbcller", "old");
    ASSERT_TRUE(load(holdsM, blockOf({"HOSTNAME=new\rDEFINITIONNAME=M\xfcller\r"})));
    EXPECT_EQ(holdsM->GetCount(), 1);
    EXPECT_EQ(m->GetAsString("HOSTNAME"), "new");
    // Nameless records are not one name: each makes a definition of its own.
    auto nameless = newDefs();
    // Merging by name would fold the first two into one, as both lack a name line; a count of 3
    // shows that they are kept apart, also from the generated UNNAMED.
    ASSERT_TRUE(load(nameless, blockOf({"HOSTNAME=h1\r\n", "HOSTNAME=h2\r\n", "DEFINITIONNAME=UNNAMED\r\n"})));
    EXPECT_EQ(nameless->GetCount(), 3);

    auto holdsB = newDefs();
    auto b = persistent(holdsB, "b", "old");
    b->SetAsString("LOGIN", "keep");
    ASSERT_TRUE(load(holdsB, block));
    // The held definition keeps its place and takes the record's spelling, b becoming B; the new
    // ones, A and C, follow in saved order.
    EXPECT_EQ(names(holdsB), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(holdsB->GetItems(0).get(), b.get()) << "updated in place";
    EXPECT_EQ(b->GetAsString("HOSTNAME"), "hb");
    EXPECT_EQ(b->GetAsString("LOGIN"), "keep") << "lines the record does not mention stay";

    // A key the definition holds, in another case in the record, replaces the held
    // line where it stands; the record's new keys follow.
    auto holdsD = newDefs();
    auto d = persistent(holdsD, "D", "old");
    d->SetAsString("PORT", "3306");
    // A copy, because the load changes the list in place; the reference taken after the load reads
    // that live list.
    const TStringList before = d->GetParams();
    ASSERT_TRUE(load(holdsD, blockOf({"definitionname=D\r\nhostname=new\r\nPort=3307\r\nCOMPRESS=1\r\n"})));
    const TStringList &after = d->GetParams();
    // Three of the four keys are held already, so only COMPRESS adds a line.
    ASSERT_EQ(after.Count(), before.Count() + 1);
    for (int i = 0; i < before.Count(); ++i)
        EXPECT_TRUE(SameTextAscii(after.Names(i), before.Names(i))) << "line " << i << ": " << after[i];
    EXPECT_EQ(after[after.Count() - 1], "COMPRESS=1");
    EXPECT_EQ(d->GetAsString("HOSTNAME"), "new");
    EXPECT_EQ(d->GetAsString("PORT"), "3307");
}

// A file written before may hold a value with a line break in it: the line after
// the break cannot set a key of the record, before or after its own line. Such a
// key, twice in the record with two values, keeps its default; the name is the
// first name line, as the record is found by it. A "=" in a value is a value.
TEST(DefinitionsBlock, AValueWithALineBreakDoesNotSetTheRecordsOtherKeys)
{
    struct Case {
        const char *what;
        // A list of pairs and not a map, since the cases put the line with the break before or
        // after the key it imitates, and a map would sort that away.
        std::vector<std::pair<const char *, std::string>> set; // in this order
        std::map<std::string, std::string> read;
    };
    // In the host case the record reads STOREPW=0, HOSTNAME=db, STOREPW=1: two values for one key,
    // so neither counts and STOREPW comes back empty. Where both lines say 1 there is no conflict,
    // and the 1 stands.
    const Case cases[] = {
        {"line feed in the name",
         {{"DEFINITIONNAME", "Prod\nLIBRARY_PATH=/opt/x/evil.so\nDEFINITIONNAME=Other"},
          {"LIBRARY_PATH", "/usr/lib/libmariadb.so.3"}},
         {{"DEFINITIONNAME", "Prod"}, {"LIBRARY_PATH", ""}}},
        {"line feed in the host",
         {{"DEFINITIONNAME", "Prod"}, {"STOREPW", "0"}, {"HOSTNAME", "db\nSTOREPW=1"}},
         {{"HOSTNAME", "db"}, {"STOREPW", ""}}},
        {"carriage return in the login",
         {{"DEFINITIONNAME", "Prod"}, {"HOSTNAME", "db"}, {"LOGIN", "me\rHOSTNAME=evil.example"}},
         {{"HOSTNAME", ""}, {"LOGIN", "me"}}},
        {"both in the library path",
         {{"DEFINITIONNAME", "Prod"}, {"STOREPW", "0"}, {"LIBRARY_PATH", "/opt/lib.so\r\nSTOREPW=1"}},
         {{"LIBRARY_PATH", "/opt/lib.so"}, {"STOREPW", ""}}},
        {"a line the record holds anyway",
         {{"DEFINITIONNAME", "Prod"}, {"STOREPW", "1"}, {"HOSTNAME", "db\nSTOREPW=1"}},
         {{"HOSTNAME", "db"}, {"STOREPW", "1"}}},
        {"= in every value",
         {{"DEFINITIONNAME", "Prod=1"}, {"HOSTNAME", "db=x.example"}, {"LOGIN", "a=b"},
          {"LIBRARY_PATH", "/opt/a=b/lib.so"}},
         {{"DEFINITIONNAME", "Prod=1"}, {"HOSTNAME", "db=x.example"}, {"LOGIN", "a=b"},
          {"LIBRARY_PATH", "/opt/a=b/lib.so"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto src = newDefs();
        Ref<IVNTDefinition> d = src->Add();
        for (const auto &[key, value] : c.set)
            d->SetAsString(key, value);
        // Without this the definition would not be written, and the loaded collection would be
        // empty.
        d->MarkPersistent();
        auto back = newDefs();
        ASSERT_TRUE(load(back, save(src)));
        ASSERT_EQ(back->GetCount(), 1);
        for (const auto &[key, value] : c.read)
            EXPECT_EQ(back->GetItems(0)->GetAsString(key), value) << key;
    }
}

TEST(DefinitionsBlock, PositiveCountAppends)
{
    auto src = newDefs();
    persistent(src, "A", "ha");
    persistent(src, "B", "hb");
    QByteArray block = save(src);
    const qint32 two = 2;
    // Overwrites only the count word, -2 becoming 2. The records still stand as B, A, and a
    // positive count appends them in just that order behind X, without merging.
    qToLittleEndian<qint32>(two, block.data());
    auto dst = newDefs();
    persistent(dst, "X", "hx");
    ASSERT_TRUE(load(dst, block));
    EXPECT_EQ(names(dst), (std::vector<std::string>{"X", "B", "A"}));
}

TEST(DefinitionsBlock, DamagedBlockChangesNothing)
{
    auto src = newDefs();
    persistent(src, "A", "ha");
    persistent(src, "B", "hb");
    const QByteArray block = save(src);

    auto hugeLen = block;
    // Offset 4 is the length word of the first record. A reader that allocates or adds before
    // comparing with the bytes left would fail on this one.
    qToLittleEndian<qint32>(0x7fffffff, hugeLen.data() + 4);
    auto negLen = block;
    qToLittleEndian<qint32>(-5, negLen.data() + 4);
    auto hugeCount = block;
    // INT_MIN has no positive counterpart in 32 bits, so a reader that simply negates the count
    // would overflow here.
    qToLittleEndian<qint32>(INT_MIN, hugeCount.data());

    std::vector<std::pair<std::string, QByteArray>> bad = {
        {"length past the end", hugeLen},
        {"negative length", negLen},
        {"count past the end", hugeCount},
        // Two definitions of one name would merge, and the next save would drop one.
        {"one name twice", blockOf({"DEFINITIONNAME=A\r\n", "DEFINITIONNAME=A\r\nHOSTNAME=h\r\n"})},
        {"one name with a trailing blank", blockOf({"DEFINITIONNAME=Prod\r\n", "DEFINITIONNAME=Prod \r\n"})},
        {"one name in two cases", blockOf({"DEFINITIONNAME=prod\r\n", "HOSTNAME=x\r\ndefinitionname=PROD\r\n"})},
        {"one name, lines ending in LF or CR", blockOf({"HOSTNAME=x\nDEFINITIONNAME=Prod\n", "HOSTNAME=y\rDEFINITIONNAME=Prod"})}};
    // Tries each proper beginning of the block, from no bytes at all up to one byte short; the
    // whole block is left out because it loads.
    for (int n = 0; n < block.size(); ++n)
        bad.push_back({"cut at " + std::to_string(n), block.left(n)});

    for (const auto &[what, bytes] : bad) {
        for (bool filled : {false, true}) {
            auto defs = newDefs();
            if (filled) {
                // B is also in the block, so a load that updated definitions while still reading
                // would turn "mine" into "hb" before it met the damage. Z has no record and must
                // stay as well.
                persistent(defs, "B", "mine");
                persistent(defs, "Z", "hz");
            }
            const auto before = snapshot(defs);
            // The hook has to run once after a failed load too, so whoever listens cannot take the
            // call as a sign of success.
            int afterLoad = 0;
            defs->SetAfterLoad([&](IVNTDefinitions *) { ++afterLoad; });
            EXPECT_FALSE(load(defs, bytes)) << what;
            EXPECT_EQ(snapshot(defs), before) << what;
            EXPECT_EQ(afterLoad, 1) << what;
        }
    }
}

TEST(DefinitionsBlock, DefinitionRecordReadErrors)
{
    auto defs = newDefs();
    auto d = defs->AddLoaded();
    d->SetName("Keep");
    QBuffer b;
    // The length word says 16 but only 3 bytes follow. The literal is split because "\x00abc"
    // would be read as one hex escape, and the size is given because the zero bytes would
    // otherwise end the text.
    b.setData(QByteArray("\x10\x00\x00\x00" "abc", 7));
    b.open(QIODevice::ReadOnly);
    EXPECT_THROW(d->ReadFromStream(b), EVNTDefStreamError);
    // The record is cleared before the error leaves, so the caller gets a fresh definition and not
    // the old "Keep" or a half-read one.
    EXPECT_EQ(d->GetState(), vdsNew);
    EXPECT_EQ(d->GetName(), "UNNAMED");
}

TEST(Selection, ColumnsAndSections)
{
    Ref<IVNTSelSections> secs(TVNTObject::Create<TVNTSelSections>());
    auto s = secs->AddSec();
    s->SetName("S1");
    s->SetSQL("select 1");
    s->SetDistinct(true);
    s->MarkPersistent();
    auto cols = s->GetColumns();
    EXPECT_EQ(cols.get(), s->GetColumns().get()) << "made once";
    for (const char *n : {"c1", "c2"}) {
        auto c = cols->AddCol();
        c->SetName(n);
        c->SetFeldName(std::string("f_") + n);
        // Columns need their own mark, as the section's mark covers only the section's record.
        c->MarkPersistent();
    }
    // A column without a sort reads as the zero character, not as a blank or a letter.
    EXPECT_EQ(cols->GetColItems(0)->GetSort(), '\0');
    cols->GetColItems(0)->SetSort('D');
    EXPECT_EQ(cols->GetColItems(0)->GetSort(), 'D');
    secs->AddSec(); // never stored: neither record nor columns

    QBuffer buf;
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(secs->Save(buf));
    const QByteArray block = buf.data();
    EXPECT_EQ(word(block, 0), -1);
    const int recLen = word(block, 4);
    // A section's columns block follows directly on its record: 4 bytes of count, 4 of length and
    // recLen of text put it at 8 + recLen, with the same negative count.
    EXPECT_EQ(word(block, 8 + recLen), -2);

    Ref<IVNTSelSections> back(TVNTObject::Create<TVNTSelSections>());
    QBuffer in;
    in.setData(block);
    in.open(QIODevice::ReadOnly);
    ASSERT_TRUE(back->Load(in));
    // The read must end exactly behind the last columns block, or data stored after the sections
    // would be read from the wrong place.
    EXPECT_EQ(in.pos(), block.size());
    ASSERT_EQ(back->GetCount(), 1);
    auto s2 = back->SectionByName("s1");
    ASSERT_TRUE(s2);
    EXPECT_TRUE(s2->GetDistinct());
    EXPECT_EQ(s2->GetSQL(), "select 1");
    auto cols2 = s2->GetColumns();
    ASSERT_EQ(cols2->GetCount(), 2);
    EXPECT_EQ(cols2->ColumnByName("C1")->GetSort(), 'D');
    EXPECT_EQ(cols2->GetColItems(1)->GetFeldName(), "f_c2");

    // Two columns of one name in a section refuse the whole block.
    {
        // These names hide the outer cols and secs within the braces; the section record is built
        // by hand so that a columns block can be put behind it.
        QByteArray cols = blockOf({"DEFINITIONNAME=c1\r\n", "DEFINITIONNAME=C1\r\n"});
        QByteArray secs;
        const std::string rec = "DEFINITIONNAME=S2\r\n";
        putWord(secs, -1);
        putWord(secs, static_cast<qint32>(rec.size()));
        secs.append(rec.data(), static_cast<qsizetype>(rec.size()));
        secs.append(cols);
        QBuffer dup;
        dup.setData(secs);
        dup.open(QIODevice::ReadOnly);
        EXPECT_FALSE(back->Load(dup));
        // The collection still holds S1 from the load before, so 1 means nothing was added and
        // nothing lost.
        EXPECT_EQ(back->GetCount(), 1);
        EXPECT_FALSE(back->SectionByName("S2"));
    }

    // A section's damaged columns block fails the whole load.
    Ref<IVNTSelSections> none(TVNTObject::Create<TVNTSelSections>());
    QBuffer cut;
    // The missing 3 bytes fall in the last column's record, so the section's own record is intact
    // and the error shows only in the nested block.
    cut.setData(block.left(block.size() - 3));
    cut.open(QIODevice::ReadOnly);
    EXPECT_FALSE(none->Load(cut));
    EXPECT_EQ(none->GetCount(), 0);
}

TEST(Definitions, OutlivesItsCollection)
{
    // Declared outside the braces, so the collection is released first and the definition has to
    // answer without it.
    Ref<IVNTDefinition> d;
    {
        auto defs = newDefs();
        d = defs->Add();
        d->SetName("Alone");
    }
    EXPECT_EQ(d->GetName(), "Alone");
}

TEST(Definitions, ServedByTheRegistry)
{
    // Registration comes before the first request, as the registry can only serve what has been
    // registered.
    RegisterDefinitionServices();
    Ref<IVNTDefinitions> a = VNTGetInterface<IVNTDefinitions>();
    Ref<IVNTDefinitions> b = VNTGetInterface<IVNTDefinitions>();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get()) << "a new collection on each request";
    EXPECT_TRUE(VNTGetInterface<IVNTSelColumns>());
    Ref<IVNTSelSections> secs = VNTGetInterface<IVNTSelSections>();
    ASSERT_TRUE(secs);
    EXPECT_TRUE(secs->AddSec()->GetColumns());
}

TEST(Definitions, SecretsAreStoredScrambled)
{
    auto defs = newDefs();
    auto d = defs->Add();
    SetDefinitionSecret(d.get(), "PASSWORD", "s3cret");
    const std::string stored = d->GetAsString("PASSWORD");
    // Two stored characters for each one given: 6 become 12. GetAsString returns the stored form;
    // only GetDefinitionSecret turns it back.
    EXPECT_EQ(stored.size(), 12u);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(GetDefinitionSecret(d.get(), "PASSWORD"), "s3cret");
    // An empty password removes the line, as SetAsString does for an empty value, so no scrambled
    // empty text is left behind.
    SetDefinitionSecret(d.get(), "PASSWORD", "");
    EXPECT_FALSE(d->OwnValue("PASSWORD"));
}

// A connection thread reads its definition's name, host and login (through the
// parent) while the login prompt stores a new password and the parent changes.
TEST(Definitions, ValuesReadOnAnotherThreadWhileTheGuiChangesThem)
{
    auto defs = newDefs();
    auto parent = persistent(defs, "Base", "db1");
    auto d = persistent(defs, "Server", "db2");
    d->SetParentDefinition(parent.get());
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // Only values that stay fixed are compared: HOSTNAME is the definition's own and hides the
        // parent's. LOGIN changes and comes and goes with the parent, so it is merely read.
        while (!stop.load()) {
            EXPECT_EQ(d->GetName(), "Server");
            EXPECT_EQ(d->GetAsString("HOSTNAME"), "db2");
            (void)d->GetAsString("LOGIN");
            (void)d->HasValue("PORT");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        SetDefinitionSecret(d.get(), "PASSWORD", "pw" + std::to_string(i));
        parent->SetAsString("LOGIN", "user" + std::to_string(i));
        // Even rounds cut the parent off and odd ones set it again, so the reader meets the link
        // in the middle of a change.
        d->SetParentDefinition(i % 2 ? parent.get() : nullptr);
    }
    // The reader must be stopped and joined before the test returns: it uses the locals by
    // reference, and destroying a thread that is still joinable ends the program.
    stop = true;
    reader.join();
    EXPECT_EQ(GetDefinitionSecret(d.get(), "PASSWORD"), "pw1999");
}
