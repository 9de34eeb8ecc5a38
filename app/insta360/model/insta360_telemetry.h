#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.h"
#include "insta360/model/insta360_trailer_parser.h"

namespace orvelle {

class TelemetryDataset;

// The folder of the trailer-telemetry cache inside the application-data folder.
inline constexpr const char* kInsta360TelemetryCacheFolderName = "insta360_telemetry_cache";

// JSON text that is valid but not a dataset document.
class Insta360TelemetryFormatError : public std::runtime_error {
public:
    Insta360TelemetryFormatError() : std::runtime_error("Invalid Insta360 telemetry JSON payload.") {}
};

// The dataset document of trailer GPS samples (sorted by time): "video", "streams" with "gps",
// "source" "insta360_embedded". A speed or extra value that is not finite is written as 0.
Json insta360TelemetryDocument(const Insta360TrailerParseResult& parsed);

// The dataset document of a recording's trailer; none when the file is missing or holds no GPS
// sample. Blocking: run it on a worker.
std::optional<Json> extractInsta360TelemetryJsonFromFile(const QString& path);

// "video" of a decoded document fitted to the asset: with a positive duration, its duration
// becomes the larger of both and its frame rate the asset's.
void applyAssetVideoFacts(Json& document, double durationSeconds, double frameRate);

// Parses JSON text into a dataset. Throws Insta360TelemetryFormatError for JSON that is not an
// object, and the JSON reader's or the dataset's failure otherwise.
std::shared_ptr<const TelemetryDataset> parseInsta360TelemetryDatasetFromJsonString(const std::string& text);

// The cache key of a recording's current version: SHA-256 of
// "v2-track-heading|<path>|<size>|<modification ms>"; none when the file's status cannot be read.
std::optional<QString> insta360TelemetryCacheKeyFor(const QString& videoPath);

// One JSON file per recording version in "insta360_telemetry_cache". Stateless; the reads and
// writes are blocking and meant for workers.
class Insta360TelemetryCache {
public:
    // A cache file larger than this is not read; the trailer is decoded again and the file rewritten.
    static constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

    static QString folder();
    static QString fileFor(const QString& key);
    // The cached text; none when missing, unreadable or too large.
    static std::optional<std::string> read(const QString& key);
    // Replaces the key's file atomically (creating the folder); throws FileSystemError.
    static void writeNow(const QString& key, const std::string& text);
    // writeNow on a worker.
    static QFuture<void> write(const QString& key, const std::string& text);
};

}  // namespace orvelle
