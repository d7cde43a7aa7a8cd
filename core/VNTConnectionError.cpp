#include "core/VNTConnection.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBError.h"

namespace vnt {

void VNTQueueConnectionError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text)
{
    Ref<IVNTDBError> queue;
    VNTCreateInterface(queue, true);
    if (queue) // empty only after the registry has been torn down
        queue->AddError(threadId, errorNo, secCode, position, text);
}

} // namespace vnt
