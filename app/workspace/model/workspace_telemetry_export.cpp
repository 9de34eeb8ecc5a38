// Exporting the selected video's telemetry: the camera's original stream, or the repaired dataset
// as a JSON document, to a file the user names.
#include <QFileInfo>
#include <QPointer>

#include "analytics/model/desktop_analytics.h"
#include "core/path_names.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_help_actions.h"
#include "telemetry/model/telemetry_state.h"
#include "workspace/model/telemetry_export_file.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/model/workspace_futures.h"

namespace orvelle {

// Runs as a chain of futures: choose a mode, choose a file, write, report. The dialogs answer
// later, so every step reads disposed_, the models and the services again instead of trusting the
// pointers checked at the start. An empty answer from either dialog means the user backed out, and
// the chain then ends without a message. A failure in a later step skips the rest and lands in the
// single handler at the end.
QFuture<void> VideoWorkspaceState::exportTelemetry() {
    StudioState* studio = models_.studio;
    TelemetryState* telemetry = models_.telemetry;
    WorkspaceDialogs* dialogs = services_.dialogs;
    // Without dialogs there is no way to ask for a file or to explain a refusal, so this case ends
    // silently.
    if (disposed_ || !dialogs) {
        return workspaceReadyFuture();
    }
    const std::optional<QString> videoPath = studio ? studio->videoPath() : std::nullopt;
    // The order matters: the path and the telemetry pointer are tested before anything is read
    // through them. A missing studio has already become an empty path above.
    if (!videoPath || videoPath->isEmpty() || !telemetry || telemetry->status() != TelemetryLoadStatus::ready) {
        dialogs->showMessage(QStringLiteral("Load telemetry before exporting raw data."), kTelemetryMessageMs);
        return workspaceReadyFuture();
    }
    // Taken before any dialog opens, so the suggested file name belongs to the video that was
    // selected when the export began, even if the selection changes meanwhile.
    const QString baseName = telemetryExportBaseName(*videoPath);
    // Crash reporting and the debug log still get the error after the workspace is disposed; just
    // the message to the user is held back then. It uses this, so it is called from a continuation
    // that has the workspace as its context.
    const auto reportFailure = [this](std::exception_ptr error) {
        const QString text = workspaceErrorText(error);
        if (services_.crashReporting) {
            services_.crashReporting->captureFailure(error, {}, FailureOperation::exportVideo);
        }
        debugLog(QStringLiteral("Telemetry export failed: ") + text);
        if (!disposed_ && services_.dialogs) {
            services_.dialogs->showMessage(QStringLiteral("Could not export telemetry: ") + text, kTelemetryMessageMs);
        }
    };
    // The user is asked for a mode only when there are two to choose from. Otherwise a future that
    // is already finished carries originalRaw, so both cases go through the same chain below.
    const bool hasRepaired = telemetry->dataset() && telemetry->dataset()->hasRepairedData();
    QFuture<std::optional<TelemetryExportMode>> mode =
        hasRepaired ? dialogs->chooseTelemetryExportMode()
                    : QtFuture::makeReadyFuture(std::optional<TelemetryExportMode>(TelemetryExportMode::originalRaw));
    // Passing this as the context runs the step in the workspace's thread and cancels it if the
    // workspace is destroyed first. The step returns a future itself, hence the unwrap that
    // flattens the result for the caller. The path is captured as a plain string because the local
    // optional is gone by then.
    return mode
        .then(this,
              [this, baseName, videoPath = *videoPath](std::optional<TelemetryExportMode> chosen) -> QFuture<void> {
                  TelemetryState* current = models_.telemetry;
                  if (disposed_ || !chosen || !services_.dialogs || !current) {
                      return workspaceReadyFuture();
                  }
                  WorkspaceDialogs* dialogs = services_.dialogs;
                  if (*chosen == TelemetryExportMode::repairedJson) {
                      // This pointer is captured by the save step below, so the dataset written is
                      // the one checked here, even if the telemetry state has moved on to another
                      // while the save dialog was open.
                      const TelemetryDatasetPtr dataset = current->dataset();
                      // The choice was offered from an earlier look at the dataset, which may have
                      // been replaced or reloaded while the mode dialog was open.
                      if (!dataset || !dataset->hasRepairedData()) {
                          dialogs->showMessage(
                              QStringLiteral("Run Repair Telemetry before exporting repaired telemetry."),
                              kTelemetryMessageMs);
                          return workspaceReadyFuture();
                      }
                      return dialogs
                          ->chooseSaveFile({QStringLiteral("Repaired Telemetry"),
                                            {QStringLiteral("json")},
                                            QStringLiteral("Export Repaired Telemetry"),
                                            fitFileName(baseName, QStringLiteral("-telemetry-repaired.json"))})
                          .then(this, [this, dataset](const std::optional<QString>& path) {
                              if (!path || disposed_) {
                                  return;
                              }
                              // Written directly in this continuation. If it throws, the analytics
                              // event and the success message below are skipped and the exception
                              // travels to the handler at the end of the chain.
                              writeRepairedTelemetryFile(*path, *dataset);
                              if (models_.analytics) {
                                  models_.analytics->track("raw_telemetry_exported",
                                                           {{"telemetry_export_mode", "repaired_json"}});
                              }
                              if (services_.dialogs) {
                                  services_.dialogs->showMessage(
                                      QStringLiteral("Repaired telemetry exported: ") + QFileInfo(*path).fileName(),
                                      kTelemetryMessageMs);
                              }
                          });
                  }
                  return dialogs
                      ->chooseSaveFile({QStringLiteral("Raw Telemetry"),
                                        {QStringLiteral("gpmf"), QStringLiteral("bin")},
                                        QStringLiteral("Export Original Telemetry"),
                                        fitFileName(baseName, QStringLiteral("-telemetry.gpmf"))})
                      .then(this,
                            [this, videoPath](const std::optional<QString>& path) -> QFuture<void> {
                                // Read once more, because the save dialog was another wait. The
                                // export gets the video path captured at the start, not whichever
                                // video is selected now.
                                TelemetryState* now = models_.telemetry;
                                if (!path || disposed_ || !now) {
                                    return workspaceReadyFuture();
                                }
                                // The message hangs on the export's own future, so it appears
                                // after the export has finished and not when it is merely started.
                                // A failed export bypasses it.
                                return now->exportOriginalRawTelemetry(*path, videoPath).then(this, [this, path] {
                                    if (!disposed_ && services_.dialogs) {
                                        services_.dialogs->showMessage(QStringLiteral("Original telemetry exported: ") +
                                                                           QFileInfo(*path).fileName(),
                                                                       kTelemetryMessageMs);
                                    }
                                });
                            })
                      .unwrap();
              })
        .unwrap()
        .onFailed(this, [reportFailure] { reportFailure(std::current_exception()); });
}

}  // namespace orvelle

