#include "editors/model/text_editor_numbers.h"

#include <cmath>

#include "core/clamp.h"
#include "core/json_read.h"
#include "core/number_format.h"

namespace orvelle {

QString fontSizeRangeMessage() {
    return QStringLiteral("Enter 1\u2013100");
}

std::optional<double> parseEditorNumber(const QString& text) {
    QString normalized = text.trimmed();
    normalized.replace(QLatin1Char(','), QLatin1Char('.'));
    // parseDoubleText reads with std::from_chars: the C locale's decimal form only, so "0x10"
    // fails; it does read "inf" and "nan", which the finiteness check turns away.
    const std::optional<double> number = parseDoubleText(normalized.toStdString());
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

double fontSizeDisplayValue(double fraction, double min, double max) {
    const double share = (fraction - min) / (max - min);
    // A NaN share shows as the smallest size rather than the largest.
    return (std::isnan(share) ? 0.0 : clampDouble(share, 0.0, 1.0)) * 99.0 + 1.0;
}

double fontSizeFraction(double displayValue, double min, double max) {
    // Weighted between the ends, so 1 and 100 give exactly min and max.
    const double share = (displayValue - 1.0) / 99.0;
    return clampDouble(min * (1.0 - share) + max * share, min, max);
}

QString decimalsWithoutTrailingZeros(double value, int decimals) {
    QString text = QString::fromStdString(formatFixed(value, decimals));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

QString fontSizeText(double fraction, double min, double max) {
    const double display = fontSizeDisplayValue(fraction, min, max);
    if (display == std::floor(display)) {
        return QString::number(static_cast<int>(display));
    }
    return decimalsWithoutTrailingZeros(display, 2);
}

QString formatSecondsFromMs(int ms) {
    if (ms % 1000 == 0) {
        return QString::number(ms / 1000);
    }
    return decimalsWithoutTrailingZeros(ms / 1000.0, 3);
}

QString secondsRangeMessage(int minMs, int maxMs) {
    return QStringLiteral("Enter ") + formatSecondsFromMs(minMs) + QChar(0x2013) + formatSecondsFromMs(maxMs) +
           QStringLiteral(" seconds");
}

int secondsToMs(double seconds, int minMs, int maxMs) {
    // std::round rounds halves away from zero.
    return static_cast<int>(clampDouble(std::round(seconds * 1000.0), minMs, maxMs));
}

}  // namespace orvelle
