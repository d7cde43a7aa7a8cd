/*
 * Lets the user create, copy, rename, edit, probe and delete server definitions in one dialog, and
 * change a login's password in a second one. Binding a definition fetches its connection from the
 * DB manager, and the connection's meta object supplies a settings record that the inspector
 * shows. Edits go into that record first; saving has the engine check it and write it back to the
 * definition, then tells the owner through OnApplied. The driver is the exception: changing it
 * reaches the definition at once and binds it anew. References to the old connection have to be
 * released before the next one is fetched, so binding starts with a release.
 */
#include "mainwindow/VNTServerDefs.h"

#include "core/VNTDef.h"
#include "core/VNTNetTools.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTDetailData.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTScreenFit.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

namespace {

constexpr const char *kUnnamed = "UNNAMED";

// "UNNAMED", or "UNNAMED_<n>" while an unsaved one of that name exists: each new
// definition is one of its own, so a second copy in a row is a second copy.
std::string FreeUnnamed(IVNTDefinitions &defs)
{
    // With "UNNAMED" and "UNNAMED_1" both taken, the loop tries "UNNAMED_1" and then "UNNAMED_2",
    // which is free and returned.
    std::string name = kUnnamed;
    for (int n = 1; defs.FindDefinition(name); ++n)
        name = std::string(kUnnamed) + "_" + std::to_string(n);
    return name;
}

// The names a new definition carries until the user names it.
bool IsUnnamed(const QString &name)
{
    // DatenSpeichern refuses to save under such a name, so this test decides when a new definition
    // counts as named. "unnamed" and "UNNAMED_12" match; "UNNAMED_" and "UNNAMED_1a" are names of
    // the user's own.
    const QString u = QLatin1String(kUnnamed);
    if (name.compare(u, Qt::CaseInsensitive) == 0)
        return true;
    if (!name.startsWith(u + QLatin1Char('_'), Qt::CaseInsensitive) || name.size() == u.size() + 1)
        return false;
    for (int i = u.size() + 1; i < name.size(); ++i)
        if (!name[i].isDigit())
            return false;
    return true;
}

// May yield nothing, so callers test the result before they use it.
Ref<IVNTDBManager> DefsManager()
{
    return VNTGetInterface<IVNTDBManager>(false);
}

QPushButton *Button(QWidget *parent, const char *name, int captionId, int hintId, const QKeySequence &key)
{
    auto *b = new QPushButton(MwTxt(captionId), parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(MwTxt(hintId));
    // Set after the caption: giving a Qt button its text replaces its shortcut by the caption's
    // mnemonic. The event filter compares against this key.
    b->setShortcut(key);
    // In a dialog, Enter clicks an auto-default button. Here Enter in the name field is to confirm
    // the name and nothing else.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TfrmServerDefs::TfrmServerDefs(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmServerDefs"));
    setWindowTitle(MwTxt(21000));
    resize(420, 520);
    KeepOnScreen(this);
    auto *gbSchema = new QGroupBox(MwTxt(21015).trimmed(), this);
    auto *schemaLayout = new QVBoxLayout(gbSchema);
    cbeSchema = new QComboBox(gbSchema);
    cbeSchema->setObjectName(QStringLiteral("cbeSchema"));
    cbeSchema->setEditable(true);
    // Enter must not add the typed text as a further entry: ConfirmName renames the existing entry
    // instead.
    cbeSchema->setInsertPolicy(QComboBox::NoInsert);
    schemaLayout->addWidget(cbeSchema);
    schemaLayout->addWidget(new QLabel(MwTxt(21017), gbSchema));
    auto *gbSettings = new QGroupBox(MwTxt(21016).trimmed(), this);
    auto *settingsLayout = new QVBoxLayout(gbSettings);
    Obi = new TVNTDataInspector(gbSettings);
    Obi->setObjectName(QStringLiteral("Obi"));
    Obi->SetTablename(QLatin1String(kind::Einstellungen));
    Obi->SetID_Name(QStringLiteral("ID"));
    // A value that does not fit its field (text in "Port") is refused where it is typed.
    Obi->ValidateInput = true;
    Obi->OnFieldChange = [this](TVNTDataInspector *, const QString &f, const QString &v, bool &ok) { FieldChange(f, v, ok); };
    Obi->OnDataChange = [this](TVNTDataInspector *) {
        m_dirty = true;
        btnUebernehmen->setEnabled(true);
    };
    // The password row is masked as soon as the fields are loaded; the name is matched without
    // regard to case.
    Obi->OnFieldsLoaded = [](TVNTDataInspector *, std::vector<TNodeData *> &rows) {
        for (TNodeData *r : rows)
            if (r->FFieldName.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0)
                r->FMasked = true;
    };
    // Turns the inspector's error code into a message text. A code that is not listed, 16 for
    // example, is passed over without a message.
    Obi->OnError = [this](TVNTDataInspector *, std::uint16_t code) {
        int id = 0;
        switch (code) {
        case 1: id = 1708; break;
        case 2: id = 1709; break;
        case 4: id = 1710; break;
        case 8: id = 1711; break;
        case 32: id = 1712; break;
        case 64: id = 1713; break;
        default: return;
        }
        Prompter().MessageDlg(this, MwTxt(id), TMsgDlgType::mtWarning, mbOK, mbOK);
    };
    settingsLayout->addWidget(Obi);

    btnNeu = Button(this, "btnNeu", 1004, 21019, QKeySequence(Qt::CTRL | Qt::Key_N));
    btnKopieren = Button(this, "btnKopieren", 1040, 21026, QKeySequence(Qt::CTRL | Qt::Key_C));
    btnLoeschen = Button(this, "btnLoeschen", 1006, 21020, QKeySequence(Qt::CTRL | Qt::Key_L));
    btnUebernehmen = Button(this, "btnUebernehmen", 1017, 21021, QKeySequence(Qt::CTRL | Qt::Key_R));
    btnPing = Button(this, "btnPing", 1028, 21022, QKeySequence(Qt::CTRL | Qt::Key_P));
    btnPWAendern = Button(this, "btnPWAendern", 1032, 21023, QKeySequence(Qt::CTRL | Qt::Key_W));
    btnBeenden = Button(this, "btnBeenden", 1008, 21024, QKeySequence(Qt::CTRL | Qt::Key_B));
    connect(btnNeu, &QPushButton::clicked, this, [this] { actNeuExecute(); });
    connect(btnKopieren, &QPushButton::clicked, this, [this] { actKopierenExecute(); });
    connect(btnLoeschen, &QPushButton::clicked, this, [this] { actLoeschenExecute(); });
    connect(btnUebernehmen, &QPushButton::clicked, this, [this] { DatenSpeichern(false); });
    connect(btnPing, &QPushButton::clicked, this, [this] { actPingExecute(); });
    connect(btnPWAendern, &QPushButton::clicked, this, [this] { actPWAendernExecute(); });
    // The dialog's result tells the caller whether anything was changed while it was open, not
    // which button closed it.
    connect(btnBeenden, &QPushButton::clicked, this, [this] { m_changed ? accept() : reject(); });
    connect(cbeSchema->lineEdit(), &QLineEdit::returnPressed, this, [this] { ConfirmName(); });
    // The signal comes only from a choice of the user. Code that sets the index itself has to call
    // SelectName too, as the constructor and actLoeschenExecute do.
    connect(cbeSchema, &QComboBox::activated, this, [this](int i) { SelectName(cbeSchema->itemText(i)); });

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnNeu, btnKopieren, btnLoeschen, btnUebernehmen, btnPing, btnPWAendern, btnBeenden})
        buttons->addWidget(b);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbSchema);
    layout->addWidget(gbSettings, 1);
    layout->addLayout(buttons);

    // Behind a proxy only the servers inside it can be reached: the user is told first.
    if (!GetProxyInformation().empty()) {
        // The notice with host and port is used only when both the lookup succeeds and a host came
        // back; otherwise the general text is shown.
        std::string proxyHost;
        int proxyPort = 0;
        const QString notice = GetProxyServer("", proxyHost, proxyPort) && !proxyHost.empty()
                                   ? MwTxt(21009)
                                         .replace(QStringLiteral("%s"), QString::fromStdString(proxyHost))
                                         .replace(QStringLiteral("%d"), QString::number(proxyPort))
                                   : MwTxt(21010);
        Prompter().MessageDlg(this, notice, TMsgDlgType::mtInformation, mbOK, mbOK);
    }
    // The buttons' keys hold wherever the focus stands in the dialog, also in a
    // text field with a command of its own on the key (Strg+C is "Kopieren").
    qApp->installEventFilter(this);
    Obi->installEventFilter(this);
    btnUebernehmen->setEnabled(false);
    btnPing->setEnabled(false);
    if (Ref<IVNTDBManager> mgr = DefsManager()) {
        Ref<IVNTDefinitions> defs = mgr->GetDefs();
        for (int i = 0; i < defs->GetCount(); ++i) {
            Ref<IVNTDefinition> d = defs->GetItems(i);
            // Deleted definitions can still be in the collection, and those of the dummy driver
            // are not for the user to edit; neither is offered.
            if (d->GetState() != vdsDeleted && d->GetDriver() != "DUMMY_DRIVER")
                cbeSchema->addItem(QString::fromStdString(d->GetName()));
        }
    }
    // With nothing to select, the dialog starts on a new definition.
    if (cbeSchema->count() == 0) {
        actNeuExecute();
    } else {
        cbeSchema->setCurrentIndex(0);
        SelectName(cbeSchema->itemText(0));
    }
    btnLoeschen->setEnabled(cbeSchema->count() > 0);
}

