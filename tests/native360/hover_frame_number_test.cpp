#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "native360/native_previews_fixture.h"
#include "support/ffmpeg_clip.h"

namespace orvelle::runner {
namespace {

using channels::EncodableMap;
using channels::MethodReply;

constexpr double kFramePeriodMs = 1000.0 / 30.0;

// A flat hover over a grey clip whose every picture shows its own number (modulo 32), with a key
// frame every second and B-pictures between, as cameras and encoders write them: whatever a hover
// serves it from (a decode from the key frame, one on from the position, a picture it showed,
// a copy of one it passed on the way), the picture shown is of the asked moment.
struct HoverFrameNumberTest : orvelle::testing::NativePreviewsFixture {
    static constexpr int32_t kWidth = 192;
    static constexpr int32_t kHeight = 108;
    std::string clip = makeFfmpegClip(
        folder, "numbered_gops.mp4",
        {"-f", "lavfi", "-i",
         "color=c=black:s=320x180:r=30:d=6,format=yuv420p,geq=lum='16+mod(N*8,256)*219/255':cb=128:cr=128", "-c:v",
         "libx264", "-preset", "veryfast", "-g", "30", "-bf", "3", "-pix_fmt", "yuv420p"});

    int64_t openHover() {
        const MethodReply reply =
            call("openFlatHoverVideo", EncodableMap{{"sourcePath", clip}, {"width", kWidth}, {"height", kHeight}});
        EXPECT_TRUE(reply.isSuccess()) << reply.errorCode;
        return textureIdOf(reply);
    }

    bool seekHover(double targetMs, double toleranceMs) {
        const MethodReply reply =
            call("seekHover", EncodableMap{{"sourceTimeMs", targetMs}, {"toleranceMs", toleranceMs}});
        const bool* value = reply.value.getIf<bool>();
        return value != nullptr && *value;
    }

    // The pictures (modulo 32) that may answer `targetMs`: those at most the tolerance (at least
    // 1 ms) before it, and the next one when the target falls between two pictures.
    static std::set<int> AcceptedFrames(double targetMs, double toleranceMs) {
        const double tolerance = std::max(toleranceMs, 1.0);
        std::set<int> accepted;
        for (int frame = 0; frame < 180; ++frame) {
            const double ms = frame * kFramePeriodMs;
            const bool before = ms >= targetMs - tolerance - 0.01 && ms <= targetMs + 0.01;
            const bool next = ms > targetMs && ms < targetMs + kFramePeriodMs - 1.0;
            if (before || next) {
                accepted.insert(frame % 32);
            }
        }
        return accepted;
    }
};

TEST_F(HoverFrameNumberTest, EveryHoverPatternShowsThePictureOfItsMoment) {
    struct Pattern {
        const char* name;
        double toleranceMs;
        std::vector<double> targetsMs;  // in order, each from where the one before left the hover
    };
    std::vector<double> random;
    std::mt19937 generator(116);
    std::uniform_real_distribution<double> anywhere(0.0, 5900.0);
    for (int i = 0; i < 40; ++i) {
        random.push_back(anywhere(generator));
    }
    const std::vector<Pattern> patterns{
        {"forward_steps", 80.0, {1000.0, 1040.0, 1120.0, 1250.0, 1400.0, 1700.0, 1990.0, 2100.0, 2600.0}},
        {"backward_steps", 80.0, {2900.0, 2850.0, 2700.0, 2500.0, 2200.0, 2030.0, 1950.0, 1500.0}},
        {"across_key_frames", 80.0, {2990.0, 3010.0, 3980.0, 4020.0, 3990.0, 2985.0, 3001.0}},
        // Deep into a run, then back over what that decode passed on its way.
        {"back_over_passed_pictures", 80.0, {4950.0, 4200.0, 4510.0, 4090.0, 4700.0, 4300.0}},
        {"exact", 0.0, {1500.0, 700.0, 2333.4, 2300.0, 5000.0, 4400.0}},
        {"random", 80.0, random},
    };
    start();
    for (const Pattern& pattern : patterns) {
        SCOPED_TRACE(pattern.name);
        // A fresh open: no pattern starts from what the one before left.
        const int64_t textureId = openHover();
        for (const double targetMs : pattern.targetsMs) {
            SCOPED_TRACE(targetMs);
            ASSERT_TRUE(seekHover(targetMs, pattern.toleranceMs));
            const int shown = shownFrameIndex(textureId, kWidth, kHeight);
            const std::set<int> accepted = AcceptedFrames(targetMs, pattern.toleranceMs);
            EXPECT_TRUE(accepted.count(shown % 32) == 1) << "shows " << shown << " for " << targetMs;
        }
    }
    EXPECT_EQ(linesStartingWith("LensReader exact GPU decode did not reach"), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvelle::runner
