#include "workbench/VNTEditorSearch.h"

#include "core/settings/VNTSettings.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSearchDlg.h"

#include <Qsci/qsciscintilla.h>

#include <QRegularExpression>
#include <algorithm>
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
        if (replacement)
            it->Replace = *replacement;
        std::iter_swap(h.begin(), it);
    }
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

std::optional<QRegularExpression> expressionOf(const QString &text, int w)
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
    if (!re.isValid())
        return std::nullopt;
    return re;
}

// The editor's text with conversions between its byte positions and character
// indexes, counted once for the whole text.
class TextView {
public:
    explicit TextView(QsciScintilla &ed) : m_text(ed.text()), m_utf8(ed.isUtf8())
    {
        if (!m_utf8)
            return;
        const qsizetype n = m_text.size();
        m_bytes.resize(std::size_t(n) + 1);
        long b = 0;
        for (qsizetype i = 0; i < n; ++i) {
            m_bytes[std::size_t(i)] = b;
            const char16_t c = m_text[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < n && m_text[i + 1].isLowSurrogate()) {
                m_bytes[std::size_t(++i)] = b; // never a boundary of its own
                b += 4;
            } else {
                b += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            }
        }
        m_bytes[std::size_t(n)] = b;
    }
    const QString &Text() const { return m_text; }
    long ByteOf(qsizetype index) const { return m_utf8 ? m_bytes[std::size_t(index)] : long(index); }
    qsizetype IndexOf(long byte) const
    {
        if (!m_utf8)
            return byte;
        return qsizetype(std::lower_bound(m_bytes.begin(), m_bytes.end(), byte) - m_bytes.begin());
    }

private:
    QString m_text;
    bool m_utf8;
    std::vector<long> m_bytes; // byte position of each character index (and of the end)
};

long selStart(QsciScintilla &ed) { return long(ed.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART)); }
long selEnd(QsciScintilla &ed) { return long(ed.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)); }

// The text searched: the selection for "selected only" when there is one, taken as
// the whole text (its start is a line start, its end the text's end), else all.
struct Subject {
    QString text;
    qsizetype offset = 0; // character index of text[0] in the editor's text
};

Subject subjectOf(QsciScintilla &ed, const TextView &v, int w)
{
    if ((w & so::SelectedOnly) && ed.hasSelectedText()) {
        const qsizetype start = v.IndexOf(selStart(ed));
        return {v.Text().mid(start, v.IndexOf(selEnd(ed)) - start), start};
    }
    return {v.Text(), 0};
}

struct Found {
    qsizetype start, end; // in the subject
    QRegularExpressionMatch match;
};

Found found(const QRegularExpressionMatch &m) { return {m.capturedStart(), m.capturedEnd(), m}; }

// Occurrences from `from` on, in text order; empty ones (as of "^") only when asked.
std::vector<Found> matchesFrom(const QRegularExpression &re, const QString &text, qsizetype from, bool empty)
{
    std::vector<Found> r;
    auto it = re.globalMatch(text, from);
    while (it.hasNext()) {
        QRegularExpressionMatch m = it.next();
        if (empty || m.capturedLength() > 0)
            r.push_back(found(m));
    }
    return r;
}

// The occurrence that ends at or before `limit` and starts nearest to it, those that
// overlap a later one included; an empty one only where it starts at or before
// `emptyLimit`.
std::optional<Found> nearestBefore(const QRegularExpression &re, const QString &text, qsizetype limit,
                                   qsizetype emptyLimit = -1)
{
    // Where the unanchored search finds nothing before the limit, no start can match.
    const QRegularExpressionMatch first = re.match(text);
    if (!first.hasMatch() || first.capturedStart() > limit)
        return std::nullopt;
    for (qsizetype p = limit; p >= first.capturedStart(); --p) {
        const QRegularExpressionMatch m =
            re.match(text, p, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedEnd() > limit)
            continue;
        if (m.capturedLength() > 0 || p <= emptyLimit)
            return found(m);
    }
    return std::nullopt;
}

void selectSpan(QsciScintilla &ed, const TextView &v, qsizetype start, qsizetype end)
{
    ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, v.ByteOf(start), v.ByteOf(end));
}

QString expand(const QRegularExpressionMatch &m, const QString &repl)
{
    QString r;
    for (qsizetype i = 0; i < repl.size(); ++i) {
        const QChar c = repl[i];
        if ((c == '\\' || c == '$') && i + 1 < repl.size()) {
            const QChar n = repl[i + 1];
            if (n.isDigit()) {
                r += m.captured(n.digitValue());
                ++i;
                continue;
            }
            if (c == '\\') {
                r += n == 'n' ? QChar('\n') : n == 't' ? QChar('\t') : n;
                ++i;
                continue;
            }
        }
        r += c;
    }
    return r;
}

} // namespace

bool SearchInEditor(QsciScintilla &ed, const QString &text, int w)
{
    const auto re = expressionOf(text, w);
    if (!re)
        return false;
    const TextView v(ed);
    const Subject s = subjectOf(ed, v, w);
    const bool selectedOnly = (w & so::SelectedOnly) && ed.hasSelectedText();
    std::optional<Found> hit;
    if (w & so::Backwards) {
        hit = nearestBefore(*re, s.text, selectedOnly ? s.text.size() : v.IndexOf(selStart(ed)));
    } else {
        const auto all = matchesFrom(*re, s.text, selectedOnly ? 0 : v.IndexOf(selEnd(ed)), false);
        if (!all.empty())
            hit = all.front();
    }
    if (!hit)
        return false;
    selectSpan(ed, v, s.offset + hit->start, s.offset + hit->end);
    return true;
}

