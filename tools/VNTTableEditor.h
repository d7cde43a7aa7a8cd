#pragma once
// The table editor: one table of a database, or a table still to be created, as
// a tree of the table, its indexes, columns and constraints, each edited in a
// docked detail form. The engine reads the tree, answers what may be changed
// and writes the change script; the editor keeps the tree's states in line and
// sends the script statement by statement. A statement that fails stops the
// send: the window names it and lists what the server already took, and the
// next send leaves those statements out.
#include "ui/VLVTree.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace vnt {

class TfrmTabelleDetail;
class TfrmFeldDetail;
class TfrmIndexDetail;
class TfrmConstrDetail;
class TfrmCalcExtents;
class TfrmVLObi;
class TfrmNewSerial;

// Edit options of a table (GetTabEditOptions).
enum TTabEditOption : int {
    teAddColumn = 0x0001,
    teDeleteColumn = 0x0002,
    teAddIndex = 0x0004,
    teDeleteIndex = 0x0008,
    tePrimaryKey = 0x0010,
    teSerial = 0x0020,
    teExtents = 0x0040 | 0x0080,
    teReorder = 0x0100,
    teAddConstraint = 0x0200,
    teDeleteConstraint = 0x0400,
};

class TfrmTabelle : public TfrmVLVTree {
    Q_OBJECT
public:
    explicit TfrmTabelle(QWidget *parent = nullptr);
    ~TfrmTabelle() override;

    // Where the table lives: the server definition, the database and the owner
    // the navigator named it with (quoted, 'ann'; empty where the engine keeps no
    // owners and for a new table). An open editor is found by these and the
    // table's name.
    void SetPlace(const std::string &definition, const std::string &database, const std::string &owner = {});
    bool ShowsTable(const std::string &definition, const std::string &database, const std::string &table,
                    const std::string &owner = {});
    const std::string &Definition() const { return m_definition; }
    const std::string &Database() const { return m_database; }
    const std::string &Owner() const { return m_owner; }
    std::string TableName();
    // The name every read and statement of the engine gets: owner "." name where
    // an owner is set, so that the owner's table is reached and no namesake.
    std::string QualifiedName();
    // A new table the server has made (its name), for the navigator to list it.
    std::function<void(const std::string &table)> OnTableMade;
    // An existing table the server has taken a change of (a rebuild gives it a new
    // id): its name and its name as the engine reads it, for the navigator.
    std::function<void(const std::string &table, const std::string &qualified)> OnTableSent;

    // Nodes and state, for the actions and their callers.
    TVNTTreeNode *TableNode() const { return m_tableNode; }
    TVNTTreeNode *IndexFolder() const { return m_indexes; }
    TVNTTreeNode *ColumnFolder() const { return m_columns; }
    TVNTTreeNode *ConstraintFolder() const { return m_constraints; }
    IVNTDetailData *TableRecord() const;
    int EditOptions() const { return m_options; }
    std::int64_t PendingSerial() const { return m_serial; }
    // Statements a failed send already ran; the next send leaves them out.
    const std::vector<std::string> &AppliedStatements() const { return m_applied; }
    // The change script as it would be sent (empty for an unconfirmed new table).
    std::string CreateScript();
    // False when the engine refuses to write one, with its reason.
    bool BuildScript(std::string &script, std::string &refusal);
    TfrmCalcExtents *ExtentCalculator() const { return m_calc; }

    // Item actions.
    void actFeldAnlegenExecute();
    void actFeldLoeschenExecute();
    void actIndexAnlegenExecute();
    void actIndexLoeschenExecute();
    void actAddConstrExecute();
    void actDelConstrExecute();
    void actPrimaryKeyExecute();
    void actAendernExecute();
    void actSetSerialExecute();
    void actCalcExtentExecute();
    void DelIndex(TVNTTreeNode *node);
    void DelConstr(TVNTTreeNode *node);
    // The index search: the next index (from the first with `restart`) holding an
    // entry that depends on the column; null when none is left.
    IVNTDetailData *FindIndexByCol(IVNTDetailData *column, bool restart);
    TVNTTreeNode *FindPIndex();
    TVNTTreeNode *FindFeld(const std::string &name);
    TVNTTreeNode *FindIndex(IVNTDetailData *record);
    // Writes first and next extent into the table record.
    void AcceptExtent(std::int64_t first, std::int64_t next);

