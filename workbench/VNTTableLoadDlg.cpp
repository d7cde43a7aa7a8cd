/*
 * Asks the user for the details of unloading a table into a text file or loading one from it, and
 * hands the answers back without touching table data. Each dialog takes its table, direction and
 * settings from setters, shows proposals in FormShow and writes the controls back when Ok is
 * pressed. Folders picked while browsing go into the settings at once, even if the dialog is
 * cancelled later. Paths on the server come from a chooser over the local file tree, or from a
 * callback that replaces it. The load dialog also reads the table's columns through the
 * connection, so the user can order or leave out columns.
 */
#include "workbench/VNTTableLoadDlg.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/VNTObjFactory.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTQtTranslations.h"
#include "ui/VNTSqlLexer.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTEditorSettings.h"

#include <Qsci/qsciscintilla.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <climits>

namespace vnt {

namespace {

// An empty translation counts as missing, so a form without a language text still shows the German
// fallback given here as UTF-8.
QString Text(const TVLLangBehaviour &form, int id, const char *fallback)
{
    const QString t = form.LocTxt(id);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// An empty folder stays empty on purpose: adding the slash would turn "no folder" into the file
// system root.
std::string WithSeparator(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// Cuts the last path component and keeps a closing slash: "/srv/data/kunde.unl" gives
// "/srv/data/". A relative path is first resolved against the current directory.
std::string FolderOf(const QString &path)
{
    return WithSeparator(QFileInfo(path).absolutePath().toStdString());
}

// The dialog's own settings object, else the program's (a private one without).
TSettingsDefinition *SettingsOr(TSettingsDefinition *own)
{
    // One object for the whole program run, so the returned pointer stays valid and both dialogs
    // see the same values when neither an own nor a global settings object exists.
    static TSettingsDefinition fallback;
    if (own)
        return own;
    TSettingsDefinition *s = GlobalSettings();
    return s ? s : &fallback;
}

} // namespace

// Drops a quoted owner so that the quotes do not end up in a file name. For 'adm'.kunde the
// closing quote is at index 4 and the dot at 5, so the result is the text from index 6, "kunde".
// An unquoted adm.kunde is returned unchanged.
std::string TableFileStem(const std::string &table)
{
    if (table.size() < 2 || (table.front() != '\'' && table.front() != '"'))
        return table;
    const std::size_t close = table.find(table.front(), 1);
    // The name stays whole when the quote is not closed, when something other than a dot follows
    // it, or when nothing follows the dot. The length test comes first and keeps table[close + 1]
    // within the string.
    if (close == std::string::npos || close + 2 >= table.size() || table[close + 1] != '.')
        return table;
    return table.substr(close + 2);
}

// Takes the setting by reference because it also fills it: an empty one is replaced by the folder
// found here, so later calls start from the same place.
std::string DefaultLoadFolder(std::string &setting)
{
    if (setting.empty()) {
        std::string dir = ProgramFolders().ProgramDir;
        // The program folder is taken only if it can be written to, since unload files are
        // proposed there; otherwise the user folder, and the current directory if that is empty
        // too.
        if (dir.empty() || !QFileInfo(QString::fromStdString(dir)).isWritable())
            dir = ProgramFolders().UserDir;
        if (dir.empty())
            dir = QDir::currentPath().toStdString();
        setting = WithSeparator(dir);
    }
    // The setting may have been stored without a closing slash, and callers append the file name
    // directly, so the separator is ensured here as well.
    return WithSeparator(setting);
}

QString BackupFolder()
{
    // Stays empty when there is no DB manager, which leads to the same fallback as a configured
    // folder that does not exist. The user folder itself is returned without a check.
    std::string dir;
    if (Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>(false))
        mgr->GetBackupDir(dir);
    if (dir.empty() || !QFileInfo(QString::fromStdString(dir)).isDir())
        dir = ProgramFolders().UserDir;
    return QString::fromStdString(dir);
}

// ---------------------------------------------------------------- path chooser

TfrmNetpath::TfrmNetpath(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmNetpath"))
{
    resize(640, 420);
    auto *layout = new QVBoxLayout(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    // Two models over the same file system, because a filter and a root path belong to the model:
    // the left one shows folders, the right one the entries of the folder selected on the left.
    m_dirs = new QFileSystemModel(this);
    m_dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_files = new QFileSystemModel(this);
    m_files->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    tvFolders = new QTreeView(split);
    tvFolders->setObjectName(QStringLiteral("tvFolders"));
    tvFolders->setModel(m_dirs);
    // Columns 1 to 3 of QFileSystemModel are size, type and date; the folder tree needs the name
    // alone.
    for (int c = 1; c < 4; ++c)
        tvFolders->hideColumn(c);
    tvFolders->header()->hide();
    lvFiles = new QTreeView(split);
    lvFiles->setObjectName(QStringLiteral("lvFiles"));
    // The view works on this proxy, not on m_files. An index must go through mapFromSource before
    // it reaches lvFiles, and through mapToSource before m_files is asked about it.
    m_fileList = FileListInLanguage(m_files, this);
    lvFiles->setModel(m_fileList);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(split, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(this);
    btnOk->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    btnAbbruch = new QPushButton(this);
    btnAbbruch->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    btnHilfe = new QPushButton(this);
    btnHilfe->setShortcut(QKeySequence(Qt::Key_F1));
    for (QPushButton *b : {btnOk, btnAbbruch, btnHilfe})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(tvFolders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
        // setRootPath both makes the model load the folder and returns its index. That index
        // belongs to m_files, hence the mapping before the view gets it.
        lvFiles->setRootIndex(m_fileList->mapFromSource(m_files->setRootPath(m_dirs->filePath(i))));
    });
    // A double click counts as Ok for folders too, since the list also contains folders and
    // actOkExecute does not tell them from files.
    connect(lvFiles, &QTreeView::doubleClicked, this, [this] { actOkExecute(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { actOkExecute(); });
    connect(btnAbbruch, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(btnHilfe, &QPushButton::clicked, this, [this] { HelpContext = 6600; });
    HelpContext = 6600;
}

void TfrmNetpath::InitLanguage()
{
    setWindowTitle(Text(*this, 15000, "Netzwerkpfad suchen"));
    btnOk->setText(Text(*this, 1000, "Ok"));
    btnAbbruch->setText(Text(*this, 1002, "Abbrechen"));
    btnHilfe->setText(Text(*this, 1003, "Hilfe"));
}

void TfrmNetpath::FormShow()
{
    // Shares of other hosts are mounted into the file system here: the tree starts at its root.
    const QModelIndex root = m_dirs->setRootPath(QStringLiteral("/"));
    // The parent of "/" is the invalid index, which as the view's root makes "/" itself a visible
    // entry instead of just its children.
    tvFolders->setRootIndex(m_dirs->index(QStringLiteral("/")).parent());
    // A path preset by SetPath has already chosen the current folder; selecting the root here
    // would throw that away.
    if (m_path.empty())
        tvFolders->setCurrentIndex(root);
}

// Opens the tree at the folder of the given path: a folder is used itself, for
// "/srv/data/kunde.unl" it is "/srv/data". Returns false if that folder does not exist or the
// model cannot find it. The file is not selected in the list, so the user still has to pick an
// entry.
bool TfrmNetpath::SetPath(const std::string &path)
{
    if (path == m_path)
        return true;
    // Stored before the checks, so after a failure the path is set although no folder is selected.
    // FormShow would then not select the root either, which is why ChooseServerPath continues with
    // a new form.
    m_path = path;
    QFileInfo info(QString::fromStdString(path));
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!QFileInfo(folder).isDir())
        return false;
    m_dirs->setRootPath(QStringLiteral("/"));
    const QModelIndex i = m_dirs->index(folder);
    if (!i.isValid())
        return false;
    tvFolders->setCurrentIndex(i);
    tvFolders->scrollTo(i);
    // Set directly as well, because currentChanged does not fire when the folder is already the
    // current one.
    lvFiles->setRootIndex(m_fileList->mapFromSource(m_files->setRootPath(folder)));
    return true;
}

void TfrmNetpath::actOkExecute()
{
    const QModelIndex i = lvFiles->currentIndex();
    // The current entry can remain after its selection was removed, for example by a Ctrl click.
    // Then nothing is accepted and the dialog stays open.
    if (!i.isValid() || !lvFiles->selectionModel()->isSelected(i))
        return;
    m_path = m_files->filePath(m_fileList->mapToSource(i)).toStdString();
    done(QDialog::Accepted);
}

namespace {

// The chooser for a server-side path; empty when cancelled. A preselection that
// fails starts a fresh chooser.
QString ChooseServerPath(QWidget *parent, const std::string &start)
{
    auto *d = vntCreateForm<TfrmNetpath>(parent);
    // A start value that is not an absolute path, such as a bare file name, is not tried at all;
    // the chooser then opens at the root.
    if (!start.empty() && start.front() == '/' && !d->SetPath(start)) {
        d->Destroy();
        d = vntCreateForm<TfrmNetpath>(parent);
    }
    QString chosen;
    try {
        if (Prompter().ExecDialog(*d) == QDialog::Accepted)
            chosen = QString::fromStdString(d->Path());
    } catch (...) {
        // An exception while the dialog runs ends like a cancel, with a beep: chosen stays empty
        // and the form is still destroyed below.
        QApplication::beep();
    }
    d->Destroy();
    return chosen;
}

} // namespace

// ---------------------------------------------------------------- unload

TfrmUnloadTable::TfrmUnloadTable(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmUnloadTable"))
{
    resize(460, 420);
    auto *grid = new QGridLayout(this);
    lblTable = new QLabel(this);
    edtTablename = new QLineEdit(this);
    edtTablename->setObjectName(QStringLiteral("edtTablename"));
    edtTablename->setReadOnly(true);
    lblFile = new QLabel(this);
    edtFilename = new QLineEdit(this);
    edtFilename->setObjectName(QStringLiteral("edtFilename"));
    btnBrowse = new QPushButton(this);
    lblDelimiter = new QLabel(this);
    edtDelimiter = new QLineEdit(this);
    edtDelimiter->setObjectName(QStringLiteral("edtDelimiter"));
    edtDelimiter->setMaxLength(1);
    edtDelimiter->setMaximumWidth(40);
    cbxHeader = new QCheckBox(this);
    cbxHeader->setObjectName(QStringLiteral("cbxHeader"));
    gbRows = new QGroupBox(this);
    auto *rows = new QHBoxLayout(gbRows);
    cbxAll = new QCheckBox(gbRows);
    cbxAll->setObjectName(QStringLiteral("cbxAll"));
    seFrom = new QSpinBox(gbRows);
    seFrom->setObjectName(QStringLiteral("seFrom"));
    seTo = new QSpinBox(gbRows);
    seTo->setObjectName(QStringLiteral("seTo"));
    for (QSpinBox *s : {seFrom, seTo})
        s->setRange(-1, INT_MAX);
    auto *lblFrom = new QLabel(gbRows);
    // The two labels have no members; InitLanguage finds them by these object names, so a name
    // changed here must be changed there too.
    lblFrom->setObjectName(QStringLiteral("lblFrom"));
    auto *lblTo = new QLabel(gbRows);
    lblTo->setObjectName(QStringLiteral("lblTo"));
    rows->addWidget(cbxAll);
    rows->addWidget(lblFrom);
    rows->addWidget(seFrom);
    rows->addWidget(lblTo);
    rows->addWidget(seTo);
    gbWhere = new QGroupBox(this);
    auto *where = new QVBoxLayout(gbWhere);
    smmoWhere = new QsciScintilla(gbWhere);
    smmoWhere->setObjectName(QStringLiteral("smmoWhere"));
    smmoWhere->setUtf8(true);
    // The editor does not take ownership of a lexer passed to setLexer; the editor given as parent
    // makes sure it is deleted.
    smmoWhere->setLexer(new TVNTSqlLexer(smmoWhere));
    where->addWidget(smmoWhere);
    btnOk = new QPushButton(this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(this);
    grid->addWidget(lblTable, 0, 0);
    grid->addWidget(edtTablename, 0, 1, 1, 2);
    grid->addWidget(lblFile, 1, 0);
    grid->addWidget(edtFilename, 1, 1);
    grid->addWidget(btnBrowse, 1, 2);
    grid->addWidget(lblDelimiter, 2, 0);
    grid->addWidget(edtDelimiter, 2, 1);
    grid->addWidget(cbxHeader, 3, 0, 1, 3);
    grid->addWidget(gbRows, 4, 0, 1, 3);
    grid->addWidget(gbWhere, 5, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 6, 0, 1, 3);
    grid->setRowStretch(5, 1);
    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(); });
    connect(cbxAll, &QCheckBox::toggled, this, [this] { cbxAllClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

// Resolved anew at each call, so settings assigned after construction take effect without further
// steps.
TSettingsDefinition *TfrmUnloadTable::settings() const { return SettingsOr(m_settings); }

void TfrmUnloadTable::InitLanguage()
{
    setWindowTitle(Text(*this, 28000, "Tabelle entladen"));
    btnBrowse->setText(Text(*this, 1016, "Auswählen"));
    btnOk->setText(Text(*this, 1000, "&Ok"));
    btnCancel->setText(Text(*this, 1002, "Abbrechen"));
    lblTable->setText(Text(*this, 13003, "Tabellenname:"));
    lblFile->setText(Text(*this, 13004, "Dateiname:"));
    lblDelimiter->setText(Text(*this, 13005, "Feldtrenner:"));
    cbxHeader->setText(Text(*this, 28001, "Inklusive Header (Spaltennamen)"));
    gbRows->setTitle(Text(*this, 28002, " Zeilen "));
    cbxAll->setText(Text(*this, 28003, "Alle"));
    findChild<QLabel *>(QStringLiteral("lblFrom"))->setText(Text(*this, 28004, "Von:"));
    findChild<QLabel *>(QStringLiteral("lblTo"))->setText(Text(*this, 28005, "Bis:"));
    gbWhere->setTitle(Text(*this, 28006, " WHERE-Klausel "));
    smmoWhere->setToolTip(Text(*this, 28007, "WHERE-Klausel für UNLOAD-Datensätze"));
}

// A new table replaces the proposed file name, including one the user has typed.
void TfrmUnloadTable::SetTablename(const std::string &name)
{
    if (name == m_table)
        return;
    m_table = name;
    edtTablename->setText(QString::fromStdString(name));
    SetFilePath();
}

// Changes the header box but not the file name; FormShow builds that later for the direction then
// set.
void TfrmUnloadTable::SetToServer(bool on)
{
    if (on == m_toServer)
        return;
    m_toServer = on;
    // A header line is written to client files only.
    cbxHeader->setVisible(!on);
}

// Proposes the table's name with ".unl". With the folder "/srv/data" and the table 'adm'.kunde the
// client gets "/srv/data/kunde.unl", the server just "kunde.unl". The folder is looked up in both
// cases, which also fills an empty setting.
void TfrmUnloadTable::SetFilePath()
{
    TSettingsDefinition *s = settings();
    const std::string folder = DefaultLoadFolder(s->LastPathUnload);
    edtFilename->setText(QString::fromStdString((m_toServer ? std::string() : folder) + TableFileStem(m_table) + ".unl"));
}

void TfrmUnloadTable::FormShow()
{
    TSettingsDefinition *s = settings();
    SetFilePath();
    ApplyEditorSettings(*smmoWhere, *s);
    // A zero character in the settings stands for no delimiter and shows as an empty field;
    // btnOkClick turns an empty field back into zero.
    edtDelimiter->setText(s->FieldDelimiterUnload ? QString(QChar::fromLatin1(s->FieldDelimiterUnload)) : QString());
    cbxHeader->setChecked(s->IncludeHeaderUnload);
    cbxHeader->setVisible(!m_toServer);
    cbxAll->setChecked(s->AllRowsUnload);
    seFrom->setValue(s->FirstRowUnload);
    seTo->setValue(s->LastRowUnload);
    // Called directly because toggled does not fire when the box already had the value from the
    // settings, and the row fields would keep a wrong enabled state.
    cbxAllClick();
    HelpContext = m_toServer ? 3300 : 3100;
}

void TfrmUnloadTable::cbxAllClick()
{
    seFrom->setEnabled(!cbxAll->isChecked());
    seTo->setEnabled(!cbxAll->isChecked());
}

void TfrmUnloadTable::btnBrowseClick()
{
    TSettingsDefinition *s = settings();
    if (m_toServer) {
        // The callback, if set, replaces the chooser; in both cases an empty answer means
        // cancelled and leaves field and settings as they are.
        const QString chosen = AskServerPath ? AskServerPath() : ChooseServerPath(this, s->LastPathUnload);
        if (chosen.isEmpty())
            return;
        // The chosen folder is remembered; the server file keeps its plain name.
        s->LastPathUnload = FolderOf(chosen);
        SetFilePath();
        return;
    }
    const QString file =
        AskClientFile ? AskClientFile()
                      : Prompter().SaveFileName(this, Text(*this, 28000, "Tabelle entladen"),
                                                UiText(69334),
                                                QStringLiteral("unl"),
                                                QString::fromStdString(DefaultLoadFolder(s->LastPathUnload)));
    if (file.isEmpty())
        return;
    edtFilename->setText(file);
    s->LastPathUnload = FolderOf(file);
}

void TfrmUnloadTable::btnOkClick()
{
    TSettingsDefinition *s = settings();
    m_fileName = edtFilename->text().toStdString();
    const QString delimiter = edtDelimiter->text();
    // The field holds at most one character. One outside Latin-1 becomes zero as well, which the
    // settings read as no delimiter.
    s->FieldDelimiterUnload = delimiter.isEmpty() ? '\0' : delimiter.at(0).toLatin1();
    s->IncludeHeaderUnload = cbxHeader->isChecked();
    s->AllRowsUnload = cbxAll->isChecked();
    // With all rows chosen the old range stays in the settings, so it is back the next time the
    // user limits the rows.
    if (!cbxAll->isChecked()) {
        s->FirstRowUnload = seFrom->value();
        s->LastRowUnload = seTo->value();
    }
    m_where = smmoWhere->text().toStdString();
    done(QDialog::Accepted);
}

// ---------------------------------------------------------------- load

TfrmLoadTable::TfrmLoadTable(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmLoadTable"))
{
    resize(460, 400);
    // The form's client panel holds the pages; its bottom bar keeps close and help.
    auto *layout = new QVBoxLayout(pnlClient);
    pcLoad = new QTabWidget(pnlClient);
    pcLoad->setObjectName(QStringLiteral("pcLoad"));
    layout->addWidget(pcLoad, 1);
    auto *general = new QWidget;
    auto *grid = new QGridLayout(general);
    lblTable = new QLabel(general);
    edtTablename = new QLineEdit(general);
    edtTablename->setObjectName(QStringLiteral("edtTablename"));
    edtTablename->setReadOnly(true);
    lblFile = new QLabel(general);
    edtFilename = new QLineEdit(general);
    edtFilename->setObjectName(QStringLiteral("edtFilename"));
    btnAuswaehlen = new QPushButton(general);
    lblDelimiter = new QLabel(general);
    edtDelimiter = new QLineEdit(general);
    edtDelimiter->setObjectName(QStringLiteral("edtDelimiter"));
    edtDelimiter->setMaxLength(1);
    edtDelimiter->setMaximumWidth(40);
    cbxDelete = new QCheckBox(general);
    cbxDelete->setObjectName(QStringLiteral("cbxDelete"));
    lblSkip = new QLabel(general);
    seSkip = new QSpinBox(general);
    seSkip->setObjectName(QStringLiteral("seSkip"));
    seSkip->setRange(0, INT_MAX);
    lblLines = new QLabel(general);
    lblDuplicates = new QLabel(general);
    cbDuplicates = new QComboBox(general);
    cbDuplicates->setObjectName(QStringLiteral("cbDuplicates"));
    // The entry's index is the numeric value of LoadAction, so the order must follow that
    // enumeration. The first entry keeps its empty text; InitLanguage fills the other two.
    cbDuplicates->addItems({QString(), QString(), QString()});
    // Shown by no form: the duplicate handling comes from the settings as they stand.
    lblDuplicates->hide();
    cbDuplicates->hide();
    grid->addWidget(lblTable, 0, 0);
    grid->addWidget(edtTablename, 0, 1, 1, 3);
    grid->addWidget(lblFile, 1, 0);
    grid->addWidget(edtFilename, 1, 1, 1, 2);
    grid->addWidget(btnAuswaehlen, 1, 3);
    grid->addWidget(lblDelimiter, 2, 0);
    grid->addWidget(edtDelimiter, 2, 1);
    grid->addWidget(cbxDelete, 3, 0, 1, 4);
    grid->addWidget(lblSkip, 4, 0);
    grid->addWidget(seSkip, 4, 1);
    grid->addWidget(lblLines, 4, 2);
    grid->addWidget(lblDuplicates, 5, 0, 1, 2);
    grid->addWidget(cbDuplicates, 5, 2, 1, 2);
    grid->setRowStretch(6, 1);
    pcLoad->addTab(general, QString());
    auto *mapping = new QWidget;
    auto *mapLayout = new QGridLayout(mapping);
    cbxAll = new QCheckBox(QStringLiteral("1 : 1"), mapping);
    cbxAll->setObjectName(QStringLiteral("cbxAll"));
    clbFields = new QListWidget(mapping);
    clbFields->setObjectName(QStringLiteral("clbFields"));
    // Lets eventFilter see Alt+Up and Alt+Down before the list uses the arrow keys to change the
    // current row.
    clbFields->installEventFilter(this);
    sbtnUp = new QToolButton(mapping);
    sbtnUp->setArrowType(Qt::UpArrow);
    sbtnDown = new QToolButton(mapping);
    sbtnDown->setArrowType(Qt::DownArrow);
    mapLayout->addWidget(cbxAll, 0, 0);
    mapLayout->addWidget(clbFields, 1, 0, 3, 1);
    mapLayout->addWidget(sbtnUp, 1, 1);
    mapLayout->addWidget(sbtnDown, 2, 1);
    pcLoad->addTab(mapping, QString());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(pnlClient);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(pnlClient);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    // Set before the connections are made, so SetPermission does not run yet; FormShow calls it
    // once everything is filled.
    cbxAll->setChecked(true);
    connect(btnAuswaehlen, &QPushButton::clicked, this, [this] { actAuswaehlenExecute(); });
    connect(cbxAll, &QCheckBox::toggled, this, [this] { SetPermission(); });
    connect(clbFields, &QListWidget::currentRowChanged, this, [this] { SetPermission(); });
    // Fires for a change of the check mark, but also for other item changes. Code that fills or
    // reorders the list therefore blocks the list's signals.
    connect(clbFields, &QListWidget::itemChanged, this,
            [this](QListWidgetItem *item) { clbFieldsClickCheck(clbFields->row(item)); });
    connect(sbtnUp, &QToolButton::clicked, this, [this] { sbtnUpClick(); });
    connect(sbtnDown, &QToolButton::clicked, this, [this] { sbtnDownClick(); });
    connect(btnOk, &QPushButton::clicked, this, [this] { actOkExecute(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

TSettingsDefinition *TfrmLoadTable::settings() const { return SettingsOr(m_settings); }

void TfrmLoadTable::InitLanguage()
{
    setWindowTitle(Text(*this, 13000, "Tabelle laden"));
    btnAuswaehlen->setText(Text(*this, 1016, "Auswählen"));
    btnOk->setText(Text(*this, 1000, "&Ok"));
    btnCancel->setText(Text(*this, 1002, "Abbrechen"));
    lblTable->setText(Text(*this, 13003, "Tabellenname:"));
    lblFile->setText(Text(*this, 13004, "Dateiname:"));
    lblDelimiter->setText(Text(*this, 13005, "Feldtrenner:"));
    pcLoad->setTabText(0, Text(*this, 13006, "Allgemein"));
    pcLoad->setTabText(1, Text(*this, 13007, "Zuordnung"));
    cbxDelete->setText(Text(*this, 13008, "Alle Daten der Tabelle vor dem Laden löschen"));
    lblSkip->setText(Text(*this, 13009, "Überspringe"));
    lblLines->setText(Text(*this, 13010, "Zeilen"));
    lblDuplicates->setText(Text(*this, 13011, "Doppelte Zeilen (Schlüsselwerte) werden"));
    cbDuplicates->setItemText(1, Text(*this, 13012, "ignoriert"));
    cbDuplicates->setItemText(2, Text(*this, 13013, "ersetzt"));
}

// Connection and table may be set in either order: whichever comes second loads the columns, since
// LoadTableFields leaves the list empty while one of them is missing.
void TfrmLoadTable::SetConn(const Ref<IVNTConnection> &conn)
{
    TfrmVLForm::SetConn(conn);
    if (conn)
        LoadTableFields();
}

void TfrmLoadTable::SetTablename(const std::string &name)
{
    if (name == m_table || name.empty())
        return;
    m_table = name;
    edtTablename->setText(QString::fromStdString(name));
    SetFilePath();
    if (Conn())
        LoadTableFields();
}

void TfrmLoadTable::SetFromServer(bool on)
{
    if (on == m_fromServer)
        return;
    m_fromServer = on;
    // Without a table there is no name to propose yet; SetTablename does it later for the
    // direction set here.
    if (!m_table.empty())
        SetFilePath();
}

// Compares with the last name set by code, not with the text in the field. What the user types
// reaches m_fileName only in actOkExecute.
void TfrmLoadTable::SetFileName(const std::string &name)
{
    if (name == m_fileName)
        return;
    m_fileName = name;
    edtFilename->setText(QString::fromStdString(name));
}

void TfrmLoadTable::SetFilePath()
{
    if (m_fromServer) {
        SetFileName(TableFileStem(m_table) + ".unl");
        return;
    }
    SetFileName(DefaultLoadFolder(settings()->LastPathLoad) + TableFileStem(m_table) + ".unl");
}

void TfrmLoadTable::LoadTableFields()
{
    clbFields->clear();
    Ref<IVNTConnection> conn = Conn();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (!meta || m_table.empty())
        return;
    TStringList fields;
    // If the columns cannot be read, the list stays empty and the dialog can still be used for a 1
    // : 1 load.
    if (meta->ListDBFields("", m_table, fields) != 0)
        return;
    // Creating an item and setting its flags and check mark would each call clbFieldsClickCheck,
    // which moves items that are not checked yet. The view still updates, as the list's model is
    // not blocked.
    const QSignalBlocker block(clbFields);
    for (int i = 0; i < fields.Count(); ++i) {
        auto *item = new QListWidgetItem(QString::fromStdString(fields[i]), clbFields);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void TfrmLoadTable::FormShow()
{
    // Without a connection the controls keep the values they were built with and the settings are
    // not shown.
    if (!Conn())
        return;
    TSettingsDefinition *s = settings();
    cbxDelete->setChecked(s->DelBeforeLoad);
    edtDelimiter->setText(s->FieldDelimiter ? QString(QChar::fromLatin1(s->FieldDelimiter)) : QString());
    seSkip->setValue(s->IgnoreLines);
    cbDuplicates->setCurrentIndex(static_cast<int>(s->LoadAction));
    pcLoad->setCurrentIndex(1);
    pcLoad->setCurrentIndex(0);
    HelpContext = m_fromServer ? 3400 : 3200;
    SetPermission();
}

// The arrows need an active list and a checked current row with room to move. In a list of three,
// row 2 can go up but not down, as 2 < 2 is false. Without a current row the value is -1 and the
// item is not accessed.
void TfrmLoadTable::SetPermission()
{
    const bool listOn = !cbxAll->isChecked();
    clbFields->setEnabled(listOn);
    const int row = clbFields->currentRow();
    const bool checked = row >= 0 && clbFields->item(row)->checkState() == Qt::Checked;
    sbtnUp->setEnabled(listOn && checked && row > 0);
    sbtnDown->setEnabled(listOn && checked && row < clbFields->count() - 1);
}

// Moves an entry so that it ends at index `to` and becomes the current one. Indexes out of range
// or equal ones change nothing.
void TfrmLoadTable::moveField(int from, int to)
{
    if (from < 0 || to < 0 || from >= clbFields->count() || to >= clbFields->count() || from == to)
        return;
    const QSignalBlocker block(clbFields);
    // takeItem hands the item over and shortens the list, so `to` counts in the list without it: A
    // B C D from 0 to 2 becomes B C D, then B C A D. For the last index the insert appends.
    // insertItem gives the ownership back to the list.
    QListWidgetItem *item = clbFields->takeItem(from);
    clbFields->insertItem(to, item);
    clbFields->setCurrentRow(to);
}

// Unchecking A in A B C gives B C A. Checking it again leaves it at the end; the user moves it
// back with the arrows.
void TfrmLoadTable::clbFieldsClickCheck(int row)
{
    // An unchecked column goes to the end: the checked ones keep the file's order.
    if (row >= 0 && row < clbFields->count() && clbFields->item(row)->checkState() != Qt::Checked)
        moveField(row, clbFields->count() - 1);
    SetPermission();
}

// The row is tested here too, because Alt+Up calls this directly and does not ask whether the
// button is enabled.
void TfrmLoadTable::sbtnUpClick()
{
    const int row = clbFields->currentRow();
    if (row > 0)
        moveField(row, row - 1);
    SetPermission();
}

void TfrmLoadTable::sbtnDownClick()
{
    const int row = clbFields->currentRow();
    if (row >= 0 && row < clbFields->count() - 1)
        moveField(row, row + 1);
    SetPermission();
}

bool TfrmLoadTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == clbFields && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // A bit test, so Alt together with Shift or Ctrl counts as well. Returning true keeps the
        // key from the list, which would otherwise move the current row a second time.
        if (k->modifiers() & Qt::AltModifier) {
            if (k->key() == Qt::Key_Up) {
                sbtnUpClick();
                return true;
            }
            if (k->key() == Qt::Key_Down) {
                sbtnDownClick();
                return true;
            }
        }
    }
    return TfrmVLForm::eventFilter(watched, event);
}

void TfrmLoadTable::actAuswaehlenExecute()
{
    TSettingsDefinition *s = settings();
    if (m_fromServer) {
        const QString chosen = AskServerPath ? AskServerPath() : ChooseServerPath(this, s->LastPathLoad);
        if (chosen.isEmpty())
            return;
        s->LastPathLoad = FolderOf(chosen);
        // Puts the proposed name in first, so that m_fileName differs from the chosen path.
        // Otherwise SetFileName would return early if the same file is chosen again, and a text
        // edited by hand would stay in the field.
        SetFilePath();
        SetFileName(chosen.toStdString());
        return;
    }
    QString file;
    if (AskClientFile) {
        file = AskClientFile();
    } else {
        file = QFileDialog::getOpenFileName(this, Text(*this, 13000, "Tabelle laden"),
                                            QString::fromStdString(DefaultLoadFolder(s->LastPathUnload)),
                                            UiText(69335));
    }
    if (file.isEmpty())
        return;
    SetFileName(file.toStdString());
    s->LastPathLoad = FolderOf(file);
}

void TfrmLoadTable::actOkExecute()
{
    TSettingsDefinition *s = settings();
    m_fileName = edtFilename->text().toStdString();
    const QString delimiter = edtDelimiter->text();
    s->FieldDelimiter = delimiter.isEmpty() ? '\0' : delimiter.at(0).toLatin1();
    s->DelBeforeLoad = cbxDelete->isChecked();
    s->IgnoreLines = seSkip->value();
    // The index is -1 when no entry is selected, for example after a stored value outside the
    // list; it is saved as 0.
    s->LoadAction = static_cast<TLoadAction>(std::max(cbDuplicates->currentIndex(), 0));
    m_columns.clear();
    // With 1 : 1 the column list stays empty. Otherwise it takes the checked columns in the order
    // shown: with b and a checked and c not, the result is b, a.
    if (!cbxAll->isChecked())
        for (int i = 0; i < clbFields->count(); ++i)
            if (clbFields->item(i)->checkState() == Qt::Checked)
                m_columns.push_back(clbFields->item(i)->text().toStdString());
    done(QDialog::Accepted);
}

// Shows the load dialog and returns true for Ok. `file` and `columns` are overwritten on a cancel
// too, so the caller must look at the result first. The columns come as one text with commas, such
// as "id,name", or empty for 1 : 1.
bool RunLoadDialog(QWidget *parent, TSettingsDefinition *settings, const Ref<IVNTConnection> &conn,
                   const std::string &table, bool fromServer, std::string &file, std::string &columns)
{
    auto *d = vntCreateForm<TfrmLoadTable>(parent);
    // Settings and direction come before the table, because SetTablename builds the file name from
    // both and may fill an empty load folder in the settings. With the connection already set, it
    // also loads the columns.
    d->SetSettings(settings);
    d->SetFromServer(fromServer);
    d->SetConn(conn);
    d->SetTablename(table);
    const bool ok = Prompter().ExecDialog(*d) == QDialog::Accepted;
    file = d->FileName();
    columns.clear();
    for (const std::string &c : d->Columns())
        columns += (columns.empty() ? "" : ",") + c;
    // Only after file name and columns have been copied out, since both are read from the form.
    d->Destroy();
    return ok;
}

} // namespace vnt
