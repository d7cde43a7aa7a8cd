/*
 * Offers to put back the originals of routines a server still holds in their debug version.
 * OfferDebugLeftoverRestore fetches the rows, shows them in TfrmDebugLeftovers and, once the
 * dialog is accepted, walks the same rows again on a clone of the connection. Row 0 holds the
 * titles; from row 1 on the columns are database, kind, name and state, and both the list and the
 * restore read them by these positions.
 */
#include "mainwindow/VNTDebugLeftovers.h"

#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnection.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

namespace {

QString KindCaption(const std::string &kind)
{
    if (kind == kind::ProcProc)
        return QStringLiteral("Prozedur");
    if (kind == kind::FuncProc)
        return QStringLiteral("Funktion");
    if (kind == kind::Trigger)
        return QStringLiteral("Trigger");
    // Any kind but the three above ends here, so a new kind needs its own test before this line.
    return QStringLiteral("Ereignis");
}

} // namespace

TfrmDebugLeftovers::TfrmDebugLeftovers(QWidget *parent, const QString &server, const TData &rows) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDebugLeftovers"));
    setWindowTitle(UiText(69410).arg(server));
    lblInfo = new QLabel(UiText(69411), this);
    lblInfo->setWordWrap(true);
    lbRoutines = new QListWidget(this);
    lbRoutines->setObjectName(QStringLiteral("lbRoutines"));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // Index 3 is read below, so a shorter row is left out; the restore skips the same rows and
        // so touches nothing the list did not show.
        if (rows[r].size() < 4)
            continue;
        const QString state = rows[r][3] == "missing"   ? UiText(69412)
                              : rows[r][3] == "remains" ? UiText(69413)
                                                        : QStringLiteral("Debug-Version");
        lbRoutines->addItem(QStringLiteral("%1.%2 (%3, %4)")
                                .arg(Q(rows[r][0]), Q(rows[r][2]), KindCaption(rows[r][1]), state));
    }
    auto *buttons = new QDialogButtonBox(this);
    btnRestore = buttons->addButton(QStringLiteral("Wiederherstellen"), QDialogButtonBox::AcceptRole);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setDefault(true);
    btnLater = buttons->addButton(QStringLiteral("Nicht jetzt"), QDialogButtonBox::RejectRole);
    btnLater->setObjectName(QStringLiteral("btnLater"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblInfo);
    layout->addWidget(lbRoutines, 1);
    layout->addWidget(buttons);
    resize(520, 300);
}

void OfferDebugLeftoverRestore(QWidget *parent, IVNTConnection &conn, const QString &server,
                               const std::function<void(const QString &)> &report)
{
    TData rows;
    // With the titles in row 0, fewer than two rows means no leftovers; a failed query ends here
    // too, without a message.
    if (conn.ListDebugLeftovers(rows) != 0 || rows.size() < 2)
        return;
    TfrmDebugLeftovers dlg(parent, server, rows);
    if (Prompter().ExecDialog(dlg) != QDialog::Accepted)
        return;
    // Each in its own database, without moving the connection the user works on.
    Ref<IVNTConnection> clone;
    conn.CloneConnection(clone);
    // Without a connected clone the loop still runs: rc then starts at -1 and every complete row
    // gets its failure line.
    if (clone && !clone->GetConnected() && clone->connect("", 0) != 0)
        clone = nullptr;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() < 4)
            continue;
        const std::string &db = rows[r][0], &kind = rows[r][1];
        std::string name = rows[r][2], original, error;
        int routineId = 0;
        TIntVector positions;
        int rc = clone ? clone->SelectDB(db) : -1;
        // Runs only once the routine's database is selected; a failure is reported for this row
        // and the loop goes on with the next.
        if (rc == 0)
            rc = clone->CreateOriginalVersion(kind, name, routineId, false, positions, original);
        if (rc == 0) {
            report(UiText(69414).arg(Q(db), Q(rows[r][2])));
            continue;
        }
        std::string info;
        if (clone) {
            clone->GetErrorText(error);
            clone->GetCmdInfo(info);
        }
        report(UiText(69415)
                   .arg(Q(db), Q(rows[r][2]), Q(error), Q(info).trimmed()));
    }
    if (clone)
        clone->Disconnect();
}

} // namespace vnt
