// Windows on a 1600x1000 screen at the scale factors 1, 1.5 and 2: the main window,
// the large dialogs and a dialog opened through the prompter open inside the
// screen's available area, to the pixel,
// also from a size an earlier run kept, and the settings dialog no smaller than
// its pages need where the screen has room. The check runs in a child process of
// this program, started with the screen, since the screen is fixed when the
// application starts.
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTServerDefs.h"
#include "tools/VNTTableEditor.h"
#include "tools/VNTUserAdmin.h"
#include "tools_fixture.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTScreenFit.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTSettingsDlg.h"
#include "core/settings/VNTSettings.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vnt;

namespace {

constexpr const char *kChildFlag = "VNT_SCREENFIT_CHILD";

TEST(ScreenFit, RectanglesComeInsideTheArea)
{
    const QRect area(0, 30, 800, 470);
    struct TCase {
        const char *what;
        QRect want;
        QSize frame;
        QRect fitted;
    };
    const TCase cases[] = {
        {"fits already", QRect(10, 40, 300, 200), {}, QRect(10, 40, 300, 200)},
        {"too large", QRect(0, 0, 1024, 768), {}, QRect(0, 30, 800, 470)},
        {"too large with a frame", QRect(0, 0, 1024, 768), QSize(10, 30), QRect(0, 30, 790, 440)},
        {"kept off the screen", QRect(2000, -300, 400, 300), {}, QRect(400, 30, 400, 300)},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(FitRectToArea(c.want, area, c.frame), c.fitted) << c.what;
}

TEST(ScreenFit, LargeWindowsOpenInsideTheScreenAtEveryScale)
{
    if (qEnvironmentVariableIsSet(kChildFlag))
        GTEST_SKIP() << "the child runs the windows";
    // The offscreen platform takes its screens from a file.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    {
        QFile f(config);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1600, "height": 1000,
                     "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    // A factor that does not divide the screen's pixels rounds: the windows fit all the same.
    for (const char *factor : {"1", "2", "1.5"}) {
        SCOPED_TRACE(factor);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(factor));
        env.insert(QString::fromLatin1(kChildFlag), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ScreenFitChild.*")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString out = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
    }
}

TEST(ScreenFitChild, EveryLargeWindowInsideTheScreen)
{
    if (!qEnvironmentVariableIsSet(kChildFlag))
        GTEST_SKIP() << "runs in the child with the small screen";
    test::StartToolsProgramOnce();
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("vantrel.ini"));
    TVLLangBehaviour::SetDefaultIniFile(ini);
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    // 1600x1000 pixels at the factor.
    const double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble();
    ASSERT_GE(factor, 1);
    ASSERT_LE(area.width(), int(1600 / factor) + 1);
    ASSERT_LE(area.height(), int(1000 / factor) + 1);
    // The window's pixels on the screen, as the window system gets them: its
    // place and size each scaled and rounded.
    const qreal dpr = screen->devicePixelRatio();
    auto inPixels = [dpr](const QRect &r) {
        return QRect(QPoint(qRound(r.x() * dpr), qRound(r.y() * dpr)),
                     QSize(qRound(r.width() * dpr), qRound(r.height() * dpr)));
    };
    const QRect pixels(0, 0, 1600, 1000);
    // The screenshots are of the factor 2.
    const bool shots = factor == 2;

    TMainOptions options;
    ASSERT_TRUE(test::MainOptionsIn(dir, options));
    options.DefinitionsWhenEmpty = false;
    TSettingsDefinition settings;
    struct TCase {
        const char *name;
        std::function<QWidget *()> make;
        std::function<void(QWidget *)> drop;
    };
    auto destroyForm = [](QWidget *w) { dynamic_cast<TVLLangBehaviour *>(w)->Destroy(); };
    auto deleteWidget = [](QWidget *w) { delete w; };
    const std::vector<TCase> cases{
        {"main_window", [&] { return static_cast<QWidget *>(new TfrmMain(options)); }, deleteWidget},
        {"server_definitions", [] { return static_cast<QWidget *>(new TfrmServerDefs()); }, deleteWidget},
        {"db_backup", [] { return static_cast<QWidget *>(vntCreateForm<TfrmDBBackup>()); }, destroyForm},
        {"user_admin", [] { return static_cast<QWidget *>(vntCreateForm<TfrmBenutzerverwaltung>()); }, destroyForm},
        {"table_structure", [] { return static_cast<QWidget *>(vntCreateForm<TfrmTabelle>()); }, destroyForm},
        {"settings", [&] { return static_cast<QWidget *>(vntCreateForm<TfrmSettings>(nullptr, settings)); },
         destroyForm},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *w = c.make();
        w->show();
        QApplication::processEvents();
        EXPECT_TRUE(area.contains(w->frameGeometry())) << w->frameGeometry().x() << "," << w->frameGeometry().y()
                                                        << " " << w->frameGeometry().width() << "x"
                                                        << w->frameGeometry().height() << " min "
                                                        << w->minimumWidth() << "x" << w->minimumHeight();
        const QRect p = inPixels(w->frameGeometry());
        EXPECT_TRUE(pixels.contains(p)) << p.x() << "," << p.y() << " " << p.width() << "x" << p.height() << " pixels";
        if (shots)
            w->grab().save(QStringLiteral(VNT_BINARY_DIR "/screenfit_%1.png").arg(QString::fromLatin1(c.name)));
        c.drop(w);
    }

    // The settings' pages scroll where they do not fit: every field keeps its size
    // and lies whole in the page's width; where the screen has room (the factor 1)
    // the dialog shows every page whole, without a scroll bar.
    {
        auto *d = vntCreateForm<TfrmSettings>(nullptr, settings);
        d->show();
        QApplication::processEvents();
        for (int page = 0; page < d->pcSettings->count(); ++page) {
            d->pcSettings->setCurrentIndex(page);
            QApplication::processEvents();
            auto *scroll = qobject_cast<QScrollArea *>(d->pcSettings->currentWidget());
            ASSERT_TRUE(scroll);
            EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "page " << page;
            if (factor == 1) {
                EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "page " << page << " in "
                                                                     << d->width() << "x" << d->height();
            }
            for (QWidget *f : d->pcSettings->currentWidget()->findChildren<QWidget *>()) {
                if (!f->isVisibleTo(d) ||
                    !(qobject_cast<QAbstractSpinBox *>(f) || qobject_cast<QComboBox *>(f) || qobject_cast<QCheckBox *>(f)))
                    continue;
                EXPECT_GE(f->height(), f->minimumSizeHint().height()) << "page " << page << " "
                                                                      << f->objectName().toStdString();
                EXPECT_GE(f->width(), f->minimumSizeHint().width()) << "page " << page << " "
                                                                    << f->objectName().toStdString();
                const int right = f->mapTo(scroll->viewport(), QPoint(f->width(), 0)).x();
                EXPECT_LE(right, scroll->viewport()->width()) << "page " << page << " "
                                                              << f->objectName().toStdString() << " cut at the right";
            }
        }
        d->pcSettings->setCurrentIndex(0);
        QApplication::processEvents();
        if (shots)
            d->grab().save(QStringLiteral(VNT_BINARY_DIR "/screenfit_settings_global.png"));
        d->grab().save(QStringLiteral(VNT_BINARY_DIR "/screenfit_settings_at_%1.png")
                           .arg(qEnvironmentVariable("QT_SCALE_FACTOR")));
        d->Destroy();
    }

    // A dialog opened through the desktop prompter, as every modal dialog and
    // message box of the program is, larger than the screen as its content made it.
    {
        QDialog dialog;
        dialog.setObjectName(QStringLiteral("frmLarge"));
        dialog.resize(1400, 900);
        QRect shown;
        QTimer::singleShot(0, &dialog, [&] {
            QApplication::processEvents();
            shown = dialog.frameGeometry();
            dialog.reject();
        });
        TVNTDesktopPrompter desktop;
        desktop.ExecDialog(dialog);
        EXPECT_TRUE(area.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                          << shown.height();
    }

    // A size and place kept by an earlier run on a larger screen come back fitted.
    {
        TVNTIniFile kept(ini);
        kept.WriteInt(QStringLiteral("frmDBBackup"), "LEFT", 1500);
        kept.WriteInt(QStringLiteral("frmDBBackup"), "TOP", 900);
        kept.WriteInt(QStringLiteral("frmDBBackup"), "WIDTH", 1400);
        kept.WriteInt(QStringLiteral("frmDBBackup"), "HEIGHT", 1000);
    }
    auto *w = vntCreateForm<TfrmDBBackup>();
    w->show();
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(w->frameGeometry()));
    w->Destroy();
    TVLLangBehaviour::SetDefaultIniFile(QString());
    SetPrompter(nullptr);
}

} // namespace
