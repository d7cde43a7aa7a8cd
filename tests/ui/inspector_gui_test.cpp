// The object inspector over real property records: loading, display order,
// aliases and value lists, required rows, the owner's veto, keys and editors,
// and a rendering of the grid for the eye.
#include "ui/VNTDataInspector.h"
#include "ui/VNTInspectorEditors.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

using namespace vnt;
using namespace vnt::test;

namespace {

// Runs the inspector on records made by a test factory, from loading to editing and drawing. The
// load helper hands the grid a record and then changes the identifier, which starts the loading;
// afterwards the tests read the rows by name, through the model, where column 1 is the caption and
// column 2 the value, or through the delegate's editor. Row pointers are fetched again after each
// load, since the old rows are dropped. Edit rights are given by setting FOptions after the load.
// Typed text enters through DoNewText or a live editor, and the owner's handlers see or veto the
// change.
class InspectorTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // The grid asks for "Courier New", which machines resolve to different fonts:
        // the drawing tests measure one that the install step brings.
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"));
        factory = TVNTObject::Create<TUiTestFactory>();
        grid = new TVNTDataInspector;
        grid->resize(400, 300);
        // Only a record of this kind is loaded; one made as Index leaves the grid empty.
        grid->SetTablename("Tabelle");
        grid->SetID_Name("identifier");
    }
    // The grid goes before the factory whose records it was showing, and the font substitution is
    // taken back so that it does not reach other tests.
    void TearDown() override
    {
        delete grid;
        QFont::removeSubstitutions(QStringLiteral("Courier New"));
        factory = nullptr;
        UiFixture::TearDown();
    }
    void load(Ref<IVNTDetailData> rec)
    {
        // The record has to be in place before the identifier changes, because that change is what
        // loads it.
        grid->IntfDataSet = rec;
        // Setting the same identifier again does nothing, so going through -1 makes a second load
        // in the same test take effect.
        grid->SetIdentifier(-1);
        grid->SetIdentifier(1);
    }
    // Gives the field names in the order of display; rows without obShown are not among them.
    QStringList shownNames() const
    {
        QStringList out;
        for (const auto &r : grid->Model()->Rows())
            out << r->FFieldName;
        return out;
    }
    QString cell(const QString &name) const
    {
        // RowByName gives null for an unknown name. The text is then empty, so a missing row and
        // an empty value look alike here.
        TNodeData *r = grid->RowByName(name);
        return r ? grid->Model()->data(grid->Model()->index(r->FRow, 2), Qt::DisplayRole).toString() : QString();
    }

    Ref<TUiTestFactory> factory;
    TVNTDataInspector *grid = nullptr;
};

TEST_F(InspectorTest, DisplayOrderAndRecordOfAnotherKind)
{
    // The entries arrive in the order 5, -1, 1, 3 and are shown by ascending index, with the one
    // at -1 after all the others.
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "e5", .index = 5}, {.name = "none", .index = -1}, {.name = "e1", .index = 1},
                     {.name = "e3", .index = 3}}));
    EXPECT_TRUE(grid->DataLoaded());
    EXPECT_EQ(shownNames(), QStringList({"e1", "e3", "e5", "none"}));
    // The argument is the entry's index and not the place in the list: the row at place 3, counted
    // from 0, is none.
    EXPECT_EQ(grid->GetFieldName(3), "e3");
    EXPECT_EQ(grid->IntfDataSet, nullptr); // released after the load

    load(MakeRecord(factory.get(), "Index", {{.name = "x"}}));
    EXPECT_FALSE(grid->DataLoaded());
    EXPECT_EQ(grid->GetRowCount(), 0);
    // With nothing loaded, reading by name throws instead of returning an empty text.
    EXPECT_THROW(grid->GetValueByName("x"), ENoDataAvailable);
}

