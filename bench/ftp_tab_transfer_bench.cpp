// The FTP tab's copy (F5) of one 200 MB file up and down, through the main
// window with its progress panel repainting, against `curl -T` and `curl -o` to
// and from the same pyftpdlib server on loopback in the same run. Every round's
// copies, ours and curl's, are compared byte for byte with their source after
// the round (outside its time), each made anew.
// Targets: upload <= 2 x curl -T; download shown beside curl -o.
// Each at least five alternating rounds; the figure is the median of the
// per-round ratios (ours / curl), printed with the load average.
// Needs VNT_FTP_* from scripts/bench (skipped without them).
#include "bench/bench_program.h"
#include "bench/bench_rounds.h"
#include "core/VNTFtp.h"
#include "core/settings/VNTSettings.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace vnt;

namespace {

// 209,715,200 bytes, or 200 blocks of 1 MiB in MakeFile.
constexpr std::int64_t kSize = 200LL << 20;

// An unset variable and an empty one look the same to the caller, which treats both as not given.
std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Writes pseudo-random blocks of 1 MiB from a fixed seed, the last one cut to the rest. The stream
// is flushed and closed when the function returns, so the file is complete before a transfer reads
// it.
void MakeFile(const std::string &path, std::int64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 gen(20261217);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::int64_t left = size; left > 0;) {
        for (auto &w : block)
            w = gen();
        const auto n = std::min<std::int64_t>(left, std::int64_t(block.size() * sizeof(std::uint64_t)));
        out.write(reinterpret_cast<const char *>(block.data()), n);
        left -= n;
    }
}

// Compares in steps of 1 MiB and stops at the first difference. If only one of the files can be
// opened the result is false; check makes sure the copy exists before it asks.
bool SameFile(const std::string &a, const std::string &b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        // Different counts mean that one file ended earlier. The counts are compared first, so the
        // bytes are read only where both buffers were filled.
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
            return false;
    }
    // For two equal files of 200 MiB the 201st read returns 0 bytes and puts both streams in the
    // failed state, which ends the loop and gives true.
    return !x && !y;
}

// Starting the process and waiting for its end are both inside the time. A run that fails or takes
// over ten minutes is reported, and its time is still returned.
double Curl(const QStringList &args)
{
    return bench::TimeIt([&] {
        QProcess p;
        p.start(QStringLiteral("curl"), args);
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            std::printf("curl failed: %s\n", p.readAllStandardError().constData());
    });
}

