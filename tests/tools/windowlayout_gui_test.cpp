// The windows built on the common form base as they open: no caption, label or
// column title cut off, no menu bar that offers only "Ansicht" where the window
// has nothing to view, and text windows never smaller than their minimum, even from
// a size an earlier run kept. Each window's picture goes into the build folder.
#include "tools/VNTDebugOptions.h"
#include "tools/VNTHealth.h"
#include "tools/VNTServerSetup.h"
#include "tools_fixture.h"
#include "support/cut_texts.h"
#include "ui/Script.h"
#include "ui/VNTGrids.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTExplainWnd.h"
#include "workbench/VNTRestoreDlg.h"

#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace vnt;

namespace {

struct TLayoutCase {
    const char *Name;
    const char *IniSection;
    std::function<TfrmVLForm *()> Make;
    bool ViewMenu; // its menu bar offers "Ansicht"
    QSize Least;   // never smaller (empty: no minimum asked)
};

// Hands back a creator rather than a finished form, so no window exists until the test body calls
// it, after SetUp has run.
template <class T>
std::function<TfrmVLForm *()> Make()
{
    return [] { return vntCreateForm<T>(); };
}

class WindowLayout : public ::testing::TestWithParam<TLayoutCase> {
protected:
    // Each test has its own temporary folder and ini, so a size that one window keeps cannot reach
    // the test of another.
    void SetUp() override
    {
        test::StartToolsProgramOnce();
        SetPrompter(std::make_shared<TVNTScriptedPrompter>());
        ini = dir.filePath(QStringLiteral("vantrel.ini"));
        TVLLangBehaviour::SetDefaultIniFile(ini);
    }
    // The default ini path and the prompter are set program-wide, so both are reset before the
    // fixture and its temporary folder go.
    void TearDown() override
    {
        TVLLangBehaviour::SetDefaultIniFile(QString());
        SetPrompter(nullptr);
    }
    QTemporaryDir dir;
    QString ini;
};

TEST_P(WindowLayout, OpensWholeAndLargeEnough)
{
    const TLayoutCase &c = GetParam();
    // The order matters: the first pass needs an ini without a section for this window, and the
    // second writes 120 x 90 over whatever the first one stored when it ended.
    for (bool keptTiny : {false, true}) {
        SCOPED_TRACE(keptTiny ? "a tiny size kept from an earlier run" : "first opened");
        // The inner block ends the QSettings object, which flushes the two values to the file
        // before the form is made and shown.
        if (keptTiny) {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("%1/WIDTH").arg(QLatin1String(c.IniSection)), 120);
            s.setValue(QStringLiteral("%1/HEIGHT").arg(QLatin1String(c.IniSection)), 90);
        }
        TfrmVLForm *f = c.Make();
        f->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
        QTest::qWait(1);
        // A case given {} has the default QSize of -1 x -1, which counts as empty, so no minimum
        // is checked for it.
        if (!c.Least.isEmpty()) {
            EXPECT_GE(f->width(), c.Least.width());
            EXPECT_GE(f->height(), c.Least.height());
        }
        if (!keptTiny) {
            EXPECT_EQ(test::CutTexts(f), QStringList());
            bool viewMenu = false;
            // The entry counts only when both the action and the menu bar holding it are visible,
            // as a hidden bar offers nothing.
            for (QAction *a : f->mmForm->actions())
                viewMenu = viewMenu || (a->isVisible() && f->mmForm->isVisibleTo(f) && a->text() == QStringLiteral("Ansicht"));
            EXPECT_EQ(viewMenu, c.ViewMenu);
            f->grab().save(QStringLiteral(VNT_BINARY_DIR "/layout_%1.png").arg(QLatin1String(c.Name)));
        }
        f->hide();
        f->Destroy();
    }
}

// The last argument names each test after its window, so Name must be unique and hold only
// letters, digits and underscores. IniSection must be the section the form really reads, or the
// kept size never reaches it.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowLayout,
    ::testing::Values(TLayoutCase{"ServerSetup", "frmServerSetup", Make<TfrmServerSetup>(), false, {}},
                      TLayoutCase{"LaunchOptions", "frmDebugOptions", Make<TfrmDebugOptions>(), false, {}},
                      TLayoutCase{"Health", "frmHealth", Make<TfrmHealth>(), false, {}},
                      TLayoutCase{"Backup", "frmDBBackup", Make<TfrmDBBackup>(), false, {400, 300}},
                      TLayoutCase{"Restore", "frmDBRestore", Make<TfrmDBRestore>(), false, {400, 300}},
                      TLayoutCase{"Script", "frmScript", Make<TfrmScript>(), false, {400, 300}},
                      TLayoutCase{"Explain", "frmExplain", Make<TfrmExplain>(), true, {400, 300}}),
    [](const auto &info) { return std::string(info.param.Name); });

TEST(LaunchOptionsLayout, EveryColumnIsAsWideAsItsTitle)
{
    test::StartToolsProgramOnce();
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());
    TfrmDebugOptions *f = vntCreateForm<TfrmDebugOptions>();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
    const QFontMetrics fm = f->sgParams->fontMetrics();
    // Row 0 holds the titles, and GetCells takes the column before the row. Each title is measured
    // in the grid's own font, and a failure prints the title concerned.
    for (int c = 0; c < f->sgParams->ColCount(); ++c)
        EXPECT_GE(f->sgParams->columnWidth(c), fm.horizontalAdvance(f->sgParams->GetCells(c, 0)))
            << f->sgParams->GetCells(c, 0).toStdString();
    f->hide();
    f->Destroy();
    SetPrompter(nullptr);
}

} // namespace
