// Statements the caller keeps prepared under a handle, their parameters, and
// BYTE / TEXT / BLOB / CLOB values written into table rows.
#include "engines/informix/VNTInformix.h"

#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/connection/VNTIfxTypes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace vnt {

namespace {

// Saves and restores the object's own statement while a kept one is worked on.
struct TOwnStatement {
    // The references are bound and the copies taken in one step, so a guard has to be declared
    // before any of the four members is overwritten. The current cursor pointer m_cursor is not
    // among them, so code that changes it has to deal with it separately.
    TOwnStatement(ifx_statement_t *&statement, std::string &name, std::string &cursor, std::string &text)
        : m_statement(statement), m_name(name), m_cursor(cursor), m_text(text), m_savedStatement(statement),
          m_savedName(name), m_savedCursor(cursor), m_savedText(text)
    {
    }
    ~TOwnStatement()
    {
        // Puts the pointer back without freeing the statement that was in the member meanwhile.
        // Before the scope ends, that statement must have been handed to a handle or freed,
        // otherwise its last pointer is lost.
        m_statement = m_savedStatement;
        m_name = m_savedName;
        m_cursor = m_savedCursor;
        m_text = m_savedText;
    }
    ifx_statement_t *&m_statement;
    std::string &m_name, &m_cursor, &m_text;
    ifx_statement_t *m_savedStatement;
    std::string m_savedName, m_savedCursor, m_savedText;
};

// Strips spaces but not tabs or line ends, and a text of blanks becomes an empty view. The view
// points into the caller's characters and is valid as long as they are.
std::string_view withoutBlanks(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// A whole number as the server reads one: blanks around, a sign, digits.
int parseWhole(const std::string &text, std::int64_t lowest, std::int64_t highest, std::int64_t &value)
{
    std::string_view s = withoutBlanks(text);
    // std::from_chars accepts no leading plus, so it is taken off here. "+5" is read as 5, while
    // "+-5" keeps its plus and is refused instead of being read as -5.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-')
        s.remove_prefix(1);
    // The whole text has to be used up, so "12a" stops at the letter and is non-numeric. For a
    // number too long for 64 bits, from_chars still moves past all digits, which lets such a text
    // through to the range check below.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || end != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return ifxrc::NonNumeric;
    // The overflow code is tested first because from_chars leaves value unchanged in that case, so
    // comparing it with the limits would mean nothing.
    if (ec == std::errc::result_out_of_range || value < lowest || value > highest)
        return ifxrc::ValueTooLarge;
    return 0;
}

int parseFloating(const std::string &text, double largest, double &value)
{
    // The converter reports bad text by throwing; it is turned into a code here because the
    // callers work with return codes.
    try {
        value = StrToFloatEx(std::string(withoutBlanks(text)));
    } catch (const EConvertError &) {
        return ifxrc::NonNumeric;
    }
    if (!std::isfinite(value))
        return ifxrc::NonNumeric;
    // The limit depends on the target type. 1e39 fits a double but exceeds the largest float, so
    // it is refused for SMALLFLOAT before the narrowing cast could spoil it.
    return std::fabs(value) > largest ? ifxrc::ValueTooLarge : 0;
}

// BOOLEAN as the server reads its literals.
int parseBoolean(const std::string &text, bool &value)
{
    std::string v = text;
    // Lower-cases ASCII letters without regard to locale. Blanks are not removed, unlike for
    // numbers, so " t" is refused, and value is left untouched on a refusal.
    for (char &c : v)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    if (v == "t" || v == "true" || v == "1")
        value = true;
    else if (v == "f" || v == "false" || v == "0")
        value = false;
    else
        return ifxrc::NotConvertible;
    return 0;
}

} // namespace

// On success the caller owns the new handle and gives it back through InternalUnPrepareStmt. On
// failure the handle is null and the library's message is appended to m_cmdInfo. count fixes the
// number of parameter slots for the handle's whole life.
int TVNTInformix::InternalPrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int count)
{
    m_cmdInfo.clear();
    handle = nullptr;
    if (m_connName.empty())
        return CheckInfResult(ifxrc::NotConnected);
    int code = 0;
    {
        // The guard lives in an inner block, so the object's own statement is back in place before
        // the connection is made dormant.
        TOwnStatement own(m_statement, m_stmtName, m_cursorName, m_stmtText);
        // Starting from null means that whatever statement is found here after InternalPrepare
        // came from this call, and can be kept or freed without touching the object's own.
        m_statement = nullptr;
        m_stmtText = stmt;
        MakeCurrent();
        if (InternalPrepare()) {
            auto *h = new TIfxPrepHandle;
            // A negative count is treated as no parameters.
            const std::size_t n = static_cast<std::size_t>(std::max(0, count));
            h->statement = m_statement;
            h->stmtName = m_stmtName.substr(0, 16);
            h->vars.assign(n, sqlvar_struct{});
            h->buffers.assign(n, {});
            // An indicator of -1 marks NULL, so a slot that is never given a value goes to the
            // server as NULL.
            h->indicators.assign(n, -1);
            h->names.assign(n, {});
            h->sizes.assign(n, 0);
            h->refused.assign(n, 0);
            // The descriptors hold raw pointers into h->indicators, and params.sqlvar below points
            // into h->vars. Neither vector may be resized after this, or those pointers would
            // dangle.
            for (std::size_t i = 0; i < n; ++i)
                h->vars[i].sqlind = &h->indicators[i];
            h->params.sqld = static_cast<std::int16_t>(n);
            h->params.sqlvar = n ? h->vars.data() : nullptr;
            handle = h;
        } else {
            // A failed prepare without a library code still returns -1, so that it cannot be taken
            // for success.
            code = m_lastCode == 0 ? -1 : m_lastCode;
            m_cmdInfo += m_lastError + "\n";
            // A statement may exist although preparing it failed. It has to be freed here, since
            // the guard is about to replace the pointer.
            if (m_statement)
                m_api->sqli_curs_free(1, m_statement);
        }
    }
    MakeDormant();
    return code;
}

