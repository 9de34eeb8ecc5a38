#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "export/model/export_context.h"
#include "export/model/ffmpeg_capability_cache.h"
#include "overlays/model/overlay_catalog.h"
#include "telemetry/model/telemetry_series_records.h"

namespace orvelle {

class CrashReporting;
class DesktopAnalytics;
class ExportOutput;
class ProjectState;
class StudioState;
class SubprocessRegistry;
class TelemetryDataset;

// The input that failed its probe in the last timeline export, with the project id and save
// revision of that export: the Relink button works only while both still match.
struct PendingSourceRelink {
    std::string sourcePath;
    std::string projectId;
    int64_t projectRevision = 0;
};

// What the single-source path gets once the guards passed and a folder was chosen.
struct SingleSourceExportRequest {
    QString videoPath;
    std::shared_ptr<const TelemetryDataset> dataset;  // none without telemetry
    TelemetryDataMode dataMode = TelemetryDataMode::original;
    TelemetryTrackPoints trackPoints = emptySharedList<TelemetryTrackPoint>();
    TelemetryAltitudePoints altitudePoints = emptySharedList<TelemetryAltitudePoint>();
    std::vector<OverlayDefinition> overlays;  // StudioState::videoSurfaceOverlays
    QString folder;
};

// The two export paths, plugged in by the code that builds them. Each runs one whole export and
// its future ends when it is over; neither needs to check exporting or the guards of runExport.
// A path clears the cancel request (clearCancelRequest), begins the status
// (StudioState::startExport) and logs "export_started", then runs its guarded work with an
// ExportRunRecord and returns concludeExport(context, common properties, run, work), which ends
// the status, reports and cleans up. An empty path means that export is not available yet:
// runExport then stops before asking anything of the user.
struct ExportPaths {
    // Runs after the media recovery answered ready and while the context is mounted.
    std::function<QFuture<void>(std::shared_ptr<ExportContext> context)> timelineComposite;
    // Runs after the guards and the folder choice.
    std::function<QFuture<void>(std::shared_ptr<ExportContext> context, SingleSourceExportRequest request)>
        singleSource;
};

// What the guarded work of a path hands to concludeExport on success.
struct ExportCompletion {
    QStringList writtenPaths;
    QString folder;
    Json completedProperties = Json::object();  // export_completed: common map + timing extras + resolution
    QString snackBarText;                       // shown when the context is still mounted
};

// The bookkeeping of one running export that the outcome reads: the temporary files to delete on
// cancel or failure, and the work folder to clean up at the end. The path fills it as it goes.
struct ExportRunRecord {
    QStringList temporaryFiles;
    std::shared_ptr<ExportOutput> output;
};

// Runs one export at a time: refuses a second start, checks that there is something to export and
// that the update service allows it, hands over to the timeline or the single-source path, carries
// a cancel request to the running work and its FFmpeg processes, and turns every outcome into the
// studio's export status, a snackbar, a crash report and a usage event.
//
// One instance, made by the root application object. UI thread only, except throwIfCanceled and
// isCancelRequested, which the export's workers may call. Flags change with changed() (changing
// recoveringMedia does not notify).
class OverlayExportController : public QObject {
    Q_OBJECT

public:
    // Starts probeEncoders without waiting for it.
    OverlayExportController(DesktopAnalytics& analytics, CrashReporting& crashReporting, SubprocessRegistry& registry,
                            QString programFolder = QString(), QObject* parent = nullptr);
    ~OverlayExportController() override;

    void setExportPaths(ExportPaths paths) { paths_ = std::move(paths); }

    DesktopAnalytics& analytics() const { return analytics_; }
    CrashReporting& crashReporting() const { return crashReporting_; }
    SubprocessRegistry& subprocesses() const { return registry_; }