TfrmServerDefs::~TfrmServerDefs()
{
    // The filter sits on the application and sees events of other windows too, so it is taken off
    // before this object is torn down.
    qApp->removeEventFilter(this);
    Release();
}

bool TfrmServerDefs::eventFilter(QObject *watched, QEvent *event)
{
    // Qt asks the focused widget by ShortcutOverride whether it wants a key for itself. The window
    // test keeps dialogs opened above this one out of it.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this) {
        const QKeySequence pressed(static_cast<QKeyEvent *>(event)->keyCombination());
        // A disabled button does not claim its key: while "Übernehmen" is off, Strg+R is left to
        // the field that has the focus.
        for (QPushButton *b : {btnNeu, btnKopieren, btnLoeschen, btnUebernehmen, btnPing, btnPWAendern, btnBeenden})
            if (b->isEnabled() && b->shortcut() == pressed) {
                // Left to the dialog's shortcut.
                event->ignore();
                // Returning true keeps the event from the field, which would otherwise accept it
                // and take Strg+C as its own copy command.
                return true;
            }
    }
    // Only entering by Tab picks a row. The event is still passed on, so the inspector handles its
    // focus as usual.
    if (watched == Obi && event->type() == QEvent::FocusIn &&
        static_cast<QFocusEvent *>(event)->reason() == Qt::TabFocusReason)
        EnterSettings();
    return QDialog::eventFilter(watched, event);
}

