#pragma once
// What a MySQL statement returned, as text: a plain library result (stored or
// streamed), a server-side prepared statement with its bind buffers, and rows the
// engine built itself.
#include "core/interfaces/VNTIntfDB.h"

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

class TVNTMySqlEngine;
struct TMySqlEntries;

// A row's values as the library holds them, and their number.
using TVNTRowValues = std::function<void(const std::string_view *values, int count)>;


// The engine's date-time record (values to and from prepared statements).
struct TMySqlDateTime {
    uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    uint32_t fraction = 0; // microseconds
    uint8_t sign = 0;
    uint8_t timeType = 0; // codes depend on the client version (see TimeTypeCode)
};

enum class TMySqlTimeKind { Date, DateTime, Time, Other };
// The record's time-type code of a kind for a client version (before 5.0.6: 1 date,
// 2 date-time, 3 time; from 5.0.6: 0, 1, 2).
uint8_t TimeTypeCode(TMySqlTimeKind kind, int clientVersion);

// Record -> text; `decimals` (0..6) fractional digits are kept.
std::string MySqlTime2Str(const TMySqlDateTime &rec, int clientVersion, int decimals = 0);
// Text -> record for a column type code; throws std::invalid_argument for a text
// that is not a date and time.
TMySqlDateTime Str2MySqlTime(const std::string &text, int typeCode, int clientVersion);

// Bytes of the bind buffer for a parameter of a type and value text.
int CalcBufferSize(int typeCode, const std::string &value, bool haveLibrary = true);

// Reader of one column description.
class TVNTMySqlField {
public:
    explicit TVNTMySqlField(const MYSQL_FIELD *f = nullptr) : m_f(f) {}
    void Set(const MYSQL_FIELD *f) { m_f = f; }
    std::string GetName() const;
    int GetType() const;
    unsigned long GetLength() const;
    bool GetIsBlob() const;
    bool GetIsNum() const;

private:
    const MYSQL_FIELD *m_f;
};

class TVNTMySqlResult {
public:
    TVNTMySqlResult(TVNTMySqlEngine &owner, MYSQL_RES *res);
    ~TVNTMySqlResult();
    TVNTMySqlResult(const TVNTMySqlResult &) = delete;
    TVNTMySqlResult &operator=(const TVNTMySqlResult &) = delete;

    int FetchNext();
    bool Eof() const;
    int GetFieldCount() const;
    std::string GetFieldName(int i) const;
    int GetFieldType(int i) const;
    bool GetIsBlob(int i) const;
    bool GetIsNum(int i) const;
    unsigned long GetFieldLen(int i) const;
    bool GetIsNull(int i) const;
    // Value i of the current row, copied by its byte length; empty for NULL.
    void GetData(int i, std::string &out) const;
    // Values 0..count-1 of the current row where the library holds them.
    void RowValues(int count, std::string_view *values, std::uint8_t *nulls) const;
    // Appends the names row and every remaining row; 0 (also at the end) or an error.
    int GetResults(TData &rows);
    // Every remaining row's values (empty for NULL) to `row` as it is read, not
    // kept; 0 (also at the end) or an error.
    int ForEachRow(const TVNTRowValues &row);
    bool HasResults() const { return true; }
    int NextResults();
    int SaveToFile(const std::string &path);

    MYSQL_RES *Handle() const { return m_res; }

private:
    const MYSQL_FIELD *field(int i) const;
    void rowToStrings(MYSQL_ROW row, const unsigned long *lengths, int n, TDataRow &out) const;
    // The current row, then every one the library still has, to each(row, lengths).
    template <class F> int eachRow(F &&each);

    TVNTMySqlEngine &m_owner;
    MYSQL_RES *m_res;
    MYSQL_ROW m_row = nullptr;
    unsigned long *m_lengths = nullptr;
    int m_fieldCount = 0;
    bool m_fetched = false;
    bool m_streamed = false;
};

