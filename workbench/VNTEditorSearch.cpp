#include "workbench/VNTEditorSearch.h"

#include "core/settings/VNTSettings.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSearchDlg.h"

#include <Qsci/qsciscintilla.h>

#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vnt {

// ---------------------------------------------------------------- history

// An entry is "find=replacement", split at the first "=". A find text that holds
// "=" (or is empty) is written as "=" + the text with every "=" doubled + "=" +
// the replacement; there a replacement that starts with "=" or a backslash gets a
// backslash in front, so its "=" never runs into the separator.
QString FindHistoryLine(const TFindEntry &e)
{
    if (!e.Find.contains('=') && !e.Find.isEmpty())
        return e.Find + '=' + e.Replace;
    QString f = e.Find;
    f.replace("=", "==");
    const bool mark = e.Replace.startsWith('=') || e.Replace.startsWith('\\');
    return '=' + f + '=' + (mark ? QStringLiteral("\\") : QString()) + e.Replace;
}

TFindEntry ParseFindHistoryLine(const QString &line)
{
    if (!line.startsWith('=')) {
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            return {line, QString()};
        return {line.left(eq), line.mid(eq + 1)};
    }
    QString find;
    qsizetype i = 1;
    while (i < line.size()) {
        if (line[i] == '=') {
            if (i + 1 < line.size() && line[i + 1] == '=') {
                find += '=';
                i += 2;
                continue;
            }
            QString replacement = line.mid(i + 1);
            if (replacement.size() > 1 && replacement[0] == '\\' && (replacement[1] == '=' || replacement[1] == '\\'))
                replacement.remove(0, 1);
            return {find, replacement};
        }
        find += line[i++];
    }
    return {find, QString()};
}

std::vector<TFindEntry> ReadFindHistory(const TSettingsDefinition &settings)
{
    std::vector<TFindEntry> r;
    for (const auto &l : settings.FindHistory)
        r.push_back(ParseFindHistoryLine(QString::fromStdString(l)));
    return r;
}

void WriteFindHistory(TSettingsDefinition &settings, const std::vector<TFindEntry> &entries)
{
    std::vector<std::string> lines;
    for (const auto &e : entries)
        lines.push_back(FindHistoryLine(e).toStdString());
    settings.SetFindHistory(lines);
}

void PutFindHistory(TSettingsDefinition &settings, const QString &find, const QString *replacement)
{
    std::vector<TFindEntry> h = ReadFindHistory(settings);
    // The search text is found again whatever its capitals.
    auto it = std::find_if(h.begin(), h.end(),
                           [&](const TFindEntry &e) { return e.Find.compare(find, Qt::CaseInsensitive) == 0; });
    if (it == h.end()) {
        h.insert(h.begin(), {find, replacement ? *replacement : QString()});
    } else {
        // The text searched for is the one typed, capitals included.
        it->Find = find;
        if (replacement)
            it->Replace = *replacement;
        std::iter_swap(h.begin(), it);
    }
    if (h.size() > FindHistoryMax)
        h.resize(FindHistoryMax);
    WriteFindHistory(settings, h);
}

int SearchWordFromSettings(const TSettingsDefinition &s, bool replace)
{
    auto has = [&s](const char *n) { return s.SearchOptions.count(n) > 0; };
    int w = 0;
    if (has("ssoMatchCase"))
        w |= so::MatchCase;
    if (has("ssoWholeWord"))
        w |= so::WholeWord;
    if (has("ssoBackwards"))
        w |= so::Backwards;
    if (has("ssoSelectedOnly"))
        w |= so::SelectedOnly;
    if (has("ssoReplaceAll"))
        w |= so::ReplaceAll;
    if (has("ssoPrompt"))
        w |= so::Prompt;
    (void)replace;
    return w;
}

void StoreSearchWord(TSettingsDefinition &s, int w, bool replace)
{
    std::set<std::string> o;
    if (w & so::MatchCase)
        o.insert("ssoMatchCase");
    if (w & so::WholeWord)
        o.insert("ssoWholeWord");
    if (w & so::Backwards)
        o.insert("ssoBackwards");
    if (w & so::SelectedOnly)
        o.insert("ssoSelectedOnly");
    if (replace) {
        // Remembered so that "Weitersuchen" repeats the replacement.
        o.insert("ssoReplace");
        if (w & so::Prompt)
            o.insert("ssoPrompt");
        if (w & so::ReplaceAll)
            o.insert("ssoReplaceAll");
    }
    s.SearchOptions = o;
}

// ---------------------------------------------------------------- searching

