#pragma once
// The user administration: the accounts of a server in a tree (account, right
// category, object, column), the login data of an account in the inspector and
// the rights on the server, the current database and single objects in check
// lists, as far as the engine offers them. Edits collect as a set of changed
// groups; the engine turns them into statements, which run one at a time on the
// window's connection (or are shown masked).
#include "ui/VLForm.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QListWidget;
class QLabel;
class QGroupBox;
class QStackedWidget;
class QTreeView;

namespace vnt {

class TVNTDataInspector;
class TVNTTreeModel;
class TVNTTreeNode;
class TCustomNodeInfo;
class TNodeData;
class IVNTConnectionMeta;
class IVNTUserRights;

// Right-class bits the engine offers (GetDBRights).
enum : std::uint16_t {
    drColumn = 0x0001,
    drDatabase = 0x0002,
    drFunction = 0x0004,
    drLanguage = 0x0008,
    drProcedure = 0x0010,
    drSequence = 0x0020,
    drTable = 0x0040,
    drType = 0x0080,
    drView = 0x0100,
    drSynonym = 0x0200,
    drGlobal = 0x0400,
    drEvent = 0x0800,
};

// Changed groups of the user administration.
enum : std::uint16_t {
    ucLogin = 0x0001,
    ucDelete = 0x0002,
    ucGlobal = 0x0004,
    ucTable = 0x0008,
    ucColumn = 0x0010,
    ucProcedure = 0x0020,
    ucFunction = 0x0040,
    ucType = 0x0080,
    ucLanguage = 0x0100,
    ucSequence = 0x0200,
    ucView = 0x0400,
    ucSynonym = 0x0800,
    ucDatabase = 0x1000,
    ucEvent = 0x2000,
};

class TfrmBenutzerverwaltung : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmBenutzerverwaltung(QWidget *parent = nullptr);
    ~TfrmBenutzerverwaltung() override;

    void SetDB(const QString &name) { FDBName = name; }
    QString DBName() const { return FDBName; }

    // The caption of a node on the focused node's path; empty at other levels.
    QString CurUser() const;
    // The engine's key of the focused node's account (captions may repeat), and of
    // an account node; empty at other levels.
    std::string CurAccount() const;
    std::string AccountKey(TVNTTreeNode *node) const;
    QString CurTable() const;
    QString CurColumn() const;
    QString CurView() const { return levelCaption(3); }
    QString CurSynonym() const { return levelCaption(3); }
    QString CurFunction() const { return levelCaption(3); }
    QString CurProcedure() const { return levelCaption(3); }
    QString CurType() const { return levelCaption(3); }
    QString CurSequence() const { return levelCaption(3); }
    QString CurEvent() const { return levelCaption(3); }
    QString CurHost() const { return levelCaption(3); }

    TCustomNodeInfo *NodeInfo(TVNTTreeNode *node) const;
    // The node after `node` in tree order.
    TVNTTreeNode *NextNode(TVNTTreeNode *node) const;
    TVNTTreeNode *FocusedNode() const;
    // Focuses (and selects) a node; false when the window refused to leave the current one.
    bool FocusNode(TVNTTreeNode *node);
    // Expands a node, loading its children first.
    void ExpandNode(TVNTTreeNode *node);
    TVNTTreeNode *RootNode() const;
    static int Level(TVNTTreeNode *node);

    // Change tracking and the script.
    std::uint16_t UserChangeState() const { return FUserChangeState; }
    void SetUserChangeState(std::uint16_t state);
    bool Modified() const { return FModified; }
    void SetModified(bool value);
    void CreateScript();
    void AddPageLines(const std::string &kind, TVNTTreeNode *changed, int level, TStringList &lines,
                      TVNTTreeModel &scratch, TVNTTreeNode *first);
    bool CheckChanges(bool ask, bool apply);
    // The script as the window would show it (secrets masked), one statement a line.
    QStringList ShownScript() const;
    const std::vector<std::string> &Script() const { return FScript; }
    // Statements of a failed apply that ran; left out of the next apply.
    const std::vector<std::string> &Applied() const { return m_applied; }

    void actAddUserExecute();
    void actDelUserExecute();
    void actAddHostExecute();
    void actSQLExecute();
    void actUebernehmenExecute();

    void InitLanguage() override;
    void ReadPosition() override;
    void SavePosition() override;
    void CloseForm() override;
    bool CanClose() override;
    void FormShow() override;
    bool FormKeyDown(QKeyEvent *event) override;
    virtual void CheckObiFreigabe();

    TVNTTreeModel *Model() const { return vstModel; }

