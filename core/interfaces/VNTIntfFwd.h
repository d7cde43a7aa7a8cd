#pragma once
// Forward declarations of the engine contract, so headers can name each other's
// interfaces without including them.
#include "core/interfaces/VNTUnknown.h"

namespace vnt {

class IVNTObject;
class IVNTDBManager;
class IVNTDBError;
class IVNTLanguage;
class IVNTNotifyObject;
class IVNTLog;
class IVNTDefinition;
class IVNTDefinitions;
class IVNTSelColumns;
class IVNTSelSections;
class IVNTConnection;
class IVNTConnectionMeta;
class IVNTDetailData;
class IVNTDBDetailFactory;
class IVNTCreateDBDialog;
class IVNTCreateDBDialogProvider;
class IVNTDataObj;
class IVNTDBObject;
class IVNTDebugProc;

class TParser;
class TScriptParser;
class TAnalyser;
class TErrorObj;
class TColInfo;
class TVNTFilterData;
class TCustomNodeInfo;

} // namespace vnt
