#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(audio.lines,
              (std::vector<std::string>{"audio clock: WASAPI started at 48000Hz (audio-master contract)"}));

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
    audio.device->Play(240);  // 5 ms of audio written after the seek (to within the truncation of seconds)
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
    EXPECT_EQ(audio.lines.front(),
              "audio clock: IAudioClock unavailable; video clock will use the write cursor (coarser)");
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

// A device that takes its samples without real time (ALSA's null output): the clock must not race
// through the timeline with it.
TEST(AudioMasterClock, ADeviceFasterThanRealTimeGivesTheClockToTheHost) {
    double hostNow = 100.0;
    auto owned = std::make_unique<NullAudioDevice>(NullAudioDevice::Options{});
    NullAudioDevice* device = owned.get();
    std::vector<std::string> lines;
    AudioMasterClock clock(
        std::make_shared<CompositionPlanModel>(), std::move(owned),
        [&](std::string_view line) { lines.emplace_back(line); }, [&] { return hostNow; });
    ASSERT_TRUE(clock.started());
    clock.play(2'000'000, 1.0);
    // Two seconds of audio taken and "played" in 16 ms of host time.
    hostNow += 0.015625;
    for (int buffer = 0; buffer < 50; ++buffer) {
        device->Pull(1920);
        device->Play(1920);
    }
    EXPECT_EQ(clock.positionUs(), 2'015'625);
    EXPECT_TRUE(clock.onHostClock());
    EXPECT_FALSE(device->started());
    EXPECT_EQ(lines.back(), "audio clock: device plays faster than real time; falling back to the host clock");

    // From now on the host counter drives the transport.
    hostNow += 0.5;
    EXPECT_EQ(clock.positionUs(), 2'515'625);
    clock.pause();
    hostNow += 1.0;
    EXPECT_EQ(clock.positionUs(), 2'515'625);
    clock.seek(7'000'000);
    clock.play(clock.positionUs(), 1.0);
    hostNow += 0.25;
    EXPECT_EQ(clock.positionUs(), 7'250'000);
    orvelle::channels::EncodableMap stats;
    clock.AppendAudioStats(stats);
    EXPECT_EQ(stats.at("audioClock"), orvelle::channels::EncodableValue(false));
}

TEST(AudioMasterClock, ADeviceThatKeepsRealTimeKeepsTheClock) {
    struct Case {
        bool hasClock;
        // A device that cannot tell its played position runs the clock on the write cursor.
        bool writeCursorLine;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        double hostNow = 10.0;
        auto owned = std::make_unique<NullAudioDevice>(NullAudioDevice::Options{.hasClock = c.hasClock});
        NullAudioDevice* device = owned.get();
        std::vector<std::string> lines;
        AudioMasterClock clock(
            std::make_shared<CompositionPlanModel>(), std::move(owned),
            [&](std::string_view line) { lines.emplace_back(line); }, [&] { return hostNow; });
        clock.play(0, 1.0);
        // 40 ms buffers at real time for 0.6 s: the device's slack ahead of the host is allowed.
        device->Pull(1920);
        for (int buffer = 0; buffer < 15; ++buffer) {
            hostNow += 0.04;
            device->Play(1920);
            device->Pull(1920);
            clock.positionUs();
        }
        EXPECT_FALSE(clock.onHostClock());
        // Judged: a later burst is the device's business, not a verdict.
        for (int buffer = 0; buffer < 50; ++buffer) {
            device->Play(1920);
            device->Pull(1920);
        }
        clock.positionUs();
        EXPECT_FALSE(clock.onHostClock());
        EXPECT_TRUE(device->started());
        const auto writeCursor = std::count(
            lines.begin(), lines.end(),
            std::string("audio clock: IAudioClock unavailable; video clock will use the write cursor (coarser)"));
        EXPECT_EQ(writeCursor, c.writeCursorLine ? 1 : 0);
    }
}
