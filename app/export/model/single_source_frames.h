#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "project/model/media_asset.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "timeline/model/video_clip.h"

// The frame grid of the single-source export: its rate, how many frames it writes, and the
// telemetry of each frame. Reads only; UI thread (the snapshots read StudioState).

namespace orvelle {

class StudioState;

// The rate the source pictures come at: the dataset's video frame rate, else the asset's; 0 when
// neither is known.
double sourceFrameRate(const TelemetryDataset* dataset, const MediaAsset* asset);

// sourceFrameRate, else 30, rounded (halves away from zero), at least 1.
int64_t singleSourceFps(const TelemetryDataset* dataset, const MediaAsset* asset);

// The length of the picture in seconds: the dataset's video duration when it has one, else the
// clip's, else the telemetry's whole length, else 0. The frame count follows the picture, not the
// telemetry: FFmpeg would otherwise hold the last picture while telemetry frames keep coming, a
// frozen and silent tail.
double singleSourceDurationSeconds(const TelemetryDataset* dataset, const VideoClip* clip);

// max(ceil(duration x fps), 1).
int64_t singleSourceFrameCount(double durationSeconds, int64_t fps);

// One snapshot per frame i: the dataset at the time of the source picture frame i is drawn over
// (overlayFrameSourceMs from the recording's start with the dataset's frame rate, to the nearest
// millisecond) with the studio's attitude calibration; all-zero snapshots without a dataset. `throwIfCanceled` runs
// before every frame.
std::vector<TelemetrySnapshot::Ptr> buildTelemetrySnapshots(TelemetryDataMode mode, const TelemetryDataset* dataset,
                                                            const StudioState& studio, int64_t count,
                                                            double frameIntervalMs,
                                                            const std::function<void()>& throwIfCanceled);

}  // namespace orvelle
