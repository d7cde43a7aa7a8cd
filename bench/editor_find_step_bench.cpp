// "Weitersuchen" in a large script of an editor tab: each step as the tab's action
// runs it (the last search again with the stored options, the tab's editor and its
// lexer), against the editor component's own find (QScintilla's findFirst and
// findNext) in a plain editor holding the same text, stepping through the same
// hits. A script of INSERT lines with "Needle" in every 1,000th line, at 10 MB and
// at 100 MB; cases: a plain text without case, whole words, a regular expression,
// and upwards. Prints each round's time per step of both, the median ratio per
// case and size (target: at most 5 whatever the size) and whether both found the
// same hits. VNT_BENCH_LINES scales the larger script down, VNT_BENCH_STEPS sets
// the steps per round (200).
#include "bench/bench_rounds.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTSearchDlg.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vnt;

namespace {

// INSERT lines of about 57 bytes, every 1,000th one holding "Needle".
QByteArray Script(int lines)
{
    QByteArray s;
    s.reserve(qsizetype(lines) * 60);
    for (int i = 0; i < lines; ++i)
        s += "INSERT INTO artikel VALUES (" + QByteArray::number(i) + ", '" +
             (i % 1000 == 999 ? QByteArray("Needle") : QByteArray("thread")) + " text', 3.50);\n";
    return s;
}

struct Case {
    const char *name;
    const char *find;
    int word; // the search dialog's options
};

std::pair<long, long> Selection(QsciScintilla &ed)
{
    return {long(ed.SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)),
            long(ed.SendScintilla(QsciScintilla::SCI_GETSELECTIONEND))};
}

void PutCaret(QsciScintilla &ed, bool atEnd)
{
    ed.SendScintilla(atEnd ? QsciScintilla::SCI_DOCUMENTEND : QsciScintilla::SCI_DOCUMENTSTART);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    TSettingsDefinition &settings = *GlobalSettings();
    auto frame = std::make_unique<TfraSql>();
    frame->resize(900, 700);
    frame->show();
    QsciScintilla &ed = *frame->smmoSql;
    QsciScintilla plain;
    plain.setUtf8(true);
    plain.resize(900, 700);
    plain.show();
    (void)QTest::qWaitForWindowExposed(frame.get());
    (void)QTest::qWaitForWindowExposed(&plain);

    const char *env = std::getenv("VNT_BENCH_LINES");
    const int full = env && std::atoi(env) > 0 ? std::atoi(env) : 1750000; // about 100 MB
    const int sizes[] = {full / 10, full};
    const Case cases[] = {
        {"plain text", "needle", 0},
        {"whole word", "Needle", so::WholeWord | so::MatchCase},
        {"expression", "need[l]e", so::RegExp},
        {"upwards", "needle", so::Backwards},
    };
    const char *stepsEnv = std::getenv("VNT_BENCH_STEPS");
    const int kSteps = stepsEnv && std::atoi(stepsEnv) > 0 ? std::atoi(stepsEnv) : 200;
    const int rounds = bench::Rounds(5);
    bool sameHits = true;
    for (const int lines : sizes) {
        const QByteArray script = Script(lines);
        ed.SendScintilla(QsciScintilla::SCI_SETTEXT, script.constData());
        plain.SendScintilla(QsciScintilla::SCI_SETTEXT, script.constData());
        QApplication::processEvents();
        std::printf("script of %d lines (%.1f MB), %d steps per round\n", lines, double(script.size()) / 1e6, kSteps);
        for (const Case &c : cases) {
            const bool up = c.word & so::Backwards;
            const bool regExp = c.word & so::RegExp;
            std::vector<std::pair<long, long>> oursHits, anchorHits;
            const bench::TRounds r = bench::RunRounds(
                std::string("find step, ") + c.name + ", " + std::to_string(script.size() / 1000000) + " MB", rounds,
                [&] {
                    // The search was made once in the dialog; the steps repeat it.
                    PutFindHistory(settings, QString::fromLatin1(c.find), nullptr);
                    StoreSearchWord(settings, c.word & ~so::RegExp, false);
                    PutCaret(ed, up);
                    oursHits.clear();
                    const double s = bench::TimeIt([&] {
                        for (int i = 0; i < kSteps; ++i) {
                            EditorFindNext(ed, settings, regExp ? so::RegExp : 0);
                            oursHits.push_back(Selection(ed));
                        }
                        QApplication::processEvents();
                    });
                    return s / kSteps * 1000;
                },
                [&] {
                    PutCaret(plain, up);
                    anchorHits.clear();
                    const double s = bench::TimeIt([&] {
                        plain.findFirst(QString::fromLatin1(c.find), regExp, c.word & so::MatchCase,
                                        c.word & so::WholeWord, false, !up);
                        anchorHits.push_back(Selection(plain));
                        for (int i = 1; i < kSteps; ++i) {
                            plain.findNext();
                            anchorHits.push_back(Selection(plain));
                        }
                        QApplication::processEvents();
                    });
                    return s / kSteps * 1000;
                },
                "ms");
            const bool same = oursHits == anchorHits;
            sameHits = sameHits && same;
            std::printf("  %-11s %5.1f MB: median ratio %.3f (target: at most 5), ours %.3f ms, component %.3f ms "
                        "per step; same hits: %s\n",
                        c.name, double(script.size()) / 1e6, r.MedianRatio, r.MedianOurs, r.MedianAnchor,
                        same ? "yes" : "NO");
        }
    }
    std::printf("both found the same hits in every case: %s\n", sameHits ? "yes" : "NO");
    frame.reset();
    SetGlobalSettings(nullptr);
    // Two sides that disagree measure different work: the figures mean nothing.
    return sameHits ? 0 : 1;
}
