// Value model of the stand-in: exact decimals, dates as day numbers,
// DATETIME / INTERVAL fields, INT8, and their text forms. Shared by the
// conversion entry points and by the statement layer (storage and fetch).
#pragma once

#include "vntifx.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vntifx {

// Error codes of the conversions (sqlcode values).
constexpr int kErrNonNumeric = -1213;     // character to numeric conversion
constexpr int kErrDecOverflow = -1216;
constexpr int kErrDateYear = -1204;
constexpr int kErrDateMonth = -1205;
constexpr int kErrDateDay = -1206;
constexpr int kErrDateConv = -1218;
constexpr int kErrDateInternal = -1210;   // a day number outside the calendar
constexpr int kErrDtNonNumeric = -1262;
constexpr int kErrDtRange = -1263;
constexpr int kErrDtExtra = -1264;
constexpr int kErrQualifier = -1268;      // bad qualifier
constexpr int kErrInt8 = -1213;
constexpr int kErrDivideByZero = -1202;
constexpr int kErrSmallintRange = -1214;
constexpr int kErrIntegerRange = -1215;
constexpr int kErrInt8Range = -1284;
constexpr int kErrDecPrecision = -1226;
constexpr int kErrNoConversion = -1260;   // no conversion between the operands' types
constexpr int kErrDtIncompatible = -1266; // DATETIME / INTERVAL operands that do not combine
constexpr int kErrStringLength = -1279;   // MODE ANSI: a text longer than its column

// ---- decimal text <-> dec_t. Canonical text: optional "-", digits, optional
// "." and digits, no exponent, no leading zeros beyond one.
int ParseDecimal(const std::string &text, dec_t &out); // 0 or error
std::string DecimalToText(const dec_t &d);              // canonical, "" for NULL
std::optional<std::string> NormalizeDecimal(const std::string &text, int scale = -1);
// Rounds to `scale` digits after the point (scale < 0: unchanged).
std::string RoundDecimalText(const std::string &canonical, int scale);
// A double read and written as SQL writes it, with '.' whatever LC_NUMERIC the
// program that loaded the library has set. ParseDouble follows strtod in the
// "C" locale (leading blanks, a sign, "inf" and "nan"; no hexadecimal form):
// `end` gets the first character not read, `text` itself when none was.
double ParseDouble(const char *text, const char **end = nullptr);
// printf's "%.*g" (or "%.*f" when `fixed`) in the "C" locale.
std::string DoubleText(double x, int precision, bool fixed = false);
// The fewest digits (15 to 17) that read back as the same double: a decimal
// result that went through a double shows its own digits again, where 17
// would show the binary's error.
std::string ShortestDoubleText(double x);

// The most bytes a CHAR, NCHAR, VARCHAR, NVARCHAR or LVARCHAR column holds;
// 0 for every other type.
int TextColumnLimit(int coltype, int collength);
// A text stored into such a column: cut to `limit` bytes, as a server cuts
// it; in a MODE ANSI database a cut that loses more than blanks is refused
// (-1279) and the text stays as it was. 0 or -1279.
int FitText(int limit, bool ansi, std::string &text);
// Rounds to `precision` significant digits, as a floating DECIMAL(p) keeps a
// value: 0 and the canonical text, or -1213 / -1216 (outside a DECIMAL's range).
int RoundDecimalSignificant(const std::string &text, int precision, std::string &out);
// Compares two canonical-or-not decimal texts numerically; non-numbers sort as text.
int CompareDecimalText(const char *a, int alen, const char *b, int blen);

// ---- dates: day 1 is 1900-01-01.
int32_t DaysFromCivil(int y, int m, int d);
void CivilFromDays(int32_t days, int &y, int &m, int &d);
// Parses per a DBDATE setting (e.g. "DMY4.", "MDY4/", "Y4MD-"); 0 or error.
int ParseDate(const std::string &text, const std::string &dbdate, int32_t &days);
std::string FormatDate(int32_t days, const std::string &dbdate);

// ---- DATETIME / INTERVAL
struct DtFields {
    bool negative = false;           // intervals only
    int64_t f[6] = {0, 0, 0, 0, 0, 0}; // year, month, day, hour, minute, second
    int64_t frac = 0;                // 1e-5 seconds
};
bool ValidQualifier(int qual, bool interval);
int QualifierDigits(int start, int end); // total digits, first field 2 (4 for year)
// ANSI text form, e.g. "2026-12-13 10:20:30.123" for the qualifier's fields.
int ParseDatetime(const std::string &text, int qual, DtFields &out);
std::string FormatDatetime(const DtFields &f, int qual);
std::string FormatDatetimeFmt(const DtFields &f, int qual, const std::string &fmt);
int ParseInterval(const std::string &text, int qual, DtFields &out);
std::string FormatInterval(const DtFields &f, int qual);
void FieldsToDtime(const DtFields &f, int qual, dtime_t &out);
int DtimeToFields(const dtime_t &d, DtFields &out);
void FieldsToIntrvl(const DtFields &f, int qual, intrvl_t &out);
int IntrvlToFields(const intrvl_t &i, DtFields &out);
// Parses a qualifier text such as "YEAR TO SECOND", "DAY(3) TO FRACTION(3)".
std::optional<int> ParseQualifier(const std::string &text, bool interval);
// Current local time for the qualifier's fields.
DtFields NowFields();

// ---- INT8
void Int64ToInt8(int64_t v, ifx_int8_t &out);
bool Int8ToInt64(const ifx_int8_t &v, int64_t &out); // false for NULL

} // namespace vntifx
