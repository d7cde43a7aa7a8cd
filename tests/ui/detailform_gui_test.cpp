// The inspector detail form: loading through the owner, rights from the
// engine's rules, accepted and refused values, and the save question's paths.
#include "ui/VLObi.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTIniFile.h"
#include "support/fake_engine.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QTest>

using namespace vnt;
using namespace vnt::test;

namespace {

// Engine rules of the tests: "name" editable and required, "size" editable;
// "size" above 100 is refused with text 1709, a size of 50 asks first (1710)
// and a new name also changes "label".
class TTestRules : public IVNTObiRules {
public:
    // What CheckObiDaten answers for the whole record; false makes every save fail on "size".
    bool recordOk = true;
    int freigaben = 0;
    bool CheckObiDaten(IVNTDetailData *, TStringList &failures) override
    {
        // The failure names the field along with the text number, which lets the form show text
        // 1711 and move the focus to that row.
        if (!recordOk)
            failures.Add("size", 1711);
        return recordOk;
    }
    bool CheckObiFieldValue(IVNTDetailData *record, const std::string &, const std::string &field,
                            std::string &value, int &errorId, int &confirmId, bool &changed) override
    {
        errorId = confirmId = 0;
        changed = false;
        // The "0" in front lets an empty or non-numeric text count as 0, where std::stoi would
        // otherwise throw.
        if (field == "size" && std::stoi("0" + value) > 100) {
            errorId = 1709;
            return false;
        }
        // A question is not a refusal: the method still returns true, and the form decides by the
        // user's answer whether the value is taken.
        if (field == "size" && value == "50")
            confirmId = 1710;
        // Writes to a second field of the record it was given and reports that through changed, so
        // the form knows that more than the edited row needs refreshing.
        if (field == "name") {
            record->SetValueByName("label", "label of " + value);
            changed = true;
        }
        return true;
    }
    // Without a positive mode nothing is granted. Otherwise the two numbers arrive as FOptions of
    // their rows, and a field not named here, such as "label", ends up with 1.
    void CheckObiFreigabe(IVNTDetailData *, TStringList &permissions, int mode) override
    {
        ++freigaben;
        if (mode <= 0)
            return;
        permissions.Add("name", 7);
        permissions.Add("size", 3);
    }
    int GetObiCustDropCount(const std::string &) override { return 1; }
    // There is one list only, so the index is not looked at; the field it belongs to is returned
    // through the reference.
    int GetObiCustDrops(const std::string &, int, std::string &field, TStringList &values) override
    {
        field = "kind";
        values.Add("K1");
        values.Add("K2");
        return 0;
    }
    int GetObiCustDropAliasCount(const std::string &) override { return 0; }
    int GetObiCustDropAlias(const std::string &, int, std::string &, TStringList &) override { return 0; }
    void GetUnvisibleObiFields(const std::string &, TStringList &names) override { names.Add("hidden"); }
};

class TTestDetail : public TfrmVLObi {
public:
    TTestDetail(TUiTestFactory *f) : TfrmVLObi(nullptr, "frmTestDetail"), factory(f) {}
    TUiTestFactory *factory;
    // Both ways of getting a record lead to Anlegen, so the form's own record has the same fields
    // however it is made.
    void CreateDetailData(Ref<IVNTDetailData> &data) override { Anlegen(data); }
    // Builds an empty record with the fields in order. The values come from the owner's record
    // when the form loads, so the field names must match those in SetUp.
    bool Anlegen(Ref<IVNTDetailData> &data) override
    {
        data = MakeRecord(factory, "Tabelle",
                          {{.name = "name", .index = 1},
                           {.name = "size", .type = 2, .index = 2},
                           {.name = "label", .index = 3},
                           {.name = "kind", .index = 4},
                           {.name = "hidden", .index = 5}});
        return true;
    }
    void InitLanguage() override
    {
        TfrmVLObi::InitLanguage();
        // Set after the base call, so that this text is the one the save question uses.
        FSaveQuestion = "Speichern?";
    }
};

class DetailFormTest : public UiFixture {
protected:
    // Rules, table name, owner record, Tag and id list are all in place before show, because
    // showing the form loads the record. The owner starts as vdzLoaded, so a later vdzChanged can
    // only come from a save.
    void SetUp() override
    {
        UiFixture::SetUp();
        factory = TVNTObject::Create<TUiTestFactory>();
        rules = std::make_shared<TTestRules>();
        owner = MakeRecord(factory.get(), "Tabelle",
                           {{.name = "name", .value = "t1"},
                            {.name = "size", .type = 2, .value = "10"},
                            {.name = "label", .value = "l"},
                            {.name = "kind", .value = "K1"},
                            {.name = "hidden", .value = "h"}});
        owner->SetZustand(vdzLoaded);
        form = vntCreateForm<TTestDetail>(factory.get());
        form->SetRules(rules);
        form->Obi->SetTablename("Tabelle");
        form->FDataIntf = owner;
        // The right to edit hangs on this: with Tag at 0, SetPermission leaves actAendern
        // disabled.
        form->Tag = 1;
        form->OnDetailSave = [this](TVLFormBehaviour *) { ++saves; };
        form->OnDetailZur = [this](TVLFormBehaviour *) { ++zurueck; };
        form->Id_List().Add("1");
        form->resize(400, 300);
        form->show();
    }
    // Unsaved changes are dropped first, so that destroying the form has nothing to ask about. The
    // form goes before the owner record and the factory it works with.
    void TearDown() override
    {
        if (form) {
            form->SetDataChanged(false);
            form->Destroy();
        }
        owner = nullptr;
        factory = nullptr;
        UiFixture::TearDown();
    }
    // Edits a row as the user would: edit mode, then a committed text.
    void edit(const QString &field, const QString &text)
    {
        // Commits the text only; the tests trigger actAendern beforehand to get into edit mode.
        // The call runs the whole path of checks by inspector, rules and questions.
        form->Obi->DoNewText(form->Obi->RowByName(field), text);
    }

