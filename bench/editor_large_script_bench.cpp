// Large scripts in an editor tab, each path against a plain QScintilla editor doing
// the same work in the same run:
//
// - a key press at the end of an 8.8 MB script against one in a 10-line script
//   (both in the tab; target: at most 1.2);
// - 200 Page Down in a 57 MB text against a plain editor (target: at most 2);
// - "Script laden" of a 57 MB file of 1,000,000 INSERT lines (read, shown, cut into
//   statements, marked) against the plain editor's setText of the same text
//   (target: at most 3);
// - a breakpoint toggled in a script of 100,000 statements (target: under 50 ms);
// - a replace-all of 100,000 occurrences of a regular expression in the 57 MB text
//   against the text replaced by Qt's regular expressions and put back as one
//   change: peak memory and time of the replace alone, each side in a child
//   process of its own (targets: at most 1.5 and 2);
// - "Script laden" of a 100 MB file of 1,750,000 INSERT lines against setText of
//   the same file into a plain editor, each side in a child process of its own:
//   time, memory kept after the load and peak memory of the load alone (targets:
//   at most 2 each);
// - a replace-all of "needle" (every 10th line) in a script of 20,000 and of
//   200,000 lines loaded with "Script laden" (every statement line marked) against
//   the same replace in the tab in plain mode, and each one's undo (targets: at
//   most 2).
//
// The tab needs a connection for its editor to take keys: the private MariaDB
// server of scripts/bench. VNT_BENCH_LINES scales the large texts down.
#include "bench/bench_rounds.h"
#include "bench/mariadb_bench_def.h"
#include "core/VNTCoreServices.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTSearchDlg.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <cstring>

using namespace vnt;