void TfrmServerDefs::EnterSettings()
{
    if (!Obi->DataLoaded() || Obi->GetRowCount() == 0)
        return;
    const auto isDriver = [](const QString &field) {
        return field.compare(QLatin1String("DRIVERNAME"), Qt::CaseInsensitive) == 0;
    };
    // A field chosen before keeps the focus; the driver never takes it here, so
    // the first value typed goes into a field that takes it.
    if (const TNodeData *r = Obi->FocusedRow(); r && !isDriver(r->FFieldName)) {
        Obi->FocusByName(r->FFieldName);
        return;
    }
    // Looks for the first editable row and keeps the first row of any kind as a fallback. With a
    // driver row, a read-only row and an editable one, the editable one gets the focus; were none
    // editable, it would be the read-only one.
    const TNodeData *first = nullptr;
    for (const auto &r : Obi->Model()->Rows()) {
        if (r->FRow < 0 || isDriver(r->FFieldName))
            continue;
        if (!first || (!first->Editable() && r->Editable()))
            first = r.get();
        if (first->Editable())
            break;
    }
    if (first)
        Obi->FocusByName(first->FFieldName);
}

// Ends the binding: the inspector lets go of the record first, then the references are dropped.
// Unsaved edits in the record are lost and m_dirty is cleared, so a caller that wants it set must
// set it afterwards. m_changed stays, because it speaks for the whole run of the dialog.
void TfrmServerDefs::Release()
{
    Obi->SetIdentifier(-1);
    Obi->IntfDataSet = nullptr;
    m_settings = nullptr;
    m_conn = nullptr;
    m_def = nullptr;
    m_dirty = false;
}