class TVNTMySqlStmt {
public:
    TVNTMySqlStmt(TVNTMySqlEngine &owner, MYSQL_STMT *stmt);
    ~TVNTMySqlStmt();
    TVNTMySqlStmt(const TVNTMySqlStmt &) = delete;
    TVNTMySqlStmt &operator=(const TVNTMySqlStmt &) = delete;

    // Binds the parameters (may be null), executes and prepares the result buffers.
    int Open(MYSQL_BIND *params, int fetchMode);
    // Whether the last failed Open got as far as the server running the statement;
    // only a statement the server never ran may be sent again another way.
    bool ReachedServer() const { return m_reachedServer; }
    int Close();
    int FetchNext();
    bool Eof() const;
    int GetFieldCount() const { return m_cols; }
    std::string GetFieldName(int i) const;
    int GetFieldType(int i) const;
    bool GetIsBlob(int i) const;
    bool GetIsNum(int i) const;
    unsigned long GetFieldLen(int i) const;
    bool GetIsNull(int i) const;
    void GetData(int i, std::string &out);
    // Values 0..count-1 of the current row: texts in their bind buffers as they
    // are, other values converted into texts the statement keeps.
    void RowValues(int count, std::string_view *values, std::uint8_t *nulls);
    // Value i of the current row where RowValues read it into a text of its own (a
    // value longer than its bind buffer), moved into `text`; false otherwise.
    bool TakeText(int i, std::string &text);
    int GetResults(TData &rows);
    bool HasResults() const;
    unsigned long long AffectedRows() const;
    unsigned long long LastID() const;
    int GetError() const;
    std::string GetErrorText() const;
    bool MoreResults() const;
    int NextResults();

    MYSQL_STMT *Handle() const { return m_stmt; }

private:
    int BuildBindParams(MYSQL_RES *meta);
    void ReadData(int i, std::string &out);
    // Whether column i's bind buffer holds the value's text as it is.
    bool textBuffer(int i) const;
    const MYSQL_FIELD *field(int i) const;

    TVNTMySqlEngine &m_owner;
    MYSQL_STMT *m_stmt;
    MYSQL_RES *m_meta = nullptr;
    MYSQL_BIND *m_lastParams = nullptr;
    bool m_reachedServer = false;
    std::vector<MYSQL_BIND> m_binds;
    std::vector<unsigned long> m_bufLen;
    std::vector<my_bool> m_isNull;
    std::vector<unsigned long> m_length;
    std::vector<my_bool> m_error;
    std::vector<std::vector<char>> m_buffers;
    std::vector<int> m_decimals;
    std::vector<std::string> m_texts; // RowValues' converted values
    std::vector<std::uint8_t> m_textRow; // 1: m_texts[i] holds the current row's value
    // RowValues' numbers and times, a room per column (the longest time text fits).
    static constexpr std::size_t kValueRoom = 96;
    struct TValueRoom {
        char text[kValueRoom];
    };
    std::vector<TValueRoom> m_rooms;
    int m_cols = 0;
    bool m_eof = false;
    bool m_truncated = false;
    int m_fetchMode = 1;
};

// Rows the engine built itself: row 0 the names, every column text.
class TVNTMySqlMemRes {
public:
    explicit TVNTMySqlMemRes(TData rows) : m_rows(std::move(rows)) {}
    int FetchNext();
    bool Eof() const { return m_cur >= static_cast<int>(m_rows.size()); }
    int GetFieldCount() const { return m_rows.empty() ? 0 : static_cast<int>(m_rows[0].size()); }
    std::string GetFieldName(int i) const;
    void GetData(int i, std::string &out) const;
    void RowValues(int count, std::string_view *values, std::uint8_t *nulls) const;
    unsigned long GetFieldLen(int i) const;
    int GetResults(TData &rows) const
    {
        rows = m_rows;
        return 0;
    }

private:
    TData m_rows;
    int m_cur = 0;
};

} // namespace vnt
