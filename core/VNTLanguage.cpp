/*
 * Serves the program's texts by number: registered default texts, each with an optional
 * translation read from language files. Entries stand sorted by id for a binary search, except
 * during an update, when additions are appended and sorted in at its end. A change of folder,
 * language or add-in is stored under the write lock; once that is released, LoadLanguage clears
 * the translations and reads them again, notifying receivers before and after. Changed texts raise
 * a global generation count, which callers can compare with a value they kept. Some members take
 * the write lock while already holding it, so it must be re-entrant.
 */
#include "core/VNTLanguage.h"

#include "core/VNTCodePage.h"
#include "core/VNTFileTools.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <mutex>
#include <optional>

namespace vnt {

namespace {

std::string withSeparator(std::string folder)
{
    // An empty folder stays empty: a slash added to it would name the root directory.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// A language file's bytes as UTF-8: a byte order mark names UTF-8 or UTF-16 (and is
// dropped), a file without one is Windows-1252 as the old files are.
std::string languageText(const QByteArray &all)
{
    const auto starts = [&](const char *mark) { return all.startsWith(QByteArray(mark)); };
    if (starts("\xEF\xBB\xBF"))
        return std::string(all.constData() + 3, static_cast<std::size_t>(all.size() - 3));
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
        const bool little = static_cast<unsigned char>(all[0]) == 0xFF;
        std::u16string units;
        units.reserve(static_cast<std::size_t>(all.size() / 2));
        // Starts behind the two mark bytes and takes whole pairs, so an odd last byte is dropped.
        // The bytes 41 00 in little order and 00 41 in big order both give 0x0041.
        for (qsizetype i = 2; i + 1 < all.size(); i += 2) {
            const auto a = static_cast<unsigned char>(all[i]);
            const auto b = static_cast<unsigned char>(all[i + 1]);
            units.push_back(static_cast<char16_t>(little ? (b << 8 | a) : (a << 8 | b)));
        }
        return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
    }
    return Cp1252ToUtf8(std::string_view(all.constData(), static_cast<std::size_t>(all.size())));
}

// Reads a language file as lines of UTF-8. False when it cannot be read.
bool readLines(const std::string &path, TStringList &lines)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    lines.SetText(languageText(f.readAll()));
    return true;
}

bool fileExists(const std::string &path)
{
    const QFileInfo fi(QString::fromStdString(path));
    return fi.exists() && fi.isFile();
}

// The id of a text line; empty when the field is not an integer.
std::optional<int> lineId(const std::string &field)
{
    const std::string t = TrimEx(field);
    int v = 0;
    const char *b = t.data();
    const char *e = t.data() + t.size();
    if (b != e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    // from_chars accepts a minus but no plus, hence the step over it above: "+7" gives 7. "7a"
    // leaves a rest before e and is refused, as is a number too large for int.
    if (t.empty() || r.ec != std::errc() || r.ptr != e)
        return std::nullopt;
    return v;
}

std::atomic<std::uint64_t> g_textGeneration{0};

// Called after the texts changed, under the write lock.
void TextsChanged() { g_textGeneration.fetch_add(1, std::memory_order_acq_rel); }

} // namespace

std::string ExpandEscapes(std::string text)
{
    if (text.find('\\') == std::string::npos)
        return text;
    text = ReplaceString("\\n", "\n", text, true);
    text = ReplaceString("\\r", "\r", text, true);
    return ReplaceString("\\t", "\t", text, true);
}

TVNTLanguageImpl::~TVNTLanguageImpl()
{
    // Receivers hear of the end first, while the list and the texts still exist; only then are
    // they let go and the generation raised, so that texts kept elsewhere count as outdated.
    Notify(IVNTNotifyObject::PhaseDestroyed);
    m_receivers.clear();
    TextsChanged();
}

void *TVNTLanguageImpl::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTLanguage>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

// Needs the entries sorted by id and the lock held by the caller. Gives the position, or -1 when
// the id is not found; an empty table starts with high at -1 and skips the loop.
int TVNTLanguageImpl::FindItem(int id) const
{
    int low = 0;
    int high = static_cast<int>(m_entries.size()) - 1;
    while (low <= high) {
        const int mid = low + (high - low) / 2;
        const int v = m_entries[static_cast<std::size_t>(mid)].id;
        if (v == id)
            return mid;
        if (id < v)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return -1;
}

// Keeps the order that FindItem relies on without a full sort. The caller has already made sure
// that the id is new and that no update is open.
void TVNTLanguageImpl::AddSorted(int id, const std::string &text)
{
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                     [](const TLangObj &e, int v) { return e.id < v; });
    m_entries.insert(it, TLangObj{id, text, {}});
}

void TVNTLanguageImpl::Sort()
{
    // Stable, so that of several registrations of one id the first one stays.
    // Only what came since the last sort is sorted and merged in: each table the
    // program's parts register at start would otherwise sort all of them again.
    const auto less = [](const TLangObj &a, const TLangObj &b) { return a.id < b.id; };
    const auto breaksOrder = [](const TLangObj &a, const TLangObj &b) { return a.id >= b.id; };
    // Finds where the strictly rising front part ends. With ids 1, 5, 9, 3, 5 the tail starts at
    // 3; it is sorted to 3, 5, the merge gives 1, 3, 5, 5, 9, and unique drops the second 5, which
    // is the later registration because the merge keeps equal ids in their former order.
    const auto sorted = std::adjacent_find(m_entries.begin(), m_entries.end(), breaksOrder);
    const auto tail = sorted == m_entries.end() ? sorted : sorted + 1;
    std::stable_sort(tail, m_entries.end(), less);
    std::inplace_merge(m_entries.begin(), tail, m_entries.end(), less);
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                [](const TLangObj &a, const TLangObj &b) { return a.id == b.id; }),
                    m_entries.end());
}

