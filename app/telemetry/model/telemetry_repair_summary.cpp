/*
 * Reads and writes the figures of a GPS repair as a JSON object. Counts pass through
 * strictNumberOrNull and the two ratios through ratioOrZero, so null fields fall back to 0.
 * Writing puts the ratios through finiteOrZero, which keeps the output readable by fromJson.
 */
#include "telemetry/model/telemetry_repair_summary.h"

#include <cmath>

#include "core/json_read.h"
#include "core/clamp.h"

namespace orvelle {

namespace {

// Null and non-finite numbers read as 0, while another type throws with the key as the error's
// text. The range is not enforced: 1.7 comes back as 1.7.
double ratioOrZero(const Json& object, std::string_view key) {
    const Json& value = jsonMember(object, key);
    if (value.is_null()) {
        return 0.0;
    }
    if (!value.is_number()) {
        throw StrictReadError(std::string(key));
    }
    const double ratio = value.get<double>();
    return std::isfinite(ratio) ? ratio : 0.0;
}

// A ratio that is not finite cannot be written as JSON; it is written as the reader's default.
}  // namespace

std::optional<TelemetryRepairSummary> TelemetryRepairSummary::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    TelemetryRepairSummary summary;
    summary.totalSamples = strictNumberOrNull(value, "totalSamples").value_or(0);
    summary.malformedSamplesRemoved = strictNumberOrNull(value, "malformedSamplesRemoved").value_or(0);
    summary.startupSamplesExcluded = strictNumberOrNull(value, "startupSamplesExcluded").value_or(0);
    summary.hardOutlierSamplesRemoved = strictNumberOrNull(value, "hardOutlierSamplesRemoved").value_or(0);
    summary.interpolatedSamples = strictNumberOrNull(value, "interpolatedSamples").value_or(0);
    summary.heldSamples = strictNumberOrNull(value, "heldSamples").value_or(0);
    summary.repairedCoverageRatio = ratioOrZero(value, "repairedCoverageRatio");
    summary.confidenceScore = ratioOrZero(value, "confidenceScore");
    const Json& warnings = jsonMember(value, "warnings");
    // Null is accepted and leaves the list empty; only a value of another type is an error.
    if (!warnings.is_null() && !warnings.is_array()) {
        throw StrictReadError("warnings");
    }
    if (warnings.is_array()) {
        for (const Json& warning : warnings) {
            // Entries that are not text are skipped without failing the read: ["a", 3, "b"] gives
            // two warnings in their original order.
            if (warning.is_string()) {
                summary.warnings.push_back(warning.get<std::string>());
            }
        }
    }
    return summary;
}

Json TelemetryRepairSummary::toJson() const {
    Json object = Json::object();
    object["totalSamples"] = totalSamples;
    object["malformedSamplesRemoved"] = malformedSamplesRemoved;
    object["startupSamplesExcluded"] = startupSamplesExcluded;
    object["hardOutlierSamplesRemoved"] = hardOutlierSamplesRemoved;
    object["interpolatedSamples"] = interpolatedSamples;
    object["heldSamples"] = heldSamples;
    object["repairedCoverageRatio"] = finiteOrZero(repairedCoverageRatio);
    object["confidenceScore"] = finiteOrZero(confidenceScore);
    object["warnings"] = warnings;
    return object;
}

}  // namespace orvelle
