/*
 * Lets the user pick two navigator objects of one kind and opens a compare window for them.
 * InstallCompareActions ties the two menu actions to CompareKind and CompareObj, which start the
 * main window's single TCompareChooser with a node kind and a filter. From then on the chooser is
 * driven by the model's NodeChecked signal: it collects checked nodes, asks once two are there,
 * and on yes passes both to a TfrmCompare.
 */
#include "tools/VNTCompareTools.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTTexts.h"
#include "tools/VNTCompare.h"

#include <QAction>
#include <QPointer>
#include <QTreeView>

namespace vnt {

namespace {

// One checked navigator object.
struct TCompareChoice {
    std::string Key; // host, database, owner, name and suffix joined by "."
    std::string DefName, Database, Name;
    int ObjId = 0;
};

// The main window's pending choice: the kind filter and the checked objects.
class TCompareChooser : public QObject {
public:
    // Requires main.Model, which ChooserOf checks first. The main window owns the chooser, and the
    // object name is what ChooserOf finds it by.
    explicit TCompareChooser(TfrmMain &main) : QObject(&main), m_main(main)
    {
        setObjectName(QStringLiteral("vntCompareChooser"));
        connect(main.Model, &TNavTreeModel::NodeChecked, this,
                [this](TVNTTreeNode *node, bool on) { Checked(node, on); });
    }

    // Starting again drops earlier choices, so objects of two kinds are not paired.
    void Start(std::uint32_t nodeKind, std::uint32_t filter)
    {
        m_filter = filter;
        m_choices.clear();
        m_main.Model->SetCheckKind(nodeKind);
    }

    // Turns null by itself when the window is destroyed, so LastCompare does not return a dangling
    // pointer.
    QPointer<TfrmCompare> Last;

private:
    void Checked(TVNTTreeNode *node, bool on)
    {
        TNodeInfo *rec = TfrmMain::NodeInfo(node);
        if (!rec)
            return;
        TCompareChoice c;
        // A database node names its database.
        c.Name = rec->ObjName.empty() ? rec->Database : rec->ObjName;
        // For a database d on host h without owner and suffix this gives "h.d..d.". DefName is
        // compared besides the key, since two definitions can lead to the same host and database.
        c.Key = rec->Host + "." + rec->Database + "." + rec->Owner + "." + c.Name + "." + rec->Suffix;
        c.DefName = rec->DefName;
        c.Database = rec->Database;
        c.ObjId = rec->ObjId;
        // Removing first serves both cases: an unchecked object is gone, and one reported as
        // checked twice is listed once and cannot be paired with itself.
        std::erase_if(m_choices, [&](const TCompareChoice &x) { return x.Key == c.Key && x.DefName == c.DefName; });
        if (on)
            m_choices.push_back(c);
        if (m_choices.size() < 2)
            return;
        QString question = MwTxt(4273);
        if (question.isEmpty())
            question = QStringLiteral("\"%s\" mit \"%s\" vergleichen?");
        question.replace(question.indexOf(QLatin1String("%s")), 2, QString::fromStdString(m_choices[0].Name));
        question.replace(question.indexOf(QLatin1String("%s")), 2, QString::fromStdString(m_choices[1].Name));
        const int answer =
            Prompter().MessageDlg(&m_main, question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes);
        if (answer == mrNo)
            return; // both checks stay
        // The pair is copied and the list emptied before ClearChecks, so that unchecks signalled
        // from there find no pair to ask about. Cancel also gets here: it drops both choices
        // without opening a window.
        const std::vector<TCompareChoice> chosen = m_choices;
        m_choices.clear();
        m_main.Model->ClearChecks();
        if (answer == mrYes)
            Open(chosen[0], chosen[1]);
    }

