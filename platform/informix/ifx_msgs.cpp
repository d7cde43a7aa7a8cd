// Message texts of the SQL and ISAM codes the stand-in answers with. A "%s"
// takes the status record's sqlerrm.
#include "ifx_core.h"

#include <cstdio>
#include <cstring>

namespace vntifx {

namespace {
// A code and its text. The text points at a string literal, so it lives as long as the process and
// nobody frees it.
struct Msg {
    int code;
    const char *text;
};
// The entries are not in strict numeric order (-451 stands before -439, -9700 before -999), so a
// lookup has to scan them and must not use a binary search. Each code is negative. A text has at
// most one "%s", and for -746 the placeholder is the whole text, so the message is whatever
// argument is put in. Keep to one placeholder in a new entry, as the status record supplies a
// single argument.
const Msg kMessages[] = {
    {-17, "ISAM error: duplicate value for a record with unique key."},
    {-100, "ISAM error: duplicate value for a record with unique key."},
    {-105, "ISAM error: bad isam file format."},
    {-107, "ISAM error: record is locked."},
    {-111, "ISAM error: no record found."},
    {-113, "ISAM error: the file is locked."},
    {-143, "ISAM error: deadlock detected."},
    {-154, "ISAM error: Lock Timeout Expired."},
    {-201, "A syntax error has occurred."},
    {-206, "The specified table (%s) is not in the database."},
    {-208, "Memory allocation failed during query processing."},
    {-213, "Statement interrupted by user."},
    {-217, "Column (%s) not found in any table in the query (or SLV is undefined)."},
    {-236, "Number of columns in INSERT does not match number of VALUES."},
    {-239, "Could not insert new row - duplicate value in a UNIQUE INDEX column (Unique Index:%s)."},
    {-240, "Could not delete a row."},
    {-242, "Could not open database table (%s)."},
    {-244, "Could not do a physical-order read to fetch next row."},
    {-246, "Column (%s) appears more than once in the table."},
    {-255, "Not in transaction."},
    {-256, "Transaction not available."},
    {-259, "Cursor not open."},
    {-268, "Unique constraint (%s) violated."},
    {-271, "Could not insert new row into the table."},
    {-272, "No SELECT permission for %s."},
    {-273, "No UPDATE permission for %s."},
    {-274, "No DELETE permission for %s."},
    {-275, "No INSERT permission for %s."},
    {-284, "A subquery has returned not exactly one row."},
    {-288, "Table (%s) not locked by current user."},
    {-289, "Cannot lock table (%s) in requested mode."},
    {-297, "Cannot find unique constraint or primary key on referenced table (%s)."},
    {-310, "Table (%s) already exists in database."},
    {-314, "Constraint (%s) already exists in database."},
    {-316, "Index (%s) already exists in database."},
    {-319, "Index (%s) not found."},
    {-328, "Column (%s) already exists in table."},
    {-329, "Database not found or no system permission."},
    {-330, "Cannot create or rename the database."},
    {-346, "Could not update a row in the table."},
    {-349, "Database not selected yet."},
    {-377, "Must terminate transaction before closing database."},
    {-387, "No connect permission."},
    {-388, "No resource permission."},
    {-389, "No DBA permission."},
    {-391, "Cannot insert a null into column (%s)."},
    {-400, "Fetch attempted on unopen cursor."},
    {-404, "The cursor or statement is not available."},
    {-425, "Database is currently opened by another user."},
    {-451, "Cannot read the large object into the locator."},
    {-439, "The database server is busy."},
    {-499, "The operation causes a rowsize to exceed the allowable limit (32767)."},
    {-525, "Failed to satisfy the referential constraint (%s)."},
    {-530, "Check constraint (%s) failed."},
    {-535, "Already in transaction."},
    {-577, "A constraint of the same type already exists on the column set."},
    {-623, "Unable to find CONSTRAINT (%s)."},
    {-668, "System command cannot be executed (%s)."},
    {-673, "Routine (%s) already exists in database."},
    {-668, "System command cannot be executed."},
    {-674, "Routine (%s) can not be resolved."},
    {-691, "Missing key in referenced table for referential constraint (%s)."},
    {-746, "%s"},
    {-759, "Cannot use database commands in an explicit database connection."},
    {-908, "Attempt to connect to database server (%s) failed."},
    {-951, "Incorrect password or user %s is not known on the database server."},
    {-971, "Integrity violations detected."},
    {-9700, "Routine (%s) cannot be resolved."},
    {-999, "Not implemented yet."},
    {-1202, "An attempt was made to divide by zero."},
    {-1204, "Invalid year in date."},
    {-1205, "Invalid month in date."},
    {-1206, "Invalid day in date."},
    {-1207, "Converted value does not fit into the allotted space."},
    {-1210, "Date could not be converted to month/day/year format."},
    {-1213, "A character to numeric conversion process failed."},
    {-1214, "Value too large to fit in a SMALLINT."},
    {-1215, "Value too large to fit in an INTEGER."},
    {-1216, "Illegal exponent."},
    {-1226, "Decimal or money value exceeds maximum precision."},
    {-1218, "String to date conversion error."},
    {-1260, "It is not possible to convert between the specified types."},
    {-1262, "Non-numeric character in datetime or interval."},
    {-1263, "A field in a datetime or interval value is incorrect or an illegal operation specified on datetime field."},
    {-1264, "Extra characters at the end of a datetime or interval."},
    {-1265, "Overflow occurred on a datetime or interval operation."},
    {-1266, "Intervals or Datetimes are incompatible for the operation."},
    {-1267, "The result of a datetime computation is out of range."},
    {-1268, "Invalid datetime or interval qualifier."},
    {-1279, "Value exceeds string column length."},
    {-1284, "Value will not fit in an INT8."},
    {-1800, "Invalid transaction state."},
    {-1802, "Connection name in use."},
    {-1803, "Connection does not exist."},
    {-1811, "Implicit connection is not allowed after explicit connection."},
    {-8315, "Sequence (%s) has reached its limit."},
    {-26062, "The value of the CASE statement matches no WHEN clause and there is no ELSE clause."},
    {-27002, "No connections are allowed in the server's single-user mode."},
    {-9752, "No EXECUTE permission for routine (%s)."},
    {-9613, "Cannot open or read the file (%s)."},
    {-9810, "Smart-large-object error."},
    {-25582, "Network connection is broken."},
    {-25596, "The INFORMIXSERVER value (%s) is not listed in the server folder."},
};
} // namespace

// Answers the raw table text with its "%s" still in place; filling it in is left to the caller.
// The pointer is to static storage: do not free it or write through it.
const char *MessageText(int code)
{
    // The first entry with the code wins, so a later entry for a code already listed is never
    // reached.
    for (const auto &m : kMessages)
        if (m.code == code) return m.text;
    // Zero, positive numbers and codes not in the table end here, so a caller must test for null
    // before using the text.
    return nullptr;
}

} // namespace vntifx

