/*
 * Converts between seconds after midnight and 12-hour clock text, and finds a start time in
 * recorded GPS dates. Formatting accepts any count of seconds and folds it into one day, whereas
 * parsing rejects what it cannot read instead of correcting it.
 */
#include "overlays/model/endurance_clock_time.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr qsizetype kLongestClockText = 64;

}  // namespace

QString formatClockTime12h(int64_t seconds) {
    // In C++ the remainder keeps the sign of the dividend, so a day is added and the remainder
    // taken again: -1 becomes 86399, which reads 11:59:59 PM.
    const int64_t ofDay = ((seconds % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    const int64_t hour = ofDay / 3600;
    // Hours 0 and 12 both show as 12; hour 13 shows as 1.
    const int64_t shownHour = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2:%3 %4")
        .arg(shownHour)
        .arg((ofDay / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(ofDay % 60, 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

std::optional<int> parseClockTime12h(QStringView text) {
    // Checked first, so an overlong text is neither copied nor run through the pattern.
    if (text.size() > kLongestClockText) {
        return std::nullopt;
    }
    // [0-9], not \d: \d also takes the digits of other scripts, which toInt would not read.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([0-9]{1,2})\\s*:\\s*([0-9]{2})(?:\\s*:\\s*([0-9]{2}))?\\s*([AaPp][Mm])?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text.toString());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int hour = match.capturedView(1).toInt();
    const int minute = match.capturedView(2).toInt();
    const int second = match.hasCaptured(3) ? match.capturedView(3).toInt() : 0;
    // The pattern limits only the number of digits, so 0:30, 13:00 and 9:75 get this far and are
    // rejected here.
    if (hour < 1 || hour > 12 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    // Without a suffix the captured view is empty and differs from "PM", so the time counts as
    // morning.
    const bool afternoon = match.capturedView(4).compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0;
    // The remainder turns hour 12 into 0 before the afternoon offset: 12:30:15 PM gives 12 * 3600
    // + 30 * 60 + 15 = 45015, and 12:05 am gives 300.
    return ((hour % 12) + (afternoon ? 12 : 0)) * 3600 + minute * 60 + second;
}

std::optional<int> gpsStartTimeOfDaySeconds(const TelemetryDataset& dataset) {
    if (!dataset.gps()) {
        return std::nullopt;
    }
    for (const TelemetryRawSample& sample : *dataset.gps()) {
        if (!sample.date || !std::isfinite(*sample.date)) {
            continue;
        }
        // In floating point throughout, so a date of any size cannot overflow an integer.
        const double wholeSeconds = std::floor(*sample.date / 1000.0);
        // fmod keeps the sign too: -1500 ms floors to -2 s, stays -2 here and becomes 86398 below.
        double ofDay = std::fmod(wholeSeconds, static_cast<double>(kSecondsPerDay));
        if (ofDay < 0) {
            ofDay += kSecondsPerDay;
        }
        return std::min(static_cast<int>(ofDay), static_cast<int>(kSecondsPerDay - 1));
    }
    return std::nullopt;
}

}  // namespace orvelle
