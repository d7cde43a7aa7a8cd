#pragma once
// Program folders, the global settings object, the built-in texts and the start-up
// and shut-down steps that set them up and tear them down.
#include "core/interfaces/VNTUnknown.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vnt {

class TSettingsDefinition;
class IVNTLanguage;

// Folders, fixed once InformixGlobalInitialize has run. Folders that end in a
// separator say so.
struct TProgramFolders {
    std::string ProgramDir;  // the executable's folder, with separator
    std::string UserDir;     // per-user data folder, with separator
    std::string BackupDir;   // default folder of database backups, no separator
    std::string DownloadDir; // downloads of the online update, with separator
    std::string PlugInDir;   // engine plug-ins, with separator
    std::string TempDir;     // private temporary folder, no separator; empty when it could not be made
};

const TProgramFolders &ProgramFolders();

// Where the start-up looks; every field has a default for the real program.
struct TStartupOptions {
    std::string ExecutablePath;            // default: the running executable
    std::string AppDataDir;                // default: the per-user application data folder
    std::string TempBase;                  // default: the system temporary folder
    std::optional<bool> ProgramDirWritable; // default: asks the file system
};

// Start-up: works out and creates the folders, makes the private temporary folder
// and moves files an older installation left in the program folder.
void InformixGlobalInitialize(const TStartupOptions &options = {});
// Shut-down: frees the settings, empties and removes the temporary folder, unregisters
// the settings classes and starts the updater when it exists.
void InformixGlobalFinalize();

// The settings object; null until the main window sets it.
TSettingsDefinition *GlobalSettings();
void SetGlobalSettings(std::unique_ptr<TSettingsDefinition> settings);

// Text version information of the executable and the debugger repository, filled by the main window.
struct TVersionTexts {
    std::string FileVersion, ProductVersion, Comments, ReleaseDate, RepositoryVersion;
};
TVersionTexts &VersionTexts();

// Registers every built-in text with the language service (one bulk registration),
// keeps the service and lets the settings' Language property use it. Raises the
// registry's error when there is no language service.
bool LoadLanguages();

// Moves the ini file, "schema.vnt" and "schema.sav" from the program folder to
// the per-user folder where the per-user copy is missing or older.
void CheckFiles();

// Deletes everything inside a folder without following symbolic links: a link is
// removed, never its target. Read-only entries are deleted too; what cannot be
// deleted is skipped. The folder itself stays. Returns false when anything was left.
bool EmptyFolder(const std::string &folder);

// Copies a file over an existing copy through a temporary file in the target
// folder, keeping the modification time. False (and the target untouched) on failure.
bool CopyFileReplacing(const std::string &from, const std::string &to);

} // namespace vnt
