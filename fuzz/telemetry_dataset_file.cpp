// The telemetry dataset file as the extraction tool or a cache leaves it, read from a real file
// with the on-demand decoder. Only its documented failures are expected; a dataset it reads is
// written by the dataset writer and must read back the same.
#include "core/file_system_error.h"
#include "core/json_read.h"
#include "diagnostics/model/failure_errors.h"
#include "fuzz_support.h"
#include "telemetry/model/telemetry_dataset_file.h"
#include "telemetry/model/telemetry_dataset_writer.h"

#include <QFile>

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = fuzz::scratchFolder() + QStringLiteral("/input.json");
    const QString written = fuzz::scratchFolder() + QStringLiteral("/written.json");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    std::shared_ptr<const TelemetryDataset> dataset;
    try {
        dataset = parseTelemetryDatasetFromFile(input);
    } catch (const FileSystemError&) {
        return 0;
    } catch (const Json::parse_error&) {
        return 0;
    } catch (const ParseError&) {
        return 0;
    } catch (const StrictReadError&) {
        return 0;
    }
    writeTelemetryDatasetFile(written, *dataset);
    const std::string first = dataset->toJson().dump();
    const std::string second = parseTelemetryDatasetFromFile(written)->toJson().dump();
    if (first != second) {
        fuzz::propertyFailed("a written dataset does not read back as it was", first, second);
    }
    return 0;
}
