// Property records and the detail-factory base: the record's edge cases, the
// release of parent/child/depending-on cycles, kind keys, and records made and
// freed on worker threads while the factory re-reads captions.
#include "core/VNTDBDetailFactory.h"
#include "core/VNTDetailData.h"
#include "core/VNTStringList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

using namespace vnt;
using namespace std::chrono_literals;

namespace {

// Exercises property records and the factory that makes them, mostly through a table of named
// checks. Small builders supply a factory, a table record and an index column; the test factory
// adds a Position entry for sorting and logs the records whose captions are re-read. Each check in
// the table runs against a factory of its own, whose live record count must be back at zero
// afterwards. Parents and children hold each other, so a check that leaves children in place has
// to hand the parent to FreeData before it returns. The later tests take the same factory through
// cycles, renamed records, its own lifetime and worker threads.
class TTestFactory : public TVNTDBDetailFactory {
public:
    std::string GetConnID() override { return "TEST_DRIVER"; }
    void InitIndexColData(IVNTDetailData *r) override
    {
        // The base set-up runs first and Position is added to its result. indexCol depends on this
        // entry, because setting a name the record lacks changes nothing.
        TVNTDBDetailFactory::InitIndexColData(r);
        TVNTDetailParam p;
        p.Items = "Position";
        r->AddParam(p);
    }
    int CmpDetail(IVNTDetailData *a, IVNTDetailData *b) override
    {
        // Records of other kinds compare as equal. KindKeys relies on this when it compares a
        // record without a kind name to itself.
        if (a->GetName0() != "Index_Col")
            return 0;
        // The leading "0" keeps std::stoi from throwing on an empty Position: "" is read as "0"
        // and "3" as "03", giving 0 and 3. A negative text such as "-1" would count as 0, since
        // parsing stops at the sign.
        return std::stoi("0" + a->GetValueByName("Position")) - std::stoi("0" + b->GetValueByName("Position"));
    }
    // Notes the tabname as it stands at the moment of the visit, one entry per call, so a test can
    // compare both the order and the number of visits.
    void InitTableLanguage(IVNTDetailData *r) override { visited.push_back(r->GetValueByName("tabname")); }
    void InitEventLanguage(IVNTDetailData *) override { ++events; }
    std::vector<std::string> visited;
    std::atomic<int> events{0};
};

Ref<TTestFactory> newFactory() { return Ref<TTestFactory>(TVNTObject::Create<TTestFactory>()); }

// Without a value the entry exists but is empty. The extra entry is built that way, which the
// checks for Clear and for modified flags depend on.
TVNTDetailParam param(const std::string &name, const std::string &value = {})
{
    TVNTDetailParam p;
    p.Items = name;
    p.ItemNames = "caption of " + name;
    p.Values = value;
    return p;
}

// A table record with the entries tabname, owner, extra and the id entry tabid.
Ref<IVNTDetailData> table(TTestFactory *f)
{
    // The new record has no entries yet, so the ones added here get the positions tabname 0, owner
    // 1, extra 2 and tabid 3. Checks that use positions break if this order changes.
    auto r = f->CreateDetailData("Tabelle");
    r->AddParam(param("tabname", "t1"));
    r->AddParam(param("owner", "me"));
    r->AddParam(param("extra"));
    r->AddParam(param("tabid", "17"));
    return r;
}

Ref<IVNTDetailData> indexCol(TTestFactory *f, const std::string &pos)
{
    auto c = f->CreateDetailData("Index_Col");
    // Sets the existing entry instead of adding one, so it works only because InitIndexColData has
    // put Position there.
    c->SetValueByName("Position", pos);
    return c;
}

} // namespace

