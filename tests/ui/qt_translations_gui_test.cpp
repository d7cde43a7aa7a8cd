// Qt's own dialogs in the program's language, from Qt's translations as Debian
// ships them; a German file dialog is kept as a picture in the build folder.
#include "ui/VNTQtTranslations.h"
#include "ui/VNTPrompter.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

QString CancelText(QWidget &dialog)
{
    for (auto *box : dialog.findChildren<QDialogButtonBox *>())
        if (QPushButton *b = box->button(QDialogButtonBox::Cancel))
            return b->text();
    return {};
}

TEST(QtTranslations, LanguageNamesToCodes)
{
    EXPECT_EQ(QtLanguageCode(QStringLiteral("Deutsch")), QStringLiteral("de"));
    EXPECT_EQ(QtLanguageCode(QStringLiteral("deutsch")), QStringLiteral("de"));
    EXPECT_EQ(QtLanguageCode(QStringLiteral("English")), QString());
    EXPECT_EQ(QtLanguageCode(QStringLiteral("Klingonisch")), QString());
}

TEST(QtTranslations, QtDialogsFollowTheProgramsLanguage)
{
    ASSERT_GE(InstallQtTranslations(QStringLiteral("Deutsch")), 1) << "Qt's translations (qt6-translations-l10n)";
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("Frage"), QStringLiteral("Weiter?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
        EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Nein"));
        EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    }
    {
        QFileDialog dialog(nullptr, QStringLiteral("Script laden"), QStringLiteral(VNT_SOURCE_DIR));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.resize(640, 420);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(50);
        EXPECT_EQ(CancelText(dialog), QStringLiteral("Abbrechen"));
        EXPECT_TRUE(dialog.grab().save(QStringLiteral(VNT_BINARY_DIR "/german_file_dialog.png")));
    }
    // Back to English: nothing of the German texts is left behind.
    EXPECT_EQ(InstallQtTranslations(QStringLiteral("English")), 0);
    QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Yes);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));
}

// The size and date columns of `name` in the file dialog's detail list; empty
// when the dialog does not list it.
QStringList SizeAndDate(QFileDialog &dialog, const QString &name)
{
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view || !view->model())
        return {};
    const QAbstractItemModel &m = *view->model();
    for (int row = 0; row < m.rowCount(view->rootIndex()); ++row)
        if (m.index(row, 0, view->rootIndex()).data().toString() == name)
            return {m.index(row, 1, view->rootIndex()).data().toString(),
                    m.index(row, 3, view->rootIndex()).data().toString()};
    return {};
}

// The program's save dialog, as the user meets it: dates and sizes in the form of
// the program's language; English keeps Qt's own (the system's) form.
TEST(QtTranslations, FileDialogsListDatesAndSizesInTheProgramsLanguage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = QStringLiteral("kunden.unl");
    const QDateTime modified(QDate(2026, 12, 15), QTime(14, 30));
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(123456, 'x'));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const struct {
        const char *language;
        QString size, date;
        const char *picture;
    } cases[] = {
        {"Deutsch", QStringLiteral("120,56 KiB"), QStringLiteral("15.12.26 14:30"), "/filedialog_de.png"},
        {"English", QLocale::system().formattedDataSize(123456), QLocale::system().toString(modified, QLocale::ShortFormat),
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        InstallQtTranslations(QString::fromLatin1(c.language));
        QStringList shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = SizeAndDate(*dialog, name); // the folder is read in the background
            if (shown.isEmpty() || shown.at(1).isEmpty())
                return;
            poll.stop();
            if (c.picture) {
                dialog->resize(760, 420);
                QTest::qWait(50);
                EXPECT_TRUE(dialog->grab().save(QStringLiteral(VNT_BINARY_DIR) + QLatin1String(c.picture)));
            }
            dialog->reject();
        });
        poll.start(20);
        QTimer guard; // a dialog that never lists the file is closed all the same
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        guard.start(10000);
        TVNTDesktopPrompter().SaveFileName(nullptr, QStringLiteral("Tabelle entladen"), QString(), QStringLiteral("unl"),
                                           dir.path());
        EXPECT_EQ(shown, QStringList({c.size, c.date}));
    }
}

} // namespace