// This getter and those after it return copies made under the read lock, so a caller's value stays
// valid while another thread changes the original.
std::string TVNTLanguageImpl::GetDefaultLanguage()
{
    ReadGuard g(m_lock);
    return m_default;
}

std::string TVNTLanguageImpl::GetHelpFileName()
{
    ReadGuard g(m_lock);
    return m_helpFile;
}

std::string TVNTLanguageImpl::GetAddInSuffix()
{
    ReadGuard g(m_lock);
    return m_addInSuffix;
}

std::string TVNTLanguageImpl::GetLangPath(int index)
{
    ReadGuard g(m_lock);
    if (index < 0 || index >= static_cast<int>(m_paths.size()))
        throw EStringListError(index);
    return m_paths[static_cast<std::size_t>(index)];
}

std::string TVNTLanguageImpl::GetLanguage()
{
    ReadGuard g(m_lock);
    return m_current;
}

TStringList TVNTLanguageImpl::GetLanguages()
{
    ReadGuard g(m_lock);
    return m_languages;
}

void TVNTLanguageImpl::SetDefaultLanguage(const std::string &name)
{
    {
        WriteGuard g(m_lock);
        if (name == m_default)
            return;
        m_default = name;
    }
    // Runs after the block above has released the write lock, because it calls receivers, and
    // these may look up texts from other threads.
    LoadLanguage();
}

void TVNTLanguageImpl::SetLangPath(int index, const std::string &folder)
{
    const std::string f = withSeparator(folder);
    {
        WriteGuard g(m_lock);
        if (std::find(m_paths.begin(), m_paths.end(), f) != m_paths.end())
            return;
        // An index equal to the count appends: with two folders, 2 adds a third and 3 throws. A
        // folder already listed has returned before this check, whatever its index.
        if (index < 0 || index > static_cast<int>(m_paths.size()))
            throw EStringListError(index);
        if (index == static_cast<int>(m_paths.size()))
            m_paths.push_back(f);
        else
            m_paths[static_cast<std::size_t>(index)] = f;
    }
    // The list comes first, since LoadLanguage finds the current language's file name in it.
    LoadLanguages();
    LoadLanguage();
}

