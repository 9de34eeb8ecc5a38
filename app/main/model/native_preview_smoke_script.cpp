/*
 * Drives the native preview through a timed sequence of opens, seeks, viewport changes and
 * playback, built as one chain of futures. run() starts the first open and hangs the other steps
 * on it, each to follow the success of the one before, and finish() receives the end of the chain,
 * whether it succeeded or failed. openTexture() records mode_ and textureId_, and mode_ later
 * decides whether the viewport animation may start, so a source has to be open before playback.
 * The animation runs beside the chain on its own delay loop, with stopwatch_ as its clock.
 */
#include "main/model/native_preview_smoke_script.h"

#include <QFuture>

#include <cmath>
#include <utility>

#include "core/state_error.h"
#include "insta360/model/insta360_companion_files.h"
#include "main/model/harness_value_text.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

constexpr int kSmokeFlatWidth = 960;
constexpr int kSmokeFlatHeight = 840;
constexpr int kSmokeSecondOpenDelayMs = 600;
constexpr int kSmokeSettleMs = 800;
constexpr int kSmokeViewportTickMs = 33;
constexpr double kSmokeSwitchSeekStepMs = 33.3667;

SphericalViewport smokeViewport(double yawDeg, double pitchDeg, double fovDeg) {
    SphericalViewport viewport;
    viewport.yawDeg = yawDeg;
    viewport.pitchDeg = pitchDeg;
    viewport.rollDeg = 0.0;
    viewport.fovDeg = fovDeg;
    viewport.fovPresetId = "linear";
    viewport.distortion = 0.0;
    return viewport;
}

QString smokeModeText(NativePreviewSmokeMode mode) {
    return QString::fromUtf8(nativePreviewSmokeModeName(mode).data(),
                             static_cast<qsizetype>(nativePreviewSmokeModeName(mode).size()));
}

QString smokeTextureText(std::optional<int64_t> textureId) {
    return textureId ? QString::number(*textureId) : QStringLiteral("null");
}

}  // namespace

