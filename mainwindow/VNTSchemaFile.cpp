#include "mainwindow/VNTSchemaFile.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTContainer.h"
#include "core/VNTDateTime.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTSecretStore.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/settings/VNTInformixGlobal.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <unordered_set>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vnt {

namespace {

// ---------------------------------------------------------------- reading

class TPayloadReader {
public:
    explicit TPayloadReader(std::string_view data) : m_data(data) {}

    std::size_t Pos() const { return m_pos; }
    void Seek(std::size_t p) { m_pos = p; }
    std::size_t Remaining() const { return m_data.size() - m_pos; }

    bool Int32(std::int32_t &v, std::string &error)
    {
        if (Remaining() < 4) {
            error = ProgramText(64061);
            return false;
        }
        std::uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
            u = (u << 8) | static_cast<unsigned char>(m_data[m_pos + std::size_t(i)]);
        v = static_cast<std::int32_t>(u);
        m_pos += 4;
        return true;
    }

    bool Skip(std::size_t n, std::string &error)
    {
        if (Remaining() < n) {
            error = ProgramText(64062);
            return false;
        }
        m_pos += n;
        return true;
    }

    // A count of records that cannot be negative and cannot exceed what is left
    // (every record takes more than one byte).
    bool Count(std::int32_t &n, std::string &error)
    {
        if (!Int32(n, error))
            return false;
        if (n < 0 || std::size_t(n) > Remaining()) {
            error = FillText(ProgramText(64063), std::to_string(n));
            return false;
        }
        return true;
    }

    // One component record of the expected class into `target`.
    bool Record(TVNTComponent &target, std::vector<std::string> &skipped, std::string &error)
    {
        std::size_t p = m_pos;
        TStreamObject o;
        // The stream's own reason is for a developer; the user reads the German one.
        if (std::string detail; !ReadComponentStream(m_data, p, o, detail)) {
            error = ProgramText(64068);
            return false;
        }
        if (o.ClassName != target.ClassName()) {
            error = FillText(FillText(ProgramText(64064), o.ClassName), target.ClassName());
            return false;
        }
        std::vector<std::string> unknown;
        ApplyStreamObject(target, o, &unknown);
        for (const auto &name : unknown)
            skipped.push_back(o.ClassName + "." + name);
        target.Loaded();
        m_pos = p;
        return true;
    }

    template <class T>
    bool Records(std::vector<std::unique_ptr<T>> &out, std::vector<std::string> &skipped, std::string &error)
    {
        std::int32_t n = 0;
        if (!Count(n, error))
            return false;
        for (std::int32_t i = 0; i < n; ++i) {
            auto item = std::make_unique<T>();
            if (!Record(*item, skipped, error))
                return false;
            out.push_back(std::move(item));
        }
        return true;
    }

