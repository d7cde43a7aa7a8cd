/*
 * Runs the registration functions of the core units in a fixed order under a once flag, so
 * simultaneous callers wait until all have run.
 */
#include "core/VNTCoreServices.h"

#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTDetailData.h"
#include "core/VNTLanguage.h"
#include "core/VNTLog.h"

#include <mutex>

namespace vnt {

void RegisterCoreServices()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterDBServices();
        RegisterLanguageService();
        RegisterDetailDataService();
        RegisterLogService();
        RegisterDefinitionServices();
    });
}

} // namespace vnt