NativePreviewSmokeScript::NativePreviewSmokeScript(NativePreviewSmokeOptions options,
                                                   channels::ChannelMessenger& messenger, HarnessHost host,
                                                   QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      host_(std::move(host)),
      backend_(messenger),
      stopwatch_(host_.clockUs) {}

NativePreviewSmokeScript::Source NativePreviewSmokeScript::primary() const {
    return {QStringLiteral("primary"), "smoke-primary", options_.primaryPath, options_.primaryMode};
}

NativePreviewSmokeScript::Source NativePreviewSmokeScript::second() const {
    // run() and runSwitchStress() test secondPath before this is used, so the empty fallback is
    // not opened.
    return {QStringLiteral("second"), "smoke-second", options_.secondPath.value_or(QString()), options_.secondMode};
}

void NativePreviewSmokeScript::run() {
    QFuture<void> script = openAndSettle(primary(), options_.primaryMs);
    if (options_.secondPath) {
        script = afterSuccess(script, this, [this] { return host_.delay(kSmokeSecondOpenDelayMs); });
        script = afterSuccess(script, this, [this] { return openAndSettle(second(), options_.secondMs); });
    }
    if (options_.switchCount > 0) {
        script = afterSuccess(script, this, [this] { return runSwitchStress(); });
    }
    if (options_.playDuration.count() > 0) {
        script = afterSuccess(script, this, [this] { return playBack(); });
    }
    script = afterSuccess(script, this, [this] { return host_.delay(static_cast<int>(options_.hold.count())); });
    finish(script);
}

void NativePreviewSmokeScript::finish(QFuture<void> script) {
    whenFutureEnds<void>(std::move(script), this, [this](QFuture<void> ended) {
        // Ready at once after success, because run() has already waited out the hold. After a
        // failure it becomes a hold of its own, but only while the host is mounted, since
        // otherwise no status is set.
        QFuture<void> reported = QtFuture::makeReadyFuture();
        if (const std::exception_ptr failure = futureFailure(ended)) {
            const QString line = QStringLiteral("Native preview smoke failed: ") + harnessFailureText(failure);
            printAndLog(line);
            if (host_.mounted()) {
                setStatus(line);
                reported = host_.delay(static_cast<int>(options_.hold.count()));
            }
        }
        // The preview is disposed and the run ends in every case; a failure shows only in the lines.
        whenFutureEnds<void>(reported, this, [this](QFuture<void>) {
            stopViewportAnimation();
            whenFutureEnds<void>(backend_.dispose(), this, [this](QFuture<void>) { host_.endProcess(0); });
        });
    });
}

// The order matters: the seek and the viewport act on the source that openTexture() has just
// opened, and the settle time comes before the statistics are read. The lambdas copy source
// because run() passes a temporary that can be gone before they run; a captured reference would
// dangle.
QFuture<void> NativePreviewSmokeScript::openAndSettle(const Source& source, double seekMs) {
    printLine(QStringLiteral("Native preview smoke: opening ") + source.label + QLatin1Char(' ') + source.path +
              QStringLiteral("; mode=") + smokeModeText(source.mode));
    QFuture<void> settled = afterSuccess(openTexture(source), this, [this, source, seekMs](NativePreviewFrame) {
        printLine(QStringLiteral("Native preview smoke: seeking ") + source.label + QStringLiteral(" to ") +
                  harnessRealText(seekMs));
        return backend_.seek(seekMs, source.assetId);
    });
    settled = afterSuccess(settled, this, [this, source] {
        printLine(QStringLiteral("Native preview smoke: seek complete for ") + source.label);
        if (source.mode == NativePreviewSmokeMode::flat) {
            return QtFuture::makeReadyFuture();
        }
        printLine(QStringLiteral("Native preview smoke: setting spherical viewport ") + source.label);
        return backend_.setViewport(smokeViewport(20.0, -5.0, 90.0));
    });
    settled = afterSuccess(settled, this, [this] { return host_.delay(kSmokeSettleMs); });
    return afterSuccess(settled, this,
                        [this, source] {
                            printLine(QStringLiteral("Native preview smoke: reading stats for ") + source.label);
                            return backend_.debugFrameStats();
                        })
        .then(this, [this, source](channels::EncodableMap stats) {
            const QString line = QStringLiteral("Native preview smoke stats (") + source.label + QStringLiteral("): ") +
                                 harnessMapText(stats);
            printAndLog(line);
            setStatus(line);
        });
}

QFuture<NativePreviewFrame> NativePreviewSmokeScript::openTexture(const Source& source) {
    QFuture<NativePreviewFrame> opened;
    if (source.mode == NativePreviewSmokeMode::flat) {
        opened =
            backend_.openFlatVideo(source.path.toStdString(), kSmokeFlatWidth, kSmokeFlatHeight, options_.gpuSurface);
    } else {
        NativeSphericalPreviewOpenRequest request;
        request.assetId = source.assetId;
        request.sourcePath = source.path.toStdString();
        request.sourceInMs = 0.0;
        // The asset id picks the end point, so the text compared here has to stay the same as in
        // primary(); any other id gets the second source's end.
        request.sourceOutMs =
            source.assetId == "smoke-primary" ? options_.primarySourceOutMs : options_.secondSourceOutMs;
        if (source.mode == NativePreviewSmokeMode::equirect) {
            request.sourceKind = NativeSphericalPreviewSourceKind::stitchedEquirectangular;
        } else {
            request.sourceKind = NativeSphericalPreviewSourceKind::originalInsv;
            request.pairedLensPath = Insta360CompanionFiles::pairedLensPathFor(source.path);
        }
        opened = backend_.open(request);
    }
    // Passes the frame on unchanged so that callers can chain on it. A failed open skips this, so
    // mode_ and textureId_ keep the values of the last source recorded.
    return opened.then(this, [this, source](NativePreviewFrame frame) {
        printLine(QStringLiteral("Native preview smoke: opened ") + source.label + QStringLiteral(" texture ") +
                  QString::number(frame.textureId) + QStringLiteral("; mode=") + smokeModeText(source.mode) +
                  QStringLiteral("; gpuSurface=") +
                  (options_.gpuSurface ? QStringLiteral("true") : QStringLiteral("false")));
        if (host_.mounted()) {
            // Both are set before setStatus(), whose changed() signal announces them together with
            // the new text.
            mode_ = source.mode;
            textureId_ = frame.textureId;
            setStatus(QStringLiteral("Texture ") + QString::number(frame.textureId) + QStringLiteral(" opened; ") +
                      source.label + QStringLiteral(" source ready..."));
        }
        return frame;
    });
}

QFuture<void> NativePreviewSmokeScript::runSwitchStress() {
    // Odd cycles open the second source, so the stress cannot run without a path for it.
    if (!options_.secondPath) {
        throw StateError("Switch stress requires --native-preview-smoke-second=<path>.");
    }
    const int count = options_.switchCount;
    printLine(QStringLiteral("Native preview smoke: switch stress count=%1; interval=%2 ms")
                  .arg(count)
                  .arg(options_.switchInterval.count()));
    setStatus(QStringLiteral("Running native preview switch stress..."));
    // The clock and the animation start only once play() has succeeded, with the clock reset, so
    // the viewport path begins at its start.
    QFuture<void> stress = backend_.play().then(this, [this] {
        stopwatch_.reset();
        stopwatch_.start();
        startViewportAnimation();
    });
    // The chain is built in advance, but each switchTo() call waits for the cycle before it, so
    // the switches do not overlap. cycle is captured by value, since the calls can come after the
    // loop has ended.
    for (int cycle = 0; cycle < count; ++cycle) {
        stress = afterSuccess(stress, this, [this, cycle] { return switchTo(cycle); });
    }
    stress = afterSuccess(stress, this, [this] {
        stopwatch_.stop();
        stopViewportAnimation();
        return backend_.pause();
    });
    return afterSuccess(stress, this, [this] { return backend_.debugFrameStats(); })
        .then(this, [this](channels::EncodableMap stats) {
            const QString map = harnessMapText(stats);
            printAndLog(QStringLiteral("Native preview smoke stats (switch stress): ") + map);
            setStatus(QStringLiteral("Native preview switch stress stats: ") + map);
        });
}

QFuture<void> NativePreviewSmokeScript::switchTo(int cycle) {
    const Source target = cycle % 2 == 0 ? primary() : second();
    const double baseMs = cycle % 2 == 0 ? options_.primaryMs : options_.secondMs;
    // The integer division moves each source on by one step per visit. Cycle 0 seeks to primaryMs,
    // cycle 1 to secondMs, cycle 2 to primaryMs + 33.3667 and cycle 5 to secondMs + 66.7334.
    const double seekMs = baseMs + (cycle / 2) * kSmokeSwitchSeekStepMs;
    const int count = options_.switchCount;
    printLine(QStringLiteral("Native preview smoke: switch %1/%2 to ").arg(cycle + 1).arg(count) + target.label +
              QStringLiteral("; asset=") + QString::fromStdString(target.assetId) + QStringLiteral("; mode=") +
              smokeModeText(target.mode) + QStringLiteral("; seekMs=") + harnessRealText(seekMs));
    // Playback is paused before the new source is opened and resumes only after the seek and the
    // viewport, so it goes on from the wanted position and direction.
    QFuture<NativePreviewFrame> opened =
        afterSuccess(backend_.pause(), this, [this, target] { return openTexture(target); });
    QFuture<void> switched = afterSuccess(
        opened, this, [this, target, seekMs](NativePreviewFrame) { return backend_.seek(seekMs, target.assetId); });
    switched = afterSuccess(switched, this, [this, target, cycle] {
        if (target.mode == NativePreviewSmokeMode::flat) {
            return QtFuture::makeReadyFuture();
        }
        // Cycle 0 gives yaw 20 and pitch -5, the same view as in openAndSettle(); each cycle then
        // adds 2 degrees of yaw and moves the pitch within -8 to -2.
        return backend_.setViewport(smokeViewport(2.0 * cycle + 20.0, 3.0 * std::sin(0.7 * cycle) - 5.0, 90.0));
    });
    switched = afterSuccess(switched, this, [this] { return backend_.play(); });
    return afterSuccess(switched, this, [this, target, cycle, count] {
        setStatus(QStringLiteral("Switch stress %1/%2: ").arg(cycle + 1).arg(count) + target.label +
                  QStringLiteral(" texture ") + smokeTextureText(textureId_));
        return host_.delay(static_cast<int>(options_.switchInterval.count()));
    });
}

QFuture<void> NativePreviewSmokeScript::playBack() {
    const int playMs = static_cast<int>(options_.playDuration.count());
    const int pauseAfterMs = static_cast<int>(options_.pauseAfter.count());
    const int pauseHoldMs = static_cast<int>(options_.pauseHold.count());
    printLine(QStringLiteral("Native preview smoke: playing for %1 ms").arg(playMs));
    setStatus(QStringLiteral("Playing native preview smoke..."));
    QFuture<void> playing = backend_.play().then(this, [this] {
        stopwatch_.reset();
        stopwatch_.start();
        startViewportAnimation();
    });
    // The pause is made only if it falls strictly inside the playing time. With 5000 ms of play, a
    // pause after 2000 ms and a hold of 1000 ms, it plays 2000, waits 1000 and plays the other
    // 3000, so the hold lengthens the run and takes nothing from the playing time. A pause set at
    // 0, or at 5000 or later, is left out.
    if (pauseAfterMs > 0 && pauseAfterMs < playMs) {
        playing = afterSuccess(playing, this, [this, pauseAfterMs] { return host_.delay(pauseAfterMs); });
        playing = afterSuccess(playing, this, [this] {
            stopwatch_.stop();
            stopViewportAnimation();
            return backend_.pause();
        });
        playing = afterSuccess(playing, this, [this, pauseHoldMs] {
            printLine(QStringLiteral("Native preview smoke: paused mid-playback for %1 ms").arg(pauseHoldMs));
            setStatus(QStringLiteral("Paused native preview smoke..."));
            return host_.delay(pauseHoldMs);
        });
        playing = afterSuccess(playing, this, [this] { return backend_.play(); });
        playing = afterSuccess(playing, this, [this, playMs, pauseAfterMs] {
            // There is no reset here, unlike at the first start, so the viewport path goes on from
            // where the pause left it instead of jumping back.
            stopwatch_.start();
            startViewportAnimation();
            printLine(QStringLiteral("Native preview smoke: resumed playback"));
            setStatus(QStringLiteral("Resumed native preview smoke..."));
            return host_.delay(playMs - pauseAfterMs);
        });
    } else {
        playing = afterSuccess(playing, this, [this, playMs] { return host_.delay(playMs); });
    }
    playing = afterSuccess(playing, this, [this] {
        stopwatch_.stop();
        stopViewportAnimation();
        return backend_.pause();
    });
    return afterSuccess(playing, this,
                        [this] {
                            printLine(QStringLiteral("Native preview smoke: paused after playback"));
                            return backend_.debugFrameStats();
                        })
        .then(this, [this](channels::EncodableMap stats) {
            const QString line =
                QStringLiteral("Native preview smoke stats (after playback): ") + harnessMapText(stats);
            printAndLog(line);
            setStatus(line);
        });
}

void NativePreviewSmokeScript::startViewportAnimation() {
    // The test of animating_ keeps a second call from starting a second tick loop.
    if (!options_.animateViewport || mode_ == NativePreviewSmokeMode::flat || animating_) {
        return;
    }
    animating_ = true;
    scheduleViewportTick(++animationGeneration_);
}

void NativePreviewSmokeScript::stopViewportAnimation() {
    animating_ = false;
    // A tick already waiting is not cancelled, so the new number disowns it. If a tick of loop 1
    // is pending, stopping makes the number 2 and a restart makes it 3; the old tick then compares
    // 1 with 3 and ends, where animating_ alone would let two loops run.
    ++animationGeneration_;
}

void NativePreviewSmokeScript::scheduleViewportTick(int generation) {
    whenFutureEnds<void>(host_.delay(kSmokeViewportTickMs), this, [this, generation](QFuture<void>) {
        if (!animating_ || generation != animationGeneration_) {
            return;
        }
        sendAnimatedViewport();
        // Passing on the same number keeps the loop going until a tick finds itself outdated. The
        // next tick does not wait for the viewport request to be answered.
        scheduleViewportTick(generation);
    });
}

void NativePreviewSmokeScript::sendAnimatedViewport() {
    // At most one viewport request outstanding: a tick while one is in flight is skipped.
    if (viewportInFlight_) {
        return;
    }
    const double seconds = static_cast<double>(stopwatch_.elapsedUs()) / 1e6;
    // The field of view climbs by 18 degrees a second and falls back after 46, so it runs from 78
    // to just under 124. After 3 seconds, 54 wraps to 8 and gives a field of view of 86, while yaw
    // is 22 * 3 + 20 = 86 as well.
    double fovSweep = std::fmod(18.0 * seconds, 46.0);
    if (fovSweep < 0) {
        fovSweep += 46.0;
    }
    // Raised before the request goes out, so that an answer that is there at once still leaves it
    // false; in the other order it would stay true and block every later update.
    viewportInFlight_ = true;
    whenFutureEnds<void>(backend_.setViewport(smokeViewport(22.0 * seconds + 20.0, 4.0 * std::sin(1.7 * seconds) - 5.0,
                                                            fovSweep + 78.0)),
                         this, [this](QFuture<void>) { viewportInFlight_ = false; });
}

void NativePreviewSmokeScript::printLine(const QString& line) {
    host_.print(line);
}

void NativePreviewSmokeScript::printAndLog(const QString& line) {
    host_.print(line);
    host_.log(line);
}

void NativePreviewSmokeScript::setStatus(const QString& status) {
    // Without a mounted host the status text is dropped; the printed lines do not pass through
    // here.
    if (!host_.mounted()) {
        return;
    }
    status_ = status;
    emit changed();
}

}  // namespace orvelle
