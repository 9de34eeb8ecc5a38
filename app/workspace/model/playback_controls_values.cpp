/*
 * Works out, from plain playback inputs, what the strip under the picture displays.
 * buildPlaybackControlsValues is the entry: it rounds the times, decides whether seeking is
 * possible and only then collects the markers through visibleResetMarkers. Times pass through the
 * one clock formatter, so the strip and the marker tooltips read alike. Nothing is kept between
 * calls except the preset table, which is built on first use and then shared.
 */
#include "workspace/model/playback_controls_values.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace orvelle {

QString formatPlaybackClock(double ms) {
    // The finite test must come before the cast, since turning NaN or infinity into an integer is
    // undefined. The cast cuts off the fraction, so 59999 ms reads "00:59".
    const int64_t totalSeconds = std::isfinite(ms) && ms > 0.0 ? static_cast<int64_t>(ms / 1000.0) : 0;
    return QStringLiteral("%1:%2")
        .arg(totalSeconds / 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

bool sameResetMarker(const ResetMarker& a, const ResetMarker& b) {
    // Being the same within a tolerance does not chain: times 0, 0.4 and 0.8 match pairwise as
    // neighbours, but the first and last do not. It therefore cannot serve as a sort or hash
    // equality.
    return a.kind == b.kind && std::abs(a.timeMs - b.timeMs) <= kResetMarkerToleranceMs;
}

bool holdsResetPoint(const std::vector<double>& pointsMs, double ms) {
    return std::any_of(pointsMs.begin(), pointsMs.end(),
                       [ms](double point) { return std::abs(point - ms) <= kResetMarkerToleranceMs; });
}

ResetMarkerLook resetMarkerLook(ResetMarkerKind kind) {
    switch (kind) {
        case ResetMarkerKind::trip:
            return {QStringLiteral("T"), QStringLiteral("Trip"), 0xFF22D3EE};
        case ResetMarkerKind::enduranceOdo:
            return {QStringLiteral("O"), QStringLiteral("ODO"), 0xFFF59E0B};
        case ResetMarkerKind::enduranceRt:
            return {QStringLiteral("R"), QStringLiteral("RT"), 0xFF4ADE80};
    }
    // Reached only by a value outside the enum; it gives empty texts and colour 0.
    return {};
}

QString resetMarkerKindName(ResetMarkerKind kind) {
    switch (kind) {
        case ResetMarkerKind::trip:
            return QStringLiteral("trip");
        case ResetMarkerKind::enduranceOdo:
            return QStringLiteral("enduranceOdo");
        case ResetMarkerKind::enduranceRt:
            return QStringLiteral("enduranceRt");
    }
    return {};
}

QString resetMarkerKey(const ResetMarker& marker) {
    return QStringLiteral("reset-marker-%1-%2")
        .arg(resetMarkerKindName(marker.kind))
        .arg(static_cast<qint64>(std::llround(marker.timeMs)));
}

QString resetMarkerTooltip(const ResetMarker& marker) {
    // The time is rounded before the clock cuts it to seconds, as the position text is: 59999.6 ms
    // becomes 60000 and reads "01:00", not "00:59".
    return resetMarkerLook(marker.kind).label + QStringLiteral(" reset marker at ") +
           formatPlaybackClock(static_cast<double>(std::llround(marker.timeMs))) +
           QStringLiteral("\nTap: jump to marker\nLong-press: remove marker");
}

std::vector<ResetMarker> visibleResetMarkers(const ResetMarkerSources& sources, double durationMs) {
    std::vector<ResetMarker> markers;
    const auto add = [&markers, durationMs](const std::vector<double>* points, bool shown, ResetMarkerKind kind) {
        if (!shown || !points) {
            return;
        }
        for (double ms : *points) {
            // Both ends count as visible. A NaN time fails the comparison and is dropped, which
            // the sort below relies on for a consistent order.
            if (ms >= 0.0 && ms <= durationMs) {
                markers.push_back({kind, ms});
            }
        }
    };
    // Counts hidden kinds and points out of range too, so it is an upper bound and the list never
    // has to grow while filling.
    const std::size_t total = (sources.tripMs ? sources.tripMs->size() : 0) +
                              (sources.odoMs ? sources.odoMs->size() : 0) + (sources.rtMs ? sources.rtMs->size() : 0);
    markers.reserve(total);
    add(sources.tripMs, sources.showTrip, ResetMarkerKind::trip);
    add(sources.odoMs, sources.showOdo, ResetMarkerKind::enduranceOdo);
    add(sources.rtMs, sources.showRt, ResetMarkerKind::enduranceRt);
    // The order at equal times comes from the order of the three calls above together with a
    // stable sort; changing either one loses it.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const ResetMarker& a, const ResetMarker& b) { return a.timeMs < b.timeMs; });
    return markers;
}

const std::vector<CanvasPreset>& canvasPresets() {
    // kLandscapeCanvasPresetEnd indexes into this order: 0 to 6 are "Original" and the landscape
    // shapes, 7 to 10 the upright ones. A landscape shape added here has to raise that constant as
    // well. Aspects are whole numbers, hence 235 : 100 for "2.35:1".
    static const std::vector<CanvasPreset> presets = {
        {QStringLiteral("Original"), 0, 0, kSourceCanvasPresetId},
        {QStringLiteral("16:9"), 16, 9, "landscape"},
        {QStringLiteral("4:3"), 4, 3, "classic"},
        {QStringLiteral("2.35:1"), 235, 100, "cinemaWide"},
        {QStringLiteral("21:9"), 21, 9, "cinema"},
        {QStringLiteral("2:1"), 2, 1, "twoOne"},
        {QStringLiteral("1.85:1"), 185, 100, "cinemaFlat"},
        {QStringLiteral("9:16"), 9, 16, "vertical"},
        {QStringLiteral("3:4"), 3, 4, "threeFour"},
        {QStringLiteral("4:5"), 4, 5, "portrait"},
        {QStringLiteral("1:1"), 1, 1, "square"},
    };
    return presets;
}

QString currentCanvasName(const ProjectCanvas& canvas) {
    if (canvas.presetId == kSourceCanvasPresetId) {
        return QStringLiteral("Original");
    }
    for (const CanvasPreset& preset : canvasPresets()) {
        // Compares the two numbers, not their ratio: a 1920 : 1080 canvas does not match 16 : 9
        // and reads "1920:1080".
        if (preset.presetId != kSourceCanvasPresetId && preset.aspectWidth == canvas.aspectWidth &&
            preset.aspectHeight == canvas.aspectHeight) {
            return preset.label;
        }
    }
    return QStringLiteral("%1:%2").arg(canvas.aspectWidth).arg(canvas.aspectHeight);
}

bool canvasPresetChecked(const CanvasPreset& preset, const ProjectCanvas& canvas) {
    if (preset.presetId == kSourceCanvasPresetId) {
        return canvas.presetId == kSourceCanvasPresetId;
    }
    return preset.aspectWidth == canvas.aspectWidth && preset.aspectHeight == canvas.aspectHeight;
}

std::optional<NormalizedRect> zoomedCropRect(const NormalizedRect& rect, double factor) {
    if (!std::isfinite(factor)) {
        return std::nullopt;
    }
    const double f = std::clamp(factor, 0.2, 5.0);
    // Each side is limited by itself, so reaching a limit changes the shape: 0.8 x 0.4 with factor
    // 2 becomes 1.0 x 0.8.
    const double width = std::clamp(rect.width * f, 0.05, 1.0);
    const double height = std::clamp(rect.height * f, 0.05, 1.0);
    return NormalizedRect{rect.centerX() - width / 2.0, rect.centerY() - height / 2.0, width, height};
}

int nextQuarterTurn(int64_t degrees) {
    // The remainder keeps the sign of a negative angle: -200 gives -110, which the next line lifts
    // to 250.
    const int64_t turned = (degrees + 90) % 360;
    return static_cast<int>(turned < 0 ? turned + 360 : turned);
}

PlaybackControlsValues buildPlaybackControlsValues(const PlaybackControlsInputs& inputs) {
    PlaybackControlsValues values;
    const double duration = std::isfinite(inputs.durationMs) ? std::round(inputs.durationMs) : 0.0;
    const double position = std::isfinite(inputs.positionMs) ? std::round(inputs.positionMs) : 0.0;
    values.controlsEnabled = inputs.hasVideo && !inputs.preparing;
    values.canSeek = values.controlsEnabled && duration > 0.0;
    values.positionText = formatPlaybackClock(position);
    values.durationText = formatPlaybackClock(duration);
    // Without seeking, the slider keeps its defaults and the markers stay empty. Inside, duration
    // is above 0, which the clamp needs for its bounds to be in order; a duration of 0.4 ms has
    // already rounded to 0 and does not get here.
    if (values.canSeek) {
        values.sliderMaximum = static_cast<int64_t>(duration);
        values.sliderValue = static_cast<int64_t>(std::clamp(position, 0.0, duration));
        values.markers = visibleResetMarkers(inputs.markers, duration);
    }
    if (inputs.canvas) {
        values.canvasName = currentCanvasName(*inputs.canvas);
    }
    return values;
}

}  // namespace orvelle
