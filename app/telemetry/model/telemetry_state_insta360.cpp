#include "telemetry/model/telemetry_state.h"

#include <QPromise>

#include "core/json_write.h"
#include "insta360/model/insta360_telemetry.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"

namespace orvelle {
namespace {

struct TrailerDecodeJob {
    QString videoPath;
    std::optional<QString> key;
    double durationSeconds = 0.0;
    double frameRate = 0.0;
};

// The cached dataset of a recording version; null when there is no usable cache file. A file
// that does not parse throws, which the road takes as a miss.
TelemetryDatasetPtr readCachedInsta360Dataset(QString key) {
    const std::optional<std::string> text = Insta360TelemetryCache::read(key);
    return text ? parseInsta360TelemetryDatasetFromJsonString(*text) : nullptr;
}

// Decodes the trailer, writes the cache file and builds the dataset; null without GPS. The cache
// write completes even when a newer load has meanwhile superseded this one.
TelemetryDatasetPtr decodeTrailerJob(TrailerDecodeJob job) {
    std::optional<Json> document = extractInsta360TelemetryJsonFromFile(job.videoPath);
    if (!document) {
        return nullptr;
    }
    applyAssetVideoFacts(*document, job.durationSeconds, job.frameRate);
    if (job.key) {
        // The cache only saves the next load a decode: a full or read-only data folder must not
        // cost the user the GPS this decode just found.
        try {
            Insta360TelemetryCache::writeNow(*job.key, dumpJson(*document));
        } catch (const std::exception&) {
        }
    }
    return TelemetryDataset::fromJson(*document);
}

}  // namespace

QFuture<void> TelemetryState::loadInsta360Telemetry(const QString& assetId, const QString& videoPath,
                                                    double durationSeconds, double frameRate) {
    if (disposed_) {
        return QtFuture::makeReadyFuture();
    }
    const Token token = beginLoad(assetId);
    loadingAssetId_ = assetId;
    status_ = TelemetryLoadStatus::extracting;
    emit changed();

    auto done = startedPromise<void>();
    const std::optional<QString> key = insta360TelemetryCacheKeyFor(videoPath);
    if (!key) {
        decodeInsta360Trailer(assetId, videoPath, key, durationSeconds, frameRate, token, done);
        return done->future();
    }
    const QFuture<TelemetryDatasetPtr> cached =
        runQueuedLoadJob<TelemetryDatasetPtr, QString>(*key, readCachedInsta360Dataset, assetId, token);
    whenFutureEnds<TelemetryDatasetPtr>(
        cached, this,
        [this, assetId, videoPath, key, durationSeconds, frameRate, token, done](QFuture<TelemetryDatasetPtr> outcome) {
            if (!isCurrentLoad(assetId, token)) {
                done->finish();
                return;
            }
            // A cache file that cannot be read or parsed counts as none.
            if (!futureFailure(outcome)) {
                if (const TelemetryDatasetPtr dataset = takeFutureValue(outcome)) {
                    datasetsByAssetId_[assetId] = dataset;
                    activateCachedDataset(assetId, true);
                    done->finish();
                    return;
                }
            }
            decodeInsta360Trailer(assetId, videoPath, key, durationSeconds, frameRate, token, done);
        });
    return done->future();
}

void TelemetryState::decodeInsta360Trailer(const QString& assetId, const QString& videoPath,
                                           const std::optional<QString>& key, double durationSeconds, double frameRate,
                                           const Token& token, const std::shared_ptr<QPromise<void>>& done) {
    const QFuture<TelemetryDatasetPtr> decoded = runQueuedLoadJob<TelemetryDatasetPtr, TrailerDecodeJob>(
        TrailerDecodeJob{videoPath, key, durationSeconds, frameRate}, decodeTrailerJob, assetId, token);
    whenFutureEnds<TelemetryDatasetPtr>(
        decoded, this, [this, assetId, token, done](QFuture<TelemetryDatasetPtr> outcome) {
            if (isCurrentLoad(assetId, token)) {
                if (const std::exception_ptr error = futureFailure(outcome)) {
                    reportFailure(error);
                    status_ = TelemetryLoadStatus::failed;
                    errorMessage_ = failureText(error);
                    emit changed();
                } else if (const TelemetryDatasetPtr dataset = takeFutureValue(outcome)) {
                    datasetsByAssetId_[assetId] = dataset;
                    activateCachedDataset(assetId, true);
                } else {
                    status_ = TelemetryLoadStatus::idle;
                    emit changed();
                }
            }
            done->finish();
        });
}

}  // namespace orvelle
