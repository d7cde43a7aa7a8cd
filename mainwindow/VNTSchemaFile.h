#pragma once
// The settings file "schema.vnt": its payload (settings object, editor options,
// server definitions, highlighting, terminals and the health view) in the
// container of the core, the defaults of a first start and the conversion of
// older payloads. No widgets here: the main window decides what to tell the user.
#include "core/settings/VNTSettings.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

class IVNTDBManager;
class IVNTDefinitions;

inline constexpr int SchemaFormatVersion = 7;
inline constexpr const char *SchemaFileName = "schema.vnt";

// Everything a payload holds, read into objects of its own first, so that a
// payload that breaks off halfway changes nothing in the running program.
struct TSchemaContent {
    int Version = 0;
    std::unique_ptr<TSettingsDefinition> Settings;
    std::vector<std::unique_ptr<TServerDefinition>> OldDefinitions; // versions 0 to 5
    std::string DefinitionsBlock;                                    // versions 6 and 7, as stored
    // "Class.Property" of every stored property this program does not know.
    std::vector<std::string> Skipped;
};

// Decodes a whole payload; false with a message when any part is missing or malformed.
bool ParseSchemaPayload(std::string_view payload, TSchemaContent &out, std::string &error);

// The payload of the current format version.
std::string BuildSchemaPayload(const TSettingsDefinition &settings, IVNTDefinitions &defs, double saveTime);

// Hands decoded content to the program: its definitions go into the DB manager's
// collection (old ones converted), one server definition object per definition is
// made, passed to `setup` (binding, handlers) and appended to the settings' list,
// which is then sorted by name. Returns the settings object.
std::unique_ptr<TSettingsDefinition> ApplySchemaContent(TSchemaContent &content, IVNTDBManager &manager,
                                                        const std::function<void(TServerDefinitionV1 &)> &setup);

// The defaults a fresh settings object gets on top of its constructor's.
void InitSetting(TSettingsDefinition &s);
// Appends the default pages, groups and graphs of the health view of both
// server kinds (a restore in the health window captions one graph apart).
void InitHealth(TSettingsDefinition &s, bool restoring = false);
// Order of server definition objects: names without regard to case.
bool CompareSchema(const TServerDefinitionV1 &a, const TServerDefinitionV1 &b);
// Clears the passwords of definitions that are not to keep them (STOREPW not "1"),
// in the definitions themselves, so they are gone from memory too.
void DropUnstoredPasswords(IVNTDefinitions &defs);

enum class TSchemaFileState { Missing, Read, Damaged };

// The file as this program last read or wrote it: its bytes and its definitions
// block. A save that finds the same bytes on disk takes the block from here
// instead of decoding the whole file again.
struct TSchemaFileSeen {
    std::string Bytes;
    std::string DefinitionsBlock;
};

struct TSchemaFileRead {
    TSchemaFileState State = TSchemaFileState::Missing;
    std::string Error; // why a damaged file could not be read
    TSchemaContent Content;
    TSchemaFileSeen Seen; // when read
};

// Reads and decodes the file; never changes it.
TSchemaFileRead ReadSchemaFile(const std::string &path);

// Where a save keeps the passwords of definitions that are to keep them: in the
// desktop's secret store when one runs, else scrambled in the file when the user
// agreed to that (WeakPasswordStorageAgreed), else nowhere.
enum class TPasswordPlace { SecretStore, Scrambled, Nowhere };
TPasswordPlace CurrentPasswordPlace();
// The secret store's key of a definition's password.
std::string PasswordStoreKey(const std::string &definitionName);
// Whether a definition holds a password it is to keep (asked before a save
// where no secret store runs).
bool PasswordsToKeep(IVNTDefinitions &defs);
// Replaces the secret store's marks by the stored passwords (scrambled, as the
// running program holds them); empty where the store has none.
void FetchStoredPasswords(IVNTDefinitions &defs);

// The stored definitions as a program last read or wrote them: the name's key
// (lower case) and the definition's stored text.
using TDefinitionBaseline = std::map<std::string, std::string>;
TDefinitionBaseline StoredDefinitions(IVNTDefinitions &defs);

// Writes through a temporary file that replaces the target only when complete,
// under a lock beside the file (`path` + ".lock") held from reading to writing.
// With a baseline the definitions are merged one by one with those another
// program wrote meanwhile: a definition this program did not change since the
// baseline takes the file's version (or stays away when the file dropped it),
// one that the file has and neither this program nor the baseline knows is kept.
// Where both changed one definition, it is merged field by field: a field both
// changed keeps this program's value (the later save's), and `notes` names it.
// A secret store that answers but does not take a password is noted too.
// The baseline then becomes this program's definitions as they are, and `seen`
// (where given) the file as written.
struct TSchemaWriteNotes {
    bool StoreRefused = false;
    struct TClash {
        std::string Definition;
        std::vector<std::string> Fields;
    };
    std::vector<TClash> Clashes;
};
bool WriteSchemaFile(const std::string &path, const TSettingsDefinition &settings, IVNTDefinitions &defs,
                     TDefinitionBaseline *baseline = nullptr, TSchemaFileSeen *seen = nullptr,
                     TSchemaWriteNotes *notes = nullptr);
// The ".sav" copy beside the file.
std::string SchemaSavPath(const std::string &path);
// Moves a damaged file aside under a new name in its folder; the new path, or
// empty when it could not be moved.
std::string SetSchemaFileAside(const std::string &path);

} // namespace vnt
