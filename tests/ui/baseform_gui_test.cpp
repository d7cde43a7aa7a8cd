// Base forms: ini sections and positions, texts that follow a language switch,
// the message memo, edit mode and the child-window registry.
#include "core/VNTLanguage.h"
#include "core/VNTObjFactory.h"
#include "ui/VLForm.h"
#include "ui/VNTUiBridge.h"
#include "ui/VNTIniFile.h"
#include "ui_fixture.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace vnt;
using vnt::test::UiFixture;

namespace {

class BaseFormTest : public UiFixture {};

// Only one digit after the only underscore is cut: "frmX_2" gives "frmX", while "frmX_12" with two
// digits and "frm_X_3" with a second underscore stay whole. A name that is nothing but the number,
// "_1", leaves an empty section.
TEST_F(BaseFormTest, IniFormNameCutsTrailingInstanceNumber)
{
    const struct {
        const char *name;
        const char *section;
    } cases[] = {
        {"frmTabelle_1", "frmTabelle"}, {"frmX_2", "frmX"},   {"frm_Xy", "frm_Xy"},
        {"frmPlain", "frmPlain"},       {"frm_X_3", "frm_X_3"}, {"frmX_12", "frmX_12"},
        {"_1", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TVLLangBehaviour::IniSectionOf(c.name), QString(c.section)) << c.name;
}

// A form that counts its hooks.
class CountingForm : public TfrmVLForm {
public:
    using TfrmVLForm::TfrmVLForm;
    // Public counters, so that a test can tell a hook that ran once from one that ran twice or not
    // at all.
    int locks = 0, edits = 0, captions = 0, closes = 0, settingChanges = 0;
    void SettingChange() override { ++settingChanges; }
    // The answer ProcessLock gives; a test sets it to false to play a lock that is refused.
    bool lockResult = true;
    bool ProcessLock() override
    {
        ++locks;
        return lockResult;
    }
    // Runs again at every language switch, so the title set here follows the new texts. Text 1008
    // is also the caption of btnBeenden, which lets the tests compare the two.
    void InitLanguage() override
    {
        TfrmVLForm::InitLanguage();
        ++captions;
        setWindowTitle(LocTxt(1008));
    }
    // Replaces the base method, so it has to close the window itself besides counting.
    void CloseForm() override
    {
        ++closes;
        close();
    }
};

TEST_F(BaseFormTest, PositionRoundTripWithPartialKeys)
{
    {
        TVNTIniFile ini(iniPath());
        ini.WriteString("frmPos", "WIDTH", "333");
        ini.WriteString("frmPos", "LEFT", "abc"); // not a number: ignored
    }
    // The name ends in "_1", so the form uses the section "frmPos" written above. Its designed
    // place and size are set before show, because showing is what applies the stored values.
    auto *f = vntCreateForm<CountingForm>(nullptr, "frmPos_1");
    f->move(40, 50);
    f->resize(300, 250);
    f->show();
    // Only the width was stored (left is no number): the rest stays designed.
    EXPECT_EQ(f->width(), 333);
    EXPECT_EQ(f->height(), 250);
    EXPECT_EQ(f->x(), 40);
    // Changed after the show and stored by Destroy. All four keys are expected afterwards,
    // including LEFT, whose unreadable "abc" gets replaced by a number.
    f->resize(421, 322);
    f->move(11, 12);
    f->Destroy();

    QSettings s(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("frmPos/WIDTH").toString(), "421");
    EXPECT_EQ(s.value("frmPos/HEIGHT").toString(), "322");
    EXPECT_EQ(s.value("frmPos/LEFT").toString(), "11");
    EXPECT_EQ(s.value("frmPos/TOP").toString(), "12");

    // A second instance reads everything back; a second show does not re-read.
    auto *g = vntCreateForm<CountingForm>(nullptr, "frmPos_2");
    // A size unlike the stored one, so that 421 x 322 after the show can only come from the ini.
    g->resize(10, 10);
    g->show();
    EXPECT_EQ(g->size(), QSize(421, 322));
    // Hiding and showing again must keep what was set in between; reading the ini a second time
    // would bring back 421 x 322.
    g->hide();
    g->resize(300, 290);
    g->show();
    EXPECT_EQ(g->size(), QSize(300, 290));
    g->Destroy();
}

TEST_F(BaseFormTest, IniWritesOfWhatTheFileHoldsLeaveItAsItIsAndEveryOtherValueIsWritten)
{
    {
        TVNTIniFile ini(iniPath());
        ini.WriteString("frmIni", "WIDTH", "421");
        ini.WriteString("frmIni", "EMPTY", "");
        ini.WriteFloat("frmIni", "SHARE", 0.25);
    }
    // Tells a rewritten file by its inode number. This relies on a rewrite putting a new file in
    // place of the old one; a write into the same file would go unnoticed. 0 stands for a failed
    // stat, which is why the first result is asserted not to be 0.
    auto fileId = [&] {
        struct stat st {};
        return ::stat(QFile::encodeName(iniPath()).constData(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = fileId();
    ASSERT_NE(before, 0u);
    {
        // The same three values again, among them an empty text and a fraction: an empty value
        // must compare equal to a stored empty one, and 0.25 to its stored text.
        TVNTIniFile ini(iniPath());
        ini.WriteString("frmIni", "WIDTH", "421");
        ini.WriteString("frmIni", "EMPTY", "");
        ini.WriteFloat("frmIni", "SHARE", 0.25);
    }
    EXPECT_EQ(fileId(), before); // nothing changed: the file was not rewritten

    // A changed value, a new key, an emptied one, and a text the file read as a list.
    const struct {
        const char *key, *value;
    } cases[] = {{"WIDTH", "422"}, {"NEW", "1"}, {"WIDTH", ""}, {"LIST", "a,b"}, {"LIST", "a,b"}};
    // The cases build on one another in the same file: WIDTH goes from 421 to 422 and then to
    // empty, and the second "a,b" meets an equal value already stored.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        {
            TVNTIniFile ini(iniPath());
            ini.WriteString("frmIni", c.key, c.value);
        }
        QSettings s(iniPath(), QSettings::IniFormat);
        const QVariant v = s.value(QStringLiteral("frmIni/") + c.key);
        // QSettings reads an unquoted comma as a list separator, so "a,b" may come back as two
        // strings. Joining them restores the text, whichever way it was stored.
        const QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(',') : v.toString();
        EXPECT_EQ(text, QString::fromUtf8(c.value));
    }
}

TEST_F(BaseFormTest, DialogBorderWritesButNeverReadsAndCentredDoesNeither)
{
    {
        TVNTIniFile ini(iniPath());
        ini.WriteInt("frmDlg", "WIDTH", 500);
    }
    auto *d = vntCreateForm<CountingForm>(nullptr, "frmDlg");
    // Set before show, since that is when the stored size would be applied. The 500 in the ini is
    // ignored, the width stays 200, and Destroy then stores 200.
    d->BorderStyle = TFormBorderStyle::bsDialog;
    d->resize(200, 100);
    d->show();
    EXPECT_EQ(d->width(), 200);
    d->Destroy();
    QSettings s(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("frmDlg/WIDTH").toString(), "200");

    auto *c = vntCreateForm<CountingForm>(nullptr, "frmCentre");
    // A centred form leaves no trace: its section must not even hold a width after Destroy.
    c->Position = TFormPosition::poScreenCenter;
    c->show();
    c->Destroy();
    QSettings s2(iniPath(), QSettings::IniFormat);
    EXPECT_FALSE(s2.contains("frmCentre/WIDTH"));
}

TEST_F(BaseFormTest, LanguageSwitchRecaptionsOpenForm)
{
    auto *f = vntCreateForm<CountingForm>(nullptr, "frmLang");
    f->show();
    EXPECT_EQ(f->windowTitle(), QString("Beenden"));
    EXPECT_EQ(f->btnBeenden->text(), QString("Beenden"));
    // The open form is changed by the switch itself; nothing is shown again or called on it in
    // between.
    texts->SwitchLanguage({{1008, "Close"}, {1003, "Help"}});
    EXPECT_EQ(f->windowTitle(), QString("Close"));
    EXPECT_EQ(f->btnBeenden->text(), QString("Close"));
    f->Destroy();
    // A destroyed form is no longer told.
    texts->SwitchLanguage({});
}

TEST_F(BaseFormTest, LanguageServiceSwitchRecaptionsOpenForm)
{
    // The program's own language service with a language file in a folder.
    SetUiTexts(nullptr);
    // The fixture's texts are taken off first, so that what the form shows can only come from the
    // service connected below.
    RegisterLanguageService();
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    ASSERT_TRUE(lang);
    // The German text is registered as a constant and needs no file; only English is read from the
    // folder. That is why switching back to "Deutsch" below finds "Beenden" again.
    lang->AddLangConst(1008, "Beenden");
    lang->SetDefaultLanguage("Deutsch");
    {
        QFile f(m_dir.filePath("English.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("English\r\n\r\n\r\n1008=Close\r\n");
    }
    lang->AddLangPath(m_dir.path().toStdString());
    ASSERT_TRUE(ConnectUiTexts());

    auto *f = vntCreateForm<CountingForm>(nullptr, "frmLangSvc");
    f->show();
    EXPECT_EQ(f->windowTitle(), QString("Beenden"));
    lang->SetLanguage("English");
    EXPECT_EQ(f->windowTitle(), QString("Close"));
    EXPECT_EQ(f->actBeenden->text(), QString("Close"));
    lang->SetLanguage("Deutsch");
    EXPECT_EQ(f->windowTitle(), QString("Beenden"));
    f->Destroy();
    // Passes if the switch does not reach the freed form; a listener left behind would be called
    // on a deleted object.
    lang->SetLanguage("English"); // the destroyed form is no longer told
    SetUiTexts(nullptr);
}

TEST_F(BaseFormTest, MemoKeepsNewest200Lines)
{
    auto *f = vntCreateForm<CountingForm>(nullptr, "frmMemo");
    // 250 lines with room for 200: the oldest 50 go, so the first one left is 250 - 200 + 1 = 51.
    for (int i = 1; i <= 250; ++i)
        f->AddMessage(QString("line %1").arg(i));
    QStringList lines = f->mmoMessage->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), "line 51");
    EXPECT_EQ(lines.last(), "line 250");

    QStringList many;
    for (int i = 1; i <= 300; ++i)
        many << QString("m%1").arg(i);
    // One message of 300 lines is split at its line ends and cut by the same rule: 300 - 200 + 1 =
    // 101, so "m101" comes first and nothing of the earlier messages is left.
    f->AddMessage(many.join("\r\n"));
    lines = f->mmoMessage->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.first(), "m101");

    // Collapsed at first; showing the messages opens them with the newest line.
    f->resize(400, 400);
    f->show();
    EXPECT_FALSE(f->mmoMessage->isVisible());
    f->actShowMessage->trigger();
    EXPECT_TRUE(f->mmoMessage->isVisible());
    // Being visible is not enough, since a pane can be visible and still have no height.
    EXPECT_GT(f->mmoMessage->height(), 0);
    f->actShowMessage->trigger();
    EXPECT_FALSE(f->mmoMessage->isVisible());
    f->Destroy();
}

TEST_F(BaseFormTest, LockTwiceGivesOneLockHookAndFailedLockStaysOut)
{
    auto *f = vntCreateForm<CountingForm>(nullptr, "frmLock");
    int detailEdits = 0;
    f->OnDetailEdit = [&](TVLFormBehaviour *) { ++detailEdits; };
    EXPECT_TRUE(f->LockDS());
    // The second call succeeds because the form is already locked; it runs neither ProcessLock nor
    // OnDetailEdit again, so both counts stay at 1.
    EXPECT_TRUE(f->LockDS());
    EXPECT_EQ(f->locks, 1);
    EXPECT_EQ(detailEdits, 1);
    EXPECT_FALSE(f->Clear()); // refuses while locked
    EXPECT_TRUE(f->UnlockDS());
    EXPECT_FALSE(f->Locked());

    // With the hook refusing, LockDS returns false and OnDetailEdit is not fired, so its count
    // stays at 1 from the first lock.
    f->lockResult = false;
    EXPECT_FALSE(f->LockDS());
    EXPECT_EQ(detailEdits, 1);
    f->Destroy();
}

TEST_F(BaseFormTest, CtrlBClosesCtrlShiftBDoesNot)
{
    auto *f = vntCreateForm<CountingForm>(nullptr, "frmKeys");
    f->show();
    // Qt serves shortcuts only in the active window, so the form is made active before the keys
    // are sent.
    QApplication::setActiveWindow(f);
    // The combination that must do nothing comes first, as Ctrl+B ends the form.
    QTest::keyClick(f->btnBeenden, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(f->closes, 0);
    QTest::keyClick(f->btnBeenden, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(f->closes, 1);
    QApplication::processEvents(); // the closed window frees itself
}

TEST_F(BaseFormTest, HelpButtonOnlyWithHelpContext)
{
    auto *f = vntCreateForm<CountingForm>(nullptr, "frmHelp");
    f->show();
    EXPECT_FALSE(f->btnHelp->isVisible());
    f->Destroy();
    auto *g = vntCreateForm<CountingForm>(nullptr, "frmHelp2");
    // Set before show, which is when the button's visibility is compared with the form above that
    // has no help context.
    g->HelpContext = 500;
    g->show();
    EXPECT_TRUE(g->btnHelp->isVisible());
    g->Destroy();
}

TEST_F(BaseFormTest, RegistryKeepsMostRecentFirstAndDropsDestroyed)
{
    // The registry is one shared instance that outlives the test, so its hook is cleared again at
    // the end; it refers to a local counter.
    auto &reg = TdmChild::Instance();
    int countChanges = 0;
    reg.OnCountChange = [&] { ++countChanges; };
    auto *a = vntCreateForm<CountingForm>(nullptr, "frmA");
    auto *b = vntCreateForm<CountingForm>(nullptr, "frmB");
    auto *c = vntCreateForm<CountingForm>(nullptr, "frmC");
    // A new form goes to the front, so the last one made is child 0. Activating a below moves it
    // there without a change of count.
    EXPECT_EQ(reg.GetChild(0), c);
    reg.SettingChange();
    EXPECT_EQ(a->settingChanges + b->settingChanges + c->settingChanges, 3);
    reg.ChildActivate(a);
    EXPECT_EQ(reg.GetChild(0), a);
    EXPECT_EQ(reg.ActiveChild(), a);
    // Destroying the active child takes it out of the list, and the one now in front becomes
    // active. An index past the end gives nullptr instead of failing.
    a->Destroy();
    EXPECT_EQ(reg.FindChild(a), -1);
    EXPECT_EQ(reg.ActiveChild(), reg.GetChild(0));
    EXPECT_EQ(reg.GetChild(99), nullptr);
    // Three forms made and one destroyed give four changes; neither SettingChange nor
    // ChildActivate adds one.
    EXPECT_EQ(countChanges, 4);
    b->Destroy();
    c->Destroy();
    reg.OnCountChange = nullptr;
}

TEST_F(BaseFormTest, ShowMessageAsksPrompterWithDefaultButton)
{
    auto *f = vntCreateForm<CountingForm>(nullptr, "frmMsg");
    // No answer is scripted here, so the result is that of the default button: mbNo gives mrNo.
    int r = f->ShowMessage("Frage?", TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo);
    EXPECT_EQ(r, mrNo);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].defaultButton, mbNo);
    f->Destroy();
}

} // namespace