namespace {

constexpr QRegularExpression::MatchOptions kUnchecked = QRegularExpression::DontCheckSubjectStringMatchOption;

std::optional<QRegularExpression> expressionOf(const QString &text, int w, QString *error = nullptr)
{
    if (text.isEmpty())
        return std::nullopt;
    QString pattern = (w & so::RegExp) ? text : QRegularExpression::escape(text);
    if (w & so::WholeWord)
        pattern = "(?<![\\w])(?:" + pattern + ")(?![\\w])";
    QRegularExpression::PatternOptions opts = QRegularExpression::UseUnicodePropertiesOption;
    if (!(w & so::MatchCase))
        opts |= QRegularExpression::CaseInsensitiveOption;
    if (w & so::RegExp) {
        opts |= QRegularExpression::MultilineOption;
        // Lines of the editor end in CR LF, LF or CR: "^" and "$" know all three.
        pattern = "(*ANYCRLF)" + pattern;
    }
    QRegularExpression re(pattern, opts);
    if (!re.isValid()) {
        if (error)
            *error = re.errorString();
        return std::nullopt;
    }
    return re;
}

// Empty when the search text can be searched for; else why not (an invalid
// regular expression would otherwise find nothing without a word).
QString expressionError(const QString &text, int w)
{
    QString why;
    if (!(w & so::RegExp) || text.isEmpty() || expressionOf(text, w, &why))
        return QString();
    // The text goes in first: a "%s" it holds itself stays as it is.
    const QString message = UiText(68105);
    const qsizetype at = message.indexOf(QStringLiteral("%s"));
    if (at < 0)
        return message;
    return message.left(at) + text + message.mid(at + 2).replace(QStringLiteral("%s"), why);
}

// True when the text can be searched for; else says why.
bool searchable(QsciScintilla &ed, const QString &text, int w)
{
    const QString why = expressionError(text, w);
    if (why.isEmpty())
        return true;
    Prompter().MessageDlg(&ed, why, TMsgDlgType::mtError, mbOK, mbOK);
    return false;
}

// A part of the editor's text, or all of it, with conversions between the
// editor's byte positions and the part's character indexes. The bytes are read
// where the editor keeps them, and only the part's are decoded. The text comes
// from the editor, so it is well-formed UTF-16 and the matches after the first
// need not check it again. Byte positions are kept for every 64th character
// only (a table for each would take four times the text's own memory); a text
// of ASCII alone needs none.
class TextView {
public:
    explicit TextView(QsciScintilla &ed) : TextView(ed, 0, docLength(ed)) {}
    // The bytes from `first` to `last`, both at the start of a character (or the end).
    TextView(QsciScintilla &ed, long first, long last) : m_utf8(ed.isUtf8()), m_first(first), m_atEnd(last >= docLength(ed))
    {
        const char *bytes = last > first ? reinterpret_cast<const char *>(ed.SendScintilla(
                                               QsciScintillaBase::SCI_GETRANGEPOINTER, first, last - first))
                                         : nullptr;
        if (bytes)
            m_text = m_utf8 ? QString::fromUtf8(bytes, last - first) : QString::fromLatin1(bytes, last - first);
        if (!m_utf8)
            return;
        const qsizetype n = m_text.size();
        const char16_t *t = reinterpret_cast<const char16_t *>(m_text.constData());
        m_ascii = std::all_of(t, t + n, [](char16_t c) { return c < 0x80; });
        if (m_ascii)
            return;
        m_marks.reserve(std::size_t(n / kStride) + 1);
        long b = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (i % kStride == 0)
                m_marks.push_back(b);
            b += unitBytes(i);
        }
        if (n % kStride == 0)
            m_marks.push_back(b); // the end's own
    }
    static long docLength(QsciScintilla &ed) { return long(ed.SendScintilla(QsciScintillaBase::SCI_GETLENGTH)); }
    // The part runs to the end of the editor's text.
    bool AtEnd() const { return m_atEnd; }
    const QString &Text() const { return m_text; }
    long ByteOf(qsizetype index) const
    {
        if (!m_utf8 || m_ascii)
            return m_first + long(index);
        const qsizetype from = index / kStride * kStride;
        long b = m_marks.empty() ? 0 : m_marks[std::size_t(from / kStride)];
        for (qsizetype i = from; i < index; ++i)
            b += unitBytes(i);
        return m_first + b;
    }
    qsizetype IndexOf(long byte) const
    {
        byte -= m_first;
        if (!m_utf8 || m_ascii)
            return byte;
        // The first index whose byte position is at or after `byte`.
        const auto mark = std::lower_bound(m_marks.begin(), m_marks.end(), byte);
        qsizetype i = mark == m_marks.begin() ? 0 : qsizetype(mark - m_marks.begin() - 1) * kStride;
        long b = m_marks.empty() ? 0 : m_marks[std::size_t(i / kStride)];
        for (const qsizetype n = m_text.size(); i < n && b < byte; ++i)
            b += unitBytes(i);
        return i;
    }
    QByteArray Encode(QStringView s) const { return m_utf8 ? s.toUtf8() : s.toLatin1(); }

private:
    static constexpr qsizetype kStride = 64;
    // The UTF-8 bytes that the UTF-16 unit at `i` adds: a pair's four go with its
    // low half, so the low half stands where the pair starts and is never a
    // boundary of its own.
    long unitBytes(qsizetype i) const
    {
        const char16_t c = m_text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < m_text.size() && m_text[i + 1].isLowSurrogate())
            return 0;
        if (QChar::isLowSurrogate(c) && i > 0 && m_text[i - 1].isHighSurrogate())
            return 4;
        return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }

    QString m_text;
    bool m_utf8;
    long m_first; // the part's first byte in the editor
    bool m_atEnd;
    bool m_ascii = false;
    std::vector<long> m_marks; // byte position of every kStride-th character index
};

