// The program's shown texts live in core/data/builtin_texts.tsv: no product source holds a German
// string literal unless the allow-list beside this test names it with a reason.
#include "core/VNTBuiltinTexts.h"

#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace vnt;
namespace fs = std::filesystem;

namespace {

// Finds German text in the string literals of the product's C++ sources. TLiteralReader turns a
// source into literals with line numbers; TShownTextRules then calls a literal German by an umlaut
// or a listed word, and lets it pass if it is in the texts file or on the allow-list. The first
// two tests check the reader and the rules on small samples. The last one runs both over the
// source tree and also reports allow-list entries that match nothing.
struct TLiteral {
    int line = 0;
    std::string text; // as the compiler reads it: escapes resolved, adjacent literals joined
};

// The cast is needed because isalnum is undefined for negative values other than EOF, and bytes of
// UTF-8 text are negative where char is signed.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A small C++ lexer, enough to find string literals: comments, character literals and
// number separators are skipped, raw strings taken as they stand, escapes resolved
// (octal and hex ones as bytes, \u and \U as UTF-8) and adjacent literals joined.
class TLiteralReader {
public:
    explicit TLiteralReader(std::string_view src) : s(src) {}

    // Tries a comment, a literal, a character literal, a number and a name at each position, in
    // this order. Numbers come before names because IsIdentChar accepts digits too, and the quote
    // in 1'000 would otherwise open a character literal.
    std::vector<TLiteral> Read()
    {
        std::vector<TLiteral> out;
        while (at < s.size()) {
            if (SkipComment())
                continue;
            const char c = s[at];
            if (c == '"' || (IsIdentChar(c) && LiteralPrefixHere())) {
                out.push_back(ReadJoined());
            } else if (c == '\'') {
                SkipQuoted('\'');
            } else if (std::isdigit(static_cast<unsigned char>(c))) {
                SkipNumber();
            } else if (IsIdentChar(c)) {
                // Passes the whole name, so its last letters are not taken for a prefix: in FR"x"
                // the name FR is skipped and "x" read as a plain literal.
                while (at < s.size() && IsIdentChar(s[at]))
                    ++at;
            } else {
                Step();
            }
        }
        return out;
    }

private:
    std::string_view s;
    std::size_t at = 0;
    int line = 1;

    // The line is counted up only here, so code that may pass a line feed has to move through
    // Step.
    void Step()
    {
        if (s[at] == '\n')
            ++line;
        ++at;
    }

    // Returns true if it moved. A line comment ends before its line feed, and an unclosed block
    // comment at the end of the source.
    bool SkipComment()
    {
        if (s.compare(at, 2, "//") == 0) {
            // A backslash at the line's end carries the comment on.
            while (at < s.size() && !(s[at] == '\n' && s[at - 1] != '\\'))
                Step();
            return true;
        }
        if (s.compare(at, 2, "/*") == 0) {
            at += 2;
            while (at < s.size() && s.compare(at, 2, "*/") != 0)
                Step();
            at = std::min(s.size(), at + 2);
            return true;
        }
        return false;
    }

    // The prefix (u8, u, U, L, each with R, or R alone) ending right before a quote.
    std::size_t PrefixLength() const
    {
        // The quote must follow directly, so at most one entry fits and their order does not
        // matter: before u8R" the entry u8 fails on the R.
        static const std::string_view prefixes[] = {"u8R", "uR", "UR", "LR", "u8", "R", "u", "U", "L"};
        if (at > 0 && IsIdentChar(s[at - 1]))
            return std::string_view::npos;
        for (std::string_view p : prefixes)
            if (s.compare(at, p.size(), p) == 0 && at + p.size() < s.size() && s[at + p.size()] == '"')
                return p.size();
        return std::string_view::npos;
    }
    bool LiteralPrefixHere() const { return PrefixLength() != std::string_view::npos; }