// Do not pass m_def itself: the parameter is a reference, and Release empties m_def before it is
// read here. Callers hand over a reference of their own.
void TfrmServerDefs::Bind(const Ref<IVNTDefinition> &def)
{
    Release();
    Ref<IVNTDBManager> mgr = DefsManager();
    if (!def || !mgr)
        return;
    m_def = def;
    // Each step depends on the one before: without a connection there is no meta object, without
    // that no factory, and then m_settings stays empty. The methods that edit or save test for
    // this.
    mgr->GetConnectionByID(def->GetName(), m_conn);
    Ref<IVNTConnectionMeta> meta = m_conn ? m_conn->GetMeta() : Ref<IVNTConnectionMeta>();
    Ref<IVNTDBDetailFactory> factory = meta ? meta->GetDetailFactory() : Ref<IVNTDBDetailFactory>();
    if (factory)
        m_settings = factory->CreateDetailData(kind::Einstellungen);
    // The engine fills the record from the definition, so the inspector has values to show when
    // Reload attaches it.
    if (m_settings && meta)
        meta->FillDetailSettings(m_settings.get());
    Reload();
}

// The record is exchanged while the identifier is -1, and setting it to 1 loads the rows again.
// The modified mark is cleared last, so that loading does not pass for an edit.
void TfrmServerDefs::Reload()
{
    Obi->SetIdentifier(-1);
    Obi->IntfDataSet = m_settings;
    Obi->SetIdentifier(1);
    Obi->SetModified(false);
}

// Works out which fields may be edited, starting from all of them read-only. It needs loaded rows,
// so it is called after Bind, which loads them.
void TfrmServerDefs::CheckObiFreigabe()
{
    if (!Obi->DataLoaded())
        return;
    for (int i = 0; i < Obi->GetRowCount(); ++i)
        Obi->SetOptionByName(Obi->GetFieldName(i), obShown);
    if (!m_def || !m_conn || !m_settings)
        return;
    // The engine can be chosen only while the definition is new.
    if (m_def->GetState() == vdsNew)
        Obi->SetOptionByName(QStringLiteral("DRIVERNAME"), obShown | obEditable);
    // The engine lists field names, each with its rights as a number in the entry's object. Both
    // low bits are needed for editing: 3 makes a field editable, while 1 or 2 leaves it shown
    // only.
    TStringList rights;
    if (Ref<IVNTConnectionMeta> meta = m_conn->GetMeta())
        meta->CheckObiFreigabe(m_settings.get(), rights, 0);
    for (int pass : {7, 3})
        for (int i = 0; i < rights.Count(); ++i)
            if ((int(rights.Objects(i)) & pass) == pass)
                Obi->SetOptionByName(QString::fromStdString(rights[i]),
                                     pass == 7 ? obShown | obEditable | obEmphasised : obShown | obEditable);
}

void TfrmServerDefs::SelectName(const QString &name)
{
    if (m_dirty && btnUebernehmen->isEnabled())
        DatenSpeichern(true);
    Ref<IVNTDBManager> mgr = DefsManager();
    if (!mgr)
        return;
    // A name the collection does not know changes nothing: the present definition stays bound.
    Ref<IVNTDefinition> d = mgr->GetDefs()->DefinitionByName(name.toStdString());
    if (!d)
        return;
    Bind(d);
    cbeSchema->setEditText(name);
    btnPing->setEnabled(!d->GetAsString("HOSTNAME").empty());
    btnUebernehmen->setEnabled(false);
    // Comes after Bind, since the rows it sets options on are those just loaded.
    CheckObiFreigabe();
}

void TfrmServerDefs::actNeuExecute()
{
    NewDefinition({});
}

