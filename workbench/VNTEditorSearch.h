#pragma once
// Searching and replacing in an SQL editor with the search dialog's option word
// (VNTSearchDlg.h), the search history of the settings, and the find and
// replace actions of an editor window built from them.
//
// Every search runs through QRegularExpression as over the editor's whole text (a
// find step reads only the parts around the caret that it needs): plain texts
// are escaped, whole words are bounded by non-word characters, and regular
// expressions have lookbehind and Unicode classes. "Selected only" counts the
// occurrences that start inside the selection. Replacements of a regular
// expression expand \0..\99 and $0..$99 (two digits where the expression has that
// group), \g<name> and \g<number> to the groups, "\\" to a backslash and \n, \r,
// \t to a line feed, a carriage return and a tab.
#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class QsciScintilla;
class QWidget;

namespace vnt {

class TSettingsDefinition;

// One entry of the search history: a search text and its replacement.
struct TFindEntry {
    QString Find;
    QString Replace;
    bool operator==(const TFindEntry &) const = default;
};

// The history as entries. Stored lines are "find=replacement"; a search text that
// holds "=" is stored as "=" + the text with each "=" doubled + "=" + replacement,
// so it reads back apart from its replacement.
std::vector<TFindEntry> ReadFindHistory(const TSettingsDefinition &settings);
void WriteFindHistory(TSettingsDefinition &settings, const std::vector<TFindEntry> &entries);
QString FindHistoryLine(const TFindEntry &entry);
TFindEntry ParseFindHistoryLine(const QString &line);
// Puts a search at the front: a new text is inserted at index 0, a known one
// (whatever its capitals) changes places with index 0, takes the spelling given
// and, when one is given, the replacement. The history keeps the last
// FindHistoryMax entries.
inline constexpr std::size_t FindHistoryMax = 50;
void PutFindHistory(TSettingsDefinition &settings, const QString &find, const QString *replacement);

// The stored search options as the dialog's word, and back.
int SearchWordFromSettings(const TSettingsDefinition &settings, bool replace);
void StoreSearchWord(TSettingsDefinition &settings, int word, bool replace);

// Answers before one replacement: mrYes, mrIgnore (skip), mrAll, anything else stops.
// `line` and `column` count from 1; start and end are the found text's screen corners.
using TConfirmReplace = std::function<int(const QString &find, const QString &replacement, int line, int column,
                                          const QPoint &start, const QPoint &end)>;

// Selects the next occurrence; false when there is none (or the text is not a
// valid expression).
bool SearchInEditor(QsciScintilla &editor, const QString &text, int word);
// Why a replacement cannot be used with the expression (a reference to a group
// it does not have, with the forms understood), or empty.
QString ReplacementError(const QString &text, const QString &replacement, int word);
// Replaces the next occurrence, or all of them with the replace-all bit; asks
// through `confirm` with the prompt bit. Returns the number replaced (none where
// ReplacementError objects). Replacements not asked about go in as one change of
// the text, so undo takes them back at once; the marks of the lines stay on their
// lines, through undo and redo as well.
int ReplaceInEditor(QsciScintilla &editor, const QString &text, const QString &replacement, int word,
                    const TConfirmReplace &confirm);

// Called after a replace-all, its undo or its redo has put the lines' marks back:
// an owner that keeps line marks of its own reads them again.
void SetMarksRestored(QsciScintilla &editor, std::function<void()> handler);

// The question as the confirmation dialog asks it (modal, through the prompter).
TConfirmReplace ConfirmReplaceDialog(QWidget *parent);

// The find and replace steps of an editor window: options and history kept in
// the settings, the caret moved to the start for the "Textanfang" bit.
bool EditorDoFind(QsciScintilla &editor, TSettingsDefinition &settings, const QString &text, int word);
int EditorDoReplace(QsciScintilla &editor, TSettingsDefinition &settings, const QString &text, int word,
                    const QString &replacement, const TConfirmReplace &confirm);

// The whole replace action: the dialog over `editor` with the word at the caret.
// True when something was replaced.
bool EditorReplaceAction(QsciScintilla &editor, TSettingsDefinition &settings, QWidget *parent);
// Searches again with the first history entry and the stored options; after a
// replacement (the stored replace option) replaces again, all with replace-all.
// `extraWord` adds bits that are not stored (the regular-expression bit).
bool EditorFindNext(QsciScintilla &editor, TSettingsDefinition &settings, int extraWord = 0,
                    const TConfirmReplace &confirm = {});

} // namespace vnt
