#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace orvelle {

class TelemetryDataset;

// The endurance dash's clock start as a time of day, in whole seconds after midnight (UTC, no
// time-zone adjustment), and its 12-hour text.

// "h:mm:ss AM" / "h:mm:ss PM" of `seconds` taken modulo a day (0 reads 12:00:00 AM).
QString formatClockTime12h(int64_t seconds);

// "4:35 pm", "12:30:15 PM", "9:05" (AM): hour 1..12, minute and second 0..59. None for anything
// else, for text longer than 64 characters and for digits other than ASCII ones.
std::optional<int> parseClockTime12h(QStringView text);

// The time of day of the first raw GPS sample that carries a finite date, 0..86399; none when no
// sample has one. Dates before 1970 still give a time of the day.
std::optional<int> gpsStartTimeOfDaySeconds(const TelemetryDataset& dataset);

}  // namespace orvelle
