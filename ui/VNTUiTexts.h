#pragma once
// Where windows take their texts from: a narrow view of the language service
// (text by id, and a notice after every reload), so the forms do not depend on
// how the service is reached.
#include <QString>
#include <map>
#include <memory>
#include <vector>

namespace vnt {

class IVNTUiTextListener {
public:
    virtual ~IVNTUiTextListener() = default;
    // The texts were reloaded (a language switch): re-read every caption.
    virtual void TextsReloaded() = 0;
};

class IVNTUiTexts {
public:
    virtual ~IVNTUiTexts() = default;
    virtual QString Entry(int id) = 0;
    virtual void AddListener(IVNTUiTextListener *listener) = 0;
    virtual void RemoveListener(IVNTUiTextListener *listener) = 0;
};

// The text source in use; null when none is set (windows then show empty texts).
IVNTUiTexts *UiTexts();
void SetUiTexts(std::shared_ptr<IVNTUiTexts> texts);
// The text of `id` from the source in use, the built-in text where it has none.
QString UiText(int id);

// A text table kept in memory: built-in texts by id, a translation layer that a
// language switch replaces, and the listeners told after each switch.
class TVNTUiTextTable : public IVNTUiTexts {
public:
    QString Entry(int id) override;
    void AddListener(IVNTUiTextListener *listener) override;
    void RemoveListener(IVNTUiTextListener *listener) override;

    // The first registration of an id wins.
    void AddText(int id, const QString &text);
    // Replaces all translations and tells every listener.
    void SwitchLanguage(const std::map<int, QString> &translations);

private:
    std::map<int, QString> m_defaults;
    std::map<int, QString> m_translations;
    std::vector<IVNTUiTextListener *> m_listeners;
};

// Registers the built-in texts of the framework's own windows in a table.
void AddFrameworkTexts(TVNTUiTextTable &table);

} // namespace vnt
