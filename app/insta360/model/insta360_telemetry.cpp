/*
 * Converts trailer GPS samples into the JSON dataset document, adjusts that document to the asset,
 * parses stored text back into a dataset, and caches the text on disk. The cache key is derived
 * from the recording's path and file status, and read and write take that key. The functions share
 * no state in memory, only the cache folder.
 */
#include "insta360/model/insta360_telemetry.h"

#include <QFileInfo>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include "core/app_data_folders.h"
#include "core/atomic_file_write.h"
#include "core/file_bytes.h"
#include "core/file_version.h"
#include "core/json_text.h"
#include "core/sha256_hex.h"
#include "telemetry/model/telemetry_dataset.h"
#include "core/clamp.h"

namespace orvelle {
namespace {

}  // namespace

Json insta360TelemetryDocument(const Insta360TrailerParseResult& parsed) {
    const auto& samples = parsed.samples;
    // Relies on the samples being sorted by time, as the parser leaves them. Times 5000 and 7000
    // ms give "cts" 0 and 2000 and a duration of 2.0 seconds.
    const double first = samples.empty() ? 0.0 : static_cast<double>(samples.front().timeMs);
    const double last = samples.empty() ? 0.0 : static_cast<double>(samples.back().timeMs);
    Json gps = Json::array();
    for (const Insta360GpsSample& sample : samples) {
        const auto time = static_cast<double>(sample.timeMs);
        gps.push_back(Json{{"cts", time - first},
                           {"date", time},
                           {"value", Json::array({sample.latitude, sample.longitude, sample.altitude,
                                                  finiteOrZero(sample.speed), finiteOrZero(sample.extraValue)})}});
    }
    Json document = Json::object();
    // The frame rate is a fixed value, not read from the trailer; applyAssetVideoFacts replaces it
    // once the asset's duration is known.
    document["video"] = Json{{"duration", (last - first) / 1000.0}, {"frameRate", 59.94}};
    document["streams"] = Json{{"gps", std::move(gps)}};
    document["source"] = "insta360_embedded";
    return document;
}

std::optional<Json> extractInsta360TelemetryJsonFromFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    const Insta360TrailerParseResult parsed = Insta360TrailerParser::parse(path);
    if (parsed.samples.empty()) {
        return std::nullopt;
    }
    return insta360TelemetryDocument(parsed);
}

void applyAssetVideoFacts(Json& document, double durationSeconds, double frameRate) {
    // Written as a negation so that a NaN duration also leaves the document untouched.
    if (!(durationSeconds > 0)) {
        return;
    }
    Json& video = document["video"];
    if (!video.is_object()) {
        video = Json::object();
    }
    const auto stored = video.find("duration");
    const bool hasNumber = stored != video.end() && stored->is_number();
    // The duration never shrinks: a stored 12 stays 12 against an asset of 10, while a stored 8
    // becomes 10.
    video["duration"] = hasNumber ? std::max(durationSeconds, stored->get<double>()) : durationSeconds;
    video["frameRate"] = frameRate;
}

std::shared_ptr<const TelemetryDataset> parseInsta360TelemetryDatasetFromJsonString(const std::string& text) {
    const Json document = parseJsonText(text);
    if (!document.is_object()) {
        throw Insta360TelemetryFormatError();
    }
    return TelemetryDataset::fromJson(document);
}

std::optional<QString> insta360TelemetryCacheKeyFor(const QString& videoPath) {
    const std::optional<FileVersion> version = regularFileVersion(videoPath);
    if (!version) {
        return std::nullopt;
    }
    // A changed size or modification time gives a new key, so an entry for the former version is
    // simply not found. Changing the prefix retires the existing entries in the same way.
    const QString text = QStringLiteral("v2-track-heading|%1|%2|%3")
                             .arg(videoPath)
                             .arg(version->sizeBytes)
                             .arg(version->modifiedEpochMs);
    return sha256Hex(text.toUtf8());
}

QString Insta360TelemetryCache::folder() {
    return appDataSubdirectory(QString::fromLatin1(kInsta360TelemetryCacheFolderName));
}

QString Insta360TelemetryCache::fileFor(const QString& key) {
    return folder() + QLatin1Char('/') + key + QStringLiteral(".json");
}

std::optional<std::string> Insta360TelemetryCache::read(const QString& key) {
    return readSmallFileBytes(fileFor(key), static_cast<std::size_t>(kMaxFileBytes));
}

void Insta360TelemetryCache::writeNow(const QString& key, const std::string& text) {
    replaceFileAtomically(fileFor(key), QByteArray::fromStdString(text));
}

QFuture<void> Insta360TelemetryCache::write(const QString& key, const std::string& text) {
    // Key and text are captured by value because the worker may run after the caller's strings are
    // gone. A failed write shows only through the returned future.
    return QtConcurrent::run([key, text] { writeNow(key, text); });
}

}  // namespace orvelle
