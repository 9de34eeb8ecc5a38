// A GPX file as any logger or website writes it. The reader never fails: whatever it keeps is a
// list of real positions in time order, and the track's telemetry document is written whole.
#include <cmath>

#include "fuzz_support.h"
#include "gps/model/gpx_parser.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const GpxParseResult result = GpxParser::parse(fuzz::bytesOf(data, size));
    const auto& points = *result.points;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].lat) || !std::isfinite(points[i].lon)) {
            fuzz::propertyFailed("a kept point has no real position", std::to_string(points[i].lat),
                                 std::to_string(points[i].lon));
        }
        if (i > 0 && points[i].timeMs < points[i - 1].timeMs) {
            fuzz::propertyFailed("the points are not in time order", std::to_string(points[i - 1].timeMs),
                                 std::to_string(points[i].timeMs));
        }
    }
    // The document goes into the project file: its text must be writable.
    (void)result.toTelemetryJson().dump();
    return 0;
}