TEST_F(InspectorTest, IdentifierMinusOneEmptiesAndSameValueDoesNotReload)
{
    load(MakeRecord(factory.get(), "Tabelle", {{.name = "a", .value = "1"}}));
    ASSERT_EQ(grid->GetRowCount(), 1);
    grid->SetIdentifier(1); // unchanged: no reload, rows stay
    EXPECT_EQ(grid->GetRowCount(), 1);
    grid->SetIdentifier(-1);
    EXPECT_EQ(grid->GetRowCount(), 0);
}

TEST_F(InspectorTest, AliasAndValueListMapping)
{
    // Aliases and values are paired by position: B is second in its list, so status shows Beendet,
    // the second alias.
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "status", .value = "B", .list = "A,B", .alias = "Aktiv,Beendet"},
                     {.name = "mode", .value = "x", .list = "X,Y"},
                     {.name = "free", .value = "q", .list = "X,Y", .newValues = true},
                     {.name = "set", .value = "A,C", .list = "A,B,C", .alias = "eins,zwei,drei", .multi = true}}));
    EXPECT_EQ(cell("status"), "Beendet");
    EXPECT_EQ(cell("set"), "eins,drei");
    // A value outside the list with new values allowed joins the list.
    EXPECT_EQ(grid->RowByName("free")->FValueList, QStringList({"X", "Y", "q"}));

    TNodeData *status = grid->RowByName("status");
    status->FOptions = obShown | obEditable;
    // DoNewText takes the displayed text: aktiv matches the first alias regardless of case, and
    // what is stored is the first value, A.
    grid->DoNewText(status, "aktiv");
    EXPECT_EQ(grid->GetValueByName("status"), "A");
    EXPECT_EQ(cell("status"), "Aktiv");

    // Without aliases a list item typed in other case is stored in the list's form.
    grid->DoNewText(grid->RowByName("mode"), "y");
    EXPECT_EQ(grid->GetValueByName("mode"), "Y");

    // A set of aliases stands for the set of values.
    grid->ValidateInput = true;
    // With ValidateInput on, a change stands only if the handler sets ok, so this one agrees to
    // everything.
    grid->OnFieldChange = [](TVNTDataInspector *, const QString &, const QString &, bool &ok) { ok = true; };
    // Each part is mapped on its own: zwei to B and drei to C.
    grid->DoNewText(grid->RowByName("set"), "zwei,drei");
    EXPECT_EQ(grid->GetValueByName("set"), "B,C");
}

// The stored value is taken before the row's mask, length, required flag and lists:
// a record loads what the server holds, even where an edit could not enter it.
TEST_F(InspectorTest, StoredValuesLoadAsTheyAre)
{
    const struct {
        TEntry entry;
        bool autoDefault;
        const char *value;
        bool modified; // defaults were filled in
    } cases[] = {
        {{.name = "outside", .value = "Z", .list = "A,B"}, true, "Z", false},
        {{.name = "masked", .value = "12a45", .mask = "000;1;_"}, true, "12a45", false},
        {{.name = "long", .value = "abcdef", .length = 3}, true, "abcdef", false},
        {{.name = "required", .optional = false, .standard = "d"}, false, "", false},
        {{.name = "required", .optional = false, .standard = "d"}, true, "d", true},
        {{.name = "required", .value = "v", .optional = false, .standard = "d"}, true, "v", false},
        // The default itself is checked against the mask.
        {{.name = "required", .optional = false, .standard = "x", .mask = "0;1;_"}, true, "", false},
    };
    for (const auto &c : cases) {
        // The grid is kept across the cases, so the flag set by a filled-in default must be
        // cleared before the next load.
        grid->SetModified(false);
        grid->AutoDefault = c.autoDefault;
        int changes = 0;
        // Set before the load, because a default filled in while loading has to be counted as
        // well.
        grid->OnDataChange = [&](TVNTDataInspector *) { ++changes; };
        load(MakeRecord(factory.get(), "Tabelle", {c.entry}));
        ASSERT_TRUE(grid->DataLoaded()) << c.entry.name;
        EXPECT_EQ(grid->GetValueByName(c.entry.name), c.value) << c.entry.name << " " << c.autoDefault;
        EXPECT_EQ(grid->Modified(), c.modified) << c.entry.name << " " << c.autoDefault;
        // A plain load is no change; only a filled-in default raises the event, and does so once.
        EXPECT_EQ(changes, c.modified ? 1 : 0) << c.entry.name;
    }
    // No case above looks at the list itself: the foreign Z must be shown without being added to A
    // and B.
    load(MakeRecord(factory.get(), "Tabelle", {{.name = "outside", .value = "Z", .list = "A,B"}}));
    EXPECT_EQ(cell("outside"), "Z");
    EXPECT_EQ(grid->RowByName("outside")->FValueList, QStringList({"A", "B"})) << "no new values: the list stays";
}

