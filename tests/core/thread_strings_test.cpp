// The locked job-queue list and the wrapping tick counter.
#include "core/VNTThreadStrings.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vnt;

namespace {

// Counts destructions in an integer the test owns. The counter has to outlive the list, which is
// why freed is declared outside the inner block below.
struct Tracked : TListObject {
    explicit Tracked(int *c) : count(c) {}
    ~Tracked() override { ++*count; }
    int *count;
};

TEST(ThreadStringList, TwoThreadsLoseNothing)
{
    TThreadStringList l;
    // Both adding threads can reach the handler, so the count is atomic and does not rely on the
    // list's lock.
    std::atomic<int> changes{0};
    l.SetOnChange([&](TThreadStringList *) { ++changes; });
    auto fill = [&](char tag) {
        for (int i = 0; i < 10000; ++i)
            l.Add(std::string(1, tag) + std::to_string(i));
    };
    std::thread a(fill, 'a'), b(fill, 'b');
    // Both threads must be finished before the list is walked, as Count and Get are separate
    // calls.
    a.join();
    b.join();
    EXPECT_EQ(l.Count(), 20000);
    EXPECT_EQ(changes.load(), 20000);
    // Each thread's entries keep their own order.
    int nextA = 0, nextB = 0;
    for (int i = 0; i < l.Count(); ++i) {
        const std::string s = l.Get(i);
        // The tag picks the counter: a0, b0, a1 passes, while a1 before a0, a lost entry or a
        // doubled one fails.
        int &next = s[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(s.substr(1), std::to_string(next));
        ++next;
    }
}

TEST(ThreadStringList, OwnsObjects)
{
    int freed = 0;
    {
        TThreadStringList l;
        auto *first = new Tracked(&freed);
        l.AddObject("x", first);
        l.AddObject("y", new Tracked(&freed));
        l.Delete(1);
        EXPECT_EQ(freed, 1);
        auto *second = new Tracked(&freed);
        // The list owns second from here on, so the test never deletes it; the end of the block
        // takes freed from 2 to 3.
        l.PutObject(0, second);
        EXPECT_EQ(freed, 1); // the replaced object is the caller's again
        delete first;
        EXPECT_EQ(freed, 2);
    }
    EXPECT_EQ(freed, 3); // destruction frees what is left
}

TEST(ThreadStringList, SortedDuplicatesAndErrors)
{
    TThreadStringList l;
    l.SetSorted(true);
    for (const char *s : {"b", "a", "c"})
        l.Add(s);
    EXPECT_EQ(l.Get(0), "a");
    // The result is the index of the entry already there: "B" meets "b" at 1.
    EXPECT_EQ(l.Add("B"), 1); // ignored duplicate (without case)
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.IndexOf("C"), 2);
    l.SetDuplicates(dupError);
    try {
        l.Add("a");
        // FAIL returns from the test, so a missing exception cannot pass unnoticed.
        FAIL();
    } catch (const EStringsListError &e) {
        EXPECT_STREQ(e.what(), "In der Stringliste sind Duplikate nicht erlaubt");
    }
    try {
        l.Insert(0, "z");
        FAIL();
    } catch (const EStringsListError &e) {
        EXPECT_STREQ(e.what(), "Operation für sortierte Listen nicht zulässig");
    }
    try {
        // Three entries have the indexes 0 to 2, so 3 is the first one out of range.
        l.Get(3);
        FAIL();
    } catch (const EStringsListError &e) {
        EXPECT_STREQ(e.what(), "Listenindex überschreitet das Maximum (3)");
    }
    try {
        // The message has to name the offending index, 7, and not the valid 0.
        l.Exchange(0, 7);
        FAIL();
    } catch (const EStringsListError &e) {
        EXPECT_STREQ(e.what(), "Listenindex überschreitet das Maximum (7)");
    }
}

TEST(ThreadStringList, UpdateBracketFiresOnce)
{
    TThreadStringList l;
    int changing = 0, changed = 0;
    l.SetOnChanging([&](TThreadStringList *) { ++changing; });
    l.SetOnChange([&](TThreadStringList *) { ++changed; });
    // Until EndUpdate the three additions are held back from the change handler, which then runs
    // once for all of them.
    l.BeginUpdate();
    l.Add("1");
    l.Add("2");
    l.Add("3");
    EXPECT_EQ(changed, 0);
    l.EndUpdate();
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
}

TEST(ThreadStringList, SortUnsortedList)
{
    TThreadStringList l;
    for (const char *s : {"delta", "Alpha", "charlie", "bravo", "echo", "alpha2"})
        l.Add(s);
    l.Sort();
    std::vector<std::string> got;
    for (int i = 0; i < l.Count(); ++i)
        got.push_back(l.Get(i));
    EXPECT_EQ(got, (std::vector<std::string>{"Alpha", "alpha2", "bravo", "charlie", "delta", "echo"}));
}

TEST(TickCounter, DifferenceAcrossWrap)
{
    // From 0xFFFFFFF6 it takes 10 ticks to reach 0 and 5 more to reach 5. Unsigned subtraction
    // modulo 2^32 gives 15 without a special case.
    EXPECT_EQ(TickDif(0xFFFFFFFFu - 9, 5), 15u);
    TTickCounter t;
    t.StartTimer();
    EXPECT_LT(t.ElapsedTime(), 5000u);
}

} // namespace
