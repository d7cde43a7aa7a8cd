#pragma once
// The MySQL statement parser, script splitter and analyser on the contract's bases.
#include "core/VNTAnalyser.h"
#include "core/VNTParser.h"
#include "core/VNTScriptParser.h"

namespace vnt {

class TMySqlParser : public TParser {
public:
    bool Parse(std::string_view text) override;
};

class TMySqlScriptParser : public TScriptParser {
public:
    using TScriptParser::ParseScript;
    bool ParseScript(std::string_view text, std::intptr_t sender, TVNTProgressEvent progress,
                     std::intptr_t tag) override;
    bool DataLineEnds(std::string_view text, std::vector<std::size_t> &ends) const override;
};

class TMySqlAnalyser : public TAnalyser {
public:
    bool Analyse(std::string_view text, int stmtKind) override;
};

} // namespace vnt
