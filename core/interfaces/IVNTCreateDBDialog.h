#pragma once
// An engine's create-database dialog, and the optional provider of a fallback
// dialog that CreateDatabase asks the registry for.
#include "core/interfaces/VNTIntfDB.h"

namespace vnt {

class IVNTCreateDBDialog : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D82A}"_guid;

    virtual void GetCaption(std::string &caption) = 0;
    virtual Ref<IVNTConnection> GetConnection() = 0;
    virtual void SetCaption(const std::string &caption) = 0;
    virtual void SetConnection(IVNTConnection *conn) = 0;
    // Shows the dialog: Cancel gives 7; OK hands the fields as KEY=value lines to
    // `create` and answers its result.
    virtual int Execute(std::string &database, TVNTCreateDBEvent create) = 0;
};

class IVNTCreateDBDialogProvider : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D829}"_guid;

    virtual Ref<IVNTCreateDBDialog> GetCreateDBDialog() = 0;
};

} // namespace vnt
