/*
 * Turns the harness options into one export request with a moving viewport path, sends it to the
 * backend and judges the result by the file left on disk. run() starts exportClip() and brings a
 * throw and a failed future into one continuation, which records verdict_ and then calls finish().
 * finish() waits, disposes the backend and only then ends the process. interrupt() reads the same
 * verdict_, so a stop from outside agrees with a result already reached.
 */
#include "main/model/native_export_smoke_script.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <utility>

#include "core/state_error.h"
#include "insta360/model/insta360_companion_files.h"
#include "main/model/harness_value_text.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

constexpr int kExportSmokeEndDelayMs = 500;

NativeSphericalPreviewCalibration exportSmokeCalibration() {
    NativeSphericalPreviewCalibration calibration;
    calibration.radiusScale = 0.529;
    calibration.maxThetaDeg = 102.0;
    calibration.seamBlendWidth = 0.1;
    calibration.backRotationDeg = -1.0;
    return calibration;
}

}  // namespace

std::vector<SphericalViewport> nativeExportSmokeViewportSamples(const NativeExportSmokeOptions& options) {
    const double frames = static_cast<double>(options.duration.count()) * options.fps / 1000.0;
    // The duration is in milliseconds, so 1001 ms at 30 fps gives 30.03 frames and 31 samples; a
    // zero duration still gives one.
    const int count = std::max(1, static_cast<int>(std::ceil(frames)));
    std::vector<SphericalViewport> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        SphericalViewport viewport;
        // Yaw grows by 0.6 degrees a frame, so sample 10 is 6 degrees past the start, while pitch
        // stays within 2 degrees of its start and swings once in about 79 frames. Both follow the
        // frame number and not the time, so a higher fps makes the view move faster per second.
        viewport.yawDeg = options.yawDeg + 0.6 * k;
        viewport.pitchDeg = options.pitchDeg + 2.0 * std::sin(0.08 * k);
        viewport.rollDeg = 0.0;
        viewport.fovDeg = options.fovDeg;
        viewport.fovPresetId = "linear";
        viewport.distortion = 0.0;
        samples.push_back(viewport.normalized());
    }
    return samples;
}

NativeExportSmokeScript::NativeExportSmokeScript(NativeExportSmokeOptions options,
                                                 channels::ChannelMessenger& messenger, HarnessHost host,
                                                 QObject* parent)
    : QObject(parent), options_(std::move(options)), host_(std::move(host)), backend_(messenger) {}

void NativeExportSmokeScript::run() {
    QFuture<void> exported;
    try {
        exported = exportClip();
    } catch (...) {
        // exportClip() can throw before it has a future to return, for instance when the old
        // output cannot be deleted. Wrapping that in a failed future lets the continuation below
        // log it, set the verdict and end the run as for any other failure.
        QPromise<void> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        exported = failed.future();
    }
    whenFutureEnds<void>(std::move(exported), this, [this](QFuture<void> ended) {
        bool succeeded = false;
        try {
            takeFutureValue(ended);
            // An export that reports success but left nothing is a failure all the same.
            const QFileInfo output(options_.outputPath);
            const qint64 size = output.exists() ? output.size() : 0;
            if (size < 1) {
                throw StateError("Native export smoke wrote an empty output file.");
            }
            const QString line = QStringLiteral("Native export smoke succeeded: %1 bytes").arg(size);
            host_.log(line);
            setStatus(line);
            succeeded = true;
        } catch (...) {
            const QString line =
                QStringLiteral("Native export smoke failed: ") + harnessFailureText(std::current_exception());
            host_.log(line);
            setStatus(line);
        }
        // Set before finish(), whose wait and disposal leave time for interrupt() to be called; it
        // then returns this verdict instead of reporting a failure.
        verdict_ = succeeded ? 0 : 1;
        finish(succeeded);
    });
}

int NativeExportSmokeScript::interrupt() {
    if (!verdict_) {
        const QString line = QStringLiteral("Native export smoke failed: the run was interrupted before the export ended.");
        host_.log(line);
        setStatus(line);
        // With the verdict set, a second call returns 1 without logging again.
        verdict_ = 1;
    }
    return *verdict_;
}

QFuture<void> NativeExportSmokeScript::exportClip() {
    // The check below must see this run's file, never an earlier one.
    if (QFileInfo::exists(options_.outputPath) && !QFile::remove(options_.outputPath)) {
        throw StateError("Could not delete the earlier output file " + options_.outputPath.toStdString() + ".");
    }
    NativeSphericalExportRequest request;
    request.sourcePath = options_.sourcePath.toStdString();
    request.sourceKind = options_.sourceKind;
    if (options_.sourceKind == NativeSphericalPreviewSourceKind::originalInsv) {
        request.pairedLensPath = Insta360CompanionFiles::pairedLensPathFor(options_.sourcePath);
    }
    request.outputPath = options_.outputPath.toStdString();
    request.width = options_.width;
    request.height = options_.height;
    request.fps = options_.fps;
    request.sourceInMs = options_.sourceInMs;
    request.durationMs = static_cast<double>(options_.duration.count());
    request.viewportSamples = nativeExportSmokeViewportSamples(options_);
    request.calibration = exportSmokeCalibration();

    const std::string_view kind = nativeSphericalPreviewSourceKindName(options_.sourceKind);
    host_.log(QStringLiteral("Native export smoke: source=") + options_.sourcePath + QStringLiteral("; output=") +
              options_.outputPath + QStringLiteral("; sourceInMs=") + harnessRealText(options_.sourceInMs) +
              QStringLiteral("; durationMs=%1; size=%2x%3; fps=%4; kind=")
                  .arg(options_.duration.count())
                  .arg(options_.width)
                  .arg(options_.height)
                  .arg(options_.fps) +
              QString::fromUtf8(kind.data(), static_cast<qsizetype>(kind.size())));
    setStatus(QStringLiteral("Exporting native smoke..."));

    // The callbacks hold their own copy of the host and not this, so they do not depend on the
    // script still existing when progress arrives.
    const HarnessHost host = host_;
    return backend_.exportBaseVideo(
        request,
        [host](double progress) {
            // Only the start and the end: scripts look for those two lines.
            if (progress == 0.0 || progress == 1.0) {
                host.log(QStringLiteral("Native export smoke progress: ") + QString::number(progress * 100.0, 'f', 1) +
                         QLatin1Char('%'));
            }
        },
        [host](const std::string& mode) {
            host.log(QStringLiteral("Native export smoke mode: ") + QString::fromStdString(mode));
        });
}

// The wait comes first, then the disposal, then the exit, each started from the end of the one
// before.
void NativeExportSmokeScript::finish(bool succeeded) {
    whenFutureEnds<void>(host_.delay(kExportSmokeEndDelayMs), this, [this, succeeded](QFuture<void>) {
        whenFutureEnds<void>(backend_.dispose(), this,
                             [this, succeeded](QFuture<void>) { host_.endProcess(succeeded ? 0 : 1); });
    });
}

void NativeExportSmokeScript::setStatus(const QString& status) {
    // Once the host is unmounted the status stays as it was and changed() is not emitted; the log
    // lines are written separately and do not depend on this.
    if (!host_.mounted()) {
        return;
    }
    status_ = status;
    emit changed();
}

}  // namespace orvelle
