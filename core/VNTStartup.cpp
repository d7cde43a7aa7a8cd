/*
 * Brings the program's shared services up in dependency order and takes them down again. Start-up
 * registers the services first, because the language and DB manager objects are then fetched from
 * that registry, and opens the manager last, once its driver, folders and language are set.
 * Shutdown closes the manager before the registry ends.
 */
#include "core/VNTStartup.h"

#include "core/VNTCoreServices.h"
#include "core/VNTDBManager.h"
#include "core/VNTDummyDriver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTVersionInfo.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/settings/VNTSettings.h"

namespace vnt {

namespace {
constexpr const char *StartLanguage = "Deutsch";
}

void VNTStartup(const TStartupOptions &options)
{
    RegisterCoreServices();
    InformixGlobalInitialize(options);
    // The version texts the main window shows (read once, the reader freed at once).
    {
        const TVersionInfo info;
        TVersionTexts &v = VersionTexts();
        v.FileVersion = info.GetDateiVersion();
        v.ProductVersion = info.GetProduktVersion();
        v.Comments = info.GetKommentar();
        v.ReleaseDate = info.GetVersionEntry("Releasedatum");
    }
    LoadLanguages();
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>();
    lang->SetDefaultLanguage(StartLanguage);
    // The folder name is appended as it is, so ProgramDir must end with a separator.
    lang->AddLangPath(ProgramFolders().ProgramDir + "Language");
    lang->AddLangPath(ProgramFolders().PlugInDir);
    lang->SetLanguage(StartLanguage);

    Ref<IVNTDBManager> served = VNTGetInterface<IVNTDBManager>();
    auto *mgr = dynamic_cast<TVNTDBManager *>(served.get());
    // The set-up below needs the concrete class, not just the interface; a null pointer fails this
    // cast too.
    if (!mgr)
        throw EVNTRegistryError("The DB manager is not the program's own");
    RegisterDummyDriver(mgr);
    const TProgramFolders &f = ProgramFolders();
    mgr->SetPluginDir(f.PlugInDir);
    mgr->SetBackupDir(f.BackupDir);
    InstallServerDefinitionBinder();
    mgr->Open(lang.get());
}

void VNTShutdown()
{
    // Without a manager the closing steps are skipped, but the two calls at the end still run.
    if (Ref<IVNTDBManager> served = VNTGetInterface<IVNTDBManager>(false)) {
        served->Close();
        if (auto *mgr = dynamic_cast<TVNTDBManager *>(served.get()))
            UnregisterDummyDriver(mgr);
    }
    InformixGlobalFinalize();
    VNTTerminate();
}

} // namespace vnt
