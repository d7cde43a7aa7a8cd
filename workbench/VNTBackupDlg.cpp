/*
 * Lets the user pick what a database backup holds and turns the choice into a command. BackupKinds
 * ties each object kind's bit, caption, capability and result list to one index, and TKindPages
 * uses that same index for its boxes, pages and lists. RunBackupDialog presets the form from the
 * settings, then SetConn loads the object names, FormShow hides empty kinds, and btnOkClick
 * collects the result. A kind's box may be checked yet hidden, so the code keeps these two states
 * apart.
 */
#include "workbench/VNTBackupDlg.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/settings/VNTSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vnt {

// A row's position is the index k used throughout for boxes, pages and lists, and SetConn names
// rows by number, so reordering rows means changing that loop too. The arrays and loops are fixed
// at eight.
const std::array<TBackupKind, 8> &BackupKinds()
{
    static const std::array<TBackupKind, 8> kinds = {{
        {bk::Tables, 39003, std::uint32_t(TVNTObjectKind::Tables), &TVNTObjectLists::Tables},
        {bk::Views, 39004, std::uint32_t(TVNTObjectKind::Views), &TVNTObjectLists::Views},
        {bk::Functions, 39005, std::uint32_t(TVNTObjectKind::Functions), &TVNTObjectLists::Functions},
        {bk::Procedures, 39006, std::uint32_t(TVNTObjectKind::Procedures), &TVNTObjectLists::Procedures},
        {bk::Triggers, 39007, std::uint32_t(TVNTObjectKind::Triggers), &TVNTObjectLists::Triggers},
        {bk::Sequences, 39008, std::uint32_t(TVNTObjectKind::Sequences), &TVNTObjectLists::Sequences},
        {bk::Synonyms, 39016, std::uint32_t(TVNTObjectKind::Synonyms), &TVNTObjectLists::Synonyms},
        {bk::Events, 39017, std::uint32_t(TVNTObjectKind::Events), &TVNTObjectLists::Events},
    }};
    return kinds;
}

// ---------------------------------------------------------------- kind pages

void TKindPages::Build(TVLFormBehaviour &form, int threads)
{
    QWidget *owner = form.Form();
    QWidget *client = form.pnlClient;
    Tabs = new QTabWidget(client);
    // A client area that already has a layout keeps it, as a widget can have only one.
    if (!client->layout())
        new QVBoxLayout(client);
    client->layout()->addWidget(Tabs);
    auto *tsOptions = new QWidget(Tabs);
    // Tabs, boxes and buttons are created without captions; InitLanguage supplies them and can run
    // again after a language switch.
    Tabs->addTab(tsOptions, QString());
    auto *ol = new QVBoxLayout(tsOptions);
    grpOptions = new QGroupBox(tsOptions);
    OptionsGrid = new QGridLayout(grpOptions);
    cbxData = new QCheckBox(grpOptions);
    cbxDrop = new QCheckBox(grpOptions);
    lblThreads = new QLabel(grpOptions);
    sedtThreads = new QSpinBox(grpOptions);
    // The spin box clamps what it is given, so a stored count of 12 shows as 10 and 0 as 1.
    sedtThreads->setRange(1, 10);
    sedtThreads->setValue(threads);
    OptionsGrid->addWidget(cbxData, 0, 0, 1, 2);
    OptionsGrid->addWidget(cbxDrop, 1, 0, 1, 2);
    OptionsGrid->addWidget(lblThreads, 2, 0);
    OptionsGrid->addWidget(sedtThreads, 2, 1);
    grpObjects = new QGroupBox(tsOptions);
    ol->addWidget(grpOptions);
    ol->addWidget(grpObjects);
    ol->addStretch();
    btnOk = form.AddBottomButton(new QAction(owner), QStringLiteral("btnOk"));
    QTabWidget *tabs = Tabs;
    auto *grid = new QGridLayout(grpObjects);
    for (int k = 0; k < 8; ++k) {
        cbxKind[k] = new QCheckBox(grpObjects);
        // Two columns filled row by row: k = 5 lands in row 2, column 1.
        grid->addWidget(cbxKind[k], k / 2, k % 2);
        tsKind[k] = new QWidget(tabs);
        auto *l = new QVBoxLayout(tsKind[k]);
        clbKind[k] = new QListWidget(tsKind[k]);
        l->addWidget(clbKind[k]);
        auto *row = new QHBoxLayout();
        btnAll[k] = new QPushButton(tsKind[k]);
        btnNone[k] = new QPushButton(tsKind[k]);
        row->addWidget(btnAll[k]);
        row->addWidget(btnNone[k]);
        row->addStretch();
        l->addLayout(row);
        tabs->addTab(tsKind[k], QString());
        // Pages are hidden, not removed, so they keep their place in the tab order. Each starts
        // hidden to match its unchecked box.
        tabs->setTabVisible(tabs->indexOf(tsKind[k]), false);
        // The lambdas capture this, so the TKindPages object must stay at its address as long as
        // the form lives; holding it as a member of the dialog ensures that. With owner as context
        // the connections end with the form.
        QObject::connect(cbxKind[k], &QCheckBox::toggled, owner, [this, k](bool on) {
            Tabs->setTabVisible(Tabs->indexOf(tsKind[k]), on);
        });
        auto setAll = [this, k](Qt::CheckState state) {
            for (int i = 0; i < clbKind[k]->count(); ++i)
                clbKind[k]->item(i)->setCheckState(state);
        };
        QObject::connect(btnAll[k], &QPushButton::clicked, owner, [setAll] { setAll(Qt::Checked); });
        QObject::connect(btnNone[k], &QPushButton::clicked, owner, [setAll] { setAll(Qt::Unchecked); });
    }
}