int ReplaceInEditor(QsciScintilla &ed, const QString &text, const QString &replacement, int w,
                    const TConfirmReplace &confirm)
{
    const auto re = expressionOf(text, w);
    if (!re)
        return 0;
    const TextView v(ed);
    const Subject s = subjectOf(ed, v, w);
    const bool selectedOnly = (w & so::SelectedOnly) && ed.hasSelectedText();
    const bool backwards = w & so::Backwards;
    // A selected occurrence is replaced itself: the search starts at its near end.
    // An empty occurrence cannot be selected: it counts only beyond the selection.
    const qsizetype caretStart = selectedOnly ? 0 : v.IndexOf(selStart(ed)) - s.offset;
    const qsizetype caretEnd = selectedOnly ? s.text.size() : v.IndexOf(selEnd(ed)) - s.offset;
    std::vector<Found> todo;
    if (!(w & so::ReplaceAll)) {
        if (backwards) {
            const qsizetype emptyLimit = selectedOnly ? caretEnd : caretStart - (caretEnd > caretStart ? 1 : 0);
            if (auto f = nearestBefore(*re, s.text, caretEnd, emptyLimit))
                todo.push_back(*f);
        } else {
            for (auto &m : matchesFrom(*re, s.text, caretStart, true))
                if (m.end > m.start || m.start >= (selectedOnly ? 0 : caretEnd)) {
                    todo.push_back(m);
                    break;
                }
        }
    } else if (backwards) {
        for (auto &m : matchesFrom(*re, s.text, 0, true))
            if (m.end <= caretEnd)
                todo.push_back(m);
        std::reverse(todo.begin(), todo.end());
    } else {
        todo = matchesFrom(*re, s.text, caretStart, true);
    }

    bool ask = (w & so::Prompt) && confirm;
    int count = 0;
    long delta = 0; // bytes the replacements so far added before later occurrences
    long lastStart = -1, lastEnd = -1;
    ed.beginUndoAction();
    // Each change the editor reports costs as much as the text is long. Where no
    // replacement adds or removes a line, nobody needs them one by one (breakpoints
    // follow added lines): they are held back and the change is reported once.
    const auto lineEnd = [](const QString &t) { return t.contains(u'\n') || t.contains(u'\r'); };
    bool quiet = !ask && !lineEnd(replacement) && !((w & so::RegExp) && replacement.contains(QLatin1String("\\n")));
    for (std::size_t i = 0; quiet && i < todo.size(); ++i)
        quiet = !lineEnd(todo[i].match.captured(0));
    const long eventMask = long(ed.SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK));
    if (quiet)
        ed.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0L);
    for (const auto &m : todo) {
        // Positions of text after earlier replacements moved by delta (forwards only).
        const long start = v.ByteOf(s.offset + m.start) + (backwards ? 0 : delta);
        const long end = v.ByteOf(s.offset + m.end) + (backwards ? 0 : delta);
        const QString with = (w & so::RegExp) ? expand(m.match, replacement) : replacement;
        if (ask) {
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
            if (answer == mrAll)
                ask = false;
            else if (answer != mrYes)
                break;
        }
        ed.SendScintilla(QsciScintillaBase::SCI_SETTARGETSTART, start);
        ed.SendScintilla(QsciScintillaBase::SCI_SETTARGETEND, end);
        const QByteArray bytes = ed.isUtf8() ? with.toUtf8() : with.toLatin1();
        ed.SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, long(bytes.size()), bytes.constData());
        delta += long(bytes.size()) - (end - start);
        lastStart = start;
        lastEnd = start + long(bytes.size());
        ++count;
    }
    // The last replacement is selected once: selecting each scrolls to it, which
    // lays the text out again every time.
    if (quiet) {
        ed.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, eventMask);
        if (count > 0)
            Q_EMIT ed.textChanged();
    }
    if (count > 0)
        ed.SendScintilla(QsciScintillaBase::SCI_SETSEL, lastStart, lastEnd);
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

} // namespace

bool EditorDoFind(QsciScintilla &ed, TSettingsDefinition &settings, const QString &text, int w)
{
    StoreSearchWord(settings, w, false);
    PutFindHistory(settings, text, nullptr);
    moveToStart(ed, w);
    const auto h = ReadFindHistory(settings);
    return SearchInEditor(ed, h.front().Find, w);
}

int EditorDoReplace(QsciScintilla &ed, TSettingsDefinition &settings, const QString &text, int w,
                    const QString &replacement, const TConfirmReplace &confirm)
{
    StoreSearchWord(settings, w, true);
    PutFindHistory(settings, text, &replacement);
    moveToStart(ed, w);
    const auto h = ReadFindHistory(settings);
    return ReplaceInEditor(ed, h.front().Find, h.front().Replace, w, confirm);
}

bool EditorFindAction(QsciScintilla &ed, TSettingsDefinition &settings, QWidget *parent)
{
    std::unique_ptr<TfrmSearchReplace> d(vntCreateForm<TfrmSearchReplace>(parent, settings));
    bool found = false;
    d->OnFind = [&](TfrmSearchReplace &, const QString &text, int w) { found = EditorDoFind(ed, settings, text, w); };
    d->SetOptions(SearchWordFromSettings(settings, false));
    d->Find(wordAtCaret(ed));
    return found;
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
    if (settings.SearchOptions.count("ssoReplace") > 0)
        return ReplaceInEditor(ed, h.front().Find, h.front().Replace, w, confirm) > 0;
    return SearchInEditor(ed, h.front().Find, w & ~so::ReplaceAll);
}

} // namespace vnt
