// The pool of unload and load workers that database backups and restores share.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/VNTIfxBackupJobs.h"

namespace vnt {

int TVNTInformix::UnloadTablesI(std::vector<TIfxBackupTable> &, int, TVNTProgressEvent, std::intptr_t)
{
    return rc::NotSupported;
}

int TVNTInformix::LoadTablesI(std::vector<TIfxBackupTable> &, int, const std::string &, TVNTProgressEvent, std::intptr_t)
{
    return rc::NotSupported;
}

} // namespace vnt
