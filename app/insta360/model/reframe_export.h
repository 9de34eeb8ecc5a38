#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "timeline/model/insta360_clip_settings.h"
#include "timeline/model/spherical_viewport.h"
#include "timeline/model/video_clip.h"

// What the export's two 360 renderers take from a clip's reframe: FFmpeg's v360 filter text with
// the sendcmd script that animates it, and one viewport per frame for the native exporter. The
// FFmpeg command line around the texts (script file, input lens, escaping) is the export's own.

namespace orvelle {

// The filter instance the script addresses.
inline constexpr const char* kV360ReframeInstance = "v360@reframe";

struct V360ReframeFilterOptions {
    // "equirect" or "dfisheye".
    std::string inputProjection;
    // "flat" or "sg" (reframeOutputProjection).
    std::string outputProjection;
    int64_t width = 0;
    int64_t height = 0;
    // The lens's field of view for a dual-fisheye input; written as both ih_fov and iv_fov.
    std::optional<double> inputFovDeg;
};

// "v360@reframe=input=...:output=...:yaw=...:pitch=...:roll=...:h_fov=...:v_fov=...:w=...:h=...
// :interp=lanczos" and, with an input field of view, ":ih_fov=...:iv_fov=...". The viewport is
// normalised and written with two decimals; v_fov is the vertical field of view of the unrounded
// horizontal one for width / height (1 when the height is below 1 or the ratio is not above 0).
// An angle that is not a finite number is written as 0, such a field of view as 90.
std::string buildV360ReframeFilter(const SphericalViewport& viewport, const V360ReframeFilterOptions& options);

// "sg" (stereographic) when the widest normalised field of view among the default viewport and the
// keyframes within [fromMs, toMs] is 125 or more, else "flat". Disabled settings: "flat".
std::string reframeOutputProjection(const Insta360ClipSettings& settings, double fromMs, double toMs);

// The sendcmd script that animates "v360@reframe", which starts from the centred view, along the
// keyframes: one sample per output frame (at most 216,000, spread over the clip when there would be
// more) of exportViewportAt(startMs + t), with t counted from the clip's start and written in
// seconds with the milliseconds cut down (so a command never comes after its frame). Where the rotation
// moved by 0.01 degrees or more, the commands undo the previous rotation (roll, pitch, yaw) and
// apply the new one (yaw, pitch, roll): FFmpeg's v360 turns each rotation command on top of its
// current rotation. A field of view that moved sets h_fov and v_fov (for `aspect`, 1 when not above
// 0). None when the settings are disabled, fps or the duration is not above 0 (or not finite),
// there are fewer than two keyframes, or no keyframe's view differs from the first one's.
// Non-finite view values are taken as 0 (angles) and 90 (field of view).
std::optional<std::string> buildV360ReframeSendCmd(const Insta360ClipSettings& settings, double durationMs,
                                                   double startMs, double fps, double aspect);

// True when the clip's keyframe times count from the clip's start rather than the source's: it has
// 360 settings with keyframes, sourceInMs above 0.5, and its earliest keyframe before sourceInMs -
// 0.5.
bool reframeKeyframesAreClipRelative(const VideoClip& clip);

// One normalised viewport per output frame for the native exporter: ceil(duration / (1000 / fps))
// samples (at least one), the last kept 1 microsecond inside the clip, evaluated with viewportAt on
// the keyframes' time base. A clip without 360 settings uses the defaults. fps of 0 or less gives
// one sample at the clip's start.
std::vector<SphericalViewport> buildExportViewportSamples(const VideoClip& clip, int fps);

}  // namespace orvelle
