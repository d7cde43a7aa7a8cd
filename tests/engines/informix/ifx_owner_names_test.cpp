// Names the main window and the table editor qualify with their owner, split
// into owner and name for the catalogue look-ups; anything else stays whole.
#include "engines/informix/connection/VNTIfxNames.h"

#include <gtest/gtest.h>

namespace {

// A split takes one dot with a bare name behind it and a non-empty owner before it. A database
// prefix, a second dot, an unclosed quote, a missing name or a quoted name gives false. Quotes
// round the owner are taken off and only reported, so 'Joe Q'.stock gives Joe Q with its blank.
TEST(IfxOwnerNames, SplitsOnlyAnOwnerAndAName)
{
    struct Case {
        const char *text;
        bool split;
        const char *owner, *name;
        bool quoted;
    } cases[] = {
        {"'joe'.stock", true, "joe", "stock", true},
        {"\"joe\".stock", true, "joe", "stock", true},
        {"joe.stock", true, "joe", "stock", false},
        {"'Joe Q'.stock", true, "Joe Q", "stock", true},
        {"stock", false, "", "stock", false},
        {"db:stock", false, "", "db:stock", false},
        {"db:'joe'.stock", false, "", "db:'joe'.stock", false},
        {"db@srv:joe.stock", false, "", "db@srv:joe.stock", false},
        {"''.stock", false, "", "''.stock", false},
        {"'joe'.", false, "", "'joe'.", false},
        {"'joe'stock", false, "", "'joe'stock", false},
        {"'joe.stock", false, "", "'joe.stock", false},
        {"a.b.c", false, "", "a.b.c", false},
        {"'joe'.'stock'", false, "", "'joe'.'stock'", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The outputs start with wrong values so that a refused text shows they are written too:
        // for db:stock the owner must become empty, quoted must become false and name must hold
        // the whole text.
        std::string owner = "x", name;
        bool quoted = true;
        EXPECT_EQ(c.split, vnt::ifxnames::SplitOwner(c.text, owner, name, &quoted));
        EXPECT_EQ(c.owner, owner);
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.quoted, quoted);
    }
}

} // namespace
