#pragma once

#include <QString>

#include <memory>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

class WorkCancellation;

inline constexpr const char* kInvalidTelemetryPayload = "Invalid telemetry JSON payload.";
inline constexpr const char* kTelemetryExtractionReportedError = "Telemetry extraction reported an error.";

// Reads a dataset document from a file with the on-demand JSON decoder: the file is mapped (or,
// when it cannot be, read in 1 MiB pieces) and walked once; motion streams (accl, gyro, grav,
// magn) of more than 90000 entries keep only every k-th entry from the first,
// k = ceil(entries / 90000), plus the last entry. GPS is never thinned. The decoder needs the
// whole text and an index of about four bytes per JSON token in memory while it reads.
//
// Fails with FileSystemError when the file cannot be read, with nlohmann::json::parse_error for
// malformed JSON or UTF-8 anywhere in the document (a number beyond a double's range included),
// with ParseError "Invalid telemetry JSON payload." when the document is not an object, with
// ParseError "Telemetry extraction reported an error." when its `error` is true (a failure report
// of the extraction tool), with StrictReadError as TelemetryDataset::fromJson does, and with
// WorkCancelled soon after `cancellation` is cancelled.
//
// Runs on any thread; long files belong on a background worker.
std::shared_ptr<const TelemetryDataset> parseTelemetryDatasetFromFile(const QString& path,
                                                                      const WorkCancellation* cancellation = nullptr);

}  // namespace orvelle