    // Joins literals that have only blanks and comments between them, under the line of the first.
    // Escapes are resolved in each part before joining: "\x41" "B" gives AB, while \x41B in one
    // piece would be a single escape.
    TLiteral ReadJoined()
    {
        TLiteral lit{line, {}};
        for (;;) {
            lit.text += ReadOne();
            // The end of the literal just read. If no other follows, position and line return here
            // and Read passes the gap itself; without resetting the line, its line feeds would
            // count twice.
            const std::size_t save = at;
            const int saveLine = line;
            while (at < s.size()) {
                if (SkipComment())
                    continue;
                if (!std::isspace(static_cast<unsigned char>(s[at])))
                    break;
                Step();
            }
            if (at < s.size() && (s[at] == '"' || LiteralPrefixHere()))
                continue;
            at = save;
            line = saveLine;
            return lit;
        }
    }

    std::string ReadOne()
    {
        std::size_t prefix = s[at] == '"' ? 0 : PrefixLength();
        const bool raw = prefix > 0 && s[at + prefix - 1] == 'R';
        at += prefix + 1; // past the opening quote
        return raw ? ReadRaw() : ReadCooked();
    }

    std::string ReadRaw()
    {
        // What stands between quote and parenthesis belongs to the closing mark: R"x(a"b)" \n)x"
        // ends at )x" and not at the first )", and its \n stays a backslash and an n.
        const std::size_t open = s.find('(', at);
        const std::string close = ")" + std::string(s.substr(at, open - at)) + "\"";
        std::size_t end = s.find(close, open);
        if (end == std::string_view::npos)
            end = s.size();
        std::string text(s.substr(open + 1, end - open - 1));
        // Steps through the literal instead of jumping to its end, so that its line feeds are
        // counted.
        while (at < std::min(s.size(), end + close.size()))
            Step();
        return text;
    }

    std::string ReadCooked()
    {
        std::string text;
        // A line feed ends the literal too, so an unclosed quote does not swallow the rest of the
        // source.
        while (at < s.size() && s[at] != '"' && s[at] != '\n') {
            if (s[at] == '\\')
                ReadEscape(text);
            else
                text += s[at++];
        }
        if (at < s.size() && s[at] == '"')
            ++at;
        return text;
    }

    void ReadEscape(std::string &text)
    {
        ++at; // the backslash
        if (at >= s.size())
            return;
        const char c = s[at];
        static const std::string_view simple = "n\nt\tr\ra\ab\bf\fv\v\\\\'\'\"\"??";
        if (c == '\n') { // a line continued
            Step();
            return;
        }
        if (c == 'x' || c == 'u' || c == 'U') {
            const std::size_t most = c == 'x' ? std::string_view::npos : c == 'u' ? 4 : 8;
            ++at;
            unsigned long v = 0;
            std::size_t n = 0;
            while (at < s.size() && n < most && std::isxdigit(static_cast<unsigned char>(s[at]))) {
                v = v * 16 + std::stoul(std::string(1, s[at++]), nullptr, 16);
                ++n;
            }
            const char32_t cp = char32_t(v);
            text += c == 'x' ? std::string(1, char(v & 0xFF)) : QString::fromUcs4(&cp, 1).toStdString();
            return;
        }
        if (c >= '0' && c <= '7') {
            unsigned v = 0;
            // At most three octal digits: \303 is 3 * 64 + 3 = 195, the byte C3, and \274 is 188,
            // the byte BC; together they are ü in UTF-8.
            for (int n = 0; n < 3 && at < s.size() && s[at] >= '0' && s[at] <= '7'; ++n)
                v = v * 8 + unsigned(s[at++] - '0');
            text += char(v & 0xFF);
            return;
        }
        for (std::size_t i = 0; i < simple.size(); i += 2)
            if (simple[i] == c) {
                text += simple[i + 1];
                ++at;
                return;
            }
        text += c;
        ++at;
    }