    std::string_view Data() const { return m_data; }

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

void BuiltinHighlighting(TSettingsDefinition &s)
{
    struct H {
        TtkTokenKind kind;
        std::int32_t fg, bg, style;
    };
    static const H kBuiltin[] = {
        {tkComment, 0xC0C0C0, clNone, fsItalic}, {tkDatatype, clHighlight, clNone, fsBold},
        {tkFunction, clNone, clNone, fsBold},    {tkKey, clHighlight, clNone, fsBold},
        {tkNumber, clNone, clNone, 0},           {tkString, clNone, clNone, 0},
        {tkSymbol, clNone, clNone, 0},
    };
    s.Attribs.clear();
    for (const H &h : kBuiltin) {
        auto a = std::make_unique<THighlightOptions>();
        a->Kind = h.kind;
        a->Foreground = h.fg;
        a->Background = h.bg;
        a->Style = h.style;
        s.Attribs.push_back(std::move(a));
    }
}

// Adds an item under the caption its `field` holds.
template <class T>
void AddCaptioned(std::vector<TCaptionedObject<T>> &list, std::string T::*field, std::unique_ptr<T> item)
{
    std::string caption = (*item).*field;
    list.push_back(TCaptionedObject<T>{std::move(caption), std::move(item)});
}

// ---------------------------------------------------------------- writing

void PutInt32(std::string &out, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PutDouble(std::string &out, double v)
{
    unsigned char b[8];
    std::memcpy(b, &v, 8); // little-endian hosts only, as the file is
    out.append(reinterpret_cast<const char *>(b), 8);
}

template <class T>
void PutRecords(std::string &out, const std::vector<std::unique_ptr<T>> &list)
{
    PutInt32(out, static_cast<std::int32_t>(list.size()));
    for (const auto &item : list)
        out += WriteComponent(*item);
}

template <class T>
void PutCaptioned(std::string &out, const std::vector<TCaptionedObject<T>> &list)
{
    PutInt32(out, static_cast<std::int32_t>(list.size()));
    for (const auto &item : list)
        out += WriteComponent(*item.Object);
}

// Adds a host name once, ignoring the case of ASCII letters; the names already
// there are kept by that form, so each one added costs the same.
class THostNames {
public:
    explicit THostNames(TSettingsDefinition &s) : m_s(s)
    {
        for (const auto &h : s.HostNames)
            m_seen.insert(key(h));
    }
    void Add(const std::string &host)
    {
        if (!host.empty() && m_seen.insert(key(host)).second)
            m_s.HostNames.push_back(host);
    }

private:
    static std::string key(std::string_view host)
    {
        std::string k(host);
        for (char &c : k)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return k;
    }
    TSettingsDefinition &m_s;
    std::unordered_set<std::string> m_seen;
};

} // namespace

bool ParseSchemaPayload(std::string_view payload, TSchemaContent &out, std::string &error)
{
    TSchemaContent c;
    TPayloadReader r(payload);
    if (payload.size() >= 2 && payload[0] == 'S' && payload[1] == 'V') {
        r.Seek(2);
        std::int32_t v = 0;
        if (!r.Int32(v, error))
            return false;
        if (v < 0 || v > SchemaFormatVersion) {
            error = FillText(ProgramText(64065), std::to_string(v));
            return false;
        }
        c.Version = v;
    }
    if (c.Version >= 4 && !r.Skip(8, error))
        return false;

    if (c.Version <= 5 && !r.Records(c.OldDefinitions, c.Skipped, error))
        return false;
    TSynOptionsContainer options;
    if (!r.Record(options, c.Skipped, error))
        return false;
    c.Settings = std::make_unique<TSettingsDefinition>();
    // The stored language reaches the program only when the content is applied.
    c.Settings->KeepLanguageOwn();
    if (!r.Record(*c.Settings, c.Skipped, error))
        return false;
    c.Settings->SetEditOptions(options);

    if (c.Version >= 6) {
        // The block is checked whole before anything follows it.
        const std::size_t start = r.Pos();
        QByteArray bytes = QByteArray::fromRawData(payload.data() + start, qsizetype(payload.size() - start));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        TVNTDefinitions *probe = TVNTObject::Create<TVNTDefinitions>();
        Ref<IVNTDefinitions> hold(probe);
        if (!probe->ProbeBlock(buffer)) {
            error = ProgramText(64066);
            return false;
        }
        c.DefinitionsBlock.assign(payload.substr(start, std::size_t(buffer.pos())));
        r.Seek(start + std::size_t(buffer.pos()));
    }

    TSettingsDefinition &s = *c.Settings;
    if (c.Version <= 1) {
        BuiltinHighlighting(s);
    } else {
        s.Attribs.clear();
        if (!r.Records(s.Attribs, c.Skipped, error))
            return false;
    }
    if (c.Version >= 3) {
        std::vector<std::unique_ptr<TTermSetting>> terms;
        if (!r.Records(terms, c.Skipped, error))
            return false;
        if (!terms.empty())
            s.Terminals = std::move(terms);
    }
    if (c.Version >= 7) {
        std::vector<std::unique_ptr<TVNT_PAGE>> pages;
        std::vector<std::unique_ptr<TVNT_GROUP>> groups;
        std::vector<std::unique_ptr<TVNT_GRAPH>> graphs;
        if (!r.Records(pages, c.Skipped, error) || !r.Records(groups, c.Skipped, error) ||
            !r.Records(graphs, c.Skipped, error))
            return false;
        s.ClearGraphs();
        for (auto &p : pages)
            AddCaptioned(s.Pages, &TVNT_PAGE::Caption, std::move(p));
        for (auto &g : groups)
            AddCaptioned(s.Groups, &TVNT_GROUP::Caption, std::move(g));
        for (auto &g : graphs)
            AddCaptioned(s.Graphs, &TVNT_GRAPH::GraphCaption, std::move(g));
    }
    if (r.Remaining() != 0) {
        error = FillText(ProgramText(64067), std::to_string(r.Remaining()));
        return false;
    }
    out = std::move(c);
    return true;
}

namespace {

std::string DefinitionsBlock(IVNTDefinitions &defs)
{
    QByteArray block;
    QBuffer buffer(&block);
    buffer.open(QIODevice::WriteOnly);
    defs.Save(buffer);
    return std::string(block.constData(), std::size_t(block.size()));
}

std::string PayloadWithBlock(const TSettingsDefinition &s, const std::string &block, double saveTime)
{
    std::string out = "SV";
    PutInt32(out, SchemaFormatVersion);
    PutDouble(out, saveTime);
    out += WriteComponent(s.EditOptions);
    out += WriteComponent(s);
    out += block;
    PutRecords(out, s.Attribs);
    PutRecords(out, s.Terminals);
    PutCaptioned(out, s.Pages);
    PutCaptioned(out, s.Groups);
    PutCaptioned(out, s.Graphs);
    return out;
}

} // namespace

std::string BuildSchemaPayload(const TSettingsDefinition &s, IVNTDefinitions &defs, double saveTime)
{
    return PayloadWithBlock(s, DefinitionsBlock(defs), saveTime);
}

std::unique_ptr<TSettingsDefinition> ApplySchemaContent(TSchemaContent &c, IVNTDBManager &manager,
                                                        const std::function<void(TServerDefinitionV1 &)> &setup)
{
    std::unique_ptr<TSettingsDefinition> s = std::move(c.Settings);
    if (!s) {
        s = std::make_unique<TSettingsDefinition>();
        InitSetting(*s);
    }
    s->TakeOwnLanguage();
    Ref<IVNTDefinitions> defs = manager.GetDefs();
    std::vector<std::string> names;
    THostNames hosts(*s);
    if (c.Version <= 5) {
        for (auto &old : c.OldDefinitions) {
            hosts.Add(old->shn);
            if (!defs->FindDefinition(old->sn)) {
                manager.InitConnParams("INFORMIX_DRIVER", old->sn, true);
                // Without the engine the definition is still kept, so converting an
                // old file never loses one.
                Ref<IVNTDefinition> d = defs->FindDefinition(old->sn);
                if (!d) {
                    d = defs->AddLoaded();
                    d->SetName(old->sn);
                }
                for (const auto &[key, value] : old->ToDefinitionKeys(s->ConTimeout, s->ConRetry))
                    if (key != "DEFINITIONNAME")
                        d->SetAsString(key, value);
            }
            names.push_back(old->sn);
            s->SchemaListV0.push_back(std::move(old));
        }
    } else if (!c.DefinitionsBlock.empty()) {
        QByteArray bytes(c.DefinitionsBlock.data(), qsizetype(c.DefinitionsBlock.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        defs->Load(buffer);
        FetchStoredPasswords(*defs);
        // The null driver's placeholder is never a server.
        for (int i = 0; i < defs->GetCount(); ++i) {
            Ref<IVNTDefinition> d = defs->GetItems(i);
            if (d->GetState() == vdsDeleted || d->GetStyle() == vdyNeverStored || d->GetDriver() == "DUMMY_DRIVER")
                continue;
            names.push_back(d->GetName());
            hosts.Add(d->GetAsString("HOSTNAME"));
        }
    }
    // The list grows here only: its names by their compare form, so each check costs
    // the same with five hundred servers as with five.
    std::unordered_set<std::string> listed;
    for (const auto &x : s->SchemaList)
        listed.insert(DefinitionNameKey(x->DefName));
    for (const auto &name : names) {
        if (!listed.insert(DefinitionNameKey(name)).second)
            continue;
        auto def = std::make_unique<TServerDefinitionV1>();
        def->DefName = name;
        def->InitConnection();
        if (setup)
            setup(*def);
        s->SchemaList.push_back(std::move(def));
    }
    // Stored captions with a text id show in the current language.
    if (Ref<IVNTLanguage> lang = manager.GetLang()) {
        auto loc = [&lang](std::string &text, std::int32_t id) {
            if (id > 0)
                text = lang->Entry(id);
        };
        for (auto &p : s->Pages) {
            loc(p.Object->Caption, p.Object->CaptionId);
            loc(p.Object->Description, p.Object->DescriptionId);
            p.Caption = p.Object->Caption;
        }
        for (auto &g : s->Groups) {
            loc(g.Object->Caption, g.Object->CaptionId);
            loc(g.Object->Page, g.Object->PageId);
            g.Caption = g.Object->Caption;
        }
        for (auto &g : s->Graphs) {
            loc(g.Object->GraphCaption, g.Object->GraphCaptionId);
            loc(g.Object->Group, g.Object->GroupId);
            loc(g.Object->MaxCaption, g.Object->MaxCaptionId);
            loc(g.Object->ValueCaption, g.Object->ValueCaptionId);
            g.Caption = g.Object->GraphCaption;
        }
    }
    std::stable_sort(s->SchemaList.begin(), s->SchemaList.end(),
                     [](const auto &a, const auto &b) { return CompareSchema(*a, *b); });
    if (s->Pages.empty())
        InitHealth(*s);
    return s;
}

void InitSetting(TSettingsDefinition &s)
{
    s.SelectTableAction = staNone;
    s.ShowBlobData = false;
    s.LimitCount = 0;
    s.FieldDelimiter = '|';
    s.FieldDelimiterSave = '|';
    s.IgnoreLines = 0;
    s.OverwriteLoadSettings = false;
    s.SaveFieldNames = true;
    // A first start shows the messages: an error must not go unseen.
    s.ShowMessages = true;
    s.MaxDataCount = 100000;
    s.TreeHeight = 50;
    s.TreeWidth = 20;
    s.GridHeight = 50;
    s.DependWidth = 50;
    s.InfoHeight = 35;
}

void InitHealth(TSettingsDefinition &s, bool restoring)
{
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    auto text = [&lang](int id) { return lang ? lang->Entry(id) : std::string(); };
    auto page = [&](int caption, int description, std::uint16_t flag) {
        auto p = std::make_unique<TVNT_PAGE>();
        p->CaptionId = caption;
        p->Caption = text(caption);
        p->DescriptionId = description;
        p->Description = text(description);
        p->ConnFlag = flag;
        AddCaptioned(s.Pages, &TVNT_PAGE::Caption, std::move(p));
    };
    page(4290, 4296, 2);
    page(4290, 4296, 4);
    page(4301, 4302, 4);
    struct TGroupRow {
        int Caption;
        std::uint8_t Flag;
        int Page;
    };
    const TGroupRow groups[] = {{4291, 2, 4290}, {4311, 2, 4290}, {4291, 4, 4290},
                                {4299, 4, 4290}, {4303, 4, 4301}, {4306, 4, 4301}};
    for (const TGroupRow &r : groups) {
        auto g = std::make_unique<TVNT_GROUP>();
        g->CaptionId = r.Caption;
        g->Caption = text(r.Caption);
        g->ConnFlag = r.Flag;
        g->PageId = r.Page;
        g->Page = text(r.Page);
        AddCaptioned(s.Groups, &TVNT_GROUP::Caption, std::move(g));
    }
    struct TGraphRow {
        int Group;
        std::uint16_t Flag;
        TVNT_GRAPH_TYPE Type;
        int Caption, ValueCaption, MaxCaption;
        double Max;
        std::uint32_t Refresh;
        int Pos;
        TVNT_GRAPH_VALUE_UNIT Unit;
        bool DisplayCaption, Autoextend;
        const char *Value;
        const char *MaxFormula;
    };
    const TGraphRow graphs[] = {
        {4291, 2, VGT_LINE, 4292, 4293, 0, 100, 10000, 1, VNT_GVU_PERCENTAGE, false, false,
         "select count(*) from sysmaster:syslcktab", "[sh_maxlocks]"},
        {4291, 2, VGT_LINE, 4294, 4295, 0, 100, 1000, 2, VNT_GVU_PERCENTAGE, false, false,
         "select count(*) from sysmaster:sysscblst where pid>0",
         "_SUB_(3,',','[NETTYPE]')*_MAX_(1,_SUB_(2,',','[NETTYPE]'))"},
        {4311, 2, VGT_LINE, 4312, 4313, 0, 100, 10000, 1, VNT_GVU_PERCENTAGE, false, false,
         "select round(100*(p1.value+p2.value+p3.value)/p4.value,2)-100 val from sysmaster:sysprofile "
         "p1,sysmaster:sysprofile p2,sysmaster:sysprofile p3,sysmaster:sysprofile p4 where p1.name=\"dpra\" "
         "and p2.name=\"btraidx\" and p3.name=\"btradata\" and p4.name=\"rapgs_used\"",
         "100"},
        {4311, 2, VGT_BAR, 4314, 4316, 4315, 100, 10000, 2, VNT_GVU_PERCENTAGE, true, false,
         "select round (100*(br.value-dr.value)/br.value,2) cached from sysmaster:sysprofile dr, "
         "sysmaster:sysprofile br where dr.name = \"dskreads\" and   br.name = \"bufreads\"",
         "100"},
        {4311, 2, VGT_BAR, 4317, 4316, 4315, 100, 10000, 3, VNT_GVU_PERCENTAGE, true, false,
         "select round (100*(br.value-dr.value)/br.value,2) cached from sysmaster:sysprofile dr, "
         "sysmaster:sysprofile br where dr.name = \"dskwrites\" and br.name = \"bufwrites\"",
         "100"},
        {4311, 2, VGT_LINE, restoring ? 4318 : 4319, 4319, 0, 100, 10000, 4, VNT_GVU_PERCENTAGE, false, false,
         "^[buffwts]", "100"},
        {4291, 4, VGT_LINE, 4294, 4295, 0, 100, 1000, 1, VNT_GVU_PERCENTAGE, false, false, "[Threads_connected]",
         "[max_connections]"},
        {4299, 4, VGT_LINE, 4299, 4300, 0, 102400, 1000, 1, VNT_GVU_BYTE, false, true, "^[Bytes_sent]", "102400"},
        {4303, 4, VGT_LINE, 4304, 4305, 0, 100, 1000, 1, VNT_GVU_PERCENTAGE, false, false,
         "(^[Qcache_hits]/(^[Qcache_hits]+^[QCache_inserts]+^[QCache_not_cached]))*100", "100"},
        {4306, 4, VGT_BAR, 4307, 4309, 4308, 100, 1000, 1, VNT_GVU_SECONDS, false, false,
         "[Key_blocks_used]*[key_cache_block_size]", "[key_buffer_size]"},
        {4306, 4, VGT_LINE, 4310, 4305, 0, 100, 1000, 2, VNT_GVU_PERCENTAGE, false, false,
         "100-(^[Key_reads]/^[Key_read_requests])*100", "100"},
    };
    for (const TGraphRow &r : graphs) {
        auto g = std::make_unique<TVNT_GRAPH>();
        g->GroupId = r.Group;
        g->Group = text(r.Group);
        g->ConnFlag = r.Flag;
        g->GraphType = r.Type;
        g->GraphCaptionId = r.Caption;
        g->GraphCaption = text(r.Caption);
        g->ValueCaptionId = r.ValueCaption;
        g->ValueCaption = text(r.ValueCaption);
        g->MaxCaptionId = r.MaxCaption;
        g->MaxCaption = r.MaxCaption ? text(r.MaxCaption) : std::string();
        g->Min = 0;
        g->Max = r.Max;
        g->RefreshTime = r.Refresh;
        g->Pos = r.Pos;
        g->ValueUnit = r.Unit;
        g->DisplayGraphCaption = r.DisplayCaption;
        g->Autoextend_max = r.Autoextend;
        g->FormulaValue = r.Value;
        g->FormulaMax = r.MaxFormula;
        AddCaptioned(s.Graphs, &TVNT_GRAPH::GraphCaption, std::move(g));
    }
}

bool CompareSchema(const TServerDefinitionV1 &a, const TServerDefinitionV1 &b)
{
    const std::size_t n = std::min(a.DefName.size(), b.DefName.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(a.DefName[i])));
        const auto y = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b.DefName[i])));
        if (x != y)
            return x < y;
    }
    return a.DefName.size() < b.DefName.size();
}

