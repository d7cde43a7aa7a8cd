#pragma once
// The program's settings objects, stored in the settings file as component streams:
// class names, property names and enumeration value names are part of that format.
#include "core/settings/VNTComponent.h"
#include "core/settings/VNTGraphDefs.h"
#include "core/interfaces/VNTUnknown.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace vnt {

enum TSelectTableAction : int { staNone, staSelectAll, staSelectLimit, staSelectFilter, staShowStruct, staShowCreate };
enum TSelectSynonymAction : int { syaNone, syaShowCreate };
enum TSelectFunctionAction : int { sfaNone, sfaShowCreate };
enum TSelectProcedureAction : int { spaNone, spaShowCreate };
enum TSelectTriggerAction : int { sraNone, sraShowCreate };
enum TSelectSequenceAction : int { ssaNone, ssaShowCreate };
enum TLoadAction : int { laNone, laIgnore, laReplace };

// Token kinds of the SQL highlighter, in stream order.
enum TtkTokenKind : int {
    tkComment, tkDatatype, tkDefaultPackage, tkException, tkFunction, tkIdentifier, tkKey, tkNull,
    tkNumber, tkSpace, tkPLSQL, tkSQLPlus, tkString, tkSymbol, tkTableName, tkUnknown, tkVariable,
    tkConditionalComment, tkDelimitedIdentifier,
};

enum TSynEditCaretType : int { ctVerticalLine, ctHorizontalLine, ctHalfBlock, ctBlock };

const std::vector<const char *> &SelectTableActionNames();
const std::vector<const char *> &SelectSynonymActionNames();
const std::vector<const char *> &SelectFunctionActionNames();
const std::vector<const char *> &SelectProcedureActionNames();
const std::vector<const char *> &SelectTriggerActionNames();
const std::vector<const char *> &SelectSequenceActionNames();
const std::vector<const char *> &LoadActionNames();
const std::vector<const char *> &TokenKindNames();
const std::vector<const char *> &CaretTypeNames();
// Element names of the editor's search options (`SearchOptions`).
const std::vector<const char *> &SearchOptionNames();

// Keyword of a duplicate-handling choice for the table load: "", "IGNORE" or "REPLACE".
const char *LoadActionKeyword(TLoadAction a);

// Font style bits of `Style` properties.
enum : std::int32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// One key assignment of the SQL editor: a command of the editor component and its
// shortcuts (virtual-key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000
// Alt; 0 none). The second shortcut is the second key of a two-key sequence.
struct TSynKeyStroke {
    std::int32_t Command = 0;
    std::int32_t ShortCut = 0;
    std::int32_t ShortCut2 = 0;
    bool operator==(const TSynKeyStroke &) const = default;
};

// The SQL editor's line-number margin.
struct TSynGutter {
    bool AutoSize = false;
    std::int32_t Color = std::int32_t(0xFF00000F); // button face
    std::int32_t DigitCount = 4;
    std::string FontName = "Terminal";
    std::int32_t FontSize = 8; // points
    std::int32_t FontStyle = 0;
    bool LeadingZeros = false;
    bool UseFontStyle = true;
    std::int32_t Width = 30;
    bool ZeroStart = false;
};

// The SQL editor options, kept apart from any editor. Reads every option a stored
// file carries that our editor has a counterpart for; writes that subset.
class TSynOptionsContainer : public TVNTComponent {
public:
    TSynOptionsContainer();
    const char *ClassName() const override { return "TSynOptionsContainer"; }
    void DefineProperties(TPropBinder &b) override;
    void Assign(const TSynOptionsContainer &src);

    std::set<std::string> Options; // editor option names (eoAutoIndent, ...), unknown ones kept
    std::int32_t Color = clWindow;
    std::string FontName = "Courier New";
    std::int32_t FontSize = 8; // points
    std::int32_t FontStyle = 0;
    std::int32_t ExtraLineSpacing = 0;
    bool GutterVisible = true;
    bool GutterShowLineNumbers = false;
    std::int32_t RightEdge = 80;
    std::int32_t RightEdgeColor = clSilver;
    bool WantTabs = true;
    TSynEditCaretType InsertCaret = ctVerticalLine;
    TSynEditCaretType OverwriteCaret = ctBlock;
    bool HideSelection = false;
    std::int32_t MaxScrollWidth = 1024;
    std::int32_t MaxUndo = 1024;
    std::int32_t SelectedForeground = clHighlightText;
    std::int32_t SelectedBackground = clHighlight;
    std::int32_t TabWidth = 8;
    std::string WordBreakChars;
    TSynGutter Gutter; // beyond the two flags above
    // The key assignments; empty: the editor component's own. Entries whose command
    // is stored by a name this program does not know are not read.
    std::vector<TSynKeyStroke> Keystrokes;
    // Bookmark options have no counterpart in our editor: they travel in
    // UnknownProperties ("BookMarkOptions.*"), as read.

