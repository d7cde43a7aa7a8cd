#pragma once
// The per-table statement builder a data object relies on. No class of the
// program implements it; the DB manager's class table for it stays empty.
#include "core/interfaces/VNTIntfDB.h"

namespace vnt {

class TVNTDataObj;

// Gives a column's native (engine) type by column number.
using TVNTNativeTypeCallback = std::function<int(int column)>;

// The arguments of one WriteBlob call.
struct TVNTBlobStmt {
    std::string Table;
    std::string Column;
    std::string Where;
    std::string Value;
    int Length = 0;
    std::string Text;
};

class IVNTDBObject : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D825}"_guid;

    virtual void GetDriverID(std::string &id) = 0;
    virtual bool HasStateColumn() = 0;
    virtual void GetTableName(std::string &table) = 0;
    virtual char GetDefaultState() = 0;
    virtual void SetConnection(IVNTConnection *conn) = 0;
    virtual void SetNativeTypeCallback(TVNTNativeTypeCallback cb) = 0;
    virtual void BuildBlobStmt(IVNTDetailData *desc, int column, TVNTBlobStmt &out) = 0;
    virtual void BuildExtBlobStmt(IVNTDetailData *desc, int column, TVNTBlobStmt &out) = 0;
    virtual void BuildDeleteById(std::int64_t id, IVNTDetailData *desc, std::string &sql) = 0;
    virtual void BuildExecSql(const std::string &a, const std::string &b, const std::string &c, IVNTDetailData *desc,
                              std::string &sql) = 0;
    virtual void FillDescription(IVNTDetailData *desc) = 0;
    virtual void InitLanguage(IVNTDetailData *desc) = 0;
    virtual void BuildInsert(IVNTDetailData *desc, int userId, bool &hasBlob, bool &hasExtBlob, std::string &sql) = 0;
    virtual void BuildSelectAll(IVNTDetailData *desc, std::string &sql) = 0;
    virtual void BuildSelectByFields(const TStringList &names, const TStringList &values, IVNTDetailData *desc,
                                     std::string &sql) = 0;
    virtual void BuildSelectById(std::int64_t id, IVNTDetailData *desc, std::string &sql) = 0;
    virtual void BuildSelectBySql(const std::string &a, const std::string &b, const std::string &c,
                                  IVNTDetailData *desc, std::string &sql) = 0;
    virtual void BuildSelectForeign(const std::string &a, const std::string &b, const std::string &c,
                                    const std::string &d, const std::string &e, IVNTDetailData *desc,
                                    std::string &sql) = 0;
    // Converts a raw column value for the description; sets the null flag.
    virtual std::string ConvertValue(IVNTDetailData *desc, const std::string &column, bool &isNull,
                                     const std::string &raw) = 0;
    virtual void BuildUpdate(IVNTDetailData *desc, int userId, bool &hasBlob, bool &hasExtBlob, std::string &sql) = 0;
};

} // namespace vnt
