/*
 * Checks how frame rate and picture size become a bitrate profile, and how that profile and the
 * encoder capabilities become an ordered list of codec plans. The ladder is tested first on its
 * own, then through the arguments of the plans, which each carry the same three rates.
 */
#include <gtest/gtest.h>

#include "export/model/encoder_plans.h"

using namespace orvelle;

TEST(EncoderPlans, BitrateLadderFollowsThePixelRateWithinItsLimits) {
    struct Case {
        int64_t fps, height, width;
        // Three rates in kbit/s, which the plans pass as -b:v, -maxrate and -bufsize.
        BitrateProfile expected;
    };
    // The second rate is 1.35 times the first and the third is twice it: 8500 gives 11475 and
    // 17000. Tiny, zero and negative inputs land on the 900 floor, and 7680x4320 at 120 on the
    // 45000 ceiling.
    for (const Case c : {Case{30, 1080, 1920, {8500, 11475, 17000}}, Case{30, 64, 64, {900, 1215, 1800}},
                         Case{0, 0, 0, {900, 1215, 1800}}, Case{-30, 1080, 1920, {900, 1215, 1800}},
                         Case{120, 4320, 7680, {45000, 60750, 90000}}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "@" << c.fps);
        EXPECT_EQ(bitrateProfileFor(c.fps, c.height, c.width), c.expected);
    }
}

TEST(EncoderPlans, HardwareCandidatesComeFirstAndSoftwareIsAlwaysLast) {
    struct Case {
        FfmpegCapabilities capabilities;
        std::vector<std::string> encoders;
    };
    // A missing capability drops its encoder without changing the order of the rest.
    for (const Case& c : {Case{{}, {"libx264"}}, Case{{false, true, false}, {"h264_qsv", "libx264"}},
                          Case{{true, true, true}, {"h264_nvenc", "h264_qsv", "h264_amf", "libx264"}},
                          Case{{true, false, true}, {"h264_nvenc", "h264_amf", "libx264"}}}) {
        const auto plans = buildCodecPlans(c.capabilities, 30, 1080, 1920);
        std::vector<std::string> encoders;
        for (const auto& plan : plans) {
            encoders.push_back(plan.encoder);
            EXPECT_EQ(plan.hardware, plan.encoder != "libx264");
        }
        EXPECT_EQ(encoders, c.encoders);
    }
    const auto all = buildCodecPlans({true, true, true}, 30, 1080, 1920);
    const std::vector<std::vector<std::string>> args{
        {"-c:v", "h264_nvenc", "-preset", "fast", "-b:v", "8500k", "-maxrate", "11475k", "-bufsize", "17000k"},
        {"-c:v", "h264_qsv", "-preset", "faster", "-b:v", "8500k", "-maxrate", "11475k", "-bufsize", "17000k"},
        {"-c:v", "h264_amf", "-quality", "speed", "-b:v", "8500k", "-maxrate", "11475k", "-bufsize", "17000k"},
        {"-c:v", "libx264", "-preset", "faster", "-threads", "0", "-b:v", "8500k", "-maxrate", "11475k", "-bufsize",
         "17000k"}};
    ASSERT_EQ(all.size(), args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(all[i].videoArgs, args[i]) << i;
    }
}
