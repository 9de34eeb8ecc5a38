#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/shared_list.h"

namespace orvelle {

// One timed sample of any telemetry stream. GPS components are latitude and longitude in
// degrees, altitude in metres and ground speed in m/s, then whatever the producer adds (index 7
// precision, index 8 lock); accl and grav carry x, y, z in g or in m/s².
struct TelemetryRawSample {
    double cts = 0.0;            // milliseconds from the start of the video
    std::vector<double> value;   // the components
    std::optional<double> date;  // wall-clock milliseconds since the Unix epoch (UTC)

    // One sample object of the dataset document. Throws StrictReadError when `cts` is not a
    // number, `value` not a list or one of its elements neither a number nor null (null reads
    // as 0). A `date` that is neither a number nor an ISO 8601 text gives no date.
    static TelemetryRawSample fromJson(const Json& object);
    // `cts`, `value`, then `date` only when the sample has one.
    Json toJson() const;

    bool operator==(const TelemetryRawSample&) const = default;
};

// A stream's samples; shared, never modified once built (caches key on the list's identity).
using TelemetrySamples = SharedList<TelemetryRawSample>;

// The `date` of a sample object: a finite number as it is, an ISO 8601 text as its milliseconds
// since the epoch (local time without a zone designator), anything else none.
std::optional<double> telemetrySampleDate(const Json& value);
std::optional<double> telemetrySampleDateFromText(std::string_view text);

// JSON cannot carry NaN or infinity, and such a number would come back as null, that is 0:
// a sample whose time or any component is not finite is never kept in a dataset.
bool isFiniteSample(const TelemetryRawSample& sample);

// A GPS sample with a position: latitude and longitude finite and within -90..90 and -180..180.
bool isValidGpsSample(const TelemetryRawSample& sample);

}  // namespace orvelle
