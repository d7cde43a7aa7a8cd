// Search and replace in an editor, each path against an anchor of the same work:
//
// - replace-all in 20,000 lines (about 740 KB, some of them with multi-byte
//   characters) against one QString replace over a regular expression, with a
//   target for the time;
// - then, in scripts of INSERT lines of about 1 MB and 19 MB: an upward search from
//   the end for the first line against a downward search from the start for the
//   last; a replace-all whose replacement holds a line end, and one answered "Alle
//   ersetzen" at its first question, against the quiet replace-all of the same
//   occurrences; the undo of a replace-all in one long line against that replace-all.
//
// At least five rounds each, alternating which goes first; prints each round, the
// median of the per-round ratios and the load average. An optional first argument
// asks for more rounds, a second for the sizes in MB (comma-separated, "1,19").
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
#include <string>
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

QString insertLine(int i)
{
    return QStringLiteral("INSERT INTO artikel (nr, name, preis) VALUES (%1, 'ä text %1', 3.5);\n").arg(i);
}

// INSERT lines up to `bytes` (UTF-8) and their count.
QString inserts(long long bytes, int &lines)
{
    QString s;
    long long size = 0;
    lines = 0;
    while (size < bytes) {
        const QString l = insertLine(lines++);
        size += l.toUtf8().size();
        s += l;
    }
    return s;
}

// One INSERT with a row list of `bytes` (UTF-8) and its count of "ä".
QString longLine(long long bytes, int &rows)
{
    QString s = QStringLiteral("INSERT INTO artikel VALUES (0,'ä text',3.5)");
    long long size = s.toUtf8().size();
    rows = 1;
    while (size < bytes) {
        const QString r = QStringLiteral(",(%1,'ä text',3.5)").arg(rows++);
        size += r.toUtf8().size() + 1;
        s += r;
    }
    return s + ';';
}

long caret(QsciScintilla &ed) { return long(ed.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)); }

void caretTo(QsciScintilla &ed, long pos) { ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, pos, pos); }

struct Figure {
    std::string name;
    double ours, anchor, ratio;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = bench::Rounds(argc > 1 ? std::atoi(argv[1]) : 5);
    std::vector<int> sizes{1, 19};
    if (argc > 2) {
        sizes.clear();
        for (const QString &n : QString::fromUtf8(argv[2]).split(','))
            sizes.push_back(n.toInt());
    }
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
    const auto check = [&ok](bool good, const char *what) {
        if (!good)
            std::fprintf(stderr, "wrong result: %s\n", what);
        ok = ok && good;
    };
    const bench::TRounds r = bench::RunRounds(
        "replace-all in the editor vs QString::replace", rounds,
        [&] {
            ed.setText(text);
            caretTo(ed, 0);
            const auto start = std::chrono::steady_clock::now();
            const int n = ReplaceInEditor(ed, find, with, so::ReplaceAll, nullptr);
            const double secs = seconds(start);
            check(n == kLines && ed.text() == expected, "replace-all");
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
            check(copy == expected, "anchor replace");
            return secs;
        });
    const double t = r.MedianOurs;
    std::printf("text: %d lines, %lld bytes, %d replacements\n", kLines,
                static_cast<long long>(text.toUtf8().size()), kLines);
    std::printf("replace-all (median)          : %.3f s (target < %.1f s)%s\n", t, kTarget,
                t < kTarget ? "" : "  MISSED");
    std::printf("anchor QString::replace       : %.4f s (median)\n", r.MedianAnchor);
    std::printf("ratio ours/anchor (median of the rounds): %.1f\n", r.MedianRatio);
    std::printf("load average                  : %s\n\n", bench::LoadAverage().c_str());

