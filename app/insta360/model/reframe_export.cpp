/*
 * Turns a clip's reframe into what the two exporters consume: v360 filter text, a sendcmd script
 * for it, and a list of viewports, one per output frame. The filter and the script share the
 * instance name, the replacement of non-finite values and the vertical field of view, so the two
 * must stay in step. The script builder samples the motion frame by frame and gives SendCmdWriter
 * just the changes; since v360 adds each turn to its current rotation, it carries the last
 * rotation sent from one instant to the next. The viewport list takes a separate path that first
 * settles whether keyframe times count from the clip or the source.
 */
#include "insta360/model/reframe_export.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "core/clamp.h"
#include "core/number_format.h"
#include "timeline/model/viewport_evaluation.h"
#include "timeline/model/source_time_order.h"

namespace orvelle {

namespace {

// Stored numbers may be text that reads as "nan" or "inf"; FFmpeg must never be handed one.
SphericalViewport withFiniteValues(SphericalViewport viewport) {
    // Runs before normalising or clamping, because a NaN would pass through those comparisons.
    const auto finiteOr = [](double value, double fallback) { return std::isfinite(value) ? value : fallback; };
    viewport.yawDeg = finiteOr(viewport.yawDeg, 0.0);
    viewport.pitchDeg = finiteOr(viewport.pitchDeg, 0.0);
    viewport.rollDeg = finiteOr(viewport.rollDeg, 0.0);
    viewport.fovDeg = finiteOr(viewport.fovDeg, 90.0);
    return viewport;
}

// The vertical field of view of a horizontal one for width / height; a ratio not above 0 counts
// as 1.
double verticalFovDeg(double horizontalFovDeg, double aspect) {
    // The comparison is false for NaN too, so such a ratio also becomes 1.
    const double ratio = aspect > 0.0 ? aspect : 1.0;
    const double halfRadians = horizontalFovDeg / 2.0 * std::numbers::pi / 180.0;
    // The ratio applies to the tangents of the half angles, not to the angles. For 90 degrees at
    // 16:9, tan 45 is 1, divided by 1.778 it is 0.5625, and twice its arctangent is about 58.7
    // degrees.
    return 2.0 * std::atan(std::tan(halfRadians) / ratio) * 180.0 / std::numbers::pi;
}

// Expects a finite value: with NaN both comparisons are false and NaN comes back.
double clampedFovDeg(double fovDeg) {
    return std::min(std::max(fovDeg, 20.0), 170.0);
}

// Cuts off rather than wraps, so 95 becomes 90.
double clampedPitchDeg(double pitchDeg) {
    return std::min(std::max(pitchDeg, -90.0), 90.0);
}

// A sampled rotation as evaluated: yaw and roll unwrapped, pitch unclamped.
struct Rotation {
    // Left unwrapped so that a tiny step across the half turn, such as 179.998 to 180.002, is not
    // taken for a change of nearly 360 degrees.
    double yawDeg = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
};

// Bounds both the sampling loop and the reserved text; at 60 fps it covers about an hour.
constexpr int kMaxScriptSamples = 216000;
constexpr double kScriptThresholdDeg = 0.01;

// Writes the script: the text "<time> v360@reframe " once per instant, then per command the
// option and its value. An hour of motion makes tens of megabytes, so the text is reserved up
// front for a moving instant of every frame (the system backs it with memory only as it is
// written) instead of being copied every time it doubles.
class SendCmdWriter {
public:
    // The count must not be negative, as it is cast to an unsigned size. At the sample cap the
    // reservation is 216,000 × 288, about 62 MB.
    explicit SendCmdWriter(int64_t instants) { text_.reserve(static_cast<std::size_t>(instants) * kBytesPerInstant); }

    // Only prepares the prefix; nothing reaches the script until a command follows. It must be
    // called before the first command of each instant.
    void beginInstant(double seconds) {
        prefix_.assign(";");
        prefix_ += formatFixed(seconds, 3);
        prefix_ += ' ';
        prefix_ += kV360ReframeInstance;
        prefix_ += ' ';
    }

    void command(std::string_view option, double value) {
        const std::string_view prefix(prefix_);
        // The semicolon separates commands, so the first one drops it: "0.000 v360@reframe yaw
        // 10.000;0.000 v360@reframe pitch 5.000".
        text_.append(text_.empty() ? prefix.substr(1) : prefix);
        text_.append(option);
        text_ += ' ';
        text_.append(formatFixed(value, 3));
    }