void TVNTLanguageImpl::SetLanguage(const std::string &name)
{
    {
        WriteGuard g(m_lock);
        if (name == m_current)
            return;
        m_current = name;
    }
    LoadLanguage();
}

void TVNTLanguageImpl::AddLangConst(int id, const std::string &text)
{
    WriteGuard g(m_lock);
    // During an update the appended entries may be out of order, so this search can miss an id
    // that is already there. Sort removes the later duplicate when the update ends.
    if (FindItem(id) >= 0)
        return; // the first registration wins
    if (m_update > 0)
        m_entries.push_back(TLangObj{id, text, {}});
    else
        AddSorted(id, text);
    TextsChanged();
}

void TVNTLanguageImpl::AddLangConsts(std::span<const TVNTLangConst> texts)
{
    WriteGuard g(m_lock);
    // The table is appended and sorted once instead of inserted entry by entry. The write lock is
    // held throughout, so other threads see all of it or none. Inside an outer update the sorting
    // waits for the outer end.
    BeginUpdate();
    m_entries.reserve(m_entries.size() + texts.size());
    for (const auto &t : texts)
        AddLangConst(t.id, std::string(t.text));
    EndUpdate();
}

void TVNTLanguageImpl::AddLangPath(const std::string &folder)
{
    const std::string f = withSeparator(folder);
    {
        WriteGuard g(m_lock);
        if (std::find(m_paths.begin(), m_paths.end(), f) != m_paths.end())
            return;
        m_paths.push_back(f);
    }
    LoadLanguages();
    LoadLanguage();
}

void TVNTLanguageImpl::BeginUpdate()
{
    WriteGuard g(m_lock);
    ++m_update;
}

void TVNTLanguageImpl::EndUpdate()
{
    WriteGuard g(m_lock);
    // Updates nest, and only the outermost end sorts: after two begins the first end takes the
    // count from 2 to 1 and leaves the order alone. An end without a begin does nothing.
    if (m_update > 0 && --m_update == 0) {
        Sort();
        TextsChanged();
    }
}

std::string TVNTLanguageImpl::Entry(int id)
{
    std::string text;
    {
        ReadGuard g(m_lock);
        const int i = FindItem(id);
        if (i < 0)
            return {};
        const TLangObj &e = m_entries[static_cast<std::size_t>(i)];
        // An empty translation counts as none, so a language file line "12=" shows the registered
        // text of 12. Only translations go through Unquote; registered texts are taken as they
        // are.
        text = e.translation.empty() ? e.text : Unquote(e.translation);
    }
    return ExpandEscapes(std::move(text));
}

bool TVNTLanguageImpl::LoadDefFromFile(const std::string &fileName)
{
    if (!fileExists(fileName))
        return false;
    QFile f(QString::fromStdString(fileName));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    std::string error;
    // A missing or unopenable file gives false, but a file with a bad line throws, with the
    // message that names the line.
    if (!LoadDefFromText(std::string_view(all.constData(), static_cast<std::size_t>(all.size())), &error))
        throw EConvertError(error);
    ReadGuard g(m_lock);
    // Tells whether the table holds any entry, earlier registrations included, not whether this
    // file added one.
    return !m_entries.empty();
}

