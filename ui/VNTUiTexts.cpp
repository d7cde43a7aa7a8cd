/*
 * Holds the one text source the windows share and an in-memory table that can serve as such a
 * source. UiText asks the current source first and falls back to the built-in text. In the table,
 * a lookup goes through the translations and then the defaults; AddText fills the defaults, and
 * SwitchLanguage swaps the translations before telling the listeners.
 */
#include "ui/VNTUiTexts.h"

#include "core/VNTBuiltinTexts.h"

#include <algorithm>

namespace vnt {

namespace {
// The local static is built on first use, so the source can be set or read even while other
// globals are still being initialised.
std::shared_ptr<IVNTUiTexts> &currentTexts()
{
    static std::shared_ptr<IVNTUiTexts> t;
    return t;
}
} // namespace

IVNTUiTexts *UiTexts()
{
    // The raw pointer keeps nothing alive. A later SetUiTexts may destroy the source, so fetch it
    // anew rather than storing it.
    return currentTexts().get();
}

QString UiText(int id)
{
    const QString t = UiTexts() ? UiTexts()->Entry(id) : QString();
    // An empty entry counts as missing.
    return t.isEmpty() ? QString::fromStdString(BuiltinText(id)) : t;
}

void SetUiTexts(std::shared_ptr<IVNTUiTexts> texts)
{
    currentTexts() = std::move(texts);
}

QString TVNTUiTextTable::Entry(int id)
{
    QString t;
    // An empty translation does not hide the default. An id found in neither map gives an empty
    // string.
    if (auto it = m_translations.find(id); it != m_translations.end() && !it->second.isEmpty())
        t = it->second;
    else if (auto d = m_defaults.find(id); d != m_defaults.end())
        t = d->second;
    // Stored texts spell line breaks as a backslash and a letter, as entry 35028 below does; they
    // become real control characters only in the returned copy.
    t.replace("\\n", "\n").replace("\\r", "\r").replace("\\t", "\t");
    return t;
}

void TVNTUiTextTable::AddListener(IVNTUiTextListener *listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TVNTUiTextTable::RemoveListener(IVNTUiTextListener *listener)
{
    std::erase(m_listeners, listener);
}

void TVNTUiTextTable::AddText(int id, const QString &text)
{
    // emplace leaves an existing id untouched, which is what makes the first registration win.
    m_defaults.emplace(id, text);
}

void TVNTUiTextTable::SwitchLanguage(const std::map<int, QString> &translations)
{
    // Replaced before anyone is told, since listeners read their captions from here during the
    // call. Ids absent from the new map fall back to their defaults.
    m_translations = translations;
    // A listener may unregister itself while being told.
    auto copy = m_listeners;
    for (auto *l : copy)
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
            l->TextsReloaded();
}

void AddFrameworkTexts(TVNTUiTextTable &t)
{
    const std::pair<int, const char *> texts[] = {
        {1002, "Abbrechen"},
        {1003, "Hilfe"},
        {1008, "Beenden"},
        {1009, "Speichern"},
        {1010, "Zurück"},
        {1017, "Übernehmen"},
        {1500, "Ansicht"},
        {1501, ""},
        {1502, "Meldungen anzeigen"},
        {1503, ""},
        {1504, "Formular schließen (Strg + B)"},
        {1505, "Hilfe aufrufen (F1)"},
        {1702, "Ändern"},
        {1703, "Daten ändern"},
        {1704, "Felder"},
        {1705, "Werte"},
        {1706, "Keine Daten vorhanden"},
        {1708, "Der Eingabewert ist in diesem Zusammenhang ungültig."},
        {1709, "Der Wert liegt unterhalb des gültigen Bereichs."},
        {1710, "Der Wert liegt oberhalb des gültigen Bereichs."},
        {1711, "Der Wert liegt nicht im Wertebereich."},
        {1712, "Die Eingabe ist zu lang"},
        {1713, "Alias-Fehler in Felddefinition"},
        {1714, "Änderungen speichern (Strg + S)"},
        {1715, "Editieren beenden (Strg + Z)"},
        {1900, "Bitte beenden Sie zuerst den Bearbeitungsmodus. (Zurück)"},
        {1901, "SQL anzeigen"},
        {1902, "aktuellees SQL-Statement anzeigen (Strg + Q)"},
        {19000, "Skript-Anzeige"},
        {30000, "Information"},
        {35028, "Die Größe der bearbeiteten SP hat das 64K Limit überschritten.\\nUm fortzufahren müssen Sie "
                "die Anzahl der zu debuggenden Zeilen begrenzen oder\\ndie Anzahl der Variablen, die Sie verändern "
                "wollen, verringern.\\nSie sollten die Routine zum Debuggen in mehrere kleinere Routinen teilen."},
        {36000, "Debugversion begrenzen"},
        {36001, "Variablen"},
        {36002, "nur lesen"},
        {36003, "Ausgewählte Variablen"},
        {36004, "Markieren Sie die Debugzeilen"},
        {36005, "Beginn mit Zeilen#"},
        {36006, "Ende an Zeilen#"},
        {36007, "Anzahl Zeilen"},
    };
    // The literals must reach the program as UTF-8, or the umlauts come out garbled.
    for (const auto &[id, text] : texts)
        t.AddText(id, QString::fromUtf8(text));
}

} // namespace vnt