    // Largest font size the reader takes, and the pixel height that holds it.
    static constexpr std::int32_t kMaxFontPoints = 1000;
    static constexpr std::int32_t kMaxFontHeight = 1334;

private:
    std::int32_t m_storedHeight = 0; // the "Font.Height" last read; 0: none
    bool m_heightRead = false;
    bool m_sizeRead = false;
    std::int32_t m_gutterHeight = 0;
    TStreamValue m_foreignKeystrokes; // Nil: none
};

class THighlightOptions : public TVNTComponent {
public:
    const char *ClassName() const override { return "THighlightOptions"; }
    void DefineProperties(TPropBinder &b) override;

    std::int32_t Background = clNone;
    std::int32_t Foreground = clNone;
    TtkTokenKind Kind = tkUnknown;
    std::int32_t Style = 0;
};

class TTermSetting : public TVNTComponent {
public:
    const char *ClassName() const override { return "TTermSetting"; }
    void DefineProperties(TPropBinder &b) override;

    bool AutoCR = false;
    bool AutoLF = false;
    float CharZoom = 1.0f;
    std::int32_t Cols = 80;
    std::string FontName = "Terminal";
    std::int32_t FontPitch = 0;
    std::int32_t FontSize = 12;
    bool GraphicDraw = false;
    std::string Host;
    std::int32_t Keys = 1;
    std::int32_t LineHeight = 12;
    float LineZoom = 1.0f;
    bool LocalEcho = false;
    bool MonoChrome = false;
    bool OEMCharset = false;
    std::int32_t Rows = 25;
    std::int32_t Style = 0;
    bool UpperLock = false;
    bool Xlat = false;
};

// One server definition as the navigator keeps it. The live connection is bound by
// the start-up code through the binder hook, which keeps this class free of the
// connection and DB manager types.
class TServerDefinitionV1 : public TVNTComponent {
public:
    struct Binding {
        Ref<IUnknown> Connection;
        // Values of the connection's server definition.
        std::function<std::string(const std::string &key)> GetAsString;
        std::function<void(const std::string &key, const std::string &value)> SetAsString;
        // Detaches the connection's handlers from this object; run when it is freed.
        std::function<void()> Unbind;
    };
    using Binder = std::function<Binding(TServerDefinitionV1 &)>;
    // Installed once at start-up; InitConnection calls it.
    static void SetBinder(Binder binder);

    TServerDefinitionV1();
    ~TServerDefinitionV1() override;
    const char *ClassName() const override { return "TServerDefinitionV1"; }
    void DefineProperties(TPropBinder &b) override;
    void Loaded() override;

    void InitConnection();
    std::string GetAsString(const std::string &key) const;
    void SetAsString(const std::string &key, const std::string &value);
    // Told by the connection's handlers.
    void NotifyConnected(int serverVersion);
    void NotifyDisconnected();

    const Ref<IUnknown> &Connection() const { return m_binding.Connection; }
    int ServerVersion() const { return m_serverVersion; }

    std::string DefName;
    std::string CurDB; // never stored
    bool HasRepository = false;
    std::vector<std::string> DebugObjects;         // database.name
    std::vector<std::string> DebugObjectsWithSuffix;
    std::function<void(TServerDefinitionV1 &)> OnConnect;
    std::function<void(TServerDefinitionV1 &)> OnDisconnect;

private:
    Binding m_binding;
    int m_serverVersion = -1;
};

// The old form of a server definition, read only to convert older settings files.
class TServerDefinition : public TVNTComponent {
public:
    const char *ClassName() const override { return "TServerDefinition"; }
    void DefineProperties(TPropBinder &b) override;
    // The definition keys and values it becomes ("DEFINITIONNAME", "PROTOCOL", ...).
    std::vector<std::pair<std::string, std::string>> ToDefinitionKeys(int conTimeout, int conRetry) const;

    std::string CurDB; // never stored
    std::string ConnectionID;
    bool HasRepository = false;
    std::string Protocol;
    std::string shn; // host name
    std::string sk;  // login
    std::string sn;  // definition name
    std::string sp;  // password as the old file kept it
    std::string Service;
    std::string ss;  // server name
    bool StorePW = false;
    int Index = -1;
    std::vector<std::string> List1, List2;
};

// One entry of the online update check.
struct TVersion {
    std::string File; // section name in the versions file
    std::string NewVersion;
    std::string InstalledVersion;
    std::string Path;
    std::int32_t Size = -1; // bytes; -1 when missing or not a number
    std::string Info;
    std::string Sha256; // lower-case hex digest the downloaded file must have
};

template <class T>
struct TCaptionedObject {
    std::string Caption;
    std::unique_ptr<T> Object;
};

class TSettingsDefinition : public TVNTComponent {
public:
    // The language property reads and writes the language service's current
    // language; installed at start-up (the object keeps no copy).
    static void SetLanguageAccess(std::function<std::string()> get, std::function<void(const std::string &)> set);
    // File of known database hosts ("machine NAME" entries); default ~/.netrc.
    static void SetHostNamesFile(const std::string &path);

