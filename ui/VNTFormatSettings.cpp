/*
 * Converts numbers, dates, times and money between text and double, by one process-wide settings
 * record. FormatSettings() hands out that record and fills it from the system locale on first use;
 * FollowLanguageFormats and SetFormatSettings replace it, and the caller's choice outranks the
 * language's. Date and time patterns are kept with "/" and ":" and pass through withSeparators
 * just before Qt parses or prints with them. The parsers return an empty optional on bad input.
 * The two ini functions do not consult the record, so stored numbers read the same under any
 * locale.
 */
#include "ui/VNTFormatSettings.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"

#include <QLocale>
#include <cmath>

namespace vnt {

namespace {
// Empty means "not decided yet": FormatSettings fills it on demand, and ResetFormatSettings
// empties it again.
std::optional<TVNTFormatSettings> &pinned()
{
    static std::optional<TVNTFormatSettings> s;
    return s;
}

// Set by SetFormatSettings: the chosen language no longer decides.
bool &pinnedByCaller()
{
    static bool s = false;
    return s;
}

// Turns a locale pattern into ours: separators become "/" and ":".
QString normalisePattern(QString pattern, QChar sep, QChar target)
{
    QString out;
    bool quoted = false;
    for (QChar c : pattern) {
        // Quotes are copied as well as counted, so literal text in the pattern stays quoted and
        // keeps its own characters.
        if (c == '\'')
            quoted = !quoted;
        if (!quoted && c == sep)
            out += target;
        else
            out += c;
    }
    return out;
}

QChar firstNonLetter(const QString &pattern, QChar fallback)
{
    // "dd.MM.yy" gives '.'; quoted literals are skipped, and a pattern of letters alone gives the
    // fallback.
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter())
            return c;
    }
    return fallback;
}

QString withSeparators(const QString &pattern, const TVNTFormatSettings &fs)
{
    // The separator goes in as a quoted literal, so Qt matches it as plain text: "dd/MM/yyyy" with
    // '.' becomes "dd'.'MM'.'yyyy".
    QString out;
    bool quoted = false;
    for (QChar c : pattern) {
        if (c == '\'')
            quoted = !quoted;
        if (!quoted && c == '/')
            out += QString("'") + fs.DateSeparator + "'";
        else if (!quoted && c == ':')
            out += QString("'") + fs.TimeSeparator + "'";
        else
            out += c;
    }
    return out;
}

// Day 0 of the stored dates; 1900-01-01 is therefore day 2.
const QDate kEpoch(1899, 12, 30);
} // namespace

TVNTFormatSettings TVNTFormatSettings::FromLocale(const QLocale &locale)
{
    TVNTFormatSettings fs;
    fs.DecimalSeparator = locale.decimalPoint().isEmpty() ? QChar('.') : locale.decimalPoint().at(0);
    fs.ThousandSeparator = locale.groupSeparator().isEmpty() ? QChar(',') : locale.groupSeparator().at(0);
    QString date = locale.dateFormat(QLocale::ShortFormat);
    QString time = locale.timeFormat(QLocale::LongFormat);
    // The locale's time pattern serves just to find its separator; the date pattern is also kept,
    // rewritten with "/".
    fs.DateSeparator = firstNonLetter(date, '/');
    fs.TimeSeparator = firstNonLetter(time, ':');
    fs.ShortDateFormat = normalisePattern(date, fs.DateSeparator, '/');
    // Keep the plain clock part; zones and AM/PM markers are not typed in the grid.
    fs.LongTimeFormat = "HH:mm:ss";
    fs.CurrencyString = locale.currencySymbol();
    // The symbol's place is read off a formatted sample. "$1.00" has it at 0 with a digit next,
    // giving 0; "1,00 €" has it behind a blank, giving 3. trimmed() also removes a no-break space,
    // so that counts as a blank.
    QString sample = locale.toCurrencyString(1.0);
    int at = sample.indexOf(fs.CurrencyString);
    bool front = at == 0;
    bool blank = front ? sample.mid(fs.CurrencyString.size(), 1).trimmed().isEmpty()
                       : (at > 0 && sample.mid(at - 1, 1).trimmed().isEmpty());
    fs.CurrencyFormat = front ? (blank ? 2 : 0) : (blank ? 3 : 1);
    return fs;
}

TVNTFormatSettings TVNTFormatSettings::German()
{
    TVNTFormatSettings fs;
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = "dd/MM/yyyy";
    fs.LongTimeFormat = "HH:mm:ss";
    fs.CurrencyString = QString::fromUtf8("€");
    fs.CurrencyFormat = 3;
    return fs;
}

TVNTFormatSettings TVNTFormatSettings::English()
{
    return TVNTFormatSettings{};
}

const TVNTFormatSettings &FormatSettings()
{
    // The reference points into the shared record, so do not keep it across ResetFormatSettings,
    // which destroys the value.
    if (!pinned())
        pinned() = TVNTFormatSettings::FromLocale(QLocale::system());
    return *pinned();
}

void FollowLanguageFormats()
{
    // Without a language service the record stays as it is. An empty language name counts as the
    // default language and so selects the German formats.
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
    if (pinnedByCaller() || !lang)
        return;
    const std::string current = lang->GetLanguage();
    const bool defaultLanguage = current.empty() || current == lang->GetDefaultLanguage();
    pinned() = defaultLanguage ? TVNTFormatSettings::German() : TVNTFormatSettings::FromLocale(QLocale::system());
}

void SetFormatSettings(const TVNTFormatSettings &settings)
{
    // From here on FollowLanguageFormats returns early, until ResetFormatSettings clears the flag.
    pinnedByCaller() = true;
    pinned() = settings;
}

