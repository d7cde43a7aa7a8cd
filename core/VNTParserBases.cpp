/*
 * Stores the statements that a script is split into and the names found in a statement. A
 * statement is kept as a place, an offset and length into one shared text buffer, with its start
 * offset, first line and line count in lists that grow in step. Readers take texts from the
 * Statements list when it has entries and from the places otherwise. The Take methods hand the
 * texts out and leave the parser cleared for the next script.
 */
#include "core/VNTAnalyser.h"
#include "core/VNTScriptParser.h"
#include "core/VNTTools.h"

namespace vnt {

// ---- TScriptParser

TScriptParser::TScriptParser() { Statements.SetCapacity(16); }

void TScriptParser::Clear()
{
    // Swapping with empty temporaries gives the buffers' memory back, which clear() need not do.
    // The held pointer must go too, or a new script at the same address and size would pass for
    // the old one.
    Statements.Clear();
    Statements.SetCapacity(16);
    StartOffsets.Clear();
    LineCounts.Clear();
    FirstLines.Clear();
    std::string().swap(m_texts);
    std::vector<TPlace>().swap(m_places);
    Kinds.clear();
    m_heldScript = nullptr;
    m_heldSize = 0;
    State = 0;
    ErrorOffset = 0;
}

void TScriptParser::AddStatement(std::string_view text, int offset, int firstLine, int lineCount)
{
    // Statements named by their place in a script not held: their texts are the
    // script's, taken in now that texts are held behind them.
    if (m_texts.empty() && !m_places.empty() && m_heldScript)
        m_texts.assign(m_heldScript, m_heldSize);
    // The place is recorded before the append, while the buffer's size is still the offset where
    // this text will start.
    m_places.push_back({m_texts.size(), text.size()});
    m_texts.append(text);
    StartOffsets.Add(offset);
    FirstLines.Add(firstLine);
    LineCounts.Add(lineCount);
}

void TScriptParser::AddStatementAt(std::string_view script, std::size_t offset, std::size_t length, int firstLine,
                                   int lineCount)
{
    // The same script is recognised by address and size, not by content, so its bytes must stay
    // put and unchanged between calls.
    if (m_heldScript != script.data() || m_heldSize != script.size()) {
        if (!m_texts.empty() || !m_places.empty()) {
            // Texts held already (another script's, or added one by one): the
            // statement's own bytes go behind them.
            AddStatement(script.substr(offset, length), static_cast<int>(offset), firstLine, lineCount);
            return;
        }
        // One copy of the whole script serves all its statements, because an offset in the script
        // is then the same offset in the buffer.
        if (HoldsScript)
            m_texts.assign(script);
        m_heldScript = script.data();
        m_heldSize = script.size();
    }
    m_places.push_back({offset, length});
    StartOffsets.Add(static_cast<int>(offset));
    FirstLines.Add(firstLine);
    LineCounts.Add(lineCount);
}

// Without a handler the offset comes back unchanged.
int TScriptParser::DoPosToLine(int offset) { return OnPosToLine ? OnPosToLine(this, offset) : offset; }

void TScriptParser::GetScripts(int index, std::string &text) const
{
    text.clear();
    if (index < 0 || index >= GetScriptCount())
        return;
    if (Statements.Count() == 0) {
        const TPlace &p = m_places[std::size_t(index)];
        // Places in a script the parser does not hold give no text here.
        if (p.offset < m_texts.size())
            text.assign(m_texts, p.offset, p.length);
        return;
    }
    const auto &lines = Statements.Get(index)->Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += "\r\n";
        text += lines[i];
    }
}

std::vector<std::string> TScriptParser::TakeScripts()
{
    std::vector<std::string> texts(static_cast<std::size_t>(GetScriptCount()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        GetScripts(int(i), texts[i]);
    Clear();
    return texts;
}

// Moves the buffer out without copying when Statements is empty. Otherwise the texts are joined
// without separators: "ab" and "cde" give "abcde" with places {0,2} and {2,3}.
void TScriptParser::TakeStatements(std::string &texts, std::vector<TPlace> &places)
{
    texts.clear();
    places.clear();
    if (Statements.Count() == 0) {
        texts.swap(m_texts);
        places.swap(m_places);
    } else {
        std::string one;
        for (int i = 0; i < Statements.Count(); ++i) {
            GetScripts(i, one);
            places.push_back({texts.size(), one.size()});
            texts += one;
        }
    }
    Clear();
}

// Needs at least four characters, so "{@}" is not inline; the closing brace is not checked.
bool TScriptParser::IsInline(std::string_view text) { return text.size() > 3 && text.substr(0, 2) == "{@"; }

bool TScriptParser::DataLineEnds(std::string_view, std::vector<std::size_t> &ends) const
{
    ends.clear();
    return false;
}

bool TScriptParser::ParseScript(const TStringList &script, std::intptr_t sender, TVNTProgressEvent progress,
                                std::intptr_t tag)
{
    const std::string text = script.Text();
    return ParseScript(std::string_view(text), sender, std::move(progress), tag);
}

// ---- TAnalyser

void TAnalyser::Clear()
{
    Names.Clear();
    OldNames.Clear();
    Tables.Clear();
    Qualifiers.Clear();
    State = 0;
    StmtKind = 0;
}

void TAnalyser::SkipBlanks(const char *&cursor, const char *end)
{
    while (cursor < end && (*cursor == ' ' || *cursor == '\t'))
        ++cursor;
}

// For Names, one qualifier is added per name, empty when there is no dot, so both lists keep
// matching indexes. "a.b.c" adds the name b with qualifier a, and c is dropped.
void TAnalyser::AddName(const std::string &name, TStringList &target)
{
    std::string n = name;
    const bool toNames = &target == &Names;
    if (const auto dot = n.find('.'); dot != std::string::npos) {
        if (toNames)
            Qualifiers.Add(Unquote(n.substr(0, dot)));
        const auto next = n.find('.', dot + 1);
        n = n.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
    } else if (toNames) {
        Qualifiers.Add("");
    }
    target.Add(Unquote(n));
}

} // namespace vnt
