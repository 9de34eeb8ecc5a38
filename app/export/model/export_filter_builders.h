#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "native_preview/model/native_spherical_preview_calibration.h"
#include "project/model/media_asset.h"
#include "timeline/model/clip_framing.h"
#include "timeline/model/flat_clip_reframe_settings.h"
#include "timeline/model/video_clip.h"

// The pieces of a composite export's filter graph that come from one clip: the [base] chain, the
// framing filter (fit, fill, crop), the animated flat reframe crop with its sendcmd script, the
// 360 reframe filter, and whether a 360 clip is pre-rendered natively. Text only, except that the
// two reframe builders write their script file (call them off the UI thread). W and H are the even
// output size in pixels, fps the export frame rate.

namespace orvelle {

// Scripts never hold more samples than this (two hours at 30 fps).
inline constexpr int64_t kMaxReframeScriptSamples = 216000;
// The filter instances the flat reframe script addresses: the crop of the columns, the crop of the
// rows (on the transposed picture) and the scales fitting each axis to the output.
inline constexpr const char* kFlatReframeCropInstance = "crop@orvflatreframe";
inline constexpr const char* kFlatReframeRowsCropInstance = "crop@orvflatreframerows";
inline constexpr const char* kFlatReframeRowsScaleInstance = "scale@orvflatreframerows";
inline constexpr const char* kFlatReframeColumnsScaleInstance = "scale@orvflatreframecolumns";

struct FlatCropSendCmd {
    std::string script;
    // The crop of the first frame, in pixels.
    int64_t width = 0;
    int64_t height = 0;
    int64_t x = 0;
    int64_t y = 0;
};

struct PixelCropRect {
    int64_t h = 0;
    int64_t w = 0;
    int64_t x = 0;
    int64_t y = 0;

    bool operator==(const PixelCropRect&) const = default;
};

struct FramingSourceSize {
    int64_t height = 0;
    int64_t width = 0;
};

// A 360 asset whose clip has no 360 settings or enabled ones: rendered as 360.
bool isProjectedSphericalClip(const MediaAsset& asset, const VideoClip& clip);

// The picture entering the framing filter: 1920 x 1080 for a clip rendered as 360, else the
// source size, swapped when container and user rotation add up to 90 or 270 degrees.
FramingSourceSize framingSourceSize(const MediaAsset& asset, const VideoClip& clip);

// The clip's framing, or with enabled flat keyframes a crop of the reframe at the in-point.
ClipFraming effectiveClipFraming(const VideoClip& clip);

// Even sizes within [2, max(2, limit)] and even offsets within [0, room].
int64_t evenCropSize(int64_t value, int64_t limit);
int64_t evenCropOffset(int64_t value, int64_t room);

// The path as a quoted filter argument: ':', ',', ';', '[', ']', space and the backslash (a file
// name character here) escaped with a backslash. None for a path with a single quote.
std::optional<std::string> escapeFilterPath(const std::string& path);

// The sendcmd script that moves the flat reframe crop along the flat keyframes, one sample per
// frame (at most 216,000 spread over the clip). Each crop only ever changes its width and offset:
// "crop@orvflatreframerows" cuts the rows (w = height, x = top on the transposed picture),
// "crop@orvflatreframe" the columns, and the two scales take the crop's size fitted into the
// H x W output (told again whenever their crop changes size, or they keep the old input size). Within a step a crop
// shrinks, then moves, then grows, so it never leaves the picture. None unless enabled with two keyframes or more,
// positive sizes, duration and fps, and something moves.
std::optional<FlatCropSendCmd> buildFlatCropSendCmd(int64_t sourceHeight, int64_t sourceWidth,
                                                    const ClipFraming& framing,
                                                    const std::optional<FlatClipReframeSettings>& flatReframe,
                                                    double durationMs, int64_t fps, double sourceInMs,
                                                    int64_t outputHeight, int64_t outputWidth);

// "sendcmd=f='<script>',transpose=cclock_flip,crop@orvflatreframerows=...,scale@...,pad=...,
// transpose=cclock_flip,crop@orvflatreframe=...,scale@...,pad=..." with the script written to
// `scriptPath`: the keyframed crop, fitted into W x H and centred on black. None (the caller then
// uses the static framing) for a clip without moving flat keyframes, a 360 clip, an unusable path
// or a failed write.
std::optional<std::string> buildFlatReframeFilter(const MediaAsset& asset, const VideoClip& clip, int64_t fps,
                                                  const QString& scriptPath, int64_t height, int64_t width);

// The v360 reframe of a clip rendered as 360, ending in a comma: animated through a script
// written to `scriptPath` when the view moves, else static. Empty for any other clip. Throws
// std::runtime_error for a dual-lens source that does not expose both lenses.
std::string buildInsta360ExportFilter(const MediaAsset& asset, const NativeSphericalPreviewCalibration& calibration,
                                      const VideoClip& clip, int64_t fps, const QString& scriptPath, int64_t height,
                                      int64_t width);

// The framing part of the chain (no trailing comma): the 360 filter scaled, else the flat
// reframe filter, else fit (scale and pad) or crop (crop, then fill or, with flat keyframes, fit).
std::string buildFramingFilter(const std::optional<std::string>& flatReframeFilter, const MediaAsset& asset,
                               const VideoClip& clip, const std::string& insta360Filter, int64_t height, int64_t width);

// The text that produces [base], ending in "[base];": both lenses of a dual-lens recording side
// by side (the rear one turned by the calibration's back rotation), else input 0 with the
// rotation prefix. `asset` and `clip` are null for a native pre-render.
std::string buildBaseVideoChain(const MediaAsset* asset, const std::string& framingFilter, const VideoClip* clip,
                                const NativeSphericalPreviewCalibration& calibration,
                                const std::string& rotationPrefix);

// The clip's 360 picture is pre-rendered natively rather than by FFmpeg.
bool usesNativeBaseVideo(const MediaAsset& asset, const VideoClip& clip);

}  // namespace orvelle