TEST(DetailData, EdgeCases)
{
    const struct {
        const char *name;
        std::function<void(TTestFactory *)> check;
    } cases[] = {
        {"AddParam leaves the value unmodified; the same value again changes nothing but fires once",
         [](TTestFactory *f) {
             auto r = table(f);
             int fired = 0;
             r->SetOnChange([&](IVNTDetailData *) { ++fired; });
             EXPECT_FALSE(r->GetModified("tabname"));
             // Writing an equal value still calls the change handler but does not set the modified
             // flag.
             r->SetValueByName("tabname", "t1");
             EXPECT_FALSE(r->GetModified("tabname"));
             EXPECT_EQ(fired, 1);
             // An unknown name is neither added nor reported, so the counter stays at 1.
             r->SetValueByName("nosuch", "x");
             EXPECT_EQ(fired, 1);
         }},
        {"entries are found in any letter case, children only in their own",
         [](TTestFactory *f) {
             auto r = table(f);
             r->SetValueByName("TABNAME", "t2");
             EXPECT_EQ(r->GetValueByName("tabname"), "t2");
             EXPECT_TRUE(r->GetModified("TabName"));
             // The temporary reference ends with this statement; from then on the child lives only
             // because the parent holds it.
             r->AddChild("Col1", indexCol(f, "1").get());
             EXPECT_TRUE(r->ChildByName("Col1"));
             EXPECT_FALSE(r->ChildByName("col1"));
             EXPECT_EQ(r->ChildIndex("COL1"), -1);
             // Parent and child hold each other, so letting r run out of scope would keep both
             // alive and fail the leak check after the case.
             FreeData(r);
         }},
        {"display name from three, one and no name fields",
         [](TTestFactory *f) {
             auto r = table(f);
             EXPECT_EQ(r->GetNameValue(), "");
             r->SetNameField("tabname,owner,tabid");
             // The first field stands alone and the remaining ones are joined without a separator
             // inside the brackets: t1, then me and 17, give "t1 [me17]".
             EXPECT_EQ(r->GetNameValue(), "t1 [me17]");
             EXPECT_EQ(r->GetOldName(), "t1 [me17]");
             r->SetNameField("owner");
             EXPECT_EQ(r->GetNameValue(), "me");
         }},
        {"the first change of a name field keeps the old name until NotModified",
         [](TTestFactory *f) {
             auto r = f->CreateDetailData("Tabelle");
             r->SetNameField("tabname");
             r->AddParam(param("tabname", "old"));
             // Here the name field is set before its entry exists, so there is no old name yet. In
             // the case above the entries came first and the old name was filled at once.
             EXPECT_EQ(r->GetOldName(), "");
             r->SetValueByName("tabname", "new");
             EXPECT_EQ(r->GetOldName(), "old");
             // A second change must not push "old" out: the old name is the one from before the
             // first change, not the previous value.
             r->SetValueByName("tabname", "newer");
             EXPECT_EQ(r->GetOldName(), "old");
             r->NotModified();
             // NotModified makes the current name the new old name and also clears the modified
             // flags.
             EXPECT_EQ(r->GetOldName(), "newer");
             EXPECT_FALSE(r->GetModified("tabname"));
         }},
        {"Assign recreates children as index columns whose parent is the target",
         [](TTestFactory *f) {
             auto src = table(f);
             // A child of another kind on purpose: its copy in the target comes out as Index_Col,
             // not as Trigger.
             auto trig = f->CreateDetailData("Trigger");
             src->AddChild("a", trig.get());
             src->AddChild("b", indexCol(f, "2").get());
             // Only this entry is changed, so the target shows that modified flags are copied
             // entry by entry: extra is set, tabname is not.
             src->SetValueByName("extra", "x");
             src->SetIDField("tabid");
             auto dst = f->CreateDetailData("Feld");
             dst->Assign(src.get());
             EXPECT_EQ(dst->GetName0(), "Feld") << "the kind name is not copied";
             ASSERT_EQ(dst->GetChildCount(), 2);
             for (int i = 0; i < 2; ++i) {
                 EXPECT_EQ(dst->GetChilds(i)->GetName0(), "Index_Col");
                 EXPECT_EQ(dst->GetChilds(i)->GetParentData().get(), dst.get());
             }
             EXPECT_EQ(dst->ChildName(0), "a");
             EXPECT_EQ(dst->ChildName(1), "b");
             EXPECT_TRUE(dst->GetModified("extra"));
             EXPECT_FALSE(dst->GetModified("tabname"));
             EXPECT_EQ(dst->GetIDValue(), "17");
             // Drops the local reference first, so that src's child list is the one holder of the
             // trigger record when src is released.
             trig = nullptr;
             FreeData(src);
             FreeData(dst);
         }},
        {"AssignFromStrings skips lines tagged 99 or more",
         [](TTestFactory *f) {
             TStringList lines;
             lines.Add("A=1", 0);
             lines.Add("B=2", 150);
             lines.Add("C=3", 5);
             auto r = f->CreateDetailData("Eigenschaft");
             r->AssignFromStrings(lines);
             ASSERT_EQ(r->GetCount(), 2);
             EXPECT_EQ(r->GetIndex(0), 0);
             // The index is the line's place in the source list, not in the record: "C=3" is entry
             // 1 but keeps index 2, because the skipped line still counts.
             EXPECT_EQ(r->GetIndex(1), 2);
             EXPECT_EQ(r->GetBorder(1), 5);
             EXPECT_EQ(r->GetValues(1), "3");
             EXPECT_EQ(r->GetLengths(0), 255);
             EXPECT_TRUE(r->GetOptional(0));
             EXPECT_EQ(r->GetMax_Int(0), -1);
         }},
        {"Clear keeps state I and marks the non-empty entries modified",
         [](TTestFactory *f) {
             auto r = table(f);
             r->SetZustand(vdzLoaded);
             r->Clear();
             EXPECT_EQ(r->GetZustand(), vdzLoaded);
             EXPECT_TRUE(r->IsModified(0));
             EXPECT_FALSE(r->IsModified(2)) << "extra was empty";
             // The entries themselves stay; Clear does not shorten the list.
             EXPECT_EQ(r->GetCount(), 4);
         }},
        {"Sort with no or one child does nothing; more are ordered by the factory",
         [](TTestFactory *f) {
             auto r = f->CreateDetailData("Index");
             r->Sort();
             r->AddChild("only", indexCol(f, "3").get());
             r->Sort();
             EXPECT_EQ(r->ChildName(0), "only");
             r->AddChild("first", indexCol(f, "1").get());
             r->AddChild("second", indexCol(f, "2").get());
             // The children were added with positions 3, 1, 2 and must come out as 1, 2, 3, each
             // name moving along with its record.
             r->Sort();
             EXPECT_EQ(r->ChildName(0), "first");
             EXPECT_EQ(r->ChildName(1), "second");
             EXPECT_EQ(r->ChildName(2), "only");
             FreeData(r);
         }},
        {"positions outside the list",
         [](TTestFactory *f) {
             auto r = table(f);
             // Asking for the modified flag outside the list answers false, whereas the accessors
             // below throw. The count itself is the first position outside; for children that is
             // already 0, as this record has none.
             EXPECT_FALSE(r->IsModified(-1));
             EXPECT_FALSE(r->IsModified(r->GetCount()));
             EXPECT_THROW(r->GetValues(r->GetCount()), EStringListError);
             EXPECT_THROW(r->GetChilds(0), EStringListError);
             EXPECT_THROW(r->DeleteChild(0), EStringListError);
         }},
        {"state changes by itself only from I (and V) to U",
         [](TTestFactory *f) {
             auto r = table(f);
             r->SetValueByName("extra", "1");
             // A new record stays new when it is edited; only a record in another state can turn
             // into a changed one.
             EXPECT_EQ(r->GetZustand(), vdzNew);
             r->SetZustand('V');
             r->SetValueByName("extra", "2");
             EXPECT_EQ(r->GetZustand(), vdzChanged);
             r->SetZustand('V');
             r->AddChild("c", indexCol(f, "1").get());
             EXPECT_EQ(r->GetZustand(), 'V');
             r->SetZustand(vdzLoaded);
             r->DeleteChild("c");
             EXPECT_EQ(r->GetZustand(), vdzChanged);
             // With its only child removed the record is in no cycle, so no FreeData is needed;
             // the leak check also proves that the removed child was let go.
             EXPECT_EQ(r->GetChildCount(), 0);
         }},
        {"the id value follows the id entry",
         [](TTestFactory *f) {
             auto r = table(f);
             r->SetIDField("TABID");
             EXPECT_EQ(r->GetIDValue(), "17");
             r->SetValueByName("tabid", "18");
             EXPECT_EQ(r->GetIDValue(), "18");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto f = newFactory();
        c.check(f.get());
        // Counted after the check has returned, when its local references are gone and only
        // records stuck in a cycle could remain.
        EXPECT_EQ(f->LiveRecordCount(), 0) << "records leaked";
    }
}

TEST(DetailData, FreeDataBreaksCycles)
{
    auto f = newFactory();
    {
        // Parent and two children hold each other.
        Ref<IVNTDetailData> parent = f->CreateDetailData("Index");
        parent->AddChild("a", f->CreateDetailData("Index_Col").get());
        parent->AddChild("b", f->CreateDetailData("Index_Col").get());
        // The temporaries that created the children are gone, so the three are the parent and the
        // two records its child list keeps.
        EXPECT_EQ(f->LiveRecordCount(), 3);
        // Clearing the reference alone would leave all three holding each other. FreeData unties
        // them and also empties the variable passed in.
        FreeData(parent);
        EXPECT_FALSE(parent);
        EXPECT_EQ(f->LiveRecordCount(), 0);
    }
    {
        // Two records that depend on each other.
        Ref<IVNTDetailData> a = f->CreateDetailData("View");
        Ref<IVNTDetailData> b = f->CreateDetailData("Tabelle");
        // After these two calls each record is held by its local reference and by the other
        // record, so dropping the locals alone would free neither.
        a->SetDependingOn(b.get());
        b->SetDependingOn(a.get());
        FreeData(b);
        FreeData(a);
        EXPECT_EQ(f->LiveRecordCount(), 0);
    }
    {
        // Still held elsewhere: the children stay.
        Ref<IVNTDetailData> parent = f->CreateDetailData("Index");
        parent->AddChild("a", f->CreateDetailData("Index_Col").get());
        Ref<IVNTDetailData> other = parent;
        // The second reference keeps the record in use, so FreeData only gives up this one and
        // must not detach the child.
        FreeData(parent);
        EXPECT_EQ(other->GetChildCount(), 1);
        FreeData(other);
        EXPECT_EQ(f->LiveRecordCount(), 0);
    }
}

TEST(DetailFactory, KindKeys)
{
    auto f = newFactory();
    // The number of kinds is fixed here, so a kind added to or removed from the factory needs this
    // line changed too.
    EXPECT_EQ(TVNTDBDetailFactory::KindKeys().size(), 17u);
    for (const auto &key : TVNTDBDetailFactory::KindKeys()) {
        auto r = f->CreateDetailData(key);
        EXPECT_EQ(r->GetName0(), key);
        EXPECT_EQ(r->GetZustand(), vdzNew);
    }
    // Kind keys are matched with their exact letter case. An unknown key still yields a record,
    // but one without a kind name and without entries.
    auto lower = f->CreateDetailData("tabelle");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->GetName0(), "");
    EXPECT_EQ(lower->GetCount(), 0);
    EXPECT_FALSE(f->InitDetailData(lower.get(), "DBSchema"));
    EXPECT_EQ(f->CmpDetail(lower.get(), lower.get()), 0);
}

TEST(DetailFactory, InitLanguageVisitsLiveRecordsInOrder)
{
    auto f = newFactory();
    auto a = table(f.get());
    auto b = table(f.get());
    b->SetValueByName("tabname", "t2");
    auto renamed = table(f.get());
    // The record is alive and its tabname is still t1, but InitLanguage goes by the current kind
    // name. If it were visited, the list below would have a third entry.
    renamed->SetName0("Whatever");
    auto ev = f->CreateDetailData("DBEvent");
    f->InitLanguage();
    EXPECT_EQ(f->visited, (std::vector<std::string>{"t1", "t2"}));
    EXPECT_EQ(f->events, 1);
}

TEST(DetailFactory, LivesAsLongAsItsRecords)
{
    // Declared outside the block because the destroy handler refers to it and runs only after the
    // block has ended.
    std::atomic<int> destroyed{0};
    Ref<IVNTDetailData> r;
    {
        auto f = newFactory();
        f->SetOnDestroy([&](TVNTDBDetailFactory *) { ++destroyed; });
        r = f->CreateDetailData("Tabelle");
        auto other = f->CreateDetailData("Feld");
        other = nullptr;
        EXPECT_EQ(f->LiveRecordCount(), 1);
    }
    // The factory's own reference is gone, yet the remaining record keeps it alive; releasing that
    // record below destroys the factory too.
    EXPECT_EQ(destroyed, 0);
    r = nullptr;
    EXPECT_EQ(destroyed, 1);
}

TEST(DetailFactory, RecordsMadeAndFreedOnWorkerThreads)
{
    auto f = newFactory();
    std::atomic<bool> stop{false};
    auto run = [&] {
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([&] {
                while (!stop) {
                    Ref<IVNTDetailData> r = f->CreateDetailData("Tabelle");
                    // Each round makes three records, a parent, its child and the one it depends
                    // on. FreeData has to release them all, or the final count is not zero.
                    r->AddChild("c", f->CreateDetailData("Index_Col").get());
                    r->SetDependingOn(f->CreateDetailData("Index").get());
                    FreeData(r);
                }
            });
        // Re-reads the captions while the workers create and release records, so the factory's
        // walk over its live records meets ones that come and go.
        for (int i = 0; i < 200; ++i)
            f->InitLanguage();
        stop = true;
        // The workers use stop by reference and the vector is local, so they have to be joined
        // before run returns.
        for (auto &w : workers)
            w.join();
    };
    auto done = std::async(std::launch::async, run);
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    // Passes on an exception thrown inside run, which would otherwise go unnoticed.
    done.get();
    EXPECT_EQ(f->LiveRecordCount(), 0);
}

TEST(DetailData, ServedByTheRegistry)
{
    // Has to come before the first request, which is answered through the registry.
    RegisterDetailDataService();
    Ref<IVNTDetailData> a = VNTGetInterface<IVNTDetailData>();
    Ref<IVNTDetailData> b = VNTGetInterface<IVNTDetailData>();
    ASSERT_TRUE(a && b);
    // Every request yields a record of its own, not one shared instance.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->GetZustand(), vdzNew);
}
