#pragma once
// The access letters of a main window's menus as the user meets them.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>
#include <map>
#include <utility>
#include <vector>

namespace vnt::test {

// Every shown entry of every menu level (the bar and its corner bar included) has
// a letter, none of them twice on its level. Answers the captions seen, without "&".
inline QStringList ExpectAccessLettersOnEveryEntry(QMenuBar *bar)
{
    QList<QAction *> top = bar->actions();
    if (auto *corner = qobject_cast<QMenuBar *>(bar->cornerWidget(Qt::TopRightCorner)))
        top += corner->actions();
    std::vector<std::pair<QString, QList<QAction *>>> levels{{QStringLiteral("menu bar"), top}};
    QStringList captions;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        std::map<QString, QString> used; // letter -> entry
        for (QAction *a : levels[i].second) {
            if (a->isSeparator() || !a->isVisible() || a->text().isEmpty())
                continue;
            const QString letter = QKeySequence::mnemonic(a->text()).toString();
            captions << QString(a->text()).remove(QLatin1Char('&'));
            EXPECT_FALSE(letter.isEmpty()) << levels[i].first.toStdString() << ": " << a->text().toStdString();
            if (!letter.isEmpty()) {
                EXPECT_FALSE(used.count(letter)) << levels[i].first.toStdString() << ": " << a->text().toStdString()
                                                 << " and " << used[letter].toStdString();
                used[letter] = a->text();
            }
            if (QMenu *sub = a->menu())
                levels.emplace_back(a->text(), sub->actions());
        }
    }
    return captions;
}

} // namespace vnt::test
