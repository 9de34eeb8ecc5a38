/*
 * Derives H.264 bit rates from the output's size and frame rate, and builds the FFmpeg codec
 * arguments of each encoder an export may try. The rates are worked out once per list, so the
 * candidates share them and differ in encoder name, speed options and the hardware flag.
 */
#include "export/model/encoder_plans.h"

#include <algorithm>
#include <cmath>

#include "core/clamp.h"

namespace orvelle {

namespace {

constexpr double kReferencePixelRate = 1920.0 * 1080.0 * 30.0;
constexpr double kReferenceKbps = 8500.0;
constexpr int64_t kMinTargetKbps = 900;
constexpr int64_t kMaxTargetKbps = 45000;

std::string kbps(int64_t value) {
    return std::to_string(value) + "k";
}

}  // namespace

BitrateProfile bitrateProfileFor(int64_t fps, int64_t height, int64_t width) {
    // For example, 3840 x 2160 at 30 fps is a load of 4: 4 to the power 0.9 is about 3.482, giving
    // a target of 29599, a peak of 39959 and a buffer of 59198.
    const double load =
        static_cast<double>(width) * static_cast<double>(height) * static_cast<double>(fps) / kReferencePixelRate;
    // A load that is not a positive number (no size) takes the smallest target.
    const double raw = load > 0.0 ? std::round(kReferenceKbps * std::pow(load, 0.9)) : 0.0;
    // The clamp also covers the zero from an empty size, which becomes 900, with a peak of 1215
    // and a buffer of 1800.
    const int64_t target = std::min(std::max(saturatingInt64(raw), kMinTargetKbps), kMaxTargetKbps);
    const int64_t maxRate = std::max(target + 300, saturatingInt64(std::round(1.35 * static_cast<double>(target))));
    return {target, maxRate, std::max(maxRate, 2 * target)};
}

std::vector<CompositeCodecPlan> buildCodecPlans(const FfmpegCapabilities& capabilities, int64_t fps, int64_t height,
                                                int64_t width) {
    const BitrateProfile profile = bitrateProfileFor(fps, height, width);
    const std::vector<std::string> rates{"-b:v",     kbps(profile.targetKbps), "-maxrate", kbps(profile.maxRateKbps),
                                         "-bufsize", kbps(profile.bufferKbps)};
    // Holds `rates` by reference, so it must not outlive this call.
    const auto plan = [&rates](const std::string& encoder, std::vector<std::string> speed, bool hardware) {
        std::vector<std::string> args{"-c:v", encoder};
        args.insert(args.end(), speed.begin(), speed.end());
        args.insert(args.end(), rates.begin(), rates.end());
        return CompositeCodecPlan{encoder, std::move(args), hardware};
    };
    std::vector<CompositeCodecPlan> plans;
    if (capabilities.nvenc) {
        plans.push_back(plan("h264_nvenc", {"-preset", "fast"}, true));
    }
    if (capabilities.qsv) {
        plans.push_back(plan("h264_qsv", {"-preset", "faster"}, true));
    }
    if (capabilities.amf) {
        plans.push_back(plan("h264_amf", {"-quality", "speed"}, true));
    }
    // Added without asking the capabilities, so the list is never empty; "-threads 0" leaves the
    // thread count to the encoder.
    plans.push_back(plan("libx264", {"-preset", "faster", "-threads", "0"}, false));
    return plans;
}

}  // namespace orvelle
