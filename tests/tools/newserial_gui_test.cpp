// The new-SERIAL dialog: what the engine's current value shows and whether "Ok"
// is open for it, 64-bit values kept whole, an emptied text that keeps the
// dialog open, and Cancel that leaves the held value alone.
#include "tools/VNTNewSerial.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// One engine value with the text and the state of "Ok" it must lead to.
struct TSerialCase {
    const char *name;
    std::int64_t current;
    const char *shown;
    bool okOpen;
};

class NewSerialDialog : public ::testing::TestWithParam<TSerialCase> {};

TEST_P(NewSerialDialog, ShowsCurrentValue)
{
    const TSerialCase &c = GetParam();
    auto *dlg = vntCreateForm<TfrmNewSerial>();
    dlg->SetNewValue(c.current);
    EXPECT_EQ(dlg->sedtNeuerWert->text().toStdString(), c.shown);
    EXPECT_EQ(dlg->actOk->isEnabled(), c.okOpen);
    dlg->Destroy();
}

// 0 and 1 both show "1" with "Ok" closed; 57 shows itself and opens it. 5000000000 lies above
// 2^32, so a value cut to 32 bits would show 705032704 instead. The names become part of the test
// names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Values, NewSerialDialog,
                         ::testing::Values(TSerialCase{"NoneFromEngine", 0, "1", false},
                                           TSerialCase{"One", 1, "1", false},
                                           TSerialCase{"FiftySeven", 57, "57", true},
                                           TSerialCase{"Beyond32Bits", 5000000000LL, "5000000000", true}),
                         [](const ::testing::TestParamInfo<TSerialCase> &i) { return std::string(i.param.name); });

TEST(NewSerialDialogUse, OkTakesTheTypedValueAndEmptyTextStays)
{
    auto *dlg = vntCreateForm<TfrmNewSerial>();
    dlg->setModal(true);
    dlg->SetNewValue(57);
    dlg->sedtNeuerWert->Editor()->setText(QString());
    EXPECT_FALSE(dlg->actOk->isEnabled());
    // The click handler is called directly, past the disabled action, so it must refuse the empty
    // text by itself: the result stays 0 and the held 57 is not overwritten.
    dlg->btnOkClick();
    EXPECT_EQ(dlg->result(), 0);
    EXPECT_EQ(dlg->NewValue(), 57);
    // The largest signed 64-bit value: a detour through a double would round it, and one more
    // would overflow.
    dlg->sedtNeuerWert->Editor()->setText(QStringLiteral("9223372036854775807"));
    ASSERT_TRUE(dlg->actOk->isEnabled());
    dlg->btnOkClick();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->NewValue(), INT64_MAX);
    dlg->Destroy();
}

TEST(NewSerialDialogUse, CancelKeepsTheHeldValue)
{
    auto *dlg = vntCreateForm<TfrmNewSerial>();
    dlg->setModal(true);
    dlg->SetNewValue(12);
    dlg->sedtNeuerWert->Editor()->setText(QStringLiteral("99"));
    // The typed 99 lives only in the editor; cancelling must not carry it into the held 12.
    dlg->actAbbruch->trigger();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(dlg->NewValue(), 12);
    dlg->Destroy();
}

} // namespace
