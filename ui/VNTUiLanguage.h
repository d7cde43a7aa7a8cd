#pragma once
// Connects the windows' text source to the process-wide language service.
#include "core/interfaces/IVNTLanguage.h"
#include "ui/VNTUiTexts.h"

namespace vnt {

class TVNTLanguageNotify;

class TVNTLanguageTexts : public IVNTUiTexts {
public:
    explicit TVNTLanguageTexts(Ref<IVNTLanguage> language);
    ~TVNTLanguageTexts() override;

    QString Entry(int id) override;
    void AddListener(IVNTUiTextListener *listener) override;
    void RemoveListener(IVNTUiTextListener *listener) override;

    // Called by the notify object after the service reloaded its texts.
    void Reloaded();

private:
    Ref<IVNTLanguage> m_language;
    Ref<TVNTLanguageNotify> m_notify;
    std::vector<IVNTUiTextListener *> m_listeners;
};

} // namespace vnt
