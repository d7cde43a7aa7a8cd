#pragma once
// Where the UI framework meets the program-wide services: the language service
// as the windows' text source, and the settings object's editor options.
#include "ui/VNTSqlLexer.h"

#include <QColor>
#include <cstdint>

namespace vnt {

class TSettingsDefinition;

// Makes the registry's language service the text source of the windows (when
// none is set yet and the registry has one). True when a source is in place.
bool ConnectUiTexts();

// A stored colour as Qt shows it; invalid for clNone and clDefault.
QColor ColorFromTColor(std::int32_t color);

// The lexer's token kind of a settings token kind (tkOther for kinds the editors leave alone).
TSqlTokenKind SqlTokenKindOf(int settingsTokenKind);

// The editor look the settings object describes.
TVNTEditorLook EditorLookFromSettings(const TSettingsDefinition &settings);

} // namespace vnt