void ResetFormatSettings()
{
    pinnedByCaller() = false;
    pinned().reset();
}

double DateTimeToDouble(const QDateTime &dt)
{
    // Noon on 1900-01-01 gives 2 + 0.5 = 2.5.
    double days = kEpoch.daysTo(dt.date());
    double frac = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return days + frac;
}

QDateTime DoubleToDateTime(double value)
{
    // floor, not truncation, keeps the time part positive before day 0: -0.25 splits into day -1
    // and 0.75, which is 18:00 on 1899-12-29.
    double whole = std::floor(value);
    double frac = value - whole;
    QDate d = kEpoch.addDays(static_cast<qint64>(whole));
    QTime t = QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::llround(frac * 86400000.0)) % 86400000);
    return QDateTime(d, t);
}

std::optional<double> StrToFloatLoc(const QString &text)
{
    const auto &fs = FormatSettings();
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Only the separator in force counts as decimal point; the C locale parses the rest.
    if (fs.DecimalSeparator != '.') {
        if (t.contains('.'))
            return std::nullopt;
        t.replace(fs.DecimalSeparator, '.');
    }
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    // "inf" and "nan" parse successfully, so the finite check is what turns them away.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<double> StrToDateLoc(const QString &text)
{
    const auto &fs = FormatSettings();
    QString t = text.trimmed();
    QDate d = QDate::fromString(t, withSeparators(fs.ShortDateFormat, fs));
    if (!d.isValid()) {
        // A two-digit year is accepted as well.
        QString shortYear = fs.ShortDateFormat;
        shortYear.replace("yyyy", "yy");
        d = QDate::fromString(t, withSeparators(shortYear, fs));
        // Qt reads "yy" as 19yy: 24 arrives as 1924 and becomes 2024, while 75 stays 1975.
        if (d.isValid() && d.year() < 1950)
            d = d.addYears(100);
    }
    if (!d.isValid()) {
        // Days and months without leading zeros.
        QString loose = fs.ShortDateFormat;
        // "dd/MM/yyyy" becomes "d/M/yyyy", which takes "5.3.2024" under German settings; the year
        // part stays as in the pattern.
        loose.replace("dd", "d").replace("MM", "M");
        d = QDate::fromString(t, withSeparators(loose, fs));
    }
    if (!d.isValid())
        return std::nullopt;
    return static_cast<double>(kEpoch.daysTo(d));
}

std::optional<double> StrToTimeLoc(const QString &text)
{
    const auto &fs = FormatSettings();
    QString t = text.trimmed();
    // "H" takes one or two digits. The dot before the milliseconds is not replaced by
    // withSeparators; 6:00 gives 0.25.
    for (const char *p : {"H:mm:ss", "H:mm", "H:mm:ss.zzz"}) {
        QTime tm = QTime::fromString(t, withSeparators(QString::fromLatin1(p), fs));
        if (tm.isValid())
            return tm.msecsSinceStartOfDay() / 86400000.0;
    }
    return std::nullopt;
}

std::optional<double> StrToDateTimeLoc(const QString &text)
{
    QString t = text.trimmed();
    int blank = t.indexOf(' ');
    if (blank < 0) {
        if (auto d = StrToDateLoc(t))
            return d;
        return StrToTimeLoc(t);
    }
    // Once there is a blank, both halves must parse; a valid date with a bad time fails as a
    // whole.
    auto d = StrToDateLoc(t.left(blank));
    auto tm = StrToTimeLoc(t.mid(blank + 1));
    if (!d || !tm)
        return std::nullopt;
    return *d + *tm;
}

QString FloatToStrLoc(double value)
{
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
    QString s = QLocale::c().toString(value, 'g', 15);
    return s.replace('.', FormatSettings().DecimalSeparator);
}

QString DateToStrLoc(double value)
{
    const auto &fs = FormatSettings();
    return DoubleToDateTime(value).date().toString(withSeparators(fs.ShortDateFormat, fs));
}

QString TimeToStrLoc(double value)
{
    const auto &fs = FormatSettings();
    return DoubleToDateTime(value).time().toString(withSeparators(fs.LongTimeFormat, fs));
}

QString DateTimeToStrLoc(double value)
{
    double frac = value - std::floor(value);
    // A whole number prints without a time, so midnight shows as the bare date.
    if (frac == 0)
        return DateToStrLoc(value);
    return DateToStrLoc(value) + ' ' + TimeToStrLoc(value);
}

QString CurrencyToStrLoc(double value)
{
    const auto &fs = FormatSettings();
    // The sign is set aside so that it does not count as a digit when grouping. In "1234567"
    // separators fall before i = 1 and i = 4, where 6 and 3 digits remain.
    QString s = QLocale::c().toString(std::fabs(value), 'f', 2);
    QString whole = s.section('.', 0, 0);
    QString frac = s.section('.', 1, 1);
    QString grouped;
    for (int i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += fs.ThousandSeparator;
        grouped += whole.at(i);
    }
    QString num = (value < 0 ? "-" : "") + grouped + fs.DecimalSeparator + frac;
    return num;
}

QString FloatToIniText(double value)
{
    return QLocale::c().toString(value, 'g', 15);
}

std::optional<double> IniTextToFloat(const QString &text)
{
    QString t = text.trimmed();
    // Text with both separators is ambiguous and refused. A lone comma is a decimal point, so
    // "1,234" reads as 1.234.
    if (t.isEmpty() || (t.contains('.') && t.contains(',')))
        return std::nullopt;
    t.replace(',', '.');
    bool ok = false;
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace vnt