namespace {

int Lines(int full)
{
    const char *env = std::getenv("VNT_BENCH_LINES");
    const int asked = env ? std::atoi(env) : 0;
    return asked > 0 && asked < full ? asked : full;
}

// INSERT lines of about 57 bytes, `every`-th one holding "needle".
QByteArray Inserts(int lines, int every = 10)
{
    QByteArray s;
    s.reserve(qsizetype(lines) * 58);
    for (int i = 0; i < lines; ++i)
        s += "INSERT INTO artikel VALUES (" + QByteArray::number(i) + ", '" +
             (i % every == 0 ? QByteArray("needle") : QByteArray("thread")) + " text', 3.50);\n";
    return s;
}

// VNT_BENCH_PART=keys|caret|load|loadmem|breakpoint|marked|replace runs one part alone (for a profiler).
bool Part(const char *name)
{
    const char *only = std::getenv("VNT_BENCH_PART");
    return !only || !*only || std::string(only) == name;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The child side of the replace-all: loads the file into a plain editor, replaces
// every "needle" with "pin" (ours through the program's replace, the anchor through
// QScintilla's own find and replace loop) and prints the seconds and the peak
// resident memory of the replace alone (the peak is reset after loading).
long StatusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

int ReplaceChild(const char *mode, const char *file)
{
    QsciScintilla ed;
    ed.setUtf8(true);
    {
        QFile f(QString::fromLocal8Bit(file));
        if (!f.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray bytes = f.readAll();
        ed.SendScintilla(QsciScintilla::SCI_SETTEXT, bytes.constData());
    }
    ed.SendScintilla(QsciScintilla::SCI_DOCUMENTSTART);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    int count = 0;
    const QString pattern = QStringLiteral("needle");
    if (std::string(mode) == "ours") {
        count = ReplaceInEditor(ed, pattern, QStringLiteral("pin"), so::RegExp | so::ReplaceAll, {});
    } else {
        // The plainest whole replace that QScintilla allows: the text taken out,
        // replaced by Qt's regular expressions and put back as one undoable change.
        // (QScintilla's own find and replace loop costs a walk from the text's start
        // per replacement, for its accessibility notices: hours at this size.)
        const QRegularExpression re(pattern);
        QString text = ed.text();
        for (auto it = re.globalMatch(text); it.hasNext(); it.next())
            ++count;
        text.replace(re, QStringLiteral("pin"));
        const QByteArray bytes = text.toUtf8();
        text = QString();
        ed.beginUndoAction();
        ed.SendScintilla(QsciScintilla::SCI_SETTARGETSTART, 0L);
        ed.SendScintilla(QsciScintilla::SCI_SETTARGETEND, long(ed.SendScintilla(QsciScintilla::SCI_GETLENGTH)));
        ed.SendScintilla(QsciScintilla::SCI_REPLACETARGET, long(bytes.size()), bytes.constData());
        ed.endUndoAction();
    }
    std::printf("%.4f %ld %ld %d\n", Seconds(start), StatusKb("VmHWM:"), before, count);
    return count > 0 ? 0 : 1;
}

struct ChildCost {
    double seconds = 0;
    long peakKb = 0, beforeKb = 0, afterKb = 0;
};

// An editor tab on the private server's "mysql" database, as the user has one.
struct TBenchTab {
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> def;
    Ref<IVNTConnection> conn;
    TServerDefinitionV1 tabDef;
    std::unique_ptr<TfraSql> frame;

    bool Make()
    {
        RegisterCoreServices();
        def = bench::MariaDbBenchDefinition(defs);
        conn = Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(def.get(), nullptr));
        if (conn->connect("mysql", 0) != 0) {
            std::fprintf(stderr, "connect failed\n");
            return false;
        }
        SetGlobalSettings(std::make_unique<TSettingsDefinition>());
        TServerDefinitionV1::SetBinder([c = conn](TServerDefinitionV1 &) {
            TServerDefinitionV1::Binding b;
            b.Connection = Ref<IUnknown>(static_cast<IUnknown *>(c.get()));
            return b;
        });
        tabDef.DefName = "bench";
        tabDef.InitConnection();
        tabDef.CurDB = "mysql";
        frame = std::make_unique<TfraSql>();
        frame->resize(900, 700);
        frame->show();
        frame->Init();
        frame->CheckDefinition(&tabDef);
        frame->SetCurSchema(true);
        return true;
    }
    ~TBenchTab()
    {
        frame.reset();
        TServerDefinitionV1::SetBinder({});
        SetGlobalSettings(nullptr);
    }
};

// The child side of the load: "Script laden" of the file in an editor tab (ours)
// or setText of its text into a plain editor (the anchor); prints the seconds, the
// peak resident memory of the load alone, and the resident memory before and after.
int LoadChild(const char *mode, const char *file)
{
    const bool ours = std::string(mode) == "ours";
    TBenchTab tab;
    QsciScintilla plain;
    if (ours) {
        if (!tab.Make())
            return 2;
    } else {
        plain.setUtf8(true);
        plain.resize(900, 700);
        plain.show();
    }
    QApplication::processEvents();
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const long before = StatusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    long lines = 0;
    if (ours) {
        if (!tab.frame->LoadScript(QString::fromLocal8Bit(file)))
            return 1;
        lines = tab.frame->Debugger().GetScriptCount();
    } else {
        QFile f(QString::fromLocal8Bit(file));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        plain.setText(QString::fromUtf8(f.readAll()));
        lines = plain.lines() - 1;
    }
    QApplication::processEvents();
    const double seconds = Seconds(start);
    std::printf("%.4f %ld %ld %ld %ld\n", seconds, StatusKb("VmHWM:"), before, StatusKb("VmRSS:"), lines);
    return lines > 0 ? 0 : 1;
}

ChildCost RunLoadChild(const char *self, const char *mode, const QString &file, long &lines)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(self), {QStringLiteral("--load"), QString::fromLatin1(mode), file});
    ChildCost c;
    lines = 0;
    if (!p.waitForFinished(600000) || p.exitCode() != 0 ||
        std::sscanf(p.readAllStandardOutput().constData(), "%lf %ld %ld %ld %ld", &c.seconds, &c.peakKb, &c.beforeKb,
                    &c.afterKb, &lines) != 5)
        std::fprintf(stderr, "the %s load failed\n", mode);
    return c;
}

