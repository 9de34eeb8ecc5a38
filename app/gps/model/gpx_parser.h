#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_version.h"
#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

// One timed position of a GPX track.
struct GpxTrackPoint {
    double lat = 0.0;             // degrees
    double lon = 0.0;             // degrees
    int64_t timeMs = 0;           // ms since 1970-01-01 UTC
    std::optional<double> ele;    // metres
    std::optional<double> speed;  // m/s

    bool operator==(const GpxTrackPoint&) const = default;
};

// The timed track points of a GPX document, sorted by time, with the document's creator and
// bounds. Immutable; the points list is shared.
struct GpxParseResult {
    SharedList<GpxTrackPoint> points = emptySharedList<GpxTrackPoint>();
    std::optional<std::string> creator;
    std::optional<double> minLat;
    std::optional<double> minLon;
    std::optional<double> maxLat;
    std::optional<double> maxLon;

    // The time of the first and of the last point; none without points.
    std::optional<int64_t> startTimeMs() const;
    std::optional<int64_t> endTimeMs() const;
    // End minus start when the end is later, else 0.
    double durationMs() const;

    // The telemetry dataset document of the track: one GPS sample per point (cts from the first
    // point, the point's date, latitude, longitude, elevation or 0, and its speed or one derived
    // from its neighbour), the video duration in seconds and frame rate 30.
    Json toTelemetryJson() const;
};

// Reads the track points of a GPX document with a few fixed tag scans, not an XML parser: the
// elements it looks for (the root's creator, the first bounds, every trkpt with its time, ele and
// speed children) are found with or without a namespace prefix, in any letter case, and
// everything else is ignored. Values are entity-decoded once; numeric character references and
// CDATA sections stay as they are. Only track points are read: waypoints and route points are
// ignored and track segments are joined, so a gap between segments is a gap in time.
//
// Stateless; never fails. A point without a readable latitude, longitude or time is skipped, as
// is a self-closing point (it has no time). Linear in the length of the text.
class GpxParser {
public:
    static GpxParseResult parse(std::string_view text);
};

// The fingerprint of one version of a GPX file (its path, size and modification time) by which
// the GPS import recognises a file it has imported before.
QString gpxFileFingerprint(const QString& path, const FileVersion& version);

}  // namespace orvelle