TEST_F(InspectorTest, RequiredRowsTakeDefaultsAndMinusOneLoadsEmpty)
{
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "req", .optional = false, .standard = "dflt"},
                     {.name = "reqlist", .optional = false, .list = "A,B"},
                     {.name = "num", .type = 2, .value = "-1"},
                     {.name = "opt", .standard = "unused"}}));
    EXPECT_EQ(grid->GetValueByName("req"), "dflt");
    EXPECT_EQ(grid->GetValueByName("reqlist"), ""); // no default: stays empty
    // A stored -1 in this numeric row loads as empty.
    EXPECT_EQ(grid->GetValueByName("num"), "");
    // The entry has a default too, but an optional row does not take it.
    EXPECT_EQ(grid->GetValueByName("opt"), "");
    // Required and emphasised captions are bold, read-only ones italic.
    QFont f = grid->Model()->data(grid->Model()->index(grid->RowByName("req")->FRow, 1), Qt::FontRole).value<QFont>();
    EXPECT_TRUE(f.bold());
    // The row is required and, straight after the load, also read-only, so its caption carries
    // both styles.
    EXPECT_TRUE(f.italic());

    // Delete on an editable required row assigns empty, which takes the default.
    TNodeData *req = grid->RowByName("req");
    req->FOptions = obShown | obEditable;
    req->FValue = "other";
    // Delete acts on the current row, so the row has to be made current before the key is sent.
    grid->setCurrentIndex(grid->Model()->index(req->FRow, 1));
    int changes = 0;
    grid->OnDataChange = [&](TVNTDataInspector *) { ++changes; };
    QTest::keyClick(grid, Qt::Key_Delete);
    EXPECT_EQ(req->FValue, "dflt");
    // Falling back to the default this way does not raise OnDataChange.
    EXPECT_EQ(changes, 0);
}

TEST_F(InspectorTest, OwnerVetoRevertsAndRefusalIsReported)
{
    load(MakeRecord(factory.get(), "Tabelle", {{.name = "n", .type = 2, .value = "3"}}));
    TNodeData *n = grid->RowByName("n");
    n->FOptions = obShown | obEditable;
    n->FMaxInt = 10;
    grid->ValidateInput = true;
    bool allow = false;
    int changes = 0;
    std::vector<std::uint16_t> errors;
    // The handler gets the new value before it is final, and ok decides whether it stays.
    // Following allow lets one handler play both the refusing and the agreeing owner.
    grid->OnFieldChange = [&](TVNTDataInspector *, const QString &f, const QString &v, bool &ok) {
        EXPECT_EQ(f, "n");
        EXPECT_FALSE(v.isEmpty());
        ok = allow;
    };
    grid->OnDataChange = [&](TVNTDataInspector *) { ++changes; };
    grid->OnError = [&](TVNTDataInspector *, std::uint16_t e) { errors.push_back(e); };

    // 7 is within the limit of 10, so the check passes and it is the owner's refusal that brings
    // back the 3.
    grid->DoNewText(n, "7"); // the owner leaves Ok false
    EXPECT_EQ(grid->GetValueByName("n"), "3");
    EXPECT_EQ(changes, 0);

    grid->DoNewText(n, "12"); // refused by the check, reported with its bit
    EXPECT_EQ(grid->GetValueByName("n"), "3");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], ebTooLarge);

    allow = true;
    grid->DoNewText(n, "8");
    EXPECT_EQ(grid->GetValueByName("n"), "8");
    // The count runs over all three attempts, so neither the veto nor the failed check raised a
    // change.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(grid->Modified());
}