    void Open(const TCompareChoice &first, const TCompareChoice &second)
    {
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>(false);
        if (!mgr)
            return;
        auto *w = vntCreateForm<TfrmCompare>();
        w->Definition1 = mgr->GetDefs()->FindDefinition(first.DefName);
        w->Definition2 = mgr->GetDefs()->FindDefinition(second.DefName);
        w->Database1 = first.Database;
        w->Database2 = second.Database;
        w->KindFilter = m_filter;
        // The first object decides whether both are named by id or by name.
        const bool byName = first.ObjId < 1;
        // With ids 5 and 9 the window gets "5" here and "9" through ShowAfterCreate; with a first
        // id of 0 it gets both names.
        w->ObjKey = byName ? first.Name : std::to_string(first.ObjId);
        Last = w;
        w->ShowAfterCreate(QString::fromStdString(byName ? second.Name : std::to_string(second.ObjId)));
    }

    TfrmMain &m_main;
    std::uint32_t m_filter = ckWholeDatabase;
    std::vector<TCompareChoice> m_choices;
};

// Creates the chooser on first use; null as long as the main window has no model.
TCompareChooser *ChooserOf(TfrmMain &main)
{
    if (auto *c = main.findChild<TCompareChooser *>(QStringLiteral("vntCompareChooser"), Qt::FindDirectChildrenOnly))
        return c;
    return main.Model ? new TCompareChooser(main) : nullptr;
}

} // namespace

// Maps an object's node kind to the filter of its folder; 0 means that the kind cannot be
// compared.
std::uint32_t CompareFilterOf(std::uint32_t nodeKind)
{
    static const std::pair<std::uint32_t, std::uint32_t> kinds[] = {
        {nkDatabase, ckWholeDatabase},       {nkTable, nkTablesFolder},
        {nkSysTable, nkSysTablesFolder},     {nkView, nkViewsFolder},
        {nkSysView, nkSysViewsFolder},       {nkSynonym, nkSynonymsFolder},
        {nkFunction, nkFunctionsFolder},     {nkSysFunction, nkSysFunctionsFolder},
        {nkProcedure, nkProceduresFolder},   {nkSysProcedure, nkSysProceduresFolder},
        {nkTrigger, nkTriggersFolder},       {nkSequence, nkSequencesFolder},
        {nkEngine, nkEnginesFolder},         {nkEvent, nkEventsFolder},
        {nkPlugin, nkPluginsFolder},
    };
    for (const auto &[node, filter] : kinds)
        if (node == nodeKind)
            return filter;
    return 0;
}

void CompareKind(TfrmMain &main, std::uint32_t nodeKind, std::uint32_t filter)
{
    if (TCompareChooser *c = ChooserOf(main))
        c->Start(nodeKind, filter);
}

bool CompareObj(TfrmMain &main)
{
    TNodeInfo *rec = TfrmMain::NodeInfo(main.FocusedNode());
    const std::uint32_t filter = rec ? CompareFilterOf(rec->Kind) : 0;
    // The test for 0 also covers a missing node, so rec is not read when null. Databases are
    // refused because they have an action of their own.
    if (!filter || rec->Kind == nkDatabase)
        return false;
    CompareKind(main, rec->Kind, filter);
    return true;
}

TfrmCompare *LastCompare(TfrmMain &main)
{
    TCompareChooser *c = ChooserOf(main);
    return c ? c->Last.data() : nullptr;
}

void InstallCompareActions(TfrmMain &main)
{
    // The property keeps a second call from connecting the actions twice. It is set only once both
    // actions exist, so a call that comes too early can be repeated.
    if (main.property("vntCompareActions").toBool() || !main.actCompDB || !main.actCompObj)
        return;
    main.setProperty("vntCompareActions", true);
    ChooserOf(main);
    main.SetToolAvailable(main.actCompDB, true);
    main.SetToolAvailable(main.actCompObj, true);
    QObject::connect(main.actCompDB, &QAction::triggered, &main,
                     [&main] { CompareKind(main, nkDatabase, ckWholeDatabase); });
    QObject::connect(main.actCompObj, &QAction::triggered, &main, [&main] { CompareObj(main); });
    main.SetPermission();
}

} // namespace vnt
