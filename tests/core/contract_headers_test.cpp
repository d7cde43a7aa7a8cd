// The record, definition and language interfaces compile on their own and keep
// their identities.
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTNotifyObject.h"
#include "core/interfaces/IVNTSelColumn.h"
#include "core/interfaces/IVNTSelColumns.h"
#include "core/interfaces/IVNTSelSection.h"
#include "core/interfaces/IVNTSelSections.h"

#include <gtest/gtest.h>

using namespace vnt;

TEST(StringList, NameValueTextAndHooks)
{
    TStringList l;
    int changing = 0, changed = 0;
    l.OnChanging = [&] { ++changing; };
    l.OnChanged = [&] { ++changed; };
    // The text mixes CRLF, LF and a lone CR, and each of them ends a line. The hooks fire once for
    // the whole text, not once per line.
    l.SetText("A=1\r\nb=x=y\nC\rD=");
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Values("a"), "1");
    // Names match in any case, and the first '=' splits the line, so b=x=y has the value x=y.
    EXPECT_EQ(l.Values("B"), "x=y");
    // A line without '=' has no name, while D= has one with an empty value.
    EXPECT_EQ(l.IndexOfName("c"), -1);
    EXPECT_EQ(l.IndexOfName("d"), 3);
    // An empty value removes the line, which leaves three, so index 3 is now out of range.
    l.SetValue("B", "");
    EXPECT_EQ(l.Text(), "A=1\r\nC\r\nD=\r\n");
    EXPECT_THROW(l.Strings(3), EStringListError);
    EXPECT_THROW(l.Delete(-1), EStringListError);
    // A copy carries lines and tags but never the hooks.
    TStringList c(l);
    c.Add("E");
    EXPECT_EQ(changed, 2);
}
