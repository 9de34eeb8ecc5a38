#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace orvelle {

// The figures of one GPS repair, kept beside the repaired samples in the dataset.
struct TelemetryRepairSummary {
    int64_t totalSamples = 0;
    int64_t malformedSamplesRemoved = 0;
    int64_t startupSamplesExcluded = 0;
    int64_t hardOutlierSamplesRemoved = 0;
    int64_t interpolatedSamples = 0;
    int64_t heldSamples = 0;
    double repairedCoverageRatio = 0.0;  // share of samples kept as measured, 0..1
    double confidenceScore = 0.0;        // 0..1
    std::vector<std::string> warnings;   // sentences for the user, in the order they were added

    // None when `value` is not an object. Counts read as whole numbers (default 0); a count or
    // ratio that is not a number, or `warnings` that is not a list, throws StrictReadError;
    // warnings that are not text are dropped.
    static std::optional<TelemetryRepairSummary> fromJson(const Json& value);
    // The nine keys in the order of the fields.
    Json toJson() const;

    bool operator==(const TelemetryRepairSummary&) const = default;
};

}  // namespace orvelle
