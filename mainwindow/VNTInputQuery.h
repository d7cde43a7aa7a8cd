#pragma once
// A text asked in a small modal dialog ("frmInputQuery", its edit "edtValue"),
// run through the prompter so tests can answer it; false when cancelled.
class QString;
class QWidget;

namespace vnt {

bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value);

} // namespace vnt
