#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "main/model/diagnostic_harness_options.h"
#include "main/model/harness_host.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "timeline/model/spherical_viewport.h"

namespace orvelle::channels {
class ChannelMessenger;
}

namespace orvelle {

// One viewport per output frame of the export harness: the duration's frames rounded up (at
// least one), drifting in yaw and swaying in pitch from the set direction, each normalised.
std::vector<SphericalViewport> nativeExportSmokeViewportSamples(const NativeExportSmokeOptions& options);

// The native export harness's script: renders one short 360 clip through the native base-video
// export, checks that a non-empty file was written, reports to the debug log and ends the run
// with exit code 0 after success and 1 after any failure. UI thread only.
class NativeExportSmokeScript : public QObject {
    Q_OBJECT

public:
    NativeExportSmokeScript(NativeExportSmokeOptions options, channels::ChannelMessenger& messenger, HarnessHost host,
                            QObject* parent = nullptr);

    // Runs the export once and ends the run through the host.
    void run();

    // The run is being ended from outside (the window closes: SIGTERM, SIGINT, the user) before
    // the script ended it: an unfinished export is a failure and says so. The exit code the run
    // must end with: the verdict when there was one, else 1.
    int interrupt();

    const QString& status() const { return status_; }

signals:
    void changed();

private:
    QFuture<void> exportClip();
    void finish(bool succeeded);
    void setStatus(const QString& status);

    const NativeExportSmokeOptions options_;
    const HarnessHost host_;
    MethodChannelNativePreviewBackend backend_;
    QString status_ = QStringLiteral("Starting native export smoke...");
    // The exit code once the export has ended either way.
    std::optional<int> verdict_;
};

}  // namespace orvelle
