// What the translator's parts share: ifx_translate.cpp (statements),
// ifx_rewrite.cpp (INSERT, UPDATE, DELETE, SELECT), ifx_coltypes.cpp (column
// types and literals).
#pragma once

#include "ifx_translate.h"

#include <optional>
#include <string>
#include <vector>

namespace vntifx::xlate {

inline constexpr int kSyntaxErr = -201;
inline constexpr int kNotImplemented = -999;

std::string Upper(const std::string &s);
bool IsWord(const std::vector<Token> &t, size_t i, const char *w);
// A DATETIME / INTERVAL qualifier at t[i] ("YEAR TO SECOND", "DAY(3) TO
// FRACTION(3)"); advances i past it.
std::optional<int> ReadQualifier(const std::vector<Token> &t, size_t &i, bool interval);

// Translates an INSERT, UPDATE, DELETE or SELECT (tokens `t` of `stmt`) into
// `tr`; `stored` are the SQLite names the statement's names were replaced by.
void TranslateDml(const std::string &stmt, const std::vector<Token> &t, const TranslateContext &ctx,
                  const std::vector<std::string> &stored, Action action, int type, Translation &tr);

} // namespace vntifx::xlate
