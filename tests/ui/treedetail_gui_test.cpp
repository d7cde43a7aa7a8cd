// The tree-detail form: a docked detail in edit mode locks the tree, the tree
// width in the ini file, node numbering, and keys that reach the detail.
#include "ui/VLObi.h"
#include "ui/VLVTree.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTIniFile.h"
#include "ui_fixture.h"

#include <QApplication>
#include <QTest>
#include <QTreeView>

#include <stdexcept>

using namespace vnt;
using namespace vnt::test;

namespace {

// Runs a real tree form over three in-memory records, a, b and c, with one detail form docked
// beside the tree. Showing the form reads the nodes, and each focus change hands the focused
// node's record to the detail, so both sides work on the same data. The fixture builds this anew
// for each test and starts with the focus on the first node; the tests then act through the form's
// actions, flags and key events. The rules class releases the one field "name", without which the
// detail would have nothing to edit.
class TAllowAll : public IVNTObiRules {
public:
    bool CheckObiDaten(IVNTDetailData *, TStringList &) override { return true; }
    bool CheckObiFieldValue(IVNTDetailData *, const std::string &, const std::string &, std::string &, int &e,
                            int &c, bool &ch) override
    {
        e = c = 0;
        ch = false;
        return true;
    }
    void CheckObiFreigabe(IVNTDetailData *, TStringList &p, int) override { p.Add("name", 3); }
    int GetObiCustDropCount(const std::string &) override { return 0; }
    int GetObiCustDrops(const std::string &, int, std::string &, TStringList &) override { return 0; }
    int GetObiCustDropAliasCount(const std::string &) override { return 0; }
    int GetObiCustDropAlias(const std::string &, int, std::string &, TStringList &) override { return 0; }
    void GetUnvisibleObiFields(const std::string &, TStringList &) override {}
};

class TNodeDetail : public TfrmVLObi {
public:
    TNodeDetail(TUiTestFactory *f) : TfrmVLObi(nullptr, "frmNodeDetail"), factory(f) {}
    TUiTestFactory *factory;
    void CreateDetailData(Ref<IVNTDetailData> &d) override { Anlegen(d); }
    bool Anlegen(Ref<IVNTDetailData> &d) override
    {
        d = MakeRecord(factory, "Feld", {{.name = "name"}});
        return true;
    }
};

class TTestTree : public TfrmVLVTree {
public:
    TTestTree(TUiTestFactory *f) : TfrmVLVTree(nullptr, "frmTestTree"), factory(f) {}
    TUiTestFactory *factory;
    TNodeDetail *detail = nullptr;
    int structureSaves = 0;
    bool allowDrag = false;
    void DragAllowed(TVNTTreeNode *, bool &allowed) override { allowed = allowDrag; }
    // Raw pointers in the order of reading, so index 0 stays "a" even after a drop has moved the
    // rows. The list only grows, so the indexes hold for one successful read per form.
    std::vector<TVNTTreeNode *> nodes;

    bool failRead = false;
    // Throws before the first node is added, so a failed read leaves the nodes list empty and a
    // later good read ends with exactly three.
    bool ObjektLesen() override
    {
        if (failRead)
            throw std::runtime_error("the object cannot be read");
        for (const char *c : {"a", "b", "c"}) {
            auto info = std::make_unique<TCustomNodeInfo>();
            info->SetCaption(c);
            // Marked as read, so these nodes differ from the unread one that a test adds later and
            // expects to carry an expand button.
            info->SetLoaded(true);
            info->Data = MakeRecord(factory, "Feld", {{.name = "name", .value = c}});
            nodes.push_back(AddNode(nullptr, std::move(info)));
        }
        return true;
    }
    void CreateChildren() override
    {
        // A repeated call keeps the detail already docked; without this a second one would be
        // added to the panel.
        if (detail)
            return;
        detail = vntCreateForm<TNodeDetail>(factory);
        detail->SetRules(std::make_shared<TAllowAll>());
        detail->Obi->SetTablename("Feld");
        detail->Tag = 1;
        AddDetail(detail, pnlObi);
    }
    void ShowChild() override
    {
        TVNTTreeNode *n = FocusedNode();
        if (!n || !detail)
            return;
        detail->Obi->SetIdentifier(-1);
        // The detail works on the node's own record, which is why a value saved there can be read
        // back through the node.
        detail->FDataIntf = n->NodeData()->Data;
        detail->Id_List().Clear();
        detail->Id_List().Add("1");
        // Qt ignores show() on a visible widget, so hiding first makes the detail go through its
        // show handling again for the new record.
        detail->hide();
        detail->show();
    }
    // Counts the call and stores nothing, so a test can tell whether the tree or the detail did
    // the saving.
    bool StrukturDatenSpeichern() override
    {
        ++structureSaves;
        return true;
    }
};

class TreeDetailTest : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        factory = TVNTObject::Create<TUiTestFactory>();
        form = vntCreateForm<TTestTree>(factory.get());
        form->resize(600, 400);
        form->ShowAfterCreate("1");
        QApplication::processEvents();
        form->FocusNode(form->nodes[0]);
    }
    void TearDown() override
    {
        // The form goes before the factory because the tree and its detail hold the factory as a
        // plain pointer.
        form->Destroy();
        factory = nullptr;
        UiFixture::TearDown();
    }
    Ref<TUiTestFactory> factory;
    TTestTree *form = nullptr;
};

