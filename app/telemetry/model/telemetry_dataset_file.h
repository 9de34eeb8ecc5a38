#pragma once

#include <QString>

#include <cstddef>
#include <memory>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

class WorkCancellation;

inline constexpr const char* kInvalidTelemetryPayload = "Invalid telemetry JSON payload.";
inline constexpr const char* kTelemetryExtractionReportedError = "Telemetry extraction reported an error.";

// The window the dataset file is read through.
inline constexpr size_t kTelemetryFileWindowBytes = size_t{1} << 20;

// Reads a dataset document from a file through one window of `windowBytes`, refilled as it goes
// (never mapped, so a file cut short by another process is a read error): motion streams (accl,
// gyro, grav, magn) of more than 90000 entries keep only every k-th entry from the first,
// k = ceil(entries / 90000), plus the last entry, read again from their place once the document
// proved sound; GPS is never thinned. Memory is the dataset plus the window.
//
// Fails with FileSystemError when the file cannot be read (or shrinks while it is), with
// nlohmann::json::parse_error for malformed JSON or UTF-8 anywhere in the document (a number
// beyond a double's range and nesting deeper than 1024 included), with ParseError "Invalid
// telemetry JSON payload." when the document is not an object, with ParseError "Telemetry
// extraction reported an error." when its `error` is true (a failure report of the extraction
// tool), with StrictReadError as TelemetryDataset::fromJson does, and with WorkCancelled soon
// after `cancellation` is cancelled.
//
// Runs on any thread; long files belong on a background worker.
std::shared_ptr<const TelemetryDataset> parseTelemetryDatasetFromFile(const QString& path,
                                                                      const WorkCancellation* cancellation = nullptr,
                                                                      size_t windowBytes = kTelemetryFileWindowBytes);

}  // namespace orvelle