long selStart(QsciScintilla &ed) { return long(ed.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)); }
long selEnd(QsciScintilla &ed) { return long(ed.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)); }

// Where occurrences count. The whole text is always matched, so the edges of a
// selection keep their neighbours for words, "^" and lookbehinds; with "selected
// only" an occurrence counts when it starts inside the selection (it may run past
// its end), an empty one also right at its end.
struct Scope {
    bool selection = false;
    qsizetype from = 0, to = 0; // the selection, or the caret's selection, as character indexes
    bool Holds(qsizetype start, qsizetype end) const { return start >= from && (end > start ? start < to : start <= to); }
};

Scope scopeOf(QsciScintilla &ed, const TextView &v, int w)
{
    return {(w & so::SelectedOnly) && ed.hasSelectedText(), v.IndexOf(selStart(ed)), v.IndexOf(selEnd(ed))};
}

struct Found {
    qsizetype start, end;
    QRegularExpressionMatch match;
};

Found found(const QRegularExpressionMatch &m) { return {m.capturedStart(), m.capturedEnd(), m}; }

// Occurrences from `from` on, in text order, up to the first that starts after
// `last`; empty ones (as of "^") only when asked.
std::vector<Found> matchesFrom(const QRegularExpression &re, const QString &text, qsizetype from, bool empty,
                               qsizetype last, const std::function<bool(const Found &)> &enough = {})
{
    std::vector<Found> r;
    auto it = re.globalMatch(text, from);
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        if (m.capturedStart() > last)
            break;
        if (empty || m.capturedLength() > 0) {
            r.push_back(found(m));
            if (enough && enough(r.back()))
                break;
        }
    }
    return r;
}

// A character index moved back off the low half of a surrogate pair: matches may
// start, and a part of the text may end, only between characters.
qsizetype boundary(const QString &text, qsizetype i)
{
    return i > 0 && i < text.size() && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate() ? i - 1 : i;
}

qsizetype nextStart(const QString &text, qsizetype i)
{
    return i + (i + 1 < text.size() && text[i].isHighSurrogate() && text[i + 1].isLowSurrogate() ? 2 : 1);
}

// The limits of an upward search.
struct Upward {
    qsizetype lowest = 0;     // no occurrence starts before it
    qsizetype startEnd = 0;   // a non-empty occurrence starts before it
    qsizetype endLimit = 0;   // and ends at or before it
    qsizetype emptyLimit = -1; // an empty one starts at or before it
};

// The occurrence within the limits that starts nearest below them, those that
// overlap a later one included. The text is searched backwards in growing windows;
// in each, a forward pass finds every start (one match beginning at each position
// after the last), each nearest one is then matched in the whole text. The pass
// reads the text only a little beyond the window, and a start whose match would
// need more counts as a candidate too (a partial match), so nothing is missed.
// `textEnds`: the text runs to the end of the editor's; where it does not, a
// match that would read past it is not decided and `needMore` is set.
std::optional<Found> nearestBefore(const QRegularExpression &re, const QString &text, const Upward &u,
                                   bool textEnds = true, bool *needMore = nullptr)
{
    constexpr qsizetype kFirstWindow = 4096;
    constexpr qsizetype kReach = 1024; // read beyond a window's last start
    const qsizetype n = text.size();
    const qsizetype top = std::min(n, std::max(u.startEnd - 1, u.emptyLimit)); // the highest start that counts
    qsizetype hi = top + 1;
    qsizetype window = kFirstWindow;
    while (hi > u.lowest) {
        const qsizetype lo = boundary(text, std::max(u.lowest, hi - window));
        const QStringView view = QStringView(text).left(boundary(text, std::min(n, hi + kReach)));
        std::vector<qsizetype> starts;
        for (qsizetype p = lo; p < hi;) {
            const QRegularExpressionMatch m = re.match(view, p, QRegularExpression::PartialPreferFirstMatch, kUnchecked);
            if (!m.hasMatch() && !m.hasPartialMatch())
                break;
            // A partial match may name an earlier start (what a lookbehind read).
            const qsizetype s = std::max(p, m.capturedStart());
            if (s >= hi)
                break;
            starts.push_back(s);
            p = nextStart(text, s);
        }
        for (auto s = starts.rbegin(); s != starts.rend(); ++s) {
            const QRegularExpressionMatch m =
                re.match(text, *s, textEnds ? QRegularExpression::NormalMatch : QRegularExpression::PartialPreferFirstMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption | kUnchecked);
            if (m.hasPartialMatch()) {
                if (needMore)
                    *needMore = true;
                return std::nullopt;
            }
            if (!m.hasMatch() || m.capturedEnd() > u.endLimit)
                continue;
            if (m.capturedLength() > 0 ? *s < u.startEnd : *s <= u.emptyLimit)
                return found(m);
        }
        hi = lo;
        window *= 2;
    }
    return std::nullopt;
}