// Makes a definition under a free placeholder name, binds it and returns it; an empty result means
// that nothing was made. An empty `sourceDriver` asks for a plain new one.
Ref<IVNTDefinition> TfrmServerDefs::NewDefinition(const std::string &sourceDriver)
{
    Ref<IVNTDBManager> mgr = DefsManager();
    if (!mgr)
        return {};
    TStringList drivers;
    mgr->ListDrivers(drivers);
    // The entry at index 0 is not used as a driver, here or in the loops below, so fewer than two
    // entries means there is no engine to choose. This is tested before Release, so a failure
    // leaves the present definition bound.
    if (drivers.Count() < 2) {
        Prompter().MessageDlg(this, MwTxt(21027), TMsgDlgType::mtError, mbOK, mbOK);
        return {};
    }
    Release();
    const std::string name = FreeUnnamed(*mgr->GetDefs());
    const QString qname = QString::fromStdString(name);
    if (cbeSchema->findText(qname) < 0)
        cbeSchema->addItem(qname);
    cbeSchema->setCurrentIndex(cbeSchema->findText(qname));
    // The first entry other than the dummy driver is preselected; entry 1 stands only when the
    // list holds nothing else.
    std::string driver = drivers[1];
    for (int i = 1; i < drivers.Count(); ++i)
        if (drivers[i] != "DUMMY_DRIVER") {
            driver = drivers[i];
            break;
        }
    // A copy is made as a definition of its source's engine from the start: the
    // pool hands out one connection per name, and it must be that engine's to
    // know the engine's own fields.
    for (int i = 1; !sourceDriver.empty() && i < drivers.Count(); ++i)
        if (drivers[i] == sourceDriver)
            driver = sourceDriver;
    mgr->InitConnParams(driver, name, false);
    Ref<IVNTDefinition> def = mgr->GetDefs()->DefinitionByName(name);
    Bind(def);
    btnPing->setEnabled(false);
    btnLoeschen->setEnabled(cbeSchema->count() > 0);
    // Editable once the name is confirmed.
    for (int i = 0; Obi->DataLoaded() && i < Obi->GetRowCount(); ++i)
        Obi->SetOptionByName(Obi->GetFieldName(i), obShown);
    cbeSchema->setFocus();
    // The offered name is selected, once the events of the new record are through:
    // typing replaces it.
    QTimer::singleShot(0, cbeSchema, [this] {
        if (QLineEdit *edit = cbeSchema->lineEdit()) {
            cbeSchema->setFocus();
            edit->selectAll();
        }
    });
    return def;
}

void TfrmServerDefs::actKopierenExecute()
{
    Ref<IVNTDBManager> mgr = DefsManager();
    if (!mgr || !m_def)
        return;
    // Held here because NewDefinition releases m_def. From then on m_def and m_conn are those of
    // the copy.
    Ref<IVNTDefinition> source = m_def;
    Ref<IVNTDefinition> copy = NewDefinition(source->GetDriver());
    if (!copy)
        return;
    copy->SetDriver(source->GetDriver());
    // The copy's own meta object takes over the source's settings. The record bound by
    // NewDefinition was filled before that, so Bind runs once more to fetch them.
    if (m_conn)
        if (Ref<IVNTConnectionMeta> meta = m_conn->GetMeta())
            meta->CopyDetailSettings(source.get());
    Bind(copy);
    for (int i = 0; Obi->DataLoaded() && i < Obi->GetRowCount(); ++i)
        Obi->SetOptionByName(Obi->GetFieldName(i), obShown);
    // The copy knows its host: it can be probed before it is named.
    btnPing->setEnabled(!Field(QStringLiteral("HOSTNAME")).isEmpty());
    // Its values are the source's, never saved under a name of their own: once
    // named, "Übernehmen" saves them as they stand.
    m_dirty = true;
    m_changed = true;
}

// Gives the bound definition the typed name, on Enter or as part of saving. False means the name
// was empty, not a single line, or nothing is bound; the definition then keeps its old name.
bool TfrmServerDefs::ConfirmName()
{
    const QString text = cbeSchema->currentText().trimmed();
    if (text.isEmpty() || !m_def)
        return false;
    // A line break would end the name's line in the settings file and start a
    // key of its own.
    if (!IsOneLineValue(text.toStdString())) {
        Prompter().MessageDlg(this, MwTxt(64070), TMsgDlgType::mtError, mbOK, mbOK);
        cbeSchema->setFocus();
        return false;
    }
    const QString before = QString::fromStdString(m_def->GetName());
    m_def->SetName(text.toStdString());
    // Read back from the definition, so that the list shows the name it really holds, whatever was
    // typed.
    const QString now = QString::fromStdString(m_def->GetName());
    const int i = cbeSchema->findText(before);
    if (i >= 0)
        cbeSchema->setItemText(i, now);
    cbeSchema->setEditText(now);
    // A copy has values to save from the start but waits for its name; under a placeholder such as
    // "UNNAMED_1" the button is not enabled here.
    if (m_dirty && !IsUnnamed(now))
        btnUebernehmen->setEnabled(true);
    // Unlocks the fields that NewDefinition left read-only.
    CheckObiFreigabe();
    return true;
}

