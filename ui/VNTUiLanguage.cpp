/*
 * Feeds window texts from the language service and passes its reload notice on to the windows. The
 * service is given a small reference-counted receiver instead of the text source itself; the
 * receiver points back through owner. After a reload the call runs from Notify to Reloaded and
 * from there to the registered listeners, which are held as plain pointers and so must remove
 * themselves before they die.
 */
#include "ui/VNTUiLanguage.h"

#include "core/VNTObject.h"
#include "core/interfaces/IVNTNotifyObject.h"

#include <algorithm>

namespace vnt {

// The receiver the language service holds; it forwards the after-reload notice
// to the text source as long as that exists.
class TVNTLanguageNotify : public TVNTObject, public IVNTNotifyObject {
public:
    TVNTLanguageTexts *owner = nullptr;

    std::string GetObjName() override { return "VNTUiTexts"; }
    void Notify(const Guid &iid, std::uint8_t phase) override
    {
        // Notices for other interfaces, or for another phase of the reload, are dropped, so
        // windows re-read their captions only once the new texts are in.
        if (owner && iid == IVNTLanguage::IID && phase == PhaseAfter)
            owner->Reloaded();
    }

protected:
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IVNTNotifyObject>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }
};

TVNTLanguageTexts::TVNTLanguageTexts(Ref<IVNTLanguage> language) : m_language(std::move(language))
{
    m_notify = TVNTObject::Create<TVNTLanguageNotify>();
    m_notify->owner = this;
    if (m_language)
        m_language->RegisterNotifyObject(m_notify.get());
}

TVNTLanguageTexts::~TVNTLanguageTexts()
{
    // Cut the link first: a notice reaching the receiver after this point finds no owner and does
    // nothing, even if something else still holds a reference to it.
    m_notify->owner = nullptr;
    if (m_language)
        m_language->UnRegisterNotifyObject(m_notify.get());
}

QString TVNTLanguageTexts::Entry(int id)
{
    return m_language ? QString::fromStdString(m_language->Entry(id)) : QString();
}

void TVNTLanguageTexts::AddListener(IVNTUiTextListener *listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TVNTLanguageTexts::RemoveListener(IVNTUiTextListener *listener)
{
    std::erase(m_listeners, listener);
}

void TVNTLanguageTexts::Reloaded()
{
    // Iterating over a copy lets a listener add or remove entries while being told. The lookup
    // skips one removed meanwhile; one added meanwhile is first told at the next reload.
    auto copy = m_listeners;
    for (auto *l : copy)
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
            l->TextsReloaded();
}

} // namespace vnt