    std::vector<Figure> figures;
    const auto keep = [&figures](const std::string &name, const bench::TRounds &r) {
        figures.push_back({name, r.MedianOurs, r.MedianAnchor, r.MedianRatio});
        std::printf("\n");
    };
    const auto answerAll = [](const QString &, const QString &, int, int, const QPoint &, const QPoint &) {
        return int(mrAll);
    };
    for (const int mb : sizes) {
        int lines = 0;
        const QString big = inserts(mb * 1000LL * 1000LL, lines);
        const long length = long(big.toUtf8().size());
        const std::string at = " at " + std::to_string(mb) + " MB";
        std::printf("script of %d INSERT lines, %ld bytes\n", lines, length);
        ed.setText(big);

        // Upward from the end to the first line, downward from the start to the last.
        const QString firstLine = insertLine(0).trimmed(), lastLine = insertLine(lines - 1).trimmed();
        keep("upward search vs downward search" + at,
             bench::RunRounds("upward search vs downward search" + at, rounds,
                              [&] {
                                  caretTo(ed, length);
                                  const auto start = std::chrono::steady_clock::now();
                                  const bool found = SearchInEditor(ed, firstLine, so::Backwards);
                                  const double secs = seconds(start);
                                  check(found && caret(ed) == 0, "upward search");
                                  return secs;
                              },
                              [&] {
                                  caretTo(ed, 0);
                                  const auto start = std::chrono::steady_clock::now();
                                  const bool found = SearchInEditor(ed, lastLine, 0);
                                  const double secs = seconds(start);
                                  check(found && caret(ed) > length - 200, "downward search");
                                  return secs;
                              }));

        // Replace-all in a fresh copy of the script, timed; the count checked.
        const auto replaceAll = [&](const QString &f, const QString &w, int word, const TConfirmReplace &confirm,
                                    const char *what) {
            ed.setText(big);
            caretTo(ed, 0);
            const auto start = std::chrono::steady_clock::now();
            const int n = ReplaceInEditor(ed, f, w, word, confirm);
            const double secs = seconds(start);
            check(n == lines, what);
            return secs;
        };
        // A line end in each replacement against the quiet replace-all of the same occurrences.
        keep("replace-all with line ends vs quiet replace-all" + at,
             bench::RunRounds("replace-all with line ends vs quiet replace-all" + at, rounds,
                              [&] {
                                  const double secs = replaceAll(QStringLiteral("VALUES "), QStringLiteral("\\nVALUES "),
                                                                 so::ReplaceAll | so::RegExp, nullptr,
                                                                 "replace-all with line ends");
                                  check(ed.lines() == 2 * lines + 1, "lines added");
                                  return secs;
                              },
                              [&] {
                                  return replaceAll(QStringLiteral("VALUES "), QStringLiteral("values "),
                                                    so::ReplaceAll | so::RegExp, nullptr, "quiet replace-all");
                              }));

        // "Alle ersetzen" at the first question against no question.
        keep("replace-all after \"Alle ersetzen\" vs quiet replace-all" + at,
             bench::RunRounds("replace-all after \"Alle ersetzen\" vs quiet replace-all" + at, rounds,
                              [&] {
                                  return replaceAll(find, with, so::ReplaceAll | so::Prompt, answerAll,
                                                    "replace-all after the question");
                              },
                              [&] { return replaceAll(find, with, so::ReplaceAll, nullptr, "quiet replace-all"); }));

        // The undo of a replace-all in one long line against that replace-all.
        int rows = 0;
        const QString line = longLine(mb * 1000LL * 1000LL, rows);
        std::printf("one line of %d rows, %lld bytes\n", rows, static_cast<long long>(line.toUtf8().size()));
        keep("undo of a long line's replace-all vs the replace-all" + at,
             bench::RunRounds("undo of a long line's replace-all vs the replace-all" + at, rounds,
                              [&] {
                                  ed.setText(line);
                                  caretTo(ed, 0);
                                  check(ReplaceInEditor(ed, QStringLiteral("ä"), QStringLiteral("ae"), so::ReplaceAll,
                                                        nullptr) == rows,
                                        "replace-all before the undo");
                                  const auto start = std::chrono::steady_clock::now();
                                  ed.undo();
                                  const double secs = seconds(start);
                                  check(ed.length() == line.toUtf8().size(), "undo");
                                  return secs;
                              },
                              [&] {
                                  ed.setText(line);
                                  caretTo(ed, 0);
                                  const auto start = std::chrono::steady_clock::now();
                                  const int n =
                                      ReplaceInEditor(ed, QStringLiteral("ä"), QStringLiteral("ae"), so::ReplaceAll, nullptr);
                                  const double secs = seconds(start);
                                  check(n == rows, "replace-all in the long line");
                                  return secs;
                              }));
    }

    std::printf("summary (medians; target: ours within twice the anchor)\n");
    for (const auto &f : figures)
        std::printf("  %-66s ours %8.4f s  anchor %8.4f s  ratio %6.2f%s\n", f.name.c_str(), f.ours, f.anchor, f.ratio,
                    f.ratio <= 2.0 ? "" : "  MISSED");
    std::printf("load average: %s\n", bench::LoadAverage().c_str());
    if (!ok)
        std::fprintf(stderr, "a path gave another result than expected\n");
    return ok ? 0 : 1;
}