    void SkipQuoted(char quote)
    {
        ++at;
        // An escape counts as two characters, so the middle quote in '\'' does not end the
        // literal. This can carry the position past the end, hence the test afterwards.
        while (at < s.size() && s[at] != quote && s[at] != '\n')
            at += s[at] == '\\' ? 2 : 1;
        if (at < s.size() && s[at] == quote)
            ++at;
    }

    // A number with its digit separators (1'000) and exponents (1e+5).
    void SkipNumber()
    {
        // A sign belongs to the number only right after e or p: 1e+5 is one number, while 1+5 ends
        // at the plus.
        while (at < s.size()) {
            const char c = s[at];
            if (IsIdentChar(c) || c == '.' || (c == '\'' && at + 1 < s.size() && IsIdentChar(s[at + 1])))
                ++at;
            else if ((c == '+' || c == '-') && std::strchr("eEpP", s[at - 1]))
                ++at;
            else
                break;
        }
    }
};

std::vector<TLiteral> ReadLiterals(std::string_view src) { return TLiteralReader(src).Read(); }

// The literal's words, lowered (ASCII letters and the umlauts, which stay as they are). A name
// with digits or underscores (feld_1) is one word, never a German one.
std::vector<std::string> WordsOf(const std::string &text)
{
    std::vector<std::string> words;
    std::string w;
    // Goes one round past the end with a blank, which closes a word that reaches to the end of the
    // text.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const unsigned char c = i < text.size() ? static_cast<unsigned char>(text[i]) : ' ';
        // Bytes from 0x80 up are parts of UTF-8 characters and count as letters, so an umlaut does
        // not cut a word in two.
        if (IsIdentChar(char(c)) || c >= 0x80) {
            w += char(std::tolower(c));
        } else if (!w.empty()) {
            words.push_back(w);
            w.clear();
        }
    }
    return words;
}

