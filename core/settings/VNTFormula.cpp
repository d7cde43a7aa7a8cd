/*
 * Graph formulas are turned from infix text into a postfix node list by CompileExpression, which
 * keeps pending operators on a stack and writes operands out at once. EvalExpression then walks
 * that list once over a stack of values, so precedence and parentheses are already settled by the
 * node order. Node kinds and operand counts are the contract between the two, and a change to one
 * side needs the matching change in the other. Both set error to -1 on entry and clear it only
 * just before a successful return, so an early exit reports failure without further work.
 */
#include "core/settings/VNTFormula.h"

#include "core/VNTTools.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vnt {

// EvalExpression finds an entry by Number and takes ArgCount values off its stack. A new entry
// also needs a case in the switch there, or its result stays 0.
const TFunctionRec kGraphFunctions[4] = {
    {0, "_SUB_", 3},
    {1, "_MIN_", 2},
    {2, "_MAX_", 2},
    {3, "_ABS_", 1},
};

namespace {

// Only the formula's letters are folded to upper case, so word must be given in capitals. This is
// a prefix test: what follows the word is not looked at.
bool StartsWithNoCase(const std::string &s, std::size_t pos, const char *word)
{
    for (std::size_t i = 0; word[i]; ++i) {
        if (pos + i >= s.size())
            return false;
        char a = s[pos + i], b = word[i];
        if (a >= 'a' && a <= 'z')
            a = char(a - 32);
        if (a != b)
            return false;
    }
    return true;
}

// Number text with "." or "," as the decimal separator, whatever the locale.
bool ParseNumber(std::string text, double &out)
{
    // Refusing other characters here also keeps from_chars from accepting words such as "inf" or
    // "nan".
    for (char &c : text) {
        if (c == ',')
            c = '.';
        else if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return false;
    }
    if (text.empty())
        return false;
    const char *b = text.data(), *e = b + text.size();
    // from_chars takes a leading minus but no leading plus.
    if (*b == '+')
        ++b;
    auto [p, ec] = std::from_chars(b, e, out);
    // The whole text must be consumed, so "1.2.3" is refused instead of being read as 1.2.
    return ec == std::errc() && p == e;
}

double NumberOr0(const std::string &text)
{
    // Status values and constants that are not numbers count as 0 instead of failing the formula.
    double v = 0;
    return ParseNumber(text, v) ? v : 0;
}

// On text such as "3x" this returns false after out has already received 3, so callers must reset
// out themselves.
bool ParseInt(const std::string &text, int &out)
{
    if (text.empty())
        return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

std::string ValueOfLine(const std::string &line)
{
    // Splitting at the first "=" keeps later ones in the value: "a=b=c" gives "b=c". A line
    // without "=" gives an empty value, which counts as 0.
    std::size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

struct StackEntry {
    char Op;       // '(', '@' (function marker) or an operator
    int Fn = 0;    // function number of a marker
    bool FnParen = false; // '(' that opens a function's argument list
};

// Only 'C' nodes fill Text; the other nodes push just a number.
struct Value {
    double Number = 0;
    std::string Text;
};

} // namespace

// index must lie between 0 and GetNodeCount() inclusive; it is not checked.
void TCompiledExpression::SetNodes(int index, std::unique_ptr<TExpressionNode> node)
{
    if (index == GetNodeCount())
        m_nodes.push_back(std::move(node));
    else
        m_nodes[std::size_t(index)] = std::move(node);
}

void TCompiledExpression::AddIOperand(double number)
{
    auto n = std::make_unique<TExpressionNode>();
    n->Kind = 'I';
    n->Number = number;
    m_nodes.push_back(std::move(n));
}

static void AddTextNode(std::vector<std::unique_ptr<TExpressionNode>> &nodes, char kind, const std::string &text)
{
    auto n = std::make_unique<TExpressionNode>();
    n->Kind = kind;
    n->Text = text;
    nodes.push_back(std::move(n));
}

void TCompiledExpression::AddCOperand(const std::string &text) { AddTextNode(m_nodes, 'C', text); }
void TCompiledExpression::AddSOperand(const std::string &text) { AddTextNode(m_nodes, 'S', text); }
void TCompiledExpression::AddQOperand(const std::string &text) { AddTextNode(m_nodes, 'Q', text); }

void TCompiledExpression::AddOperand(char kind, int index)
{
    auto n = std::make_unique<TExpressionNode>();
    n->Kind = kind;
    n->Index = index;
    m_nodes.push_back(std::move(n));
}

void TCompiledExpression::AddOperator(char op)
{
    auto n = std::make_unique<TExpressionNode>();
    n->Kind = op;
    m_nodes.push_back(std::move(n));
}

int GetPrecedence(char op)
{
    switch (op) {
    case '@':
        return 0;
    case '*':
    case '/':
        return 1;
    case '+':
    case '-':
        return 2;
    // "(" lands here. The compiler tests for it before comparing classes, because -1 would
    // otherwise rank as tighter than every operator and be popped.
    default:
        return -1;
    }
}

// Operands go straight to the output, while operators and function markers wait on the stack. For
// example "1+2*3" becomes 1, 2, 3, *, + and "@1([0], 5)" becomes V0, 5, F1.
std::unique_ptr<TCompiledExpression> CompileExpression(const std::string &f, int &error)
{
    error = -1;
    auto expr = std::make_unique<TCompiledExpression>();
    std::vector<StackEntry> stack;
    int fnParens = 0; // open argument lists: inside them a comma separates arguments

    auto popToOutput = [&]() {
        StackEntry e = stack.back();
        stack.pop_back();
        if (e.Op == '@')
            expr->AddOperand('F', e.Fn);
        else
            expr->AddOperator(e.Op);
    };

    std::size_t i = 0;
    const std::size_t n = f.size();
    while (i < n) {
        // A query swallows the rest of the formula, so it can only be the last operand. Operators
        // already waiting are still written after the loop: "2*SELECT ..." gives 2, the query,
        // then *.
        if (StartsWithNoCase(f, i, "SELECT")) {
            expr->AddSOperand(f.substr(i));
            break;
        }
        if (StartsWithNoCase(f, i, "SQLFUNC")) {
            expr->AddQOperand(f.substr(i));
            break;
        }
        char c = f[i];
        if (c == ',' && fnParens > 0) {
            // An argument ends: its pending operators belong to it, not to the next one.
            while (!stack.empty() && stack.back().Op != '(')
                popToOutput();
            ++i;
        } else if (c == ' ' || c == '\t' || c == ',') {
            ++i;
        } else if (c == '"' || c == '\'') {
            std::size_t close = f.find(c, i + 1);
            // A missing closing quote makes the rest of the formula the constant.
            if (close == std::string::npos) {
                expr->AddCOperand(f.substr(i + 1));
                break;
            }
            expr->AddCOperand(f.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '(') {
            // A marker directly below means this parenthesis opens its argument list, and commas
            // become separators until it closes.
            bool fn = !stack.empty() && stack.back().Op == '@';
            stack.push_back({'(', 0, fn});
            if (fn)
                ++fnParens;
            ++i;
        } else if (c == ')') {
            while (!stack.empty() && stack.back().Op != '(')
                popToOutput();
            if (stack.empty())
                return nullptr;
            if (stack.back().FnParen)
                --fnParens;
            // The parenthesis itself yields no node. A function marker below it stays until a
            // later operator, comma, ")" or the end pops it, which puts 'F' after its arguments:
            // "@3([0])*2" gives V0, F3, 2, *.
            stack.pop_back();
            ++i;
        } else if (c == '*' || c == '+' || c == '-' || c == '/') {
            // Equal classes pop too, so operators of one class group to the left.
            while (!stack.empty() && stack.back().Op != '(' &&
                   GetPrecedence(stack.back().Op) <= GetPrecedence(c))
                popToOutput();
            stack.push_back({c});
            ++i;
        } else if (c >= '0' && c <= '9') {
            // "," and "." are decimal signs; a comma continues the number only when a
            // digit follows it, so arguments are parted by a comma and a blank:
            // stored formulas write 0,5 inside a function's arguments too.
            std::size_t j = i;
            while (j < n && ((f[j] >= '0' && f[j] <= '9') || f[j] == '.' ||
                             (f[j] == ',' && j + 1 < n && f[j + 1] >= '0' && f[j + 1] <= '9')))
                ++j;
            double v = 0;
            if (!ParseNumber(f.substr(i, j - i), v))
                return nullptr;
            expr->AddIOperand(v);
            i = j;
        } else if (c == '@') {
            std::size_t open = f.find('(', i + 1);
            std::size_t end = open == std::string::npos ? n : open;
            int fn = 0;
            if (!ParseInt(f.substr(i + 1, end - i - 1), fn))
                fn = 0;
            stack.push_back({'@', fn});
            // Stopping on the "(" lets the next pass see it with the marker on top of the stack.
            i = end;
        } else if (c == '[') {
            std::size_t close = f.find(']', i + 1);
            std::size_t end = close == std::string::npos ? n : close;
            std::string text = f.substr(i + 1, end - i - 1);
            int idx = 0;
            // "[3]" refers to status variable 3, while non-integer text such as "[abc]" becomes
            // the constant "abc".
            if (ParseInt(text, idx))
                expr->AddOperand('V', idx);
            else
                expr->AddCOperand(text);
            i = end == n ? n : end + 1;
        } else if (c == '^') {
            // The index starts two characters on, after "^[", so "^[4]" reads 4. Without this
            // check a trailing "^" would make substr start past the end and throw.
            if (i + 1 >= n)
                return nullptr; // a growth without a variable
            std::size_t close = f.find(']', i + 2);
            std::size_t end = close == std::string::npos ? n : close;
            int idx = 0;
            if (!ParseInt(f.substr(i + 2, end - std::min(end, i + 2)), idx))
                idx = 0;
            expr->AddOperand('D', idx);
            i = end == n ? n : end + 1;
        } else {
            return nullptr;
        }
    }
    // An unclosed "(" is written as a node too, which evaluation skips, so "(1+2" still gives 3.
    while (!stack.empty())
        popToOutput();
    error = 0;
    return expr;
}

double EvalExpression(const TCompiledExpression &expr, const std::vector<std::string> *previous,
                      const std::vector<std::string> &current, int &error, const TFormulaQueries &queries)
{
    error = -1;
    std::vector<Value> st;
    auto push = [&](double v, std::string text = {}) { st.push_back({v, std::move(text)}); };

    for (int k = 0; k < expr.GetNodeCount(); ++k) {
        const TExpressionNode &node = *expr.GetNodes(k);
        switch (node.Kind) {
        case 'I':
            push(node.Number);
            break;
        case 'C': {
            // The whole text: cutting it short would make _SUB_ miss later fields of long values.
            push(NumberOr0(node.Text), node.Text);
            break;
        }
        case 'S':
        case 'Q': {
            // A query that fails fails the formula: a silent 0 would draw as a real sample.
            std::string result;
            const auto &run = node.Kind == 'S' ? queries.Select : queries.Function;
            if (!run || !run(node.Text, result))
                return 0;
            push(NumberOr0(result));
            break;
        }
        case 'V':
            if (node.Index < 0 || std::size_t(node.Index) >= current.size())
                return 0;
            push(NumberOr0(ValueOfLine(current[std::size_t(node.Index)])));
            break;
        case 'D': {
            if (node.Index < 0 || std::size_t(node.Index) >= current.size())
                return 0;
            std::size_t idx = std::size_t(node.Index);
            double cur = NumberOr0(ValueOfLine(current[idx]));
            // Without a previous value the current one stands in for it, so the first sample shows
            // a growth of 0.
            double prev = previous && previous->size() > idx ? NumberOr0(ValueOfLine((*previous)[idx])) : cur;
            // A counter that fell, for instance from 100 to 5 after a reset, gives 0 and not -95;
            // from 100 to 130 it gives 30.
            push(cur > prev ? cur - prev : 0);
            break;
        }
        case 'F': {
            const TFunctionRec *fn = nullptr;
            for (const auto &r : kGraphFunctions)
                if (r.Number == node.Index)
                    fn = &r;
            if (!fn || st.size() < std::size_t(fn->ArgCount))
                return 0;
            // Arguments were pushed left to right, so copying the top ArgCount values keeps the
            // written order, with args[0] the first one.
            std::vector<Value> args(st.end() - fn->ArgCount, st.end());
            st.resize(st.size() - std::size_t(fn->ArgCount));
            double r = 0;
            switch (fn->Number) {
            case 0: {
                // A field number that is no finite number is an error inside the function.
                if (!std::isfinite(args[0].Number))
                    break;
                double n = std::trunc(args[0].Number);
                // Clamping before the cast keeps int(n) in range: 0 becomes field 1, and 2.9 was
                // already cut to 2.
                int field = n < 1 ? 1 : n > 1e9 ? 1000000000 : int(n);
                std::string sep = args[1].Text.substr(0, 1);
                r = NumberOr0(GetSubString(field, sep, args[2].Text));
                break;
            }
            case 1:
                r = std::min(args[0].Number, args[1].Number);
                break;
            case 2:
                r = std::max(args[0].Number, args[1].Number);
                break;
            case 3:
                r = std::fabs(args[0].Number);
                break;
            }
            push(r);
            break;
        }
        case '+':
        case '-':
        case '*':
        case '/': {
            if (st.size() < 2)
                return 0;
            // The right operand was pushed last, so it comes off first; swapping the two would
            // turn 7-2 into 2-7.
            double right = st.back().Number;
            st.pop_back();
            double left = st.back().Number;
            st.pop_back();
            double r = 0;
            if (node.Kind == '+')
                r = left + right;
            else if (node.Kind == '-')
                r = left - right;
            else if (node.Kind == '*')
                r = left * right;
            else {
                if (right == 0) {
                    // Division by zero has its own code, so callers can tell it from a formula
                    // that failed.
                    error = 1;
                    return 0;
                }
                r = left / right;
            }
            push(r);
            break;
        }
        default:
            break; // an unmatched "(" left by the compiler
        }
    }
    // Leftover values mean operands without an operator, as in "1 2". An empty formula leaves none
    // and is a valid 0.
    if (st.size() > 1)
        return 0;
    const double result = st.empty() ? 0 : st.back().Number;
    // An overflow (or a NaN made of one) is no sample: callers scale and round results.
    if (!std::isfinite(result))
        return 0;
    error = 0;
    return result;
}

} // namespace vnt