    QTreeView *vstUser = nullptr;
    TVNTTreeModel *vstModel = nullptr;
    QStackedWidget *pcUser = nullptr;
    QGroupBox *gbLogin = nullptr;
    TVNTDataInspector *Obi = nullptr;
    QLabel *lblGlobalRights = nullptr;
    QListWidget *clbGlobalRights = nullptr;
    QListWidget *clbTableRights = nullptr, *clbColumnRights = nullptr, *clbProcedureRights = nullptr,
                *clbTypeRights = nullptr, *clbLanguageRights = nullptr, *clbSequenceRights = nullptr,
                *clbFunctionRights = nullptr, *clbViewRights = nullptr, *clbSynonymRights = nullptr,
                *clbDBRights = nullptr, *clbEventRights = nullptr;
    QAction *actSQL = nullptr, *actUebernehmen = nullptr, *actBenutzer = nullptr, *actAddUser = nullptr,
            *actDelUser = nullptr, *actAddHost = nullptr;
    QPushButton *btnSQL = nullptr, *btnUebernehmen = nullptr;
    QMenu *miBenutzer = nullptr, *pmUser = nullptr;

    std::uint16_t FDBRights = 0;
    TStringList FUserList;
    // Beside each entry of FUserList the account's key (ListAccounts).
    TStringList FUserKeys;

    // One check-list page: its rights list, kind, page and change bit.
    struct TRightPage {
        const char *kind;
        std::uint16_t classBit;
        std::uint16_t changeBit;
        int page;
        QListWidget *list = nullptr;
        QLabel *label = nullptr;
        TStringList rights;
    };
    TRightPage *PageOf(const std::string &kind);

private:
    QString levelCaption(int level) const { return levelCaption(level, FocusedNode()); }
    // `node`'s caption when it is at `level`; empty otherwise.
    static QString levelCaption(int level, TVNTTreeNode *node);
    // The captions of account and table on `node`'s path, as CurUser and CurTable.
    static QString userOf(TVNTTreeNode *node);
    static QString tableOf(TVNTTreeNode *node);
    TVNTTreeNode *pathNode(int level) const { return pathNode(level, FocusedNode()); }
    // The node on `from`'s path at `level`; null above it.
    static TVNTTreeNode *pathNode(int level, TVNTTreeNode *from);
    // The node the pending change was made on (the focused one when nothing is pending).
    TVNTTreeNode *changedNode() const;
    // Everything pending goes: script, applied statements, changed groups and their node.
    void clearChanges();
    QString qualifier(TVNTTreeNode *node) const;
    Ref<IVNTConnectionMeta> meta() const;
    void loadRightList(TRightPage &p);
    void loadUser();
    void loadNode(TVNTTreeNode *node);
    void selectNode(TVNTTreeNode *node);
    void showUser(TVNTTreeNode *node);
    void showRights(TRightPage &p, TVNTTreeNode *node, const std::string &account, TVNTTreeNode *objectNode);
    void setPermission();
    void obiFieldChange(const QString &field, const QString &value, bool &ok);
    void obiFieldsLoaded(std::vector<TNodeData *> &rows);
    void obiError(std::uint16_t code);
    bool applyScript();
    // applyScript's parts: the statements run in turn; a failure said in the
    // messages (false); the connection's word on the last one.
    bool RunScriptStatements(bool ownTransaction);
    bool ScriptFailed(const QString &text);
    std::string ScriptErrorText(int rc);
    // Asks before a script that moves a right from PUBLIC onto single users; false: not run.
    bool ConfirmPublicMove();
    // False when a password was typed and the server did not take it (it stays pending).
    bool changePassword();
    // The password step of a new account that it makes: before the script.
    bool passwordBeforeScript();
    // New accounts become loaded (when the script ran); those marked for deletion go.
    void settleNodes(bool applied);
    void rightClicked(TRightPage &p);
    QListWidget *makePage(int page, const QString &name, const QString &labelName, QLabel **label);
    TVNTTreeNode *addAccountNode(int index, const char *status);
    // Appends an account to FUserList and FUserKeys; its position.
    int addAccount(const std::string &caption, const std::string &key);
    Ref<IVNTUserRights> userRights() const;
    // The current password of the focused account, asked in a dialog; false when cancelled.
    bool AskOldPassword(QString &password);

    QString FDBName;
    std::uint16_t FUserChangeState = 0;
    bool FModified = false;
    std::vector<std::string> FScript;
    std::vector<std::string> m_applied;
    // Why the engine would not write part of the change; the apply waits for it.
    std::string m_scriptRefused;
    QStringList FHiddenFields;
    std::vector<TRightPage> m_pages;
    bool m_filling = false;  // the window sets ticks itself
    bool m_focusing = false; // a focus change the window makes itself
    bool m_closing = false;
    TVNTTreeNode *m_current = nullptr;
    // The node shown when the first pending change was made: the change is written
    // for it, wherever the focus is when it is applied.
    TVNTTreeNode *m_changed = nullptr;
};

} // namespace vnt
