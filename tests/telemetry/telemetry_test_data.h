#pragma once

#include <QString>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/model/telemetry_dataset.h"

namespace orvelle::testing {

inline TelemetryRawSample sample(double cts, std::initializer_list<double> value) {
    return TelemetryRawSample{cts, std::vector<double>(value), std::nullopt};
}

inline TelemetrySamples samples(std::vector<TelemetryRawSample> list) {
    return std::make_shared<const std::vector<TelemetryRawSample>>(std::move(list));
}

// A dataset with only the given GPS samples (video 0 s at 30 fps).
std::shared_ptr<const TelemetryDataset> gpsDataset(std::vector<TelemetryRawSample> gps);

// Writes `text` to `path`, replacing the file.
void writeTextFile(const QString& path, const std::string& text);

}  // namespace orvelle::testing
