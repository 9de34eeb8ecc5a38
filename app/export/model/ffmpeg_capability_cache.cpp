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
        return probe_(registry, ffmpegPath);
    }
    const BinaryKey key{binary.absoluteFilePath(), binary.size(), binary.lastModified().toMSecsSinceEpoch()};
    auto known = probes_.find(key);
    if (known == probes_.end()) {
        ++probesStarted_;
        known = probes_.emplace(key, probe_(registry, ffmpegPath)).first;
    }
    // Each caller gets its own future: a shared one takes only one continuation.
    auto promise = startedPromise<FfmpegCapabilities>();
    whenFutureEnds<FfmpegCapabilities>(known->second, context, [this, key, promise](QFuture<FfmpegCapabilities> probed) {
        if (futureFailure(probed)) {
            probes_.erase(key);
        }
        settlePromiseFrom(*promise, std::move(probed));
    });
    return promise->future();
}

}  // namespace orvelle