TEST_F(InspectorTest, HiddenRowsForeignTextsAndByNameSetters)
{
    // The handler gets the rows during the load; taking away all options there, obShown included,
    // keeps the row out of the display.
    grid->OnFieldsLoaded = [](TVNTDataInspector *, std::vector<TNodeData *> &rows) {
        for (auto *r : rows)
            if (r->FFieldName == "secret")
                r->SetOptions(0);
    };
    // The result joins table, key and id, so the expected text shows which parts of the reference
    // reached which argument.
    grid->OnForeignValue = [](TVNTDataInspector *, const QString &, const QString &table, const QString &,
                              const QString &key, const QString &id) { return table + "." + key + "#" + id; };
    auto rec = MakeRecord(factory.get(), "Tabelle", {{.name = "secret", .value = "x"}, {.name = "owner", .value = "7"}});
    rec->SetValueByName("owner", "7");
    // Foreign-key want of the owner entry.
    TVNTDetailParam p;
    load(rec);
    EXPECT_EQ(shownNames(), QStringList({"owner"}));

    // Trailing blanks are cut off before the value is stored.
    grid->SetValueByName("owner", "9   ");
    EXPECT_EQ(grid->GetValueByName("owner"), "9");
    EXPECT_THROW(TVNTDataInspector().SetValueByName("owner", "1"), ENoDataAvailable);
    // Of the three parts, the first reaches the handler as table and the last as key.
    EXPECT_EQ(grid->GetForeignValue("users.id.name", "5"), "users.name#5");
    // A leading part that begins with @ is split off first and changes neither table nor key.
    EXPECT_EQ(grid->GetForeignValue("@db.users.id.name", "5"), "users.name#5");
    // Without an id the handler is not asked; it would have answered users.name# and not an empty
    // text.
    EXPECT_EQ(grid->GetForeignValue("users.id.name", ""), "");
}

TEST_F(InspectorTest, EnterCommitsAndOpensNextEditableRow)
{
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "a", .value = "1", .index = 1}, {.name = "ro", .index = 2}, {.name = "b", .index = 3}}));
    // Only a and b become editable, so Enter in a has to skip ro, which lies between them.
    grid->RowByName("a")->FOptions = obShown | obEditable;
    grid->RowByName("b")->FOptions = obShown | obEditable;
    grid->show();
    grid->FocusFirstEditField();
    QApplication::processEvents();
    auto *ed = qobject_cast<QLineEdit *>(grid->Delegate()->Editor());
    ASSERT_NE(ed, nullptr);
    // With everything selected the typed 42 replaces the 1 instead of being added to it.
    ed->selectAll();
    QTest::keyClicks(ed, "42");
    QTest::keyClick(ed, Qt::Key_Return);
    // Two rounds of events, so that work queued during the first one, such as opening the next
    // editor, is done before the checks.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(grid->GetValueByName("a"), "42");
    EXPECT_EQ(grid->FocusedRow(), grid->RowByName("b"));
    ASSERT_NE(grid->Delegate()->Editor(), nullptr);

    // Esc leaves the old value.
    auto *ed2 = qobject_cast<QLineEdit *>(grid->Delegate()->Editor());
    // Row b was empty, so after Esc it must be empty again, whatever was typed.
    QTest::keyClicks(ed2, "zzz");
    QTest::keyClick(ed2, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(grid->GetValueByName("b"), "");
}

