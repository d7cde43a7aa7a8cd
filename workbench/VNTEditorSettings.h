#pragma once
// The SQL editor settings applied to an editor: font, margin, right edge, tab
// width, option bits, key assignments and the highlight colours. Key assignments
// are kept in the settings as shortcut words (virtual-key code in the low byte,
// 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) and turned into the editor's keys here.
#include "core/settings/VNTSettings.h"

#include <QFont>
#include <QString>
#include <cstdint>
#include <vector>

class QsciScintilla;

namespace vnt {

// Applies the settings' editor options to `editor`, and the highlight entries of
// the seven token kinds when its lexer is the program's SQL lexer.
void ApplyEditorSettings(QsciScintilla &editor, const TSettingsDefinition &settings);
// The same from an options container and a list of highlight entries (the
// settings dialog's preview works on a copy).
void ApplyEditorOptions(QsciScintilla &editor, const TSynOptionsContainer &options);
void ApplyHighlightEntries(QsciScintilla &editor, const std::vector<std::unique_ptr<THighlightOptions>> &entries);

// The option names of the editor option set that the settings file stores.
namespace eo {
inline constexpr const char *AutoIndent = "eoAutoIndent";
inline constexpr const char *ShowScrollHint = "eoShowScrollHint";
inline constexpr const char *ScrollHintFollows = "eoScrollHintFollows";
inline constexpr const char *TabsToSpaces = "eoTabsToSpaces";
inline constexpr const char *ShowSpecialChars = "eoShowSpecialChars";
inline constexpr const char *ScrollPastEol = "eoScrollPastEol";
inline constexpr const char *ScrollPastEof = "eoScrollPastEof";
} // namespace eo

// A font as the settings store it (name, points, style bits), and the style bits of a font.
QFont FontOfSetting(const std::string &name, int points, int style);
int FontStyleOf(const QFont &font);

// A shortcut word as the editor's key (Qt key plus modifiers); 0 when the key
// has no counterpart.
int QtKeyOfShortCut(std::int32_t shortCut);
// The editor's key as a shortcut word; 0 when the key has no virtual-key code.
std::int32_t ShortCutOfQtKey(int key);

// The editor component's own key assignments (one entry per command and key).
std::vector<TSynKeyStroke> DefaultKeystrokes();

struct TEditorCommand {
    std::int32_t Command;
    QString Name;
};
// Every command of the editor component with its display name.
const std::vector<TEditorCommand> &EditorCommands();
// The display name of a command; the number when the editor does not know it.
QString EditorCommandName(std::int32_t command);

// The seven token kinds the highlight colours cover.
inline constexpr TtkTokenKind kHighlightKinds[] = {tkComment, tkDatatype, tkFunction, tkKey,
                                                   tkNumber,  tkString,   tkSymbol};

} // namespace vnt