void DropUnstoredPasswords(IVNTDefinitions &defs)
{
    for (int i = 0; i < defs.GetCount(); ++i) {
        Ref<IVNTDefinition> d = defs.GetItems(i);
        if (d->GetAsString("STOREPW") != "1" && !d->GetAsString("PASSWORD").empty())
            d->SetAsString("PASSWORD", "");
    }
}

namespace {

// Decodes the file's bytes as read (state Damaged or Read).
void DecodeSchemaFile(const QByteArray &container, TSchemaFileRead &r)
{
    r.State = TSchemaFileState::Damaged;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadWrite);
    if (!BytesToStream(container, buffer)) {
        r.Error = ProgramText(64060);
        return;
    }
    if (!ParseSchemaPayload(std::string_view(bytes.constData(), std::size_t(bytes.size())), r.Content, r.Error))
        return;
    r.State = TSchemaFileState::Read;
}

bool SameBytes(const QByteArray &a, const std::string &b)
{
    return std::size_t(a.size()) == b.size() && std::memcmp(a.constData(), b.data(), b.size()) == 0;
}

} // namespace

TSchemaFileRead ReadSchemaFile(const std::string &path)
{
    TSchemaFileRead r;
    const QString file = QString::fromStdString(path);
    if (!QFileInfo::exists(file))
        return r;
    QByteArray container;
    if (!ReadContainerBytes(file, container)) {
        r.State = TSchemaFileState::Damaged;
        r.Error = ProgramText(64060);
        return r;
    }
    DecodeSchemaFile(container, r);
    if (r.State == TSchemaFileState::Read)
        r.Seen = {std::string(container.constData(), std::size_t(container.size())), r.Content.DefinitionsBlock};
    return r;
}