TEST_F(InspectorTest, EditorKindsPerRow)
{
    // The class name is compared exactly, with its namespace as Qt's meta object reports it. An
    // empty name means that the cell must not be editable at all.
    const struct {
        TEntry entry;
        const char *editorClass; // empty: no editor
    } cases[] = {
        {{.name = "t12", .type = 12}, ""},
        {{.name = "t12l", .type = 12, .list = "a,b"}, "vnt::TCheckComboEdit"},
        {{.name = "t2", .type = 2}, "QLineEdit"},
        {{.name = "t9", .type = 9}, "QDateEdit"},
        {{.name = "t10", .type = 10}, "QTimeEdit"},
        {{.name = "t16", .type = 16}, "vnt::TGripMemo"},
    };
    for (const auto &c : cases) {
        load(MakeRecord(factory.get(), "Tabelle", {c.entry}));
        TNodeData *r = grid->RowByName(c.entry.name);
        ASSERT_NE(r, nullptr);
        // Every row gets the right to be edited, so the type and the list alone decide: type 12
        // has no editor without a list and a check combo with one.
        r->FOptions = obShown | obEditable;
        QModelIndex idx = grid->Model()->index(r->FRow, 2);
        bool editable = grid->Model()->flags(idx) & Qt::ItemIsEditable;
        EXPECT_EQ(editable, std::string(c.editorClass) != "") << c.entry.name;
        if (!editable)
            continue;
        grid->show();
        grid->setCurrentIndex(idx);
        grid->edit(idx);
        ASSERT_NE(grid->Delegate()->Editor(), nullptr) << c.entry.name;
        EXPECT_STREQ(grid->Delegate()->Editor()->metaObject()->className(), c.editorClass);
        // The editor is closed before the next load replaces the row it was opened for.
        grid->Delegate()->CancelEdit();
        QApplication::processEvents();
    }
}

TEST_F(InspectorTest, CheckComboCommitsInListOrderAndMemoStaysInside)
{
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "set", .value = "", .index = 1, .list = "a,b,c,d", .multi = true},
                     {.name = "memo", .type = 16, .index = 2}}));
    // The rights are set on all rows before the first editor opens; both the list row and the memo
    // row are edited here.
    for (const auto &r : grid->Model()->Rows())
        r->FOptions = obShown | obEditable;
    grid->resize(300, 60); // the memo row sits near the bottom
    grid->show();
    TNodeData *set = grid->RowByName("set");
    grid->setCurrentIndex(grid->Model()->index(set->FRow, 2));
    grid->edit(grid->currentIndex());
    auto *combo = qobject_cast<TCheckComboEdit *>(grid->Delegate()->Editor());
    ASSERT_NE(combo, nullptr);
    // The entry was made with multi set, so the combo works with check marks instead of a single
    // choice.
    ASSERT_TRUE(combo->CheckMode());
    for (int i : {3, 0, 2}) // clicked out of order
        combo->ToggleClickCheck(i);
    // Items 3, 0 and 2 are d, a and c; the text follows the list and not the order of the clicks.
    EXPECT_EQ(combo->GetCheckedText(), "a,c,d");
    // Refresh commits the editor that is still open, so the value is stored without Enter.
    grid->Refresh();
    EXPECT_EQ(grid->GetValueByName("set"), "a,c,d");

    TNodeData *memo = grid->RowByName("memo");
    grid->setCurrentIndex(grid->Model()->index(memo->FRow, 2));
    grid->edit(grid->currentIndex());
    auto *m = qobject_cast<TGripMemo *>(grid->Delegate()->Editor());
    ASSERT_NE(m, nullptr);
    const QRect area = grid->viewport()->rect();
    // The row is near the lower edge of a very low grid, so the memo has to be moved or shortened
    // to stay in the viewport; one pixel of tolerance is allowed.
    EXPECT_LE(m->geometry().bottom(), area.bottom() + 1);
    EXPECT_GE(m->geometry().top(), 0);
    // A size below the minimum is raised to 16 by 16.
    m->ResizeLimited(5, 5);
    EXPECT_EQ(m->size(), QSize(16, 16));
    // A size far beyond the viewport is limited to what fits inside it.
    m->ResizeLimited(5000, 5000);
    EXPECT_LE(m->geometry().right(), area.right() + 1);
    grid->Delegate()->CancelEdit();
}

