/*
 * Turns a recording's rate and length into a whole-number frame grid and samples the telemetry
 * once for each frame of it. Rates and lengths of zero or less count as unknown and pass the
 * choice on to the next source, and a null dataset, asset or clip is skipped the same way. Nothing
 * is kept between calls.
 */
#include "export/model/single_source_frames.h"

#include <cmath>

#include "core/clamp.h"
#include "export/model/overlay_frame_time.h"
#include "state/model/studio_state.h"

namespace orvelle {

double sourceFrameRate(const TelemetryDataset* dataset, const MediaAsset* asset) {
    if (dataset != nullptr && dataset->frameRate() > 0.0) {
        return dataset->frameRate();
    }
    if (asset != nullptr && asset->frameRate > 0.0) {
        return asset->frameRate;
    }
    return 0.0;
}

int64_t singleSourceFps(const TelemetryDataset* dataset, const MediaAsset* asset) {
    const double rate = sourceFrameRate(dataset, asset);
    // A rate of 29.97 gives 30; 0.4 rounds to 0 and is lifted to 1.
    return std::max<int64_t>(saturatingInt64(std::round(rate > 0.0 ? rate : 30.0)), 1);
}

double singleSourceDurationSeconds(const TelemetryDataset* dataset, const VideoClip* clip) {
    if (dataset != nullptr && dataset->durationSeconds() > 0.0) {
        return dataset->durationSeconds();
    }
    if (clip != nullptr && clip->durationMs() > 0.0) {
        return clip->durationMs() / 1000.0;
    }
    // Reached only when neither the dataset's video nor the clip has a length above zero.
    if (dataset != nullptr) {
        return dataset->effectiveDurationSeconds();
    }
    return 0.0;
}

int64_t singleSourceFrameCount(double durationSeconds, int64_t fps) {
    // A started frame counts in full: 10.01 s at 30 fps is 300.3, so 301 frames. A zero length
    // still gives one.
    return std::max<int64_t>(saturatingInt64(std::ceil(durationSeconds * static_cast<double>(fps))), 1);
}

std::vector<TelemetrySnapshot::Ptr> buildTelemetrySnapshots(TelemetryDataMode mode, const TelemetryDataset* dataset,
                                                            const StudioState& studio, int64_t count,
                                                            double frameIntervalMs,
                                                            const std::function<void()>& throwIfCanceled) {
    std::vector<TelemetrySnapshot::Ptr> snapshots;
    // A negative count would turn into a huge size_t here; the loop below then runs zero times.
    snapshots.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
    // Shared by every frame when there is no dataset.
    const auto empty = std::make_shared<const TelemetrySnapshot>();
    for (int64_t i = 0; i < count; ++i) {
        throwIfCanceled();
        if (dataset == nullptr) {
            snapshots.push_back(empty);
            continue;
        }
        // Rounded before the factor of 1000, so 33.37 ms is looked up as 33000, not 33370.
        const double positionMs = std::round(overlayFrameSourceMs(0.0, i, frameIntervalMs, dataset->frameRate()));
        snapshots.push_back(std::make_shared<const TelemetrySnapshot>(
            studio.applyAttitudeCalibration(dataset->snapshotAt(positionMs * 1000.0, mode))));
    }
    return snapshots;
}

}  // namespace orvelle
