#pragma once
// String, number, date and path helpers used everywhere in the program.
//
// Strings are byte strings; positions count from 1; comparisons "without case"
// fold only the letters a-z / A-Z, so they behave the same in every locale.
#include "core/VNTDateTime.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

using TStringVector = std::vector<std::string>;

// Raised by the number conversions.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// --- Fields of delimited texts (field numbers from 1) -------------------------

// The field with that number; separators inside apostrophes or double quotes do
// not split, and quotes are kept in the field.
std::string GetSubString(int index, const std::string &separator, const std::string &text);
// As GetSubString, the separator matched without case.
std::string GetSubStringI(int index, const std::string &separator, const std::string &text);
// Number of fields (note the argument order).
int GetSubCount(const std::string &separator, const std::string &text);
// Splits at the first separator outside apostrophes and double quotes: field 1
// and everything after it (a name may hold the separator itself). False, with
// `head` empty and `tail` the whole text, when there is no such separator.
bool SplitAtFirst(const std::string &separator, const std::string &text, std::string &head, std::string &tail);
// Where SplitAtFirst splits: the index of that separator, or npos.
std::size_t FirstSeparatorAt(std::string_view separator, std::string_view text);
// A part of a catalogue entry ("trigger:table") that holds ':' or a quote goes
// into double quotes (its own doubled), so the entry splits back into the same
// parts; any other part stays as it is.
std::string QuoteEntryPart(const std::string &part);
// The part as it was before QuoteEntryPart.
std::string UnquoteEntryPart(const std::string &part);
// Index of the last `sep` outside apostrophes and double quotes (each kind of
// quote shields the other), or npos.
std::size_t LastOutsideQuotes(const std::string &text, char sep);
// Clears the list and adds fields 1, 2, ... up to the first empty field.
bool String2StringList(const std::string &text, const std::string &separator, TStringVector &list);
// Every line followed by the separator, then the last character removed.
std::string StringList2String(const TStringVector &list, const std::string &separator);

// --- Searching (case-sensitive unless stated) --------------------------------

int Pos(const std::string &sub, const std::string &text);
// Over two buffers of given lengths; NUL is an ordinary character here.
int Pos(const char *sub, const char *text, int subLen, int textLen);
int PosI(const std::string &sub, const std::string &text);
// First occurrence beginning at or after `start`, looking only up to the first NUL.
int PosEx(const std::string &sub, const std::string &text, int start);
int PosRight(const std::string &sub, const std::string &text);
int PosExRight(const std::string &sub, const std::string &text, int length);
int CharCount(char c, const std::string &text);
// First position in [start, end) whose character is in `set`; with a stop
// offset, start + stop when no such character came before it; null at the end.
const char *StrScanEx(const char *start, const char *end, const std::string &set,
                      std::optional<std::ptrdiff_t> stopOffset = std::nullopt);

// --- Editing -------------------------------------------------------------------

std::string CheckString(char c, const std::string &text);
std::string CutString(const std::string &text);
std::string ExtractString(char open, char close, const std::string &text);
std::string RemoveChar(char c, const char *buffer);
std::string RemoveChar(char c, const std::string &text);
std::string ReplaceCharC(char c, char newChar, const std::string &text);
std::string ReplaceChar(char c, const std::string &replacement, const std::string &text);
std::string ReplaceString(const std::string &oldText, const std::string &newText,
                          const std::string &text, bool all);
std::string ReplaceTrailingBlanks(const std::string &text);
std::string TrimEx(const std::string &text);
std::string TrimLeftEx(const std::string &text);
std::string TrimRightEx(const std::string &text);
std::string Unquote(const std::string &text);
// Left-aligned: the text followed by fill characters.
std::string PadLeft(const std::string &text, int width, char fill);
// Right-aligned: fill characters followed by the text.
std::string PadRight(const std::string &text, int width, char fill);
// Reads one string of a NUL-separated list and moves the cursor past its NUL.
const char *FetchStr(const char *&cursor);

// --- Hexadecimal -----------------------------------------------------------------

std::string BinToHex(const void *buffer, std::size_t count);
std::string BinToHex(const std::string &bytes);
std::string HexToBinStr(const std::string &hex);
// Value of one hex digit (either case), -1 for any other character.
int HexDigit(char c);

// --- Numbers, dates and times ----------------------------------------------------

// Accepts "," and "." alike as the decimal separator, whatever the locale.
double StrToFloatEx(const std::string &text);
double StrToFloatDefEx(const std::string &text, double def);
// A double read as strtod and written as printf ("%.*g", or "%.*f" when `fixed`)
// in the "C" locale: '.' whatever LC_NUMERIC says, for numbers exchanged with a
// server. `used` gets the characters read (leading blanks, a sign, digits, an
// exponent, "inf" or "nan"), 0 when the text starts with no number.
double CStrToFloat(std::string_view text, std::size_t *used = nullptr);
std::string CFloatToStr(double v, int precision, bool fixed = false);
// The short date with "_" in place of the date separators (log file names).
std::string DateString(TDateTime dt);
// The inverse of DateString; 0 when the text is no date.
TDateTime StringDate(const std::string &text);
int64_t MinutesDif(TDateTime a, TDateTime b);
int64_t SecondsDif(TDateTime a, TDateTime b);
int64_t DateTime2FileTime(TDateTime dt);
TDateTime FileTime2DateTime(int64_t fileTime);
std::string FormatFileSize(double size);

// --- Path texts ("/" in a path makes "/" its separator, else "\") -----------

std::string PathAddSeparator(const std::string &path);
std::string PathRemoveSeparator(const std::string &path);
std::string PathExtractFilename(const std::string &path);
std::string PathUpperFolder(const std::string &path);
std::string ExtRemoveSeparator(const std::string &ext);
std::string ExtractFileNameEx(const std::string &path);
// File name without its last extension; a leading dot alone is kept.
std::string GetFileName(const std::string &path);

// Folding of a-z only.
char UpCaseA(char c);
bool SameTextA(const std::string &a, const std::string &b);

} // namespace vnt