    Ref<TUiTestFactory> factory;
    std::shared_ptr<TTestRules> rules;
    Ref<IVNTDetailData> owner;
    TTestDetail *form = nullptr;
    int saves = 0, zurueck = 0;
};

TEST_F(DetailFormTest, LoadsOwnersRecordHidesEntriesAndFillsDrops)
{
    // The owner has five fields, and the rules name "hidden" as one not to be shown, which leaves
    // four rows.
    EXPECT_EQ(form->Obi->GetRowCount(), 4);
    EXPECT_EQ(form->Obi->RowByName("hidden"), nullptr);
    EXPECT_EQ(form->Obi->GetValueByName("name"), "t1");
    EXPECT_EQ(form->Obi->RowByName("kind")->FValueList, QStringList({"K1", "K2"}));
    EXPECT_TRUE(form->actAendern->isEnabled());
    EXPECT_FALSE(form->actSpeichern->isEnabled());
    EXPECT_EQ(form->FDataObject->GetValueByName("size"), "10");
}

TEST_F(DetailFormTest, RightsFromRulesAndReadOnlyWithoutPermission)
{
    // Entering edit mode locks the form, and the rights granted by the rules then stand in the
    // rows.
    form->actAendern->trigger();
    EXPECT_TRUE(form->Locked());
    auto *name = form->Obi->RowByName("name");
    auto *size = form->Obi->RowByName("size");
    auto *label = form->Obi->RowByName("label");
    EXPECT_EQ(name->FOptions, 7);
    EXPECT_EQ(size->FOptions, 3);
    EXPECT_EQ(label->FOptions, 1);
    form->SetPermission();
    EXPECT_FALSE(form->actAendern->isEnabled()); // in edit mode

    // Order matters: the lock has to be gone before SetPermission, or the disabled action would
    // show edit mode again and not the missing right.
    form->Tag = 0;
    form->UnlockDS();
    form->SetPermission();
    EXPECT_FALSE(form->actAendern->isEnabled());
}

TEST_F(DetailFormTest, RefusedConfirmedAndAdjustingValues)
{
    form->actAendern->trigger();
    // Above 100 the rule refuses with text 1709: the user sees one message, and the row keeps its
    // old 10.
    edit("size", "500");
    EXPECT_EQ(form->Obi->GetValueByName("size"), "10");
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, texts->Entry(1709));

    // The same value twice, once declined and once confirmed. Declined, the row stays at 10;
    // confirmed, the 50 reaches both the inspector and the form's own record and makes saving
    // possible.
    prompter->answers = {mrNo};
    edit("size", "50");
    EXPECT_EQ(form->Obi->GetValueByName("size"), "10");
    EXPECT_EQ(prompter->asked.back().defaultButton, mbNo);

    prompter->answers = {mrYes};
    edit("size", "50");
    EXPECT_EQ(form->Obi->GetValueByName("size"), "50");
    EXPECT_EQ(form->FDataObject->GetValueByName("size"), "50");
    EXPECT_TRUE(form->actSpeichern->isEnabled());

