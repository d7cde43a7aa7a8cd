#pragma once
// Graph formulas: compiled once into a postfix list of nodes, then evaluated
// against the current and previous status values and a live connection.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vnt {

struct TFunctionRec {
    int Number;
    const char *Name;
    int ArgCount;
};

// The functions a formula may call, by number ("@" + number after preparation).
extern const TFunctionRec kGraphFunctions[4];

struct TExpressionNode {
    char Kind = 0;    // 'I','C','S','Q','V','D','F' or an operator character
    int Index = 0;    // 'V', 'D': status variable; 'F': function number
    double Number = 0;
    std::string Text; // 'C': constant; 'S': query; 'Q': engine function request
};

class TCompiledExpression {
public:
    TCompiledExpression() = default;
    TCompiledExpression(const TCompiledExpression &) = delete;
    TCompiledExpression &operator=(const TCompiledExpression &) = delete;

    void Clear() { m_nodes.clear(); }
    int GetNodeCount() const { return int(m_nodes.size()); }
    TExpressionNode *GetNodes(int index) const { return m_nodes[std::size_t(index)].get(); }
    // index == count appends; a smaller index replaces (and frees) the node there.
    void SetNodes(int index, std::unique_ptr<TExpressionNode> node);

    void AddIOperand(double number);
    void AddCOperand(const std::string &text);
    void AddSOperand(const std::string &text);
    void AddQOperand(const std::string &text);
    void AddOperand(char kind, int index);
    void AddOperator(char op);

private:
    std::vector<std::unique_ptr<TExpressionNode>> m_nodes;
};

// Class of an operator on the compiler's stack: lower binds tighter.
// '@' (function marker) 0, '*' '/' 1, '+' '-' 2, '(' -1.
int GetPrecedence(char op);

// Compiles a prepared formula. error 0 and the expression, or error -1 and null.
std::unique_ptr<TCompiledExpression> CompileExpression(const std::string &formula, int &error);

// What query nodes need of a connection; kept apart from the connection itself so
// the evaluator can run against anything that answers these two requests.
struct TFormulaQueries {
    // 'S' nodes: runs the query; true with the first field of the first data row,
    // false when the query fails or returns no data row.
    std::function<bool(const std::string &sql, std::string &firstField)> Select;
    // 'Q' nodes: runs the engine function request; true with its result text.
    std::function<bool(const std::string &request, std::string &result)> Function;
};

// Evaluates a compiled formula. Value lists hold "name=value" lines in the same
// order; a growth ("^[i]") is the difference between the two lists, the growth per
// sample that stored formulas and their fixed maxima are written for.
// error 0: valid; 1: division by zero (result 0); -1: failed (result 0).
double EvalExpression(const TCompiledExpression &expr, const std::vector<std::string> *previous,
                      const std::vector<std::string> &current, int &error,
                      const TFormulaQueries &queries = {});

} // namespace vnt

namespace vnt {

class IVNTConnection;

// Evaluates with the query nodes run through a live connection ('S' through its
// SelectResult, 'Q' through its catalogue view's ExecuteFunction). The connection
// is referenced only during the call; null makes every query node fail.
double EvalExpression(const TCompiledExpression &expr, const std::vector<std::string> *previous,
                      const std::vector<std::string> &current, int &error, IVNTConnection *connection);

} // namespace vnt
