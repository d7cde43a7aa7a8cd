// Growable lists: growth, notifications and their German error texts.
#include "core/VNTIntList.h"
#include "core/VNTStringsList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vnt;

namespace {

// Runs the callable and hands back the text of an EListError, so a call and its message compare in
// one line. Any other exception passes through and fails the test.
template <class F>
std::string ErrorOf(F f)
{
    try {
        f();
    } catch (const EListError &e) {
        return e.what();
    }
    return "no error";
}

TEST(IntList, SortIndexOfAndPut)
{
    TIntList l;
    for (int v : {3, 1, 2})
        l.Add(v);
    l.Sort();
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[1], 2);
    EXPECT_EQ(l[2], 3);
    EXPECT_EQ(l.IndexOf(5), -1);
    l.Put(l.Count(), 9);
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l[3], 9);
}

// Deleting moves only the counted items: the ones after the deleted stay in order,
// the room past them reads as nothing once counted again.
TEST(IntList, DeleteKeepsTheOrderWithRoomToSpare)
{
    struct Case {
        int index;
        std::vector<int> left;
    } cases[] = {{0, {2, 3, 4}}, {2, {1, 2, 4}}, {3, {1, 2, 3}}};
    for (const auto &c : cases) {
        TIntList l;
        l.SetCapacity(16);
        for (int v : {1, 2, 3, 4})
            l.Add(v);
        l.Delete(c.index);
        std::vector<int> left;
        for (int i = 0; i < l.Count(); ++i)
            left.push_back(l[i]);
        EXPECT_EQ(left, c.left) << c.index;
        EXPECT_EQ(l.Capacity(), 16) << c.index;
        // Counting up from 3 to 5 uncovers slot 3, which held the 4 before the deletion; it must
        // read 0 rather than that leftover.
        l.SetCount(5);
        EXPECT_EQ(l[3], 0) << c.index;
        EXPECT_EQ(l[4], 0) << c.index;
    }
    TStringsList sl;
    for (const char *t : {"a", "b", "c"})
        sl.AddText(t);
    sl.Delete(1);
    ASSERT_EQ(sl.Count(), 2);
    EXPECT_EQ(sl.Get(1)->Text(), "c\r\n");
    // In a list of string lists a newly counted slot must hold an empty list, since the next line
    // asks it for its count.
    sl.SetCount(3);
    EXPECT_EQ(sl.Get(2)->Count(), 0);
}

TEST(IntList, ErrorTexts)
{
    TIntList l;
    l.Add(1);
    l.Add(2);
    // The number in brackets is the refused value. With two items Put accepts index 2, which
    // appends, so 3 is the first to fail.
    EXPECT_EQ(ErrorOf([&] { l.Put(3, 0); }), "Der Index der Liste überschreitet das Maximum (3)");
    EXPECT_EQ(ErrorOf([&] { l.Get(-1); }), "Der Index der Liste überschreitet das Maximum (-1)");
    EXPECT_EQ(ErrorOf([&] { l.Delete(2); }), "Der Index der Liste überschreitet das Maximum (2)");
    EXPECT_EQ(ErrorOf([&] { l.SetCapacity(1); }), "Die Kapazität der Liste ist erschöpft (1)");
    EXPECT_EQ(ErrorOf([&] { l.SetCapacity(MaxListSize + 1); }),
              "Die Kapazität der Liste ist erschöpft (134217728)");
    EXPECT_EQ(ErrorOf([&] { l.SetCount(-1); }), "Zu viele Einträge in der Liste (-1)");
    TInt64List l64;
    EXPECT_EQ(ErrorOf([&] { l64.Get(0); }), "Der Index der Liste überschreitet das Maximum (0)");
}

TEST(IntList, GrowthSteps)
{
    TIntList l;
    std::vector<int> caps;
    for (int i = 0; i < 100; ++i) {
        l.Add(i);
        if (caps.empty() || caps.back() != l.Capacity())
            caps.push_back(l.Capacity());
    }
    // The steps are 4 up to 12, 16 up to 76, then a quarter rounded down: 76 + 19 = 95 and 95 + 23
    // = 118, which holds the 100 items.
    EXPECT_EQ(caps, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118}));
}

template <class L>
void CountNotifications()
{
    std::vector<std::pair<int, int>> seen; // index, action; outlives the list, whose destruction notifies
    L l;
    l.Add(10);
    l.Add(20);
    // Set after the two Add calls, so these are not recorded. The `auto` parameters let one
    // handler fit both item types.
    l.OnChange = [&](auto *, int index, auto, TListNotification a) { seen.push_back({index, a}); };
    l.SetCount(5);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(l[4], 0);
    l.SetCount(2);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{4, lnDeleted}, {3, lnDeleted}, {2, lnDeleted}}));
    seen.clear();
    // Replacing an item counts as taking the old one out and then putting the new one in.
    l.Put(0, 11);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, lnDeleted}, {0, lnAdded}}));
}

TEST(IntList, CountChangesNotifyOnlyDeletions)
{
    CountNotifications<TIntList>();
    CountNotifications<TInt64List>();
}

TEST(IntList, AssignFromLinesStopsAtBadLine)
{
    TIntList l;
    // "x" is not a number: the error carries its line index 1, the 1 before it stays and the 3 is
    // never reached.
    EXPECT_EQ(ErrorOf([&] { l.Assign(std::vector<std::string>{"1", "x", "3"}); }),
              "Der Index der Liste überschreitet das Maximum (1)");
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(l[0], 1);
    TIntList other;
    other.Assign(l);
    EXPECT_EQ(other.Count(), 1);
}

TEST(StringsList, ChangeEventsTextAndOwnership)
{
    TStringsList l;
    l.AddText("first");
    l.AddText("a\r\nb");
    std::vector<int> changed;
    l.OnListChange = [&](TStringsList *, int index) { changed.push_back(index); };
    l.Get(1)->Put(0, "c");
    EXPECT_EQ(changed, std::vector<int>{1});
    EXPECT_EQ(l.Get(1)->GetIndex(), 1);
    // The compared text has a line break after its last line too, so "first" alone is not found.
    EXPECT_EQ(l.IndexOfText("first"), -1);
    EXPECT_EQ(l.IndexOfText("first\r\n"), 0);
    EXPECT_EQ(l.IndexOfText("c\r\nb\r\n"), 1);
    l.Exchange(0, 1);
    EXPECT_EQ(l.IndexOfText("first\r\n"), 1);
    EXPECT_EQ(ErrorOf([&] { l.Exchange(0, 2); }), "Der Index der Liste überschreitet das Maximum (2)");
    // The lists made by counting up must be linked to the change event as well, as the Add below
    // shows.
    l.SetCount(4);
    EXPECT_EQ(l.Get(3)->Count(), 0);
    l.Get(3)->Add("x");
    EXPECT_EQ(changed.back(), 3);
    EXPECT_EQ(ErrorOf([&] { l.SetCapacity(2); }), "Die Kapazität der Liste ist erschöpft (2)");
    l.Delete(0);
    EXPECT_EQ(l.Count(), 3);
    l.Clear();
    EXPECT_EQ(l.Capacity(), 0);
}

} // namespace
