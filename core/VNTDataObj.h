/*
 * Declares one object that is both a cursor over a table's rows and the accessor for a column's
 * value, since the class implements IVNTDataObj and IVNTFieldAccess together. Two positions drive
 * it: m_row for the row and m_field for the column, both -1 until something is selected. The rows,
 * the per-column buffers, the description and the connection live in the same object, so the
 * cursor methods and the value methods work on shared state.
 */
#pragma once
// Record cursor over one table; every statement text comes from the table's DB object.
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDataObj.h"

#include <functional>
#include <memory>
#include <vector>

namespace vnt {

class TVNTDataObj : public TVNTObject, public IVNTDataObj, public IVNTFieldAccess {
public:
    bool GetBof() override;
    Ref<IVNTConnection> GetConnection() override;
    bool GetEof() override;
    // The result is a plain pointer without a counted reference, unlike GetConnection and
    // GetIData, which return a Ref the caller holds.
    IVNTFieldAccess *GetFieldByName(const std::string &name) override;
    int GetFieldCount() override;
    IVNTFieldAccess *GetFields(int index) override;
    Ref<IVNTDetailData> GetIData() override;
    void GetIDName(std::string &name) override;
    void GetIDValue(std::string &value) override;
    void GetNameField(std::string &names) override;
    int GetRowCount() override;
    std::string GetTabName() override;
    int GetUserID() override;
    void SetConnection(IVNTConnection *conn) override;
    void SetTabName(const std::string &table) override;
    void SetUserID(int id) override;
    void CloneIData(Ref<IVNTDetailData> &out) override;
    void Close() override;
    int DeleteAll() override;
    int DeleteById(std::int64_t id) override;
    int ExecSql(const std::string &a, const std::string &b, const std::string &c) override;
    void First() override;
    void InitLanguage() override;
    int Insert() override;
    void Last() override;
    bool Locate(const TStringList &names, const TStringList &values) override;
    void Next() override;
    void Prev() override;
    int ReadAll() override;
    int ReadByFields(const TStringList &names, const TStringList &values) override;
    int ReadById(std::int64_t id) override;
    int ReadBySql(const std::string &a, const std::string &b, const std::string &c) override;
    int ReadForeignObiValue(const std::string &a, const std::string &b, const std::string &c, const std::string &d,
                            const std::string &e) override;
    int Update() override;

    // Field accessor.
    bool GetAsBoolean() override;
    double GetAsDateTime() override;
    double GetAsFloat() override;
    int GetAsInteger() override;
    std::int64_t GetAsInt64() override;
    std::string GetAsString() override;
    std::string GetFieldName() override;
    int GetFieldType() override;
    int GetNativeType() override;
    void SetAsBoolean(bool v) override;
    void SetAsDateTime(double v) override;
    void SetAsFloat(double v) override;
    void SetAsInteger(int v) override;
    void SetAsInt64(std::int64_t v) override;
    void SetAsString(const std::string &v) override;
    bool IsNull() override;

protected:
    void *GetInterface(const Guid &iid) override;

private:
    // Nulls are kept apart from the texts, so an empty string and a null stay distinguishable.
    struct Field {
        std::vector<std::string> values;
        std::vector<bool> nulls;
        std::string name;
        int type = 0;
        int nativeType = 0;
    };

    Ref<IVNTDBObject> dbObject();
    void checkDescription();
    void emptyFields();
    void loadRow();
    bool hasTarget() const;
    int readWith(const std::string &sql);
    // Takes the statement builder as a callback, so reads that differ only in their SQL can share
    // one path.
    int readVia(const std::function<void(IVNTDBObject *, std::string &)> &build, bool emptyIsCancel = false);
    int writeBlobs(IVNTDBObject *obj, bool ext);
    int writeRow(bool insert);
    Field *currentField();
    int nativeTypeOf(int column);

    RWLock m_lock;
    Ref<IVNTConnection> m_conn;
    TData m_rows;
    // Held by pointer so that a Field keeps its address when the vector grows; currentField hands
    // out such an address.
    std::vector<std::unique_ptr<Field>> m_fields;
    Ref<IVNTDetailData> m_desc;
    std::string m_table;
    int m_row = -1;
    int m_userId = 0;
    // Both ends are true at the start: without rows the cursor stands before the first and behind
    // the last at once.
    bool m_eof = true;
    bool m_bof = true;
    int m_field = -1;
};

// Lets connections make data objects (NewDBObj).
void RegisterDataObj();

} // namespace vnt
