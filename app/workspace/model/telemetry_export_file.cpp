/*
 * Derives a base name for the telemetry export from the video's path and writes the repaired
 * dataset to a file.
 */
#include "workspace/model/telemetry_export_file.h"

#include "core/atomic_file_write.h"
#include "telemetry/model/repaired_telemetry_export.h"

namespace orvelle {

QString telemetryExportBaseName(const QString& videoPath) {
    QString normalized = videoPath;
    normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString name = normalized.section(QLatin1Char('/'), -1);
    if (name.isEmpty()) {
        return QStringLiteral("video");
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is no extension: ".ride" stays whole, while "ride.tar.gz" becomes
    // "ride.tar".
    return dot > 0 ? name.left(dot) : name;
}

void writeRepairedTelemetryFile(const QString& path, const TelemetryDataset& dataset) {
    // The full text is ready before the target path is touched.
    const std::string text = repairedTelemetryExportText(dataset);
    replaceFileAtomically(path, QByteArray::fromStdString(text));
}

}  // namespace orvelle
