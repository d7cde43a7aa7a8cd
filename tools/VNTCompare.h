#pragma once
// The schema compare window: two databases (or one object in each), on any
// definitions, servers and engines, in one tree of object kinds; every object is
// marked as present in the first database only, the second only, or both. The
// selected object's properties of both sides are shown in the detail form of its
// kind. The window only reads: it writes nothing to either database.
#include "core/interfaces/IVNTDefinition.h"
#include "tools/VNTCompareList.h"
#include "ui/VLVTree.h"

#include <array>
#include <memory>
#include <set>

class QLabel;

namespace vnt {

class TVLObiCompBehaviour;
class TfrmVLObiComp;
class TfrmIndexCompDetail;
class TCompareRecordPool;

class TfrmCompare : public TVLDialogOf<TVLVTreeBehaviour> {
    Q_OBJECT
public:
    explicit TfrmCompare(QWidget *parent = nullptr);
    ~TfrmCompare() override;

    // Set by the opener before ShowAfterCreate(second key).
    Ref<IVNTDefinition> Definition1, Definition2;
    std::string Database1, Database2;
    std::string ObjKey;
    std::uint32_t KindFilter = ckWholeDatabase;

    Ref<IVNTConnection> Conn1, Conn2;
    int ServerVersion1 = 0, ServerVersion2 = 0;
    std::array<TVNTTreeNode *, 14> FolderNodes{};
    // What the marks mean, and what the compared records do not hold: an
    // unmarked pair is equal only in what is compared.
    QLabel *lblLegende = nullptr;

    // The detail form of a kind key ("Tabelle", "Feld", "Index", ...), or null.
    TfrmVLObiComp *Detail(const QString &kindKey) const;
    TfrmIndexCompDetail *IndexDetail() const;
    // The payload of a node, or null.
    static TCompareNodeInfo *Info(TVNTTreeNode *node);
    // The node of a caption below a parent (first match), or null.
    static TVNTTreeNode *ChildByCaption(TVNTTreeNode *parent, const std::string &caption);
    // Loads a column or index folder; true when loaded.
    bool LoadNode(TVNTTreeNode *node);

    void ShowAfterCreate(const QString &id) override;
    void Initialize() override;
    bool ObjektLesen() override;
    bool NodeSelectable(TVNTTreeNode *) override { return true; }
    void CreateChildren() override;
    void DestroyChildren() override;
    void HideDetails() override;
    void ShowChild() override;
    void TreeChange(TVNTTreeNode *node) override;
    void TreeExpanded(TVNTTreeNode *node) override;
    void RestoreTopNodes() override;
    void InitLanguage() override;
    void CloseForm() override;
    void FormDestroy() override;

private:
    struct TDetailSlot;
    bool OpenSide(const Ref<IVNTDefinition> &def, Ref<IVNTConnection> &conn, int &version);
    bool LoadParts(TVNTTreeNode *folder, bool indexes);
    // Pairs the indexes of a table that the server named on each side by their columns.
    void PairServerNamedIndexes(TCompareNodeInfo *folder, std::vector<std::unique_ptr<TCompareNodeInfo>> &nodes);
    void LoadProperties(TVNTTreeNode *node, int side);
    // A column's record together with its siblings' of the same side, when the
    // side's engine reads a table's columns in one pass; false when it cannot.
    bool LoadColumnSiblings(TVNTTreeNode *column, int side);
    void ShowDetail(TfrmVLObiComp *form, bool inPlace);
    void GetFields(TfrmIndexCompDetail *form, TStringList &list, int side);
    QString CaptionText() const;
    std::array<TfrmVLObiComp *, 12> m_details{};
    // The kept property records are lean copies sharing their kind's attributes.
    std::unique_ptr<TCompareRecordPool> m_records;
    // The connections with an open column run.
    std::set<IVNTConnection *> m_columnRuns;
};

} // namespace vnt
