/*
 * Asks for a row count in a spin box and ends accepted only when btnOkClick finds a number above
 * 0, which GetAnzahl then returns; Enter in the field takes the same path as a click on OK.
 */
#include "workbench/VNTLimit.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <climits>

namespace vnt {

TVNTSpinEdit::TVNTSpinEdit(QWidget *parent) : QSpinBox(parent)
{
    // QSpinBox stops at 99 by default, so the upper bound has to be raised. 0 stays in range as
    // the starting value, and btnOkClick refuses it.
    setRange(0, INT_MAX); // no bounds
}

void TVNTSpinEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        emit Return();
    QSpinBox::keyPressEvent(event);
}

TfrmLimit::TfrmLimit(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmLimit"))
{
    resize(165, 66);
    auto *grid = new QGridLayout(this);
    lblAnzahl = new QLabel(this);
    seAnzahl = new TVNTSpinEdit(this);
    seAnzahl->setObjectName("seAnzahl");
    seAnzahl->setValue(0);
    btnOk = new QPushButton(this);
    btnOk->setDefault(true);
    btnAbbruch = new QPushButton(this);
    grid->addWidget(lblAnzahl, 0, 0);
    grid->addWidget(seAnzahl, 0, 1);
    grid->addWidget(btnOk, 1, 0);
    grid->addWidget(btnAbbruch, 1, 1);
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnAbbruch, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(seAnzahl, &TVNTSpinEdit::Return, btnOk, &QPushButton::click);
}

int TfrmLimit::GetAnzahl() const { return seAnzahl->value(); }

void TfrmLimit::btnOkClick()
{
    // An emptied field can still report its earlier number through value(), so the text is tested
    // as well.
    if (seAnzahl->cleanText().trimmed().isEmpty() || seAnzahl->value() <= 0) {
        seAnzahl->setFocus();
        return;
    }
    done(QDialog::Accepted);
}

void TfrmLimit::InitLanguage()
{
    auto text = [this](int id, const char *fallback) {
        const QString t = LocTxt(id);
        return t.isEmpty() ? QString::fromUtf8(fallback) : t;
    };
    setWindowTitle(text(12000, "Zeilenanzahl"));
    lblAnzahl->setText(text(12001, "Anzahl:"));
    // The ampersand makes the first letter of the label its Alt shortcut.
    btnOk->setText("&" + text(1000, "Ok"));
    btnAbbruch->setText("&" + text(1002, "Abbrechen"));
}

} // namespace vnt
