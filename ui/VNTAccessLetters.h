#pragma once
// Access letters for menus: every entry of a menu level that has none gets the first
// letter of its text that no other entry of that level uses ("&" before it).
#include <QList>

class QAction;
class QString;

namespace vnt {

// The text with an access letter not in `taken` (lower case letters); the letter
// chosen is added to `taken`. A text with one already, or without a free letter, stays.
QString WithAccessLetter(const QString &text, QString &taken);

// Gives the entries of one menu level (a menu bar's, a menu's) and of every menu
// below them their letters, hidden entries included.
void SetAccessLetters(const QList<QAction *> &level);

} // namespace vnt
