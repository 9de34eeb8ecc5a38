/*
 * Strains a preview backend around one boundary time. Each cycle seeks to alternating sides of the
 * boundary with short waits, then plays across it; after the last cycle playback is paused and
 * moved to an odd offset. run builds the whole sequence as a chain of futures, in which each step
 * starts once the one before has succeeded.
 */
#include "main/model/composition_seek_stress.h"

#include <QtDebug>
#include <QFuture>

#include <algorithm>
#include <utility>

#include "preview/model/method_channel_preview_composition_backend.h"
#include "util/model/future_outcome.h"

namespace orvelle {

namespace {

constexpr int kStressSeeksPerCycle = 8;
constexpr int64_t kStressFirstOffsetUs = 300'000;
constexpr int64_t kStressOffsetStepUs = 150'000;
constexpr int kStressSeekWaitMs = 90;
constexpr int64_t kStressRunUpUs = 2'000'000;
// Longer than the 2 s run-up, which leaves playback time to cross the boundary.
constexpr int kStressPlayWaitMs = 3500;
constexpr int64_t kStressOddOffsetUs = 1'234'567;

}  // namespace

CompositionSeekStress::CompositionSeekStress(MethodChannelPreviewCompositionBackend& backend, Setup setup,
                                             std::function<QFuture<void>(int)> delay, std::function<bool()> shown,
                                             QObject* parent)
    : QObject(parent), backend_(backend), setup_(setup), delay_(std::move(delay)), shown_(std::move(shown)) {}

QFuture<void> CompositionSeekStress::run() {
    QFuture<void> stress = QtFuture::makeReadyFuture();
    // The loop only links the cycles and does not wait for them. With no cycles the chain goes
    // straight to the final pause.
    for (int cycle = 0; cycle < setup_.cycles; ++cycle) {
        stress = afterSuccess(stress, this, [this, cycle] { return runCycle(cycle); });
    }
    return afterSuccess(stress, this, [this] { return pauseAtOddOffset(); });
}

QFuture<void> CompositionSeekStress::runCycle(int cycle) {
    // Asked when the cycle starts, not when the chain is built. Once it gives false, the remaining
    // cycles end at once, but the final pause still runs.
    if (!shown_()) {
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> steps = QtFuture::makeReadyFuture();
    for (int step = 0; step < kStressSeeksPerCycle; ++step) {
        steps = afterSuccess(steps, this, [this, step] { return seekNear(step); });
    }
    return afterSuccess(steps, this, [this, cycle] { return playIntoBoundary(cycle); });
}

// Odd steps land after the boundary, even ones before it, each 150 ms further out.
QFuture<void> CompositionSeekStress::seekNear(int step) {
    if (!shown_()) {
        return QtFuture::makeReadyFuture();
    }
    const int64_t side = step % 2 == 1 ? 1 : -1;
    // Step 0 aims 300 ms before the boundary, step 1 450 ms after it, step 7 1350 ms after it. The
    // clamp needs an endUs of at least 0.
    const int64_t target = std::clamp<int64_t>(
        setup_.boundaryUs + side * (kStressOffsetStepUs * step + kStressFirstOffsetUs), 0, setup_.endUs);
    return afterSuccess(backend_.seek(target), this, [this] { return delay_(kStressSeekWaitMs); });
}

QFuture<void> CompositionSeekStress::playIntoBoundary(int cycle) {
    if (!shown_()) {
        return QtFuture::makeReadyFuture();
    }
    // A boundary at 1.5 s gives a run-up from 0. The boundary itself must not be negative, or the
    // clamp's limits would be reversed.
    const int64_t runUp = std::clamp<int64_t>(setup_.boundaryUs - kStressRunUpUs, 0, setup_.boundaryUs);
    QFuture<void> playing = afterSuccess(backend_.seek(runUp), this, [this] { return backend_.play(); });
    return afterSuccess(playing, this, [this, cycle] {
        qDebug().noquote() << QStringLiteral("[composition-smoke] stress cycle %1 playing into boundary").arg(cycle);
        return delay_(kStressPlayWaitMs);
    });
}

QFuture<void> CompositionSeekStress::pauseAtOddOffset() {
    // A boundary closer to the start than the offset pauses at the start.
    const int64_t target = std::max<int64_t>(setup_.boundaryUs - kStressOddOffsetUs, 0);
    // The message is logged only on success; a failed pause or seek stays in the returned future.
    return afterSuccess(backend_.pause(), this, [this, target] { return backend_.seek(target); }).then(this, [] {
        qDebug().noquote() << "[composition-smoke] stress done, paused at odd offset";
    });
}

}  // namespace orvelle
