/*
 * Moves the editor options, key assignments and highlight colours between m_settings and the
 * widgets of the settings dialog. loadEditorPage fills the page from the stored options, and
 * writeEditorPage collects the widgets back into them, with m_editCopy as the working copy in
 * between. The key list shows strokes owned by m_keys: its rows carry plain pointers to them, and
 * m_keyRow notes which row the edit fields currently describe. An edited row is written back by
 * UpdateKey, which keyRowChanging also calls when the user moves on to another row. The colour
 * part runs both ways, from a chosen category to its attributes and from the caret in the preview
 * to the category of the token under it.
 */
#include "workbench/VNTSettingsDlg.h"
#include "workbench/VNTSettingsDlgColors.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"
#include "ui/VLForm.h"
#include "ui/VNTSqlLexer.h"
#include "ui/VNTUiBridge.h"
#include "workbench/VNTEditorSettings.h"
#include "workbench/VNTHelpTopic.h"
#include "workbench/VNTTermPage.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <map>

namespace vnt {

// ---------------------------------------------------------------- page 2

void TfrmSettings::setPanelColor(QPushButton *panel, std::int32_t color)
{
    // An invalid QColor still has a name, "#000000", so validity is tested first. Without the test
    // a panel without a colour would be painted black instead of losing its style sheet.
    const QColor c = ColorFromTColor(color);
    panel->setProperty("tcolor", color);
    panel->setStyleSheet(c.isValid() ? QStringLiteral("background-color: %1").arg(c.name()) : QString());
}

void TfrmSettings::loadEditorPage()
{
    // Works on a copy, so m_settings keeps its old options until writeEditorPage assigns them
    // back.
    m_editCopy.Assign(m_settings.EditOptions);
    const TSynOptionsContainer &o = m_editCopy;
    m_editorFont = FontOfSetting(o.FontName, o.FontSize, o.FontStyle);
    btnFont->setText(fontCaption(m_editorFont));
    btnFont->setFont(m_editorFont);
    // The edge column doubles as the on/off state: 0 means no right border, and writeEditorPage
    // stores 0 when the box is cleared.
    cbxRightBorder->setChecked(o.RightEdge > 0);
    sedtRightBorder->setValue(o.RightEdge);
    sedtRightBorder->setEnabled(o.RightEdge > 0);
    cbxLeftBorder->setChecked(o.GutterVisible);
    sedtLeftBorder->setValue(o.Gutter.Width);
    sedtLeftBorder->setEnabled(o.GutterVisible);
    cbxAutoSize->setChecked(o.Gutter.AutoSize);
    cbxLineNumbers->setChecked(o.GutterShowLineNumbers);
    cbxStartAtZero->setChecked(o.Gutter.ZeroStart);
    cbxLeadingZeros->setChecked(o.Gutter.LeadingZeros);
    sedtDigitCount->setValue(o.Gutter.DigitCount);
    cbxUseGutterFont->setChecked(o.Gutter.UseFontStyle);
    btnGutterFont->setEnabled(o.Gutter.UseFontStyle);
    m_gutterFont = FontOfSetting(o.Gutter.FontName, o.Gutter.FontSize, o.Gutter.FontStyle);
    btnGutterFont->setText(fontCaption(m_gutterFont));
    btnGutterFont->setFont(m_gutterFont);
    m_gutterColor = o.Gutter.Color;
    m_edgeColor = o.RightEdgeColor;
    setPanelColor(pnlGutterColor, m_gutterColor);
    setPanelColor(pnlEdgeColor, m_edgeColor);
    sedtZeilenabstand->setValue(o.ExtraLineSpacing);
    sedtTabWidth->setValue(o.TabWidth);
    // Options is a set of names, so an option is on exactly when its name is present.
    auto has = [&o](const char *n) { return o.Options.count(n) > 0; };
    cbxAutoIdent->setChecked(has(eo::AutoIndent));
    cbxShowScrollHint->setChecked(has(eo::ShowScrollHint));
    cbxHintFollowsMouse->setChecked(has(eo::ScrollHintFollows));
    cbxTabsToSpaces->setChecked(has(eo::TabsToSpaces));
    cbxShowSpecialChars->setChecked(has(eo::ShowSpecialChars));
    cbxCursorPastEOL->setChecked(has(eo::ScrollPastEol));
    cbxCursorPastEOF->setChecked(has(eo::ScrollPastEof));
    cbxCodeInside->setChecked(m_settings.CodeInside);
    pcEditor->setCurrentIndex(0);

    // The rows of lvKeys still point at the strokes destroyed here, so fillKeyList has to rebuild
    // the list before any row is read again.
    m_keys.clear();
    // An empty list stands for the default assignments, which writeEditorPage turns back into an
    // empty list if they are unchanged. Each stroke gets its own allocation so that its address
    // stays valid for the row that points to it.
    for (const auto &k : o.Keystrokes.empty() ? DefaultKeystrokes() : o.Keystrokes)
        m_keys.push_back(std::make_unique<TSynKeyStroke>(k));
    fillKeyList();
    ApplyEditorOptions(*smmoPreview, m_settings.EditOptions);
}

void TfrmSettings::writeEditorPage()
{
    // The options are gathered in two steps: set names, fonts and keystrokes go into the copy
    // first, the remaining widgets go straight into m_settings after the copy has been assigned.
    TSynOptionsContainer &c = m_editCopy;
    const std::pair<QCheckBox *, const char *> bits[] = {
        {cbxAutoIdent, eo::AutoIndent},       {cbxShowScrollHint, eo::ShowScrollHint},
        {cbxHintFollowsMouse, eo::ScrollHintFollows}, {cbxTabsToSpaces, eo::TabsToSpaces},
        {cbxShowSpecialChars, eo::ShowSpecialChars}, {cbxCursorPastEOL, eo::ScrollPastEol},
        {cbxCursorPastEOF, eo::ScrollPastEof}};
    // Only the names in this table are inserted or erased; other names in the set pass through
    // unchanged.
    for (const auto &[box, name] : bits) {
        if (box->isChecked())
            c.Options.insert(name);
        else
            c.Options.erase(name);
    }
    m_settings.CodeInside = cbxCodeInside->isChecked();
    c.FontName = m_editorFont.family().toStdString();
    c.FontSize = m_editorFont.pointSize();
    c.FontStyle = FontStyleOf(m_editorFont);
    c.Gutter.FontName = m_gutterFont.family().toStdString();
    c.Gutter.FontSize = m_gutterFont.pointSize();
    c.Gutter.FontStyle = FontStyleOf(m_gutterFont);
    std::vector<TSynKeyStroke> keys;
    for (const auto &k : m_keys)
        keys.push_back(*k);
    // The editor's own assignments are kept as none of ours.
    c.Keystrokes = keys == DefaultKeystrokes() ? std::vector<TSynKeyStroke>() : keys;

    TSynOptionsContainer &e = m_settings.EditOptions;
    // Has to come before the lines below, since assigning the copy afterwards would put the values
    // from the last load back over the widgets' values.
    e.Assign(c);
    e.RightEdge = cbxRightBorder->isChecked() ? sedtRightBorder->value() : 0;
    e.GutterVisible = cbxLeftBorder->isChecked();
    e.Gutter.Width = sedtLeftBorder->value();
    e.Gutter.AutoSize = cbxAutoSize->isChecked();
    e.GutterShowLineNumbers = cbxLineNumbers->isChecked();
    e.Gutter.ZeroStart = cbxStartAtZero->isChecked();
    e.Gutter.LeadingZeros = cbxLeadingZeros->isChecked();
    e.Gutter.DigitCount = sedtDigitCount->value();
    e.Gutter.UseFontStyle = cbxUseGutterFont->isChecked();
    e.Gutter.Color = m_gutterColor;
    e.RightEdgeColor = m_edgeColor;
    e.ExtraLineSpacing = sedtZeilenabstand->value();
    e.TabWidth = sedtTabWidth->value();
}

// Builds the readable text of a packed shortcut: the low byte is the key code, 0x2000 is Shift,
// 0x4000 Ctrl and 0x8000 Alt. For 0x4043 the key is 0x43, "C", and the Ctrl text 516 goes in front
// of it.
QString TfrmSettings::shortCutText(std::int32_t sc) const
{
    const int vk = sc & 0xFF;
    QString name;
    // Text ids run in step with the key codes inside a range: code 37 gives 504 + 5 = 509 and code
    // 46 gives 513 + 1 = 514. Function keys count from 112, so 116 becomes "F5". A code outside
    // the ranges is named by Qt if QtKeyOfShortCut can map it.
    if (vk == 8 || vk == 9)
        name = LocTxt(500 + vk - 8);
    else if (vk == 13)
        name = LocTxt(503);
    else if (vk == 27)
        name = LocTxt(502);
    else if (vk >= 32 && vk <= 40)
        name = LocTxt(504 + vk - 32);
    else if (vk == 45 || vk == 46)
        name = LocTxt(513 + vk - 45);
    else if ((vk >= 48 && vk <= 57) || (vk >= 65 && vk <= 90))
        name = QChar(vk);
    else if (vk >= 96 && vk <= 105)
        name = QChar('0' + vk - 96);
    else if (vk >= 112 && vk <= 135)
        name = QStringLiteral("F%1").arg(vk - 111);
    else if (const int key = QtKeyOfShortCut(vk))
        name = QKeySequence(key).toString(QKeySequence::NativeText);
    // A key without a name yields an empty text even if modifier bits are set, so no lone "Ctrl"
    // prefix is shown.
    if (name.isEmpty())
        return {};
    QString prefix;
    if (sc & 0x2000)
        prefix += LocTxt(515);
    if (sc & 0x4000)
        prefix += LocTxt(516);
    if (sc & 0x8000)
        prefix += LocTxt(517);
    return prefix + name;
}

// The second shortcut is the follow-up key of a two-step sequence and is shown only behind a first
// one.
QString TfrmSettings::keyRowText(const TSynKeyStroke &k) const
{
    QString t = k.ShortCut ? shortCutText(k.ShortCut) : QString();
    if (k.ShortCut && k.ShortCut2)
        t += ' ' + shortCutText(k.ShortCut2);
    return t;
}

// The pointer is borrowed from m_keys and is valid until that list is next cleared. A row out of
// range has no item and gives nullptr.
TSynKeyStroke *TfrmSettings::KeyOfRow(int row) const
{
    QTreeWidgetItem *it = lvKeys->topLevelItem(row);
    return it ? static_cast<TSynKeyStroke *>(it->data(0, Qt::UserRole).value<void *>()) : nullptr;
}

void TfrmSettings::fillKeyList()
{
    // While this flag is set keyRowChanging returns at once, so clearing and refilling the tree
    // cannot save fields into a stroke or follow a row that is being deleted.
    m_inKeyRowChange = true;
    m_keyRow = nullptr;
    lvKeys->clear();
    for (const auto &k : m_keys) {
        auto *it = new QTreeWidgetItem(lvKeys, {EditorCommandName(k->Command), keyRowText(*k)});
        it->setData(0, Qt::UserRole, QVariant::fromValue<void *>(k.get()));
    }
    cbCommand->clear();
    for (const auto &c : EditorCommands())
        cbCommand->addItem(c.Name, c.Command);
    // Released before the first row is selected, so that this change of row is no longer ignored
    // by keyRowChanging.
    m_inKeyRowChange = false;
    if (lvKeys->topLevelItemCount() > 0)
        lvKeys->setCurrentItem(lvKeys->topLevelItem(0));
}

void TfrmSettings::showKeyRow(QTreeWidgetItem *item)
{
    // Recorded even for a null item: keyRowChanging compares it with the row being left to know
    // whether the fields belong to that row.
    m_keyRow = item;
    auto *k = item ? static_cast<TSynKeyStroke *>(item->data(0, Qt::UserRole).value<void *>()) : nullptr;
    if (!k)
        return;
    cbCommand->setCurrentIndex(cbCommand->findData(k->Command));
    const std::tuple<std::int32_t, QComboBox *, QCheckBox *, QCheckBox *, QCheckBox *> shortcuts[] = {
        {k->ShortCut, cbKey1, cbxShift1, cbxCtrl1, cbxAlt1}, {k->ShortCut2, cbKey2, cbxShift2, cbxCtrl2, cbxAlt2}};
    for (const auto &[sc, key, shift, ctrl, alt] : shortcuts) {
        // The mask 0x1FFF drops the three modifier bits, so 0x4043 looks up 0x43 and ticks only
        // the Ctrl box. A key missing from the list leaves the combo box without a selection,
        // which UpdateKey takes as "keep the stored shortcut".
        key->setCurrentIndex(key->findData(sc & 0x1FFF));
        shift->setChecked(sc & 0x2000);
        ctrl->setChecked(sc & 0x4000);
        alt->setChecked(sc & 0x8000);
    }
}

// The reverse of the split in showKeyRow: key 0x43 with Ctrl and Shift ticked gives 0x43 + 0x4000
// + 0x2000 = 0x6043. Without a selected key the result is 0, whatever modifiers are ticked.
std::int32_t TfrmSettings::composeShortCut(int which) const
{
    QComboBox *key = which == 1 ? cbKey1 : cbKey2;
    if (key->currentIndex() < 0)
        return 0;
    std::int32_t v = key->currentData().toInt();
    if ((which == 1 ? cbxCtrl1 : cbxCtrl2)->isChecked())
        v |= 0x4000;
    if ((which == 1 ? cbxAlt1 : cbxAlt2)->isChecked())
        v |= 0x8000;
    if ((which == 1 ? cbxShift1 : cbxShift2)->isChecked())
        v |= 0x2000;
    return v;
}

// Saves pending edits of the row being left, then shows the new one. Edits are detected by
// comparing the fields with the stroke, so no separate changed flag has to be kept.
void TfrmSettings::keyRowChanging(QTreeWidgetItem *current, QTreeWidgetItem *previous)
{
    if (m_inKeyRowChange)
        return;
    m_inKeyRowChange = true;
    // The fields are written back only if they were loaded from the row being left and the dialog
    // is visible; otherwise they may describe something else.
    if (previous && previous == m_keyRow && isVisible()) {
        auto *k = static_cast<TSynKeyStroke *>(previous->data(0, Qt::UserRole).value<void *>());
        if (k && (cbCommand->currentText() != EditorCommandName(k->Command) || composeShortCut(1) != k->ShortCut ||
                  composeShortCut(2) != k->ShortCut2)) {
            // UpdateKey works on the tree's current item, so the old row is made current for the
            // call and the new one afterwards. The tree's signals are blocked so that this detour
            // is not reported as two further row changes.
            QSignalBlocker b(lvKeys);
            lvKeys->setCurrentItem(previous);
            UpdateKey();
            lvKeys->setCurrentItem(current);
        }
    }
    showKeyRow(current);
    m_inKeyRowChange = false;
}

// Writes the fields into the current row's stroke. The command is stored in either case, while a
// shortcut pair already in use is refused with a message and the old pair stays.
void TfrmSettings::UpdateKey()
{
    QTreeWidgetItem *it = lvKeys->currentItem();
    if (!it || cbCommand->currentIndex() < 0)
        return;
    auto *k = static_cast<TSynKeyStroke *>(it->data(0, Qt::UserRole).value<void *>());
    k->Command = cbCommand->currentData().toInt();
    // composeShortCut returns 0 without a selected key, which would erase a shortcut the combo box
    // cannot show, so the stored value is kept in that case.
    const std::int32_t s1 = cbKey1->currentIndex() >= 0 ? composeShortCut(1) : k->ShortCut;
    const std::int32_t s2 = cbKey2->currentIndex() >= 0 ? composeShortCut(2) : k->ShortCut2;
    // Two strokes clash only if both halves agree: 0x404B with 0x42 and 0x404B with 0x43 can exist
    // side by side. The pair 0 and 0 is exempt, so several commands may have no shortcut.
    const bool taken = std::any_of(m_keys.begin(), m_keys.end(), [&](const auto &o) {
        return o.get() != k && o->ShortCut == s1 && o->ShortCut2 == s2 && (s1 || s2);
    });
    if (taken) {
        ShowMessage(QStringLiteral("Shortcut already exists"), TMsgDlgType::mtError, mbOK, mbOK);
    } else {
        k->ShortCut = s1;
        k->ShortCut2 = s2;
    }
    it->setText(0, EditorCommandName(k->Command));
    it->setText(1, keyRowText(*k));
}

// The row is an index into kCategories, so the list box has to keep the order of that table. A
// negative row disables the fields and clears m_attrib.
void TfrmSettings::selectColorCategory(int row)
{
    const bool on = row >= 0;
    for (QWidget *w : std::initializer_list<QWidget *>{pnlForeground, pnlBackground, cbxFgDefault, cbxBgDefault,
                                                      cbxBold, cbxItalic, cbxUnderline, cbxStrikeOut})
        w->setEnabled(on);
    m_attrib = on ? m_settings.GetAttrib(kCategories[row].kind) : nullptr;
    if (!m_attrib)
        return;
    setPanelColor(pnlForeground, m_attrib->Foreground);
    setPanelColor(pnlBackground, m_attrib->Background);
    // clNone stands for "use the default colour", which is why it ticks the default box.
    cbxFgDefault->setChecked(m_attrib->Foreground == clNone);
    cbxBgDefault->setChecked(m_attrib->Background == clNone);
    cbxBold->setChecked(m_attrib->Style & fsBold);
    cbxItalic->setChecked(m_attrib->Style & fsItalic);
    cbxUnderline->setChecked(m_attrib->Style & fsUnderline);
    cbxStrikeOut->setChecked(m_attrib->Style & fsStrikeOut);
}

void TfrmSettings::colorRefresh() { ApplyHighlightEntries(*smmoPreview, m_settings.Attribs); }

void TfrmSettings::caretMoved()
{
    const long pos = long(smmoPreview->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    // Styles the whole text, 0 to -1 being its full range, because the style read next is only
    // meaningful once the position has been coloured.
    smmoPreview->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    const int style = int(smmoPreview->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
    int row = -1;
    // The first category whose styles include the one at the caret wins. The bound 7 has to match
    // the number of entries in kCategories.
    for (int i = 0; i < 7 && row < 0; ++i) {
        const auto styles = TVNTSqlLexer::StylesOf(kCategories[i].lexerKind);
        if (std::find(styles.begin(), styles.end(), style) != styles.end())
            row = i;
    }
    lbColorCategory->setCurrentRow(row);
    // The list reports no change if its row was already -1, so the fields are disabled directly.
    if (row < 0)
        selectColorCategory(-1);
}

} // namespace vnt
