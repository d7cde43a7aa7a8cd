// Query nodes of graph formulas run through a live connection.
#include "core/settings/VNTFormula.h"

#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"

namespace vnt {

double EvalExpression(const TCompiledExpression &expr, const std::vector<std::string> *previous,
                      const std::vector<std::string> &current, int &error, IVNTConnection *connection)
{
    Ref<IVNTConnection> conn(connection); // held for the call only
    TFormulaQueries q;
    if (conn) {
        q.Select = [&conn](const std::string &sql, std::string &field) {
            TData data;
            TStringList info;
            int rc = conn->SelectResult(sql, data, info);
            // Row 0 holds the column names; a result without a data row fails.
            if ((rc != 0 && rc != 1 && rc != 100) || data.size() < 2 || data[1].empty())
                return false;
            field = data[1][0];
            return true;
        };
        q.Function = [&conn](const std::string &request, std::string &result) {
            Ref<IVNTConnectionMeta> meta = conn->GetMeta();
            return meta && meta->ExecuteFunction(request, result) == 0;
        };
    }
    return EvalExpression(expr, previous, current, error, q);
}

} // namespace vnt
