#pragma once
// The category list of the settings dialog's colour tab, which its construction,
// its language and its editor page share.
#include "core/settings/VNTSettings.h"
#include "ui/VNTSqlLexer.h"

namespace vnt {

// Text id and token kind of a category.
struct ColorCategory {
    int textId;
    TtkTokenKind kind;
    TSqlTokenKind lexerKind;
};
inline constexpr ColorCategory kCategories[] = {
    {3074, tkComment, TSqlTokenKind::tkComment}, {3075, tkDatatype, TSqlTokenKind::tkDatatype},
    {3076, tkKey, TSqlTokenKind::tkKey},         {3077, tkNumber, TSqlTokenKind::tkNumber},
    {3078, tkString, TSqlTokenKind::tkString},   {3079, tkSymbol, TSqlTokenKind::tkSymbol},
    {3080, tkFunction, TSqlTokenKind::tkFunction},
};

} // namespace vnt
