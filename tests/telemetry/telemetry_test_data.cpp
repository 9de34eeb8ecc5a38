/*
 * Builds GPS-only datasets in memory and puts text on disk as input for telemetry tests, throwing
 * when a file cannot be opened.
 */
#include "telemetry_test_data.h"

#include <QFile>

#include <stdexcept>

namespace orvelle::testing {

std::shared_ptr<const TelemetryDataset> gpsDataset(std::vector<TelemetryRawSample> gps) {
    // Position matters: the GPS list is the first and only initializer of TelemetryStreams.
    return TelemetryDataset::create(0.0, 30.0, TelemetryStreams{samples(std::move(gps))});
}

void writeTextFile(const QString& path, const std::string& text) {
    QFile file(path);
    // A short write also throws; without the Text flag, newlines are written unchanged on every
    // platform.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        throw std::runtime_error("cannot write " + path.toStdString());
    }
}

}  // namespace orvelle::testing
