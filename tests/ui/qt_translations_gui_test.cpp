// Qt's own dialogs in the program's language, from Qt's translations as Debian
// ships them; a German file dialog is kept as a picture in the build folder.
#include "ui/VNTQtTranslations.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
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

} // namespace
