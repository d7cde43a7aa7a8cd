#pragma once
// The one place through which the UI reads locale-dependent formats: decimal,
// date and time separators, date and time patterns, and the currency. Tests pin
// it with SetFormatSettings so checks do not depend on the machine's locale.
#include <QChar>
#include <QDateTime>
#include <QString>
#include <optional>

class QLocale;

namespace vnt {

struct TVNTFormatSettings {
    QChar DecimalSeparator = '.';
    QChar ThousandSeparator = ',';
    QChar DateSeparator = '/';
    QChar TimeSeparator = ':';
    // Patterns with "/" and ":" standing for the separators above (QDateTime syntax).
    QString ShortDateFormat = "MM/dd/yyyy";
    QString LongTimeFormat = "HH:mm:ss";
    QString CurrencyString = "$";
    // 0: symbol in front, 1: behind, 2: in front with a blank, 3: behind with a blank.
    int CurrencyFormat = 0;

    static TVNTFormatSettings FromLocale(const QLocale &locale);
    static TVNTFormatSettings German();
    static TVNTFormatSettings English();
};

// The settings in force (from the system locale unless pinned).
const TVNTFormatSettings &FormatSettings();
void SetFormatSettings(const TVNTFormatSettings &settings);
// The formats of the language chosen in the language service: the program's own (German) ones for the default
// language, else the system locale's; no effect once SetFormatSettings pinned them.
void FollowLanguageFormats();
// Back to the system locale.
void ResetFormatSettings();

// Dates as the stored formats keep them: days since 1899-12-30 with the time as fraction.
double DateTimeToDouble(const QDateTime &dt);
QDateTime DoubleToDateTime(double value);

// Conversions by the settings in force; empty on failure.
std::optional<double> StrToFloatLoc(const QString &text);
std::optional<double> StrToDateLoc(const QString &text);     // whole days
std::optional<double> StrToTimeLoc(const QString &text);     // fraction of a day
std::optional<double> StrToDateTimeLoc(const QString &text); // date, time, or both
QString FloatToStrLoc(double value);                         // up to 15 significant digits
QString DateToStrLoc(double value);
QString TimeToStrLoc(double value);
QString DateTimeToStrLoc(double value);
// "0,000.00"-style money text with the currency symbol placed by CurrencyFormat.
QString CurrencyToStrLoc(double value);

// Decimal numbers in the per-user ini file: written with ".", read with either separator.
QString FloatToIniText(double value);
std::optional<double> IniTextToFloat(const QString &text);

} // namespace vnt