void TKindPages::HideMessages(TVLFormBehaviour &f)
{
    if (f.mmoMessage)
        f.mmoMessage->hide();
    if (f.mmForm)
        f.mmForm->hide();
    if (f.actShowMessage)
        f.actShowMessage->setVisible(false);
}

void TKindPages::ReadOptions(TBackupOptions &options) const
{
    // Only the two option flags are written; the kinds in options stay as they were, and the
    // caller sets them from CheckedKinds.
    options.WithData = cbxData->isChecked();
    options.Drops = cbxDrop->isChecked();
}

void TKindPages::InitLanguage(TVLLangBehaviour &t)
{
    Tabs->setTabText(0, t.LocTxt(39009));
    grpOptions->setTitle(' ' + t.LocTxt(39009) + ' ');
    grpObjects->setTitle(t.LocTxt(39015));
    cbxData->setText(t.LocTxt(39001));
    cbxDrop->setText(t.LocTxt(39002));
    lblThreads->setText(t.LocTxt(39014));
    btnOk->setText(t.LocTxt(1000));
    for (int k = 0; k < 8; ++k) {
        cbxKind[k]->setText(t.LocTxt(BackupKinds()[k].TextId));
        // The first kind's page has a caption of its own, while the other pages repeat the text of
        // their box.
        Tabs->setTabText(Tabs->indexOf(tsKind[k]), t.LocTxt(k == 0 ? 39010 : BackupKinds()[k].TextId));
        btnAll[k]->setText(t.LocTxt(1038));
        btnNone[k]->setText(t.LocTxt(1039));
    }
}

void TKindPages::SyncPages()
{
    // isHidden reports only whether the box itself was hidden. isVisible would be false for every
    // box until the form is on screen, and no page would show before then.
    for (int k = 0; k < 8; ++k)
        Tabs->setTabVisible(Tabs->indexOf(tsKind[k]), cbxKind[k]->isChecked() && !cbxKind[k]->isHidden());
}

std::uint16_t TKindPages::CheckedKinds() const
{
    std::uint16_t r = 0;
    for (int k = 0; k < 8; ++k)
        if (cbxKind[k]->isChecked())
            r |= BackupKinds()[k].Bit;
    return r;
}