TEST_F(InspectorTest, ColumnFractionLaysOutColumns)
{
    grid->show();
    grid->SetColWidth_Field(0.25);
    const int w = grid->viewport()->width();
    // Twenty pixels are kept out of the split and the rest is divided by the fraction, rounded to
    // the nearest pixel. At a width of 400 that is 380 * 0.25, or 95.
    EXPECT_EQ(grid->header()->sectionSize(1), static_cast<int>((w - 20) * 0.25 + 0.5));
    EXPECT_EQ(grid->header()->sectionSize(1) + grid->header()->sectionSize(2), w - 20);
    // The other direction: a section resized in the header must change the fraction, here to one
    // half, give or take the rounding to whole pixels.
    grid->header()->resizeSection(1, (w - 20) / 2);
    EXPECT_NEAR(grid->ColWidth_Field(), 0.5, 0.01);
}

TEST_F(InspectorTest, CaptionsAreWholeWhileTheValuesKeepTwoFifths)
{
    grid->show();
    const QString path = QStringLiteral("Pfad und Name der MySql-Client-Bibliothek \"libmariadb.so.3\"");
    const QString longer = path + path + path;
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "lib", .index = 1, .caption = "Pfad und Name der MySql-Client-Bibliothek \"libmariadb.so.3\""},
                     {.name = "x", .index = 2, .caption = "x"}}));
    // A quarter of roughly 880 pixels is about 220, so it is the caption's own width that has to
    // decide, not the fraction.
    grid->SetColWidth_Field(0.25);
    grid->resize(900, 300);
    QApplication::processEvents();
    const QFontMetrics fm = grid->fontMetrics();
    EXPECT_GE(grid->header()->sectionSize(1), fm.horizontalAdvance(path));
    // A caption longer than three fifths is cut: the values stay readable.
    const std::string twice = longer.toStdString();
    load(MakeRecord(factory.get(), "Tabelle", {{.name = "lib", .index = 1, .caption = twice.c_str()}}));
    const int w = grid->viewport()->width();
    // At a viewport width of 900 the values keep at least 880 * 2 / 5, or 352 pixels.
    EXPECT_GE(grid->header()->sectionSize(2), (w - 20) * 2 / 5);
    // Shown again in a larger font, the same caption is measured in that font.
    grid->resize(1600, 300);
    QFont larger = grid->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    grid->setFont(larger);
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "lib", .index = 1, .caption = "Pfad und Name der MySql-Client-Bibliothek \"libmariadb.so.3\""},
                     {.name = "x", .index = 2, .caption = "x"}}));
    // A width remembered from the smaller font for the same text would be too small here.
    EXPECT_GE(grid->header()->sectionSize(1), QFontMetrics(larger).horizontalAdvance(path));
}