// Runs a kept statement through the same InternalOpen as an ordinary one, by placing the handle's
// statement, names and text in the object's members for the duration of the call.
int TVNTInformix::InternalOpenPrepared(TVNTStmtHandle stmt)
{
    const TCallerStatement caller(*this);
    m_cmdInfo.clear();
    auto *h = static_cast<TIfxPrepHandle *>(stmt);
    if (!h)
        return ifxrc::NoStatement;
    // A value a parameter could not take is never sent as NULL in its place.
    for (std::size_t i = 0; i < h->refused.size(); ++i)
        if (h->refused[i] != 0) {
            // Passing the stored code through CheckInfResult again sets m_lastError for this
            // parameter, which may have been refused several calls ago. The first refused
            // parameter ends the check, so later ones are not reported.
            const int code = CheckInfResult(h->refused[i]);
            m_cmdInfo += h->names[i] + ": " + m_lastError + "\n";
            return code;
        }
    int code = 0;
    {
        TOwnStatement own(m_statement, m_stmtName, m_cursorName, m_stmtText);
        m_statement = h->statement;
        m_stmtName = h->stmtName;
        m_cursorName = h->cursorName;
        m_stmtText = h->statement && h->statement->st_text ? h->statement->st_text : std::string();
        // The flag must be up only while the shared open code runs. Exceptions are caught and
        // become -1 so that the line lowering it is reached in that case too.
        m_keepPrepared = true;
        try {
            // A statement without parameters gets a null descriptor instead of one with zero
            // entries.
            code = InternalOpen("", m_cmdInfo, h->params.sqld ? &h->params : nullptr);
        } catch (...) {
            code = -1;
        }
        // An open that finds no rows also counts as opened if there is a cursor. Its name is kept
        // in the handle because the guard restores the object's own name, and
        // InternalClosePrepared needs this one.
        if ((code == 0 || code == 1 || code == rc::NoMoreRows) && m_cursor)
            h->cursorName = m_cursorName.substr(0, 16);
        m_keepPrepared = false;
    }
    return code;
}

