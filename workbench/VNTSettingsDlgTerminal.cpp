/*
 * Loads and stores the terminal settings of the settings dialog, one host at a time. loadTerminal
 * fills the host list and calls hostChanged, which offers to save pending edits of the previous
 * host and then shows the settings that GetTerminal finds for the new one. storeTerminal writes
 * the widgets back, either into that record or into a new one when a host gets settings of its
 * own. m_term, m_hostIndex and m_termChanged describe the host on display and have to change
 * together, while m_loadingHost marks changes made by the program.
 */
#include "workbench/VNTSettingsDlg.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
#include "core/interfaces/IVNTLanguage.h"
#include "ui/VLForm.h"
#include "ui/VNTFormatSettings.h"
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
#include <optional>

namespace vnt {

namespace {

// Three decimals in the program's number format ("1,000" in German), not the machine's.
QString ZoomText(float value)
{
    // QString::number writes a point whatever the locale, so exactly one character is replaced:
    // 1.5 becomes "1,500" with a comma as separator.
    return QString::number(double(value), 'f', 3).replace(QLatin1Char('.'), FormatSettings().DecimalSeparator);
}

} // namespace

// ---------------------------------------------------------------- page 4

void TfrmSettings::markTermChanged(QWidget *source)
{
    // Requiring the focus tells a user's edit from a value set by code, which would otherwise
    // bring up the save question for an untouched host.
    if (!m_loadingHost && source->hasFocus())
        m_termChanged = true;
}

void TfrmSettings::setTermFont(const QFont &f)
{
    // The button's own font is the only store for the choice; storeTerminal reads it back from
    // there.
    btnTermFont->setFont(f);
    btnTermFont->setText(fontCaption(f));
}

void TfrmSettings::loadTerminal()
{
    if (m_settings.GetTerminalCount() == 0)
        m_settings.ClearTerminals();
    m_loadingHost = true;
    cbeHost->clear();
    cbeHost->addItem(LocTxt(7).isEmpty() ? QStringLiteral("Standard") : LocTxt(7));
    for (const auto &h : m_settings.HostNames)
        cbeHost->addItem(QString::fromStdString(h));
    // Without a term and an index hostChanged skips its save question, so edits left from an
    // earlier load are not stored under the first entry.
    m_term = nullptr;
    m_hostIndex = -1;
    cbeHost->setCurrentIndex(0);
    m_loadingHost = false;
    hostChanged();
}

void TfrmSettings::hostChanged()
{
    // Edits belong to the host they were made for: asked about and stored under it.
    if (m_term && m_termChanged && m_hostIndex >= 0) {
        // Cleared before the message box opens, so a further call while it is up does not ask
        // again.
        m_termChanged = false;
        if (ShowMessage(LocTxt(3092), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes) == mrYes) {
            // The combo box already shows the new host while the other widgets still hold the old
            // host's values. storeTerminal takes the host name from the combo box, so the old
            // entry is selected for the call and the new one restored afterwards.
            const int now = cbeHost->currentIndex();
            m_loadingHost = true;
            cbeHost->setCurrentIndex(m_hostIndex);
            storeTerminal();
            cbeHost->setCurrentIndex(now);
            m_loadingHost = false;
        }
    }
    m_termChanged = false;
    m_hostIndex = cbeHost->currentIndex();
    const QString host = cbeHost->currentText();
    m_term = m_settings.GetTerminal(host.toStdString());
    m_newTerm.reset();
    if (!m_term)
        return;
    m_loadingHost = true;
    const TTermSetting &t = *m_term;
    // GetTerminal can return a record that belongs to another host name; the box is ticked then,
    // as this host has no settings of its own.
    cbxDefault->setChecked(QString::fromStdString(t.Host).compare(host, Qt::CaseInsensitive) != 0);
    sedtRows->setValue(t.Rows);
    sedtCols->setValue(t.Cols);
    edtLineZoom->setText(ZoomText(t.LineZoom));
    edtCharZoom->setText(ZoomText(t.CharZoom));
    sedtLineHeight->setValue(t.LineHeight);
    setTermFont(TermSettingFont(t));
    cbxAutoCR->setChecked(t.AutoCR);
    cbxAutoLF->setChecked(t.AutoLF);
    cbxLocalEcho->setChecked(t.LocalEcho);
    cbxMonochrome->setChecked(t.MonoChrome);
    cbxGraphicDraw->setChecked(t.GraphicDraw);
    cbxUpperCase->setChecked(t.UpperLock);
    if (t.Keys >= 0 && t.Keys <= 2)
        rbKeys[t.Keys]->setChecked(true);
    m_loadingHost = false;
}

// Returns false only for a zoom text that is no number, and that check comes before the first
// write, so a refused input leaves the record as it was.
bool TfrmSettings::storeTerminal()
{
    if (!m_term)
        return true;
    const QString host = cbeHost->currentText();
    const std::optional<double> lineValue = StrToFloatLoc(edtLineZoom->text().trimmed());
    const std::optional<double> charValue = StrToFloatLoc(edtCharZoom->text().trimmed());
    const bool okLine = lineValue.has_value(), okChar = charValue.has_value();
    const double lineZoom = lineValue.value_or(0), charZoom = charValue.value_or(0);
    if (!okLine || !okChar) {
        // If both texts are bad, the line zoom is the one reported.
        const QString bad = okLine ? edtCharZoom->text() : edtLineZoom->text();
        ShowMessage(Q(FillText(ProgramText(69313), bad.toStdString())), TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    const bool own = !cbxDefault->isChecked();
    TTermSetting *t = m_term;
    // A host leaving the default settings gets a fresh record; writing to m_term here would change
    // the record it shares with others.
    if (own && QString::fromStdString(t->Host).compare(host, Qt::CaseInsensitive) != 0) {
        m_newTerm = std::make_unique<TTermSetting>();
        t = m_newTerm.get();
    }
    t->Rows = sedtRows->value();
    t->Cols = sedtCols->value();
    t->LineHeight = sedtLineHeight->value();
    t->CharZoom = float(charZoom);
    t->LineZoom = float(lineZoom);
    const QFont f = btnTermFont->font();
    t->FontName = f.family().toStdString();
    t->FontSize = f.pointSize();
    t->FontPitch = f.fixedPitch() ? 1 : 0;
    t->Style = FontStyleOf(f);
    t->AutoCR = cbxAutoCR->isChecked();
    t->AutoLF = cbxAutoLF->isChecked();
    t->LocalEcho = cbxLocalEcho->isChecked();
    t->MonoChrome = cbxMonochrome->isChecked();
    t->GraphicDraw = cbxGraphicDraw->isChecked();
    t->UpperLock = cbxUpperCase->isChecked();
    for (int i = 0; i < 3; ++i)
        if (rbKeys[i]->isChecked())
            t->Keys = i;
    if (m_newTerm && t == m_newTerm.get()) {
        t->Host = host.toStdString();
        // The list takes over the record and m_newTerm becomes empty, so m_term is looked up again
        // to point at what the list now holds.
        m_settings.AddTerminal(std::move(m_newTerm));
        m_term = m_settings.GetTerminal(host.toStdString());
    }
    m_termChanged = false;
    return true;
}

} // namespace vnt
