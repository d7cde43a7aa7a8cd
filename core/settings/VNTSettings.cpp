/*
 * Holds the program's settings: editor options, highlighting, terminals, server definitions and
 * the main settings object, each mapped to stream properties by its DefineProperties. Several
 * setters also record in which form a value was read, so that writing gives back the same form.
 * Language access, the server binder and the host names file live in one process-wide state behind
 * a mutex; callbacks are copied out under the lock and called after it is released. The settings
 * object owns its lists, and its lookups return plain pointers that last only as long as the
 * entry.
 */
#include "core/settings/VNTSettings.h"

#include "core/VNTDef.h"
#include "core/VNTStringList.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QString>

#include <cmath>
#include <mutex>
#include <utility>

namespace vnt {

namespace {

// State shared by all settings objects and server definitions of the process. The mutex guards
// replacing and copying the callbacks, not the calls made through the copies.
struct Hooks {
    std::mutex mutex;
    std::function<std::string()> getLanguage;
    std::function<void(const std::string &)> setLanguage;
    std::string hostNamesFile;
    bool hostNamesFileSet = false;
    TServerDefinitionV1::Binder binder;
};

Hooks &hooks()
{
    // Built on the first call, which C++ makes safe between threads, so the setters can be used
    // before any settings object exists.
    static Hooks h;
    return h;
}

// Font size in points <-> the stored font height in pixels at 96 dpi.
std::int32_t PointsToHeight(std::int32_t points) { return -std::int32_t(std::lround(points * 96.0 / 72.0)); }
// The sign is dropped, so -13 and 13 both give 9.75, rounded to 10 points. Rounding makes several
// heights share one size: -14 gives 10.5 and so 11 points, and -15 gives 11.25 and so 11 points as
// well.
std::int32_t HeightToPoints(std::int32_t height)
{
    return std::int32_t(std::lround(std::abs(height) * 72.0 / 96.0));
}

// A stored font height as its size in points; false when it does not fit.
bool ReadFontHeight(const TStreamValue &v, std::int32_t &points, std::int32_t &height)
{
    // The range is tested on the 64-bit value, before the narrowing cast, so a huge number cannot
    // wrap round into a valid height.
    std::int64_t h;
    if (!v.AsInt(h) || h == 0 || h < -TSynOptionsContainer::kMaxFontHeight || h > TSynOptionsContainer::kMaxFontHeight)
        return false;
    const std::int32_t pt = HeightToPoints(std::int32_t(h));
    if (pt < 1 || pt > TSynOptionsContainer::kMaxFontPoints)
        return false;
    // Both outputs are set only after every test has passed; a refused value leaves the caller's
    // size and stored height as they were.
    points = pt;
    height = std::int32_t(h);
    return true;
}

const std::vector<const char *> &FontStyleNames()
{
    static const std::vector<const char *> n = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
    return n;
}

// A style held as bits, streamed as a set of names.
void StyleSet(TPropBinder &b, const char *name, std::int32_t &bits)
{
    // Bit i stands for entry i of FontStyleNames, so bold with underline is 1 + 4 = 5 and travels
    // as fsBold and fsUnderline. Reordering that table would change the meaning of the bits held
    // in memory.
    b.Prop(name,
           [&bits] {
               std::vector<std::string> names;
               for (std::size_t i = 0; i < FontStyleNames().size(); ++i)
                   if (bits & (1 << i))
                       names.push_back(FontStyleNames()[i]);
               return TStreamValue::SetOf(names);
           },
           [&bits](const TStreamValue &v) {
               if (v.kind != TStreamValue::Kind::Set)
                   return false;
               // Built up from zero, so the set read replaces the old style instead of adding to
               // it. Names that are not in the table are passed over, and an empty set clears the
               // style.
               std::int32_t r = 0;
               for (const auto &n : v.Names)
                   for (std::size_t i = 0; i < FontStyleNames().size(); ++i)
                       if (n == FontStyleNames()[i])
                           r |= 1 << i;
               bits = r;
               return true;
           },
           true);
}

} // namespace

// ---------------------------------------------------------------- names

#define VNT_NAMES(fn, ...)                                               \
    const std::vector<const char *> &fn()                               \
    {                                                                    \
        static const std::vector<const char *> n = {__VA_ARGS__};        \
        return n;                                                        \
    }

// Each use of the macro defines one function whose table is built at its first call.
// LoadActionNames holds the names used in the stream; the statement keywords come from
// LoadActionKeyword.
VNT_NAMES(SelectTableActionNames, "staNone", "staSelectAll", "staSelectLimit", "staSelectFilter", "staShowStruct",
          "staShowCreate")
VNT_NAMES(SelectSynonymActionNames, "syaNone", "syaShowCreate")
VNT_NAMES(SelectFunctionActionNames, "sfaNone", "sfaShowCreate")
VNT_NAMES(SelectProcedureActionNames, "spaNone", "spaShowCreate")
VNT_NAMES(SelectTriggerActionNames, "sraNone", "sraShowCreate")
VNT_NAMES(SelectSequenceActionNames, "ssaNone", "ssaShowCreate")
VNT_NAMES(LoadActionNames, "laNone", "laIgnore", "laReplace")
VNT_NAMES(TokenKindNames, "tkComment", "tkDatatype", "tkDefaultPackage", "tkException", "tkFunction", "tkIdentifier",
          "tkKey", "tkNull", "tkNumber", "tkSpace", "tkPLSQL", "tkSQLPlus", "tkString", "tkSymbol", "tkTableName",
          "tkUnknown", "tkVariable", "tkConditionalComment", "tkDelimitedIdentifier")
VNT_NAMES(CaretTypeNames, "ctVerticalLine", "ctHorizontalLine", "ctHalfBlock", "ctBlock")
VNT_NAMES(SearchOptionNames, "ssoMatchCase", "ssoWholeWord", "ssoBackwards", "ssoEntireScope", "ssoSelectedOnly",
          "ssoReplace", "ssoReplaceAll", "ssoPrompt")
#undef VNT_NAMES

const char *LoadActionKeyword(TLoadAction a)
{
    // laNone and any value without a case give an empty string rather than null, so the result can
    // be put into a statement without a test.
    switch (a) {
    case laIgnore:
        return "IGNORE";
    case laReplace:
        return "REPLACE";
    default:
        return "";
    }
}

// ---------------------------------------------------------------- editor options

TSynOptionsContainer::TSynOptionsContainer()
    : Options{"eoAltSetsColumnMode", "eoAutoIndent",     "eoDragDropEditing", "eoDropFiles",
              "eoKeepCaretX",        "eoScrollPastEol",  "eoShowScrollHint",  "eoSmartTabs",
              "eoTabsToSpaces",      "eoTrimTrailingSpaces"}
{
}

// One list of properties serves both directions: getters supply values to write, setters take
// values read and return false to refuse one. The last argument of Prop decides whether the
// property is written, and it is worked out when this method runs, from what was read or set
// before.
void TSynOptionsContainer::DefineProperties(TPropBinder &b)
{
    b.Set("Options", Options);
    b.Color("Color", Color);
    b.BeginSub("Font");
    // The size travels as a pixel height; a stored "Size" is read as well. A height
    // read is written back as it was while it still gives the size: heights of one
    // size differ by rounding.
    b.Prop("Height",
           [this] {
               // A file with -14 gives 11 points, which alone would be written back as -15; the
               // kept height preserves -14. Once the user picks 12 points, the kept height no
               // longer matches and -16 is written.
               const bool kept = m_storedHeight != 0 && HeightToPoints(m_storedHeight) == FontSize;
               return TStreamValue::Integer(kept ? m_storedHeight : PointsToHeight(FontSize));
           },
           [this](const TStreamValue &v) {
               if (!ReadFontHeight(v, FontSize, m_storedHeight))
                   return false;
               // With m_sizeRead this decides the form written. A file that gave only Size gets
               // only Size back, one that gave both gets both, and without either the Height is
               // written.
               m_heightRead = true;
               return true;
           },
           !m_sizeRead || m_heightRead);
    b.String("Name", FontName, true); // an empty name is not the default name
    b.Prop("Size", [this] { return TStreamValue::Integer(FontSize); },
           [this](const TStreamValue &v) {
               std::int64_t pt;
               if (!v.AsInt(pt) || pt <= 0 || pt > kMaxFontPoints)
                   return false;
               // The stored height is left alone here. If it disagrees with this size, the Height
               // getter notices that and works out a new one.
               FontSize = std::int32_t(pt);
               m_sizeRead = true;
               return true;
           },
           m_sizeRead);
    StyleSet(b, "Style", FontStyle);
    b.EndSub();
    b.Int("ExtraLineSpacing", ExtraLineSpacing);
    b.BeginSub("Gutter");
    // Every gutter value is written, so a file's values come back as they were.
    b.Bool("AutoSize", Gutter.AutoSize);
    b.Color("Color", Gutter.Color);
    b.Int("DigitCount", Gutter.DigitCount);
    b.BeginSub("Font");
    // The gutter font has no Size property, so its height needs no record of the form read and is
    // always written.
    b.Prop("Height",
           [this] {
               const bool kept = m_gutterHeight != 0 && HeightToPoints(m_gutterHeight) == Gutter.FontSize;
               return TStreamValue::Integer(kept ? m_gutterHeight : PointsToHeight(Gutter.FontSize));
           },
           [this](const TStreamValue &v) { return ReadFontHeight(v, Gutter.FontSize, m_gutterHeight); },
           true);
    b.String("Name", Gutter.FontName, true);
    StyleSet(b, "Style", Gutter.FontStyle);
    b.EndSub();
    b.Bool("LeadingZeros", Gutter.LeadingZeros);
    // This flag and GutterVisible are members of the container, not of the Gutter struct, although
    // they are streamed among its properties. Assign therefore copies them separately.
    b.Bool("ShowLineNumbers", GutterShowLineNumbers);
    b.Bool("UseFontStyle", Gutter.UseFontStyle);
    b.Bool("Visible", GutterVisible);
    b.Int("Width", Gutter.Width);
    b.Bool("ZeroStart", Gutter.ZeroStart);
    b.EndSub();
    // Our key assignments carry the editor component's command numbers. Assignments
    // of another editor component (commands by name) are kept as read and written
    // back until the user sets assignments of ours.
    b.Prop("Keystrokes",
           [this] {
               // Assignments of ours take precedence: as soon as Keystrokes has an entry, the kept
               // foreign collection is no longer written.
               if (Keystrokes.empty() && m_foreignKeystrokes.kind == TStreamValue::Kind::Collection)
                   return m_foreignKeystrokes;
               TStreamValue v;
               v.kind = TStreamValue::Kind::Collection;
               for (const auto &k : Keystrokes) {
                   TStreamValue::Item item;
                   item.Properties.push_back({"Command", TStreamValue::Integer(k.Command)});
                   item.Properties.push_back({"ShortCut", TStreamValue::Integer(k.ShortCut)});
                   // Written only when there is a second shortcut; an item read without it keeps
                   // the default of TSynKeyStroke.
                   if (k.ShortCut2 != 0)
                       item.Properties.push_back({"ShortCut2", TStreamValue::Integer(k.ShortCut2)});
                   v.Collection.push_back(std::move(item));
               }
               return v;
           },
           [this](const TStreamValue &v) {
               if (v.kind != TStreamValue::Kind::Collection)
                   return false;
               // Collected aside, so the current assignments stay in place until the whole
               // collection has been looked at.
               std::vector<TSynKeyStroke> read;
               for (const auto &item : v.Collection) {
                   TSynKeyStroke k;
                   bool hasCommand = false;
                   for (const auto &p : item.Properties) {
                       std::int64_t i = 0;
                       // One command that is not an integer makes the whole collection foreign,
                       // even after items with numbers. What was gathered so far is dropped and
                       // the value is kept in full, so it can be written back unchanged.
                       if (p.Name == "Command" && p.Value.kind != TStreamValue::Kind::Int) {
                           // A command by name: another editor component's assignments.
                           m_foreignKeystrokes = v;
                           Keystrokes.clear();
                           return true;
                       }
                       // An unusable number skips only this property, not the item. A shortcut of
                       // 65536 passes this test but fails the 0xFFFF limit below, so the item
                       // keeps its default shortcut.
                       if (!p.Value.AsInt(i) || i < 0 || i > 0xFFFFFF)
                           continue;
                       if (p.Name == "Command") {
                           k.Command = std::int32_t(i);
                           hasCommand = true;
                       } else if (p.Name == "ShortCut" && i <= 0xFFFF) {
                           k.ShortCut = std::int32_t(i);
                       } else if (p.Name == "ShortCut2" && i <= 0xFFFF) {
                           k.ShortCut2 = std::int32_t(i);
                       }
                   }
                   // An item without a usable command has nothing to run and is dropped, whatever
                   // shortcuts it carries.
                   if (hasCommand)
                       read.push_back(k);
               }
               // Replacing both members keeps them exclusive. An empty collection clears both,
               // after which no Keystrokes property is written.
               Keystrokes = std::move(read);
               m_foreignKeystrokes = {};
               return true;
           },
           !Keystrokes.empty() || m_foreignKeystrokes.kind == TStreamValue::Kind::Collection);
    b.Int("RightEdge", RightEdge);
    b.Color("RightEdgeColor", RightEdgeColor);
    b.Bool("WantTabs", WantTabs);
    b.Enum("InsertCaret", InsertCaret, CaretTypeNames());
    b.Enum("OverwriteCaret", OverwriteCaret, CaretTypeNames());
    b.Bool("HideSelection", HideSelection);
    b.Int("MaxScrollWidth", MaxScrollWidth);
    b.Int("MaxUndo", MaxUndo);
    b.BeginSub("SelectedColor");
    b.Color("Background", SelectedBackground);
    b.Color("Foreground", SelectedForeground);
    b.EndSub();
    b.Int("TabWidth", TabWidth);
    b.String("WordBreakChars", WordBreakChars);
}

// Copies field by field, so a field added to the class must be added here too or the target keeps
// its old value.
void TSynOptionsContainer::Assign(const TSynOptionsContainer &s)
{
    Options = s.Options;
    Color = s.Color;
    FontName = s.FontName;
    FontSize = s.FontSize;
    FontStyle = s.FontStyle;
    ExtraLineSpacing = s.ExtraLineSpacing;
    GutterVisible = s.GutterVisible;
    GutterShowLineNumbers = s.GutterShowLineNumbers;
    RightEdge = s.RightEdge;
    RightEdgeColor = s.RightEdgeColor;
    WantTabs = s.WantTabs;
    InsertCaret = s.InsertCaret;
    OverwriteCaret = s.OverwriteCaret;
    HideSelection = s.HideSelection;
    MaxScrollWidth = s.MaxScrollWidth;
    MaxUndo = s.MaxUndo;
    SelectedForeground = s.SelectedForeground;
    SelectedBackground = s.SelectedBackground;
    TabWidth = s.TabWidth;
    WordBreakChars = s.WordBreakChars;
    Gutter = s.Gutter;
    Keystrokes = s.Keystrokes;
    // The foreign assignments, the stored heights and the two read flags go along as well. Without
    // them the copy would show the same options but write them in another form.
    m_foreignKeystrokes = s.m_foreignKeystrokes;
    m_gutterHeight = s.m_gutterHeight;
    m_storedHeight = s.m_storedHeight;
    m_heightRead = s.m_heightRead;
    m_sizeRead = s.m_sizeRead;
    UnknownProperties = s.UnknownProperties;
}

// ---------------------------------------------------------------- highlighting, terminal

void THighlightOptions::DefineProperties(TPropBinder &b)
{
    // TSettingsDefinition::GetAttrib finds an entry by its Kind and returns the first match, so a
    // second entry of the same kind is never returned by it.
    b.Color("Background", Background);
    b.Color("Foreground", Foreground);
    b.Enum("Kind", Kind, TokenKindNames());
    // Streamed as a plain number, unlike the editor's font style, which StyleSet writes as names.
    b.Int("Style", Style);
}

void TTermSetting::DefineProperties(TPropBinder &b)
{
    // The third argument differs by type: for Bool and Int it is a value of the property, such as
    // 80 columns, while for Single and String it is a flag.
    b.Bool("AutoCR", AutoCR, false);
    b.Bool("AutoLF", AutoLF, false);
    b.Single("CharZoom", CharZoom, true); // 0 is not the default 1
    b.Int("Cols", Cols, 80);
    b.String("FontName", FontName, true);
    b.Int("FontPitch", FontPitch, 0);
    b.Int("FontSize", FontSize, 12);
    b.Bool("GraphicDraw", GraphicDraw, false);
    b.String("Host", Host);
    b.Int("Keys", Keys, 1);
    b.Int("LineHeight", LineHeight, 12);
    b.Single("LineZoom", LineZoom, true);
    b.Bool("LocalEcho", LocalEcho, false);
    b.Bool("MonoChrome", MonoChrome, false);
    b.Bool("OEMCharset", OEMCharset);
    b.Int("Rows", Rows, 25);
    b.Int("Style", Style, 0);
    b.Bool("UpperLock", UpperLock, false);
    b.Bool("Xlat", Xlat, false);
}

// ---------------------------------------------------------------- server definitions

void TServerDefinitionV1::SetBinder(Binder binder)
{
    // A new binder takes effect at the next InitConnection of a definition; bindings made earlier
    // stay as they are.
    std::lock_guard lock(hooks().mutex);
    hooks().binder = std::move(binder);
}

TServerDefinitionV1::TServerDefinitionV1() = default;
TServerDefinitionV1::~TServerDefinitionV1()
{
    // The connection can outlive this object and still holds handlers that point to it. Unbinding
    // makes them do nothing from here on.
    if (m_binding.Unbind)
        m_binding.Unbind();
}

void TServerDefinitionV1::DefineProperties(TPropBinder &b)
{
    b.String("DefName", DefName);
    // Read when a file has it but never written. Only a string is accepted, so a number does not
    // end up as a database name.
    b.Prop("CurDB", [this] { return TStreamValue::Str(CurDB); },
           [this](const TStreamValue &v) { return v.kind == TStreamValue::Kind::String && v.AsString(CurDB); }, false);
    b.Bool("HasRepository", HasRepository);
}

void TServerDefinitionV1::Loaded()
{
    // The binder looks up the connection by DefName, so this must not run before the properties
    // have been read.
    InitConnection();
}

void TServerDefinitionV1::InitConnection()
{
    Binder binder;
    {
        // Copied so that the binder runs without the lock. The mutex is not recursive, and a
        // binder that reached another hook function would otherwise block itself.
        std::lock_guard lock(hooks().mutex);
        binder = hooks().binder;
    }
    if (!binder)
        return;
    // The old handlers are cut off before new ones are installed, so one event cannot arrive
    // through two bindings. Without a binder the method has already returned and an existing
    // binding stays.
    if (m_binding.Unbind)
        m_binding.Unbind();
    m_binding = binder(*this);
}

std::string TServerDefinitionV1::GetAsString(const std::string &key) const
{
    // An empty result can mean an empty value or no connection; callers that must tell them apart
    // have to check otherwise.
    return m_binding.Connection && m_binding.GetAsString ? m_binding.GetAsString(key) : std::string();
}

void TServerDefinitionV1::SetAsString(const std::string &key, const std::string &value)
{
    // Without a bound connection the value is dropped without an error.
    if (m_binding.Connection && m_binding.SetAsString)
        m_binding.SetAsString(key, value);
}

void TServerDefinitionV1::NotifyConnected(int serverVersion)
{
    // Set before the handler runs, so OnConnect already sees the new version. The installed binder
    // passes -1 when the connection gives no metadata.
    m_serverVersion = serverVersion;
    if (OnConnect)
        OnConnect(*this);
}

void TServerDefinitionV1::NotifyDisconnected()
{
    // The version is reset first, so a handler does not see that of the ended connection.
    m_serverVersion = -1;
    if (OnDisconnect)
        OnDisconnect(*this);
}

void TServerDefinition::DefineProperties(TPropBinder &b)
{
    // Handled as in TServerDefinitionV1: taken from a file, never written to one.
    b.Prop("CurDB", [this] { return TStreamValue::Str(CurDB); },
           [this](const TStreamValue &v) { return v.kind == TStreamValue::Kind::String && v.AsString(CurDB); }, false);
    b.String("ConnectionID", ConnectionID);
    b.Bool("HasRepository", HasRepository);
    b.String("Protocol", Protocol);
    b.String("shn", shn);
    b.String("sk", sk);
    b.String("sn", sn);
    b.String("sp", sp);
    b.String("Service", Service);
    b.String("ss", ss);
    b.Bool("StorePW", StorePW);
}

std::vector<std::pair<std::string, std::string>> TServerDefinition::ToDefinitionKeys(int conTimeout, int conRetry) const
{
    // Every value goes out as text: StorePW as 1 or 0, and a timeout of 30 as the string 30.
    // Timeout and retry count are parameters because they belong to the settings, not to one
    // server.
    return {
        {"DEFINITIONNAME", sn},
        {"DRIVERNAME", "INFORMIX_DRIVER"},
        {"PROTOCOL", Protocol},
        {"HOSTNAME", shn},
        {"LOGIN", sk},
        {"PASSWORD", sp},
        {"SERVICE", Service},
        {"SERVERNAME", ss},
        {"STOREPW", StorePW ? "1" : "0"},
        {"TIMEOUT", std::to_string(conTimeout)},
        {"CONNECT_RETRY", std::to_string(conRetry)},
    };
}

// ---------------------------------------------------------------- settings

void TSettingsDefinition::SetLanguageAccess(std::function<std::string()> get,
                                            std::function<void(const std::string &)> set)
{
    // Empty functions detach the language service. The functions set by LoadLanguages hold a raw
    // pointer to it, so shut-down clears them before it releases the service.
    std::lock_guard lock(hooks().mutex);
    hooks().getLanguage = std::move(get);
    hooks().setLanguage = std::move(set);
}

void TSettingsDefinition::SetHostNamesFile(const std::string &path)
{
    // The separate flag tells an empty path from one never given: empty means that no file is
    // read. The constructor already reads the host names, so a path set later counts only from the
    // next RefreshHostNames.
    std::lock_guard lock(hooks().mutex);
    hooks().hostNamesFile = path;
    hooks().hostNamesFileSet = true;
}

TSettingsDefinition::TSettingsDefinition()
{
    // Host names are read at once, and ClearTerminals leaves the DEFAULT terminal in place, on
    // which AddTerminal and the fallback of the terminal lookups depend.
    RefreshHostNames();
    ClearTerminals();
}

TSettingsDefinition::~TSettingsDefinition()
{
    ClearGraphs();
}

std::string TSettingsDefinition::Language() const
{
    // With its own language the object answers from its own field and leaves the service alone; an
    // unset field reads as empty.
    if (m_ownLanguage)
        return m_language.value_or(std::string());
    std::function<std::string()> get;
    {
        std::lock_guard lock(hooks().mutex);
        get = hooks().getLanguage;
    }
    return get ? get() : std::string();
}

void TSettingsDefinition::SetLanguage(const std::string &name)
{
    // Only recorded here, so reading a settings file into such an object does not switch the
    // language of the running program. TakeOwnLanguage passes the choice on later.
    if (m_ownLanguage) {
        m_language = name;
        return;
    }
    std::function<void(const std::string &)> set;
    {
        std::lock_guard lock(hooks().mutex);
        set = hooks().setLanguage;
    }
    if (set)
        set(name);
}

void TSettingsDefinition::TakeOwnLanguage()
{
    if (!m_ownLanguage)
        return;
    // The flag must fall first, otherwise SetLanguage would store the name in m_language again
    // instead of handing it to the service. When no language was recorded, the service keeps its
    // current one.
    m_ownLanguage = false;
    if (m_language)
        SetLanguage(*std::exchange(m_language, std::nullopt));
}

void TSettingsDefinition::DefineProperties(TPropBinder &b)
{
    b.Bool("AllRowsUnload", AllRowsUnload);
    b.Bool("AutoLoadProperties", AutoLoadProperties, true);
    b.Bool("AutoUpdate", AutoUpdate, true);
    b.Bool("CodeInside", CodeInside, false);
    b.Int("ConRetry", ConRetry, 2);
    b.Int("ConTimeout", ConTimeout, 30);
    b.Int("DBBackupCount", DBBackupCount, 5);
    b.Int("DBBackupObj", DBBackupObj);
    b.Int("DBBackupOpt", DBBackupOpt);
    b.Bool("DelBeforeLoad", DelBeforeLoad);
    b.Int("DependWidth", DependWidth, 50);
    // The editor options list their own properties between BeginSub and EndSub, so a name such as
    // Color belongs to EditOptions and does not mix with the settings' own names.
    b.BeginSub("EditOptions", &EditOptions);
    EditOptions.DefineProperties(b);
    b.EndSub();
    b.Char("FieldDelimiter", FieldDelimiter);
    b.Char("FieldDelimiterSave", FieldDelimiterSave);
    b.Char("FieldDelimiterUnload", FieldDelimiterUnload);
    b.Strings("FindHistory", FindHistory);
    b.Int("FirstRowUnload", FirstRowUnload);
    b.Int("FtpWidth", FtpWidth, 50);
    b.Int("GridHeight", GridHeight);
    b.Int("IgnoreLines", IgnoreLines);
    b.Bool("IncludeHeaderUnload", IncludeHeaderUnload);
    b.Int("InfoHeight", InfoHeight, 35);
    // Goes through the methods rather than a field, so reading this property switches the
    // program's language unless the object holds its own.
    b.String("Language", [this] { return Language(); }, [this](const std::string &s) { SetLanguage(s); });
    b.String("LastPathLoad", LastPathLoad);
    b.String("LastPathUnload", LastPathUnload);
    b.Int("LastRowUnload", LastRowUnload);
    b.Int("LimitCount", LimitCount);
    b.Enum("LoadAction", LoadAction, LoadActionNames());
    b.Bool("LogEnabled", LogEnabled, true);
    b.Int("MaxDataCount", MaxDataCount);
    b.Bool("OverwriteLoadSettings", OverwriteLoadSettings);
    b.Bool("OverwriteUnloadSettings", OverwriteUnloadSettings);
    b.Int("PeakLevelResetTicks", PeakLevelResetTicks, 30);
    b.Bool("ResetPeakLevel", ResetPeakLevel, true);
    b.Bool("SaveFieldNames", SaveFieldNames);
    b.Set("SearchOptions", SearchOptions);
    b.Enum("SelectTableAction", SelectTableAction, SelectTableActionNames());
    b.Enum("SelectFunctionAction", SelectFunctionAction, SelectFunctionActionNames());
    b.Enum("SelectProcedureAction", SelectProcedureAction, SelectProcedureActionNames());
    b.Enum("SelectSequenceAction", SelectSequenceAction, SelectSequenceActionNames());
    b.Enum("SelectSynonymAction", SelectSynonymAction, SelectSynonymActionNames());
    b.Enum("SelectTriggerAction", SelectTriggerAction, SelectTriggerActionNames());
    b.Bool("ShowBlobData", ShowBlobData);
    b.Bool("ShowNulls", ShowNulls);
    b.Bool("ShowMessages", ShowMessages);
    b.Int("TreeHeight", TreeHeight);
    b.Int("TreeWidth", TreeWidth);
    b.Prop("UpdateInfo", [this] { return TStreamValue::Boolean(UpdateInfo); },
           [](const TStreamValue &) { return true; }, false); // a per-session flag: never stored, never read back
    b.Bool("UsePeakLevel", UsePeakLevel, true);
    b.Int("WidthAttr", WidthAttr, 35);
    b.Int("WidthDate", WidthDate, 80);
    b.Int("WidthExt", WidthExt, 50);
    b.Int("WidthName", WidthName, 100);
    b.Int("WidthSize", WidthSize, 90);
}

TServerDefinitionV1 *TSettingsDefinition::GetSchema(int index) const
{
    // A negative or too large index gives null. The pointer still belongs to the list and is
    // invalid once ClearSchemaList has run.
    return index >= 0 && std::size_t(index) < SchemaList.size() ? SchemaList[std::size_t(index)].get() : nullptr;
}

TServerDefinitionV1 *TSettingsDefinition::GetSchemaByName(const std::string &name) const
{
    // The first match wins, so of two definitions with the same name the later one can be reached
    // only by index.
    for (const auto &s : SchemaList)
        if (SameDefinitionName(s->DefName, name))
            return s.get();
    return nullptr;
}

TServerDefinition *TSettingsDefinition::GetSchemaV0(int index) const
{
    return index >= 0 && std::size_t(index) < SchemaListV0.size() ? SchemaListV0[std::size_t(index)].get() : nullptr;
}

TTermSetting *TSettingsDefinition::GetTerminals(int index) const
{
    // Unlike GetSchema, a bad index falls back to the first terminal: with two entries, index 7
    // gives entry 0, the DEFAULT one.
    if (index >= 0 && std::size_t(index) < Terminals.size())
        return Terminals[std::size_t(index)].get();
    return Terminals.empty() ? nullptr : Terminals.front().get();
}

TTermSetting *TSettingsDefinition::GetTerminal(const std::string &host) const
{
    // A host without an entry of its own gets the DEFAULT terminal, so callers cannot take a
    // result as proof that the host is listed.
    for (const auto &t : Terminals)
        if (SameTextAscii(t->Host, host))
            return t.get();
    return Terminals.empty() ? nullptr : Terminals.front().get();
}

THighlightOptions *TSettingsDefinition::GetAttrib(TtkTokenKind kind) const
{
    // There is no fallback here; callers must expect null for a kind without an entry.
    for (const auto &a : Attribs)
        if (a->Kind == kind)
            return a.get();
    return nullptr;
}

void TSettingsDefinition::RefreshHostNames()
{
    // There are three cases: a path that was set is read, an empty path that was set reads
    // nothing, and without any setting .netrc in the home folder is used.
    std::string path;
    {
        std::lock_guard lock(hooks().mutex);
        path = hooks().hostNamesFileSet ? hooks().hostNamesFile : std::string();
    }
    if (path.empty() && !hooks().hostNamesFileSet)
        path = QDir::home().filePath(QStringLiteral(".netrc")).toStdString();
    if (path.empty())
        return;
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return;
    // Only the host names are kept; the logins and passwords in the file are not.
    const QStringList words = QString::fromUtf8(f.read(1 << 20)).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                        Qt::SkipEmptyParts);
    // At most the first 1048576 bytes were read and split at white space. The bound i + 1 keeps
    // the word after the keyword in range, so a closing "machine" without a name is ignored.
    for (qsizetype i = 0; i + 1 < words.size(); ++i) {
        if (words[i] != QLatin1String("machine"))
            continue;
        std::string host = words[i + 1].toStdString();
        bool known = false;
        // The list is only added to, so a second call brings in new hosts without repeating known
        // ones, and hosts gone from the file stay listed.
        for (const auto &h : HostNames)
            known = known || SameTextAscii(h, host);
        if (!known)
            HostNames.push_back(host);
        // Steps over the name just taken. In "machine machine login" the second word is a host
        // name and must not count as the keyword again.
        ++i;
    }
}

