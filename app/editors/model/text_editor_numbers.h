#pragma once

#include <optional>

#include <QString>

namespace orvelle {

// The texts and parsing of the text editor's number fields. The size field shows a text size of
// 1..100 for a stored fraction of the frame height in 0.02..0.2; the seconds field shows stored
// milliseconds as seconds.

inline constexpr double kFontSizeMinFraction = 0.02;
inline constexpr double kFontSizeMaxFraction = 0.2;
inline constexpr double kFontSizeMinDisplay = 1.0;
inline constexpr double kFontSizeMaxDisplay = 100.0;

// The size field's message for a text it cannot take.
QString fontSizeRangeMessage();

// A typed number: trimmed, every comma read as a decimal point, then parsed in the C locale's
// plain decimal syntax (no hexadecimal, no locale grouping). None when it does not parse or is not
// finite; the caller checks its own range.
std::optional<double> parseEditorNumber(const QString& text);

// 1..100 for a fraction of min..max; a fraction outside (or NaN) shows at the nearest end (NaN at
// the smallest size).
double fontSizeDisplayValue(double fraction, double min = kFontSizeMinFraction, double max = kFontSizeMaxFraction);
// min..max for a display value; 1 and 100 map exactly onto the ends.
double fontSizeFraction(double displayValue, double min = kFontSizeMinFraction, double max = kFontSizeMaxFraction);
// The display value of a fraction as text: whole when integral, else at most 2 decimals.
QString fontSizeText(double fraction, double min = kFontSizeMinFraction, double max = kFontSizeMaxFraction);

// Seconds for milliseconds: whole when integral, else at most 3 decimals (1500 -> "1.5").
QString formatSecondsFromMs(int ms);
// "Enter 0.1–300 seconds" for 100..300000.
QString secondsRangeMessage(int minMs, int maxMs);
// Typed seconds as milliseconds: rounded half away from zero, kept in minMs..maxMs.
int secondsToMs(double seconds, int minMs, int maxMs);

// `value` with `decimals` digits after the point, trailing zeros and then a trailing point
// removed ("28.50" -> "28.5", "100.00" -> "100").
QString decimalsWithoutTrailingZeros(double value, int decimals);

}  // namespace orvelle
