#pragma once
// The state every engine's create-database dialog object keeps between calls:
// its caption and the connection it creates on. Engines add Execute.
#include "core/VNTObject.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTCreateDBDialog.h"

#include <mutex>
#include <string>

namespace vnt {

class TVNTCreateDBDialogBase : public TVNTObject, public IVNTCreateDBDialog {
public:
    void GetCaption(std::string &caption) override
    {
        std::lock_guard g(m_lock);
        caption = m_caption;
    }
    Ref<IVNTConnection> GetConnection() override
    {
        std::lock_guard g(m_lock);
        return m_conn;
    }
    void SetCaption(const std::string &caption) override
    {
        std::lock_guard g(m_lock);
        m_caption = caption;
    }
    void SetConnection(IVNTConnection *conn) override
    {
        std::lock_guard g(m_lock);
        m_conn = Ref<IVNTConnection>(conn);
    }

protected:
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IVNTCreateDBDialog>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }

private:
    std::mutex m_lock;
    std::string m_caption;
    Ref<IVNTConnection> m_conn;
};

} // namespace vnt