// A search step reads the text in parts around the caret, so a step costs what
// it passes over, not the whole text. A part starts kBehind bytes before the
// first place a match may start, for lookbehinds, words and "^"; a match that
// would read past the part's end is not decided there (partial matching) and
// the step reads a larger part. Parts grow from kFirstPart to kLargestPart.
constexpr long kBehind = 64 * 1024;
constexpr long kFirstPart = 64 * 1024;
constexpr long kLargestPart = 16 * 1024 * 1024;

// The start of the character at byte `pos` (a UTF-8 sequence is never cut).
long charStart(QsciScintilla &ed, long pos)
{
    if (!ed.isUtf8())
        return pos;
    const long length = TextView::docLength(ed);
    for (int i = 0; i < 3 && pos > 0 && pos < length; ++i) {
        const auto c = static_cast<unsigned char>(ed.SendScintilla(QsciScintillaBase::SCI_GETCHARAT, pos));
        if ((c & 0xC0) != 0x80)
            break;
        --pos;
    }
    return pos;
}

// The editor's bytes around a step: from kBehind before `from` to `ahead` after it.
TextView partAround(QsciScintilla &ed, long from, long ahead)
{
    const long length = TextView::docLength(ed);
    const long last = ahead >= length - from ? length : charStart(ed, from + ahead);
    return TextView(ed, charStart(ed, std::max(0L, from - kBehind)), last);
}

// The first non-empty occurrence that starts at or after byte `from` and at or
// before `last`, as bytes; the same as a search of the whole text.
std::optional<std::pair<long, long>> firstAfter(QsciScintilla &ed, const QRegularExpression &re, long from, long last)
{
    long part = kFirstPart;
    for (;;) {
        const TextView v = partAround(ed, from, part);
        const QRegularExpression::MatchType type =
            v.AtEnd() ? QRegularExpression::NormalMatch : QRegularExpression::PartialPreferFirstMatch;
        std::optional<long> open; // where a match the part cannot decide starts
        for (auto it = re.globalMatch(v.Text(), v.IndexOf(from), type, kUnchecked); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.hasPartialMatch()) {
                open = v.ByteOf(m.capturedStart());
                break;
            }
            const long start = v.ByteOf(m.capturedStart());
            if (start > last)
                return std::nullopt;
            if (m.capturedLength() > 0)
                return std::make_pair(start, v.ByteOf(m.capturedEnd()));
        }
        if (v.AtEnd())
            return std::nullopt;
        // Every start before the part's end, or before the open match, failed
        // without reading past the part: the search goes on from there, an open
        // match in a part large enough to decide it.
        if (open) {
            from = std::max(from, *open);
            part *= 2;
        } else {
            from = std::max(from, v.ByteOf(v.Text().size()));
            part = std::min(part * 2, kLargestPart);
        }
        if (from > last)
            return std::nullopt;
    }
}

// nearestBefore over parts of the editor's text: `u` in bytes. The starts below
// the top are searched in a growing stretch, each match read as far as it needs.
std::optional<std::pair<long, long>> lastBefore(QsciScintilla &ed, const QRegularExpression &re, const Upward &u)
{
    const long length = TextView::docLength(ed);
    const long top = std::min(length, long(std::max(u.startEnd, u.emptyLimit + 1)));
    long below = kFirstPart, ahead = kFirstPart;
    for (;;) {
        const long lowest = std::max<long>(long(u.lowest), charStart(ed, std::max(0L, top - below)));
        const TextView v = partAround(ed, lowest, top - lowest + ahead);
        const qsizetype n = v.Text().size();
        auto index = [&](qsizetype byte) { return byte >= v.ByteOf(n) ? n : v.IndexOf(long(byte)); };
        const Upward part{v.IndexOf(lowest), index(u.startEnd), index(u.endLimit), u.emptyLimit < 0 ? -1 : index(u.emptyLimit)};
        bool needMore = false;
        const auto f = nearestBefore(re, v.Text(), part, v.AtEnd(), &needMore);
        if (f)
            return std::make_pair(v.ByteOf(f->start), v.ByteOf(f->end));
        if (needMore)
            ahead *= 2;
        else if (lowest <= u.lowest)
            return std::nullopt;
        else
            below *= 2;
    }
}

// One reference of a replacement to a group: its number or its name, and the
// characters it takes.
struct GroupRef {
    int number = -1;
    QString name;
    qsizetype length = 0;
};