ChildCost RunChild(const char *self, const char *mode, const QString &file)
{
    QProcess p;
    p.start(QString::fromLocal8Bit(self), {QStringLiteral("--replace"), QString::fromLatin1(mode), file});
    ChildCost c;
    int count = 0;
    if (!p.waitForFinished(600000) || p.exitCode() != 0 ||
        std::sscanf(p.readAllStandardOutput().constData(), "%lf %ld %ld %d", &c.seconds, &c.peakKb, &c.beforeKb,
                    &count) != 4)
        std::fprintf(stderr, "the %s replace-all failed\n", mode);
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--replace") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return ReplaceChild(argv[2], argv[3]);
    }
    if (argc == 4 && std::string(argv[1]) == "--load") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return LoadChild(argv[2], argv[3]);
    }
    if (bench::Env("VNT_MARIADB_PORT").empty()) {
        std::fprintf(stderr, "no private MariaDB server: start one with scripts/mariadb-server start DIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TBenchTab tab;
    if (!tab.Make())
        return 1;
    std::unique_ptr<TfraSql> &frame = tab.frame;
    QsciScintilla &ed = *frame->smmoSql;
    const int rounds = bench::Rounds();
    QTemporaryDir dir;

    // Key presses: 100 characters typed at the end, in a large and a small script.
    const QString large = QString::fromUtf8(Inserts(Lines(155000)));
    const QString small = QString::fromUtf8(Inserts(10));
    auto typeIn = [&](QsciScintilla &e, const QString &text) {
        e.setText(text);
        e.SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
        e.setFocus();
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(&e, Qt::Key_A);
            QApplication::processEvents();
        }
        return Seconds(start) / 100;
    };
    QsciScintilla plain;
    plain.setUtf8(true);
    plain.resize(900, 700);
    plain.show();
    std::printf("key press: %.1f MB against 10 lines\n", large.size() / 1e6);
    bench::TRounds keys, keysPlain, keysTab, caret, loads;
    if (Part("keys")) {
        // The tab against a plain editor with the same large text, and each one's
        // large text against its small one.
        keys = bench::RunRounds("key press, tab/plain editor, large text", rounds, [&] { return typeIn(ed, large); },
                                [&] { return typeIn(plain, large); });
        keysTab = bench::RunRounds("key press in the tab, large/small text", rounds, [&] { return typeIn(ed, large); },
                                   [&] { return typeIn(ed, small); });
        keysPlain = bench::RunRounds("key press in a plain editor, large/small text", rounds,
                                     [&] { return typeIn(plain, large); }, [&] { return typeIn(plain, small); });
    }

    // Page Down through a 57 MB text.
    const QByteArray huge = Inserts(Lines(1000000));
    const QString hugeText = QString::fromUtf8(huge);
    auto pageDown = [&](QsciScintilla &e) {
        e.setText(hugeText);
        e.SendScintilla(QsciScintilla::SCI_DOCUMENTSTART);
        e.setFocus();
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(&e, Qt::Key_PageDown);
            QApplication::processEvents();
        }
        return Seconds(start);
    };
    std::printf("caret: 200 Page Down in %.1f MB\n", huge.size() / 1e6);
    if (Part("caret"))
        caret = bench::RunRounds("page down", rounds, [&] { return pageDown(ed); }, [&] { return pageDown(plain); });

    // "Script laden" against setText.
    const QString file = dir.filePath("inserts.sql");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(huge);
    }
    auto load = [&] {
        ed.setText(QString());
        frame->SetIsScript(false);
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        if (!frame->LoadScript(file))
            std::fprintf(stderr, "the script did not load\n");
        const double s = Seconds(start);
        if (frame->Debugger().GetScriptCount() == 0)
            std::fprintf(stderr, "the script was not cut\n");
        return s;
    };
    auto setText = [&] {
        plain.setText(QString());
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        plain.setText(QString::fromUtf8(f.readAll()));
        return Seconds(start);
    };
    if (Part("load"))
        loads = bench::RunRounds("script load", rounds, load, setText);

    // A breakpoint toggled at 100,000 statements: the script loaded, the caret in its middle.
    if (Part("breakpoint")) {
        const QString file100k = dir.filePath("inserts100k.sql");
        QFile f(file100k);
        f.open(QIODevice::WriteOnly);
        f.write(Inserts(Lines(100000)));
        f.close();
        frame->LoadScript(file100k);
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const auto start = std::chrono::steady_clock::now();
            emit ed.marginClicked(1, 50000 + i, Qt::NoModifier);
            ms.push_back(Seconds(start) * 1000);
        }
        std::printf("breakpoint toggle at %d statements: median %.2f ms (target: under 50 ms)\n",
                    frame->Debugger().GetScriptCount(), bench::Median(ms));
    }

    // Replace-all and its undo in a loaded script against the tab in plain mode.
    struct MarkedRounds {
        int lines;
        bench::TRounds replace, undo;
    };
    std::vector<MarkedRounds> marked;
    for (const int full : {20000, 200000}) {
        if (!Part("marked"))
            break;
        const int n = Lines(full);
        const QByteArray bytes = Inserts(n);
        const QString text = QString::fromUtf8(bytes);
        const QString scriptFile = dir.filePath(QStringLiteral("marked%1.sql").arg(n));
        {
            QFile f(scriptFile);
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        auto prepare = [&](bool loaded) {
            if (loaded) {
                if (!frame->LoadScript(scriptFile) || frame->Debugger().GetScriptCount() != n)
                    std::fprintf(stderr, "the script did not load\n");
            } else {
                frame->SetIsScript(false);
                ed.setText(text);
            }
            QApplication::processEvents();
        };
        auto replace = [&] {
            if (ReplaceInEditor(ed, QStringLiteral("needle"), QStringLiteral("pin"), so::ReplaceAll, {}) != (n + 9) / 10)
                std::fprintf(stderr, "the replace-all missed occurrences\n");
        };
        auto timedReplace = [&](bool loaded) {
            prepare(loaded);
            const auto start = std::chrono::steady_clock::now();
            replace();
            return Seconds(start);
        };
        auto timedUndo = [&](bool loaded) {
            prepare(loaded);
            replace();
            const auto start = std::chrono::steady_clock::now();
            ed.undo();
            const double s = Seconds(start);
            if (ed.text().size() != text.size())
                std::fprintf(stderr, "the undo did not give the text back\n");
            return s;
        };
        std::printf("replace-all in a loaded script of %d lines against plain mode\n", n);
        MarkedRounds m{n, {}, {}};
        m.replace = bench::RunRounds("replace-all, loaded/plain", rounds, [&] { return timedReplace(true); },
                                     [&] { return timedReplace(false); });
        m.undo = bench::RunRounds("undo of the replace-all, loaded/plain", rounds, [&] { return timedUndo(true); },
                                  [&] { return timedUndo(false); });
        marked.push_back(std::move(m));
    }

    // "Script laden" of 100 MB against setText, each in a child process: time, memory
    // kept and peak memory of the load. Each round checks the statements cut and
    // the lines shown against the file's lines.
    std::vector<double> loadTime, loadKept, loadPeak;
    bool loadsDisagree = false;
    if (Part("loadmem")) {
        const int n = Lines(1750000);
        const QString bigFile = dir.filePath(QStringLiteral("inserts100.sql"));
        {
            QFile f(bigFile);
            f.open(QIODevice::WriteOnly);
            f.write(Inserts(n));
        }
        std::printf("script load of %.1f MB in child processes, load average %s\n",
                    double(QFileInfo(bigFile).size()) / 1e6, bench::LoadAverage().c_str());
        for (int i = 0; i < rounds; ++i) {
            ChildCost o, a;
            long cut = 0, shown = 0;
            if (i % 2) {
                o = RunLoadChild(argv[0], "ours", bigFile, cut);
                a = RunLoadChild(argv[0], "anchor", bigFile, shown);
            } else {
                a = RunLoadChild(argv[0], "anchor", bigFile, shown);
                o = RunLoadChild(argv[0], "ours", bigFile, cut);
            }
            if (cut != n || shown != n) {
                std::fprintf(stderr, "round %d: %ld statements cut, %ld lines shown of %d\n", i + 1, cut, shown, n);
                loadsDisagree = true;
            }
            const double kept = double(o.afterKb - o.beforeKb) / double(std::max(1L, a.afterKb - a.beforeKb));
            const double peak = double(o.peakKb - o.beforeKb) / double(std::max(1L, a.peakKb - a.beforeKb));
            std::printf("  script load round %d: ours %.2f s, kept +%ld MB, peak +%ld MB; setText %.2f s, kept +%ld MB, "
                        "peak +%ld MB; ratios time %.2f, kept %.2f, peak %.2f (load %s)\n",
                        i + 1, o.seconds, (o.afterKb - o.beforeKb) / 1024, (o.peakKb - o.beforeKb) / 1024, a.seconds,
                        (a.afterKb - a.beforeKb) / 1024, (a.peakKb - a.beforeKb) / 1024,
                        o.seconds / std::max(a.seconds, 1e-9), kept, peak, bench::LoadAverage().c_str());
            std::fflush(stdout);
            loadTime.push_back(o.seconds / std::max(a.seconds, 1e-9));
            loadKept.push_back(kept);
            loadPeak.push_back(peak);
        }
    }

    // Replace-all in child processes: peak memory and time.
    std::vector<double> memRatios, timeRatios;
    for (int i = 0; i < rounds && Part("replace"); ++i) {
        ChildCost o, a;
        if (i % 2) {
            o = RunChild(argv[0], "ours", file);
            a = RunChild(argv[0], "anchor", file);
        } else {
            a = RunChild(argv[0], "anchor", file);
            o = RunChild(argv[0], "ours", file);
        }
        std::printf("  replace-all round %d: ours %.2f s, peak %ld MB (%ld MB before), QScintilla %.2f s, peak %ld MB "
                    "(%ld MB before)\n",
                    i + 1, o.seconds, o.peakKb / 1024, o.beforeKb / 1024, a.seconds, a.peakKb / 1024, a.beforeKb / 1024);
        memRatios.push_back(double(o.peakKb) / double(a.peakKb));
        timeRatios.push_back(o.seconds / a.seconds);
    }
    std::printf("\nresults (median of per-round ratios, load %s):\n", bench::LoadAverage().c_str());
    std::printf("  key press, tab/plain editor:   %.2f\n", keys.MedianRatio);
    std::printf("  key press, large/small, tab:   %.2f (target 1.2)\n", keysTab.MedianRatio);
    std::printf("  key press, large/small, plain: %.2f\n", keysPlain.MedianRatio);
    std::printf("  page down, tab/plain editor:   %.2f (target 2)\n", caret.MedianRatio);
    std::printf("  script load, tab/setText:      %.2f (target 3)\n", loads.MedianRatio);
    std::printf("  script load 100 MB, time:      %.2f (target 2)\n", bench::Median(loadTime));
    std::printf("  script load 100 MB, kept:      %.2f (target 2)\n", bench::Median(loadKept));
    std::printf("  script load 100 MB, peak:      %.2f\n", bench::Median(loadPeak));
    for (const auto &m : marked) {
        std::printf("  replace-all, loaded/plain, %d lines: %.2f (%.3f s / %.3f s, target 2)\n", m.lines,
                    m.replace.MedianRatio, m.replace.MedianOurs, m.replace.MedianAnchor);
        std::printf("  undo, loaded/plain, %d lines:        %.2f (%.3f s / %.3f s, target 2)\n", m.lines,
                    m.undo.MedianRatio, m.undo.MedianOurs, m.undo.MedianAnchor);
    }
    std::printf("  replace-all peak memory:       %.2f (target 1.5)\n", bench::Median(memRatios));
    std::printf("  replace-all time:              %.2f (target 2)\n", bench::Median(timeRatios));
    if (loadsDisagree)
        std::fprintf(stderr, "the script loads did not cut and show every line of the file\n");
    return loadsDisagree ? 1 : 0;
}