namespace {

std::string DefinitionKey(const std::string &name)
{
    std::string k = name;
    std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return k;
}

// What this program knows of the secret store's entries, by key: the entries it
// last wrote or read, and those it could not read at the start (the store did not
// answer), which stay where they are with their mark in the file.
struct TKnownEntries {
    std::mutex lock;
    std::map<std::string, std::string> written;
    std::set<std::string> unread;
};

TKnownEntries &KnownEntries()
{
    static TKnownEntries known;
    return known;
}

// Whether the store holds `clear` under `key` as far as this program knows.
bool StoreHolds(const std::string &key, const std::string &clear)
{
    TKnownEntries &k = KnownEntries();
    std::lock_guard g(k.lock);
    const auto it = k.written.find(key);
    return it != k.written.end() && it->second == clear;
}

bool UnreadEntry(const std::string &key)
{
    TKnownEntries &k = KnownEntries();
    std::lock_guard g(k.lock);
    return k.unread.count(key) > 0;
}

// The store answered for `key`: it holds `clear` there (nothing when empty).
void EntryKnown(const std::string &key, const std::string &clear)
{
    TKnownEntries &k = KnownEntries();
    std::lock_guard g(k.lock);
    k.written[key] = clear;
    k.unread.erase(key);
}

// (key, stored text) of every definition a save writes, in the collection's order.
std::vector<std::pair<std::string, std::string>> Storable(IVNTDefinitions &defs, TPasswordPlace place)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < defs.GetCount(); ++i) {
        Ref<IVNTDefinition> d = defs.GetItems(i);
        if (d->GetState() == vdsDeleted || d->GetStyle() != vdyPersistent || d->GetDriver() == "DUMMY_DRIVER")
            continue;
        // A password the user did not ask to store never reaches the file, even
        // while the running program still holds it; one to keep is there only
        // as the secret store's mark, or scrambled where the user agreed to that.
        // One the store holds keeps its mark whatever this save can do, and so
        // does one this run could not read: the store's entry stays valid.
        TStringList params = d->GetParams();
        const bool keep = d->GetAsString("STOREPW") == "1";
        const std::string key = PasswordStoreKey(d->GetName());
        // (A mark read from the file, not yet replaced, stays a mark.)
        const std::string stored = params.Values("PASSWORD");
        if (!stored.empty()) {
            if (!keep)
                params.SetValue("PASSWORD", "");
            else if (stored == SecretStoreMark || place == TPasswordPlace::SecretStore ||
                     StoreHolds(key, GetDefinitionSecret(d.get(), "PASSWORD")))
                params.SetValue("PASSWORD", SecretStoreMark);
            else if (place == TPasswordPlace::Nowhere)
                params.SetValue("PASSWORD", UnreadEntry(key) ? SecretStoreMark : "");
        } else if (keep && UnreadEntry(key)) {
            params.SetValue("PASSWORD", SecretStoreMark);
        }
        out.emplace_back(DefinitionKey(d->GetName()), params.Text());
    }
    return out;
}