// F5 on `name` in a pane of the tab, answered Yes; the seconds until the copy ended.
double CopyWithF5(TFtpTab *tab, int pane, const std::string &name)
{
    // The left list shows the server, the right one the local folder; the copy goes from the given
    // pane to the other.
    TFileList *fl = pane == TFtpTab::RemotePane ? tab->flLeft : tab->flRight;
    // Both listed anew: the target's copy of the last round is gone, no overwrite question.
    tab->RefreshPane(TFtpTab::RemotePane);
    tab->RefreshPane(TFtpTab::LocalPane);
    // The source pane is made the active one and its selection emptied first, so that F5 acts on
    // this one file.
    tab->SetFTPWindow(pane);
    fl->ClearSelection();
    fl->SelectItem(QString::fromStdString(name));
    // keyClick delivers the key directly and returns after it was handled. The time covers the
    // copy because the copy ends within that handling, and the callers look for the new file right
    // afterwards.
    return bench::TimeIt([&] { QTest::keyClick(fl->ListBox(), Qt::Key_F5); });
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before QApplication is created, as that loads the platform plugin. A value
    // given from outside is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string host = Env("VNT_FTP_HOST"), port = Env("VNT_FTP_PORT"), user = Env("VNT_FTP_USER"),
                      password = Env("VNT_FTP_PASSWORD"), root = Env("VNT_FTP_ROOT");
    if (host.empty() || port.empty() || root.empty()) {
        std::printf("ftp_tab_transfer_bench: no FTP server (run through scripts/bench); skipped\n");
        return 0;
    }
    // Created before the window and so destroyed after it; the same holds for the temporary
    // folder.
    const bench::TBenchServices services;
    QTemporaryDir local;
    const std::string upName = "tab-up.bin", downName = "tab-down.bin";
    const std::string upSource = local.filePath(QString::fromStdString(upName)).toStdString();
    const std::string downSource = root + "/" + downName;
    MakeFile(upSource, kSize);
    // Same seed and size as the upload source, so the two files hold the same bytes under
    // different names.
    MakeFile(downSource, kSize);
    // The first is a name on the server, the second a full local path.
    const std::string curlUp = "curl-up.bin", curlDown = local.filePath(QStringLiteral("curl-down.bin")).toStdString();
    const QString login = QString::fromStdString(user + ":" + password);
    const QString base = QString::fromStdString("ftp://" + host + ":" + port + "/");

    // Set inside the block that follows, so the window is gone before the files are removed and
    // the program ends.
    int rc = 0;
    {
        TMainOptions options;
        options.SchemaFile = local.filePath(QStringLiteral("schema.vnt")).toStdString();
        options.DefinitionsWhenEmpty = false;
        TfrmMain w(options);
        w.resize(1000, 700);
        w.show();
        (void)QTest::qWaitForWindowExposed(&w);
        w.pcProperties->setCurrentWidget(w.tsFtp);
        TFtpTab *tab = w.FtpTab;
        // The local pane shows the temporary folder: the upload source lies there and the tab's
        // downloads arrive there.
        tab->DirList()->SetCurDir(local.path());
        // The connection fields are filled before Connect is called, the way a user would do it.
        tab->cbeFtpHost->setEditText(QString::fromStdString(host));
        tab->edtFtpPort->setText(QString::fromStdString(port));
        tab->edtFtpUser->setText(QString::fromStdString(user));
        tab->edtFtpPassword->setText(QString::fromStdString(password));
        tab->cbFTPModus->setCurrentIndex(1); // binary
        tab->Ftp().SetProxy(std::string(), 0);
        tab->Connect();
        if (!tab->Ftp().GetConnected()) {
            std::printf("ftp_tab_transfer_bench: connect failed: %s\n", tab->Ftp().LastErrorText.c_str());
            return 1;
        }
        int missing = 0; // rounds whose copy did not arrive
        int differ = 0;  // copies, ours or curl's, that arrived other than their source
        // A copy that is absent is left to the missing counter, so one failed transfer is not
        // counted twice.
        auto check = [&](const std::string &source, const std::string &copy) {
            if (std::filesystem::exists(copy) && !SameFile(source, copy))
                ++differ;
        };
        const bench::TRounds up = bench::RunRounds(
            "upload: 200 MB, the tab's F5 vs curl -T", bench::Rounds(),
            [&] {
                // Without this the file of the round before would still pass the test for arrival
                // below, and the copy would meet an existing target.
                std::filesystem::remove(root + "/" + upName);
                const double t = CopyWithF5(tab, TFtpTab::LocalPane, upName);
                // Looked up directly in the server's folder. This and the comparison come after
                // CopyWithF5 has returned its time, so they do not add to it.
                missing += std::filesystem::exists(root + "/" + upName) ? 0 : 1;
                check(upSource, root + "/" + upName);
                return t;
            },
            [&] {
                std::filesystem::remove(root + "/" + curlUp);
                const double t = Curl({QStringLiteral("-s"), QStringLiteral("-T"), QString::fromStdString(upSource),
                                       QStringLiteral("--user"), login, base + QString::fromStdString(curlUp)});
                missing += std::filesystem::exists(root + "/" + curlUp) ? 0 : 1;
                check(upSource, root + "/" + curlUp);
                return t;
            });
        // The counter goes on through the downloads; this value marks where the uploads ended so
        // that the two can be told apart.
        const int upDiffer = differ;
        const bool upSame = upDiffer == 0;
        // The client alone, without the window's progress: what the window adds to an upload.
        std::vector<double> bare;
        {
            // The handler is taken out for three plain uploads and put back afterwards, since the
            // download rounds are meant to run with the progress display again.
            auto progress = tab->Ftp().OnDownload;
            tab->Ftp().OnDownload = nullptr;
            for (int i = 0; i < 3; ++i)
                bare.push_back(bench::TimeIt([&] {
                    if (!tab->Ftp().WriteFile(upSource, "client-up.bin", true))
                        std::printf("the client's upload failed: %s\n", tab->Ftp().LastErrorText.c_str());
                }));
            tab->Ftp().OnDownload = progress;
        }
        const bench::TRounds down = bench::RunRounds(
            "download: 200 MB, the tab's F5 vs curl -o", bench::Rounds(),
            [&] {
                // The tab saves under the same name in the local folder, so the path follows from
                // the name on the server.
                const std::string copy = local.filePath(QString::fromStdString(downName)).toStdString();
                std::filesystem::remove(copy);
                const double t = CopyWithF5(tab, TFtpTab::RemotePane, downName);
                missing += std::filesystem::exists(copy) ? 0 : 1;
                check(downSource, copy);
                return t;
            },
            [&] {
                std::filesystem::remove(curlDown);
                const double t = Curl({QStringLiteral("-s"), QStringLiteral("-o"), QString::fromStdString(curlDown),
                                       QStringLiteral("--user"), login, base + QString::fromStdString(downName)});
                missing += std::filesystem::exists(curlDown) ? 0 : 1;
                check(downSource, curlDown);
                return t;
            });
        // True when the downloads added no differing copy to those counted for the uploads.
        const bool downSame = differ == upDiffer;
        tab->Disconnect();
        std::printf("upload:    200 MB  ours %.3f s  curl -T %.3f s, medians  median ratio %.2f (target <= 2.00)%s;"
                    "  the client alone %.3f s\n",
                    up.MedianOurs, up.MedianAnchor, up.MedianRatio, upSame ? "" : "  FILES DIFFER", bench::Median(bare));
        std::printf("download:  200 MB  ours %.3f s  curl -o %.3f s, medians  median ratio %.2f%s\n", down.MedianOurs,
                    down.MedianAnchor, down.MedianRatio, downSame ? "" : "  FILES DIFFER");
        if (missing > 0)
            std::printf("%d copies (the tab's or curl's) did not arrive\n", missing);
        if (differ > 0)
            std::printf("%d copies (the tab's or curl's) differ from their source\n", differ);
        // Above 1 the upload is the slower direction: 1.2 s up and 0.8 s down give 1.50. A
        // download time of 0 prints 0 instead of dividing by it.
        std::printf("upload / download through the tab: %.2f\n",
                    down.MedianOurs > 0 ? up.MedianOurs / down.MedianOurs : 0);
        // The upload ratio, the content of all checked copies and their arrival decide the exit
        // code; the download's ratio is only shown.
        rc = up.MedianRatio <= 2.0 && upSame && downSame && missing == 0 ? 0 : 1;
    }
    // These lie in the server's folder and need removing by hand, while the local files go with
    // the temporary folder. Removing a file that is not there is no error.
    for (const std::string &f : {root + "/" + upName, root + "/" + curlUp, root + "/client-up.bin", downSource})
        std::filesystem::remove(f);
    return rc;
}
