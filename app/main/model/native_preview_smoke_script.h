#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "main/model/diagnostic_harness_options.h"
#include "main/model/harness_host.h"
#include "native_preview/model/method_channel_native_preview_backend.h"

namespace orvelle::channels {
class ChannelMessenger;
}

namespace orvelle {

// The native preview harness's script: opens one or two sources in the native 360 and flat
// preview, seeks, optionally switches between them under load and plays with an optional pause,
// printing each step and the native frame statistics to standard output, then ends the run with
// exit code 0 whatever happened (scripts read the lines). Everything runs on the UI thread; the
// waits are the host's pauses, and the viewport animation's ticks interleave with them.
class NativePreviewSmokeScript : public QObject {
    Q_OBJECT

public:
    NativePreviewSmokeScript(NativePreviewSmokeOptions options, channels::ChannelMessenger& messenger, HarnessHost host,
                             QObject* parent = nullptr);

    // Runs the whole script once and ends the run through the host.
    void run();

    const QString& status() const { return status_; }
    std::optional<int64_t> textureId() const { return textureId_; }
    NativePreviewSmokeMode mode() const { return mode_; }
    bool viewportAnimationRunning() const { return animating_; }

signals:
    // The status, texture or mode changed.
    void changed();

private:
    struct Source {
        QString label;
        std::string assetId;
        QString path;
        NativePreviewSmokeMode mode;
    };

    Source primary() const;
    Source second() const;
    QFuture<void> openAndSettle(const Source& source, double seekMs);
    QFuture<NativePreviewFrame> openTexture(const Source& source);
    QFuture<void> runSwitchStress();
    QFuture<void> switchTo(int cycle);
    QFuture<void> playBack();
    void finish(QFuture<void> script);
    void startViewportAnimation();
    void stopViewportAnimation();
    void scheduleViewportTick(int generation);
    void sendAnimatedViewport();
    void printLine(const QString& line);
    void printAndLog(const QString& line);
    void setStatus(const QString& status);

    const NativePreviewSmokeOptions options_;
    const HarnessHost host_;
    MethodChannelNativePreviewBackend backend_;
    HarnessStopwatch stopwatch_;
    bool animating_ = false;
    int animationGeneration_ = 0;
    bool viewportInFlight_ = false;
    NativePreviewSmokeMode mode_ = NativePreviewSmokeMode::flat;
    std::optional<int64_t> textureId_;
    QString status_ = QStringLiteral("Opening native preview smoke...");
};

}  // namespace orvelle