TStringList TKindPages::CheckedEntries(int kind) const
{
    TStringList r;
    for (int i = 0; i < clbKind[kind]->count(); ++i) {
        QListWidgetItem *it = clbKind[kind]->item(i);
        // The entry's tag travels in the item's user data, put there by Fill, and comes back
        // unchanged with the name.
        if (it->checkState() == Qt::Checked)
            r.Add(it->text().toStdString(), std::intptr_t(it->data(Qt::UserRole).toLongLong()));
    }
    return r;
}

int TKindPages::EntryCount(int kind) const { return clbKind[kind]->count(); }

void TKindPages::Fill(int kind, const TStringList &entries, bool checked)
{
    clbKind[kind]->clear();
    for (int i = 0; i < entries.Count(); ++i) {
        // Passing the list as parent also appends the item to it.
        auto *it = new QListWidgetItem(QString::fromStdString(entries[i]), clbKind[kind]);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // An item shows a check box only once it has a check state, so it is set for unchecked
        // entries as well.
        it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        it->setData(Qt::UserRole, qlonglong(entries.Objects(i)));
    }
}

// ---------------------------------------------------------------- backup dialog

TfrmDBBackup::TfrmDBBackup(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmDBBackup"))
{
    HelpContext = 5400;
    // Build has to run before the lines below, which copy its widget pointers into the form's own
    // members; both names refer to the same widgets.
    Kinds.Build(*this, m_threads);
    pcBackup = Kinds.Tabs;
    grpOptions = Kinds.grpOptions;
    grpObjects = Kinds.grpObjects;
    cbxData = Kinds.cbxData;
    cbxDrop = Kinds.cbxDrop;
    sedtThreads = Kinds.sedtThreads;
    btnOk = Kinds.btnOk;
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    // Return starts the backup; it does not close the window.
    btnOk->setDefault(true);
    // Room for the pages of object kinds and the options; a size kept from an
    // earlier run is not taken below it either.
    setMinimumSize(minimumSizeHint().expandedTo(QSize(460, 380)));
    resize(sizeHint().expandedTo(QSize(520, 440)));
}

void TfrmDBBackup::SetOptions(std::uint32_t options)
{
    // The current kinds are passed in so that the comparison reacts to the option bits alone.
    const TBackupOptions read = TBackupOptions::FromWords(options, m_chosen.Kinds);
    if (read == m_chosen)
        return;
    m_chosen = read;
    cbxData->setChecked(read.WithData);
    cbxDrop->setChecked(read.Drops);
}

void TfrmDBBackup::SetObjects(std::uint16_t kinds)
{
    if (kinds == m_chosen.Kinds)
        return;
    m_chosen.Kinds = kinds;
    // A hidden box is not checked, as the user could not uncheck it again.
    for (int k = 0; k < 8; ++k)
        Kinds.cbxKind[k]->setChecked((kinds & BackupKinds()[k].Bit) && !Kinds.cbxKind[k]->isHidden());
    Kinds.SyncPages();
}

void TfrmDBBackup::SetThreadCount(int count)
{
    // The spin box was built with m_threads, so an equal count is already showing.
    if (count == m_threads)
        return;
    m_threads = count;
    sedtThreads->setValue(count);
}

void TfrmDBBackup::SetConn(const Ref<IVNTConnection> &conn)
{
    TfrmVLForm::SetConn(conn);
    if (!conn)
        return;
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    // Without metadata nothing counts as offered, and every kind is hidden.
    const std::uint32_t offered = meta ? meta->GetObjects().ToInt() : 0;
    // The order the catalogue is asked in.
    for (int k : {0, 1, 6, 3, 2, 4, 5, 7}) {
        // Emptied even for a kind the engine lacks: FormShow shows a box again when its list has
        // entries, so names left from an earlier connection would bring it back.
        Kinds.clbKind[k]->clear();
        const TBackupKind &kind = BackupKinds()[k];
        if (!meta || !(offered & kind.Capability)) {
            // Unchecking matters as well as hiding, because CheckedKinds also counts hidden boxes.
            Kinds.cbxKind[k]->setChecked(false);
            Kinds.cbxKind[k]->setHidden(true);
            continue;
        }
        TStringList list;
        switch (kind.Bit) {
        case bk::Tables: meta->ListDBTables("", list, TVNTListFlag::User); break;
        case bk::Views: meta->ListDBViews("", list, 4); break;
        case bk::Functions: meta->ListDBFunctions("", list, 10); break;
        case bk::Procedures: meta->ListDBProcedures("", list, 10); break;
        case bk::Triggers: meta->ListDBTriggers("", list, 0); break;
        case bk::Sequences: meta->ListDBSequences("", list, 0); break;
        // Synonyms have no listing call of their own here; the table listing returns them under
        // this flag.
        case bk::Synonyms: meta->ListDBTables("", list, TVNTListFlag::WithSynonyms); break;
        case bk::Events: meta->ListDBEvents("", list, 0); break;
        }
        // Objects start unchecked, and leaving them all so selects the whole kind; see btnOkClick.
        Kinds.Fill(k, list, false);
    }
    Kinds.SyncPages();
}

void TfrmDBBackup::FormShow()
{
    TfrmVLForm::FormShow();
    TKindPages::HideMessages(*this);
    // A kind without objects is not offered for choosing (it stays checked).
    for (int k = 0; k < 8; ++k)
        Kinds.cbxKind[k]->setVisible(Kinds.EntryCount(k) > 0);
    // Changing a box's visibility does not fire toggled, so the pages must be brought in line by
    // hand.
    Kinds.SyncPages();
}

void TfrmDBBackup::btnOkClick()
{
    // A backup that would hold no object is refused; the dialog stays open.
    bool any = false;
    // Both conditions are needed: a kind without objects may still be checked though its box is
    // hidden, and it alone would give an empty backup.
    for (int k = 0; k < 8; ++k)
        any = any || ((Kinds.CheckedKinds() & BackupKinds()[k].Bit) && Kinds.EntryCount(k) > 0);
    if (!any) {
        Prompter().MessageDlg(this, LocTxt(kNothingChosenText), TMsgDlgType::mtError, mbOK, mbOK);
        return;
    }
    Kinds.ReadOptions(m_chosen);
    m_chosen.Kinds = Kinds.CheckedKinds();
    for (int k = 0; k < 8; ++k) {
        TStringList chosen = Kinds.CheckedEntries(k);
        // With 5 objects listed, 2 checked are stored by name, while 5 checked are stored as an
        // empty list. None checked gives an empty list too, so a checked kind with no object
        // picked also means all of them.
        if (chosen.Count() == Kinds.EntryCount(k))
            chosen.Clear(); // every object: the same as all
        // The member pointer selects the list belonging to this kind. Unchecked kinds are stored
        // as well; m_chosen.Kinds tells which ones were checked.
        m_lists.*(BackupKinds()[k].List) = chosen;
    }
    m_threads = sedtThreads->value();
    done(QDialog::Accepted);
}

void TfrmDBBackup::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(39000));
    Kinds.InitLanguage(*this);
}

bool RunBackupDialog(QWidget *parent, const Ref<IVNTConnection> &conn, TSettingsDefinition &settings,
                     TSqlCommand &command)
{
    std::unique_ptr<TfrmDBBackup> d(vntCreateForm<TfrmDBBackup>(parent));
    // The presets go in before SetConn, which then unchecks the kinds this connection does not
    // offer. On OK those kinds drop out of the stored word as well.
    d->SetOptions(settings.DBBackupOpt);
    d->SetObjects(settings.DBBackupObj);
    d->SetThreadCount(settings.DBBackupCount);
    d->SetConn(conn);
    if (Prompter().ExecDialog(*d) != QDialog::Accepted)
        return false;
    settings.DBBackupOpt = d->Options();
    settings.DBBackupObj = d->Objects();
    // The spin box limits the count to 1 to 10, so the narrowing loses nothing.
    settings.DBBackupCount = std::uint8_t(d->ThreadCount());
    // The command gets its own copy of the lists, since the dialog is destroyed on return.
    command = TSqlCommand::DbBackup(d->Chosen(), d->ThreadCount(), std::make_shared<TVNTObjectLists>(d->Lists()));
    return true;
}

} // namespace vnt