// The reference at repl[i] ("\\" or "$" there), if any: \0..\99 and $0..$99 (two
// digits where the expression has that group, else one), \g<number>, \g<name>.
std::optional<GroupRef> groupRefAt(const QString &repl, qsizetype i, int groups)
{
    const qsizetype n = repl.size();
    if (i + 1 >= n)
        return std::nullopt;
    const QChar c = repl[i], d = repl[i + 1];
    if (d.isDigit() && d.unicode() < 0x80) {
        int number = d.digitValue();
        qsizetype length = 2;
        if (i + 2 < n && repl[i + 2].isDigit() && repl[i + 2].unicode() < 0x80) {
            const int two = number * 10 + repl[i + 2].digitValue();
            if (number > 0 && two <= groups) {
                number = two;
                length = 3;
            }
        }
        return GroupRef{number, QString(), length};
    }
    if (c == '\\' && d == 'g' && i + 2 < n && repl[i + 2] == '<') {
        const qsizetype close = repl.indexOf('>', i + 3);
        if (close < 0)
            return std::nullopt;
        const QString inner = repl.mid(i + 3, close - i - 3);
        bool isNumber = false;
        const int number = inner.toInt(&isNumber);
        GroupRef r{isNumber ? number : -1, isNumber ? QString() : inner, close - i + 1};
        return r;
    }
    return std::nullopt;
}

// The replacement's references that the expression does not have, or nothing.
QString missingGroup(const QRegularExpression &re, const QString &repl)
{
    const int groups = re.captureCount();
    const QStringList names = re.namedCaptureGroups();
    for (qsizetype i = 0; i < repl.size(); ++i) {
        if (repl[i] != '\\' && repl[i] != '$')
            continue;
        if (const auto ref = groupRefAt(repl, i, groups)) {
            const bool known = ref->name.isEmpty() ? ref->number >= 0 && ref->number <= groups
                                                   : names.contains(ref->name) && !ref->name.isEmpty();
            if (!known)
                return repl.mid(i, ref->length);
            i += ref->length - 1;
        } else if (repl[i] == '\\') {
            ++i; // an escaped character
        }
    }
    return QString();
}

QString expand(const QRegularExpressionMatch &m, const QString &repl, int groups)
{
    QString r;
    for (qsizetype i = 0; i < repl.size(); ++i) {
        const QChar c = repl[i];
        if ((c == '\\' || c == '$') && i + 1 < repl.size()) {
            if (const auto ref = groupRefAt(repl, i, groups)) {
                r += ref->name.isEmpty() ? m.captured(ref->number) : m.captured(ref->name);
                i += ref->length - 1;
                continue;
            }
            if (c == '\\') {
                const QChar n = repl[++i];
                r += n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n == 'r' ? QChar('\r') : n;
                continue;
            }
        }
        r += c;
    }
    return r;
}

// The replacements not asked about, put in together as one change of the
// editor's text, so a replace-all and its undo cost as much as the text is long
// whatever lines carry marks (bookmarks, breakpoints, statement glyphs). The
// change takes the marked lines inside it out and puts them back unmarked: their
// marks are put back on the lines they stand on now, and an undo or redo of the
// change puts back the marks as they were before or after it. `shift` moves each
// occurrence's bytes to where it lies now.
struct Pending {
    qsizetype start, end; // character indexes in the text the search ran on
    QString with;
};

struct MarkedLine {
    long line;
    int mask;
};
using MarkSet = std::vector<MarkedLine>;

MarkSet marksOf(QsciScintilla &ed)
{
    MarkSet marks;
    for (long line = long(ed.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, 0L, ~0L)); line >= 0;
         line = long(ed.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, line + 1, ~0L)))
        marks.push_back({line, int(ed.SendScintilla(QsciScintillaBase::SCI_MARKERGET, line))});
    return marks;
}

void putMarks(QsciScintilla &ed, const MarkSet &marks)
{
    // One notice per mark would cost the editor's owners a call per statement line.
    // Nor a repaint request per line: the margin is painted once afterwards.
    const long events = long(ed.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK));
    ed.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, events & ~long(QsciScintillaBase::SC_MOD_CHANGEMARKER));
    QWidget *view = ed.viewport();
    const bool updates = view->updatesEnabled();
    view->setUpdatesEnabled(false);
    // Only the lines whose marks differ: those the change took out and put back
    // unmarked, and the one their marks were merged into.
    auto next = [&ed](long from) { return long(ed.SendScintilla(QsciScintillaBase::SCI_MARKERNEXT, from, ~0L)); };
    auto set = [&ed](long line, int have, int want) {
        // A line the editor merged others into may hold a mark more than once.
        for (int extra = have & ~want; extra; extra = int(ed.SendScintilla(QsciScintillaBase::SCI_MARKERGET, line)) & ~want)
            for (int bit = 0; bit < 32; ++bit)
                if (extra & (1 << bit))
                    ed.SendScintilla(QsciScintillaBase::SCI_MARKERDELETE, line, long(bit));
        if (want & ~have)
            ed.SendScintilla(QsciScintillaBase::SCI_MARKERADDSET, line, long(want & ~have));
    };
    long marked = next(0);
    for (const MarkedLine &m : marks) {
        for (; marked >= 0 && marked < m.line; marked = next(marked + 1))
            set(marked, int(ed.SendScintilla(QsciScintillaBase::SCI_MARKERGET, marked)), 0);
        set(m.line, int(ed.SendScintilla(QsciScintillaBase::SCI_MARKERGET, m.line)), m.mask);
        if (marked == m.line)
            marked = next(marked + 1);
    }
    for (; marked >= 0; marked = next(marked + 1))
        set(marked, int(ed.SendScintilla(QsciScintillaBase::SCI_MARKERGET, marked)), 0);
    view->setUpdatesEnabled(updates);
    view->update();
    ed.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, events);
}