bool HasUmlaut(const std::string &text)
{
    static const std::string_view umlauts[] = {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß"};
    return std::any_of(std::begin(umlauts), std::end(umlauts),
                       [&](std::string_view u) { return text.find(u) != std::string::npos; });
}

// `text` with line feeds, tabs and backslashes written as escapes, as the allow-list and
// the failure messages show a literal.
std::string Escaped(const std::string &text)
{
    // Allowed looks literals up in this form, so the allow-list must be written the same way.
    // Escaping a tab also keeps it apart from the tabs between the list's columns.
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// Skips empty lines and those that start with #. A file that cannot be opened gives no lines and
// no error.
std::vector<std::string> DataLines(const fs::path &file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (!l.empty() && l[0] != '#')
            lines.push_back(l);
    return lines;
}

const fs::path kHere = fs::path(VNT_SOURCE_DIR) / "tests" / "core";

// One allowed literal: the file (relative to the tree) and the literal escaped; "*" allows
// every literal of the file.
struct TAllowed {
    std::string file, text, reason;
    // The reason takes no part, so a lookup with an empty reason finds the entry, and a second
    // entry for the same file and text is not added.
    bool operator<(const TAllowed &o) const { return std::tie(file, text) < std::tie(o.file, o.text); }
};

struct TShownTextRules {
    std::set<std::string> words;
    std::set<std::string> texts; // the texts file's, as written and as read
    std::set<TAllowed> allowed;

    static TShownTextRules Load()
    {
        TShownTextRules r;
        // Uses WordsOf so that listed words are lowered like those of a literal. Only the first
        // word of a line counts, and each line must have one.
        for (const std::string &w : DataLines(kHere / "shown_texts_words.txt"))
            r.words.insert(WordsOf(w).front());
        for (const TVNTLangConst &t : BuiltinTexts()) {
            r.texts.insert(std::string(t.text));
            r.texts.insert(BuiltinText(t.id));
        }
        for (const std::string &l : DataLines(kHere / "shown_texts_allow.tsv")) {
            // The columns are file, text and reason. Without a second tab b is npos: the rest of
            // the line becomes the text and the reason stays empty, which the last test reports.
            const auto a = l.find('\t'), b = l.find('\t', a + 1);
            r.allowed.insert({l.substr(0, a), l.substr(a + 1, b - a - 1), b == std::string::npos ? "" : l.substr(b + 1)});
        }
        return r;
    }

    // Compares whole words: suchmaske.html#suchen is cut into suchmaske, html and suchen, and one
    // listed word is enough.
    bool German(const std::string &text) const
    {
        if (HasUmlaut(text))
            return true;
        const auto w = WordsOf(text);
        return std::any_of(w.begin(), w.end(), [&](const std::string &x) { return words.count(x) != 0; });
    }

    bool Allowed(const std::string &file, const std::string &text) const
    {
        return allowed.count({file, "*", {}}) || allowed.count({file, Escaped(text), {}});
    }

    // "file:line: literal" for each German literal of `src` that is neither a text of the
    // texts file nor allowed for `file`.
    std::vector<std::string> Findings(const std::string &file, std::string_view src) const
    {
        // The texts are compared in resolved form, with real line feeds; the escaped form serves
        // the allow-list and the message.
        std::vector<std::string> out;
        for (const TLiteral &lit : ReadLiterals(src))
            if (German(lit.text) && !texts.count(lit.text) && !Allowed(file, lit.text))
                out.push_back(file + ":" + std::to_string(lit.line) + ": \"" + Escaped(lit.text) + "\"");
        return out;
    }
};

std::string ReadFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every product source: .cpp, .h and .inc outside tests/, bench/, fuzz/ and the build folders.
std::vector<std::string> ProductSources()
{
    const fs::path root(VNT_SOURCE_DIR);
    std::vector<std::string> files;
    for (const auto &top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        // Only directories are entered, so a source directly in the root is not checked. rfind at
        // position 0 tests whether the name begins with build.
        if (!top.is_directory() || name[0] == '.' || name == "tests" || name == "bench" || name == "fuzz" ||
            name.rfind("build", 0) == 0 || name == "Testing")
            continue;
        for (const auto &e : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".inc"))
                files.push_back(fs::relative(e.path(), root).generic_string());
        }
    }
    // Directory order is unspecified; sorting gives the findings a steady order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(ShownTexts, LiteralsReadAsTheCompilerReadsThem)
{
    struct Case {
        const char *src;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {R"~(f("a", "b");)~", {"a", "b"}},
        {"f(\"Tab\" \"elle\"\n  \"n\");", {"Tabellen"}},
        {"f(\"a\" /* x \"no\" */ \"b\"); // \"not a literal\"", {"ab"}},
        {"/* \"no\"\n*/ // \"no\" \\\n \"still a comment\"\nf(\"yes\");", {"yes"}},
        {R"~(f(R"x(a"b)" \n)x");)~", {"a\"b)\" \\n"}},
        {R"~(f(u8R"(ä)", L"b", u"c" U"d" u8"e");)~", {"ä", "b", "cde"}},
        {R"~(f("\u00e4\303\274\xc3\x9f\n\t\"\\");)~", {"äüß\n\t\"\\"}},
        {R"~(f("\x41" "B");)~", {"AB"}},
        {R"~(c = '"'; d = '\''; n = 1'000'000; e = 1e+5; f("x");)~", {"x"}},
        {R"~(FR"x"; u8x = 1; f(Lx"no"))~", {"x", "no"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        for (const TLiteral &l : ReadLiterals(c.src))
            got.push_back(l.text);
        EXPECT_EQ(got, c.texts) << c.src;
    }
    // The line is the first literal's, after raw strings and comments spanning lines.
    const auto lits = ReadLiterals("/*\n\n*/ R\"(a\nb)\";\n\n\"c\"\n  \"d\"");
    ASSERT_EQ(lits.size(), 2u);
    EXPECT_EQ(lits[0].line, 3);
    EXPECT_EQ(lits[1].line, 6);
    EXPECT_EQ(lits[1].text, "cd");
}