// Puts this program's passwords to keep into the secret store and removes those
// no longer kept, and those of definitions renamed or deleted since.
bool SyncStoredPasswords(IVNTDefinitions &defs)
{
    std::set<std::string> live;
    bool ok = true;
    for (int i = 0; i < defs.GetCount(); ++i) {
        Ref<IVNTDefinition> d = defs.GetItems(i);
        if (d->GetState() == vdsDeleted || d->GetStyle() != vdyPersistent || d->GetDriver() == "DUMMY_DRIVER")
            continue;
        const std::string key = PasswordStoreKey(d->GetName());
        live.insert(key);
        const bool keep = d->GetAsString("STOREPW") == "1";
        const std::string clear = keep ? GetDefinitionSecret(d.get(), "PASSWORD") : "";
        // Not read at the start: the entry stays until the user gives a new password.
        if (keep && clear.empty() && UnreadEntry(key))
            continue;
        {
            TKnownEntries &k = KnownEntries();
            std::lock_guard g(k.lock);
            const auto known = k.written.find(key);
            if (known != k.written.end() && known->second == clear)
                continue;
        }
        // The store is asked without the lock: its answer runs an event loop.
        const bool done = clear.empty() ? DeleteStoredSecret(key) : WriteStoredSecret(key, clear);
        if (done)
            EntryKnown(key, clear);
        ok = ok && done;
    }
    // The old name's entry goes only once the new one is written: a failed write
    // keeps the password where it was. An entry that does not go is tried again at
    // the next save; it does not cost this save its passwords.
    if (!ok)
        return false;
    std::map<std::string, std::string> written;
    {
        TKnownEntries &k = KnownEntries();
        std::lock_guard g(k.lock);
        written = k.written;
    }
    for (const auto &[key, clear] : written) {
        if (live.count(key) || (!clear.empty() && !DeleteStoredSecret(key)))
            continue;
        TKnownEntries &k = KnownEntries();
        std::lock_guard g(k.lock);
        k.written.erase(key);
    }
    return true;
}

