#pragma once

#include <QString>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle {

// The name an exported telemetry file starts with: the video file's name without its extension
// ("video" when the path names no file). A name whose only "." is its first character (".hidden")
// is kept whole. Shown and suggested as plain text.
QString telemetryExportBaseName(const QString& videoPath);

// Writes the repaired telemetry document of `dataset` to `path` as UTF-8, replacing the file
// whole or not at all; numbers that are not finite are written as null. Throws FileSystemError.
void writeRepairedTelemetryFile(const QString& path, const TelemetryDataset& dataset);

}  // namespace orvelle
