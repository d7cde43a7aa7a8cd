// Replace-all in an editor holding 20,000 lines (about 740 KB, some of them with
// multi-byte characters) against an anchor that does the same work on the same text
// without an editor: one QString replace over a regular expression. Five rounds,
// ours and the anchor alternating; prints each round, the median of the per-round
// ratios and the load average, and the median time of ours against its target.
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Five rounds unless told otherwise (a slow build measured once).
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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

    std::vector<double> ours, anchor, ratios;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        ed.setText(text);
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, 0L, 0L);
        auto start = std::chrono::steady_clock::now();
        const int n = ReplaceInEditor(ed, find, with, so::ReplaceAll, nullptr);
        ours.push_back(seconds(start));
        ok = ok && n == kLines && ed.text() == expected;

        QString copy = text;
        copy.detach();
        start = std::chrono::steady_clock::now();
        const QRegularExpression re(QRegularExpression::escape(find),
                                    QRegularExpression::UseUnicodePropertiesOption |
                                        QRegularExpression::CaseInsensitiveOption);
        copy.replace(re, with);
        anchor.push_back(seconds(start));
        ok = ok && copy == expected;
        ratios.push_back(ours.back() / anchor.back());
        std::printf("round %d: replace-all %.3f s, anchor %.4f s, ratio %.1f\n", round + 1, ours.back(),
                    anchor.back(), ratios.back());
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0)
        load[0] = load[1] = load[2] = -1;
    const double t = median(ours);
    std::printf("text: %d lines, %lld bytes, %d replacements\n", kLines,
                static_cast<long long>(text.toUtf8().size()), kLines);
    std::printf("replace-all (median)          : %.3f s (target < %.1f s)%s\n", t, kTarget,
                t < kTarget ? "" : "  MISSED");
    std::printf("anchor QString::replace       : %.4f s\n", median(anchor));
    std::printf("ratio ours/anchor (median)    : %.1f\n", median(ratios));
    std::printf("load average                  : %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    if (!ok)
        std::fprintf(stderr, "replace-all gave another text than the anchor\n");
    return ok ? 0 : 1;
}
