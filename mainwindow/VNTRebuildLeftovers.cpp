/*
 * Shows the table rebuilds that were left unfinished on a server and carries out the user's
 * choice. OfferRebuildPutBack gets the rows from the connection's meta data and passes them to the
 * dialog, whose result code decides what follows. The rows are either put back one by one on a
 * cloned connection, handed over as files to open, or left as they are. Row 0 holds titles, so
 * loops start at 1.
 */
#include "mainwindow/VNTRebuildLeftovers.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTQtText.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "ui/VNTPrompter.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

namespace {

QString Text(int id) { return Q(ProgramText(id)); }

} // namespace

TfrmRebuildLeftovers::TfrmRebuildLeftovers(QWidget *parent, const QString &server, const TData &rows)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRebuildLeftovers"));
    setWindowTitle(Q(FillText(ProgramText(63806), server.toStdString())));
    lblInfo = new QLabel(Text(63807), this);
    lblInfo->setWordWrap(true);
    lbTables = new QListWidget(this);
    lbTables->setObjectName(QStringLiteral("lbTables"));
    // Columns 1 to 3 are read, so a shorter row is left out, as it is in the loops of
    // OfferRebuildPutBack.
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (rows[r].size() >= 4)
            lbTables->addItem(Q(FillText(FillText(FillText(ProgramText(63808), rows[r][2]), rows[r][1]), rows[r][3])));
    auto *buttons = new QDialogButtonBox(this);
    btnPutBack = buttons->addButton(Text(63809), QDialogButtonBox::AcceptRole);
    btnPutBack->setObjectName(QStringLiteral("btnPutBack"));
    btnPutBack->setDefault(true);
    btnOpen = buttons->addButton(Text(63810), QDialogButtonBox::ActionRole);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnLater = buttons->addButton(Text(63811), QDialogButtonBox::RejectRole);
    btnLater->setObjectName(QStringLiteral("btnLater"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An ActionRole button triggers neither accepted nor rejected, so it needs its own connection.
    // OpenFiles is 2, apart from Rejected (0) and Accepted (1).
    connect(btnOpen, &QPushButton::clicked, this, [this] { done(OpenFiles); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblInfo);
    layout->addWidget(lbTables, 1);
    layout->addWidget(buttons);
    resize(620, 300);
}

void OfferRebuildPutBack(QWidget *parent, IVNTConnection &conn, const QString &server,
                         const std::function<void(const QString &)> &report,
                         const std::function<void(const QString &)> &openFile)
{
    Ref<IVNTConnectionMeta> meta = conn.GetMeta();
    TData rows;
    // A single row is only the titles, so no dialog appears; three rows mean two tables.
    if (!meta || meta->ListRebuildLeftovers(rows) != 0 || rows.size() < 2)
        return;
    TfrmRebuildLeftovers dlg(parent, server, rows);
    const int answer = Prompter().ExecDialog(dlg);
    if (answer == TfrmRebuildLeftovers::OpenFiles) {
        for (std::size_t r = 1; r < rows.size(); ++r)
            if (rows[r].size() >= 4)
                openFile(Q(rows[r][3]));
        return;
    }
    if (answer != QDialog::Accepted)
        return;
    // Each in its own database, without moving the connection the user works on.
    Ref<IVNTConnection> clone;
    conn.CloneConnection(clone);
    // Without a working clone the loop still runs and reports each table as failed.
    if (clone && !clone->GetConnected() && clone->connect("", 0) != 0)
        clone = nullptr;
    Ref<IVNTConnectionMeta> cloneMeta = clone ? clone->GetMeta() : nullptr;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() < 4)
            continue;
        // For the messages only: "stores" and "customer" become "stores:customer". The put-back
        // itself goes by column 0.
        const std::string table = rows[r][1] + ":" + rows[r][2];
        std::string failure;
        if (cloneMeta && cloneMeta->PutBackRebuild(rows[r][0], failure) == 0) {
            report(Q(FillText(ProgramText(63812), table)));
            continue;
        }
        // The clone's error text fills in when the call gave no reason. A failed table does not
        // stop the next one.
        if (failure.empty() && clone)
            clone->GetErrorText(failure);
        report(Q(FillText(FillText(ProgramText(63813), table), TrimEx(failure))));
    }
    if (clone)
        clone->Disconnect();
}

} // namespace vnt
