#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gps/model/gps_telemetry_match.h"
#include "project/model/gps_asset.h"

namespace orvelle {

// The texts the GPS match and GPS source dialogs show. Pure functions of their inputs.

// "m:ss" below an hour, else "h:mm:ss", of the duration rounded to whole seconds (halves away
// from zero). A negative duration, or one that is not a number, reads "0:00".
std::string formatGpsDuration(double durationMs);

// The file name of a path (after the last slash or backslash), or "GPS data" when that is empty.
std::string fileNameOrGpsData(std::string_view path);

// The name of a GPS source: "GPS data" without an asset, its display name when it has a non-empty
// one, else its file's name.
std::string gpsName(const GpsAsset* asset);

// "Embedded video GPS" for an asset made from a video's own GPS, "GPX file" otherwise (also
// without an asset).
std::string gpsSourceKindLabel(const GpsAsset* asset);

// The UTC time as "YYYY-MM-DDThh:mm:ss.mmmZ", whole seconds without the fraction.
std::string isoUtcFromEpochMs(int64_t epochMs);

// How much of the match's clip the overlap covers: "full clip coverage" from 98 % on, else
// "<n>% clip coverage"; "partial coverage" for a clip without duration.
std::string gpsMatchCoverageText(const GpsTelemetryMatch& match);

// The length of GPS time the matches cover, overlapping spans counted once.
double mergedSpanLength(const std::vector<GpsTelemetryMatch>& matches);

// The summary lines above the list of matches.
struct GpsMatchSummary {
    // The distinct GPS sources in order of first appearance, joined with ", ".
    std::string gpsNames;
    // "<n> video(s) · <total> total": distinct clips and the summed overlaps.
    std::string matchesText;
    // Only for matches of a single GPS asset: what of its track no match covers,
    // "<duration> stays in GPS lane", or "None".
    std::optional<std::string> leftoverText;
};
GpsMatchSummary gpsMatchSummary(const std::vector<GpsTelemetryMatch>& matches);

}  // namespace orvelle