// Tells whether a value may be stored as one line, and shows the message itself when not. Used on
// typing and again before saving.
bool TfrmServerDefs::OneLineValue(const QString &field, const QString &value)
{
    // The password is stored scrambled (hex) or in the secret store: any character goes.
    if (field.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0 || IsOneLineValue(value.toStdString()))
        return true;
    const TNodeData *row = Obi->DataLoaded() ? Obi->RowByName(field) : nullptr;
    // The message names the field as the user sees it; the internal name serves when there is no
    // row or no caption.
    const QString caption = row && !row->FCaption.isEmpty() ? row->FCaption : field;
    Prompter().MessageDlg(this, MwTxt(64071).arg(caption), TMsgDlgType::mtError, mbOK, mbOK);
    return false;
}

// Takes one edit, from the inspector or from SetField. The value goes into the record only, and
// the definition gets it on saving; `ok` set to false tells the caller that it was refused.
void TfrmServerDefs::FieldChange(const QString &field, const QString &value, bool &ok)
{
    if (!m_def || !m_settings || !OneLineValue(field, value)) {
        ok = false;
        return;
    }
    ok = true;
    m_settings->SetValueByName(field.toStdString(), value.toStdString());
    m_dirty = true;
    if (field == QLatin1String("DRIVERNAME")) {
        // The definition needs the new driver at once, because the rebinding below asks for a
        // connection by the definition's name.
        m_def->SetDriver(value.toStdString());
        // The pool makes a connection of the new engine once the old one is released.
        Ref<IVNTDefinition> def = m_def;
        // Queued, because the inspector is still inside its callback and Bind would replace the
        // rows under it. The lambda holds its own reference, as Bind releases m_def.
        QMetaObject::invokeMethod(this, [this, def] {
            Bind(def);
            btnPing->setEnabled(false);
            CheckObiFreigabe();
        }, Qt::QueuedConnection);
        return;
    }
    m_dirty = true;
    btnUebernehmen->setEnabled(true);
    btnPing->setEnabled(!Field(QStringLiteral("HOSTNAME")).isEmpty());
}

// Sets a field from code under the same rules as typing: the inspector shows the value only when
// FieldChange accepted it.
void TfrmServerDefs::SetField(const QString &field, const QString &value)
{
    bool ok = true;
    FieldChange(field, value, ok);
    if (ok && Obi->DataLoaded())
        Obi->SetValueByName(field, value);
}

// Reads the record, not the definition, so edits not yet saved are included; empty when nothing is
// bound.
QString TfrmServerDefs::Field(const QString &field) const
{
    return m_settings ? QString::fromStdString(m_settings->GetValueByName(field.toStdString())) : QString();
}

// Saves the bound definition. All checks come before SaveDetailSettings, so a refused save leaves
// the definition's settings as they were, though a newly typed name may already have been taken
// over. With `ask`, any answer but yes returns false at once.
bool TfrmServerDefs::DatenSpeichern(bool ask)
{
    if (ask && Prompter().MessageDlg(this, MwTxt(21008), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel,
                                      mbYes) != mrYes)
        return false;
    const QString name = cbeSchema->currentText().trimmed();
    if (name.isEmpty() || IsUnnamed(name) || !m_def || !m_conn || !m_settings) {
        cbeSchema->setFocus();
        return false;
    }
    // A name typed without Enter is confirmed here, so it is not lost on saving.
    if (QString::fromStdString(m_def->GetName()) != name && !ConfirmName())
        return false;
    Ref<IVNTConnectionMeta> meta = m_conn->GetMeta();
    if (!meta)
        return false;
    // A value the inspector kept although its change was refused is not saved either.
    for (int i = 0; Obi->DataLoaded() && i < Obi->GetRowCount(); ++i) {
        const QString field = Obi->GetFieldName(i);
        if (!OneLineValue(field, Obi->GetValueByName(field))) {
            Obi->FocusByName(field);
            return false;
        }
    }
    // Must precede the engine's check, so that it judges the values the user sees.
    TakeShownValues();
    TStringList failures;
    if (!meta->CheckObiDaten(m_settings.get(), failures)) {
        for (int i = 0; i < failures.Count(); ++i) {
            // A positive number is the id of a message of its own. Otherwise the entry is the
            // field's name, set before the general text 1708.
            const int id = int(failures.Objects(i));
            const QString text = id > 0 ? MwTxt(id) : QString::fromStdString(failures[i]) + QStringLiteral(": ") + MwTxt(1708);
            Prompter().MessageDlg(this, text, TMsgDlgType::mtError, mbOK, mbOK);
        }
        // After all messages the focus goes to the first field that failed.
        if (failures.Count() > 0)
            Obi->FocusByName(QString::fromStdString(failures[0]));
        return false;
    }
    meta->SaveDetailSettings(m_settings.get());
    m_def->MarkPersistent();
    m_changed = true;
    m_dirty = false;
    btnUebernehmen->setEnabled(false);
    btnPing->setEnabled(!m_def->GetAsString("HOSTNAME").empty());
    // Called once the flags and buttons are settled, so the owner finds the dialog in its saved
    // state. The callback is optional.
    if (OnApplied)
        OnApplied();
    return true;
}

