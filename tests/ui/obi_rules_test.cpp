// The detail forms' rules over a connection's catalogue view: the inspector's kind
// and the engine's text ids travel through; a refusal without a text of its own
// shows the general one.
#include "support/fake_engine.h"
#include "ui/VNTObiRules.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

class TRulesEngine : public test::TFakeConnection {
public:
    std::string seenKind;
    bool CheckObiFieldValue(IVNTDetailData *, const std::string &kind, const std::string &property,
                            std::string &value, int &errorId, int &confirmId, bool &othersChanged) override
    {
        seenKind = kind;
        if (property == "ColType") { // refused with a text and a question of its own
            errorId = 1711;
            confirmId = 1712;
            return false;
        }
        if (property == "Name") // refused without a text
            return false;
        value += "!";
        othersChanged = true;
        return true;
    }
};

} // namespace

TEST(MetaObiRules, KindAndTextIdsPassThrough)
{
    Ref<TRulesEngine> engine(TVNTObject::Create<TRulesEngine>());
    TVNTMetaObiRules rules(engine->GetMeta());
    struct Case {
        const char *property;
        bool ok;
        int errorId;
        int confirmId;
        bool changed;
        const char *value;
    } cases[] = {
        {"ColType", false, 1711, 1712, false, "x"},
        {"Name", false, 1708, 0, false, "x"},
        {"Size", true, 0, 0, true, "x!"},
    };
    for (const auto &c : cases) {
        std::string value = "x";
        int errorId = -1, confirmId = -1;
        bool changed = false;
        EXPECT_EQ(rules.CheckObiFieldValue(nullptr, "Feld", c.property, value, errorId, confirmId, changed), c.ok)
            << c.property;
        EXPECT_EQ(engine->seenKind, "Feld");
        EXPECT_EQ(errorId, c.errorId) << c.property;
        EXPECT_EQ(confirmId, c.confirmId) << c.property;
        EXPECT_EQ(changed, c.changed) << c.property;
        EXPECT_EQ(value, c.value) << c.property;
    }
}
