/*
 * Builds the display texts for GPS sources and their matches from plain values, keeping no state.
 * The summary reuses the name, overlap and duration helpers, so a source or a length reads the
 * same wherever it appears. Millisecond arithmetic on epoch times saturates instead of wrapping.
 */
#include "gps/model/gps_detail_texts.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "core/clamp.h"
#include "core/path_names.h"
#include "gps/model/embedded_gps_track.h"

namespace orvelle {

namespace {

constexpr const char* kGpsData = "GPS data";

// Ends in the wrong order count as no overlap, so they cannot reduce a total.
int64_t overlapMs(const GpsTelemetryMatch& match) {
    return std::max<int64_t>(0, saturatingSubtract(match.overlapEndEpochMs, match.overlapStartEpochMs));
}

}  // namespace

std::string formatGpsDuration(double durationMs) {
    // Rounding comes before the split into units so that a carry reaches the minutes: 59,600 ms
    // becomes 60 s and reads "1:00", not "0:60". Infinite durations are replaced by 0 here, just
    // like NaN.
    const double rounded = std::isfinite(durationMs) ? std::round(durationMs / 1000.0) : 0.0;
    const int64_t seconds = std::max<int64_t>(0, saturatingInt64(rounded));
    const int64_t hours = seconds / 3600;
    const int64_t minutes = seconds % 3600 / 60;
    const int64_t rest = seconds % 60;
    char text[48];
    if (hours == 0) {
        std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
    } else {
        // 3,725,000 ms is 3725 s, giving 1, 2 and 5, shown as "1:02:05".
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes), static_cast<long long>(rest));
    }
    return text;
}

std::string fileNameOrGpsData(std::string_view path) {
    std::string name = fileNameFromPath(path);
    return name.empty() ? std::string(kGpsData) : name;
}

std::string gpsName(const GpsAsset* asset) {
    if (!asset) {
        return kGpsData;
    }
    if (asset->displayName && !asset->displayName->empty()) {
        return *asset->displayName;
    }
    return fileNameOrGpsData(asset->filePath);
}

std::string gpsSourceKindLabel(const GpsAsset* asset) {
    // The key decides, not the file path or the creator; an asset without a key counts as a GPX
    // file.
    const bool embedded = asset && asset->telemetrySidecarKey && isEmbeddedGpsSidecarKey(*asset->telemetrySidecarKey);
    return embedded ? "Embedded video GPS" : "GPX file";
}

std::string isoUtcFromEpochMs(int64_t epochMs) {
    QString text = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODateWithMs);
    // Only an all-zero fraction is cut: "10:00:05.000Z" becomes "10:00:05Z", while "10:00:05.250Z"
    // stays as it is.
    const qsizetype whole = text.indexOf(QStringLiteral(".000Z"));
    if (whole >= 0) {
        text.replace(whole, 5, QStringLiteral("Z"));
    }
    return text.toStdString();
}

std::string gpsMatchCoverageText(const GpsTelemetryMatch& match) {
    const double clipMs =
        match.videoClip ? std::max(0.0, match.videoClip->sourceOutMs - match.videoClip->sourceInMs) : 0.0;
    // This guards the division below, and the negated comparison also catches a NaN length.
    if (!(clipMs > 0.0)) {
        return "partial coverage";
    }
    // An overlap of 4,500 ms on a 6,000 ms clip gives 0.75 and "75% clip coverage". The clamp
    // holds the ratio at 1 when rounding to whole milliseconds made the overlap slightly longer
    // than the clip.
    const double ratio = clampDouble(static_cast<double>(overlapMs(match)) / clipMs, 0.0, 1.0);
    if (ratio >= 0.98) {
        return "full clip coverage";
    }
    return std::to_string(static_cast<int>(std::round(ratio * 100.0))) + "% clip coverage";
}

double mergedSpanLength(const std::vector<GpsTelemetryMatch>& matches) {
    std::vector<std::pair<double, double>> spans;
    spans.reserve(matches.size());
    for (const GpsTelemetryMatch& match : matches) {
        spans.emplace_back(match.gpsSourceInMs, match.gpsSourceOutMs);
    }
    if (spans.empty()) {
        return 0.0;
    }
    // Sorting by start lets one pass merge the spans, since a later span can then only extend the
    // current one or begin after it.
    std::sort(spans.begin(), spans.end());
    double total = 0.0;
    double start = spans.front().first;
    double end = spans.front().second;
    for (std::size_t index = 1; index < spans.size(); ++index) {
        // Spans 0-10, 5-20 and 30-40 merge to 0-20 and 30-40, a length of 30. Spans that only
        // touch are joined, which leaves the sum unchanged.
        if (spans[index].first > end) {
            total += end - start;
            start = spans[index].first;
            end = spans[index].second;
        } else {
            end = std::max(end, spans[index].second);
        }
    }
    // The last open span is not yet in the total, because the loop adds a span only when a gap
    // follows it.
    return total + (end - start);
}

GpsMatchSummary gpsMatchSummary(const std::vector<GpsTelemetryMatch>& matches) {
    GpsMatchSummary summary;
    std::vector<const GpsAsset*> assets;
    std::set<std::string> assetIds;
    std::set<std::string> clipIds;
    int64_t totalMs = 0;
    for (const GpsTelemetryMatch& match : matches) {
        // The set only detects repeats, while the vector keeps the order of first appearance,
        // which the set would lose. The raw pointers stay valid because the matches hold the
        // assets.
        if (match.gpsAsset && assetIds.insert(match.gpsAsset->assetId).second) {
            assets.push_back(match.gpsAsset.get());
        }
        if (match.videoClip) {
            clipIds.insert(match.videoClip->clipId);
        }
        // Overlaps are added per match, so two sources over the same stretch of a clip count twice
        // here, unlike in mergedSpanLength.
        totalMs = saturatingAdd(totalMs, overlapMs(match));
    }
    for (const GpsAsset* asset : assets) {
        summary.gpsNames += (summary.gpsNames.empty() ? "" : ", ") + gpsName(asset);
    }
    summary.matchesText = std::to_string(clipIds.size()) + (clipIds.size() == 1 ? " video" : " videos") + " · " +
                          formatGpsDuration(static_cast<double>(totalMs)) + " total";
    // The matched spans are measured from their own track's start, so merging them makes sense for
    // one asset only.
    if (assets.size() == 1) {
        const GpsAsset& asset = *assets.front();
        double spanMs = 0.0;
        if (asset.startEpochMs && asset.endEpochMs && *asset.startEpochMs < *asset.endEpochMs) {
            spanMs = static_cast<double>(saturatingSubtract(*asset.endEpochMs, *asset.startEpochMs));
        }
        // A track of 60,000 ms with 45,000 ms matched leaves 15,000 ms, shown as "0:15 stays in
        // GPS lane". An asset without a usable time range has span 0 and so reads "None".
        const double leftoverMs = std::max(0.0, spanMs - mergedSpanLength(matches));
        summary.leftoverText = leftoverMs > 1.0 ? formatGpsDuration(leftoverMs) + " stays in GPS lane" : "None";
    }
    return summary;
}

}  // namespace orvelle
