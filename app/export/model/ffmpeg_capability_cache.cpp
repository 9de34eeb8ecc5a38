/*
 * Answers what an FFmpeg binary can encode by keeping one future per binary in probes_, so callers
 * that arrive during a probe join it and later ones read the finished answer. A caller gets a
 * promise of its own, settled from the kept future. A probe that fails is taken out again, so the
 * next request starts a new one.
 */
#include "export/model/ffmpeg_capability_cache.h"

#include <QFileInfo>

#include <utility>

#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"

namespace orvelle {

FfmpegCapabilityCache::FfmpegCapabilityCache(ProbeFfmpegCapabilities probe) : probe_(std::move(probe)) {
    if (!probe_) {
        probe_ = probeFfmpegCapabilities;
    }
}

QFuture<FfmpegCapabilities> FfmpegCapabilityCache::capabilitiesFor(SubprocessRegistry& registry,
                                                                   const QString& ffmpegPath, QObject* context) {
    const QFileInfo binary(ffmpegPath);
    if (!binary.isFile()) {
        ++probesStarted_;
        // With no regular file there is no size or time to build a key from, so the probe's own
        // future goes back and nothing is kept.
        return probe_(registry, ffmpegPath);
    }
    const BinaryKey key{binary.absoluteFilePath(), binary.size(), binary.lastModified().toMSecsSinceEpoch()};
    auto known = probes_.find(key);
    if (known == probes_.end()) {
        ++probesStarted_;
        known = probes_.emplace(key, Probe{probe_(registry, ffmpegPath), probesStarted_}).first;
    }
    // Each caller gets its own future: a shared one takes only one continuation.
    auto promise = startedPromise<FfmpegCapabilities>();
    whenFutureEnds<FfmpegCapabilities>(
        known->second.answer, context,
        [this, key, number = known->second.number, promise](QFuture<FfmpegCapabilities> probed) {
            if (futureFailure(probed)) {
                forget(key, number);
            }
            settlePromiseFrom(*promise, std::move(probed));
        });
    return promise->future();
}

void FfmpegCapabilityCache::forgetProbesInFlight() {
    std::erase_if(probes_, [](const auto& entry) { return !entry.second.answer.isFinished(); });
}

void FfmpegCapabilityCache::forget(const BinaryKey& key, int number) {
    const auto known = probes_.find(key);
    // After forgetProbesInFlight the same key may hold a newer probe: when probe 1 fails late and
    // the entry already carries number 2, the entry stays.
    if (known != probes_.end() && known->second.number == number) {
        probes_.erase(known);
    }
}

}  // namespace orvelle