// The check against small sources: German literals fail with file, line and text; texts of the
// texts file, allowed literals and English ones pass.
TEST(ShownTexts, GermanLiteralsAreFound)
{
    const TShownTextRules rules = TShownTextRules::Load();
    struct Case {
        const char *file;
        const char *src;
        std::vector<std::string> findings;
    };
    const Case cases[] = {
        {"ui/A.cpp", "\nShow(\"Die Datei %s fehlt\");", {"ui/A.cpp:2: \"Die Datei %s fehlt\""}},
        {"ui/A.cpp", "Show(\"Spaltengr\\u00f6\\u00dfe\");", {"ui/A.cpp:1: \"Spaltengröße\""}},
        {"ui/A.cpp", "Show(\"Spaltengr\\303\\266\\xc3\\x9f\" \"e\");", {"ui/A.cpp:1: \"Spaltengröße\""}},
        {"ui/A.cpp", "Show(R\"(Fehler:\n%1)\");", {"ui/A.cpp:1: \"Fehler:\\n%1\""}},
        {"ui/A.cpp", "Show(\"Tabellen\"); Show(\"Um die Änderungen zu übernehmen,\\n müssen Sie\"\n"
                     "\" das Programm beenden\\n und neu starten.\");", {}},
        {"ui/A.cpp", "Show(\"File could not be read.\"); Run(\"SELECT * FROM t\"); // \"Fehler\"", {}},
        {"engines/mysql/VNTMySqlTexts.cpp", "{50001, \"Grad der Komprimierung\"},", {}},
        {"workbench/VNTSearchDlg.cpp", "OpenHelpTopic(\"suchmaske.html#suchen\");", {}},
        {"workbench/VNTFilter.cpp", "OpenHelpTopic(\"suchmaske.html#suchen\");",
         {"workbench/VNTFilter.cpp:1: \"suchmaske.html#suchen\""}},
        {"engines/mysql/VNTMySqlOther.cpp", "{50001, \"Grad der Komprimierung\"},",
         {"engines/mysql/VNTMySqlOther.cpp:1: \"Grad der Komprimierung\""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rules.Findings(c.file, c.src), c.findings) << c.src;
}

TEST(ShownTexts, ProductSourcesHoldNoneOutsideTheTextsFile)
{
    const TShownTextRules rules = TShownTextRules::Load();
    // With an unreadable word list only umlauts would be found and the test could pass unnoticed.
    ASSERT_GT(rules.words.size(), 50u);
    std::set<TAllowed> used;
    std::vector<std::string> findings;
    for (const std::string &file : ProductSources()) {
        const std::string src = ReadFile(fs::path(VNT_SOURCE_DIR) / file);
        // Notes the entry that covers the literal, German or not. The star is asked first, so an
        // entry for a single literal in a file that also has a star is never noted and fails
        // below.
        for (const TLiteral &lit : ReadLiterals(src))
            if (rules.Allowed(file, lit.text))
                used.insert({file, rules.allowed.count({file, "*", {}}) ? "*" : Escaped(lit.text), {}});
        auto f = rules.Findings(file, src);
        findings.insert(findings.end(), f.begin(), f.end());
    }
    std::string all;
    for (const auto &f : findings)
        all += f + "\n";
    EXPECT_TRUE(findings.empty()) << findings.size()
                                  << " German literals outside core/data/builtin_texts.tsv (move them there, or "
                                     "allow-list them in tests/core/shown_texts_allow.tsv with a reason):\n"
                                  << all;
    // Every entry of the allow-list has its reason and still names a literal of the tree.
    for (const TAllowed &a : rules.allowed) {
        EXPECT_FALSE(a.reason.empty()) << a.file << "\t" << a.text;
        // The entries in used carry no reason, but the comparison leaves it out, so they are
        // found.
        EXPECT_TRUE(used.count(a)) << "allow-list entry matches nothing: " << a.file << "\t" << a.text;
    }
}
