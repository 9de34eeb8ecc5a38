#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "compositor/audio_master_clock.h"
#include "media/null_audio_device.h"

using namespace orvelle::runner;

namespace {

// A clock on a hand-driven device (48 kHz: 48 frames a millisecond) whose log lines the test reads.
struct ClockOnNullDevice {
    explicit ClockOnNullDevice(NullAudioDevice::Options options = {}) {
        auto owned = std::make_unique<NullAudioDevice>(std::move(options));
        device = owned.get();
        clock = std::make_unique<AudioMasterClock>(std::make_shared<CompositionPlanModel>(), std::move(owned),
                                                   [this](std::string_view line) { lines.emplace_back(line); });
    }

    NullAudioDevice* device = nullptr;  // owned by the clock
    std::vector<std::string> lines;
    std::unique_ptr<AudioMasterClock> clock;
};

}  // namespace

TEST(AudioMasterClock, FollowsWhatTheDeviceHasPlayed) {
    ClockOnNullDevice audio;
    ASSERT_TRUE(audio.clock->started());
    EXPECT_EQ(audio.lines, (std::vector<std::string>{"audio clock: WASAPI started at 48000Hz (audio-master contract)"}));

    // Paused: the feed writes silence and the position stays.
    audio.clock->seek(1000);
    EXPECT_EQ(audio.device->Pull(480), std::vector<float>(960, 0.0f));
    audio.device->Play(480);
    EXPECT_EQ(audio.clock->positionUs(), 1000);

    audio.clock->play(0, 1.0);
    audio.device->Pull(1920);  // 40 ms written
    audio.device->Play(480);   // 10 ms heard
    EXPECT_EQ(audio.clock->positionUs(), 10000);

    // A seek while playing reports exactly the target until the audio queued before it has played.
    audio.clock->seek(5000000);
    EXPECT_EQ(audio.clock->positionUs(), 5000000);
    audio.device->Pull(1920);  // only the free space is asked for
    audio.device->Play(1440);  // the old 30 ms
    EXPECT_EQ(audio.clock->positionUs(), 5000000);
    audio.device->Play(240);   // 5 ms of audio written after the seek (to within the truncation of seconds)
    EXPECT_NEAR(audio.clock->positionUs(), 5005000, 1);

    audio.clock->pause();
    audio.clock->pause();  // a second pause keeps the first frozen position
    const int64_t frozen = audio.clock->positionUs();
    audio.device->Play(240);
    EXPECT_EQ(audio.clock->positionUs(), frozen);
    EXPECT_NEAR(frozen, 5005000, 1);
    EXPECT_FALSE(audio.clock->isPlaying());
}

TEST(AudioMasterClock, WithoutADeviceClockRunsOnTheWriteCursor) {
    ClockOnNullDevice audio({.hasClock = false});
    ASSERT_TRUE(audio.clock->started());
    EXPECT_EQ(audio.lines.front(), "audio clock: IAudioClock unavailable; video clock will use the write cursor (coarser)");
    audio.clock->play(1000000, 1.0);
    audio.device->Pull(960);
    // Ahead of what is heard (nothing yet) by what was written.
    EXPECT_EQ(audio.clock->positionUs(), 1020000);
}

TEST(AudioMasterClock, RatesVolumeStatsAndShutdown) {
    ClockOnNullDevice audio;
    audio.lines.clear();
    audio.clock->play(0, 0.5);
    audio.clock->play(0, std::nan(""));
    audio.clock->play(0, 1.0);
    EXPECT_EQ(audio.lines, (std::vector<std::string>{"audio clock: non-1x rate 0.500000 not supported yet; playing 1x",
                                                     "audio clock: non-1x rate nan not supported yet; playing 1x"}));
    EXPECT_EQ(audio.clock->rate(), 1.0);
    audio.device->Pull(480);
    audio.device->Play(480);
    EXPECT_EQ(audio.clock->positionUs(), 10000);  // 1x whatever was asked

    struct Volume {
        double asked;
        float gain;
    };
    for (const Volume v : {Volume{1.7, 1.0f}, Volume{-0.2, 0.0f}, Volume{0.25, 0.25f}, Volume{std::nan(""), 1.0f}}) {
        audio.clock->SetAudioVolume(v.asked);
        EXPECT_EQ(audio.clock->audioGain(), v.gain);
    }

    orvelle::channels::EncodableMap stats;
    audio.clock->AppendAudioStats(stats);
    EXPECT_EQ(stats, (orvelle::channels::EncodableMap{
                         {"audioClock", true}, {"audioSampleRate", 48000.0}, {"audioUnderrunFrames", int64_t{0}}}));

    audio.clock->ShutdownAudioClock();
    audio.clock->ShutdownAudioClock();
    EXPECT_FALSE(audio.device->started());
    EXPECT_FALSE(audio.clock->isPlaying());
}

TEST(AudioMasterClock, FailedStartLeavesTheClockStopped) {
    ClockOnNullDevice audio({.startFailure = "audio clock: no default render endpoint"});
    EXPECT_FALSE(audio.clock->started());
    EXPECT_EQ(audio.lines, (std::vector<std::string>{"audio clock: no default render endpoint"}));
}