// A record's lines by key (the text before "=", lower case): the first line of a
// key only, as the reader takes it.
std::map<std::string, std::string> RecordFields(const std::string &text)
{
    std::map<std::string, std::string> out;
    ForEachLine(text, [&](std::string_view line) {
        out.emplace(DefinitionKey(std::string(line.substr(0, line.find('=')))), std::string(line));
    });
    return out;
}

const std::string *FieldLine(const std::map<std::string, std::string> &fields, const std::string &key)
{
    const auto it = fields.find(key);
    return it == fields.end() ? nullptr : &it->second;
}

bool SameLine(const std::string *a, const std::string *b) { return a == b || (a && b && *a == *b); }

// Our record laid over the one another program wrote: the fields we changed since
// the baseline take our value, the others keep theirs. A field both changed keeps
// ours, the later save's, and is named in `clashes`.
std::string MergeRecord(const std::string &base, const std::string &ours, const std::string &theirs,
                        std::vector<std::string> &clashes)
{
    const auto b = RecordFields(base);
    const auto o = RecordFields(ours);
    const auto t = RecordFields(theirs);
    std::set<std::string> keys;
    for (const auto *fields : {&b, &o})
        for (const auto &entry : *fields)
            keys.insert(entry.first);
    TStringList out;
    out.SetText(theirs);
    for (const std::string &key : keys) {
        const std::string *mine = FieldLine(o, key);
        const std::string *before = FieldLine(b, key);
        if (SameLine(mine, before))
            continue;
        const std::string *other = FieldLine(t, key);
        const std::string &line = mine ? *mine : *before;
        const std::string name = line.substr(0, line.find('='));
        if (!SameLine(other, before) && !SameLine(other, mine))
            clashes.push_back(name);
        const int at = out.IndexOfName(name);
        if (!mine) {
            if (at >= 0)
                out.Delete(at);
        } else if (at >= 0) {
            out.Put(at, *mine);
        } else {
            out.Add(*mine);
        }
    }
    return out.Text();
}