// Closes the result set but keeps the statement prepared, so the handle can be opened again. A
// null handle counts as already closed.
int TVNTInformix::InternalClosePrepared(TVNTStmtHandle stmt)
{
    m_cmdInfo.clear();
    auto *h = static_cast<TIfxPrepHandle *>(stmt);
    if (!h)
        return 0;
    int code = 0;
    {
        TOwnStatement own(m_statement, m_stmtName, m_cursorName, m_stmtText);
        m_statement = h->statement;
        m_stmtName = h->stmtName;
        m_cursorName = h->cursorName;
        m_keepPrepared = true;
        // Must be worked out before m_cursor is overwritten below. It tells whether the object's
        // current result set came from this statement; if another statement produced it, its
        // buffers are not freed here.
        const bool ownCursor = h->statement && m_cursor == h->statement->st_cursor;
        if (h->statement)
            m_cursor = h->statement->st_cursor;
        try {
            if (HasResults() && ownCursor)
                FreeBuffers();
            code = InternalCloseDS();
        } catch (...) {
            code = -1;
        }
        // Every value stays for the next open: a run without new values sends
        // the previous ones again, text as well as numbers.
        if (code == 0)
            h->cursorName.clear();
        m_keepPrepared = false;
    }
    return code;
}

// Frees the statement on the server side first, and the parameters and handle after that. Nothing
// happens for a null handle, so a second call after a successful one does no harm.
int TVNTInformix::InternalUnPrepareStmt(TVNTStmtHandle &stmt)
{
    m_cmdInfo.clear();
    auto *h = static_cast<TIfxPrepHandle *>(stmt);
    if (!h)
        return 0;
    MakeCurrent();
    DoLog("UNPREPARE: " + h->stmtName);
    int code = 0;
    if (h->statement) {
        // The object may still point at this statement's cursor. Fields and cursor are dropped
        // before the statement is freed, otherwise m_cursor would refer to released memory.
        if (m_cursor && m_cursor == h->statement->st_cursor) {
            // The kept statement's result set was the object's current one.
            ResetFields(nullptr);
            m_cursor = nullptr;
            m_bof = m_eof = false;
        }
        try {
            code = CheckInfResult(m_api->sqli_curs_free(1, h->statement));
        } catch (...) {
            code = -1;
        }
    }
    // When freeing fails, the handle and its parameters are left whole and stmt stays set, so the
    // caller still owns them.
    if (code != 0) {
        MakeDormant();
        return m_lastCode;
    }
    // Values allocated by the library are not released by the vectors' destructors, so each slot
    // is cleared before the handle is deleted, while the connection is still current.
    for (std::size_t i = 0; i < h->vars.size(); ++i)
        FreeParam(*h, static_cast<int>(i));
    delete h;
    stmt = nullptr;
    MakeDormant();
    return 0;
}

// Takes a slot back to NULL with no buffer and no refusal. Type and name stay, so InternalSetParam
// can fill the same slot again.
void TVNTInformix::FreeParam(TIfxPrepHandle &h, int index)
{
    sqlvar_struct &var = h.vars[static_cast<std::size_t>(index)];
    // For this one type sqldata is memory owned by the library and goes back to it. For the others
    // it points into the slot's buffer, which is cleared below. The mask removes flag bits above
    // the base type.
    if ((var.sqltype & 0xFF) == CLVCHARPTRTYPE && var.sqldata) {
        m_api->ifx_var_dealloc(reinterpret_cast<void **>(&var.sqldata));
        m_api->ifx_var_freevar(reinterpret_cast<void **>(&var.sqldata));
    }
    var.sqldata = nullptr;
    h.buffers[static_cast<std::size_t>(index)].clear();
    h.sizes[static_cast<std::size_t>(index)] = 0;
    h.indicators[static_cast<std::size_t>(index)] = -1;
    h.refused[static_cast<std::size_t>(index)] = 0;
}

