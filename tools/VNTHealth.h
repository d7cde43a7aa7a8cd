#pragma once
// The health window: live graphs of one connected server. Its pages, groups and
// graphs are the graph definitions of the settings of its connection's kind;
// the process's sampler fills the bundles, the window shows them every 500 ms.
// The popup menu edits the definitions (pages, groups, graphs, the defaults).
// Definitions are held by identity: removing one never shifts what another
// element refers to.
#include "core/VNTStringList.h"
#include "tools/VNTGraphFrames.h"
#include "tools/VNTGraphThread.h"
#include "ui/VLForm.h"

#include <QPointer>

#include <vector>

class QGroupBox;
class QLabel;
class QMenu;
class QScrollArea;
class QTabWidget;
class QTimer;

namespace vnt {

class TSettingsDefinition;
class TfrmGraphSettings;

// A tab of the window: one page with its scroll box of group boxes.
class TGraphTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TGraphTabSheet(QWidget *parent) : QWidget(parent) {}
    TVNT_PAGE *Page = nullptr;
    QScrollArea *ScrollBox = nullptr;
    QWidget *Content = nullptr;
};

class TfrmHealth : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmHealth(QWidget *parent = nullptr);
    ~TfrmHealth() override;

    void SetConn(const Ref<IVNTConnection> &conn) override;
    void InitLanguage() override;
    void FormShow() override;
    void FormClose(TCloseAction &action) override;
    void FormDestroy() override;

    void ReadVars(int kind);
    void PrepareFormulas();
    void LoadGraphs();
    void ClearGraphs();
    // One tick of the timer: shows the sampled values that are due.
    void PaintGraph();
    void UpdateHeader();

    // Editing (the popup menu). The popup source decides which actions apply.
    void PreparePopup(QWidget *source);
    void actAddPageExecute();
    void actDelPageExecute();
    void actAddGroupExecute();
    void actDelGroupExecute();
    void actAddGraphExecute();
    void actEditGraphExecute(TGraphFrameBase *frame = nullptr);
    void actDelGraphExecute();
    void actDefaultsExecute();
    // From the graph settings dialog.
    void GSAddGraph(TVNT_GRAPH *graph, QGroupBox *box);
    void GSRefreshGraph(TGraphBundle *bundle);

    // Rebuilds every open window after the definitions were replaced.
    static void ReloadAll();
    // Shows the settings' definitions anew, on the tab of that page (the first
    // when it is gone or null).
    void Reload(const TVNT_PAGE *page = nullptr);
    static const std::vector<TfrmHealth *> &Windows();

    int ConnFlag() const;
    TGraphBundle *BundleOf(const TGraphFrameBase *frame) const;
    std::vector<TGraphFrameBase *> Frames() const;
    QGroupBox *GroupBoxOf(const TVNT_GROUP *group) const;

    TStringList StatusVars;
    TStringList ConfigVars;
    TGraphBundles Bundles;
    bool FormulasDirty = false;
    int NameCounter = 0;

    QTabWidget *pcHealth = nullptr;
    QWidget *pnlHeader = nullptr;
    QLabel *lblHeader = nullptr;
    QLabel *lblHeaderDescription = nullptr;
    QMenu *pmGraph = nullptr;
    QTimer *timGraph = nullptr;
    QAction *actAddPage = nullptr, *actDelPage = nullptr, *actAddGroup = nullptr, *actDelGroup = nullptr;
    QAction *actEditGraph = nullptr, *actAddGraph = nullptr, *actDelGraph = nullptr, *actDefaults = nullptr;

    // Asks a text; false when cancelled (through the prompter, so tests can answer).
    bool InputQuery(const QString &caption, const QString &prompt, QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TGraphTabSheet *AddTab(TVNT_PAGE *page, int index = -1);
    QGroupBox *AddGroupBox(TGraphTabSheet *tab, TVNT_GROUP *group);
    TGraphFrameBase *AddGraphToGB(QGroupBox *box, TVNT_GRAPH *graph);
    void Relayout(TGraphTabSheet *tab);
    void RelayoutAll();
    TGraphTabSheet *ActiveTab() const;
    void StopSampling();
    void StartSampling();
    void StartGraphs();
    void RemoveFrame(TGraphFrameBase *frame);
    void RemoveGroupBox(QGroupBox *box);
    TfrmGraphSettings *Settings();
    TSettingsDefinition *Defs() const;
    // The other open windows of this server kind let go of every definition (before
    // one is freed); Rejoin shows the definitions in them anew.
    std::vector<QPointer<TfrmHealth>> Detach();
    static void Rejoin(const std::vector<QPointer<TfrmHealth>> &windows);
    // A page or group caption this server kind uses already (groups name their page,
    // graphs their group by caption): refused with a message.
    bool NameInUse(bool page, const QString &name);

    QPointer<QWidget> m_popupSource;
    bool m_clearing = false;
    // The page a detached window showed (compared only, never read).
    const TVNT_PAGE *m_shownPage = nullptr;
    bool m_sampling = false;
};

// Opens a health window on a connection (non-modal, freed when closed).
TfrmHealth *OpenHealth(const Ref<IVNTConnection> &conn);

} // namespace vnt