    bool isCancelRequested() const { return cancelRequested_.load(); }
    bool probingEncoders() const { return probingEncoders_; }
    bool relinking() const { return relinking_; }
    bool exporting() const { return exporting_; }
    bool recoveringMedia() const { return recoveringMedia_; }
    const std::optional<PendingSourceRelink>& pendingSourceRelink() const { return pendingSourceRelink_; }

    // Resolves the export's ffmpeg and probes its encoders into the session's capability cache,
    // so the exports find the answer ready; failures are only crash-reported under exportProbe.
    // Returns at once while a probe runs.
    QFuture<void> probeEncoders();
    // The encoders of the FFmpeg at `ffmpegPath`, probed once per binary for the session.
    QFuture<FfmpegCapabilities> encoderCapabilities(const QString& ffmpegPath);
    const FfmpegCapabilityCache& capabilityCache() const { return capabilityCache_; }
    // The export's ffmpeg (resolveExportFfmpeg from the program folder).
    QFuture<QString> resolveFfmpeg() const;

    // The export button: ignored while an export, relink or recovery runs or the studio shows a
    // running export; otherwise runs runExport under the exporting flag and the export activity.
    QFuture<void> startExport(std::shared_ptr<ExportContext> context);
    // The guards and the choice of path.
    QFuture<void> runExport(std::shared_ptr<ExportContext> context);

    // Sets the cancel flag, logs "export_cancel_requested", kills every export process (not
    // awaited) and notifies. The running export stops at its next check.
    void requestCancel();
    // The same as a shutdown hook for shutdownSubprocesses.
    QFuture<void> requestCancelForShutdown();
    // Throws ExportCanceled while the cancel flag is set. Safe from any thread.
    void throwIfCanceled() const;
    // Each path clears the flag when its work begins and again when it ends.
    void clearCancelRequest() { cancelRequested_.store(false); }
    void notifyChanged() { emit changed(); }

    // Written by the timeline path after a probe failure of one of its inputs.
    void setPendingSourceRelink(std::optional<PendingSourceRelink> record) { pendingSourceRelink_ = std::move(record); }
    // Whether the export panel offers Relink: not while exporting, and only for the project id and
    // save revision the failed export ran on.
    bool canRelinkFailedSource(const ProjectState& project) const;

    // The outcome shared by both paths. Awaits `work` (the guarded region, begun after the export
    // status started) and ends the status as complete, canceled or failed with the matching event,
    // snackbar and, for a failure, crash report; deletes the run's temporary files on cancel or
    // failure; then always cleans up the work folder, clears the cancel flag and notifies.
    QFuture<void> concludeExport(std::shared_ptr<ExportContext> context, Json commonProperties,
                                 std::shared_ptr<ExportRunRecord> run, QFuture<ExportCompletion> work);

    // The media recovery before a timeline export (and before a relink's retry): shows the relink
    // dialog when used media is missing or unreadable. True when the export may go on.
    QFuture<bool> recoverMediaBeforeExport(std::shared_ptr<ExportContext> context,
                                           std::set<std::string> unreadablePaths = {});
    // The Relink button: recovery with the failed source flagged, then the export again.
    QFuture<void> relinkAndRetry(std::shared_ptr<ExportContext> context);

signals:
    void changed();

private:
    QFuture<void> runSingleSource(std::shared_ptr<ExportContext> context);

    DesktopAnalytics& analytics_;
    CrashReporting& crashReporting_;
    SubprocessRegistry& registry_;
    QString programFolder_;
    ExportPaths paths_;
    FfmpegCapabilityCache capabilityCache_;

    std::atomic<bool> cancelRequested_{false};
    bool probingEncoders_ = false;
    std::optional<PendingSourceRelink> pendingSourceRelink_;
    bool relinking_ = false;
    bool exporting_ = false;
    bool recoveringMedia_ = false;
};

// Maps the fraction of one phase onto the overall bar (start + (end - start) x fraction, never
// 1.0 before completion) and shows it with `text`.
void reportExportProgress(StudioState& studio, const QString& text, double fraction, double end, double start);

}  // namespace orvelle
