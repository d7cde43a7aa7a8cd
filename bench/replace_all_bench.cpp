// Replace-all in an editor holding 20,000 lines (about 740 KB, some of them with
// multi-byte characters) against an anchor that does the same work on the same text
// without an editor: one QString replace over a regular expression. At least five
// rounds, alternating which goes first; prints each round, the median of the
// per-round ratios and the load average, and the median time of ours against its
// target.
#include "bench/bench_rounds.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTSearchDlg.h"

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vnt;

namespace {

constexpr int kLines = 20000;
constexpr double kTarget = 0.5; // seconds

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

QString script()
{
    QString s;
    for (int i = 0; i < kLines; ++i)
        s += QStringLiteral("SELECT ä FROM artikel WHERE n=%1;\n").arg(i);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = bench::Rounds(argc > 1 ? std::atoi(argv[1]) : 5);
    const QString text = script();
    const QString find = QStringLiteral("artikel");
    const QString with = QStringLiteral("artikel_alt");
    QString expected = text;
    expected.replace(find, with);

    QsciScintilla ed;
    ed.setUtf8(true);
    ed.resize(800, 600);
    ed.show();
    QApplication::processEvents();

    bool ok = true;
    const bench::TRounds r = bench::RunRounds(
        "replace-all in the editor vs QString::replace", rounds,
        [&] {
            ed.setText(text);
            ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0L, 0L);
            const auto start = std::chrono::steady_clock::now();
            const int n = ReplaceInEditor(ed, find, with, so::ReplaceAll, nullptr);
            const double secs = seconds(start);
            ok = ok && n == kLines && ed.text() == expected;
            return secs;
        },
        [&] {
            QString copy = text;
            copy.detach();
            const auto start = std::chrono::steady_clock::now();
            const QRegularExpression re(QRegularExpression::escape(find),
                                        QRegularExpression::UseUnicodePropertiesOption |
                                            QRegularExpression::CaseInsensitiveOption);
            copy.replace(re, with);
            const double secs = seconds(start);
            ok = ok && copy == expected;
            return secs;
        });
    const double t = r.MedianOurs;
    std::printf("text: %d lines, %lld bytes, %d replacements\n", kLines,
                static_cast<long long>(text.toUtf8().size()), kLines);
    std::printf("replace-all (median)          : %.3f s (target < %.1f s)%s\n", t, kTarget,
                t < kTarget ? "" : "  MISSED");
    std::printf("anchor QString::replace       : %.4f s (median)\n", r.MedianAnchor);
    std::printf("ratio ours/anchor (median of the rounds): %.1f\n", r.MedianRatio);
    std::printf("load average                  : %s\n", bench::LoadAverage().c_str());
    if (!ok)
        std::fprintf(stderr, "replace-all gave another text than the anchor\n");
    return ok ? 0 : 1;
}