namespace orvelle {

// Passes the update gate first, then repairs, then reports. Each path returns a finished future,
// so callers cannot read success or failure from it; the outcome shows in the dialogs' messages
// and in the telemetry state.
QFuture<void> VideoWorkspaceState::repairTelemetry() {
    TelemetryState* telemetry = models_.telemetry;
    WorkspaceDialogs* dialogs = services_.dialogs;
    if (disposed_ || !telemetry) {
        return workspaceReadyFuture();
    }
    // With no update service a default-constructed gate stands in, so the test below needs no null
    // check.
    const UpdateFeatureGate gate =
        services_.updates ? services_.updates->featureGate(UpdateFeature::telemetryRepair) : UpdateFeatureGate{};
    if (gate.blocked) {
        if (dialogs) {
            // The button may be pressed long after this method has returned. The QPointer turns
            // null when the workspace is destroyed, so it is tested before services_ is touched.
            dialogs->showMessageWithAction(
                gate.reason.value_or(QStringLiteral("Telemetry repair requires a newer app version.")),
                QStringLiteral("Install now"), [this, guard = QPointer<QObject>(this)] {
                    if (guard && services_.updates) {
                        // Both a cancelled and a failed install are turned into false, so neither
                        // leaves an unhandled exception in a future nobody waits for.
                        services_.updates->installUpdate().onCanceled([] { return false; }).onFailed(this, [] { return false; });
                    }
                });
        }
        return workspaceReadyFuture();
    }
    // The repair runs on the UI thread in one go.
    telemetry->repairTelemetry();
    // Checked again after the repair, and through services_ instead of the local pointer, because
    // the state may have changed while the repair ran.
    if (disposed_ || !services_.dialogs) {
        return workspaceReadyFuture();
    }
    // An error takes precedence over any repaired data. If there is neither an error nor repaired
    // data, nothing is saved and no message appears.
    if (const std::optional<QString>& error = telemetry->repairError()) {
        services_.dialogs->showMessage(QStringLiteral("Could not repair telemetry: ") + *error, std::nullopt);
    } else if (telemetry->dataset() && telemetry->dataset()->hasRepairedData()) {
        // Saved just in the branch where repaired data exists, so a failed repair does not trigger
        // an autosave from here.
        autosave(true);
        services_.dialogs->showMessage(QStringLiteral("Telemetry repaired. Repaired mode is enabled."),
                                       kTelemetryMessageMs);
    }
    return workspaceReadyFuture();
}

// The dialog gets three callbacks instead of the workspace itself, and the returned future is the
// dialog's own.
QFuture<void> VideoWorkspaceState::openTelemetrySensorsDialog() {
    TelemetryState* telemetry = models_.telemetry;
    if (disposed_ || !services_.dialogs || !telemetry) {
        return workspaceReadyFuture();
    }
    if (models_.analytics) {
        // The mode's name is looked up by the enumerator's number, so telemetryDataModeNames has
        // to stay in the same order as the enum and cover each of its values.
        models_.analytics->track(
            "telemetry_dialog_opened",
            {{"telemetry_mode", std::string(telemetryDataModeNames[static_cast<std::size_t>(telemetry->dataMode())])},
             {"has_telemetry", telemetry->hasTelemetryData()}});
    }
    WorkspaceDialogs::TelemetrySensorsActions actions;
    // Each callback carries its own guard because the dialog may still hold it when the workspace
    // is gone; it then yields a finished future. exportTelemetry and repairTelemetry do their own
    // disposal checks.
    actions.exportTelemetry = [this, guard = QPointer<QObject>(this)] {
        return guard ? exportTelemetry() : workspaceReadyFuture();
    };
    actions.openTips = [this, guard = QPointer<QObject>(this)] {
        return guard && services_.dialogs ? services_.dialogs->openTelemetryTips() : workspaceReadyFuture();
    };
    actions.repair = [this, guard = QPointer<QObject>(this)] {
        return guard ? repairTelemetry() : workspaceReadyFuture();
    };
    return services_.dialogs->showTelemetrySensorsDialog(std::move(actions));
}

// A missing service and a status not yet known both count as no update.
bool VideoWorkspaceState::updateAvailable() const {
    const std::optional<UpdateStatusSummary> status =
        services_.updates ? services_.updates->lastStatus() : std::nullopt;
    return status && status->updateAvailable;
}

// Hands the workspace's actions to a shared holder. They may be called after the workspace is
// destroyed, so each tests its guard before using this.
void VideoWorkspaceState::publishTelemetryHelpActions() {
    if (!services_.telemetryHelpActions) {
        return;
    }
    // The calling panel's context plays no part: the workspace's own dialogs host the actions.
    TelemetryHelpActions actions;
    actions.openTips = [this, guard = QPointer<QObject>(this)](QObject*) {
        // This action goes straight to the dialogs, so it must test disposed_ itself; the two
        // below call methods that start with that test.
        return guard && !disposed_ && services_.dialogs ? services_.dialogs->openTelemetryTips()
                                                        : workspaceReadyFuture();
    };
    actions.openSensorsDialog = [this, guard = QPointer<QObject>(this)](QObject*) {
        return guard ? openTelemetrySensorsDialog() : workspaceReadyFuture();
    };
    actions.repair = [this, guard = QPointer<QObject>(this)](QObject*) {
        return guard ? repairTelemetry() : workspaceReadyFuture();
    };
    services_.telemetryHelpActions->set(std::move(actions));
}

}  // namespace orvelle