void TSettingsDefinition::ClearGraphs()
{
    // Goes from the dependent to the containing level: graphs, then groups, then pages, each from
    // the end. A TGraphBundle does not own the graph it points to, so it must not be used after
    // this.
    while (!Graphs.empty())
        Graphs.pop_back();
    while (!Groups.empty())
        Groups.pop_back();
    while (!Pages.empty())
        Pages.pop_back();
}

void TSettingsDefinition::ClearSchemaList()
{
    // A definition that is destroyed here unbinds itself from its connection in its destructor.
    SchemaList.clear();
}

void TSettingsDefinition::ClearSchemaListV0()
{
    SchemaListV0.clear();
}

void TSettingsDefinition::ClearTerminals()
{
    // The list is never left empty: a fresh DEFAULT terminal takes index 0. Pointers returned by
    // the terminal lookups before this call are invalid.
    Terminals.clear();
    auto def = std::make_unique<TTermSetting>();
    def->Host = "DEFAULT";
    Terminals.push_back(std::move(def));
}

void TSettingsDefinition::AddTerminal(std::unique_ptr<TTermSetting> t)
{
    if (!t)
        return;
    // DEFAULT replaces entry 0 instead of being appended, so the fallback entry stays single and
    // first, with its name in one spelling. Taking front() relies on the entry made by
    // ClearTerminals.
    if (SameTextAscii(t->Host, "DEFAULT")) {
        t->Host = "DEFAULT";
        Terminals.front() = std::move(t);
    } else {
        // Hosts are not checked for duplicates; GetTerminal returns the one added first.
        Terminals.push_back(std::move(t));
    }
}

void RegisterSettingsClasses()
{
    // InformixGlobalInitialize calls this at start-up, before settings are read as components.
    RegisterComponentClass<TServerDefinitionV1>();
    RegisterComponentClass<TServerDefinition>();
    RegisterComponentClass<TSettingsDefinition>();
    RegisterComponentClass<THighlightOptions>();
    RegisterComponentClass<TTermSetting>();
    RegisterComponentClass<TSynOptionsContainer>();
}

void UnRegisterSettingsClasses()
{
    // Classes are removed by name, so a class added to the registration above needs its exact name
    // here too.
    for (const char *n : {"TServerDefinitionV1", "TServerDefinition", "TSettingsDefinition", "THighlightOptions",
                          "TTermSetting", "TSynOptionsContainer"})
        UnRegisterComponentClass(n);
}

} // namespace vnt
