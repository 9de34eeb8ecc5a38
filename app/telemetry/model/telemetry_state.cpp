/*
 * Loads, caches, restores, repairs and clears telemetry datasets, and answers track and snapshot
 * queries from the current one. A video or asset load takes a fresh token, joins or starts the
 * extraction for its path, and writes its result only if that token is still current when the job
 * ends. Readers see dataset_, while datasetsByAssetId_ keeps datasets per asset until
 * activateCachedDataset makes one current. Load tokens must be replaced or erased before
 * cancelUnwantedExtractions runs, because that pass asks each job's checks whether anybody still
 * needs it.
 */
#include "telemetry/model/telemetry_state.h"

#include <QPromise>

#include <algorithm>
#include <cmath>

#include "analytics/model/desktop_analytics.h"
#include "core/failure_text.h"
#include "core/json_read.h"
#include "core/path_names.h"
#include "diagnostics/model/crash_reporting.h"
#include "telemetry/model/telemetry_failures.h"
#include "telemetry/model/telemetry_health.h"
#include "telemetry/model/telemetry_repair.h"
#include "telemetry/model/telemetry_tool_locations.h"
#include "util/model/started_promise.h"

namespace orvelle {

namespace {

// A token is its address: shared_ptr equality compares pointers, so the stored 0 plays no part.
// Pending callbacks hold copies, which keeps an old address from being reused and mistaken for a
// newer token.
TelemetryState::Token newToken() {
    return std::make_shared<const int>(0);
}

// Rethrows the stored exception so that the catch clauses can test its type; classes derived from
// Error match as well. The pointer must not be null, which callers ensure by asking only after a
// failure was found.
template <typename Error>
bool isFailureOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Uses no TelemetryState member, so restoreProjectTelemetry can hand it to a worker job together
// with its own copy of the JSON.
ProjectTelemetryRestore restoreProjectTelemetryFromJson(const JsonMap& telemetryByAssetId) {
    ProjectTelemetryRestore restore;
    for (const auto& [assetId, document] : telemetryByAssetId) {
        try {
            TelemetryDatasetPtr dataset = TelemetryDataset::fromJson(document);
            // Read the repaired flag before the next statement moves the pointer away. A document
            // that throws in fromJson reaches neither this line nor the count.
            restore.hasRepaired = restore.hasRepaired || dataset->hasRepairedData();
            restore.datasets.emplace_back(QString::fromStdString(assetId), std::move(dataset));
            ++restore.restoredCount;
        } catch (const std::exception&) {
            // A damaged entry costs only its own asset's telemetry.
        }
    }
    return restore;
}

TelemetryState::TelemetryState(DesktopAnalytics& analytics, CrashReporting& crashReporting,
                               SubprocessRegistry& registry, CacheMaintenance& cacheMaintenance, QString programFolder,
                               QObject* parent)
    : QObject(parent),
      analytics_(analytics),
      crashReporting_(crashReporting),
      cacheMaintenance_(cacheMaintenance),
      extractor_(registry, std::move(programFolder)),
      queue_(this),
      currentLoadToken_(newToken()) {}

TelemetryState::~TelemetryState() {
    // Kill whatever still runs for us; its results have nowhere to go.
    disposed_ = true;
    // The checks built by the load methods test disposed_ first, so with the flag already set they
    // all answer false and this pass cancels their jobs.
    cancelUnwantedExtractions();
}

// ---------------------------------------------------------------------------------------------
// Reading

TelemetryDatasetPtr TelemetryState::cachedDatasetFor(const QString& assetId) const {
    const auto found = datasetsByAssetId_.find(assetId);
    return found == datasetsByAssetId_.end() ? nullptr : found->second;
}

// Takes over what the other state shows and caches, without its load tokens, running jobs, error
// or repair messages. It emits nothing, so a caller that needs listeners to react must tell them
// itself.
void TelemetryState::holdDatasetsOf(const TelemetryState& other) {
    status_ = other.status_;
    dataset_ = other.dataset_;
    dataMode_ = other.dataMode_;
    hasRepaired_ = other.hasRepaired_;
    activeAssetId_ = other.activeAssetId_;
    datasetsByAssetId_ = other.datasetsByAssetId_;
}

bool TelemetryState::hasCachedDataset(const QString& assetId) const {
    return cachedDatasetFor(assetId) != nullptr;
}

// Keeps the order of the request, skipping ids without a cached dataset and repeated ids. For A,
// B, A with only A cached the result is a single entry for A.
std::vector<std::pair<QString, TelemetryDatasetPtr>> TelemetryState::datasetsForAssetIds(
    const std::vector<QString>& assetIds) const {
    std::vector<std::pair<QString, TelemetryDatasetPtr>> datasets;
    for (const QString& assetId : assetIds) {
        const bool listed = std::any_of(datasets.begin(), datasets.end(),
                                        [&assetId](const auto& entry) { return entry.first == assetId; });
        if (TelemetryDatasetPtr dataset = cachedDatasetFor(assetId); dataset && !listed) {
            datasets.emplace_back(assetId, std::move(dataset));
        }
    }
    return datasets;
}

// With no dataset this gives an empty list and not a null one, which is why autoMaxSpeedFor can
// dereference the result without a test.
TelemetryTrackPoints TelemetryState::currentTrackPoints() const {
    return dataset_ ? dataset_->trackPointsFor(dataMode_) : emptySharedList<TelemetryTrackPoint>();
}

TelemetryAltitudePoints TelemetryState::currentAltitudePoints() const {
    return dataset_ ? dataset_->altitudePointsFor(dataMode_) : emptySharedList<TelemetryAltitudePoint>();
}

TelemetrySnapshot TelemetryState::snapshotAt(double positionUs) const {
    return dataset_ ? dataset_->snapshotAt(positionUs, dataMode_) : TelemetrySnapshot{};
}

// Positions arrive here in milliseconds, but datasets are asked in microseconds: 1500 ms becomes
// 1500000. The mode is the one shared by the whole state, not one kept per asset.
TelemetrySnapshot TelemetryState::snapshotForAsset(const QString& assetId, double positionMs) const {
    const TelemetryDatasetPtr dataset = cachedDatasetFor(assetId);
    return dataset ? dataset->snapshotAt(positionMs * 1000.0, dataMode_) : TelemetrySnapshot{};
}

// Picks a dial maximum from the fastest track point, rounded up to a multiple of 5. At 40 m/s that
// is 89.5 mph, so 90, or 144 km/h, so 145. Slow or missing tracks get 80 mph or 130 km/h, and
// nothing exceeds 500.
double TelemetryState::autoMaxSpeedFor(SpeedometerUnit unit) const {
    double topSpeedMps = 0.0;
    const TelemetryTrackPoints trackPoints = currentTrackPoints();
    for (const TelemetryTrackPoint& point : *trackPoints) {
        // The order of the arguments matters for a NaN speed: std::max returns its first argument
        // when the comparison is false, so the running maximum survives.
        topSpeedMps = std::max(topSpeedMps, point.speedMps);
    }
    const bool milesPerHour = unit == SpeedometerUnit::mph;
    const double speed = std::max(topSpeedMps * (milesPerHour ? 2.23693629 : 3.6), milesPerHour ? 80.0 : 130.0);
    return std::min(std::max(std::ceil(speed / 5.0) * 5.0, 20.0), 500.0);
}

bool TelemetryState::hasTelemetryData() const {
    return dataset_ && dataset_->hasAnySamples();
}

// ---------------------------------------------------------------------------------------------
// Loading and switching

QFuture<void> TelemetryState::extractForVideo(const QString& videoPath) {
    if (disposed_) {
        return QtFuture::makeReadyFuture();
    }
    const Token token = newToken();
    // Replacing the token before enqueueing makes the check of an earlier video load answer false,
    // so the pass inside enqueueExtraction can cancel that load's job unless another caller wants
    // it.
    currentLoadToken_ = token;
    loadingAssetId_.reset();
    status_ = TelemetryLoadStatus::extracting;
    errorMessage_.reset();
    resetRepairState();
    QElapsedTimer started;
    started.start();
    // The event carries a label for the file extension instead of the video's path.
    track("telemetry_extraction_started", {{"file_extension", fileExtensionLabel(videoPath)}});
    emit changed();

    auto done = startedPromise<void>();
    const QFuture<TelemetryLoadResult> load =
        enqueueExtraction(videoPath, [this, token] { return !disposed_ && currentLoadToken_ == token; });
    whenFutureEnds<TelemetryLoadResult>(load, this, [this, token, started, done](QFuture<TelemetryLoadResult> outcome) {
        finishVideoLoad(token, started, outcome);
        // Finish even when the load was superseded, or whoever waits on the returned future would
        // wait forever.
        done->finish();
    });
    return done->future();
}

void TelemetryState::finishVideoLoad(const Token& token, const QElapsedTimer& started,
                                     const QFuture<TelemetryLoadResult>& outcome) {
    if (disposed_ || currentLoadToken_ != token) {
        return;  // a newer load owns the state now
    }
    const std::string duration = durationBucket(started.nsecsElapsed() / 1000);
    if (const std::exception_ptr error = futureFailure(outcome)) {
        // A recording without embedded telemetry is an expected outcome: it is not sent to crash
        // reporting, yet the load still ends as failed with a message for the user.
        if (!isFailureOf<NoEmbeddedTelemetry>(error)) {
            reportFailure(error);
        }
        dataset_.reset();
        activeAssetId_.reset();
        status_ = TelemetryLoadStatus::failed;
        errorMessage_ = failureText(error);
        track("telemetry_extraction_failed",
              {{"error_type", telemetryErrorType(errorMessage_)}, {"extraction_duration_bucket", duration}});
    } else {
        const TelemetryLoadResult result = takeFutureValue(outcome);
        dataset_ = result.dataset;
        // The dataset came from a path and not from the cache, so no asset may be marked active;
        // otherwise a later repair or forgetAsset would treat it as that asset's.
        activeAssetId_.reset();
        status_ = TelemetryLoadStatus::ready;
        Json properties = telemetryAnalyticsProperties(*result.dataset);
        properties["telemetry_cache_hit"] = result.cacheHit;
        properties["extraction_duration_bucket"] = duration;
        track("telemetry_extraction_completed", properties);
    }
    emit changed();
}

// Fills the cache for one asset and leaves the shown dataset and status alone;
// activateCachedDataset switches to it. The future yields true only for a result taken from the
// cache, so false covers a fresh extraction, a failure and a superseded load alike.
QFuture<bool> TelemetryState::extractForAsset(const QString& assetId, const QString& videoPath) {
    if (disposed_) {
        return QtFuture::makeReadyFuture(false);
    }
    const Token token = beginLoad(assetId);
    auto done = startedPromise<bool>();
    const QFuture<TelemetryLoadResult> load =
        enqueueExtraction(videoPath, [this, assetId, token] { return isCurrentLoad(assetId, token); });
    whenFutureEnds<TelemetryLoadResult>(load, this, [this, assetId, token, done](QFuture<TelemetryLoadResult> outcome) {
        bool cacheHit = false;
        // A newer load, forgetAsset or clearAll changes the asset's token, and then this outcome
        // must not touch the map, or it would bring back data that was replaced or removed.
        if (isCurrentLoad(assetId, token)) {
            if (const std::exception_ptr error = futureFailure(outcome)) {
                if (!isFailureOf<NoEmbeddedTelemetry>(error)) {
                    reportFailure(error);
                }
            } else {
                const TelemetryLoadResult result = takeFutureValue(outcome);
                datasetsByAssetId_[assetId] = result.dataset;
                cacheHit = result.cacheHit;
            }
            emit changed();
        }
        done->addResult(cacheHit);
        done->finish();
    });
    return done->future();
}

// Switches the shown dataset without any extraction, returning false and changing nothing if the
// asset has none cached. Pass notify as false when the caller will announce the change itself.
bool TelemetryState::activateCachedDataset(const QString& assetId, bool notify) {
    const TelemetryDatasetPtr held = cachedDatasetFor(assetId);
    if (disposed_ || !held) {
        return false;
    }
    // A video load still under way loses its claim here; without this its late result would
    // overwrite the dataset just activated.
    currentLoadToken_ = newToken();
    loadingAssetId_.reset();
    dataset_ = held;
    activeAssetId_ = assetId;
    status_ = TelemetryLoadStatus::ready;
    errorMessage_.reset();
    hasRepaired_ = held->hasRepairedData();
    repairSummary_ = held->repairSummary();
    repairError_.reset();
    if (notify) {
        emit changed();
    }
    return true;
}

// Parses saved telemetry in a worker job and yields the number of datasets installed in the cache.
// It does not choose a current dataset or emit changed, so callers activate one afterwards.
QFuture<int64_t> TelemetryState::restoreProjectTelemetry(const JsonMap& telemetryByAssetId) {
    if (disposed_ || telemetryByAssetId.empty()) {
        return QtFuture::makeReadyFuture<int64_t>(0);
    }
    auto tokens = std::make_shared<std::map<QString, Token>>();
    for (const auto& entry : telemetryByAssetId) {
        const QString assetId = QString::fromStdString(entry.first);
        const Token token = newToken();
        (*tokens)[assetId] = token;
        // Each asset gets its own token, so an extraction begun during the restore outdates that
        // asset alone and the others still install.
        loadTokens_[assetId] = token;
    }
    const QFuture<ProjectTelemetryRestore> parsed = runQueuedWorkerJob<ProjectTelemetryRestore, JsonMap>(
        telemetryByAssetId, restoreProjectTelemetryFromJson, [this, tokens] {
            // One asset that still wants its entry keeps the whole parse alive, since a single job
            // handles all of them.
            return std::any_of(tokens->begin(), tokens->end(),
                               [this](const auto& entry) { return isCurrentLoad(entry.first, entry.second); });
        });

    auto done = startedPromise<int64_t>();
    whenFutureEnds<ProjectTelemetryRestore>(
        parsed, this, [this, tokens, done](QFuture<ProjectTelemetryRestore> outcome) {
            if (const std::exception_ptr error = futureFailure(outcome)) {
                // Cancellation counts as a restore of nothing and yields 0, while other failures
                // travel to the caller through the future.
                if (isFailureOf<WorkCancelled>(error)) {
                    done->addResult(0);
                } else {
                    done->setException(error);
                }
                done->finish();
                return;
            }
            int64_t installed = 0;
            bool anyRepaired = false;
            for (const auto& [assetId, dataset] : takeFutureValue(outcome).datasets) {
                const auto current = loadTokens_.find(assetId);
                // Tested per entry at installation time, because some assets may have been
                // reloaded or forgotten while the job was parsing.
                if (disposed_ || current == loadTokens_.end() || current->second != tokens->at(assetId)) {
                    continue;  // loaded again, forgotten or cleared meanwhile
                }
                datasetsByAssetId_[assetId] = dataset;
                ++installed;
                anyRepaired = anyRepaired || dataset->hasRepairedData();
            }
            if (anyRepaired) {
                dataMode_ = TelemetryDataMode::repaired;
            }
            done->addResult(installed);
            done->finish();
        });
    return done->future();
}

void TelemetryState::setDataMode(TelemetryDataMode mode) {
    // A request for repaired data falls back to original when there is none. If original is
    // already in use, the equality test below then returns without an event or signal.
    const TelemetryDataMode effective =
        mode == TelemetryDataMode::repaired && !hasRepaired_ ? TelemetryDataMode::original : mode;
    if (effective == dataMode_) {
        return;
    }
    dataMode_ = effective;
    track("telemetry_mode_changed", {{"telemetry_mode", enumName(effective, telemetryDataModeNames)}});
    emit changed();
}

// Returns to recorded data with no repair result. It emits nothing; the callers do so once the
// rest of their state is consistent.
void TelemetryState::resetRepairState() {
    dataMode_ = TelemetryDataMode::original;
    isRepairing_ = false;
    repairSummary_.reset();
    repairError_.reset();
    hasRepaired_ = false;
}

// Runs the repair to its end before returning. If repairTelemetryDataset throws, the current
// dataset and mode stay as they were and repairError_ holds the text.
void TelemetryState::repairTelemetry() {
    if (!dataset_ || isRepairing_) {
        return;
    }
    // Set before the signal, so a listener that calls this method again while handling changed
    // gets an immediate return.
    isRepairing_ = true;
    repairError_.reset();
    QElapsedTimer started;
    started.start();
    track("telemetry_repair_started", telemetryAnalyticsProperties(*dataset_));
    emit changed();
    try {
        const TelemetryDatasetPtr previous = dataset_;
        TelemetryDatasetPtr repaired = repairTelemetryDataset(*previous);
        dataset_ = repaired;
        if (activeAssetId_) {
            // The cached entry is swapped only if it is the very dataset that was repaired. An
            // entry reloaded since activation is a different object and keeps its newer data.
            if (const auto held = datasetsByAssetId_.find(*activeAssetId_);
                held != datasetsByAssetId_.end() && held->second == previous) {
                held->second = repaired;
            }
        }
        hasRepaired_ = repaired->hasRepairedData();
        repairSummary_ = repaired->repairSummary();
        dataMode_ = hasRepaired_ ? TelemetryDataMode::repaired : TelemetryDataMode::original;
        track("telemetry_repair_completed",
              {{"has_repaired_telemetry", hasRepaired_},
               {"telemetry_mode", enumName(dataMode_, telemetryDataModeNames)},
               {"repair_duration_bucket", durationBucket(started.nsecsElapsed() / 1000)}});
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        crashReporting_.captureFailure(error, std::string(), FailureOperation::telemetryRepair);
        repairError_ = failureText(error);
        track("operation_failed", {{"operation", "telemetry_repair"},
                                   {"error_type", telemetryErrorType(repairError_)},
                                   {"recoverable", true}});
    }
    isRepairing_ = false;
    emit changed();
}

// ---------------------------------------------------------------------------------------------
// Coordination

TelemetryState::Token TelemetryState::beginLoad(const QString& assetId) {
    Token token = newToken();
    loadTokens_[assetId] = token;
    return token;
}

bool TelemetryState::isCurrentLoad(const QString& assetId, const Token& token) const {
    if (disposed_) {
        return false;
    }
    const auto found = loadTokens_.find(assetId);
    return found != loadTokens_.end() && found->second == token;
}

// Gives out a check that holds until the key's token is erased. All checks for a key share one
// token, and a token created after an erase does not revive the old checks.
TelemetryState::StillWanted TelemetryState::stillWantedCheck(const QString& key) {
    auto found = stillWantedTokens_.find(key);
    if (found == stillWantedTokens_.end()) {
        found = stillWantedTokens_.emplace(key, newToken()).first;
    }
    const Token token = found->second;
    return [this, key, token] {
        if (disposed_) {
            return false;
        }
        const auto entry = stillWantedTokens_.find(key);
        return entry != stillWantedTokens_.end() && entry->second == token;
    };
}

// Lets requests for the same video path share one extraction. The job lives as long as at least
// one of its requesters still wants it.
QFuture<TelemetryLoadResult> TelemetryState::enqueueExtraction(const QString& videoPath, StillWanted stillWanted) {
    if (const auto running = extractionsByPath_.find(videoPath); running != extractionsByPath_.end()) {
        // The new check must join before the cancelling pass. If the earlier requesters have all
        // lost interest, the pass would otherwise stop a job this caller can still use.
        running->second->stillWanted.push_back(stillWanted);
    }
    cancelUnwantedExtractions();

    std::shared_ptr<Extraction> extraction;
    // Look the path up again, as the pass above may have erased the entry found earlier.
    if (const auto running = extractionsByPath_.find(videoPath); running != extractionsByPath_.end()) {
        extraction = running->second;
    } else {
        extraction = std::make_shared<Extraction>();
        extraction->stillWanted.push_back(std::move(stillWanted));
        extractionsByPath_[videoPath] = extraction;
        startExtractionJob(videoPath, extraction);
    }
    // Each caller gets a future of its own; all of them receive the one job's outcome.
    auto waiter = startedPromise<TelemetryLoadResult>();
    // Joined after the job was queued, so finishExtraction has to run later than this line; a
    // waiter added after it would never be settled.
    extraction->waiters.push_back(waiter);
    return waiter->future();
}

void TelemetryState::startExtractionJob(const QString& videoPath, const std::shared_ptr<Extraction>& extraction) {
    const QFuture<TelemetryLoadResult> job =
        queue_.enqueue<TelemetryLoadResult>([this, videoPath, extraction]() -> QFuture<TelemetryLoadResult> {
            // Time may have passed in the queue, so interest is tested again just before the work
            // begins. A job nobody wants ends here with WorkCancelled instead of opening the
            // video.
            cancelUnwantedExtractions();
            if (extraction->cancellation.isCancelled()) {
                return QtFuture::makeExceptionalFuture<TelemetryLoadResult>(std::make_exception_ptr(WorkCancelled()));
            }
            return loadDatasetWithCache(videoPath, extraction->cancellation);
        });
    whenFutureEnds<TelemetryLoadResult>(job, this, [this, videoPath, extraction](QFuture<TelemetryLoadResult> outcome) {
        finishExtraction(videoPath, extraction, outcome);
    });
}

void TelemetryState::finishExtraction(const QString& videoPath, const std::shared_ptr<Extraction>& extraction,
                                      const QFuture<TelemetryLoadResult>& outcome) {
    // A cancelled extraction may already have been replaced by a new one for the same path, and
    // only the entry that is this very object may go. Erasing comes before settling, so that a
    // request made in response starts a new job and does not join a finished one.
    if (const auto entry = extractionsByPath_.find(videoPath);
        entry != extractionsByPath_.end() && entry->second == extraction) {
        extractionsByPath_.erase(entry);
    }
    for (const auto& waiter : extraction->waiters) {
        settlePromiseFrom(*waiter, outcome);
    }
    extraction->waiters.clear();
}

// Cancels each job for which no check answers true; an empty check counts as unwanted. Worker jobs
// are only flagged and stay in their map, whereas extractions are also removed from theirs.
void TelemetryState::cancelUnwantedExtractions() {
    for (auto& [key, job] : queuedWorkerJobs_) {
        if (!(job.stillWanted && job.stillWanted()) && !job.cancellation.isCancelled()) {
            job.cancellation.cancel();
        }
    }
    // Paths are collected first because the loop below erases entries from the map, which would
    // invalidate an iterator standing on them.
    std::vector<QString> paths;
    for (const auto& entry : extractionsByPath_) {
        paths.push_back(entry.first);
    }
    for (const QString& path : paths) {
        const auto entry = extractionsByPath_.find(path);
        if (entry == extractionsByPath_.end()) {
            continue;
        }
        // This copy keeps the extraction alive after its map entry is erased, as its cancellation
        // is still needed below.
        const std::shared_ptr<Extraction> extraction = entry->second;
        const bool wanted = std::any_of(extraction->stillWanted.begin(), extraction->stillWanted.end(),
                                        [](const StillWanted& check) { return check && check(); });
        if (wanted) {
            continue;
        }
        // Removing the entry makes a later request for this path start afresh instead of joining a
        // cancelled job. Waiters remain in the extraction and are settled when its job ends.
        extractionsByPath_.erase(entry);
        if (!extraction->cancellation.isCancelled()) {
            extraction->cancellation.cancel();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Export

QFuture<void> TelemetryState::exportOriginalRawTelemetry(const QString& outputPath, const QString& videoPath,
                                                         const WorkCancellation& cancellation) {
    // The continuation runs only after a successful export; a failure skips the event and passes
    // on to the caller.
    return extractor_.exportRawTelemetry(outputPath, videoPath, cancellation).then(this, [this] {
        track("raw_telemetry_exported", {{"telemetry_export_mode", "original_raw"}});
    });
}

// ---------------------------------------------------------------------------------------------
// Clearing, forgetting, disposal

void TelemetryState::clearAll() {
    if (disposed_) {
        return;
    }
    // Both kinds of load token go before the cancelling pass, so pending video and asset loads
    // count as unwanted and their late results are ignored.
    currentLoadToken_ = newToken();
    loadTokens_.clear();
    cancelUnwantedExtractions();
    stillWantedTokens_.clear();
    loadingAssetId_.reset();
    status_ = TelemetryLoadStatus::idle;
    dataset_.reset();
    activeAssetId_.reset();
    datasetsByAssetId_.clear();
    errorMessage_.reset();
    resetRepairState();
    emit changed();
}

// Drops one asset's tokens and dataset. An id with no trace here causes no signal, and forgetting
// an asset that is not active leaves the shown dataset in place.
void TelemetryState::forgetAsset(const QString& assetId) {
    stillWantedTokens_.erase(assetId);
    // Tokens remain after a load ends, so this is true for any asset loaded or restored since the
    // last clear, not just for one still loading.
    const bool hadLoad = loadTokens_.erase(assetId) > 0;
    cancelUnwantedExtractions();
    const bool wasLoading = loadingAssetId_ == assetId;
    if (wasLoading) {
        loadingAssetId_.reset();
        status_ = dataset_ ? TelemetryLoadStatus::ready : TelemetryLoadStatus::idle;
        errorMessage_.reset();
    }
    const bool hadDataset = datasetsByAssetId_.erase(assetId) > 0;
    if (!hadDataset && !hadLoad && !wasLoading) {
        return;
    }
    if (activeAssetId_ == assetId) {
        activeAssetId_.reset();
        dataset_.reset();
        status_ = TelemetryLoadStatus::idle;
        errorMessage_.reset();
        resetRepairState();
    }
    emit changed();
}

// Ends all work for good; a second call does nothing. Loads still pending finish their futures but
// find disposed_ set and change no state.
void TelemetryState::dispose() {
    if (disposed_) {
        return;
    }
    disposed_ = true;
    currentLoadToken_ = newToken();
    loadTokens_.clear();
    cancelUnwantedExtractions();
    stillWantedTokens_.clear();
    datasetsByAssetId_.clear();
    dataset_.reset();
    // Listeners are detached without a last signal, so they are not called about the emptied
    // state.
    disconnect(this, &TelemetryState::changed, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Reporting

void TelemetryState::reportFailure(const std::exception_ptr& error) {
    std::optional<int64_t> exitCode;
    try {
        std::rethrow_exception(error);
    } catch (const TelemetryProcessFailure& failure) {
        exitCode = failure.exitCode();
    } catch (...) {
    }
    crashReporting_.captureFailure(error, std::string(), FailureOperation::telemetryExtract, {}, std::nullopt,
                                   exitCode);
}

void TelemetryState::track(const std::string& event, const Json& properties) {
    analytics_.track(event, properties);
}

// Division drops the fraction, so each bound belongs to the upper bucket: 4999999 µs is 4 s and
// gives "<5s", 5000000 µs gives "5-10s".
std::string TelemetryState::durationBucket(int64_t durationUs) {
    const int64_t seconds = durationUs / 1000000;
    if (seconds < 5) {
        return "<5s";
    }
    if (seconds < 10) {
        return "5-10s";
    }
    if (seconds < 30) {
        return "10-30s";
    }
    if (seconds < 60) {
        return "30-60s";
    }
    return "60s+";
}

// Sorts a message into a coarse type by the first word that matches, ignoring case. Order decides:
// a text with both "node" and "json" counts as node_missing_or_failed. No message, or an empty
// one, gives "unknown".
std::string TelemetryState::telemetryErrorType(const std::optional<QString>& message) {
    const QString text = message.value_or(QString()).toLower();
    if (text.contains(QLatin1String("node"))) {
        return "node_missing_or_failed";
    }
    if (text.contains(QLatin1String("ffmpeg"))) {
        return "ffmpeg_failed";
    }
    if (text.contains(QLatin1String("json"))) {
        return "invalid_json";
    }
    if (text.contains(QLatin1String("empty"))) {
        return "empty_payload";
    }
    return text.isEmpty() ? "unknown" : "extractor_failed";
}

QString TelemetryState::failureText(const std::exception_ptr& error) {
    // The qualifier is needed because the member's own name hides the free function, and an
    // unqualified call would recurse.
    const QString text = orvelle::failureText(error);
    return isFailureOf<TelemetryToolLocationError>(error) ? QStringLiteral("Exception: ") + text : text;
}

}  // namespace orvelle
