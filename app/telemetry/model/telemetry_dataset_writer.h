#pragma once

#include <QString>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

class FileDescriptor;

// Writes `dataset` to `path` as its telemetry dataset document: the keys and order of
// TelemetryDataset::toJson (`video`, the five `streams`, `repaired` only with repaired samples,
// `motionAxes` only when they are not zUp),
// numbers in their shortest exact form (a whole number without a fraction). The text goes
// through a buffer straight into a ".tmp" sibling, which is flushed to disk and renamed over
// `path`, so readers see the old file or the new one whole; no JSON tree is built.
//
// Throws FileSystemError (the ".tmp" sibling removed, `path` untouched). Runs on any thread.
void writeTelemetryDatasetFile(const QString& path, const TelemetryDataset& dataset);

// Writes the same document at `file`'s current position, nothing before or after it and no sync:
// for a file that holds it among other text (a project's telemetry sidecar). Throws
// FileSystemError. Runs on any thread; an hour's document belongs on a background worker.
void writeTelemetryDatasetText(FileDescriptor& file, const TelemetryDataset& dataset);

}  // namespace orvelle
