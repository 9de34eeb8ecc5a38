#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_repair_summary.h"

namespace orvelle {

// The GPS track repair: normalises the samples, cuts the start-up lock-on segment, rejects hard
// and statistical outliers, and fills every rejected sample by interpolation or, across long
// gaps, by holding a kept neighbour. The repaired stream keeps the length and timing of the
// normalised one. Pure functions; any thread.

inline constexpr const char* kRepairNoGpsSamples = "No GPS samples to repair.";
inline constexpr const char* kRepairNotEnoughPoints = "Not enough valid GPS points for repair.";
inline constexpr const char* kRepairExcludedStartup = "Excluded startup GPS lock-on segment.";
inline constexpr const char* kRepairRemovedOutliers = "Removed GPS outlier samples.";
inline constexpr const char* kRepairHeldLongGaps = "Long gaps were held at last valid telemetry value.";
inline constexpr const char* kRepairNoSignificantOutliers = "No significant outliers were detected.";

// The repair's view of one GPS sample: latitude, longitude, altitude (m), speed (m/s), then any
// further components.
struct RawTelemetryPoint {
    double cts = 0.0;
    std::vector<double> values;

    bool operator==(const RawTelemetryPoint&) const = default;
};

struct NormalizedSampleResult {
    std::vector<RawTelemetryPoint> points;
    int64_t malformedCount = 0;
};

struct TelemetryRepairResult {
    std::vector<RawTelemetryPoint> points;
    TelemetryRepairSummary summary;
};

// Component `index` of a point; the last component when it has no more; 0 when it has none. So a
// point without a speed reads its last component as speed.
double componentAt(const std::vector<double>& values, size_t index);

// Points with a finite time, sorted by time (stable), without those lacking a finite latitude and
// longitude; a point less than 0.001 ms after the last kept one replaces it.
NormalizedSampleResult normalizeGpsSamples(const std::vector<RawTelemetryPoint>& points);

TelemetryRepairResult repairGpsTrack(const std::vector<RawTelemetryPoint>& points);

// Repairs the dataset's recorded GPS (never an earlier repair) and gives a dataset with the result
// as its repaired GPS and summary. Each repaired sample takes its date from the recorded stream at
// its time, interpolated between the samples around it.
std::shared_ptr<const TelemetryDataset> repairTelemetryDataset(const TelemetryDataset& dataset);

}  // namespace orvelle