    // The rule writes "label" into the record while checking "name", and the form has to carry
    // that over to the row the user did not touch.
    edit("name", "t2");
    EXPECT_EQ(form->Obi->GetValueByName("label"), "label of t2");
}

TEST_F(DetailFormTest, InspectorRefusalShowsItsText)
{
    form->actAendern->trigger();
    // The inspector turns this down by itself, with text 1708. The test rule would have let it
    // pass, since "0abc" reads as 0.
    edit("size", "abc");
    EXPECT_EQ(form->Obi->GetValueByName("size"), "10");
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].text, texts->Entry(1708));
    EXPECT_EQ(prompter->asked[0].type, TMsgDlgType::mtWarning);
    EXPECT_FALSE(form->DataChanged());
}

TEST_F(DetailFormTest, SaveQuestionPaths)
{
    // The saving case has to stay last: SetUp does not reset saves, so a case after it would still
    // find 1.
    const struct {
        const char *what;
        int answer;
        bool closes, saved;
    } cases[] = {
        {"abort keeps the form open and in edit mode", mrAbort, false, false},
        {"no closes without saving", mrNo, true, false},
        {"yes saves and closes", mrYes, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with a new form and owner record, since the one before may have left
        // edit mode or changed the owner.
        TearDown();
        SetUp();
        form->actAendern->trigger();
        edit("size", "20");
        ASSERT_TRUE(form->DataChanged());
        prompter->answers = {c.answer};
        // CanClose asks the save question and acts on the answer: abort leaves everything as it
        // was, no leaves edit mode without touching the owner, and yes writes 20 to the owner and
        // marks it vdzChanged.
        bool closes = form->CanClose();
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(form->Locked(), !c.closes);
        EXPECT_EQ(saves, c.saved ? 1 : 0);
        EXPECT_EQ(owner->GetValueByName("size"), c.saved ? "20" : "10");
        if (c.saved) {
            EXPECT_EQ(owner->GetZustand(), vdzChanged);
        }
        EXPECT_EQ(prompter->asked.back().text, "Speichern?");
    }
}

TEST_F(DetailFormTest, SaveRefusedByRulesWritesNothing)
{
    form->actAendern->trigger();
    edit("size", "20");
    // The single value was accepted, but the record as a whole is refused: no save is reported,
    // and the owner keeps 10.
    rules->recordOk = false;
    form->actSpeichern->trigger();
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(owner->GetValueByName("size"), "10");
    EXPECT_EQ(prompter->asked.back().text, texts->Entry(1711));
    EXPECT_EQ(form->Obi->FocusedRow(), form->Obi->RowByName("size"));

    // The edit is still pending after the refusal, so the same change can be saved without typing
    // it again, this time by Ctrl+S in the inspector.
    rules->recordOk = true;
    QTest::keyClick(form->Obi, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(owner->GetValueByName("size"), "20");
    EXPECT_FALSE(form->actSpeichern->isEnabled());
}

TEST_F(DetailFormTest, ZurueckOnNewUnsavedRecordDiscardsThroughOwner)
{
    // Marks the owner's record as one never saved, so that answering no means throwing it away and
    // not just going back to old values.
    owner->SetZustand(vdzNew);
    int discarded = 0;
    form->OnDelNewData = [&](TVLObiBehaviour *, IVNTDetailData *) { ++discarded; };
    form->actAendern->trigger();
    edit("size", "30");
    prompter->answers = {mrNo};
    // Going back ends everything in one step: the discard is reported once, then the form leaves
    // edit mode, hides and empties its rows.
    form->actZurueck->trigger();
    EXPECT_EQ(discarded, 1);
    EXPECT_EQ(zurueck, 1);
    EXPECT_FALSE(form->Locked());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Obi->GetRowCount(), 0);
}

TEST_F(DetailFormTest, ColumnFractionInIni)
{
    {
        TVNTIniFile ini(iniPath());
        ini.WriteString("frmTestDetail", "COLWIDTHSPALTE", "0.456");
    }
    // The form was already shown in SetUp, so the ini is read again by a direct call. 0.456 is cut
    // to two decimals; rounding would give 0.46.
    form->ReadPosition();
    EXPECT_DOUBLE_EQ(form->Obi->ColWidth_Field(), 0.45);
    {
        TVNTIniFile ini(iniPath());
        ini.WriteString("frmTestDetail", "COLWIDTHSPALTE", "0,3"); // either separator reads
    }
    form->ReadPosition();
    EXPECT_DOUBLE_EQ(form->Obi->ColWidth_Field(), 0.3);
    {
        TVNTIniFile ini(iniPath());
        ini.WriteString("frmTestDetail", "COLWIDTHSPALTE", "abc"); // ignored
    }
    form->ReadPosition();
    // An unreadable text leaves the current fraction as it is, here the 0.3 from the step before.
    EXPECT_DOUBLE_EQ(form->Obi->ColWidth_Field(), 0.3);
    form->SavePosition();
    TVNTIniFile ini(iniPath());
    // The value was read with a comma but is written with a point.
    EXPECT_EQ(ini.ReadString("frmTestDetail", "COLWIDTHSPALTE").value_or(""), "0.3");
}

} // namespace

