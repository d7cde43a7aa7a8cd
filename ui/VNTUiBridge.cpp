/*
 * Hands the windows their text source and converts stored editor settings into Qt values.
 * ConnectUiTexts wraps the language service in a TVNTLanguageTexts and installs it through
 * SetUiTexts, once, as a source already in place is kept. EditorLookFromSettings builds an editor
 * look by running colours through ColorFromTColor and token kinds through SqlTokenKindOf; an
 * invalid colour means that the look's own default stays.
 */
#include "ui/VNTUiBridge.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/settings/VNTComponent.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTUiLanguage.h"

#include <QApplication>
#include <QPalette>

namespace vnt {

bool ConnectUiTexts()
{
    if (UiTexts())
        return true;
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    if (!lang)
        return false;
    SetUiTexts(std::make_shared<TVNTLanguageTexts>(lang));
    return true;
}

QColor ColorFromTColor(std::int32_t color)
{
    // Must come before the other cases: these two markers carry no colour, and the invalid QColor
    // lets callers tell them from black.
    if (color == clNone || color == clDefault)
        return {};
    // A top byte of 0xFF marks a system colour, whose low byte is then an index and not a red
    // value.
    if ((static_cast<std::uint32_t>(color) & 0xFF000000u) == 0xFF000000u) {
        // A system colour: the matching role of the palette.
        const QPalette p = QApplication::palette();
        switch (color & 0xFF) {
        case 5: return p.color(QPalette::Base);         // window
        case 8: return p.color(QPalette::Text);         // window text
        case 13: return p.color(QPalette::Highlight);
        case 14: return p.color(QPalette::HighlightedText);
        case 15: return p.color(QPalette::Button);      // button face
        case 16: return p.color(QPalette::Dark);        // button shadow
        case 18: return p.color(QPalette::ButtonText);
        default: return p.color(QPalette::WindowText);
        }
    }
    const auto c = static_cast<std::uint32_t>(color);
    // Red sits in the lowest byte, the reverse of Qt's usual RGB order: 0x000080FF gives red 255,
    // green 128, blue 0.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TSqlTokenKind SqlTokenKindOf(int k)
{
    switch (TtkTokenKind(k)) {
    case tkComment: return TSqlTokenKind::tkComment;
    case tkDatatype: return TSqlTokenKind::tkDatatype;
    case tkFunction: return TSqlTokenKind::tkFunction;
    case tkKey: return TSqlTokenKind::tkKey;
    case tkNumber: return TSqlTokenKind::tkNumber;
    case tkString: return TSqlTokenKind::tkString;
    case tkSymbol: return TSqlTokenKind::tkSymbol;
    default: return TSqlTokenKind::tkOther;
    }
}

TVNTEditorLook EditorLookFromSettings(const TSettingsDefinition &settings)
{
    TVNTEditorLook look;
    const TSynOptionsContainer &e = settings.EditOptions;
    look.Font = QFont(QString::fromStdString(e.FontName), e.FontSize);
    look.Font.setBold(e.FontStyle & fsBold);
    look.Font.setItalic(e.FontStyle & fsItalic);
    if (QColor c = ColorFromTColor(e.Color); c.isValid())
        look.Color = c;
    look.Gutter = e.GutterVisible;
    look.TabWidth = e.TabWidth;
    for (const auto &a : settings.Attribs) {
        TSqlTokenKind k = SqlTokenKindOf(a->Kind);
        if (k == TSqlTokenKind::tkOther)
            continue; // only the seven kinds the editors show
        TVNTHighlightOption h;
        h.Kind = k;
        // Background and foreground are tested separately, so an entry may set just one of them.
        if (QColor c = ColorFromTColor(a->Background); c.isValid())
            h.Background = c;
        if (QColor c = ColorFromTColor(a->Foreground); c.isValid())
            h.Foreground = c;
        h.Style = a->Style;
        look.Highlighting.push_back(h);
    }
    return look;
}

} // namespace vnt