// An exclusive lock on a file beside the settings file, for one read-modify-write.
class TSchemaLock {
public:
    explicit TSchemaLock(const std::string &path)
    {
        m_fd = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Another program's save takes a moment; one that hangs does not stop ours for good.
        for (int i = 0; m_fd >= 0 && i < 1000; ++i) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            ::usleep(10000);
        }
    }
    ~TSchemaLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace

std::string PasswordStoreKey(const std::string &definitionName) { return "server/" + DefinitionKey(definitionName); }

TPasswordPlace CurrentPasswordPlace()
{
    if (SecretStoreAvailable())
        return TPasswordPlace::SecretStore;
    return WeakPasswordStorageAgreed() ? TPasswordPlace::Scrambled : TPasswordPlace::Nowhere;
}

bool PasswordsToKeep(IVNTDefinitions &defs)
{
    for (int i = 0; i < defs.GetCount(); ++i) {
        Ref<IVNTDefinition> d = defs.GetItems(i);
        if (d->GetState() != vdsDeleted && d->GetStyle() == vdyPersistent && d->GetAsString("STOREPW") == "1" &&
            !d->GetAsString("PASSWORD").empty())
            return true;
    }
    return false;
}

void FetchStoredPasswords(IVNTDefinitions &defs)
{
    for (int i = 0; i < defs.GetCount(); ++i) {
        Ref<IVNTDefinition> d = defs.GetItems(i);
        if (d->GetAsString("PASSWORD") != SecretStoreMark)
            continue;
        // Without the store the password is asked for at the connect, as for one never kept.
        const std::string key = PasswordStoreKey(d->GetName());
        std::string clear;
        const TSecretAnswer answer =
            SecretStoreAvailable() ? ReadStoredSecret(key, clear) : TSecretAnswer::NoAnswer;
        SetDefinitionSecret(d.get(), "PASSWORD", answer == TSecretAnswer::Found ? clear : std::string());
        if (answer == TSecretAnswer::Found) {
            // Known to be in the store: a rename or delete before the next save removes it there.
            EntryKnown(key, clear);
        } else if (answer == TSecretAnswer::NoAnswer) {
            // Still in the store for all this run knows: its mark and entry stay.
            TKnownEntries &k = KnownEntries();
            std::lock_guard g(k.lock);
            k.unread.insert(key);
        }
    }
}

namespace {

// The store is asked only when there is a password to keep, or when it answered
// before (a password no longer kept then leaves it).
TPasswordPlace PlaceOfThisSave(IVNTDefinitions &defs)
{
    if (PasswordsToKeep(defs) || SecretStoreAnswered())
        return CurrentPasswordPlace();
    return TPasswordPlace::Nowhere;
}

} // namespace

TDefinitionBaseline StoredDefinitions(IVNTDefinitions &defs)
{
    TDefinitionBaseline b;
    for (auto &[key, text] : Storable(defs, PlaceOfThisSave(defs)))
        b[key] = text;
    return b;
}

