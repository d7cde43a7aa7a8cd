// The FTP tab's copy, move, new folder and delete, with the overwrite answers
// kept for one operation, and the progress panel of a transfer.
#include "mainwindow/VNTFtpTab.h"

#include "core/VNTFtp.h"
#include "core/VNTQtText.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace vnt {

namespace {

// The entries an operation works on: the marked ones from the last to the
// first, else the focused one; never the parent entry.
std::vector<TFindData> Chosen(TFileList *fl, std::vector<int> *positions = nullptr)
{
    // Entries are copied, so the operation does not depend on the pane's list staying unchanged
    // while it runs. Positions, when asked for, get one index per copied entry in the same order.
    std::vector<TFindData> out;
    auto take = [&](int i) {
        if (fl->Item(i).Name == "..")
            return;
        out.push_back(fl->Item(i));
        if (positions)
            positions->push_back(i);
    };
    if (fl->GetSelCount() == 0) {
        if (fl->ItemIndex() >= 0)
            take(fl->ItemIndex());
    } else {
        for (int i = fl->Count() - 1; i >= 0; --i)
            if (fl->GetSelected(i))
                take(i);
    }
    return out;
}

// A marked-count or single-name question of the operation's text.
QString Question(int countId, int nameId, TFileList *fl, const std::vector<TFindData> &entries)
{
    // The entries must not be empty, because front() is read here. Both callers return on an empty
    // choice before they build the question.
    if (fl->GetSelCount() == 0)
        return MwTxt(nameId).replace(QLatin1String("%s"), Q(entries.front().Name));
    return MwTxt(countId).replace(QLatin1String("%d"), QString::number(fl->GetSelCount()));
}

} // namespace

TFtpProgressText FtpProgressTexts(std::uint64_t bytes, std::uint64_t total, std::int64_t elapsedMs)
{
    TFtpProgressText t;
    t.Bytes = Q(CalcSizeStr(static_cast<std::int64_t>(bytes))) + QLatin1Char(' ') + MwTxt(4241);
    // At least 1 ms is assumed, so the speed division below cannot divide by zero.
    const double ms = static_cast<double>(std::max<std::int64_t>(1, elapsedMs));
    // Bytes per millisecond are turned into units of 1024 bytes per second: 1048576 bytes in 2000
    // ms give 512.00.
    if (bytes >= 1024)
        t.Speed = QString::asprintf("%8.2f", static_cast<double>(bytes) / ms / 1024.0 * 1000.0) + QLatin1Char(' ') +
                  MwTxt(4242);
    if (bytes == 0) {
        t.Time = QStringLiteral("???");
        return t;
    }
    // Both values are unsigned, so the subtraction would wrap once more bytes arrived than the
    // listing announced; nothing is left to wait for then.
    const double left = total > bytes ? static_cast<double>(total - bytes) : 0.0;
    // The rest is assumed to run at the average speed so far: 1048576 of 3145728 bytes in 2000 ms
    // leave 4 seconds.
    double seconds = ms * left / static_cast<double>(bytes) / 1000.0;
    int unit = 4245;
    // The limits are strict, so exactly 3600 seconds still count as 60 minutes, while 5400 become
    // 1.5 and are shown as 2.
    if (seconds > 3600) {
        seconds /= 3600;
        unit = 4243;
    } else if (seconds > 60) {
        seconds /= 60;
        unit = 4244;
    }
    // The half added and then rounded to even, as the panel always showed it.
    const double shown = std::max(0.0, std::nearbyint(seconds + 0.5));
    t.Time = QString::number(static_cast<long long>(shown)) + QLatin1Char(' ') + MwTxt(unit);
    return t;
}

// The state of one copy or move, passed from entry to entry. Kept carries the last overwrite
// answer, so an answer meant for all entries lasts until the operation ends and no longer.
struct TFtpTab::TOperation {
    bool Move = false;
    int From = 0; // source pane
    bool Binary = true;
    int Kept = owNone;
};

