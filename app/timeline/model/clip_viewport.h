#pragma once

#include "timeline/model/spherical_viewport.h"
#include "timeline/model/video_clip.h"

// The view a 360 clip shows at a moment of its source, for every place that asks: the hover
// preview, the reframe lane and controls, the workspace's 360 preview and the export.

namespace orvelle {

// The time at which a clip's keyframes are read for source time s. Keyframes stored from the
// clip's in-point (the earliest one more than 500.5 ms before an in-point above
// half a millisecond) are read
// at s - in; keyframes in source time, or a clip without keyframes, at s.
double reframeKeyframeTimeMs(const VideoClip& clip, double sourceTimeMs);

// The clip's view at source time s: the default settings (yaw 0, pitch 0, roll 0, field of view
// 90) when it has none, the default viewport when its settings are off, else the keyframes
// evaluated at reframeKeyframeTimeMs.
SphericalViewport clipViewportAtSourceMs(const VideoClip& clip, double sourceTimeMs);

}  // namespace orvelle