    // The tree base's hooks.
    void InitLanguage() override;
    void CloseForm() override;
    void SetDataChanged(bool value) override;
    bool CanLeave() override;
    void GetSQL(QString &text) override;
    bool NodeSelectable(TVNTTreeNode *) override { return true; }
    bool ObjektLesen() override;
    bool StrukturDatenPruefen() override;
    bool StrukturDatenSpeichern() override;
    void AcceptDragTarget(TVNTTreeNode *target, TVNTTreeNode *dragged, bool &accept) override;
    void CheckSelected(TVLFormBehaviour *detail) override;
    void CreateChildren() override;
    void DestroyChildren() override;
    void DetDelData(TVLObiBehaviour *detail, IVNTDetailData *record) override;
    void DetEdit(TVLFormBehaviour *sender) override;
    void DetSaved(TVLFormBehaviour *sender) override;
    void DetZur(TVLFormBehaviour *sender) override;
    void DragAllowed(TVNTTreeNode *node, bool &allowed) override;
    void EnableForm() override;
    void HideDetails() override;
    void InitFirstView() override;
    void Initialize() override;
    void InitializePermission() override;
    void SetNodeImage(TVNTTreeNode *node, TVNTTreeModel *tree) override;
    void SetPermission() override;
    void ShowChild() override;
    void StrukturBack() override { CloseForm(); }
    void TreeChange(TVNTTreeNode *node) override;
    bool DatenSpeichern(bool ask) override;
    void FormCreate() override;
    void FormDestroy() override;

    // Actions, menus and the detail forms.
    QAction *actIndexAnlegen = nullptr, *actIndexLoeschen = nullptr, *actFeldAnlegen = nullptr,
            *actFeldLoeschen = nullptr, *actPrimaryKey = nullptr, *actAendern = nullptr, *actSetSerial = nullptr,
            *actCalcExtent = nullptr, *actAddConstr = nullptr, *actDelConstr = nullptr;
    QMenu *miTabelle = nullptr, *miFelder = nullptr, *miIndexe = nullptr, *miConstraints = nullptr;
    QMenu *pmTree = nullptr;
    TfrmTabelleDetail *frmTabelle = nullptr;
    TfrmFeldDetail *frmFeld = nullptr;
    TfrmIndexDetail *frmIndex = nullptr;
    TfrmConstrDetail *frmConstr = nullptr;

private:
    static int Level(TVNTTreeNode *node);
    static IVNTDetailData *RecordOf(TVNTTreeNode *node);
    static bool MarkedDeleted(TVNTTreeNode *node);
    static std::string TypeOf(TVNTTreeNode *node);
    static std::vector<TVNTTreeNode *> ChildrenOf(TVNTTreeNode *folder);
    static bool IsNew(IVNTDetailData *record);
    void BuildActions();
    void BuildImages();
    TVNTTreeNode *AddFolder(const char *type, int captionId);
    // Appends a node for a new record under a folder, as the idle tree takes it.
    TVNTTreeNode *InsertItem(TVNTTreeNode *folder, std::unique_ptr<TCustomNodeInfo> info);
    void HookRecord(IVNTDetailData *record, char kind);
    void UnhookRecords();
    void TableChange();
    void ItemChange(char kind);
    void ShowDetail(TfrmVLObi *form, TVNTTreeNode *node);
    void RefreshColumnImages();
    void RefreshImage(TVNTTreeNode *node);
    void MarkDeleted(TVNTTreeNode *node);
    void RemoveNew(TVNTTreeNode *node);
    // Selects the form's database on the shared connection when another is current.
    bool UseDatabase();
    void ReloadAfterSave();
    // The detail form in edit mode, if one is.
    TfrmVLObi *LockedDetail() const;
    // Asks to leave a detail form's edit mode ("Zurück" or "Abbrechen"); true when none is left in it.
    bool LeaveEditMode();
    // After a send that stopped part-way: offers the engine's statements that put
    // the table back as it was, and runs them when the user agrees.
    bool OfferRevert();
    void FreeCalc();
    // The watchdog's and the loader's progress callback.
    void CallBack();

    std::string m_definition, m_database, m_owner;
    TVNTTreeNode *m_tableNode = nullptr, *m_indexes = nullptr, *m_columns = nullptr, *m_constraints = nullptr;
    int m_options = 0;
    std::int64_t m_serial = 0;
    std::atomic<bool> m_cancel{false};
    int m_indexCursor = 0;
    bool m_quiet = false; // record events off while the editor sets values itself
    bool m_sending = false;
    TfrmCalcExtents *m_calc = nullptr;
    std::vector<std::string> m_applied;
    // Whether the window had a change before a detail's edit began (for a new
    // item: before its node was added). "Zurück" without a save puts it back.
    std::optional<bool> m_changedBeforeEdit, m_changedBeforeNew;
};

} // namespace vnt
