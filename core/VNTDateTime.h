#pragma once
// Date-times as the stored formats keep them: days since 1899-12-30 as a double,
// the time of day as the fraction.
#include <QDateTime>

namespace vnt {

using TDateTime = double;

// Local date-time -> TDateTime and back (millisecond precision).
TDateTime DateTimeFromQt(const QDateTime &dt);
QDateTime DateTimeToQt(TDateTime dt);
// The current local time.
TDateTime Now();

} // namespace vnt