    TSettingsDefinition();
    ~TSettingsDefinition() override;
    const char *ClassName() const override { return "TSettingsDefinition"; }
    void DefineProperties(TPropBinder &b) override;

    TServerDefinitionV1 *GetSchema(int index) const;
    TServerDefinitionV1 *GetSchemaByName(const std::string &name) const;
    TServerDefinition *GetSchemaV0(int index) const;
    TTermSetting *GetTerminals(int index) const;
    int GetTerminalCount() const { return int(Terminals.size()); }
    TTermSetting *GetTerminal(const std::string &host) const;
    THighlightOptions *GetAttrib(TtkTokenKind kind) const;
    void RefreshHostNames();
    void ClearGraphs();
    void ClearSchemaList();
    void ClearSchemaListV0();
    // Empties the terminal settings; the "DEFAULT" entry is made afresh.
    void ClearTerminals();
    // Adds a terminal setting; one for host "DEFAULT" replaces entry 0.
    void AddTerminal(std::unique_ptr<TTermSetting> t);
    void SetEditOptions(const TSynOptionsContainer &options) { EditOptions.Assign(options); }
    void SetFindHistory(const std::vector<std::string> &lines) { FindHistory = lines; }
    std::string Language() const;
    void SetLanguage(const std::string &name);
    // An object read from a file to be looked at first keeps the file's language
    // to itself: reading it switches nothing in the running program.
    void KeepLanguageOwn() { m_ownLanguage = true; }
    // Hands the kept language to the language service (when the file named one)
    // and reads and writes the service's language from now on.
    void TakeOwnLanguage();

    bool AllRowsUnload = false;
    bool AutoLoadProperties = true;
    bool AutoUpdate = true;
    bool CodeInside = false;
    std::int32_t ConRetry = 2;
    std::int32_t ConTimeout = 30;
    std::uint8_t DBBackupCount = 5;
    std::uint16_t DBBackupObj = 0;
    std::uint32_t DBBackupOpt = 0;
    bool DelBeforeLoad = false;
    std::int32_t DependWidth = 50;
    TSynOptionsContainer EditOptions;
    char FieldDelimiter = 0;
    char FieldDelimiterSave = 0;
    char FieldDelimiterUnload = 0;
    std::vector<std::string> FindHistory;
    std::int32_t FirstRowUnload = 0;
    std::int32_t FtpWidth = 50;
    std::int32_t GridHeight = 0;
    std::int32_t IgnoreLines = 0;
    bool IncludeHeaderUnload = false;
    std::int32_t InfoHeight = 35;
    std::string LastPathLoad;
    std::string LastPathUnload;
    std::int32_t LastRowUnload = 0;
    std::int32_t LimitCount = 0;
    TLoadAction LoadAction = laNone;
    bool LogEnabled = true;
    std::int32_t MaxDataCount = 0;
    bool OverwriteLoadSettings = false;
    bool OverwriteUnloadSettings = false;
    std::int32_t PeakLevelResetTicks = 30;
    bool ResetPeakLevel = true;
    bool SaveFieldNames = false;
    std::set<std::string> SearchOptions;
    TSelectTableAction SelectTableAction = staNone;
    TSelectFunctionAction SelectFunctionAction = sfaNone;
    TSelectProcedureAction SelectProcedureAction = spaNone;
    TSelectSequenceAction SelectSequenceAction = ssaNone;
    TSelectSynonymAction SelectSynonymAction = syaNone;
    TSelectTriggerAction SelectTriggerAction = sraNone;
    bool ShowBlobData = false;
    bool ShowNulls = true;
    bool ShowMessages = false;
    std::int32_t TreeHeight = 0;
    std::int32_t TreeWidth = 0;
    bool UpdateInfo = false; // never stored
    bool UsePeakLevel = true;
    std::int32_t WidthAttr = 35;
    std::int32_t WidthDate = 80;
    std::int32_t WidthExt = 50;
    std::int32_t WidthName = 100;
    std::int32_t WidthSize = 90;

    // Owned lists, streamed separately by the main window.
    std::vector<TCaptionedObject<TVNT_PAGE>> Pages;
    std::vector<TCaptionedObject<TVNT_GROUP>> Groups;
    std::vector<TCaptionedObject<TVNT_GRAPH>> Graphs;
    std::vector<std::unique_ptr<THighlightOptions>> Attribs;
    std::vector<std::unique_ptr<TServerDefinition>> SchemaListV0;
    std::vector<std::unique_ptr<TServerDefinitionV1>> SchemaList;
    std::vector<std::string> HostNames;
    std::vector<std::unique_ptr<TTermSetting>> Terminals; // entry 0: host "DEFAULT"

private:
    bool m_ownLanguage = false;
    std::optional<std::string> m_language; // kept while the language is the object's own
};

// Binds server definitions to the DB manager's connections: InitConnection then
// takes the live connection of DefName and follows its connects and disconnects.
void InstallServerDefinitionBinder();

// Registers the settings classes (and the editor options) for the stream reader.
void RegisterSettingsClasses();
void UnRegisterSettingsClasses();

} // namespace vnt
