/*
 * Turns the compositor's stats map into text for the composition harness. Numbers pass through one
 * reader that yields an optional, and the two small formatters print a dash for an empty one, so a
 * stat that is absent or of another type still leaves the status lines whole. The log-line helper
 * skips that reader and prints the held value through the shared value formatter.
 */
#include "main/model/composition_smoke_status.h"

#include "main/model/harness_value_text.h"

#include <cmath>
#include <optional>

namespace orvelle {

namespace {

// Three ticks come to about 50.1 ms, so 49.9 reads OK while 50.4 reads OVER 50ms.
constexpr double kSmokeBoundaryLimitMs = 3 * 16.7;

// The stat may be held as a double or as either integer width, so each is tried in turn and
// widened to double; a bool or string counts as no number.
std::optional<double> smokeStatNumber(const channels::EncodableMap& stats, const char* key) {
    const auto found = stats.find(key);
    if (found == stats.end()) {
        return std::nullopt;
    }
    const channels::EncodableValue& value = found->second;
    if (const auto* real = value.getIf<double>()) {
        return *real;
    }
    if (const auto* whole = value.getIf<int32_t>()) {
        return *whole;
    }
    if (const auto* wide = value.getIf<int64_t>()) {
        return static_cast<double>(*wide);
    }
    return std::nullopt;
}

QString smokeOneDecimal(const std::optional<double>& value) {
    return value ? QString::number(*value, 'f', 1) : QStringLiteral("-");
}

// The cast drops the fraction instead of rounding, so 2.9 prints as 2.
QString smokeWhole(const std::optional<double>& value) {
    return value ? QString::number(static_cast<qint64>(*value)) : QStringLiteral("-");
}

}  // namespace

QString compositionSmokeStatValue(const channels::EncodableMap& stats, const char* key) {
    const auto found = stats.find(key);
    return found == stats.end() ? QStringLiteral("null") : harnessValueText(found->second);
}

QString compositionSmokeStatusText(const channels::EncodableMap& stats) {
    // With no interval reported the verdict is still OK, next to a dash for the value.
    const std::optional<double> boundary = smokeStatNumber(stats, "maxBoundaryIntervalMs");
    // A NaN interval is over the limit too.
    const bool withinLimit = !boundary || *boundary <= kSmokeBoundaryLimitMs;
    const auto audio = stats.find("audioClock");
    const bool audioMaster = audio != stats.end() && audio->second == channels::EncodableValue(true);
    const auto layers = stats.find("activeLayerIds");
    return QStringLiteral("boundaries crossed: ") + smokeWhole(smokeStatNumber(stats, "boundaryCrossings")) +
           QStringLiteral("   max boundary interval: ") + smokeOneDecimal(boundary) + QStringLiteral(" ms (") +
           (withinLimit ? QStringLiteral("OK") : QStringLiteral("OVER 50ms")) +
           QStringLiteral(")   max steady interval: ") +
           smokeOneDecimal(smokeStatNumber(stats, "maxSteadyIntervalMs")) + QStringLiteral(" ms   held ticks: ") +
           smokeWhole(smokeStatNumber(stats, "heldFrameTicks")) + QStringLiteral("\nclock: ") +
           (audioMaster ? QStringLiteral("audio-master") : QStringLiteral("host-time (silent)")) +
           QStringLiteral("   audio underrun frames: ") + smokeWhole(smokeStatNumber(stats, "audioUnderrunFrames")) +
           QStringLiteral("   active layers: ") +
           (layers == stats.end() ? QStringLiteral("[]") : harnessValueText(layers->second));
}

}  // namespace orvelle
