/*
 * Works through hover requests one at a time and publishes the picture to show through
 * frameChanged. request() keeps only the newest waiting request; the pump moves it in flight and
 * sends it down the native 360, native flat or player path. The paths go on in callbacks and end
 * in nextIteration() or failIteration(), which take up what has come in since. clear() raises
 * generation_, by which late replies are recognised and dropped. A native flat failure moves flat
 * hovers to the player, while a native 360 failure leaves 360 hovers without a picture.
 */
#include "timeline_panel/model/timeline_hover_preview_controller.h"

#include <QDebug>

#include <chrono>
#include <cmath>
#include <exception>

#include "core/state_error.h"
#include "core/timer_delay.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "util/model/future_outcome.h"
#include "workspace/model/media_player.h"
#include "workspace/model/mpv_media_player.h"
#include "workspace/model/preview_player_tuning.h"

namespace orvelle {

namespace {

// How close the requested time must be to the tile's start for the tile picture to count as the
// requested one.
constexpr double kHoverSameSourceTimeMs = 0.5;
// The pause between showing a tile's first picture and seeking to the exact moment, used when no
// waitForTile service is given.
constexpr int kHoverTileFrameWaitMs = 16;

// An exception pointer can only be read by rethrowing it. A null pointer and an exception not
// derived from std::exception both end in the general text.
QString hoverFailureText(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

}  // namespace

// Services may be left empty: without a clock the steady clock is used, without a delay a plain
// timer. A missing backend or player factory makes its path fail like any other error.
TimelineHoverRealtimePreviewController::TimelineHoverRealtimePreviewController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// Does not run dispose(), so the backend's hover is released only when the owner has called that
// first.
TimelineHoverRealtimePreviewController::~TimelineHoverRealtimePreviewController() = default;

int64_t TimelineHoverRealtimePreviewController::nowUs() const {
    // The fallback clock is monotonic, so a change of the system time cannot stretch or skip the
    // pump interval.
    if (services_.nowUs) return services_.nowUs();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TimelineHoverRealtimePreviewController::request(const TimelineHoverFrameRequest& request) {
    // A repeated request stops here, before it could drop the frame or queue the same work again.
    if (disposed_ || holds(request)) return;
    // The pointer is where this request is now, not when the work in flight lets it be taken up.
    dropFrameLeftFor(request);
    // Reached only while something else waits: with A in flight and B waiting, a new A drops B,
    // and A's result becomes the one to show.
    if (inFlightRequest_ && sameHoverRequest(*inFlightRequest_, request)) {
        // The pointer came back to the moment being worked on: what waited after it is older.
        pendingRequest_.reset();
        return;
    }
    // Also when the request equals what is shown: a newer one that waits or is worked on would
    // otherwise replace that picture with one of where the pointer no longer is.
    pendingRequest_ = request;
    schedulePump();
}

void TimelineHoverRealtimePreviewController::dropFrameLeftFor(const TimelineHoverFrameRequest& request) {
    // 360 hovers hand over through their tile priming, which hides the shown picture itself.
    if (request.spherical || !frame_ || hoverFrameStandsFor(*frame_, request)) return;
    // Until the new tile's own picture is ready it shows the strip's, and the tile the pointer
    // left no picture of a moment the pointer has left.
    publish(std::nullopt);
}

bool TimelineHoverRealtimePreviewController::holds(const TimelineHoverFrameRequest& request) const {
    // Only the newest of the three is compared. A match with an older one does not count, because
    // the newer one would still replace its picture.
    if (pendingRequest_) return sameHoverRequest(*pendingRequest_, request);
    if (inFlightRequest_) return sameHoverRequest(*inFlightRequest_, request);
    return presentedRequest_ && sameHoverRequest(*presentedRequest_, request);
}

bool TimelineHoverRealtimePreviewController::mayShow(const TimelineHoverFrameRequest& request) const {
    // A waiting request for the same tile does not block the picture, so the preview keeps moving
    // while the pointer travels inside one tile.
    return !pendingRequest_ || hoverFrameStandsFor(frameFor(request), *pendingRequest_);
}

void TimelineHoverRealtimePreviewController::schedulePump() {
    // A running pump takes up the waiting request itself when its current iteration ends.
    if (disposed_ || pumping_ || !pendingRequest_) return;
    const int64_t now = nowUs();
    // In whole microseconds this means at least the interval has passed. The first request of all
    // starts at once.
    if (!lastPumpStartUs_ || now - *lastPumpStartUs_ > kMinPumpIntervalUs - 1) {
        pump();
        return;
    }
    // The running timer takes whatever request waits when it fires, so a newer one needs no timer
    // of its own.
    if (pumpTimerRunning_) return;
    pumpTimerRunning_ = true;
    // A started wait cannot be called off. clear() and dispose() raise the number instead, and the
    // old callback then finds that it no longer matches.
    const uint64_t timer = ++pumpTimerGeneration_;
    const int64_t waitUs = kMinPumpIntervalUs - (now - *lastPumpStartUs_);
    // Rounded up so the timer does not aim short of the interval: 4200 us gives 5199 / 1000 = 5
    // ms, where plain division would give 4.
    const int waitMs = static_cast<int>((waitUs + 999) / 1000);
    QFuture<void> wait = services_.delay ? services_.delay(waitMs) : timerDelay(this, waitMs);
    whenFutureEnds<void>(wait, this, [this, timer](QFuture<void>) {
        if (timer != pumpTimerGeneration_ || !pumpTimerRunning_) return;
        pumpTimerRunning_ = false;
        pump();
    });
}

void TimelineHoverRealtimePreviewController::pump() {
    if (disposed_ || pumping_) return;
    // Stays set across all asynchronous replies until endPump(), which keeps a second loop from
    // using the backend or the player at the same time.
    pumping_ = true;
    nextIteration();
}

void TimelineHoverRealtimePreviewController::endPump() {
    pumping_ = false;
    inFlightRequest_.reset();
    // A request still waits here when an iteration failed. It starts through schedulePump(), so
    // repeated failures are spaced by the pump interval.
    if (!disposed_ && pendingRequest_) schedulePump();
}

// Takes the place of nextIteration() after an error. The failed request is dropped and not tried
// again by itself.
void TimelineHoverRealtimePreviewController::failIteration(const QString& error) {
    qDebug().noquote() << "Timeline hover realtime preview failed: " + error;
    endPump();
}

void TimelineHoverRealtimePreviewController::nextIteration() {
    inFlightRequest_.reset();
    if (disposed_ || !pendingRequest_) {
        endPump();
        return;
    }
    // Copied because the waiting slot is emptied next, and a newer request may fill it while this
    // one is worked on.
    const TimelineHoverFrameRequest request = *pendingRequest_;
    // Handed to each later step, so a reply that arrives after clear() can be told from a current
    // one.
    const uint64_t generation = generation_;
    pendingRequest_.reset();
    inFlightRequest_ = request;
    // Stamped for each iteration, not for each pump. Iterations within one loop follow without a
    // pause; the interval spaces only the next start from schedulePump().
    lastPumpStartUs_ = nowUs();
    // A 360 exact frame may have been published since the request came.
    dropFrameLeftFor(request);
    if (request.spherical) {
        // After a native 360 failure, 360 hovers show nothing.
        if (nativeSphericalFailed_) {
            nextIteration();
            return;
        }
        runSpherical(request, generation);
        return;
    }
    if (nativeFlatFailed_) {
        runPlayer(request, generation);
        return;
    }
    // True means the request is settled, whether its picture was shown or it is out of date. False
    // hands it to the player.
    runNativeFlat(request, generation, [this, request, generation](bool handled) {
        if (handled) {
            nextIteration();
            return;
        }
        runPlayer(request, generation);
    });
}

// Fills in what the request decides; the caller adds the texture or the video output. The framing
// is the default one whatever the request holds, so requests that differ only in framing give
// equal frames.
TimelineHoverRealtimeFrame TimelineHoverRealtimePreviewController::frameFor(
    const TimelineHoverFrameRequest& request) const {
    TimelineHoverRealtimeFrame frame;
    frame.clipId = request.clipId;
    frame.sourcePath = request.sourcePath;
    frame.requestedWidth = request.width;
    frame.requestedHeight = request.height;
    frame.previewRect = request.previewRect;
    frame.previewTileRect = request.previewTileRect;
    frame.quarterTurns = request.quarterTurns;
    frame.framing = ClipFraming();
    frame.aspect = request.aspect;
    return frame;
}

void TimelineHoverRealtimePreviewController::publish(std::optional<TimelineHoverRealtimeFrame> frame) {
    if (!frame && !frame_) return;
    // A further seek in the same tile usually gives an equal frame, since texture and rectangles
    // are unchanged, so no signal is sent for it.
    if (frame && frame_ && sameHoverFrame(*frame, *frame_)) return;
    frame_ = std::move(frame);
    emit frameChanged();
}

// ---- Native flat path ---------------------------------------------------------------------------

void TimelineHoverRealtimePreviewController::runNativeFlat(const TimelineHoverFrameRequest& request,
                                                           uint64_t generation, std::function<void(bool)> next) {
    const HoverTextureSize size = flatHoverTextureSize(request.width, request.height, request.quarterTurns,
                                                       std::max(kMaxTextureWidth, kMaxTextureHeight));
    // Both native paths share nativeOpenKey_ and nativeTextureId_, and the prefix marks a flat
    // opening. The size belongs to the key because the texture is opened at that size.
    const std::string key = "flat|" + request.assetId + "|" + request.sourcePath + "|" + std::to_string(size.width) +
                            "|" + std::to_string(size.height);
    auto afterOpen = [this, request, generation, next](std::optional<int64_t> textureId) {
        // Reported as settled, so that a cleared hover does not start the player.
        if (stale(generation)) return next(true);
        if (!textureId) return next(false);
        whenFutureEnds<bool>(services_.backend->seekHover(request.sourceTimeMs, request.flatSeekToleranceMs), this,
                             [this, request, generation, next, textureId](QFuture<bool> reply) {
                                 bool shown = false;
                                 try {
                                     shown = takeFutureValue(reply);
                                 } catch (...) {
                                     qDebug().noquote() << "Timeline native flat hover seek failed: " +
                                                               hoverFailureText(std::current_exception());
                                     // From now on nextIteration() sends flat hovers straight to
                                     // the player. This request follows through the false below.
                                     nativeFlatFailed_ = true;
                                     return next(false);
                                 }
                                 // A picture of a tile the pointer has left since would stand
                                 // there until the newer request's own is ready.
                                 if (!shown || stale(generation) || !mayShow(request)) return next(true);
                                 TimelineHoverRealtimeFrame frame = frameFor(request);
                                 frame.textureId = textureId;
                                 if (nativeTextureSize_) {
                                     frame.textureWidth = nativeTextureSize_->width;
                                     frame.textureHeight = nativeTextureSize_->height;
                                 }
                                 publish(frame);
                                 if (!pendingRequest_) presentedRequest_ = request;
                                 next(true);
                             });
    };
    // Moving within one file needs only a seek; the video is opened again when file, asset or
    // texture size changes.
    if (key == nativeOpenKey_ && nativeTextureId_) {
        afterOpen(nativeTextureId_);
        return;
    }
    // A missing backend becomes a failed future, so it takes the same route to the player as a
    // failed opening.
    QFuture<NativePreviewFrame> opened =
        services_.backend ? services_.backend->openFlatHoverVideo(request.sourcePath, size.width, size.height)
                          : QtFuture::makeExceptionalFuture<NativePreviewFrame>(
                                std::make_exception_ptr(StateError("No native preview channel.")));
    whenFutureEnds<NativePreviewFrame>(opened, this, [this, key, size, afterOpen](QFuture<NativePreviewFrame> reply) {
        try {
            const NativePreviewFrame frame = takeFutureValue(reply);
            // Recorded before afterOpen() checks the generation: even if the hover was cleared
            // meanwhile, the open video serves the next hover over the same file.
            nativeOpenKey_ = key;
            nativeTextureId_ = frame.textureId;
            nativeTextureSize_ = size;
            afterOpen(frame.textureId);
        } catch (...) {
            qDebug().noquote() << "Timeline native flat hover preview failed: " +
                                      hoverFailureText(std::current_exception());
            nativeFlatFailed_ = true;
            afterOpen(std::nullopt);
        }
    });
}

// ---- Fallback player ------------------------------------------------------------------------------

void TimelineHoverRealtimePreviewController::runPlayer(const TimelineHoverFrameRequest& request, uint64_t generation) {
    // The native attempt before this may have taken a while, and the hover may have been cleared
    // during it.
    if (stale(generation)) {
        nextIteration();
        return;
    }
    try {
        if (!player_) {
            // Lands in the catch below and ends the iteration as failed; a later flat hover tries
            // to make the player again.
            if (!services_.makePlayer) throw StateError("No player for the hover preview.");
            PlayerVideoOutputOptions output;
            output.hwdec = services_.hwdec;
            output.size = QSize(kMaxTextureWidth, kMaxTextureHeight);
            output.hardwareAcceleration = services_.hwdec != QStringLiteral("no");
            player_ = services_.makePlayer(
                [](MediaPlayer& player) {
                    player.setPlayerProperty(QStringLiteral("gpu-context"), QStringLiteral("angle"));
                    player.setPlayerProperty(QStringLiteral("gpu-hwdec-interop"), QStringLiteral("all"));
                },
                output);
            if (!player_) throw StateError("No player for the hover preview.");
            applyPreviewPlayerTuning(*player_, services_.hwdec);
            // A hover shows a picture only and must not be heard.
            player_->setVolume(0.0);
        }
        const QString path = QString::fromStdString(request.sourcePath);
        if (path != playerMediaPath_) {
            playerMediaPath_ = path;
            // The request presented so far belongs to the earlier file. Kept, it would make
            // holds() turn away a return to that moment although the player now has another file.
            presentedRequest_.reset();
            // Opened as a one-item list: a seek made while the file still loads is held until it
            // has loaded instead of being refused.
            player_->openPlaylist({PlayerPlaylistItem{path, 0.0}}, 0, false);
            player_->setVolume(0.0);
        }
        // With a newer request waiting, this seek would be wasted. The opened file stays and
        // serves the next iteration if the path is the same.
        if (!pendingRequest_) {
            player_->seek(std::round(request.sourceTimeMs));
            // Tested again after the call, so a hover cleared or overtaken during the seek
            // publishes nothing.
            if (!stale(generation) && !pendingRequest_) {
                presentedRequest_ = request;
                TimelineHoverRealtimeFrame frame = frameFor(request);
                // Only a raw pointer is stored, so the frame must be gone before the player is;
                // dispose() keeps that order.
                frame.videoOutput = player_.get();
                publish(frame);
            }
        }
    } catch (const std::exception& error) {
        failIteration(QString::fromUtf8(error.what()));
        return;
    }
    nextIteration();
}

// ---- Native 360 path --------------------------------------------------------------------------------

std::string TimelineHoverRealtimePreviewController::sphericalViewKey(const TimelineHoverFrameRequest& request) {
    const auto rectText = [](const std::optional<QRectF>& rect) {
        if (!rect) return std::string();
        return std::to_string(rect->left()) + "," + std::to_string(rect->top()) + "," + std::to_string(rect->width()) +
               "," + std::to_string(rect->height());
    };
    // Names the tile, not the moment: the source time is left out, so all moments of a tile share
    // one key. Clip c1 and asset a1 without a rectangle, starting at 2000, give
    // "c1|a1||2000.000000".
    return request.clipId + "|" + request.assetId + "|" + rectText(request.previewTileRect) + "|" +
           (request.sphericalTileStartSourceMs ? std::to_string(*request.sphericalTileStartSourceMs) : std::string());
}

void TimelineHoverRealtimePreviewController::runSpherical(const TimelineHoverFrameRequest& request,
                                                          uint64_t generation) {
    if (!request.viewport) {
        // Clearing also empties the waiting slot and raises the generation. The next call then
        // ends the pump unless a frameChanged handler has asked for something new.
        clear();
        nextIteration();
        return;
    }
    // A change of proxy file, paired lens or source kind opens the video again, even when the
    // source path stays.
    const std::string key = request.assetId + "|" + request.sourcePath + "|" + request.lrvPath.value_or("") + "|" +
                            request.pairedLensPath.value_or("") + "|" +
                            std::string(nativeSphericalPreviewSourceKindName(request.sourceKind));
    auto afterOpen = [this, request, generation](std::optional<int64_t> textureId) {
        // Without a texture the loop just goes on; unlike flat hovers, 360 ones have no player to
        // fall back on.
        if (stale(generation) || !textureId) {
            nextIteration();
            return;
        }
        primeSphericalTile(request, generation, *textureId);
    };
    if (key == nativeOpenKey_ && nativeTextureId_) {
        afterOpen(nativeTextureId_);
        return;
    }
    NativeSphericalPreviewOpenRequest open;
    open.assetId = request.assetId;
    open.sourcePath = request.sourcePath;
    open.lrvPath = request.lrvPath;
    open.pairedLensPath = request.pairedLensPath;
    open.sourceKind = request.sourceKind;
    QFuture<NativePreviewFrame> opened = services_.backend
                                             ? services_.backend->openHover(open)
                                             : QtFuture::makeExceptionalFuture<NativePreviewFrame>(
                                                   std::make_exception_ptr(StateError("No native preview channel.")));
    whenFutureEnds<NativePreviewFrame>(opened, this, [this, key, afterOpen](QFuture<NativePreviewFrame> reply) {
        try {
            const NativePreviewFrame frame = takeFutureValue(reply);
            nativeOpenKey_ = key;
            nativeTextureId_ = frame.textureId;
            // The size describes a flat texture and would be wrong for this one.
            nativeTextureSize_.reset();
            // A tile primed in an earlier opening says nothing about this one, so the first hover
            // has to prime again.
            primedTileKey_.reset();
            afterOpen(frame.textureId);
        } catch (...) {
            qDebug().noquote() << "Timeline native spherical hover preview failed: " +
                                      hoverFailureText(std::current_exception());
            nativeSphericalFailed_ = true;
            afterOpen(std::nullopt);
        }
    });
}

// Shows the picture at the tile's start first, then refines to the exact moment. Later hovers over
// the same tile skip the first part.
void TimelineHoverRealtimePreviewController::primeSphericalTile(const TimelineHoverFrameRequest& request,
                                                                uint64_t generation, int64_t textureId) {
    const std::string viewKey = sphericalViewKey(request);
    if (primedTileKey_ == viewKey) {
        refineSphericalFrame(request, generation, textureId);
        return;
    }
    // The shown frame may stand on another tile, and its texture may be the one about to be turned
    // and sought.
    publish(std::nullopt);
    // A texture id comes only from a successful opening, which needs a backend, so the pointer is
    // set here.
    MethodChannelNativePreviewBackend& backend = *services_.backend;
    // Each step goes on only while this iteration is current; a failed call ends the loop.
    auto failed = [this](const std::exception_ptr& failure) {
        if (!failure) return false;
        failIteration(hoverFailureText(failure));
        return true;
    };
    // Without a tile start the exact moment is sought right away, and the comparison further down
    // then finds no difference to refine.
    const double tileStart = request.sphericalTileStartSourceMs.value_or(request.sourceTimeMs);
    whenFutureEnds<void>(
        backend.setHoverCalibration(request.calibration), this, [=, this, &backend](QFuture<void> calibrated) {
            if (failed(futureFailure(calibrated))) return;
            if (stale(generation)) return nextIteration();
            // The steps are nested so that calibration and viewport are answered before the seek
            // begins. The viewport fallback can be read because runSpherical() turns away requests
            // without one.
            whenFutureEnds<void>(
                backend.setHoverViewport(request.tileViewport.value_or(*request.viewport)), this,
                [=, this, &backend](QFuture<void> turned) {
                    if (failed(futureFailure(turned))) return;
                    if (stale(generation)) return nextIteration();
                    whenFutureEnds<bool>(backend.seekHover(tileStart), this, [=, this](QFuture<bool> sought) {
                        if (failed(futureFailure(sought))) return;
                        // The result is read only after failed() has ruled out an exception. When
                        // it is false the tile stays unprimed, and the next hover over it starts
                        // from the beginning.
                        if (stale(generation) || !sought.result()) return nextIteration();
                        primedTileKey_ = viewKey;
                        // Remembered before the wait, because a request that arrives during the
                        // wait is treated differently from one that was already there.
                        const bool newerAtTile = pendingRequest_.has_value();
                        // The pointer is on another tile by now, so this tile's picture is not
                        // shown.
                        if (newerAtTile && sphericalViewKey(*pendingRequest_) != viewKey) return nextIteration();
                        TimelineHoverRealtimeFrame frame = frameFor(request);
                        frame.textureId = textureId;
                        publish(frame);
                        // Gives the tile picture time to be drawn before refining seeks the same
                        // texture again.
                        QFuture<void> drawn =
                            services_.waitForTile ? services_.waitForTile() : timerDelay(this, kHoverTileFrameWaitMs);
                        whenFutureEnds<void>(drawn, this, [=, this](QFuture<void>) {
                            // The newer request is for this same tile. It finds the tile primed
                            // and goes straight to refining.
                            if (stale(generation) || newerAtTile) return nextIteration();
                            // The tile frame is the requested frame.
                            if (std::abs(request.sourceTimeMs - tileStart) <= kHoverSameSourceTimeMs) {
                                // With a tile start of 2000 ms, a request for 2000.4 ms is done
                                // here without a second seek, while one for 2001 ms goes on to
                                // refining.
                                presentedRequest_ = request;
                                return nextIteration();
                            }
                            if (pendingRequest_) return nextIteration();
                            refineSphericalFrame(request, generation, textureId);
                        });
                    });
                });
        });
}

void TimelineHoverRealtimePreviewController::refineSphericalFrame(const TimelineHoverFrameRequest& request,
                                                                  uint64_t generation, int64_t textureId) {
    MethodChannelNativePreviewBackend& backend = *services_.backend;
    auto failed = [this](const std::exception_ptr& failure) {
        if (!failure) return false;
        failIteration(hoverFailureText(failure));
        return true;
    };
    // Calibration and viewport are set again because priming may have left the tile's viewport in
    // place, and a later request for the same tile can carry other values.
    whenFutureEnds<void>(backend.setHoverCalibration(request.calibration), this,
                         [this, request, generation, textureId, failed, &backend](QFuture<void> calibrated) {
                             if (failed(futureFailure(calibrated))) return;
                             if (stale(generation)) return nextIteration();
                             whenFutureEnds<void>(
                                 backend.setHoverViewport(*request.viewport), this,
                                 [this, request, generation, textureId, failed, &backend](QFuture<void> turned) {
                                     if (failed(futureFailure(turned))) return;
                                     if (stale(generation)) return nextIteration();
                                     whenFutureEnds<bool>(
                                         backend.seekHover(request.sourceTimeMs, request.sphericalSeekToleranceMs),
                                         this, [this, request, generation, textureId, failed](QFuture<bool> sought) {
                                             if (failed(futureFailure(sought))) return;
                                             if (stale(generation)) return nextIteration();
                                             // When the seek shows nothing, the earlier picture
                                             // stays and the request is not recorded as presented,
                                             // so asking for the same moment again is not turned
                                             // away.
                                             if (sought.result()) {
                                                 TimelineHoverRealtimeFrame frame = frameFor(request);
                                                 frame.textureId = textureId;
                                                 publish(frame);
                                                 presentedRequest_ = request;
                                             }
                                             nextIteration();
                                         });
                                 });
                         });
}

// ---- Hide and disposal ------------------------------------------------------------------------------

void TimelineHoverRealtimePreviewController::clear() {
    if (disposed_) return;
    // Running steps stop at their next generation check. pumping_ is left set, because the loop in
    // flight still has to end itself; a request made meanwhile waits for that.
    ++generation_;
    pendingRequest_.reset();
    inFlightRequest_.reset();
    presentedRequest_.reset();
    // The tile's picture is hidden below, so the next hover must prime it again. The native
    // opening is kept, and a return to the same file needs no new one.
    primedTileKey_.reset();
    pumpTimerRunning_ = false;
    ++pumpTimerGeneration_;
    publish(std::nullopt);
}

QFuture<void> TimelineHoverRealtimePreviewController::dispose() {
    if (disposed_) return QtFuture::makeReadyFuture();
    // Set before the signal below, so a handler that calls request() in response is turned away.
    disposed_ = true;
    pumpTimerRunning_ = false;
    ++pumpTimerGeneration_;
    // Dropped before the player is destroyed, because a frame from the fallback path points to it
    // and listeners must let go first.
    if (frame_) {
        frame_.reset();
        emit frameChanged();
    }
    player_.reset();
    if (!services_.backend) return QtFuture::makeReadyFuture();
    // A failed release is swallowed, so the returned future ends normally. A second call gets a
    // finished future at once and does not wait for this one.
    return services_.backend->disposeHover().onFailed([] {});
}

}  // namespace orvelle
