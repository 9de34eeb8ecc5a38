// The telemetry dataset file as the extraction tool or a cache leaves it, read from a real file
// through the reader's window. Only its documented failures are expected; a read through a window
// of a few bytes (the first input byte sets how many) ends as the read through the whole window;
// a dataset it reads is written by the dataset writer and must read back the same.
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
    const auto read = [&](size_t windowBytes, std::string& outcome) -> std::shared_ptr<const TelemetryDataset> {
        try {
            auto dataset = parseTelemetryDatasetFromFile(input, nullptr, windowBytes);
            outcome = dataset->toJson().dump();
            return dataset;
        } catch (const FileSystemError& error) {
            outcome = std::string("file system: ") + error.what();
        } catch (const Json::parse_error&) {
            outcome = "malformed";
        } catch (const ParseError& error) {
            outcome = std::string("parse: ") + error.what();
        } catch (const StrictReadError& error) {
            outcome = std::string("type: ") + error.what();
        }
        return nullptr;
    };
    std::string whole;
    std::string windowed;
    const std::shared_ptr<const TelemetryDataset> dataset = read(kTelemetryFileWindowBytes, whole);
    read(size == 0 ? 1 : 1 + data[0] % 16, windowed);
    if (whole != windowed) {
        fuzz::propertyFailed("a read through a small window differs from a whole read", whole, windowed);
    }
    if (!dataset) {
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
