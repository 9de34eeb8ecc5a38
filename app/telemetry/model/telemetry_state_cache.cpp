// The road from a video path to a parsed dataset through the telemetry cache.
#include "telemetry/model/telemetry_state.h"

#include <QFileInfo>
#include <QPromise>

#include "telemetry/model/telemetry_dataset_file.h"
#include "util/model/cache_maintenance.h"
#include "util/model/started_promise.h"

namespace orvelle {

QFuture<TelemetryDatasetPtr> TelemetryState::parseCacheFile(const QString& file, const WorkCancellation& cancellation) {
    return runCancellableWorker(
        [cancellation](const QString& path) { return parseTelemetryDatasetFromFile(path, &cancellation); }, file,
        cancellation);
}

QFuture<TelemetryLoadResult> TelemetryState::loadDatasetWithCache(const QString& videoPath,
                                                                  const WorkCancellation& cancellation) {
    const std::optional<QString> key = telemetryCacheKeyFor(videoPath);
    if (!key) {
        // Nothing to key a cache file on: extract through a temporary folder, cache nothing. This
        // run is not bound to the cancellation (there is no cache file to clean up).
        return extractor_.extract(videoPath).then([](const TelemetryDatasetPtr& dataset) {
            return TelemetryLoadResult{false, dataset};
        });
    }

    const QString file = cache_.fileFor(*key);
    // Cache maintenance leaves the file alone until this load has ended, however it ends.
    auto release = std::make_shared<std::function<void()>>(cacheMaintenance_.retainFile(file));
    auto done = startedPromise<TelemetryLoadResult>();
    const auto finish = [release, done](const QFuture<TelemetryLoadResult>& outcome) {
        (*release)();
        settlePromiseFrom(*done, outcome);
    };
    const auto fail = [finish](std::exception_ptr error) {
        finish(QtFuture::makeExceptionalFuture<TelemetryLoadResult>(std::move(error)));
    };

    // Extracts into the cache file and parses the fresh output; failures end the load.
    const auto extractAndParse = [this, videoPath, file, cancellation, finish, fail] {
        if (cancellation.isCancelled()) {
            fail(std::make_exception_ptr(WorkCancelled()));
            return;
        }
        whenFutureEnds<void>(
            extractor_.extractToFile(videoPath, file, cancellation), this,
            [this, file, cancellation, finish, fail](QFuture<void> extracted) {
                try {
                    takeFutureValue(extracted);
                    cancellation.throwIfCancelled();
                } catch (...) {
                    fail(std::current_exception());
                    return;
                }
                whenFutureEnds<TelemetryDatasetPtr>(
                    parseCacheFile(file, cancellation), this, [finish, fail](QFuture<TelemetryDatasetPtr> parsed) {
                        try {
                            finish(QtFuture::makeReadyFuture(TelemetryLoadResult{false, takeFutureValue(parsed)}));
                        } catch (...) {
                            fail(std::current_exception());
                        }
                    });
            });
    };

    if (!QFileInfo(file).isFile()) {
        extractAndParse();
        return done->future();
    }
    whenFutureEnds<TelemetryDatasetPtr>(
        parseCacheFile(file, cancellation), this, [finish, fail, extractAndParse](QFuture<TelemetryDatasetPtr> parsed) {
            try {
                finish(QtFuture::makeReadyFuture(TelemetryLoadResult{true, takeFutureValue(parsed)}));
                return;
            } catch (const WorkCancelled&) {
                fail(std::current_exception());
                return;
            } catch (...) {
                // A damaged, empty or truncated file, or a failure report: extract it again.
            }
            extractAndParse();
        });
    return done->future();
}

}  // namespace orvelle
