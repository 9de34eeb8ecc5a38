#pragma once

#include <optional>

#include "timeline/model/clip_framing.h"
#include "timeline/model/flat_clip_reframe_settings.h"
#include "timeline/model/insta360_clip_settings.h"
#include "timeline/model/video_clip.h"

// What a clip's reframe settings show at a source time.

namespace orvelle {

// The flat crop and roll at a source time: the framing's rectangle with roll 0 when the settings
// are missing, disabled or empty; otherwise the keyframes evaluated like 360 views (same bounds,
// hold segments and easing), blending each edge and the roll.
FlatReframeViewport flatReframeViewportAt(const ClipFraming& framing,
                                          const std::optional<FlatClipReframeSettings>& settings, double sourceTimeMs);

// The same for keyframes already sorted (sortedFlatReframeKeyframes), for callers that sample
// many times; an empty list gives the framing's rectangle.
FlatReframeViewport flatReframeViewportAmong(const ClipFraming& framing,
                                             const std::vector<FlatReframeKeyframe>& keyframes, double sourceTimeMs);

// The framing a flat clip shows at a source time: the stored framing when it has no flat
// keyframes; otherwise crop mode with the evaluated rectangle fitted to the canvas (a disabled
// reframe gives the stored rectangle fitted). The roll does not reach the framing.
ClipFraming framingAt(const VideoClip& clip, double sourceTimeMs, double canvasAspect, double sourceAspect);

// The keyframes the editors and the stale-selection check use for either kind of clip, sorted:
// the clip's 360 keyframes when its 360 settings are enabled; else, when its flat reframe is
// enabled, one default-view keyframe per flat keyframe (same time, easing and lock); else none.
ReframeKeyframeList reframeKeyframesForClip(const VideoClip& clip);

}  // namespace orvelle
