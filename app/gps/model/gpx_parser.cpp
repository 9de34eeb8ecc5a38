/*
 * Reads GPX text by scanning for tags and turns the track points into the telemetry JSON form used
 * for GPS samples. Parsing collects the usable points, sorts them by time and then fills the
 * bounds from the file or from the points. The start, end, duration and derived speeds all rely on
 * that time order. A point lacking a usable position or time is skipped without failing the parse,
 * so text with no usable points gives an empty list.
 */
#include "gps/model/gpx_parser.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/iso_date_time.h"
#include "core/json_read.h"
#include "gps/model/gpx_tag_scan.h"
#include "telemetry/model/telemetry_derived_series.h"

namespace orvelle {

namespace {

// A number that is not finite ("NaN", "Infinity") counts as no number: it would reach the
// dataset, whose JSON cannot carry it, and the bounds.
std::optional<double> finiteNumber(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::optional<double> number = parseDoubleText(*text);
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return number;
}

// Invalid UTF-8 becomes U+FFFD, so the creator can be stored and written as JSON text.
std::string validUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Latitude, longitude and time are required, because a sample cannot be placed without them.
// Elevation and speed stay optional, and a bad value there drops just that value, not the point.
std::optional<GpxTrackPoint> readTrackPoint(std::string_view attributes, std::string_view content) {
    const std::optional<double> lat = finiteNumber(gpxAttributeValue(attributes, "lat"));
    const std::optional<double> lon = finiteNumber(gpxAttributeValue(attributes, "lon"));
    const std::optional<std::string> timeText = gpxChildText(content, "time");
    if (!lat || !lon || !timeText) {
        return std::nullopt;
    }
    // Text that is present but does not parse as a date drops the point, the same as a missing
    // time.
    const std::optional<int64_t> timeMs = isoDateTimeToEpochMs(*timeText);
    if (!timeMs) {
        return std::nullopt;
    }
    return GpxTrackPoint{*lat, *lon, *timeMs, finiteNumber(gpxChildText(content, "ele")),
                         finiteNumber(gpxChildText(content, "speed"))};
}

std::vector<GpxTrackPoint> readTrackPoints(std::string_view text) {
    std::vector<GpxTrackPoint> points;
    std::size_t position = 0;
    while (const auto open = findGpxOpenTag(text, position, "trkpt")) {
        // A self-closing point has no content and so no time. Searching on for a closing tag would
        // take the next point's content and swallow that point.
        if (!open->attributes.empty() && open->attributes.back() == '/') {
            position = open->end;
            continue;
        }
        // Without a closing tag after this point, none follows a later one: stop instead of
        // reading the rest of the text again for every point.
        const auto close = findGpxCloseTag(text, open->end, "trkpt");
        if (!close) {
            break;
        }
        if (auto point = readTrackPoint(open->attributes, text.substr(open->end, close->begin - open->end))) {
            points.push_back(*point);
        }
        // Continuing after the closing tag keeps the scan moving forward and out of the content
        // just read.
        position = close->end;
    }
    // Files may list points out of order, and the first and last entries are later taken as start
    // and end. The stable sort keeps points of equal time in file order.
    std::stable_sort(points.begin(), points.end(),
                     [](const GpxTrackPoint& a, const GpxTrackPoint& b) { return a.timeMs < b.timeMs; });
    return points;
}

// The bounds attribute when it is a number, else the extreme of the points.
std::optional<double> boundOr(std::string_view boundsAttributes, std::string_view name,
                              const std::vector<GpxTrackPoint>& points, double GpxTrackPoint::*coordinate,
                              bool smallest) {
    // Each bound is decided on its own, so a file giving just "minlat" still gets the other three
    // from its points. A given number is used as it stands, even if the points reach beyond it.
    if (auto given = finiteNumber(gpxAttributeValue(boundsAttributes, name))) {
        return given;
    }
    if (points.empty()) {
        return std::nullopt;
    }
    double extreme = points.front().*coordinate;
    for (const GpxTrackPoint& point : points) {
        extreme = smallest ? std::min(extreme, point.*coordinate) : std::max(extreme, point.*coordinate);
    }
    return extreme;
}

// Metres per second from the distance to the previous point; the first point has none and uses the
// next one, so the first two derived speeds are equal. Points 20 m and 4 s apart give 5. The index
// must lie within the list.
double derivedSpeed(const std::vector<GpxTrackPoint>& points, std::size_t index) {
    if (points.size() < 2) {
        return 0.0;
    }
    const GpxTrackPoint& point = points[index];
    const GpxTrackPoint& neighbour = points[index == 0 ? 1 : index - 1];
    const double dtMs = std::abs(static_cast<double>(point.timeMs) - static_cast<double>(neighbour.timeMs));
    // Points sharing one time would divide by zero, so their speed is 0.
    if (dtMs <= 0.0) {
        return 0.0;
    }
    return haversineMeters(neighbour.lat, neighbour.lon, point.lat, point.lon) / (dtMs / 1000.0);
}

}  // namespace

// The earliest time, since parse has sorted the points; none for an empty list.
std::optional<int64_t> GpxParseResult::startTimeMs() const {
    return points->empty() ? std::nullopt : std::optional<int64_t>(points->front().timeMs);
}

std::optional<int64_t> GpxParseResult::endTimeMs() const {
    return points->empty() ? std::nullopt : std::optional<int64_t>(points->back().timeMs);
}

double GpxParseResult::durationMs() const {
    const auto start = startTimeMs();
    const auto end = endTimeMs();
    // A single point, or points that all share one time, has no length.
    if (!start || !end || *end <= *start) {
        return 0.0;
    }
    // Converting before subtracting avoids integer overflow between times at far ends of the
    // range.
    return static_cast<double>(*end) - static_cast<double>(*start);
}

Json GpxParseResult::toTelemetryJson() const {
    Json samples = Json::array();
    const std::vector<GpxTrackPoint>& list = *points;
    if (!list.empty()) {
        const double start = static_cast<double>(list.front().timeMs);
        // Reserving needs the underlying array, which the JSON value exposes only by reference.
        samples.get_ref<Json::array_t&>().reserve(list.size());
        for (std::size_t index = 0; index < list.size(); ++index) {
            const GpxTrackPoint& point = list[index];
            const double date = static_cast<double>(point.timeMs);
            Json sample = Json::object();
            // Sample time counts in ms from the first point, so it starts at 0 and never
            // decreases, while "date" keeps the absolute time.
            sample["cts"] = date - start;
            sample["date"] = date;
            // The order is fixed: latitude, longitude, elevation, speed. A missing elevation
            // becomes 0, whereas a missing speed is derived from the neighbouring point. A
            // recorded speed of 0 is kept, because the test is for presence, not value.
            sample["value"] = Json::array({point.lat, point.lon, point.ele.value_or(0.0),
                                           point.speed ? *point.speed : derivedSpeed(list, index)});
            samples.push_back(std::move(sample));
        }
    }
    Json document = Json::object();
    // The duration is in seconds here, although the sample times are in milliseconds: 90,000 ms is
    // written as 90.
    document["video"] = Json{{"duration", durationMs() / 1000.0}, {"frameRate", 30.0}};
    document["streams"] = Json{{"gps", std::move(samples)}};
    return document;
}

GpxParseResult GpxParser::parse(std::string_view text) {
    GpxParseResult result;
    if (const auto root = findGpxOpenTag(text, 0, "gpx")) {
        if (auto creator = gpxAttributeValue(root->attributes, "creator")) {
            result.creator = validUtf8(*creator);
        }
    }
    std::vector<GpxTrackPoint> points = readTrackPoints(text);
    const auto bounds = findGpxOpenTag(text, 0, "bounds");
    // Without a bounds tag the attributes are empty, so the lookups find nothing and the points
    // decide.
    const std::string_view boundsAttributes = bounds ? bounds->attributes : std::string_view();
    result.minLat = boundOr(boundsAttributes, "minlat", points, &GpxTrackPoint::lat, true);
    result.minLon = boundOr(boundsAttributes, "minlon", points, &GpxTrackPoint::lon, true);
    result.maxLat = boundOr(boundsAttributes, "maxlat", points, &GpxTrackPoint::lat, false);
    result.maxLon = boundOr(boundsAttributes, "maxlon", points, &GpxTrackPoint::lon, false);
    // The points are moved out here, so this must stay after the four bounds that read them.
    result.points = makeSharedList(std::move(points));
    return result;
}

// Built from the path and version passed in, with no need for the parsed text.
QString gpxFileFingerprint(const QString& path, const FileVersion& version) {
    return fileVersionDigest(path, version);
}

}  // namespace orvelle
