#include "core/VNTDateTime.h"

#include <cmath>

namespace vnt {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
} // namespace

TDateTime DateTimeFromQt(const QDateTime &dt)
{
    const qint64 days = kEpoch.daysTo(dt.date());
    const double frac = dt.time().msecsSinceStartOfDay() / kMsPerDay;
    // Before the epoch the fraction counts away from zero, as the stored format does.
    return days >= 0 ? days + frac : days - frac;
}

QDateTime DateTimeToQt(TDateTime dt)
{
    double whole = std::trunc(dt);
    double frac = std::fabs(dt - whole);
    qint64 ms = std::llround(frac * kMsPerDay);
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += dt >= 0 ? 1 : -1;
    }
    return QDateTime(kEpoch.addDays(static_cast<qint64>(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime Now()
{
    return DateTimeFromQt(QDateTime::currentDateTime());
}

} // namespace vnt