using namespace vntifx;

// Copies the text for a code into the caller's buffer, cut to fit and always terminated on
// success. On either error return, buf and msglen are left untouched. A "%s" is copied as it
// stands, because this call has no argument to put there.
extern "C" VNTIFX_API int rgetlmsg(int32_t msgnum, char *buf, int bufsize, int *msglen)
{
    const char *text = MessageText(msgnum);
    // The number is checked before the buffer, so an unknown code answers -1232 even when buf is
    // null.
    if (!text) return -1232; // no message for that number
    // A size of zero or less must be refused before the casts below: as size_t, -1 would become a
    // huge limit, and 0 - 1 would wrap to one.
    if (!buf || bufsize <= 0) return -1;
    size_t len = std::strlen(text);
    // One byte is kept for the terminator. The text of -213 has 30 characters: a buffer of 31
    // takes it whole, one of 10 gets the 9 characters "Statement", and one of 1 gets an empty
    // string.
    if (len + 1 > static_cast<size_t>(bufsize)) len = static_cast<size_t>(bufsize) - 1;
    std::memcpy(buf, text, len);
    // memcpy brought no terminator. len is at most bufsize - 1 here, so this write stays inside
    // the buffer.
    buf[len] = '\0';
    // The length is optional and counts the characters copied, without the terminator: for -213 in
    // a buffer of 10 it is 9, not 30.
    if (msglen) *msglen = static_cast<int>(len);
    // A shortened text also answers 0, so neither the result nor msglen tells the caller that
    // something was cut.
    return 0;
}
