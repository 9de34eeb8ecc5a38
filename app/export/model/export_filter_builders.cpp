/*
 * Turns one clip's framing into FFmpeg filter text. The flat and 360 builders run first, since
 * buildFramingFilter takes their results and falls back to a static crop or fit;
 * buildBaseVideoChain then puts the input labels and timestamp reset in front. Crops are computed
 * in whole even pixels by pixelRectOf, both for the static filter and for the samples of the
 * sendcmd script. Heights come before widths in the parameter lists and in the size structs, and
 * all are int64_t, so a swapped pair compiles without a warning.
 */
#include "export/model/export_filter_builders.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/clamp.h"
#include "core/exclusive_file.h"
#include "core/file_system_error.h"
#include "core/number_format.h"
#include "insta360/model/reframe_export.h"
#include "timeline/model/viewport_evaluation.h"
#include "timeline/model/clip_reframe.h"

namespace orvelle {

namespace {

constexpr int64_t kSphericalFramingWidth = 1920;
constexpr int64_t kSphericalFramingHeight = 1080;
// In radians, about 0.006 degrees; a smaller back rotation is left out of the graph.
constexpr double kMinBackRotationRad = 0.0001;
constexpr const char* kTwoLensMessage =
    "Insta360 export requires a two-lens .insv source. This file does not expose both video tracks.";

// Halves go away from zero, so 607.5 becomes 608.
int64_t rounded(double value) {
    return saturatingInt64(std::round(value));
}

// The normalised rectangle as even pixels of a Ws x Hs picture.
PixelCropRect pixelRectOf(const NormalizedRect& rect, int64_t sourceHeight, int64_t sourceWidth) {
    // Sizes come before offsets because the room for an offset is what the even size leaves. A
    // full-width rectangle on a 1001 pixel wide source gives w = 1000, a room of 1 and x = 0.
    PixelCropRect pixels;
    pixels.w = evenCropSize(rounded((rect.right() - rect.left) * static_cast<double>(sourceWidth)), sourceWidth);
    pixels.h = evenCropSize(rounded((rect.bottom() - rect.top) * static_cast<double>(sourceHeight)), sourceHeight);
    pixels.x = evenCropOffset(rounded(static_cast<double>(sourceWidth) * rect.left),
                              std::max<int64_t>(sourceWidth - pixels.w, 0));
    pixels.y = evenCropOffset(rounded(static_cast<double>(sourceHeight) * rect.top),
                              std::max<int64_t>(sourceHeight - pixels.h, 0));
    return pixels;
}

// Scales the picture to fit inside the output and centres it on black. evalSuffix is appended to
// both the scale and the pad, so it must be empty or start with a colon.
std::string fitTo(int64_t height, int64_t width, const char* evalSuffix = "") {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    return "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease" + evalSuffix + ",pad=" + w + ":" + h +
           ":(ow-iw)/2:(oh-ih)/2:color=black" + evalSuffix;
}

// The crop's size once scaled to fit the output (FFmpeg's force_original_aspect_ratio=decrease,
// whose rounding is half away from zero).
struct FitSize {
    int64_t height = 0;
    int64_t width = 0;
};

// Each side is the smaller of the output side and the side that follows from filling the other
// one. A 1080 x 1920 crop in a 1920 x 1080 output gives height min(1080, 3413) = 1080 and width
// min(1920, 608) = 608. Crops from pixelRectOf are at least 2 pixels a side, so neither division
// is by zero, and the lower bound of 1 keeps a very thin crop from vanishing.
FitSize fitSizeOf(const PixelCropRect& crop, int64_t outputHeight, int64_t outputWidth) {
    const auto rescaled = [](int64_t value, int64_t numerator, int64_t denominator) {
        return rounded(static_cast<double>(value) * static_cast<double>(numerator) / static_cast<double>(denominator));
    };
    return {std::max<int64_t>(1, std::min(outputHeight, rescaled(outputWidth, crop.h, crop.w))),
            std::max<int64_t>(1, std::min(outputWidth, rescaled(outputHeight, crop.w, crop.h)))};
}

// Counts keyframes without comparing them: two equal ones pass here, and buildFlatCropSendCmd
// turns them down later because no sample differs.
bool hasMovingFlatKeyframes(const VideoClip& clip) {
    return clip.flatReframe && clip.flatReframe->enabled && clip.flatReframe->keyframes.size() >= 2;
}

// The script goes into the shared temporary folder, where someone else could have put a file or
// a link under the name first: it is created there exclusively (O_EXCL, no link followed, 0600),
// and a taken name leaves the builder on its static filter.
bool writeScript(const QString& path, const std::string& script) {
    // Only a FileSystemError becomes false; any other exception goes on to the caller of the
    // builder.
    try {
        createExclusiveFileAt(path, script);
        return true;
    } catch (const FileSystemError&) {
        return false;
    }
}

}  // namespace

bool isProjectedSphericalClip(const MediaAsset& asset, const VideoClip& clip) {
    return asset.isSpherical() && (!clip.insta360 || clip.insta360->enabled);
}

FramingSourceSize framingSourceSize(const MediaAsset& asset, const VideoClip& clip) {
    // A projected clip has a fixed framing size, whatever the asset's own size and rotation.
    if (isProjectedSphericalClip(asset, clip)) {
        return {kSphericalFramingHeight, kSphericalFramingWidth};
    }
    // Reduced separately first, so no stored value can overflow the sum.
    const int64_t rotation = ((asset.containerRotation % 360) + (clip.userRotation % 360) + 720) % 360;
    // Remainders keep their sign in C++, so the added 720 lifts the sum above zero before the last
    // reduction: a container rotation of -90 with no user rotation gives 630 % 360 = 270, and the
    // sides are swapped.
    if (rotation == 90 || rotation == 270) {
        return {asset.sourceWidth, asset.sourceHeight};
    }
    return {asset.sourceHeight, asset.sourceWidth};
}

ClipFraming effectiveClipFraming(const VideoClip& clip) {
    if (!clip.flatReframe || !clip.flatReframe->enabled || clip.flatReframe->keyframes.empty()) {
        return clip.framing;
    }
    // The crop is frozen at the in-point. It is what a clip with a single keyframe shows, and also
    // one whose animated filter could not be built.
    ClipFraming framing;
    framing.mode = ClipFrameMode::crop;
    framing.cropRect = flatReframeViewportAt(clip.framing, clip.flatReframe, clip.sourceInMs).cropRect;
    return framing;
}

// Odd sizes go up by one, except at the limit, where they go down: 101 of 1920 becomes 102, and
// 1081 of 1081 becomes 1080. A limit below 2 still gives 2, so the result can be larger than a one
// pixel source.
int64_t evenCropSize(int64_t value, int64_t limit) {
    const int64_t most = std::max<int64_t>(2, limit);
    int64_t size = std::min(std::max<int64_t>(value, 2), most);
    if (size % 2 != 0) {
        size = size == most ? size - 1 : size + 1;
    }
    return std::max<int64_t>(std::min(std::max<int64_t>(size, 2), most), 2);
}

// Rounds as evenCropSize does, but 0 is allowed: with a room of 5, an offset of 3 becomes 4 and an
// offset of 5 becomes 4. Staying within the room keeps offset plus size inside the picture.
int64_t evenCropOffset(int64_t value, int64_t room) {
    if (room < 1) {
        return 0;
    }
    int64_t offset = std::min(std::max<int64_t>(value, 0), room);
    if (offset % 2 != 0) {
        offset = offset == room ? offset - 1 : offset + 1;
    }
    return std::min(std::max<int64_t>(offset, 0), room);
}

std::optional<std::string> escapeFilterPath(const std::string& path) {
    if (path.find('\'') != std::string::npos) {
        return std::nullopt;
    }
    // Every escaped character is ASCII, so multi-byte UTF-8 sequences pass through whole.
    std::string escaped;
    escaped.reserve(path.size() + 8);
    for (const char c : path) {
        if (c == ':' || c == ',' || c == ';' || c == '[' || c == ']' || c == ' ' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

std::optional<FlatCropSendCmd> buildFlatCropSendCmd(int64_t sourceHeight, int64_t sourceWidth,
                                                    const ClipFraming& framing,
                                                    const std::optional<FlatClipReframeSettings>& flatReframe,
                                                    double durationMs, int64_t fps, double sourceInMs,
                                                    int64_t outputHeight, int64_t outputWidth) {
    // Written as !(durationMs > 0.0) so that NaN is refused along with zero and negative
    // durations.
    if (!flatReframe || !flatReframe->enabled || fps <= 0 || !(durationMs > 0.0) || !std::isfinite(durationMs) ||
        sourceWidth <= 0 || sourceHeight <= 0 || outputWidth <= 0 || outputHeight <= 0 ||
        flatReframe->keyframes.size() < 2 || !std::isfinite(sourceInMs)) {
        return std::nullopt;
    }
    // The extra sample covers both ends: 1000 ms at 25 fps has a step of 40 ms and 26 samples,
    // from 0 to 1000. Above the cap the step is stretched so that the last sample still falls on
    // the end; three hours at 30 fps would need 324,001 samples and gets one about every 50 ms
    // instead.
    double stepMs = 1000.0 / static_cast<double>(fps);
    const double samples = std::ceil(durationMs / stepMs) + 1.0;
    int64_t count = saturatingInt64(samples);
    if (count > kMaxReframeScriptSamples) {
        count = kMaxReframeScriptSamples;
        stepMs = durationMs / static_cast<double>(kMaxReframeScriptSamples - 1);
    }
    if (count <= 1) {
        return std::nullopt;
    }
    // Sorted once: the lookup would sort the keyframes again for every sample.
    const std::vector<FlatReframeKeyframe> keyframes = sortedFlatReframeKeyframes(flatReframe->keyframes);
    // t counts from the start of the clip, while the lookup works in source time, hence the added
    // in-point.
    const auto pixelRectAt = [&](double t) {
        return pixelRectOf(flatReframeViewportAmong(framing, keyframes, sourceInMs + t).cropRect, sourceHeight,
                           sourceWidth);
    };
    // The first sample is not written to the script. It is returned with it, and the caller builds
    // the filters' starting values from it, so the loop below begins at sample 1.
    const PixelCropRect first = pixelRectAt(0.0);
    const FitSize firstFit = fitSizeOf(first, outputHeight, outputWidth);
    PixelCropRect previous = first;
    FitSize previousFit = firstFit;
    std::string script;
    // Room for every crop and scale changing on every frame (about 220 bytes a frame), so the
    // text is never copied while it grows; untouched room costs no memory.
    script.reserve(static_cast<std::size_t>(count) * 240);
    // The time prefix with its trailing space, shared with the command lambda by reference. It
    // must be set before the first command of a sample.
    std::string at;
    // One command: "<time> <instance> <key> <value>", built in a buffer and appended once.
    const auto command = [&](std::string_view instance, std::string_view key, int64_t value) {
        char buffer[128];
        // The 24 spare bytes hold the separator and the longest int64_t, 20 characters with its
        // sign, so to_chars always has room. An ordinary command stays near 60 bytes.
        if (at.size() + instance.size() + key.size() + 24 > sizeof buffer) {
            // Only for absurd times, whose text is long.
            script +=
                (script.empty() ? "" : ";") + at + std::string(instance) + std::string(key) + std::to_string(value);
            return;
        }
        char* end = buffer;
        if (!script.empty()) {
            *end++ = ';';
        }
        end = std::copy(at.begin(), at.end(), end);
        end = std::copy(instance.begin(), instance.end(), end);
        end = std::copy(key.begin(), key.end(), end);
        end = std::to_chars(end, buffer + sizeof buffer, value).ptr;
        script.append(buffer, end);
    };
    // One axis: shrink, move, grow, so the crop never reaches outside the picture in between.
    const auto axis = [&](std::string_view instance, int64_t size, int64_t previousSize, int64_t offset,
                          int64_t previousOffset) {
        // Moving from 800 wide at 100 to 600 wide at 400 in a 1000 pixel picture shows why the
        // order matters: moving first would reach 1200, shrinking first ends at exactly 1000. On
        // the way back the move comes first, for the same reason.
        if (size < previousSize) {
            command(instance, " w ", size);
        }
        if (offset != previousOffset) {
            command(instance, " x ", offset);
        }
        if (size > previousSize) {
            command(instance, " w ", size);
        }
    };
    bool changed = false;
    for (int64_t i = 1; i < count; ++i) {
        const double t = std::min(static_cast<double>(i) * stepMs, durationMs);
        const PixelCropRect sample = pixelRectAt(t);
        // Compared in even pixels, so a movement too small to change the rounded crop adds nothing
        // to the script.
        if (sample == previous) {
            continue;
        }
        changed = true;
        at = formatFixed(t / 1000.0, 3) + " ";
        const FitSize fit = fitSizeOf(sample, outputHeight, outputWidth);
        // A scale only notices a new input size when it is told something itself, so a crop
        // that changes size is always followed by its scale's width.
        axis(kFlatReframeRowsCropInstance, sample.h, previous.h, sample.y, previous.y);
        // The crop size is tested as well as the fitted size because the latter can stay the same:
        // 1600 x 900 and 800 x 450 crops both fit a 1920 x 1080 output as 1920 x 1080.
        if (sample.h != previous.h || fit.height != previousFit.height) {
            command(kFlatReframeRowsScaleInstance, " w ", fit.height);
        }
        axis(kFlatReframeCropInstance, sample.w, previous.w, sample.x, previous.x);
        if (sample.w != previous.w || fit.width != previousFit.width) {
            command(kFlatReframeColumnsScaleInstance, " w ", fit.width);
        }
        previous = sample;
        previousFit = fit;
    }
    // Keyframes that never move the pixel crop need no script, and the caller uses the static
    // framing.
    if (!changed) {
        return std::nullopt;
    }
    // Width goes before height here, the reverse of PixelCropRect.
    return FlatCropSendCmd{std::move(script), first.w, first.h, first.x, first.y};
}

std::optional<std::string> buildFlatReframeFilter(const MediaAsset& asset, const VideoClip& clip, int64_t fps,
                                                  const QString& scriptPath, int64_t height, int64_t width) {
    if (!hasMovingFlatKeyframes(clip) || isProjectedSphericalClip(asset, clip)) {
        return std::nullopt;
    }
    const FramingSourceSize source = framingSourceSize(asset, clip);
    const auto command = buildFlatCropSendCmd(source.height, source.width, clip.framing, clip.flatReframe,
                                              clip.durationMs(), fps, clip.sourceInMs, height, width);
    // The write comes last in the condition, so no file is left behind when there is nothing to
    // animate or the path cannot be quoted.
    const auto escaped = escapeFilterPath(scriptPath.toStdString());
    if (!command || !escaped || !writeScript(scriptPath, command->script)) {
        return std::nullopt;
    }
    // FFmpeg 5.1 stalls for good when a crop is told a new height, so every crop here only ever
    // changes its width: the rows are cut as columns of the transposed picture. Each crop is
    // followed by a scale to the fitted size along its axis and a pad to a constant size, so the
    // transposes always see one picture size. Same framing as crop, fit and pad; the pixel aspect
    // the scales leave off square is set back where every export graph ends.
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    const std::string sourceWidth = std::to_string(source.width);
    const FitSize fit =
        fitSizeOf(PixelCropRect{command->height, command->width, command->x, command->y}, height, width);
    // cclock_flip swaps rows and columns, so applying it twice restores the orientation. With a
    // 1920 x 1080 source, a 960 x 1080 crop at x = 480 and a 1280 x 720 output, the transposed
    // 1080 x 1920 picture is scaled to 720 x 1920, turned back to 1920 x 720, cropped to 960 x
    // 720, scaled to 640 x 720 and padded by 320 on either side. The pads need eval=frame because
    // the scaled width changes during playback, and their centring must follow it.
    return "sendcmd=f='" + *escaped + "',transpose=cclock_flip," + kFlatReframeRowsCropInstance + "=" +
           std::to_string(command->height) + ":" + sourceWidth + ":" + std::to_string(command->y) + ":0," +
           kFlatReframeRowsScaleInstance + "=" + std::to_string(fit.height) + ":" + sourceWidth + ",pad=" + h + ":" +
           sourceWidth + ":(ow-iw)/2:0:color=black:eval=frame,transpose=cclock_flip," + kFlatReframeCropInstance + "=" +
           std::to_string(command->width) + ":" + h + ":" + std::to_string(command->x) + ":0," +
           kFlatReframeColumnsScaleInstance + "=" + std::to_string(fit.width) + ":" + h + ",pad=" + w + ":" + h +
           ":(ow-iw)/2:0:color=black:eval=frame";
}

std::string buildInsta360ExportFilter(const MediaAsset& asset, const NativeSphericalPreviewCalibration& calibration,
                                      const VideoClip& clip, int64_t fps, const QString& scriptPath, int64_t height,
                                      int64_t width) {
    if (!isProjectedSphericalClip(asset, clip)) {
        return {};
    }
    const bool equirect = asset.spherical && asset.spherical->isStitchedEquirectangular();
    // A stitched picture needs no second lens, so only the dual-lens case is checked. The throw
    // comes before any script is written.
    if (!equirect && (!asset.insta360 || asset.insta360->videoTrackCount <= 1)) {
        throw std::runtime_error(kTwoLensMessage);
    }
    const Insta360ClipSettings::Ptr settings = clip.insta360 ? clip.insta360 : Insta360ClipSettings::defaults();
    // Keyframe times count either from the clip's start or in source time. A clip from 5000 to
    // 8000 ms with a duration of 3000 ms is read over 0 to 3000 in the first case and over 5000 to
    // 8000 in the second.
    const bool relative = reframeKeyframesAreClipRelative(clip);
    const double startMs = relative ? 0.0 : clip.sourceInMs;
    const double endMs = relative ? clip.durationMs() : clip.sourceOutMs;
    const SphericalViewport viewport = viewportAt(*settings, startMs);
    V360ReframeFilterOptions options;
    options.inputProjection = equirect ? "equirect" : "dfisheye";
    options.outputProjection = reframeOutputProjection(*settings, startMs, endMs);
    options.width = width;
    options.height = height;
    // maxThetaDeg is measured from the lens axis and the filter wants the full angle, so 100
    // becomes 200.
    if (!equirect) {
        options.inputFovDeg = 2.0 * calibration.maxThetaDeg;
    }
    // Prepared before the script as the answer for a view without one, an unusable path or a
    // failed write. The trailing comma lets buildFramingFilter append its scale directly.
    const std::string staticFilter = buildV360ReframeFilter(viewport, options) + ",";
    // A height below 1 would make the division meaningless, so 16:9 stands in.
    const double aspect = height < 1 ? 16.0 / 9.0 : static_cast<double>(width) / static_cast<double>(height);
    const auto script =
        buildV360ReframeSendCmd(*settings, clip.durationMs(), startMs, static_cast<double>(fps), aspect);
    const auto escaped = escapeFilterPath(scriptPath.toStdString());
    if (!script || !escaped || !writeScript(scriptPath, *script)) {
        return staticFilter;
    }
    // The script sets the view from time 0 on top of a filter that starts centred.
    return "sendcmd=f='" + *escaped + "'," + buildV360ReframeFilter(viewport.centered(), options) + ",";
}

std::string buildFramingFilter(const std::optional<std::string>& flatReframeFilter, const MediaAsset& asset,
                               const VideoClip& clip, const std::string& insta360Filter, int64_t height,
                               int64_t width) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    // The 360 filter wins over the flat one. It already renders the requested width and height,
    // and the scale after it pins that size.
    if (!insta360Filter.empty()) {
        return insta360Filter + "scale=" + w + ":" + h;
    }
    if (flatReframeFilter) {
        return *flatReframeFilter;
    }
    const ClipFraming framing = effectiveClipFraming(clip);
    if (framing.mode == ClipFrameMode::fit) {
        return fitTo(height, width);
    }
    const FramingSourceSize source = framingSourceSize(asset, clip);
    const PixelCropRect crop = pixelRectOf(framing.cropRect, source.height, source.width);
    const std::string cropText = "crop=" + std::to_string(crop.w) + ":" + std::to_string(crop.h) + ":" +
                                 std::to_string(crop.x) + ":" + std::to_string(crop.y) + ",";
    // With flat keyframes the static crop is fitted on black like the animated one, so a clip that
    // falls back keeps the same kind of picture. Without them the crop fills the output: 1080 x
    // 1080 into 1920 x 1080 is scaled to 1920 x 1920 and loses 420 rows at the top and the bottom.
    if (clip.flatReframe && !clip.flatReframe->keyframes.empty()) {
        return cropText + fitTo(height, width);
    }
    return cropText + "scale=" + w + ":" + h + ":force_original_aspect_ratio=increase,crop=" + w + ":" + h;
}

std::string buildBaseVideoChain(const MediaAsset* asset, const std::string& framingFilter, const VideoClip* clip,
                                const NativeSphericalPreviewCalibration& calibration,
                                const std::string& rotationPrefix) {
    // The null tests come first, so a call without asset or clip ends in the plain single-input
    // chain below.
    const bool dualLens =
        asset && clip && asset->insta360 && asset->insta360->kind == Insta360SourceKind::sphericalInsv &&
        !(asset->spherical && asset->spherical->isStitchedEquirectangular()) && isProjectedSphericalClip(*asset, *clip);
    if (dualLens) {
        const double rotationRad = calibration.backRotationDeg * std::numbers::pi / 180.0;
        if (std::abs(rotationRad) >= kMinBackRotationRad) {
            // ow=iw and oh=ih keep the turned lens at its old size, because hstack needs inputs of
            // equal height. The front lens stays on the left.
            return "[0:v:1]rotate=" + formatFixed(rotationRad, 6) +
                   ":ow=iw:oh=ih:fillcolor=black[rear];[0:v:0][rear]hstack=inputs=2,setpts=PTS-STARTPTS," +
                   framingFilter + "[base];";
        }
        return "[0:v:0][0:v:1]hstack=inputs=2,setpts=PTS-STARTPTS," + framingFilter + "[base];";
    }
    // setpts comes before the framing filter so that the clip's first frame has time 0, which is
    // where the sendcmd scripts start counting. rotationPrefix has to be empty or end with a
    // comma, as the framing text follows it directly.
    return "[0:v]setpts=PTS-STARTPTS," + rotationPrefix + framingFilter + "[base];";
}

bool usesNativeBaseVideo(const MediaAsset& asset, const VideoClip& clip) {
    if (!isProjectedSphericalClip(asset, clip)) {
        return false;
    }
    // This kind is accepted before the insta360 tests, so it needs no such metadata. What remains
    // is the same unstitched two-lens case that buildBaseVideoChain stacks; the two conditions
    // should change together.
    if (asset.spherical && asset.spherical->kind == SphericalSourceKind::goproMaxRaw) {
        return true;
    }
    if (!asset.insta360 || asset.insta360->kind != Insta360SourceKind::sphericalInsv) {
        return false;
    }
    return !(asset.spherical && asset.spherical->isStitchedEquirectangular());
}

}  // namespace orvelle