// Gives a slot its type, name and buffer; positions count from 0. Calling it again for the same
// position replaces the earlier definition and discards its value.
int TVNTInformix::InternalAddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode)
{
    auto *h = static_cast<TIfxPrepHandle *>(stmt);
    if (!h || !h->statement)
        return ifxrc::NoStatement;
    if (position < 0 || position >= static_cast<int>(h->vars.size()))
        return CheckInfResult(ifxrc::IndexRange);
    const auto i = static_cast<std::size_t>(position);
    // Has to run before the type is changed, because FreeParam decides from the old sqltype
    // whether the library owns the value.
    FreeParam(*h, position);
    sqlvar_struct &var = h->vars[i];
    var.sqlxid = 0;
    switch (typeCode) {
    case int(TIfxType::ExtLVarChar): var.sqlxid = ifxtypes::XidLVarChar; var.sqltype = SQLLVARCHAR; break;
    case int(TIfxType::ExtBoolean): var.sqlxid = ifxtypes::XidBoolean; var.sqltype = SQLBOOL; break;
    case int(TIfxType::Blob): var.sqlxid = ifxtypes::XidBlob; break;
    case int(TIfxType::Clob): var.sqlxid = ifxtypes::XidClob; break;
    default: var.sqltype = static_cast<std::int16_t>(typeCode); break;
    }
    h->names[i] = name;
    // Points into the string stored in the handle, not into the caller's argument, so it stays
    // valid after this call. The name must be assigned first, since an assignment can move the
    // characters.
    var.sqlname = h->names[i].data();
    int length = 0;
    // If no buffer can be made here, the parameter still counts as added with size 0, and
    // InternalSetParam makes an empty buffer large enough once a value arrives.
    if (AllocateBuff(var, h->buffers[i], h->indicators[i], length))
        h->sizes[i] = length;
    return 0;
}

// Converts the text to the slot's type and stores it for the next open. An empty text sets NULL
// and also lifts an earlier refusal.
int TVNTInformix::InternalSetParam(TVNTStmtHandle stmt, int position, const std::string &value)
{
    auto *h = static_cast<TIfxPrepHandle *>(stmt);
    if (!h || !h->statement)
        return ifxrc::NoStatement;
    if (position < 0 || position >= static_cast<int>(h->vars.size()))
        return CheckInfResult(ifxrc::IndexRange);
    const auto i = static_cast<std::size_t>(position);
    sqlvar_struct &var = h->vars[i];
    std::vector<char> &buffer = h->buffers[i];
    // Character values get a buffer of their own length: one sized when the
    // parameter was added could not hold them.
    const bool character = IsStringType(var.sqltype, var.sqlxid);
    // Library-owned values are left out because SetFieldVal allocates them itself. For a character
    // slot with a 6-byte buffer, the 8-byte value "abcdefgh" leads to a 9-byte buffer, size 8 and
    // sqllen 9, counting the terminator. A shorter value later reuses that buffer.
    if ((var.sqltype & 0xFF) != CLVCHARPTRTYPE &&
        (buffer.empty() || (character && buffer.size() < value.size() + 1))) {
        h->sizes[i] = static_cast<int>(value.size());
        // Non-character types are stored in binary form, whose size has nothing to do with the
        // text: "7" is one character but takes eight bytes as a FLOAT. Hence the lower bound of 24
        // bytes.
        buffer.assign(std::max<std::size_t>(value.size() + 1, character ? 1 : 24), '\0');
        var.sqldata = buffer.data();
        var.sqllen = h->sizes[i] + (character ? 1 : 0);
        var.sqlind = &h->indicators[i];
    }
    const int code = SetFieldVal(var, buffer, value, h->sizes[i]);
    if (code == 0) {
        h->refused[i] = 0;
        return 0;
    }
    // The parameter is NULL and the statement does not run until a value it can
    // take replaces this one.
    FreeParam(*h, position);
    // Set after FreeParam, which resets it to 0. InternalOpenPrepared looks at this code and
    // refuses to run while it is not 0.
    h->refused[i] = code;
    return code;
}