TEST_F(TreeDetailTest, DetailInEditModeVetoesTreeAndClose)
{
    ASSERT_TRUE(form->detail->isVisible());
    EXPECT_EQ(form->detail->Obi->GetValueByName("name"), "a");
    form->detail->actAendern->trigger();
    EXPECT_FALSE(form->vst->isEnabled());
    EXPECT_FALSE(form->actBeenden->isEnabled());

    form->FocusNode(form->nodes[1]);
    // The refused focus change must leave the old node focused, or tree and detail would show
    // different records.
    EXPECT_EQ(form->FocusedNode(), form->nodes[0]);
    EXPECT_FALSE(form->CanClose());
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().text, texts->Entry(1900));

    // Leaving edit mode brings the tree back and shows the detail again.
    form->detail->actZurueck->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form->vst->isEnabled());
    form->FocusNode(form->nodes[1]);
    EXPECT_EQ(form->FocusedNode(), form->nodes[1]);
    EXPECT_EQ(form->detail->Obi->GetValueByName("name"), "b");
    EXPECT_TRUE(form->CanClose());
}

TEST_F(TreeDetailTest, CtrlSWithDetailInEditModeSavesTheDetail)
{
    // With the save and edit flags set on the tree, the zero count below shows that the key went
    // to the detail.
    form->FTreeOptions |= toMaySave | toEditMode;
    form->detail->actAendern->trigger();
    form->detail->Obi->DoNewText(form->detail->Obi->RowByName("name"), "neu");
    ASSERT_TRUE(form->detail->DataChanged());
    QTest::keyClick(form->detail->Obi, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(form->nodes[0]->NodeData()->Data->GetValueByName("name"), "neu");
    EXPECT_EQ(form->structureSaves, 0);
}

TEST_F(TreeDetailTest, AddingNodeRenumbersAndMarksChanged)
{
    form->FTreeOptions |= toEditMode;
    auto info = std::make_unique<TCustomNodeInfo>();
    info->SetCaption("a1");
    TVNTTreeNode *child = form->AddNode(form->nodes[0], std::move(info));
    // Positions count from 0 through the whole tree, children straight after their parent: a is 0,
    // a1 is 1, and b moves from 1 to 2.
    EXPECT_EQ(child->NodeData()->OrgPosition, 1);
    EXPECT_EQ(child->NodeData()->Mode, 1);
    EXPECT_EQ(form->nodes[1]->NodeData()->OrgPosition, 2);
    EXPECT_TRUE(form->DataChanged());
    // An unread node gets an expand button, and gets it back when the focus reaches it
    // after the view dropped it.
    EXPECT_TRUE(child->HasChildrenMark());
    child->SetHasChildrenMark(false);
    // Expanding the parent makes the child a shown row before it takes the focus.
    form->vst->expand(form->vstModel->IndexOf(form->nodes[0]));
    form->FocusNode(child);
    ASSERT_EQ(form->FocusedNode(), child);
    EXPECT_TRUE(child->HasChildrenMark());
    // A read node is left as it is.
    child->NodeData()->SetLoaded(true);
    child->SetHasChildrenMark(false);
    form->FocusNode(form->nodes[1]);
    EXPECT_FALSE(child->HasChildrenMark());

}

TEST_F(TreeDetailTest, ReadingThatRaisesLeavesTheTreeWorking)
{
    auto *other = vntCreateForm<TTestTree>(factory.get());
    other->failRead = true;
    EXPECT_THROW(other->ShowAfterCreate("2"), std::runtime_error);
    // Both must be restored although the read threw: without updates the tree would not repaint,
    // and without events a focus change would not reach the detail.
    EXPECT_TRUE(other->vst->updatesEnabled());
    EXPECT_TRUE(other->EventsOn());
    // A second attempt that succeeds shows the object and follows the focus.
    other->failRead = false;
    other->ObjektZeigen("2");
    ASSERT_EQ(other->nodes.size(), 3u);
    other->FocusNode(other->nodes[1]);
    QApplication::processEvents();
    EXPECT_EQ(other->detail->Obi->GetValueByName("name"), "b");
    // TearDown destroys only the fixture's own form, so this one has to go here.
    other->Destroy();
}

TEST_F(TreeDetailTest, DroppingANodeMovesItAndRenumbers)
{
    form->FTreeOptions |= toEditMode | toDrag;
    EXPECT_FALSE(form->DropNode(form->nodes[2], form->nodes[0], false)); // the form's rule says no
    form->allowDrag = true;
    // The complement is computed as an int; the cast brings the mask back to one byte.
    form->FTreeOptions &= static_cast<std::uint8_t>(~toDrag);
    EXPECT_FALSE(form->DropNode(form->nodes[2], form->nodes[0], false)); // dragging is off
    form->FTreeOptions |= toDrag;
    ASSERT_TRUE(form->DropNode(form->nodes[2], form->nodes[0], false));
    EXPECT_EQ(form->vstModel->Top(0), form->nodes[2]);
    EXPECT_EQ(form->vstModel->Top(1), form->nodes[0]);
    // The new order is c, a, b, so c gets 0, a gets 1 and b gets 2.
    EXPECT_EQ(form->nodes[2]->NodeData()->OrgPosition, 0);
    EXPECT_EQ(form->nodes[1]->NodeData()->OrgPosition, 2);
    EXPECT_TRUE(form->DataChanged());

    // Upper half of a row drops before it, lower half after it.
    QRect r = form->vst->visualRect(form->vstModel->IndexOf(form->nodes[0]));
    // Starts as the opposite of the expected answer, so the check proves that DropTarget wrote it.
    bool after = true;
    EXPECT_EQ(form->vst->DropTarget(QPoint(r.center().x(), r.top() + 1), after), form->nodes[0]);
    EXPECT_FALSE(after);
    form->vst->DropTarget(QPoint(r.center().x(), r.bottom() - 1), after);
    EXPECT_TRUE(after);
}

// A share outside the accepted range is replaced by 0.25, not cut to the nearest limit: 0.6 and
// 0.1 both give 0.25. A decimal comma reads like a point, and "abc" must leave 0.35, the width the
// case before it also gave.
TEST_F(TreeDetailTest, TreeWidthFromIni)
{
    const struct {
        const char *stored;
        double expected;
    } cases[] = {{"0.6", 0.25}, {"0.1", 0.25}, {"0.3", 0.3}, {"0,35", 0.35}, {"abc", 0.35}};
    for (const auto &c : cases) {
        {
            // The inner block ends this ini object before ReadPosition runs.
            TVNTIniFile ini(iniPath());
            ini.WriteString("frmTestTree", "TV_WIDTH", c.stored);
        }
        form->ReadPosition();
        EXPECT_DOUBLE_EQ(form->FTreeWidth, c.expected) << c.stored;
    }
    form->SavePosition();
    TVNTIniFile ini(iniPath());
    // The width is written with a point, whatever form was read; a missing key becomes an empty
    // string and fails the comparison.
    EXPECT_EQ(ini.ReadString("frmTestTree", "TV_WIDTH").value_or(""), "0.35");
}

} // namespace
