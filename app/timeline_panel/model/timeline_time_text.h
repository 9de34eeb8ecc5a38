#pragma once

#include <QString>

namespace orvelle {

// A time as minutes and two-digit seconds, rounded to whole seconds; minutes are neither padded
// nor wrapped into hours ("0:00", "1:01", "75:00"). Negative times and values that are no numbers
// read as 0.
QString minutesSecondsText(double timeMs);

}  // namespace orvelle
