#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTNameRules.h"
#include "core/VNTStringList.h"

namespace vnt {

bool SameDatabaseName(IVNTConnection *conn, std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    Ref<IVNTNameRules> rules = conn ? Ref<IVNTConnection>(conn).query<IVNTNameRules>() : Ref<IVNTNameRules>();
    return !(rules && rules->DatabaseNamesCaseSensitive()) && SameTextAscii(a, b);
}

} // namespace vnt
