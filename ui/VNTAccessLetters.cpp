#include "ui/VNTAccessLetters.h"

#include <QAction>
#include <QMenu>

#include <vector>

namespace vnt {

namespace {

// The letter after a single "&" ("&&" is an ampersand shown), or a null character.
QChar AccessLetter(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

} // namespace

void SetAccessLetters(const QList<QAction *> &actions)
{
    // Hidden entries too: an engine's entries are shown only once its server is
    // selected, long after the letters were given.
    std::vector<QAction *> entries;
    for (QAction *a : actions)
        if (!a->isSeparator() && !a->text().isEmpty())
            entries.push_back(a);
    // Letters already given (by the text itself or another menu the action is in) come first.
    QString taken;
    for (QAction *a : entries)
        if (const QChar c = AccessLetter(a->text()); !c.isNull() && !taken.contains(c))
            taken += c;
    for (QAction *a : entries)
        if (AccessLetter(a->text()).isNull()) {
            const QString text = WithAccessLetter(a->text(), taken);
            if (text != a->text())
                a->setText(text);
        }
    for (QAction *a : entries)
        if (QMenu *sub = a->menu())
            SetAccessLetters(sub->actions());
}

QString WithAccessLetter(const QString &text, QString &taken)
{
    if (!AccessLetter(text).isNull())
        return text;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i].toLower();
        if (text[i] == QLatin1Char('&') || !c.isLetterOrNumber() || taken.contains(c))
            continue;
        taken += c;
        return text.left(i) + QLatin1Char('&') + text.mid(i);
    }
    return text;
}

} // namespace vnt
