/*
 * Rounds to whole seconds before splitting off the minutes, so 59,600 ms reads "1:00" and not
 * "0:60".
 */
#include "timeline_panel/model/timeline_time_text.h"

#include <algorithm>
#include <cmath>

namespace orvelle {

QString minutesSecondsText(double timeMs) {
    const double seconds = std::isfinite(timeMs) ? std::max(0.0, timeMs) / 1000.0 : 0.0;
    const auto whole = static_cast<long long>(std::llround(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace orvelle