// Writes text into var.sqldata in the binary form of the variable's type. Apart from the
// library-owned type, buffer must be the storage behind sqldata and must not be empty, as the
// character branches subtract one from its size.
int TVNTInformix::SetFieldVal(sqlvar_struct &var, std::vector<char> &buffer, const std::string &text, int size)
{
    // An empty value is NULL, also after an earlier value.
    if (text.empty()) {
        // The old bytes stay in the buffer; the indicator alone makes the value NULL.
        if (var.sqlind)
            *var.sqlind = -1;
        return 0;
    }
    char *data = var.sqldata;
    auto setInt = [&](auto v) {
        // Copies the exact bytes of the value's type, so callers must pass the type the server
        // expects, and the char buffer needs no particular alignment.
        std::memcpy(data, &v, sizeof v);
        return 0;
    };
    // A value the type cannot take is refused with the library's code, never
    // stored as some other value. The type's lowest value is the server's NULL.
    auto whole = [&](auto type) {
        using T = decltype(type);
        std::int64_t v = 0;
        // For SMALLINT the accepted range is -32767 to 32767, so "-32768" comes back as too large
        // instead of silently turning into NULL.
        const int c = parseWhole(text, std::numeric_limits<T>::min() + 1, std::numeric_limits<T>::max(), v);
        return c ? CheckInfResult(c) : setInt(static_cast<T>(v));
    };
    auto floating = [&](auto type) {
        using T = decltype(type);
        double v = 0;
        const int c = parseFloating(text, std::numeric_limits<T>::max(), v);
        return c ? CheckInfResult(c) : setInt(static_cast<T>(v));
    };
    int code = 0;
    if (var.sqlxid == ifxtypes::XidLVarChar) {
        // Clearing first and copying at most one byte less than the buffer holds keeps a
        // terminator at the end and leaves nothing of a longer earlier value behind.
        std::memset(data, 0, buffer.size());
        std::memcpy(data, text.data(), std::min(text.size(), buffer.size() - 1));
    } else if (var.sqlxid == ifxtypes::XidBoolean) {
        bool v = false;
        code = parseBoolean(text, v) ? CheckInfResult(ifxrc::NotConvertible) : setInt(static_cast<char>(v));
    } else if (var.sqlxid == ifxtypes::XidBlob || var.sqlxid == ifxtypes::XidClob) {
        // Smart large objects cannot be given as text through a parameter. Their values go into a
        // row by way of WriteSmartBlobI.
        code = CheckInfResult(ifxrc::NotConvertible);
    } else {
        switch (static_cast<TIfxType>(var.sqltype & 0xFF)) {
        case TIfxType::Char: case TIfxType::VarChar: case TIfxType::NChar: case TIfxType::NVarChar:
        case TIfxType::LVarChar:
            std::memset(data, 0, buffer.size());
            std::memcpy(data, text.data(), std::min(text.size(), buffer.size() - 1));
            break;
        case TIfxType::SmallInt: code = whole(std::int16_t()); break;
        case TIfxType::Integer: case TIfxType::Serial: code = whole(std::int32_t()); break;
        case TIfxType::BigInt: case TIfxType::BigSerial: code = whole(std::int64_t()); break;
        case TIfxType::Boolean: {
            bool v = false;
            // One byte, as the buffer and the library hold a BOOLEAN.
            code = parseBoolean(text, v) ? CheckInfResult(ifxrc::NotConvertible)
                                         : setInt(static_cast<char>(v));
            break;
        }
        case TIfxType::Float: code = floating(double()); break;
        case TIfxType::SmallFloat: code = floating(float()); break;
        case TIfxType::Decimal: case TIfxType::Money: {
            dec_t v{};
            // The conversion goes to a local value that is copied only on success, so a failed one
            // leaves the buffer as it was. The cases below that convert through the library do the
            // same.
            code = CheckInfResult(m_api->deccvasc(text.c_str(), static_cast<int>(text.size()), &v));
            if (code == 0)
                setInt(v);
            break;
        }
        case TIfxType::Date: {
            std::int32_t v = 0;
            code = CheckInfResult(m_api->rstrdate(text.c_str(), &v));
            if (code == 0)
                setInt(v);
            break;
        }
        case TIfxType::DateTime: {
            dtime_t v{};
            // The qualifier, which names the first and last field such as year to second, is taken
            // from sqllen. It must be set before the call because dtcvasc reads the text according
            // to it.
            v.dt_qual = static_cast<std::int16_t>(var.sqllen);
            code = CheckInfResult(m_api->dtcvasc(text.c_str(), &v));
            if (code == 0)
                setInt(v);
            break;
        }
        case TIfxType::Interval: {
            intrvl_t v{};
            // As with DATETIME, the qualifier has to be in place before the text is read.
            v.in_qual = static_cast<std::int16_t>(var.sqllen);
            code = CheckInfResult(m_api->incvasc(text.c_str(), &v));
            if (code == 0)
                setInt(v);
            break;
        }
        case TIfxType::Int8: case TIfxType::Serial8: {
            ifx_int8_t v{};
            code = CheckInfResult(m_api->ifx_int8cvasc(text.c_str(), static_cast<int>(text.size()), &v));
            if (code == 0)
                setInt(v);
            break;
        }
        case TIfxType::Byte: case TIfxType::Text: {
            auto *loc = reinterpret_cast<loc_t *>(data);
            // The value lives in a buffer of its own behind the locator.
            buffer.resize(sizeof(loc_t) + text.size());
            // The resize may have moved the storage, so sqldata, data and loc are all taken again.
            // The locator comes first and the bytes follow it: for "hello" the buffer is
            // sizeof(loc_t) + 5 long and the text starts at offset sizeof(loc_t).
            data = var.sqldata = buffer.data();
            loc = reinterpret_cast<loc_t *>(data);
            loc->loc_loctype = LOCMEMORY;
            loc->loc_buffer = buffer.data() + sizeof(loc_t);
            loc->loc_bufsize = static_cast<std::int32_t>(text.size());
            loc->loc_size = static_cast<std::int32_t>(text.size());
            loc->loc_indicator = 0;
            loc->loc_mflags = 0;
            std::memcpy(loc->loc_buffer, text.data(), text.size());
            break;
        }
        case TIfxType::LibLVarChar: {
            // The library allocates this value and changes the pointer itself, so it is given the
            // address of sqldata. The previous value is released first, and space and length are
            // set before the data is copied in.
            void **pv = reinterpret_cast<void **>(&var.sqldata);
            CheckInfResult(m_api->ifx_var_dealloc(pv));
            m_api->ifx_var_flag(pv, 0);
            m_api->ifx_var_alloc(pv, size + 1);
            m_api->ifx_var_setlen(pv, size);
            code = CheckInfResult(m_api->ifx_var_setdata(pv, text.data(), static_cast<std::int32_t>(text.size())));
            if (code == 0)
                code = CheckInfResult(m_api->ifx_var_init(pv));
            break;
        }
        default: code = CheckInfResult(ifxrc::NotConvertible); break;
        }
    }
    // The indicator is cleared only once a value is really stored. After a failure it is left
    // alone here, and InternalSetParam sets it to NULL through FreeParam.
    if (code == 0 && var.sqlind)
        *var.sqlind = 0;
    return code;
}

