#pragma once

#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "overlays/model/overlay_settings_enums.h"
#include "telemetry/model/node_telemetry_extractor.h"
#include "telemetry/model/telemetry_cache.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_job_queue.h"
#include "util/model/run_cancellable_worker.h"
#include "util/model/work_cancellation.h"

namespace orvelle {

class CacheMaintenance;
class CrashReporting;
class DesktopAnalytics;
class SubprocessRegistry;

enum class TelemetryLoadStatus { idle, extracting, ready, failed };
inline constexpr std::array<std::string_view, 4> telemetryLoadStatusNames{"idle", "extracting", "ready", "failed"};

using TelemetryDatasetPtr = std::shared_ptr<const TelemetryDataset>;

struct TelemetryLoadResult {
    bool cacheHit = false;  // the dataset was read from the telemetry cache
    TelemetryDatasetPtr dataset;
};

// The datasets stored with a project, parsed; entries in the order of the stored map.
struct ProjectTelemetryRestore {
    std::vector<std::pair<QString, TelemetryDatasetPtr>> datasets;
    bool hasRepaired = false;
    int64_t restoredCount = 0;
};

// Parses each stored dataset document of a project; an entry that cannot be parsed is skipped.
ProjectTelemetryRestore restoreProjectTelemetryFromJson(const JsonMap& telemetryByAssetId);

// The application's telemetry while it runs: the datasets of media assets, the one active
// dataset the overlays read, its load status and failure text, the data mode (original or
// repaired GPS) and the repair state.
//
// All telemetry work (tool extractions with their cache, project restores) runs one job at a
// time on one serial queue. One extraction per video path is shared by every caller waiting for
// that path and is cancelled (its tool killed) as soon as no caller still wants it. Every
// asynchronous step checks its identity token after each wait and drops a result that a newer
// load has replaced, without touching the state.
//
// One instance, created by the root application object with the services it uses and disposed
// with it. UI thread only; parsing runs on background workers and the tool as a child process.
class TelemetryState : public QObject {
    Q_OBJECT

public:
    // An identity token: compared by identity only.
    using Token = std::shared_ptr<const int>;
    using StillWanted = std::function<bool()>;

    TelemetryState(DesktopAnalytics& analytics, CrashReporting& crashReporting, SubprocessRegistry& registry,
                   CacheMaintenance& cacheMaintenance, QString programFolder = QString(), QObject* parent = nullptr);
    ~TelemetryState() override;

