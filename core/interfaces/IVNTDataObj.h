#pragma once
// A record cursor over one table: rows read into memory, the current row shown in
// a detail record, inserts, updates and deletes written back through the table's
// DB object.
#include "core/interfaces/VNTIntfDB.h"

namespace vnt {

// Acts on the data object's current field and current row.
class IVNTFieldAccess {
public:
    virtual bool GetAsBoolean() = 0;
    virtual double GetAsDateTime() = 0;
    virtual double GetAsFloat() = 0;
    virtual int GetAsInteger() = 0;
    virtual std::int64_t GetAsInt64() = 0;
    virtual std::string GetAsString() = 0;
    virtual std::string GetFieldName() = 0;
    virtual int GetFieldType() = 0;
    virtual int GetNativeType() = 0;
    virtual void SetAsBoolean(bool v) = 0;
    virtual void SetAsDateTime(double v) = 0;
    virtual void SetAsFloat(double v) = 0;
    virtual void SetAsInteger(int v) = 0;
    virtual void SetAsInt64(std::int64_t v) = 0;
    virtual void SetAsString(const std::string &v) = 0;
    virtual bool IsNull() = 0;

protected:
    ~IVNTFieldAccess() = default;
};

class IVNTDataObj : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D827}"_guid;
    // Identity of the data object class.
    static constexpr Guid ClassID = "{A57CF565-0129-447A-9BCE-77D84274D826}"_guid;

    virtual bool GetBof() = 0;
    virtual Ref<IVNTConnection> GetConnection() = 0;
    virtual bool GetEof() = 0;
    // Selects the field as current; nothing for an unknown name.
    virtual IVNTFieldAccess *GetFieldByName(const std::string &name) = 0;
    virtual int GetFieldCount() = 0;
    virtual IVNTFieldAccess *GetFields(int index) = 0;
    virtual Ref<IVNTDetailData> GetIData() = 0;
    virtual void GetIDName(std::string &name) = 0;
    virtual void GetIDValue(std::string &value) = 0;
    virtual void GetNameField(std::string &names) = 0;
    virtual int GetRowCount() = 0;
    virtual std::string GetTabName() = 0;
    virtual int GetUserID() = 0;
    virtual void SetConnection(IVNTConnection *conn) = 0;
    virtual void SetTabName(const std::string &table) = 0;
    virtual void SetUserID(int id) = 0;
    virtual void CloneIData(Ref<IVNTDetailData> &out) = 0;
    virtual void Close() = 0;
    virtual int DeleteAll() = 0;
    virtual int DeleteById(std::int64_t id) = 0;
    virtual int ExecSql(const std::string &a, const std::string &b, const std::string &c) = 0;
    virtual void First() = 0;
    virtual void InitLanguage() = 0;
    virtual int Insert() = 0;
    virtual void Last() = 0;
    virtual bool Locate(const TStringList &names, const TStringList &values) = 0;
    virtual void Next() = 0;
    virtual void Prev() = 0;
    virtual int ReadAll() = 0;
    virtual int ReadByFields(const TStringList &names, const TStringList &values) = 0;
    virtual int ReadById(std::int64_t id) = 0;
    virtual int ReadBySql(const std::string &a, const std::string &b, const std::string &c) = 0;
    virtual int ReadForeignObiValue(const std::string &a, const std::string &b, const std::string &c,
                                    const std::string &d, const std::string &e) = 0;
    virtual int Update() = 0;
};

} // namespace vnt