// ---------------------------------------------------------------------------
// Large objects into rows

int TVNTInformix::WriteBlobI(const std::string &table, const std::string &column, const std::string &where,
                             const std::string &value, bool setNull, int typeCode, std::string &message)
{
    // Both names are pasted into the statement without quotes, so anything but a plain name is
    // refused before any SQL is built.
    if (!ifxnames::IsPlainName(table) || !ifxnames::IsPlainName(column)) {
        message += ErrorText(ifxrc::UnknownOption) + ": " + table + "." + column + "\n";
        return CheckInfResult(ifxrc::UnknownOption);
    }
    // NULL needs no locator or parameter, so a literal update is executed directly. DoStmt is told
    // of it only after success.
    if (setNull) {
        const std::string text = "update " + table + " set " + column + "=NULL where " + where;
        const int code = ExecuteDirect(text, message);
        if (code == 0)
            DoStmt(SQ_UPDATE, text, true);
        return code;
    }
    if (m_connName.empty())
        return CheckInfResult(ifxrc::NotConnected);
    // This statement is used once and never put in a handle, so it is freed below both after a
    // failed prepare and after the run.
    TOwnStatement own(m_statement, m_stmtName, m_cursorName, m_stmtText);
    m_statement = nullptr;
    m_stmtText = "update " + table + " set " + column + "=? where " + where;
    MakeCurrent();
    // The locator wants a writable buffer, hence the copy. bytes, loc, indicator and var are
    // linked by raw pointers and must all live until sqli_exec has returned.
    std::vector<char> bytes(value.begin(), value.end());
    loc_t loc{};
    loc.loc_loctype = LOCMEMORY;
    loc.loc_bufsize = static_cast<std::int32_t>(bytes.size());
    loc.loc_size = static_cast<std::int32_t>(bytes.size());
    loc.loc_buffer = bytes.empty() ? nullptr : bytes.data();
    // An empty value is stored as NULL, not as an object of length zero. Locator and variable
    // carry the same indicator so that they agree.
    std::int16_t indicator = value.empty() ? -1 : 0;
    loc.loc_indicator = indicator;
    sqlvar_struct var{};
    var.sqltype = static_cast<std::int16_t>(typeCode & 0xFF);
    var.sqllen = 64;
    var.sqldata = reinterpret_cast<char *>(&loc);
    var.sqlind = &indicator;
    sqlda in{};
    in.sqld = 1;
    in.sqlvar = &var;
    if (!InternalPrepare()) {
        // Saved before the clean-up calls, so that they cannot change the code that is returned.
        const int code = m_lastCode;
        message += m_lastError + "\n";
        if (m_statement)
            m_api->sqli_curs_free(1, m_statement);
        MakeDormant();
        return code;
    }
    DoLog(m_stmtName + " Params:");
    DoLog(m_stmtName + " Execute");
    int code = 0;
    // An exception becomes -1 so that the statement is still freed and the connection made dormant
    // below.
    try {
        code = CheckInfResult(m_api->sqli_exec(1, m_statement, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    } catch (...) {
        code = -1;
    }
    // Codes above 0 are returned without a message; only negative ones count as errors here.
    if (code < 0)
        message += m_lastError + "\n";
    // sqlerrd[2] holds the number of rows the statement processed. It is read before the statement
    // is freed, because a later library call may overwrite the sqlca.
    m_rowsAffected = m_api->fnsqlca()->sqlerrd[2];
    NoteStatement(m_stmtText, code);
    m_api->sqli_curs_free(1, m_statement);
    MakeDormant();
    return code;
}

int TVNTInformix::WriteSmartBlobI(const std::string &table, const std::string &column, const std::string &where,
                                  const std::string &value, bool setNull, int typeCode, std::string &message)
{
    // WriteBlobI already deals with NULL and with names that are not plain, and in neither case
    // looks at the value, so both are passed on before a file is created.
    if (setNull || !ifxnames::IsPlainName(table) || !ifxnames::IsPlainName(column))
        return WriteBlobI(table, column, where, value, setNull, typeCode, message);
    // The SQL function used below reads the object from a file, so the value goes through a
    // temporary one. The file is deleted when this object goes out of scope, which is after the
    // update has run.
    QTemporaryFile file(QDir::tempPath() + "/tmpXXXXXX");
    file.setAutoRemove(true);
    if (!file.open())
        return CheckInfResult(ifxrc::FileOpen);
    // A short write, for instance on a full disk, ends here, so a truncated object never reaches
    // the row.
    if (file.write(value.data(), static_cast<qint64>(value.size())) != static_cast<qint64>(value.size()))
        return CheckInfResult(ifxrc::FileWrite);
    // The file is read by its path and not through this object, so bytes still in Qt's buffer
    // would be missing without the flush.
    file.flush();
    const std::string path = file.fileName().toStdString();
    // A BLOB in column c of table t gives: update t set c=FILETOBLOB('/tmp/tmpAb12Cd','client')
    // where id=5. A type other than Blob uses FILETOCLOB. 'client' says that the path is on this
    // machine and not on the server's.
    const std::string text = "update " + table + " set " + column + "=FILETO" +
                             (typeCode == int(TIfxType::Blob) ? "BLOB" : "CLOB") + "('" + CheckString('\'', path) +
                             "','client') where " + where;
    const int code = ExecuteDirect(text, message);
    if (code == 0)
        DoStmt(SQ_UPDATE, text, true);
    return code;
}

int TVNTInformix::InternalWriteBlob(const std::string &table, const std::string &column, const std::string &where,
                                    const std::string &value, bool setNull, int typeCode)
{
    const TCallerStatement caller(*this);
    // WriteBlobI only appends to the message it is given, so text from an earlier call has to be
    // cleared here.
    m_cmdInfo.clear();
    return WriteBlobI(table, column, where, value, setNull, typeCode, m_cmdInfo);
}

int TVNTInformix::InternalWriteSmartBlob(const std::string &table, const std::string &column,
                                         const std::string &where, const std::string &value, bool setNull,
                                         int typeCode)
{
    const TCallerStatement caller(*this);
    // Cleared for the same reason as in InternalWriteBlob: the worker adds to the message and
    // never empties it.
    m_cmdInfo.clear();
    return WriteSmartBlobI(table, column, where, value, setNull, typeCode, m_cmdInfo);
}

} // namespace vnt
