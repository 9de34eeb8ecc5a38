#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/model/ffmpeg_capabilities.h"

namespace orvelle {

// One H.264 encoder candidate of a composite export: the encoder and the video codec arguments
// that follow the filter graph.
struct CompositeCodecPlan {
    std::string encoder;
    std::vector<std::string> videoArgs;
    bool hardware = false;

    bool operator==(const CompositeCodecPlan&) const = default;
};

// Bit rates in kbit/s.
struct BitrateProfile {
    int64_t targetKbps = 0;
    int64_t maxRateKbps = 0;
    int64_t bufferKbps = 0;

    bool operator==(const BitrateProfile&) const = default;
};

// 8500 kbit/s for 1920 x 1080 at 30 fps, scaled by the pixel rate to the power 0.9 and kept within
// 900..45000; the peak at least 300 above or 1.35 times the target, the buffer twice the target.
BitrateProfile bitrateProfileFor(int64_t fps, int64_t height, int64_t width);

// The hardware encoders that passed the capability probe (NVENC, Quick Sync, AMF, in that order),
// then libx264, always present and always last: callers try them in order.
std::vector<CompositeCodecPlan> buildCodecPlans(const FfmpegCapabilities& capabilities, int64_t fps, int64_t height,
                                                int64_t width);

}  // namespace orvelle