// Line ends in a text, as the editor counts them (CR LF, LF, CR).
long lineEndsIn(QStringView text)
{
    long n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char('\n') || (text[i] == QLatin1Char('\r') && (i + 1 == text.size() || text[i + 1] != QLatin1Char('\n'))))
            ++n;
    return n;
}

// The marks of a replace-all's change, kept for its undo and redo: the editor's
// undo takes back text only. The most recent ones are kept.
class MarkKeeper : public QObject {
public:
    explicit MarkKeeper(QsciScintilla &ed) : QObject(&ed), m_ed(ed)
    {
        setObjectName(QStringLiteral("vntMarkKeeper"));
        connect(&ed, &QsciScintillaBase::SCN_MODIFIED, this,
                [this](int, int type, const char *, int, int, int, int, int, int token, int) {
                    if (!(type & QsciScintillaBase::SC_MOD_CONTAINER))
                        return;
                    const auto it = m_sets.find(token);
                    if (it == m_sets.end())
                        return;
                    // Undone, the change leaves the marks from before it; redone, those after it.
                    const bool before = token % 2 == 0;
                    if ((before && (type & QsciScintillaBase::SC_PERFORMED_UNDO)) ||
                        (!before && (type & QsciScintillaBase::SC_PERFORMED_REDO)))
                        Put(it->second);
                });
    }
    static MarkKeeper &of(QsciScintilla &ed)
    {
        auto *k = ed.findChild<MarkKeeper *>(QStringLiteral("vntMarkKeeper"), Qt::FindDirectChildrenOnly);
        return k ? *k : *new MarkKeeper(ed);
    }
    // Tokens for the undo actions in front of and behind a change (even, odd).
    int Keep(MarkSet before, MarkSet after)
    {
        m_next += 2;
        m_sets[m_next] = std::move(before);
        m_sets[m_next + 1] = std::move(after);
        while (m_sets.size() > 2 * kKept)
            m_sets.erase(m_sets.begin());
        return m_next;
    }

    void Put(const MarkSet &marks)
    {
        putMarks(m_ed, marks);
        if (OnRestored)
            OnRestored();
    }
    std::function<void()> OnRestored;

private:
    static constexpr std::size_t kKept = 16;
    QsciScintilla &m_ed;
    std::map<int, MarkSet> m_sets;
    int m_next = 0;
};

void putRuns(QsciScintilla &ed, const TextView &v, const std::vector<Pending> &all, long shift)
{
    if (all.empty())
        return;
    const QString &text = v.Text();
    const MarkSet before = marksOf(ed);
    // Where each mark goes: a line after an occurrence moves by the lines the
    // replacements before it added; a line whose start an occurrence takes out
    // goes to the line that occurrence starts on, as the editor itself does.
    MarkSet after;
    after.reserve(before.size());
    {
        long added = 0;
        std::size_t o = 0;
        for (const MarkedLine &m : before) {
            const long start = long(ed.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, m.line));
            for (; o < all.size() && v.ByteOf(all[o].end) + shift < start; ++o)
                added += lineEndsIn(all[o].with) - lineEndsIn(QStringView(text).mid(all[o].start, all[o].end - all[o].start));
            long line = m.line + added;
            if (o < all.size() && v.ByteOf(all[o].start) + shift < start)
                line = long(ed.SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, v.ByteOf(all[o].start) + shift)) + added;
            if (!after.empty() && after.back().line == line)
                after.back().mask |= m.mask;
            else
                after.push_back({line, m.mask});
        }
    }
    // Put together as bytes: the run may span the whole text.
    QByteArray bytes;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0)
            bytes += v.Encode(QStringView(text).mid(all[i - 1].end, all[i].start - all[i - 1].end));
        bytes += v.Encode(all[i].with);
    }
    const bool marked = !before.empty();
    const int token = marked ? MarkKeeper::of(ed).Keep(before, after) : 0;
    if (marked)
        ed.SendScintilla(QsciScintillaBase::SCI_ADDUNDOACTION, long(token), 0L);
    ed.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, v.ByteOf(all.front().start) + shift);
    ed.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, v.ByteOf(all.back().end) + shift);
    ed.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, long(bytes.size()), bytes.constData());
    if (marked) {
        MarkKeeper::of(ed).Put(after);
        ed.SendScintilla(QsciScintillaBase::SCI_ADDUNDOACTION, long(token + 1), 0L);
    }
}

} // namespace