namespace {

TEST_F(DetailFormTest, WithoutConnectionShowsNothingWithOneAsksItsCatalogueView)
{
    auto *bare = vntCreateForm<TTestDetail>(factory.get());
    bare->Obi->SetTablename("Tabelle");
    bare->FDataIntf = owner;
    bare->Id_List().Add("1");
    bare->show();
    // This form has a record and an id but neither rules nor a connection, so it loads nothing.
    EXPECT_EQ(bare->Obi->GetRowCount(), 0);

    Ref<test::TFakeConnection> conn(TVNTObject::Create<test::TFakeConnection>());
    // Hidden first, so that the show below loads again, now with a connection and a Tag.
    bare->hide();
    bare->SetConn(Ref<IVNTConnection>(conn.get()));
    bare->Tag = 1;
    bare->show();
    // Five rows and not four: without the test rules, the question of hidden fields goes to the
    // connection, and its answer names none.
    EXPECT_EQ(bare->Obi->GetRowCount(), 5);
    auto calls = conn->TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Meta.GetUnvisibleObiFields"), calls.end());

    // The catalogue view grants nothing here: every row stays read-only.
    bare->actAendern->trigger();
    for (const auto &r : bare->Obi->Model()->Rows())
        EXPECT_FALSE(r->Editable()) << r->FFieldName.toStdString();

    // A refused record is not written back.
    conn->Results["Meta.CheckObiDaten"] = 1;
    // Makes the form believe something is to be saved, so that DatenSpeichern gets as far as the
    // check that refuses. The flag is cleared again before Destroy, which then has nothing to ask.
    bare->SetDataChanged(true);
    EXPECT_FALSE(bare->DatenSpeichern(false));
    bare->SetDataChanged(false);
    bare->Destroy();
}

} // namespace

namespace {

class DetailFormRecords : public UiFixture {};

// A record with children keeps itself alive through their parent references, so
// whatever the form made from its owner's record must be gone once the form is,
// however the form ends: by its own destruction or deleted with its parent window.
TEST_F(DetailFormRecords, NothingOfAShownRecordWithChildrenOutlivesTheForm)
{
    struct Case {
        const char *ending;
        // The endings capture nothing, so plain function pointers are enough.
        void (*end)(TTestDetail *);
    };
    const Case cases[] = {
        {"Destroy",
         [](TTestDetail *f) {
             // Fetched first, because the form must not be used after Destroy; the parent is then
             // deleted on its own.
             QWidget *parent = f->parentWidget();
             f->Destroy();
             delete parent;
         }},
        {"deleted with its parent", [](TTestDetail *f) { delete f->parentWidget(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ending);
        // A factory of its own for each case, so that records left by one ending are not counted
        // for the next.
        Ref<TUiTestFactory> factory(TVNTObject::Create<TUiTestFactory>());
        Ref<IVNTDetailData> owner = MakeRecord(factory.get(), "Tabelle", {{.name = "name", .value = "t1"}});
        owner->AddChild("c1", MakeRecord(factory.get(), "Index_Col", {{.name = "col", .value = "c1"}}).get());
        owner->SetZustand(vdzLoaded);

        auto *parent = new QWidget;
        auto *form = vntCreateForm<TTestDetail>(factory.get());
        form->setParent(parent); // docked, as the editors show their details
        form->SetRules(std::make_shared<TTestRules>());
        form->Obi->SetTablename("Tabelle");
        form->FDataIntf = owner;
        form->Tag = 1;
        form->Id_List().Add("1");
        parent->show();
        form->show();
        // Makes sure the form really took over a record and its child; without one, the count at
        // the end would be 0 and prove nothing.
        ASSERT_TRUE(form->FDataObject);
        ASSERT_EQ(form->FDataObject->GetChildCount(), 1);
        c.end(form);

        // Takes the owner's own record and its child apart, so that any record still counted must
        // be one the form left behind.
        FreeData(owner);
        EXPECT_EQ(factory->LiveRecordCount(), 0) << "records leaked";
    }
}

} // namespace
