#include "core/VNTConnection.h"
#include "core/VNTObjFactory.h"

namespace vnt {

void VNTQueueConnectionError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text)
{
    (void)threadId;
    (void)errorNo;
    (void)secCode;
    (void)position;
    (void)text;
}

} // namespace vnt