TEST_F(InspectorTest, RenderSampleRecordToPng)
{
    // Set before the load, because the amount 1234,5 and the date are written in the German form.
    SetFormatSettings(TVNTFormatSettings::German());
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "tabname", .value = "kunden", .index = 1, .optional = false, .caption = "Tabellenname"},
                     {.name = "owner", .value = "informix", .index = 2, .caption = "Besitzer"},
                     {.name = "locklevel", .value = "R", .index = 3, .list = "P,R", .alias = "Page,Row",
                      .caption = "Sperrmodus"},
                     {.name = "nrows", .type = 25, .value = "12345", .index = 4, .caption = "Zeilen"},
                     {.name = "created", .type = 9, .value = "01.02.2024", .index = 5, .caption = "Angelegt"},
                     {.name = "price", .type = 7, .value = "1234,5", .index = 6, .caption = "Preis"},
                     {.name = "pw", .value = "geheim", .index = 7, .border = -1, .caption = "Passwort"},
                     {.name = "rights", .value = "s,u", .index = 8, .list = "s,i,u,d", .alias = "Select,Insert,Update,Delete",
                      .multi = true, .caption = "Rechte"}}));
    // One row is plainly editable, one is also emphasised and the others stay as loaded, so that
    // the picture shows the styles side by side.
    grid->RowByName("owner")->FOptions = obShown | obEditable;
    grid->RowByName("locklevel")->FOptions = obShown | obEditable | obEmphasised;
    grid->resize(420, 230);
    grid->show();
    QApplication::processEvents();
    QImage img = grid->grab().toImage();
    // The picture goes into the build directory under a fixed name, so every run replaces the last
    // one.
    const QString file = QString(VNT_BINARY_DIR) + "/inspector_sample.png";
    ASSERT_TRUE(img.save(file));
    EXPECT_EQ(cell("locklevel"), "Row");
    // This entry is the one made with border -1, and its value is shown as stars.
    EXPECT_EQ(cell("pw"), "*****");
    EXPECT_EQ(cell("price"), QString::fromUtf8("1.234,50 €"));
    // The stored s,u are the first and third items of the list, so the first and third aliases are
    // shown.
    EXPECT_EQ(cell("rights"), "Select,Update");
}

// Dark pixels of a text drawn alone with room to spare: what a cell must show of it.
static int DarkPixels(const QImage &img, const QRect &wanted)
{
    // Clipped to the image, because a pixel must not be read outside it; a cell partly out of view
    // then counts only its visible part.
    const QRect area = wanted & img.rect();
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 180) // lighter than the text, darker than the grid line
                ++n;
    return n;
}

TEST_F(InspectorTest, UnderscoresInCaptionsAndValuesAreNotHiddenByTheGridLine)
{
    // Names such as MYSQL_DRIVER: the underscore sits at the bottom of the font's descent,
    // where the row's grid line is drawn.
    load(MakeRecord(factory.get(), "Tabelle",
                    {{.name = "first", .value = "x", .index = 1, .caption = "x"},
                     {.name = "drv", .value = "______", .index = 2, .caption = "______"},
                     {.name = "mode", .value = "______", .index = 3, .caption = "______"}}));
    grid->resize(420, 200);
    grid->show();
    QApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    // Kept for looking at after a failure; the checks use the image in memory.
    shot.save(QStringLiteral(VNT_BINARY_DIR "/inspector_underscores.png"));
    for (const char *name : {"drv", "mode"}) {
        TNodeData *r = grid->RowByName(name);
        ASSERT_NE(r, nullptr);
        for (int col : {1, 2}) {
            // Names the row and column in a failure message, since the same checks run for four
            // cells.
            SCOPED_TRACE(std::string(name) + " column " + std::to_string(col));
            const QModelIndex idx = grid->Model()->index(r->FRow, col);
            // Caption and value may have different fonts, so the reference is drawn in the font
            // the model gives for this very cell.
            const QFont font = grid->Model()->data(idx, Qt::FontRole).value<QFont>();
            QImage ref(200, 80, QImage::Format_RGB32);
            ref.fill(Qt::white);
            {
                // The inner block ends the painter before the image is read.
                QPainter p(&ref);
                p.setFont(font);
                p.setPen(Qt::black);
                p.drawText(QRect(0, 0, 200, 80), Qt::AlignCenter, "______");
            }
            const int expected = DarkPixels(ref, ref.rect());
            // An empty reference would match an empty cell and prove nothing.
            ASSERT_GT(expected, 0);
            const QRect cellRect = grid->visualRect(idx);
            // The count must be equal, not just large enough: fewer dark pixels mean that part of
            // the underscores is cut off or painted over, more mean that something else dark is in
            // the cell.
            EXPECT_EQ(DarkPixels(shot, cellRect), expected)
                << "cell height " << cellRect.height() << ", font height " << QFontMetrics(font).height();
        }
    }
}

} // namespace
