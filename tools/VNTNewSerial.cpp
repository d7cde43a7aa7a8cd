/*
 * Lets the user enter a 64-bit number from 1 upwards and hands it back when the dialog is
 * accepted. SetNewValue stores a value and shows it in the spin edit; OK reads the edit back into
 * the stored value, while cancelling leaves that value alone. The OK action follows the text of
 * the edit and is off while it is empty.
 */
#include "tools/VNTNewSerial.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace vnt {

TVNTInt64SpinEdit::TVNTInt64SpinEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QString::number(m_min));
    // textChanged also fires when SetValue or a step changes the text, so textEdited reports those
    // changes too, not just typing.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TVNTInt64SpinEdit::textEdited);
}

std::int64_t TVNTInt64SpinEdit::Value() const
{
    bool ok = false;
    const qlonglong v = text().trimmed().toLongLong(&ok);
    // Text that is no number counts as the minimum, and "0" is raised to 1.
    return ok ? std::clamp<std::int64_t>(v, m_min, m_max) : m_min;
}

void TVNTInt64SpinEdit::SetValue(std::int64_t value)
{
    lineEdit()->setText(QString::number(std::clamp(value, m_min, m_max)));
}

void TVNTInt64SpinEdit::stepBy(int steps)
{
    const std::int64_t v = Value();
    std::int64_t next = v;
    // The limit is compared before adding, because the sum could overflow: 3 below the maximum, a
    // step of 5 ends at the maximum. Downwards, 3 with a step of -5 ends at 1.
    if (steps > 0)
        next = v > m_max - steps ? m_max : v + steps;
    else if (steps < 0)
        next = v < m_min - steps ? m_min : v + steps;
    SetValue(next);
}

QValidator::State TVNTInt64SpinEdit::validate(QString &input, int &) const
{
    const QString t = input.trimmed();
    if (t.isEmpty())
        return QValidator::Intermediate;
    for (QChar ch : t)
        if (!ch.isDigit())
            return QValidator::Invalid;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok)
        return QValidator::Invalid; // beyond the 64-bit range
    // A number below the minimum, such as "0", may still grow by further typing and is therefore
    // not refused.
    return v >= m_min ? QValidator::Acceptable : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled TVNTInt64SpinEdit::stepEnabled() const
{
    const std::int64_t v = Value();
    StepEnabled e = StepNone;
    if (v < m_max)
        e |= StepUpEnabled;
    if (v > m_min)
        e |= StepDownEnabled;
    return e;
}

TfrmNewSerial::TfrmNewSerial(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmNewSerial"))
{
    BorderStyle = TFormBorderStyle::bsDialog;
    Position = TFormPosition::poScreenCenter;
    resize(300, 110);
    auto *lay = new QHBoxLayout(pnlClient);
    lblNeuerWert = new QLabel(pnlClient);
    sedtNeuerWert = new TVNTInt64SpinEdit(pnlClient);
    sedtNeuerWert->setObjectName(QStringLiteral("sedtNeuerWert"));
    lblNeuerWert->setBuddy(sedtNeuerWert);
    lay->addWidget(lblNeuerWert);
    lay->addWidget(sedtNeuerWert, 1);
    actOk = NewAction(QStringLiteral("actOk"), QStringLiteral("Formular"), QString());
    actAbbruch = NewAction(QStringLiteral("actAbbruch"), QStringLiteral("Formular"), QString());
    btnOk = AddBottomButton(actOk, QStringLiteral("btnOk"));
    btnAbbruch = AddBottomButton(actAbbruch, QStringLiteral("btnAbbruch"));
    btnOk->setDefault(true);
    btnBeenden->hide();
    actBeenden->setVisible(false);
    connect(actOk, &QAction::triggered, this, [this] { btnOkClick(); });
    connect(actAbbruch, &QAction::triggered, this, [this] { reject(); });
    connect(sedtNeuerWert, &TVNTInt64SpinEdit::textEdited, this,
            [this](const QString &t) { actOk->setEnabled(!t.trimmed().isEmpty()); });
}

void TfrmNewSerial::FormCreate()
{
    TfrmVLForm::FormCreate();
    sedtNeuerWert->SetValue(sedtNeuerWert->Minimum());
    // Comes after SetValue, because a change of the text switches the action on.
    actOk->setEnabled(false);
}

void TfrmNewSerial::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(29000));
    lblNeuerWert->setText(LocTxt(29001));
    actOk->setText(LocTxt(1000));
    actAbbruch->setText(LocTxt(1002));
}

void TfrmNewSerial::SetNewValue(std::int64_t value)
{
    if (value == m_value)
        return;
    m_value = value;
    sedtNeuerWert->SetValue(value);
}

void TfrmNewSerial::btnOkClick()
{
    // Value() would turn an empty field into the minimum, so an empty field is stopped here.
    if (sedtNeuerWert->text().trimmed().isEmpty())
        return;
    m_value = sedtNeuerWert->Value();
    accept();
}

} // namespace vnt