bool WriteSchemaFile(const std::string &path, const TSettingsDefinition &settings, IVNTDefinitions &defs,
                     TDefinitionBaseline *baseline, TSchemaFileSeen *seen, TSchemaWriteNotes *notes)
{
    const QString file = QString::fromStdString(path);
    TSchemaLock lock(path);
    if (!lock.Locked())
        return false;
    TPasswordPlace place = PlaceOfThisSave(defs);
    // A password the store did not take is not dropped: it stays scrambled where
    // the user agreed to that, else the file keeps no password, and the caller
    // learns that the store refused it.
    if (place == TPasswordPlace::SecretStore && !SyncStoredPasswords(defs)) {
        place = WeakPasswordStorageAgreed() ? TPasswordPlace::Scrambled : TPasswordPlace::Nowhere;
        if (notes)
            notes->StoreRefused = true;
    }
    std::vector<std::pair<std::string, std::string>> write = Storable(defs, place);
    if (baseline) {
        // What another program wrote since this one read or wrote the file.
        TDefinitionBaseline disk;
        bool diskRead = false;
        // The file as this program last saw it needs no decoding again.
        std::string diskBlock;
        QByteArray container;
        if (ReadContainerBytes(file, container)) {
            if (seen && SameBytes(container, seen->Bytes)) {
                diskBlock = seen->DefinitionsBlock;
            } else {
                TSchemaFileRead current;
                DecodeSchemaFile(container, current);
                if (current.State == TSchemaFileState::Read)
                    diskBlock = std::move(current.Content.DefinitionsBlock);
            }
        }
        if (!diskBlock.empty()) {
            QByteArray bytes(diskBlock.data(), qsizetype(diskBlock.size()));
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            Ref<IVNTDefinitions> probe(TVNTObject::Create<TVNTDefinitions>());
            if (probe->Load(buffer)) {
                disk = StoredDefinitions(*probe);
                diskRead = true;
            }
        }
        std::vector<std::pair<std::string, std::string>> merged;
        for (auto &[key, text] : write) {
            const auto base = baseline->find(key);
            const bool unchanged = base != baseline->end() && base->second == text;
            const auto there = disk.find(key);
            if (unchanged && diskRead && there == disk.end())
                continue; // dropped by the other program
            if (there == disk.end() || there->second == text) {
                merged.emplace_back(key, text);
            } else if (unchanged) {
                merged.emplace_back(key, there->second);
            } else {
                // Both programs changed it: field by field.
                std::vector<std::string> clashes;
                const std::string none;
                merged.emplace_back(
                    key, MergeRecord(base != baseline->end() ? base->second : none, text, there->second, clashes));
                if (notes && !clashes.empty()) {
                    TStringList fields;
                    fields.SetText(text);
                    notes->Clashes.push_back({fields.Values("DEFINITIONNAME"), std::move(clashes)});
                }
            }
        }
        for (const auto &entry : disk) {
            // A named pair, not a structured binding: a lambda may capture only
            // the former in every compiler the fuzz build uses.
            const std::string &key = entry.first;
            const bool ours = std::any_of(write.begin(), write.end(), [&](const auto &w) { return w.first == key; });
            if (!ours && !baseline->count(key))
                merged.emplace_back(key, entry.second); // added by the other program
        }
        write = std::move(merged);
    }
    // The block is written from a collection of its own, so the merge changes
    // nothing in the running program's definitions.
    Ref<IVNTDefinitions> out(TVNTObject::Create<TVNTDefinitions>());
    for (const auto &[key, text] : write) {
        TStringList params;
        params.SetText(text);
        out->AddLoaded()->SetParams(params);
    }
    const std::string block = DefinitionsBlock(*out);
    const std::string payload = PayloadWithBlock(settings, block, Now());
    QByteArray bytes(payload.data(), qsizetype(payload.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    if (!StreamToFile(buffer, file)) {
        if (seen)
            *seen = {}; // the file may be ours, another's or gone: decode it next time
        return false;
    }
    if (seen) {
        // Still under the lock: what is there now is what this save wrote.
        QByteArray written;
        if (ReadContainerBytes(file, written))
            *seen = {std::string(written.constData(), std::size_t(written.size())), block};
        else
            *seen = {};
    }
    // This program's own definitions as they are now: until it changes one, the
    // next save takes the file's version of it.
    if (baseline)
        *baseline = StoredDefinitions(defs);
    return true;
}

std::string SchemaSavPath(const std::string &path)
{
    const QFileInfo fi(QString::fromStdString(path));
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".sav")).toStdString();
}

std::string SetSchemaFileAside(const std::string &path)
{
    const QString file = QString::fromStdString(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = file + QStringLiteral(".damaged-") + stamp;
    for (int i = 1; QFileInfo::exists(target); ++i)
        target = file + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(i);
    if (!QFile::rename(file, target))
        return {};
    return target.toStdString();
}

} // namespace vnt
