/*
 * Formats the reframe controls' status, hint and number texts from plain values, without state.
 * The status and hint texts test their cases in order of priority, and the hint reuses the clock
 * format for the keyframe's time.
 */
#include "editors/model/reframe_control_texts.h"

#include <cmath>

#include "core/clamp.h"

namespace orvelle {

QString formatKeyframeClock(double timeMs) {
    const double seconds = std::isnan(timeMs) ? 0.0 : std::max(0.0, timeMs / 1000.0);
    // Rounds down, so 59,999 ms reads 0:59 and not 1:00.
    const int64_t whole = saturatingInt64(std::floor(seconds));
    // Minutes do not roll over into hours: 3,600,000 ms reads 60:00.
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString reframeKeyframeStatusText(std::size_t keyframeCount, bool highlighted) {
    // Highlighting wins over the count, which is not looked at in this case.
    if (highlighted) {
        return QStringLiteral("Editing keyframe");
    }
    if (keyframeCount > 0) {
        return QStringLiteral("%1 keyframe%2").arg(keyframeCount).arg(keyframeCount == 1 ? "" : "s");
    }
    return QStringLiteral("Static view");
}

QString insta360ReframeHintText(std::size_t keyframeCount, std::optional<double> highlightedOffsetMs) {
    // Tested first, so a clip without keyframes gets the starting hint even if an offset is
    // passed.
    if (keyframeCount == 0) {
        return QStringLiteral(
            "Drag to pan · scroll to zoom · Shift+drag to roll. Your first move starts a keyframe; add more with ◆.");
    }
    if (highlightedOffsetMs) {
        return QStringLiteral("Editing the keyframe at %1 · drag adjusts it, ◆ adds a new one.")
            .arg(formatKeyframeClock(*highlightedOffsetMs));
    }
    return QStringLiteral("Drag to adjust the highlighted keyframe · ◆ adds a new one.");
}

QString reframeValueText(double value, int decimals, const QString& suffix) {
    // The dash stands alone; the suffix is dropped with the number.
    if (!std::isfinite(value)) {
        return QStringLiteral("—");
    }
    if (decimals == 0) {
        // std::lround keeps -0.4 from reading "-0".
        return QString::number(std::lround(value)) + suffix;
    }
    return QString::number(value, 'f', decimals) + suffix;
}

}  // namespace orvelle