void SetMarksRestored(QsciScintilla &editor, std::function<void()> handler)
{
    MarkKeeper::of(editor).OnRestored = std::move(handler);
}

QString ReplacementError(const QString &text, const QString &replacement, int w)
{
    if (!(w & so::RegExp))
        return QString();
    const auto re = expressionOf(text, w);
    if (!re)
        return QString();
    const QString missing = missingGroup(*re, replacement);
    if (missing.isEmpty())
        return QString();
    // The forms are syntax, not words: they go into the text as they stand.
    const QString forms = QStringLiteral("\\0 … \\99, $0 … $99, \\g<Name>, \\g<Nummer>, \\n, \\r, \\t, \\\\");
    return UiText(68100).replace(QStringLiteral("%s"), missing) + '\n' + UiText(68101).replace(QStringLiteral("%s"), forms);
}

bool SearchInEditor(QsciScintilla &ed, const QString &text, int w)
{
    const auto re = expressionOf(text, w);
    if (!re)
        return false;
    const long from = selStart(ed), to = selEnd(ed);
    const bool selection = (w & so::SelectedOnly) && ed.hasSelectedText();
    std::optional<std::pair<long, long>> hit;
    if (w & so::Backwards)
        hit = selection ? lastBefore(ed, *re, {from, to, TextView::docLength(ed), -1})
                        : lastBefore(ed, *re, {0, from, from, -1});
    else
        hit = firstAfter(ed, *re, selection ? from : to, selection ? to - 1 : TextView::docLength(ed));
    if (!hit)
        return false;
    ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, hit->first, hit->second);
    return true;
}

int ReplaceInEditor(QsciScintilla &ed, const QString &text, const QString &replacement, int w,
                    const TConfirmReplace &confirm)
{
    const auto re = expressionOf(text, w);
    if (!re || !ReplacementError(text, replacement, w).isEmpty())
        return 0;
    const TextView v(ed);
    const QString &all = v.Text();
    const Scope s = scopeOf(ed, v, w);
    const bool backwards = w & so::Backwards;
    // A selected occurrence is replaced itself: the search starts at its near end.
    // An empty occurrence cannot be selected: it counts only beyond the selection.
    const qsizetype caretStart = s.from, caretEnd = s.to;
    std::vector<Found> todo;
    if (!(w & so::ReplaceAll)) {
        if (backwards) {
            const auto f = s.selection
                               ? nearestBefore(*re, all, {s.from, s.to, all.size(), s.to})
                               : nearestBefore(*re, all, {0, caretEnd, caretEnd, caretStart - (caretEnd > caretStart ? 1 : 0)});
            if (f)
                todo.push_back(*f);
        } else {
            const auto first = [&](const Found &m) {
                return s.selection ? s.Holds(m.start, m.end) : m.end > m.start || m.start >= caretEnd;
            };
            for (auto &m : matchesFrom(*re, all, caretStart, true, s.selection ? s.to : all.size(), first))
                if (first(m))
                    todo.push_back(m);
        }
    } else if (backwards && !s.selection) {
        for (auto &m : matchesFrom(*re, all, 0, true, caretEnd))
            if (m.end <= caretEnd)
                todo.push_back(m);
        std::reverse(todo.begin(), todo.end());
    } else {
        for (auto &m : matchesFrom(*re, all, caretStart, true, s.selection ? s.to : all.size()))
            if (!s.selection || s.Holds(m.start, m.end))
                todo.push_back(m);
        if (backwards)
            std::reverse(todo.begin(), todo.end());
    }

    const int groups = re->captureCount();
    bool ask = (w & so::Prompt) && confirm;
    int count = 0;
    // Bytes the replacements so far added before later occurrences: going forwards
    // each one lies after those before it, going backwards before them.
    long delta = 0;
    std::vector<Pending> pending;
    std::vector<std::pair<long, long>> done; // start byte before any replacement, bytes added
    const Found *last = nullptr;
    QString lastWith;
    ed.beginUndoAction();
    for (const auto &m : todo) {
        const QString with = (w & so::RegExp) ? expand(m.match, replacement, groups) : replacement;
        if (ask) {
            const long start = v.ByteOf(m.start) + (backwards ? 0 : delta);
            const long end = v.ByteOf(m.end) + (backwards ? 0 : delta);
            ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, start, end);
            int line = 0, col = 0;
            ed.lineIndexFromPosition(int(start), &line, &col);
            auto point = [&ed](long pos) {
                const int x = int(ed.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, pos));
                const int y = int(ed.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, pos));
                return ed.viewport()->mapToGlobal(QPoint(x, y));
            };
            const QPoint p1 = point(start);
            QPoint p2 = point(end);
            p2.ry() += int(ed.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, line));
            const int answer = confirm(m.match.captured(0), with, line + 1, col + 1, p1, p2);
            if (answer == mrIgnore)
                continue;
            if (answer == mrAll) {
                ask = false;
            } else if (answer != mrYes) {
                break;
            } else {
                // Asked one by one: each is put in at once, so the next question shows the text as it is.
                const QByteArray bytes = v.Encode(with);
                ed.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, start);
                ed.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, end);
                ed.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, long(bytes.size()), bytes.constData());
                const long added = long(bytes.size()) - (end - start);
                done.emplace_back(v.ByteOf(m.start), added);
                delta += added;
                last = &m;
                lastWith = with;
                ++count;
                continue;
            }
        }
        pending.push_back({m.start, m.end, with});
        done.emplace_back(v.ByteOf(m.start), long(v.Encode(with).size()) - (v.ByteOf(m.end) - v.ByteOf(m.start)));
        last = &m;
        lastWith = with;
        ++count;
    }
    if (backwards)
        std::reverse(pending.begin(), pending.end());
    putRuns(ed, v, pending, backwards ? 0 : delta);
    // The last replacement is selected once: selecting each scrolls to it, which
    // lays the text out again every time.
    if (last) {
        long before = 0; // bytes added by the replacements in front of it
        for (const auto &[start, added] : done)
            if (start < v.ByteOf(last->start))
                before += added;
        const long start = v.ByteOf(last->start) + before;
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, start, start + long(v.Encode(lastWith).size()));
    }
    ed.endUndoAction();
    return count;
}

