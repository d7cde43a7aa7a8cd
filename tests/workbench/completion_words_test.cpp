// The editor's completion word lists per dialect: single keywords, spelt as the
// servers spell them.
#include "workbench/VNTSqlFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

using namespace vnt;

TEST(CompletionWords, EachEntryIsOneKeywordOnce)
{
    // regex_match has to cover the whole word, so an entry with a blank, a lower-case letter or a
    // leading digit fails, as would two keywords left in one string.
    const std::regex keyword("[A-Z][A-Z0-9_]*");
    const struct {
        int dialect;
        std::size_t count;
        // The absent words are near misses of present ones: two keywords run together, pieces of a
        // longer one such as SPEC_T, or a single letter changed.
        std::vector<const char *> present, absent;
    } lists[] = {
        {3, 185, {"ZEROFILL", "DISTINCTROW"}, {}},
        {8, 185, {"SKSHOW", "DISTINCT", "DISTRIBUTIONS"}, {"SKSHOE"}},
        {9,
         417,
         {"DISTINCT", "DISTRIBUTEBINARY", "DISTRIBUTESREFERENCES", "IFX_LO_CREATE_SPEC_T", "REOPTIMIZATION", "USAGE",
          "SKSHOW", "AVOID_SUBQF", "USE_SUBQF"},
         {"DISTINCTDISTRIBUTEBINARY", "IFX_LO_CREATE", "SPEC_T", "REOPRIMIZATION", "UDAGE", "AVOID_SUBGF"}},
    };
    for (const auto &l : lists) {
        const std::vector<std::string> words = SqlCompletionWords(l.dialect);
        EXPECT_EQ(words.size(), l.count) << l.dialect;
        // A set keeps equal words once, so its size falls below the list's as soon as one word is
        // there twice.
        EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), words.size()) << l.dialect << ": twice";
        for (const auto &w : words)
            EXPECT_TRUE(std::regex_match(w, keyword)) << l.dialect << ": " << w;
        for (const char *w : l.present)
            EXPECT_NE(std::find(words.begin(), words.end(), w), words.end()) << l.dialect << ": " << w;
        for (const char *w : l.absent)
            EXPECT_EQ(std::find(words.begin(), words.end(), w), words.end()) << l.dialect << ": " << w;
    }
    // A dialect number without a list gives an empty list, not another dialect's words.
    EXPECT_TRUE(SqlCompletionWords(0).empty());
}