// The separator follows the style of the current remote folder: with a slash in it "/pub" gives
// "/pub/a.txt", otherwise a backslash is used. In the transfer code this path serves questions and
// messages; the client calls get bare names.
QString TFtpTab::RemotePath(const std::string &name) const
{
    const QString dir = Q(m_ftp->CurrentDir);
    const QString sep = dir.contains(QLatin1Char('/')) ? QStringLiteral("/") : QStringLiteral("\\");
    return (dir.endsWith(sep) ? dir : dir + sep) + Q(name);
}

// A folder already ending in a slash, such as the root, gets no second one.
QString TFtpTab::LocalPath(const std::string &name) const
{
    const QString dir = m_dirList->Path();
    return (dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/')) + Q(name);
}

QString TFtpTab::Describe(const TFindData &fd) const
{
    const QDateTime t =
        QDateTime::fromSecsSinceEpoch(DateTimeToUnixTime(fd.WriteTime), Qt::UTC).toLocalTime();
    return QString::number(fd.Size) + QLatin1Char(' ') + MwTxt(4241) + QStringLiteral(", ") +
           t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

void TFtpTab::CopyOrMove(bool move)
{
    // The busy test matters because a running transfer processes events, so a second click can
    // arrive here before the first operation has returned.
    if (m_busy || !m_ftp->GetConnected())
        return;
    TOperation op;
    op.Move = move;
    // Direction and mode are fixed now; changing the active pane or the mode box during the
    // transfer does not affect the remaining entries.
    op.From = m_pane;
    op.Binary = cbFTPModus->currentIndex() != 0;
    TFileList *source = Pane(op.From);
    const std::vector<TFindData> entries = Chosen(source);
    if (entries.empty())
        return;
    if (!Ask(move ? Question(4254, 4255, source, entries) : Question(4256, 4257, source, entries)))
        return;
    SetBusy(true);
    Permission();
    // Only Stop ends the loop. A file that failed has reported its error and the next entry is
    // still tried.
    for (const TFindData &e : entries)
        if (TransferOne(op, e) == TStep::Stop)
            break;
    SetBusy(false);
    // The pointer refers to an element of the local entries, so it must be cleared before this
    // method returns.
    m_current = nullptr;
    // The panes are 0 and 1, so 1 - From is the other one. The source pane changes only on a move
    // and is listed again only then.
    ListPane(1 - op.From);
    if (move)
        ListPane(op.From);
    Permission();
}

TFtpTab::TStep TFtpTab::TransferOne(TOperation &op, const TFindData &source)
{
    const int to = 1 - op.From;
    const bool toLocal = to == LocalPane;
    std::string target = source.Name;
    const TFindData *existing = nullptr;
    // Existing entries come from the target pane's loaded items. Case is ignored, so "Readme.TXT"
    // collides with "readme.txt".
    for (const TFindData &t : Pane(to)->Items())
        if (t.Name != ".." && QString::compare(Q(t.Name), Q(target), Qt::CaseInsensitive) == 0)
            existing = &t;
    if (existing) {
        // Answers for a single entry are asked again at the next collision; owOverwriteOlder,
        // owSkipAll and owOverwriteAll stay in Kept and are applied without a question.
        if (op.Kept == owNone || op.Kept == owOverwrite || op.Kept == owSkip || op.Kept == owRename) {
            const QString there = toLocal ? LocalPath(existing->Name) : RemotePath(existing->Name);
            const QString here = toLocal ? RemotePath(source.Name) : LocalPath(source.Name);
            op.Kept = OverwriteConfirmation(there, Describe(*existing), here, Describe(source));
        }
        switch (op.Kept) {
        case owSkip:
        case owSkipAll: return TStep::Next;
        case owOverwriteOlder:
            // Only a strictly older target is replaced; equal times skip the entry.
            if (!(existing->WriteTime < source.WriteTime))
                return TStep::Next;
            break;
        case owRename: {
            QString name = Q(source.Name);
            // Cancelling the name box ends the whole operation, not just this entry.
            if (!AskText || !AskText(MwTxt(1), MwTxt(131), name))
                return TStep::Stop;
            target = Std(name);
            break;
        }
        case owOverwrite:
        case owOverwriteAll: break;
        default: return TStep::Stop;
        }
    }
    TransferFile(op, source, target);
    return TStep::Next;
}

bool TFtpTab::TransferFile(TOperation &op, const TFindData &source, const std::string &target)
{
    // Names from the server or typed by the user never lead out of the chosen folder.
    for (const std::string *name : {&source.Name, &target}) {
        if (!IsSafeRemoteName(*name)) {
            Fail(MwTxt(62630).replace(QLatin1String("%s"), Q(*name)));
            return false;
        }
    }
    // FtpFileStart reads the expected size from here, so it must be set before the client starts
    // the transfer.
    m_current = &source;
    if (op.From == RemotePane) {
        const QString local = LocalPath(target);
        if (!m_ftp->ReadFile(source.Name, Std(local), op.Binary)) {
            Fail(Q(m_ftp->LastErrorText));
            return false;
        }
        if (!op.Move) {
            // An entry without a positive write time leaves the local copy's date alone.
            if (source.WriteTime > 0)
                m_dirList->SetFileDate(Q(target), 2, source.WriteTime);
            return true;
        }
        // The source goes only once the copy is whole.
        const QFileInfo copy(local);
        // Sizes are compared in binary mode only, since a text transfer may change line ends and
        // with them the length.
        if (!copy.isFile() || (op.Binary && copy.size() != source.Size)) {
            Fail(MwTxt(62631).replace(QLatin1String("%s"), RemotePath(source.Name)));
            return false;
        }
        if (!m_ftp->DeleteFile(source.Name)) {
            Fail(Q(m_ftp->LastErrorText));
            return false;
        }
        return true;
    }
    const QString local = LocalPath(source.Name);
    if (!m_ftp->WriteFile(Std(local), target, op.Binary)) {
        Fail(Q(m_ftp->LastErrorText));
        return false;
    }
    if (!op.Move)
        return true;
    // The server is listed afresh before the local source is deleted. The target must be present
    // under its exact name, be no directory and, in binary mode, have the same size: 4096 bytes on
    // the server for a local file of 5000 keep the source.
    TFindDataList there;
    bool whole = m_ftp->ListDirectory(&there, true);
    const auto it = std::find_if(there.begin(), there.end(), [&](const TFindData &f) { return f.Name == target; });
    whole = whole && it != there.end() && !it->IsDirectory() && (!op.Binary || it->Size == QFileInfo(local).size());
    if (!whole) {
        Fail(MwTxt(62631).replace(QLatin1String("%s"), local));
        return false;
    }
    if (!m_dirList->DeleteFile(Q(source.Name))) {
        Fail(m_dirList->LastErrorText());
        return false;
    }
    return true;
}

void TFtpTab::CreateDir()
{
    // The pane is remembered before the input box opens, so the folder is created and listed in
    // the pane that was active at the start.
    const int pane = m_pane;
    if (m_busy || (pane == RemotePane && !m_ftp->GetConnected()))
        return;
    QString name;
    const bool ok = AskText && AskText(MwTxt(4239), MwTxt(4240), name);
    Pane(pane)->ListBox()->setFocus();
    if (!ok || name.isEmpty())
        return;
    bool made;
    if (pane == LocalPane) {
        made = m_dirList->CreateDir(LocalPath(Std(name)));
        if (!made)
            Fail(m_dirList->LastErrorText());
    } else {
        // Only the remote branch uses the FTP client, so only it marks the tab busy.
        SetBusy(true);
        made = m_ftp->CreateDir(Std(name));
        SetBusy(false);
        if (!made)
            Fail(Q(m_ftp->LastErrorText));
    }
    if (made)
        ListPane(pane);
    Permission();
}

void TFtpTab::Delete()
{
    const int pane = m_pane;
    TFileList *fl = Pane(pane);
    // Deleting is refused while a name in the list is being edited.
    if (m_busy || fl->GetEditing() || (pane == RemotePane && !m_ftp->GetConnected()))
        return;
    std::vector<int> positions;
    const std::vector<TFindData> entries = Chosen(fl, &positions);
    if (entries.empty() || !Ask(Question(4253, 4246, fl, entries)))
        return;
    const int focus = fl->ItemIndex();
    SetBusy(true);
    for (size_t n = 0; n < entries.size(); ++n) {
        const TFindData &e = entries[n];
        bool ok;
        if (pane == RemotePane) {
            ok = e.IsDirectory() ? m_ftp->RemoveDir(e.Name) : m_ftp->DeleteFile(e.Name);
            if (!ok)
                Fail(Q(m_ftp->LastErrorText));
        } else {
            ok = e.IsDirectory() ? m_dirList->RemoveDir(Q(e.Name)) : m_dirList->DeleteFile(Q(e.Name));
            if (!ok) {
                Fail(m_dirList->LastErrorText());
            } else {
                // Positions run from the last to the first: earlier ones stay valid.
                TFindDataList items = fl->Items();
                // With positions 7, 4 and 2, erasing 7 leaves 4 and 2 pointing at the same
                // entries. An entry that could not be deleted stays listed.
                items.erase(items.begin() + positions[n]);
                fl->SetItems(items);
                // The focus keeps its index where possible: deleting the last of ten entries moves
                // it from 9 to 8, and an emptied list gets -1.
                fl->SetItemIndex(std::min(focus, fl->Count() - 1));
            }
        }
    }
    SetBusy(false);
    // The remote pane is not edited entry by entry; one new listing after the loop shows what is
    // left.
    if (pane == RemotePane) {
        ListPane(RemotePane);
        fl->SetItemIndex(std::min(focus, fl->Count() - 1));
    }
    Permission();
}

// ---- progress ----

void TFtpTab::FtpFileStart(bool upload)
{
    // A cancel request left from an earlier transfer must not stop this one at its first block.
    m_cancel = false;
    m_ticks.start();
    lblFtpSpeed->clear();
    lblFtpBytes->setText(QStringLiteral("0"));
    lblFtpTime->setText(QStringLiteral("???"));
    // The entry being transferred, which need not be the focused one when several are marked.
    const TFileList *from = Pane(upload ? LocalPane : RemotePane);
    const int focus = from->ItemIndex();
    const std::int64_t size = m_current ? m_current->Size : focus >= 0 ? from->Items()[focus].Size : 0;
    m_total = static_cast<std::uint64_t>(std::max<std::int64_t>(0, size));
    m_barShift = 0;
    // The progress bar takes int values, so large sizes are halved until they fit: 5000000000
    // bytes need a shift of 2, giving a maximum of 1250000000.
    while ((m_total >> m_barShift) > static_cast<std::uint64_t>(INT_MAX))
        ++m_barShift;
    pbFtp->setRange(0, static_cast<int>(m_total >> m_barShift));
    pbFtp->setValue(0);
    pnlDownload->show();
}

void TFtpTab::FtpFileDownload(std::uint32_t bytes, bool &doBreak)
{
    // Events run first, so a click on Cancel can set m_cancel before it is handed to the client at
    // the end of this same call.
    QCoreApplication::processEvents();
    const TFtpProgressText t = FtpProgressTexts(bytes, m_total, m_ticks.elapsed());
    lblFtpBytes->setText(t.Bytes);
    if (!t.Speed.isEmpty())
        lblFtpSpeed->setText(t.Speed);
    lblFtpTime->setText(t.Time);
    const auto pos = static_cast<std::uint64_t>(bytes) >> m_barShift;
    // The position uses the same shift as the range. A count beyond the expected size leaves the
    // bar where it was.
    if (pos <= static_cast<std::uint64_t>(pbFtp->maximum()))
        pbFtp->setValue(static_cast<int>(pos));
    doBreak = m_cancel;
}

void TFtpTab::FtpFileEnd()
{
    pnlDownload->hide();
}

} // namespace vnt