TConfirmReplace ConfirmReplaceDialog(QWidget *parent)
{
    return [parent](const QString &find, const QString &repl, int line, int col, const QPoint &p1, const QPoint &p2) {
        std::unique_ptr<TfrmReplace> d(vntCreateForm<TfrmReplace>(parent));
        d->SetFind(find);
        d->SetReplace(repl);
        d->SetPosition(QPoint(col, line));
        d->SetRect(p1, p2);
        return Prompter().ExecDialog(*d);
    };
}

// ---------------------------------------------------------------- actions

namespace {

void moveToStart(QsciScintilla &ed, int w)
{
    if (!(w & so::FromStart))
        return;
    if (w & so::Backwards)
        ed.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    else
        ed.SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
}

QString wordAtCaret(QsciScintilla &ed)
{
    if (ed.hasSelectedText() && !ed.selectedText().contains('\n'))
        return ed.selectedText();
    int line = 0, index = 0;
    ed.getCursorPosition(&line, &index);
    return ed.wordAtLineIndex(line, index);
}

// True when the replacement can be used; else says why.
bool usable(QsciScintilla &ed, const QString &text, const QString &replacement, int w)
{
    const QString why = ReplacementError(text, replacement, w);
    if (why.isEmpty())
        return true;
    Prompter().MessageDlg(&ed, why, TMsgDlgType::mtError, mbOK, mbOK);
    return false;
}

} // namespace

bool EditorDoFind(QsciScintilla &ed, TSettingsDefinition &settings, const QString &text, int w)
{
    StoreSearchWord(settings, w, false);
    PutFindHistory(settings, text, nullptr);
    if (!searchable(ed, text, w))
        return false;
    moveToStart(ed, w);
    return SearchInEditor(ed, text, w);
}

int EditorDoReplace(QsciScintilla &ed, TSettingsDefinition &settings, const QString &text, int w,
                    const QString &replacement, const TConfirmReplace &confirm)
{
    StoreSearchWord(settings, w, true);
    PutFindHistory(settings, text, &replacement);
    if (!searchable(ed, text, w) || !usable(ed, text, replacement, w))
        return 0;
    moveToStart(ed, w);
    return ReplaceInEditor(ed, text, replacement, w, confirm);
}

bool EditorReplaceAction(QsciScintilla &ed, TSettingsDefinition &settings, QWidget *parent)
{
    std::unique_ptr<TfrmSearchReplace> d(vntCreateForm<TfrmSearchReplace>(parent, settings));
    int replaced = 0;
    d->OnReplace = [&](TfrmSearchReplace &, const QString &text, int w, const QString &repl) {
        replaced = EditorDoReplace(ed, settings, text, w, repl, ConfirmReplaceDialog(parent));
    };
    int w = SearchWordFromSettings(settings, true);
    if (!ed.hasSelectedText())
        w |= so::NoSelection;
    d->SetOptions(w);
    d->Replace(wordAtCaret(ed));
    return replaced > 0;
}

bool EditorFindNext(QsciScintilla &ed, TSettingsDefinition &settings, int extraWord, const TConfirmReplace &confirm)
{
    const auto h = ReadFindHistory(settings);
    if (h.empty())
        return false;
    const int w = SearchWordFromSettings(settings, false) | extraWord;
    if (!searchable(ed, h.front().Find, w))
        return false;
    if (settings.SearchOptions.count("ssoReplace") > 0)
        return usable(ed, h.front().Find, h.front().Replace, w) &&
               ReplaceInEditor(ed, h.front().Find, h.front().Replace, w, confirm) > 0;
    return SearchInEditor(ed, h.front().Find, w & ~so::ReplaceAll);
}

} // namespace vnt