void TfrmServerDefs::TakeShownValues()
{
    // The record takes what the inspector shows, defaults included.
    for (int i = 0; Obi->DataLoaded() && i < Obi->GetRowCount(); ++i) {
        const QString field = Obi->GetFieldName(i);
        m_settings->SetValueByName(field.toStdString(), Obi->GetValueByName(field).toStdString());
    }
}

// Deletes the bound definition after the user agrees. An open connection or open work elsewhere
// stops it with a message, and nothing has been changed by then.
void TfrmServerDefs::actLoeschenExecute()
{
    if (!m_def)
        return;
    if (Prompter().MessageDlg(this, MwTxt(21013), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    if (m_conn && m_conn->GetConnected()) {
        Prompter().MessageDlg(this, MwTxt(21014), TMsgDlgType::mtInformation, mbOK, mbOK);
        return;
    }
    // Work open in an editor tab or a tool window would be rolled back without a
    // word: the user is told where, to end it there first.
    if (const QStringList where = OpenWork ? OpenWork(m_def->GetName()) : QStringList(); !where.isEmpty()) {
        Prompter().MessageDlg(this, MwTxt(68600).replace(QStringLiteral("%s"), where.join(QStringLiteral(", "))),
                              TMsgDlgType::mtInformation, mbOK, mbOK);
        return;
    }
    // Copied before the definition goes, as it is needed afterwards to find the entry in the list.
    const QString name = QString::fromStdString(m_def->GetName());
    {
        // Let go before the owner is told: one made in this run leaves with its
        // last reference.
        Ref<IVNTDefinition> def = m_def;
        Release();
        def->Delete();
    }
    // Nothing is bound until the next name is selected: nothing to probe or save.
    btnPing->setEnabled(false);
    btnUebernehmen->setEnabled(false);
    const int i = cbeSchema->findText(name);
    if (i >= 0)
        cbeSchema->removeItem(i);
    m_changed = true;
    if (OnApplied)
        OnApplied();
    // The next definition is bound at once. After the last one the name field is emptied and
    // "Löschen" switched off.
    if (cbeSchema->count() > 0) {
        cbeSchema->setCurrentIndex(0);
        SelectName(cbeSchema->itemText(0));
    } else {
        cbeSchema->setEditText(QString());
    }
    btnLoeschen->setEnabled(cbeSchema->count() > 0);
}

void TfrmServerDefs::actPingExecute()
{
    if (!m_conn || !m_def || !m_settings)
        return;
    // The shown values count, saved or not: the engine probes what its
    // definition holds, so they are lent to it for the probe.
    const TStringList saved = m_def->GetParams();
    TakeShownValues();
    if (Ref<IVNTConnectionMeta> meta = m_conn->GetMeta())
        meta->SaveDetailSettings(m_settings.get());
    // 1 is reported as information; 0 and every other value are errors, each with its own text.
    const int rc = static_cast<signed char>(m_conn->CheckServerPort());
    m_def->SetParams(saved);
    switch (rc) {
    case 1:
        Prompter().MessageDlg(this, MwTxt(21011), TMsgDlgType::mtInformation, mbOK, mbOK);
        break;
    case 0:
        Prompter().MessageDlg(this, MwTxt(21018), TMsgDlgType::mtError, mbOK, mbOK);
        break;
    default:
        Prompter().MessageDlg(this, MwTxt(21012), TMsgDlgType::mtError, mbOK, mbOK);
        break;
    }
}

void TfrmServerDefs::actPWAendernExecute()
{
    if (!m_conn)
        return;
    // Remembers whether the connection was opened just for this: only then is it closed at the
    // end, so a session already in use stays open.
    const bool connectedHere = !m_conn->GetConnected();
    if (connectedHere && m_conn->connect("", 0) != 0)
        return;
    {
        // The inner block ends the dialog before the connection it was given is closed.
        TfrmChgPasswort dlg(this);
        dlg.SetConn(m_conn);
        dlg.SetBenutzer(Field(QStringLiteral("LOGIN")));
        Prompter().ExecDialog(dlg);
        // The server has the new password now: the definition keeps it, or the
        // next login fails.
        if (dlg.Changed()) {
            // Definition, record and inspector all take the new password. Were one of the last two
            // left with the old one, the next save would write it back, because saving copies the
            // shown values into the record and the record into the definition.
            SetDefinitionSecret(m_def.get(), "PASSWORD", dlg.NewPassword().toStdString());
            if (m_settings)
                m_settings->SetValueByName("PASSWORD", dlg.NewPassword().toStdString());
            if (Obi->DataLoaded())
                Obi->SetValueByName(QStringLiteral("PASSWORD"), dlg.NewPassword());
            m_changed = true;
            if (OnApplied)
                OnApplied();
        }
    }
    if (connectedHere)
        m_conn->Disconnect();
}

// ---------------------------------------------------------------- change password

TfrmChgPasswort::TfrmChgPasswort(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmChgPasswort"));
    setWindowTitle(MwTxt(38000));
    auto make = [this](const char *name, bool secret) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        if (secret)
            e->setEchoMode(QLineEdit::Password);
        return e;
    };
    edtBenutzer = make("edtBenutzer", false);
    // The user is fixed by the caller; only the passwords can be typed.
    edtBenutzer->setReadOnly(true);
    edtAltesPW = make("edtAltesPW", true);
    edtNeuesPW = make("edtNeuesPW", true);
    edtPWWiederholung = make("edtPWWiederholung", true);
    mmoMessage = new QPlainTextEdit(this);
    mmoMessage->setObjectName(QStringLiteral("mmoMessage"));
    mmoMessage->setReadOnly(true);
    btnUebernehmen = new QPushButton(MwTxt(1017), this);
    btnUebernehmen->setObjectName(QStringLiteral("btnUebernehmen"));
    btnBeenden = new QPushButton(MwTxt(1008), this);
    btnBeenden->setObjectName(QStringLiteral("btnBeenden"));
    connect(btnUebernehmen, &QPushButton::clicked, this, [this] { ChangePW(); });
    // Closing accepts in every case. Whether a password was changed is asked through Changed and
    // NewPassword, not taken from the dialog's result.
    connect(btnBeenden, &QPushButton::clicked, this, &QDialog::accept);
    auto *form = new QFormLayout;
    form->addRow(MwTxt(38001), edtBenutzer);
    form->addRow(MwTxt(38002), edtAltesPW);
    form->addRow(MwTxt(38003), edtNeuesPW);
    form->addRow(MwTxt(38004), edtPWWiederholung);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnUebernehmen);
    buttons->addWidget(btnBeenden);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(mmoMessage);
    layout->addLayout(buttons);
}