bool TVNTLanguageImpl::LoadDefFromText(std::string_view bytes, std::string *error)
{
    TStringList lines;
    // The lines stay Windows-1252 here; names and values are converted to UTF-8 one by one when
    // taken out.
    lines.SetText(bytes);
    // Everything is read before anything is taken: a bad line leaves the table,
    // and the help file name, as they were.
    std::vector<TLangObj> read;
    for (int i = 2; i < lines.Count(); ++i) {
        const std::string &line = lines[i];
        if (line.rfind("//", 0) == 0)
            continue;
        const std::string name = lines.Names(i);
        const std::optional<int> parsed = lineId(name);
        if (!parsed) {
            if (error)
                *error = "Line " + std::to_string(i + 1) + ": '" + Cp1252ToUtf8(name) + "' is not a valid integer value";
            return false;
        }
        read.push_back(TLangObj{*parsed, Cp1252ToUtf8(lines.Values(std::to_string(*parsed))), {}});
    }
    WriteGuard g(m_lock);
    m_helpFile = Cp1252ToUtf8(lines.Values("helpfile"));
    if (!read.empty()) {
        m_entries.insert(m_entries.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        // Ids already registered keep their first text.
        Sort();
    }
    TextsChanged();
    return true;
}

void TVNTLanguageImpl::RegisterAddIn(const std::string &name)
{
    {
        WriteGuard g(m_lock);
        // Names that differ only in ASCII case are one add-in, so its file is not applied twice.
        for (const auto &a : m_addIns)
            if (SameTextAscii(a, name))
                return;
        m_addIns.push_back(name);
    }
    LoadLanguage();
}

void TVNTLanguageImpl::UnRegisterAddIn(const std::string &name)
{
    {
        WriteGuard g(m_lock);
        const auto it = std::find_if(m_addIns.begin(), m_addIns.end(), [&](const std::string &a) { return SameTextAscii(a, name); });
        if (it == m_addIns.end())
            return;
        m_addIns.erase(it);
    }
    // The full reload is what removes the add-in's translations: all are cleared, and only the
    // files of the remaining add-ins are read.
    LoadLanguage();
}

void TVNTLanguageImpl::RegisterNotifyObject(IVNTNotifyObject *receiver)
{
    if (!receiver)
        return;
    WriteGuard g(m_lock);
    // Compared by address: an object registered twice is called once per phase, and a single
    // UnRegisterNotifyObject takes it out.
    for (const auto &r : m_receivers)
        if (r.get() == receiver)
            return;
    m_receivers.emplace_back(receiver);
}

void TVNTLanguageImpl::UnRegisterNotifyObject(IVNTNotifyObject *receiver)
{
    // Must stand above the guard: locals end in reverse order, so the lock is free before this
    // reference goes and perhaps destroys the receiver.
    Ref<IVNTNotifyObject> gone; // released after the lock
    WriteGuard g(m_lock);
    const auto it = std::find_if(m_receivers.begin(), m_receivers.end(), [&](const auto &r) { return r.get() == receiver; });
    if (it == m_receivers.end())
        return;
    gone = std::move(*it);
    m_receivers.erase(it);
}

void TVNTLanguageImpl::Notify(std::uint8_t phase)
{
    // Receivers are called outside the lock, from a copy of the list: they may look
    // texts up, from this thread or another, and register or leave meanwhile.
    std::vector<Ref<IVNTNotifyObject>> receivers;
    {
        ReadGuard g(m_lock);
        // The copied references keep the receivers alive during the calls. One that leaves
        // meanwhile can therefore still get this phase, and one that joins gets the next.
        receivers = m_receivers;
    }
    for (const auto &r : receivers)
        r->Notify(IVNTLanguage::IID, phase);
}

void TVNTLanguageImpl::LoadLanguages()
{
    WriteGuard g(m_lock);
    if (m_default.empty() || m_paths.empty())
        return;
    m_languages.Clear();
    // The default language stands first, with "@" in place of a file name. Only the first folder
    // is searched for languages; the others hold add-in files.
    m_languages.Add(m_default + "=@");
    const QDir dir(QString::fromStdString(m_paths[0]));
    const QStringList files = dir.entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Unsorted);
    for (const QString &f : files) {
        TStringList lines;
        // Texts are shown and filled in: only from files nobody else may change.
        if (!IsTrustedFile(dir.filePath(f).toStdString()))
            continue;
        // An empty or unreadable file is left out; the files after it still count.
        if (!readLines(dir.filePath(f).toStdString(), lines) || lines.Empty())
            continue;
        // The first line is the language's name: a file a.lng starting with "French" becomes
        // "French=a.lng", which LoadLanguage later looks up by name.
        m_languages.Add(lines[0] + "=" + f.toStdString());
    }
}

