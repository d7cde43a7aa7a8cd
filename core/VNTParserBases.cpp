#include "core/VNTAnalyser.h"
#include "core/VNTScriptParser.h"
#include "core/VNTTools.h"

namespace vnt {

// ---- TScriptParser

TScriptParser::TScriptParser() { Statements.SetCapacity(16); }

void TScriptParser::Clear()
{
    Statements.Clear();
    Statements.SetCapacity(16);
    StartOffsets.Clear();
    LineCounts.Clear();
    FirstLines.Clear();
    m_texts.clear();
    State = 0;
    ErrorOffset = 0;
}

void TScriptParser::AddStatement(std::string_view text, int offset, int firstLine, int lineCount)
{
    AddStatement(std::string(text), offset, firstLine, lineCount);
}

void TScriptParser::AddStatement(std::string &&text, int offset, int firstLine, int lineCount)
{
    Statements.AddText(text);
    if (m_texts.size() + 1 != std::size_t(Statements.Count()))
        m_texts.clear(); // the lists were filled some other way: GetScripts joins lines
    else
        m_texts.push_back(std::move(text));
    StartOffsets.Add(offset);
    FirstLines.Add(firstLine);
    LineCounts.Add(lineCount);
}

int TScriptParser::DoPosToLine(int offset) { return OnPosToLine ? OnPosToLine(this, offset) : offset; }

void TScriptParser::GetScripts(int index, std::string &text) const
{
    text.clear();
    if (index < 0 || index >= Statements.Count())
        return;
    if (m_texts.size() == std::size_t(Statements.Count())) {
        text = m_texts[std::size_t(index)];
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
    std::vector<std::string> texts;
    if (m_texts.size() == std::size_t(Statements.Count())) {
        texts = std::move(m_texts);
    } else {
        texts.resize(std::size_t(Statements.Count()));
        for (std::size_t i = 0; i < texts.size(); ++i)
            GetScripts(int(i), texts[i]);
    }
    Clear();
    return texts;
}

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