void TfrmChgPasswort::SetBenutzer(const QString &user)
{
    edtBenutzer->setText(user);
}

QString TfrmChgPasswort::GetBenutzer() const
{
    return edtBenutzer->text();
}

// Sends the change to the server; true only when it returned 0. Empty fields and a repetition that
// differs are caught first, and the focus then shows which field is meant. The dialog stays open
// either way, so the user can read the answer or try again.
bool TfrmChgPasswort::ChangePW()
{
    for (QLineEdit *e : {edtAltesPW, edtNeuesPW, edtPWWiederholung})
        if (e->text().isEmpty()) {
            e->setFocus();
            return false;
        }
    if (edtPWWiederholung->text() != edtNeuesPW->text()) {
        edtPWWiederholung->setFocus();
        return false;
    }
    if (!m_conn)
        return false;
    const int rc = m_conn->ChangePW(edtBenutzer->text().toStdString(), edtAltesPW->text().toStdString(),
                                    edtNeuesPW->text().toStdString());
    // Fetched after success and failure alike, and appended, so the answers to earlier attempts
    // stay readable.
    std::string info;
    m_conn->GetCmdInfo(info);
    if (!info.empty())
        mmoMessage->appendPlainText(QString::fromStdString(info));
    // Kept for the caller, which stores it in the definition. A failed attempt after a successful
    // one changes neither value, so the last password the server took remains.
    if (rc == 0) {
        m_changed = true;
        m_newPassword = edtNeuesPW->text();
    }
    return rc == 0;
}

} // namespace vnt