void TVNTLanguageImpl::ApplyTextLines(const TStringList &lines, int first)
{
    for (int i = first; i < lines.Count(); ++i) {
        const std::string &line = lines[i];
        if (line.size() < 2 || line[0] == '/' || line[1] == '/')
            continue;
        // The id ends at the first "="; all after it is the translation, "=" and
        // apostrophes included (quotes around the whole of it go at lookup).
        const std::size_t eq = line.find('=');
        // A line without a valid id is looked up as -1, which finds nothing as long as no text is
        // registered under that number.
        const int at = FindItem(lineId(line.substr(0, eq)).value_or(-1));
        // "12=a=b" gives text 12 the translation "a=b". A later line for the same id replaces an
        // earlier one, so files applied later win.
        if (at >= 0)
            m_entries[static_cast<std::size_t>(at)].translation = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    }
}

void TVNTLanguageImpl::LoadLanguage()
{
    {
        ReadGuard g(m_lock);
        if (m_default.empty() || m_current.empty() || m_paths.empty())
            return;
    }
    // Sent before the write lock is taken, so receivers can still read the old texts.
    Notify(IVNTNotifyObject::PhaseBefore);
    // Declared before the guard and so destroyed after it: receivers get the closing phase with
    // the lock free and the new texts in place, also when reading throws.
    struct AfterAll {
        TVNTLanguageImpl *self;
        ~AfterAll() { self->Notify(IVNTNotifyObject::PhaseAfter); }
    } after{this};

    WriteGuard g(m_lock);
    // Whatever is read below, the texts are others than before.
    struct TChanged {
        ~TChanged() { TextsChanged(); }
    } changed;
    m_helpFile.clear();
    // Cleared first, so that an id absent from the new files falls back to its registered text and
    // not to the previous language's.
    for (auto &e : m_entries)
        e.translation.clear();

    const int li = m_languages.IndexOfName(m_current);
    if (li >= 0) {
        const std::string path = m_paths[0] + m_languages.ValueFromIndex(li);
        TStringList lines;
        if (fileExists(path) && IsTrustedFile(path) && readLines(path, lines)) {
            m_helpFile = lines.Values("helpfile");
            m_addInSuffix = lines.Values("fileaddon");
            ApplyTextLines(lines, 3);
        }
    }
    // Add-in files come from the folders after the first: folder "/b/", add-in "x" and suffix
    // "_fr" give "/b/x_fr.lng". They follow the main file, so their translations replace its own
    // for the same id.
    for (std::size_t p = 1; p < m_paths.size(); ++p)
        for (const auto &addIn : m_addIns) {
            const std::string path = m_paths[p] + addIn + m_addInSuffix + ".lng";
            TStringList lines;
            if (fileExists(path) && IsTrustedFile(path) && readLines(path, lines))
                ApplyTextLines(lines, 1);
        }
}

std::string LocText(int id)
{
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    // An empty result means either that no language service was obtained or that the id has no
    // text.
    return lang ? lang->Entry(id) : std::string();
}

// Read this before looking up a text to keep: a change in between then shows as a newer
// generation. Read afterwards, it could mark an old text as current.
std::uint64_t LocTextGeneration() { return g_textGeneration.load(std::memory_order_acquire); }

void RegisterLanguageService()
{
    static std::once_flag once;
    // Repeated or simultaneous calls create the factory only once.
    std::call_once(once, [] { TVNTSingletonFactory::Create<TVNTLanguageImpl>("Unit VNTLanguage", IVNTLanguage::IID); });
}

} // namespace vnt