    // Moves the text out, so it is the last call on a writer.
    std::optional<std::string> finish() {
        if (text_.empty()) {
            return std::nullopt;
        }
        return std::move(text_);
    }

private:
    // Eight commands of about 36 bytes: an undone and a new rotation, and a field of view.
    static constexpr std::size_t kBytesPerInstant = 8 * 36;
    std::string prefix_;
    std::string text_;
};

}  // namespace

std::string buildV360ReframeFilter(const SphericalViewport& viewport, const V360ReframeFilterOptions& options) {
    const SphericalViewport view = withFiniteValues(viewport).normalized();
    // Guards the division by zero; a width of 0 gives a ratio of 0, which verticalFovDeg then
    // takes as 1.
    const double aspect =
        options.height < 1 ? 1.0 : static_cast<double>(options.width) / static_cast<double>(options.height);
    std::string text = kV360ReframeInstance;
    text += "=input=" + options.inputProjection;
    text += ":output=" + options.outputProjection;
    text += ":yaw=" + formatFixed(view.yawDeg, 2);
    text += ":pitch=" + formatFixed(view.pitchDeg, 2);
    text += ":roll=" + formatFixed(view.rollDeg, 2);
    text += ":h_fov=" + formatFixed(view.fovDeg, 2);
    text += ":v_fov=" + formatFixed(verticalFovDeg(view.fovDeg, aspect), 2);
    text += ":w=" + std::to_string(options.width);
    text += ":h=" + std::to_string(options.height);
    text += ":interp=lanczos";
    if (options.inputFovDeg) {
        const std::string inputFov = formatFixed(*options.inputFovDeg, 2);
        text += ":ih_fov=" + inputFov + ":iv_fov=" + inputFov;
    }
    return text;
}

// One projection serves the whole range, so the widest view in it decides. The keyframe times are
// compared as stored, so the range must use the same time base.
std::string reframeOutputProjection(const Insta360ClipSettings& settings, double fromMs, double toMs) {
    if (!settings.enabled) {
        return "flat";
    }
    // The default view takes part even when keyframes exist, and gives the answer alone when none
    // falls inside the range.
    double widest = withFiniteValues(settings.defaultViewport).normalized().fovDeg;
    for (const auto& keyframe : *settings.keyframes) {
        if (keyframe->sourceTimeMs >= fromMs && keyframe->sourceTimeMs <= toMs) {
            widest = std::max(widest, withFiniteValues(keyframe->viewport).normalized().fovDeg);
        }
    }
    return widest >= 125.0 ? "sg" : "flat";
}

std::optional<std::string> buildV360ReframeSendCmd(const Insta360ClipSettings& settings, double durationMs,
                                                   double startMs, double fps, double aspect) {
    // The negated comparisons also reject NaN; infinity needs its own test, since an infinite fps
    // would make the step 0.
    if (!settings.enabled || !(fps > 0.0) || !(durationMs > 0.0) || !std::isfinite(fps) || !std::isfinite(durationMs) ||
        settings.keyframes->size() < 2) {
        return std::nullopt;
    }
    ReframeViewportSampler sampler(settings);
    const auto& keyframes = *sampler.sortedKeyframes();

    const SphericalViewport base = withFiniteValues(keyframes.front()->viewport).normalized();
    // Comparing with the first keyframe is enough: if none differs from it, the view stands still
    // and a fixed filter will do.
    const bool moves = std::any_of(keyframes.begin(), keyframes.end(), [&](const ReframeKeyframe::Ptr& keyframe) {
        const SphericalViewport view = withFiniteValues(keyframe->viewport).normalized();
        return std::fabs(view.yawDeg - base.yawDeg) > kScriptThresholdDeg ||
               std::fabs(view.pitchDeg - base.pitchDeg) > kScriptThresholdDeg ||
               std::fabs(view.rollDeg - base.rollDeg) > kScriptThresholdDeg ||
               std::fabs(view.fovDeg - base.fovDeg) > kScriptThresholdDeg;
    });
    if (!moves) {
        return std::nullopt;
    }

    double step = 1000.0 / fps;
    // The extra one counts the instant at 0: 1000 ms at 25 fps gives 26 instants, the last at 1000
    // ms. It stays a double until the cap is checked, as a huge duration could exceed an integer.
    const double instants = std::floor(durationMs / step) + 1.0;
    int64_t count = 0;
    if (instants > kMaxScriptSamples) {
        count = kMaxScriptSamples;
        // Dividing by one less than the count puts the first sample at 0 and the last at the
        // clip's end.
        step = durationMs / (kMaxScriptSamples - 1);
    } else {
        count = saturatingInt64(instants);
    }
    // A clip shorter than one frame has a single instant and so nothing to animate: 20 ms at 25
    // fps gives floor(0.5) + 1 = 1.
    if (count <= 1) {
        return std::nullopt;
    }

    SendCmdWriter script(count);
    // Both start empty, which makes the first instant write a rotation and a field of view
    // whatever their values.
    std::optional<Rotation> previousRotation;
    std::optional<double> previousFov;
    for (int64_t index = 0; index < count; ++index) {
        // The cap keeps rounding in the multiplication from sampling past the clip's end.
        const double t = std::min(static_cast<double>(index) * step, durationMs);
        const SphericalViewport view = withFiniteValues(sampler.exportViewportAt(startMs + t));
        const auto movedFrom = [](double value, double previous) {
            return std::fabs(value - previous) >= kScriptThresholdDeg;
        };
        // Compares with the last rotation written, not the last sample, so slow drift adds up: at
        // 0.004 degrees a frame, the third frame reaches 0.012 and is written.
        const bool rotationChanged = !previousRotation || movedFrom(view.yawDeg, previousRotation->yawDeg) ||
                                     movedFrom(view.pitchDeg, previousRotation->pitchDeg) ||
                                     movedFrom(view.rollDeg, previousRotation->rollDeg);
        const bool fovChanged = !previousFov || movedFrom(view.fovDeg, *previousFov);
        if (!rotationChanged && !fovChanged) {
            continue;
        }
        // Whole milliseconds cut down, never rounded up: sendcmd runs a command on the first frame at
        // or after its time, and at 30 or 60 fps a time rounded up (0.067 for the frame at 66.67 ms)
        // would hold the previous frame's view for one frame.
        script.beginInstant(std::floor(t) / 1000.0);
        if (rotationChanged) {
            const auto emitIfTurns = [&](std::string_view option, double value) {
                if (std::fabs(value) >= kScriptThresholdDeg) {
                    script.command(option, value);
                }
            };
            // The undo runs in reverse order because rotations about different axes do not
            // commute. From yaw 10, pitch 5 to yaw 12, pitch 5 with no roll, the commands are
            // pitch -5, yaw -10, yaw 12, pitch 5.
            if (previousRotation) {
                // The pitch applied was clamped, so the undo negates the clamped value.
                emitIfTurns("roll", wrapDegrees(-previousRotation->rollDeg));
                emitIfTurns("pitch", -clampedPitchDeg(previousRotation->pitchDeg));
                emitIfTurns("yaw", wrapDegrees(-previousRotation->yawDeg));
                emitIfTurns("yaw", wrapDegrees(view.yawDeg));
                emitIfTurns("pitch", clampedPitchDeg(view.pitchDeg));
                emitIfTurns("roll", wrapDegrees(view.rollDeg));
            } else {
                // Nothing has been applied yet, so there is nothing to undo; this relies on the
                // filter starting with zero rotation.
                script.command("yaw", wrapDegrees(view.yawDeg));
                script.command("pitch", clampedPitchDeg(view.pitchDeg));
                script.command("roll", wrapDegrees(view.rollDeg));
            }
            // Updated only when commands were written, so that it matches what the next undo has
            // to take back.
            previousRotation = Rotation{view.yawDeg, view.pitchDeg, view.rollDeg};
        }
        if (fovChanged) {
            const double fov = clampedFovDeg(view.fovDeg);
            // These options set a value rather than add to it, so no undo is needed. The vertical
            // one comes from the clamped horizontal one to keep the pair consistent.
            script.command("h_fov", fov);
            script.command("v_fov", verticalFovDeg(fov, aspect));
            previousFov = view.fovDeg;
        }
    }
    return script.finish();
}

bool reframeKeyframesAreClipRelative(const VideoClip& clip) {
    // The test for an empty list also protects the dereference of the earliest keyframe below.
    if (!clip.insta360 || clip.insta360->keyframes->empty() || !(clip.sourceInMs > 0.5)) {
        return false;
    }
    const auto& keyframes = *clip.insta360->keyframes;
    const auto earliest = std::min_element(keyframes.begin(), keyframes.end(),
                                           [](const ReframeKeyframe::Ptr& a, const ReframeKeyframe::Ptr& b) {
                                               return sourceTimeBefore(a->sourceTimeMs, b->sourceTimeMs);
                                           });
    // With sourceInMs at 5000, an earliest keyframe at 0 means clip-relative times, while one at
    // 4999.8 lies within the half millisecond of tolerance and counts as source time.
    return (*earliest)->sourceTimeMs < clip.sourceInMs - 0.5;
}

std::vector<SphericalViewport> buildExportViewportSamples(const VideoClip& clip, int fps) {
    const Insta360ClipSettings::Ptr settings = clip.insta360 ? clip.insta360 : Insta360ClipSettings::defaults();
    ReframeViewportSampler sampler(*settings);
    // Moves clip time onto the keyframes' time base: with sourceInMs at 5000, the frame at 40 ms
    // is looked up at 40 for clip-relative keyframes and at 5040 otherwise.
    const double offset = reframeKeyframesAreClipRelative(clip) ? 0.0 : clip.sourceInMs;
    if (fps <= 0) {
        return {sampler.viewportAt(offset).normalized()};
    }
    const double step = 1000.0 / fps;
    const double duration = clip.durationMs();
    // Counts frames, not instants, so the clip's end gets no sample of its own: 1000 ms at 25 fps
    // gives 25, the last at 960 ms. A clip of no length still gives one.
    const int64_t count = std::max<int64_t>(1, saturatingInt64(std::ceil(duration / step)));
    // The floor of 0 keeps a clip of no length from being sampled before its start.
    const double lastMs = std::max(duration - 0.001, 0.0);
    std::vector<SphericalViewport> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int64_t index = 0; index < count; ++index) {
        const double t = std::min(static_cast<double>(index) * step, lastMs);
        samples.push_back(sampler.viewportAt(t + offset).normalized());
    }
    return samples;
}

}  // namespace orvelle