    // Reading.
    NodeTelemetryExtractor& extractor() { return extractor_; }
    const TelemetryCache& cache() const { return cache_; }
    TelemetryLoadStatus status() const { return status_; }
    const TelemetryDatasetPtr& dataset() const { return dataset_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    TelemetryDataMode dataMode() const { return dataMode_; }
    bool isRepairing() const { return isRepairing_; }
    const std::optional<TelemetryRepairSummary>& repairSummary() const { return repairSummary_; }
    const std::optional<QString>& repairError() const { return repairError_; }
    bool hasRepaired() const { return hasRepaired_; }
    const std::optional<QString>& activeAssetId() const { return activeAssetId_; }
    const std::optional<QString>& loadingAssetId() const { return loadingAssetId_; }
    bool disposed() const { return disposed_; }

    TelemetryDatasetPtr cachedDatasetFor(const QString& assetId) const;
    // Holds what `other` holds now: its datasets by asset, the active one and the data mode (the
    // datasets are immutable and shared). An export reads such a copy, so a load or a mode change
    // made while it runs cannot reach only its later frames. Does not notify.
    void holdDatasetsOf(const TelemetryState& other);
    bool hasCachedDataset(const QString& assetId) const;
    // The held datasets of those of `assetIds` that have one, in the order of the list.
    std::vector<std::pair<QString, TelemetryDatasetPtr>> datasetsForAssetIds(
        const std::vector<QString>& assetIds) const;
    // The active dataset's track points in the current data mode; empty without one.
    TelemetryTrackPoints currentTrackPoints() const;
    // The active dataset's altitude points in the current data mode; empty without one.
    TelemetryAltitudePoints currentAltitudePoints() const;
    // The active dataset's snapshot at `positionUs` microseconds of recording time in the current
    // data mode; the empty snapshot without an active dataset or for a position that is not finite.
    TelemetrySnapshot snapshotAt(double positionUs) const;
    // The snapshot of an asset's cached dataset at `positionMs` in the current data mode; the
    // all-zero snapshot when none is cached.
    TelemetrySnapshot snapshotForAsset(const QString& assetId, double positionMs) const;
    // The full-scale value of a speedometer: the top speed of the current track with a floor of
    // 80 mph or 130 km/h, rounded up to a multiple of 5 within 20..500.
    double autoMaxSpeedFor(SpeedometerUnit unit) const;
    // True when an active dataset has any samples.
    bool hasTelemetryData() const;

    // Loading and switching.
    QFuture<void> extractForVideo(const QString& videoPath);
    QFuture<bool> extractForAsset(const QString& assetId, const QString& videoPath);
    bool activateCachedDataset(const QString& assetId, bool notify);
    QFuture<int64_t> restoreProjectTelemetry(const JsonMap& telemetryByAssetId);
    // The GPS of an Insta360 recording's trailer for an asset (telemetry_state_insta360.cpp): the
    // cached document of the file's version, else the trailer decoded on a worker and cached.
    // Ends in `ready` with the dataset held and active, `idle` without GPS, `failed` on an error;
    // a newer load of the asset silently supersedes it. The future ends when the load has.
    QFuture<void> loadInsta360Telemetry(const QString& assetId, const QString& videoPath, double durationSeconds,
                                        double frameRate);
    void setDataMode(TelemetryDataMode mode);
    void resetRepairState();
    // Repairs the active dataset's GPS on the UI thread, in one go, and makes the repaired dataset
    // the active one (and the held one of the active asset); a failure is kept in repairError.
    void repairTelemetry();

    // Coordination.
    Token beginLoad(const QString& assetId);
    bool isCurrentLoad(const QString& assetId, const Token& token) const;
    StillWanted stillWantedCheck(const QString& key);
    QFuture<TelemetryLoadResult> enqueueExtraction(const QString& videoPath, StillWanted stillWanted);
    void cancelUnwantedExtractions();
    // Runs `function(argument)` on a background worker as a job of the serial queue; cancelled
    // (the worker stopped, WorkCancelled) once `stillWanted` turns false.
    template <typename Result, typename Argument>
    QFuture<Result> runQueuedWorkerJob(Argument argument, std::function<Result(Argument)> function,
                                       StillWanted stillWanted);
    template <typename Result, typename Argument>
    QFuture<Result> runQueuedLoadJob(Argument argument, std::function<Result(Argument)> function,
                                     const QString& assetId, const Token& token) {
        return runQueuedWorkerJob<Result, Argument>(std::move(argument), std::move(function),
                                                    [this, assetId, token] { return isCurrentLoad(assetId, token); });
    }

    // The body of every extraction job: the cached dataset of the video's current version, else
    // a fresh extraction into the cache.
    QFuture<TelemetryLoadResult> loadDatasetWithCache(const QString& videoPath, const WorkCancellation& cancellation);

    // Copies the video's original telemetry stream to `outputPath`; records the usage event.
    QFuture<void> exportOriginalRawTelemetry(const QString& outputPath, const QString& videoPath,
                                             const WorkCancellation& cancellation = WorkCancellation());

    // Clearing, forgetting, disposal.
    void clearAll();
    void forgetAsset(const QString& assetId);
    void dispose();

    // Analytics texts: the bucket of a duration, the kind of a failure text.
    static std::string durationBucket(int64_t durationUs);
    static std::string telemetryErrorType(const std::optional<QString>& message);
    // The text a failure shows: its sentence or message ("Exception: " before a location error).
    static QString failureText(const std::exception_ptr& error);

signals:
    void changed();

private:
    struct Extraction {
        WorkCancellation cancellation;
        std::vector<StillWanted> stillWanted;
        std::vector<std::shared_ptr<QPromise<TelemetryLoadResult>>> waiters;
    };
    struct WorkerJob {
        WorkCancellation cancellation;
        StillWanted stillWanted;
    };

    void startExtractionJob(const QString& videoPath, const std::shared_ptr<Extraction>& extraction);
    void finishExtraction(const QString& videoPath, const std::shared_ptr<Extraction>& extraction,
                          const QFuture<TelemetryLoadResult>& outcome);
    QFuture<TelemetryDatasetPtr> parseCacheFile(const QString& file, const WorkCancellation& cancellation);
    void reportFailure(const std::exception_ptr& error);
    void decodeInsta360Trailer(const QString& assetId, const QString& videoPath, const std::optional<QString>& key,
                               double durationSeconds, double frameRate, const Token& token,
                               const std::shared_ptr<QPromise<void>>& done);
    void track(const std::string& event, const Json& properties);
    void finishVideoLoad(const Token& token, const QElapsedTimer& started, const QFuture<TelemetryLoadResult>& outcome);

    DesktopAnalytics& analytics_;
    CrashReporting& crashReporting_;
    CacheMaintenance& cacheMaintenance_;
    NodeTelemetryExtractor extractor_;
    TelemetryCache cache_;
    TelemetryJobQueue queue_;

    TelemetryLoadStatus status_ = TelemetryLoadStatus::idle;
    TelemetryDatasetPtr dataset_;
    std::optional<QString> errorMessage_;
    TelemetryDataMode dataMode_ = TelemetryDataMode::original;
    bool isRepairing_ = false;
    std::optional<TelemetryRepairSummary> repairSummary_;
    std::optional<QString> repairError_;
    bool hasRepaired_ = false;
    std::optional<QString> activeAssetId_;
    std::optional<QString> loadingAssetId_;
    bool disposed_ = false;

    Token currentLoadToken_;
    std::map<QString, Token> loadTokens_;
    std::map<QString, Token> stillWantedTokens_;
    std::map<QString, std::shared_ptr<Extraction>> extractionsByPath_;
    std::map<uint64_t, WorkerJob> queuedWorkerJobs_;
    uint64_t nextWorkerJobKey_ = 0;
    std::map<QString, TelemetryDatasetPtr> datasetsByAssetId_;
};

template <typename Result, typename Argument>
QFuture<Result> TelemetryState::runQueuedWorkerJob(Argument argument, std::function<Result(Argument)> function,
                                                   StillWanted stillWanted) {
    const uint64_t key = nextWorkerJobKey_++;
    const WorkCancellation cancellation;
    queuedWorkerJobs_[key] = WorkerJob{cancellation, std::move(stillWanted)};
    cancelUnwantedExtractions();
    return queue_.enqueue<Result>(
        [this, key, cancellation, argument = std::move(argument), function = std::move(function)]() mutable {
            cancelUnwantedExtractions();
            QFuture<Result> work = runCancellableWorker(std::move(function), std::move(argument), cancellation);
            whenFutureEnds<Result>(work, this, [this, key](QFuture<Result>) { queuedWorkerJobs_.erase(key); });
            return work;
        });
}

}  // namespace orvelle
