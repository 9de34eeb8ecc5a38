#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>

#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compositor/audio_master_clock.h"
#include "compositor/composition_plan_reader.h"
#include "media/null_audio_device.h"
#include "support/test_folders.h"

using namespace orvelle::runner;
using namespace std::chrono_literals;

namespace {

// Media made once for the whole program with the real ffmpeg.
struct AudioMedia {
    orvelle::testing::TempFolder folder;
    std::string tone440;      // 440 Hz, 48 kHz stereo, 2 s
    std::string tone1000;     // 1 kHz, 48 kHz stereo, 2 s
    std::string mono44;       // 440 Hz, 44.1 kHz mono, 1 s
    std::string sixChannels;  // 48 kHz 5.1: a tone at 1, 0.5 and 0.25 on the first three channels
    std::string videoOnly;    // a picture without sound

    static const AudioMedia& get() {
        static const AudioMedia media;
        return media;
    }

private:
    AudioMedia() {
        tone440 = make("tone440.wav", {"-f", "lavfi", "-i", "sine=f=440:d=2:sample_rate=48000", "-ac", "2"});
        tone1000 = make("tone1000.wav", {"-f", "lavfi", "-i", "sine=f=1000:d=2:sample_rate=48000", "-ac", "2"});
        mono44 = make("mono44.wav", {"-f", "lavfi", "-i", "sine=f=440:d=1:sample_rate=44100"});
        sixChannels = make("six.wav", {"-f", "lavfi", "-i", "sine=f=440:d=1:sample_rate=48000", "-af",
                                       "pan=5.1|FL=c0|FR=0.5*c0|FC=0.25*c0|LFE=0*c0|BL=0*c0|BR=0*c0"});
        videoOnly = make("picture.mp4", {"-f", "lavfi", "-i", "testsrc2=s=64x64:r=30:d=1", "-an", "-c:v", "libx264",
                                         "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    }

    std::string make(const char* name, std::vector<const char*> arguments) {
        const std::string path = folder.stdPath(QString::fromUtf8(name));
        std::string command = "ffmpeg -v error -y";
        for (const char* argument : arguments) {
            command += " '" + std::string(argument) + "'";
        }
        command += " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << name;
        return path;
    }
};

// What ffmpeg itself decodes from a file: interleaved float samples at the file's own rate and
// channel count. The reference the mix is compared with. (The shell's spawn, not QProcess: the
// thread checker follows a process that spawns children that way.)
std::vector<float> decodedByFfmpeg(const std::string& path) {
    const std::string command = "ffmpeg -v error -i '" + path + "' -f f32le -";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::vector<float> samples;
    if (!pipe) {
        ADD_FAILURE() << "ffmpeg did not start";
        return samples;
    }
    float block[4096];
    for (std::size_t read = 0; (read = std::fread(block, sizeof(float), 4096, pipe)) > 0;) {
        samples.insert(samples.end(), block, block + read);
    }
    EXPECT_EQ(::pclose(pipe), 0);
    return samples;
}

// Log lines from any thread, awaitable.
struct LogLines {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<std::string> lines;

    AudioMasterClock::Log sink() {
        return [this](std::string_view line) {
            const std::lock_guard lock(mutex);
            lines.emplace_back(line);
            added.notify_all();
        };
    }
    bool waitFor(const std::string& line) {
        std::unique_lock lock(mutex);
        const bool found = added.wait_until(lock, std::chrono::system_clock::now() + 10s,
                                            [&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
        if (!found) {
            for (const std::string& logged : lines) {
                ADD_FAILURE() << "logged: " << logged;
            }
        }
        return found;
    }
    std::vector<std::string> matching(const std::string& prefix) {
        const std::lock_guard lock(mutex);
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.starts_with(prefix); });
        return found;
    }
};

PlanVideoLayer layerOf(const std::string& sourceId, int64_t timelineStartUs, int64_t sourceStartUs,
                       std::vector<PlanOpacityPoint> opacity = {}) {
    PlanVideoLayer layer;
    layer.layerId = "layer-" + sourceId;
    layer.sourceId = sourceId;
    layer.timelineStartUs = timelineStartUs;
    layer.sourceStartUs = sourceStartUs;
    layer.opacity = std::move(opacity);
    return layer;
}

PlanSegment segmentOf(int64_t startUs, int64_t endUs, std::vector<PlanVideoLayer> layers) {
    for (PlanVideoLayer& layer : layers) {
        layer.timelineEndUs = endUs;
    }
    return PlanSegment{.startUs = startUs, .endUs = endUs, .videoLayers = std::move(layers)};
}

PlanSource sourceOf(const std::string& sourceId, const std::string& path) {
    PlanSource source;
    source.sourceId = sourceId;
    source.filePath = path;
    source.sourceKind = "flat";
    return source;
}

CompositionPlanPtr planOf(std::vector<PlanSource> sources, std::vector<PlanSegment> segments, int32_t revision = 1) {
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = revision;
    for (PlanSource& source : sources) {
        plan->sources.emplace(source.sourceId, std::move(source));
    }
    plan->segments = std::move(segments);
    return plan;
}

// An audio clock on a hand-driven device with a host clock the test moves.
struct MixRig {
    explicit MixRig(CompositionPlanPtr plan, NullAudioDevice::Options options = {}) {
        auto owned = std::make_unique<NullAudioDevice>(std::move(options));
        device = owned.get();
        clock = std::make_unique<AudioMasterClock>(std::move(plan), std::move(owned), log.sink(),
                                                   [this] { return hostNow.load(); });
    }

    std::shared_ptr<AudioPcmProvider> provider(const std::string& sourceId) {
        const auto table = clock->providers();
        const auto found = table->find(sourceId);
        return found == table->end() ? nullptr : found->second;
    }
    // Primes a source at `sourceUs` and waits until its audio is queued (or it has none).
    void primeAndSettle(const std::string& sourceId, int64_t sourceUs) {
        const auto source = provider(sourceId);
        ASSERT_TRUE(source);
        source->RequestPrime(sourceUs, true);
        ASSERT_TRUE(source->WaitUntilSettled(10s));
    }
    // Waits until each source has more than a quarter second queued (or has ended), so the next
    // pull cannot run short.
    void settle(std::initializer_list<const char*> sourceIds) {
        for (const char* sourceId : sourceIds) {
            ASSERT_TRUE(provider(sourceId)->WaitUntilSettled(10s)) << sourceId;
        }
    }
    // One buffer as the feed thread asks for it, then played at once.
    std::vector<float> pull(uint32_t frames = 1920) {
        std::vector<float> samples = device->Pull(frames);
        device->Play(frames);
        return samples;
    }
    int64_t underruns() {
        orvelle::channels::EncodableMap stats;
        clock->AppendAudioStats(stats);
        return std::get<int64_t>(stats.at("audioUnderrunFrames"));
    }

    LogLines log;
    std::atomic<double> hostNow{100.0};
    NullAudioDevice* device = nullptr;  // owned by the clock
    std::unique_ptr<AudioMasterClock> clock;
};

// Samples agree to well under a wrong gain (a tone of amplitude 1/8 at a gain 0.05 off is 6e-3
// away); the slack covers the ramp's microsecond rounding, which differs by 1 us between a buffer's
// own times and the frame count.
constexpr double kMixTolerance = 5e-5;

// The edge ramp of a frame `frame` frames (at 48 kHz) into a segment of `lengthUs`.
double rampAt(int64_t frame, int64_t lengthUs) {
    const auto us = static_cast<double>(static_cast<int64_t>(static_cast<double>(frame) / 48000.0 * 1e6));
    return std::min(std::max(0.0, std::min(static_cast<double>(lengthUs) - us, us)) / 5000.0, 1.0);
}

}  // namespace

TEST(AudioMix, TwoLayersShareTheirOpacityAndEverySegmentEdgeRamps) {
    const AudioMedia& media = AudioMedia::get();
    // Two segments of the same two layers, cut at 0.5 s.
    const std::vector<PlanOpacityPoint> faint{{0, 0.6}};
    MixRig rig(planOf({sourceOf("a", media.tone440), sourceOf("b", media.tone1000)},
                      {segmentOf(0, 500000, {layerOf("a", 0, 0), layerOf("b", 0, 0, faint)}),
                       segmentOf(500000, 2000000, {layerOf("a", 0, 0), layerOf("b", 0, 0, faint)})}));
    rig.primeAndSettle("a", 0);
    rig.primeAndSettle("b", 0);
    const std::vector<float> a = decodedByFfmpeg(media.tone440);
    const std::vector<float> b = decodedByFfmpeg(media.tone1000);

    rig.clock->play(0, 1.0);
    std::vector<float> mixed;
    for (int pass = 0; pass < 15; ++pass) {  // 0.6 s, across the cut
        rig.settle({"a", "b"});
        const std::vector<float> samples = rig.pull();
        mixed.insert(mixed.end(), samples.begin(), samples.end());
    }
    ASSERT_EQ(mixed.size(), std::size_t{15 * 1920 * 2});
    for (int64_t frame = 0; frame < 15 * 1920; ++frame) {
        const int64_t inSegment = frame < 24000 ? frame : frame - 24000;
        const double ramp = rampAt(inSegment, frame < 24000 ? 500000 : 1500000);
        for (int64_t channel = 0; channel < 2; ++channel) {
            const std::size_t i = static_cast<std::size_t>(frame * 2 + channel);
            const double expected = static_cast<float>(0.625 * ramp) * a[i] + static_cast<float>(0.375 * ramp) * b[i];
            ASSERT_NEAR(mixed[i], expected, kMixTolerance) << "frame " << frame;
        }
    }
    // 2 ms into the segment the ramp stands at 0.4, and the cut dips to silence.
    EXPECT_NEAR(rampAt(96, 500000), 0.4, 1e-9);
    EXPECT_EQ(mixed[24000 * 2], 0.0f);
    EXPECT_EQ(rig.underruns(), 0);
}

TEST(AudioMix, ChannelLayoutsAndRatesOfOneLayer) {
    const AudioMedia& media = AudioMedia::get();
    struct Case {
        const char* name;
        std::string path;
        int32_t deviceChannels;
    };
    const std::vector<float> mono = decodedByFfmpeg(media.mono44);
    const std::vector<float> six = decodedByFfmpeg(media.sixChannels);
    // The linear resampler's reference: 44.1 kHz frames read at 44100 / 48000 steps.
    const auto resampled = [&](int64_t frame) {
        const double position = static_cast<double>(frame) * (44100.0 / 48000.0);
        const auto i = static_cast<std::size_t>(position);
        return mono[i] + (mono[i + 1] - mono[i]) * (position - static_cast<double>(i));
    };
    for (const Case& c : {Case{"44.1 kHz mono on both sides", media.mono44, 2},
                          Case{"5.1 plays its first two channels", media.sixChannels, 2},
                          Case{"a mono device takes the left side", media.sixChannels, 1}}) {
        SCOPED_TRACE(c.name);
        // One layer at opacity 0.4 is mixed at 0.4, never raised.
        MixRig rig(planOf({sourceOf("s", c.path)}, {segmentOf(0, 1000000, {layerOf("s", 0, 0, {{0, 0.4}})})}),
                   {.channels = c.deviceChannels});
        rig.primeAndSettle("s", 0);
        rig.clock->play(0, 1.0);
        std::vector<float> mixed;
        for (int pass = 0; pass < 5; ++pass) {
            rig.settle({"s"});
            const std::vector<float> samples = rig.pull();
            mixed.insert(mixed.end(), samples.begin(), samples.end());
        }
        const auto channels = static_cast<std::size_t>(c.deviceChannels);
        for (int64_t frame = 0; frame < 5 * 1920; ++frame) {
            const auto gain = static_cast<float>(0.4 * rampAt(frame, 1000000));
            const auto at = static_cast<std::size_t>(frame);
            const double left = c.path == media.mono44 ? resampled(frame) : six[at * 6];
            const double right = c.path == media.mono44 ? resampled(frame) : six[at * 6 + 1];
            ASSERT_NEAR(mixed[at * channels], gain * left, kMixTolerance) << "frame " << frame;
            if (channels == 2) {
                ASSERT_NEAR(mixed[at * 2 + 1], gain * right, kMixTolerance) << "frame " << frame;
            }
        }
        EXPECT_EQ(rig.underruns(), 0);
    }
}

TEST(AudioMix, SourcesWithoutUsableAudioAreSilentWithoutUnderruns) {
    const AudioMedia& media = AudioMedia::get();
    orvelle::testing::TempFolder folder;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(folder.file(QString::fromUtf8(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return folder.stdPath(QString::fromUtf8(name));
    };
    // A PCM file whose header claims `channels` at `rate`, with a second of loud samples.
    const auto claimed = [&](const char* name, uint16_t channels, uint32_t rate) {
        QByteArray bytes;
        const auto put = [&](uint32_t value, int size) {
            for (int i = 0; i < size; ++i) {
                bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
            }
        };
        const uint32_t data = 2u * channels * 48000u;
        bytes.append("RIFF");
        put(36 + data, 4);
        bytes.append("WAVEfmt ");
        put(16, 4);
        put(1, 2);
        put(channels, 2);
        put(rate, 4);
        put(rate * 2u * channels, 4);
        put(2u * channels, 2);
        put(16, 2);
        bytes.append("data");
        put(data, 4);
        bytes.append(QByteArray(static_cast<qsizetype>(data), '\x40'));
        return write(name, bytes);
    };
    QFile tone(QString::fromStdString(media.tone440));
    EXPECT_TRUE(tone.open(QIODevice::ReadOnly));
    const QByteArray toneBytes = tone.readAll();
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> silent{"audio s: no audio track, rendering silence"};
    const std::vector<std::string> unopened{"audio s: open failed", "audio s: no audio track, rendering silence"};
    for (const Case& c : {
             Case{"a picture without sound", media.videoOnly, silent},
             Case{"no such file", folder.stdPath(QStringLiteral("missing.wav")), unopened},
             Case{"bytes that are no media", write("noise.wav", QByteArray(4096, '\x5a')), unopened},
             // A list naming a real tone must not be followed, nor a path be taken as a URL.
             Case{"a concatenation list",
                  write("list.txt",
                        QByteArray("ffconcat version 1.0\nfile '") + QByteArray::fromStdString(media.tone440) + "'\n"),
                  unopened},
             Case{"a URL", "http://127.0.0.1:9/tone.wav", unopened},
             Case{"a tone cut after its header", write("cut.wav", toneBytes.left(60)), {}},
             // Loud, but outside what a track may claim: never decoded.
             Case{"65 channels", claimed("wide.wav", 65, 48000), {}},
             Case{"a rate of 500 Hz", claimed("slow.wav", 2, 500), silent},
         }) {
        SCOPED_TRACE(c.name);
        MixRig rig(planOf({sourceOf("s", c.path)}, {segmentOf(0, 1000000, {layerOf("s", 0, 0)})}));
        rig.primeAndSettle("s", 0);
        rig.clock->play(0, 1.0);
        for (int pass = 0; pass < 3; ++pass) {
            const std::vector<float> samples = rig.pull();
            ASSERT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }));
        }
        EXPECT_EQ(rig.underruns(), 0);
        if (!c.lines.empty()) {
            EXPECT_EQ(rig.log.matching("audio s:"), c.lines);
        }
    }
}

TEST(AudioMix, ASeekWhilePlayingIsSilentUntilThePrimeArrivesThenExact) {
    const AudioMedia& media = AudioMedia::get();
    MixRig rig(planOf({sourceOf("a", media.tone440)}, {segmentOf(0, 2000000, {layerOf("a", 0, 0)})}));
    const std::vector<float> a = decodedByFfmpeg(media.tone440);
    rig.primeAndSettle("a", 0);
    rig.clock->play(0, 1.0);
    rig.pull();
    EXPECT_EQ(rig.underruns(), 0);

    rig.clock->seek(500000);
    const std::vector<float> during = rig.pull();
    EXPECT_TRUE(std::all_of(during.begin(), during.end(), [](float s) { return s == 0.0f; }));
    EXPECT_EQ(rig.underruns(), 1920);

    // Once primed, the next buffer is the source at 540 ms exactly: what arrived late is dropped.
    ASSERT_TRUE(rig.provider("a")->WaitUntilSettled(10s));
    const std::vector<float> after = rig.pull();
    for (std::size_t i = 0; i < after.size(); ++i) {
        ASSERT_NEAR(after[i], a[(540 * 48) * 2 + i], 1e-6) << "sample " << i;
    }
    EXPECT_EQ(rig.underruns(), 1920);
    EXPECT_FALSE(rig.log.matching("audio a: primed gen ").empty());
}

TEST(AudioMix, OutsideNumbersNeverReachASample) {
    const AudioMedia& media = AudioMedia::get();
    // Opacities of 1e999 and NaN count as 1; a rate of 1e999 plays at 1x.
    const std::string json =
        R"({"revision":1,"sources":[{"sourceId":"a","filePath":")" + media.tone440 +
        R"(","sourceKind":"flat"}],"segments":[{"startUs":0,"endUs":2000000,"videoLayers":[{"layerId":"l","sourceId":"a",)"
        R"("timelineStartUs":0,"timelineEndUs":2000000,"sourceStartUs":0,"opacity":[{"timelineUs":0,"opacity":1e999},)"
        R"({"timelineUs":1000000,"opacity":-1e999}]}]}]})";
    const CompositionPlanPtr plan = ParseCompositionPlan(orvelle::channels::EncodableMap{{"planJson", json}});
    ASSERT_TRUE(plan);
    MixRig rig(plan);
    rig.primeAndSettle("a", 0);
    rig.clock->play(0, std::numeric_limits<double>::infinity());
    EXPECT_EQ(rig.clock->rate(), 1.0);
    const std::vector<float> a = decodedByFfmpeg(media.tone440);
    const std::vector<float> samples = rig.pull();
    // From 5 ms on (past the ramp) the layer plays at full gain: 1e999 became 1.
    for (std::size_t i = 240 * 2; i < 480 * 2; ++i) {
        ASSERT_NEAR(samples[i], a[i] * static_cast<float>(1.0 - static_cast<double>(i / 2) / 48000.0), 1e-3);
    }
    // Positions at the ends of the range saturate instead of wrapping, and stay silent.
    const auto threeSilentBuffersFrom = [&](int64_t extreme) {
        rig.clock->seek(extreme);
        for (int pass = 0; pass < 3; ++pass) {
            const std::vector<float> silence = rig.pull();
            EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float s) { return s == 0.0f; }));
        }
        return rig.clock->positionUs();
    };
    EXPECT_EQ(threeSilentBuffersFrom(std::numeric_limits<int64_t>::max() - 10), std::numeric_limits<int64_t>::max());
    EXPECT_NEAR(threeSilentBuffersFrom(std::numeric_limits<int64_t>::min()) - std::numeric_limits<int64_t>::min(),
                120000, 1);
}

TEST(AudioMix, APlanUpdateKeepsUnchangedSourcesAndDropsTheRest) {
    const AudioMedia& media = AudioMedia::get();
    MixRig rig(planOf({sourceOf("a", media.tone440), sourceOf("b", media.tone1000), sourceOf("c", media.mono44)},
                      {segmentOf(0, 2000000, {layerOf("a", 0, 0)})}));
    rig.primeAndSettle("a", 0);
    const std::shared_ptr<AudioPcmProvider> a = rig.provider("a");
    const std::shared_ptr<AudioPcmProvider> c = rig.provider("c");
    std::weak_ptr<AudioPcmProvider> b = rig.provider("b");

    // "a" unchanged, "b" gone, "c" on another file, "d" new, "p" a placeholder.
    PlanSource placeholder = sourceOf("p", media.tone440);
    placeholder.sourceKind = "placeholder";
    rig.clock->SetAudioPlan(
        planOf({sourceOf("a", media.tone440), sourceOf("c", media.tone1000), sourceOf("d", media.mono44), placeholder},
               {segmentOf(0, 2000000, {layerOf("a", 0, 0)})}, 2));
    const auto table = rig.clock->providers();
    std::vector<std::string> ids;
    for (const auto& [id, provider] : *table) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(table->at("a"), a);
    EXPECT_NE(table->at("c"), c);
    EXPECT_EQ(table->at("c")->path(), media.tone1000);
    EXPECT_TRUE(b.expired());

    // The kept provider's queued audio plays at once.
    rig.clock->play(0, 1.0);
    rig.pull();
    EXPECT_EQ(rig.underruns(), 0);

    // The same files, now unavailable or a placeholder: the picture shows them missing, and their
    // sound stops with them.
    PlanSource gone = sourceOf("a", media.tone440);
    gone.available = false;
    PlanSource standIn = sourceOf("c", media.tone1000);
    standIn.sourceKind = "placeholder";
    rig.clock->SetAudioPlan(
        planOf({gone, standIn, sourceOf("d", media.mono44)}, {segmentOf(0, 2000000, {layerOf("a", 0, 0)})}, 3));
    ids.clear();
    for (const auto& [id, provider] : *rig.clock->providers()) {
        ids.push_back(id);
    }
    EXPECT_EQ(ids, std::vector<std::string>{"d"});
    const std::vector<float> silent = rig.pull();
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float s) { return s == 0.0f; }));
}

TEST(AudioMix, LookAheadPrimesComingLayersAndPausedIdleDecodersRetire) {
    const AudioMedia& media = AudioMedia::get();
    MixRig rig(
        planOf({sourceOf("now", media.tone440), sourceOf("soon", media.tone1000), sourceOf("later", media.mono44)},
               {segmentOf(0, 10000000, {layerOf("now", 0, 0)}),
                segmentOf(10000000, 13000000, {layerOf("soon", 10000000, 250000)}),
                segmentOf(13000000, 30000000, {layerOf("later", 13000000, 0)})}));

    // Just after a boundary only what starts within 2 s is primed; 3 s ahead waits.
    rig.clock->PrimeUpcomingLayers(7000000, 15000000, true);
    rig.clock->PrimeUpcomingLayers(9000000, 17000000, true);
    ASSERT_TRUE(rig.log.waitFor("audio soon: primed gen 1 at 250000us"));
    EXPECT_TRUE(rig.log.matching("audio later:").empty());
    rig.clock->PrimeUpcomingLayers(9000000, 17000000, false);
    ASSERT_TRUE(rig.log.waitFor("audio later: primed gen 1 at 0us"));
    ASSERT_TRUE(rig.provider("soon")->WaitUntilSettled(10s));
    ASSERT_TRUE(rig.provider("later")->WaitUntilSettled(10s));

    // Paused at 0: "later" (13 s away) is not needed within 8 s and retires 5 s after it was first
    // seen so; "soon" (10 s away) too, one decision per quarter second, in turn by id.
    rig.clock->ManageIdleProviders(8000000);
    rig.hostNow = 104.9;  // not yet 5 s; the next decision is due a quarter second on
    rig.clock->ManageIdleProviders(8000000);
    EXPECT_FALSE(rig.provider("later")->idle());
    rig.hostNow = 105.15;
    rig.clock->ManageIdleProviders(8000000);
    EXPECT_TRUE(rig.provider("later")->idle());
    EXPECT_FALSE(rig.provider("soon")->idle());
    ASSERT_TRUE(rig.log.waitFor("audio later: idle reader retired"));
    rig.hostNow = 105.4;
    rig.clock->ManageIdleProviders(8000000);
    EXPECT_TRUE(rig.provider("soon")->idle());
    EXPECT_FALSE(rig.provider("now")->idle());

    // Playing forgets the idle time; a paused seek onto a retired layer re-primes it.
    rig.clock->play(0, 1.0);
    rig.clock->ManageIdleProviders(8000000);
    rig.clock->pause();
    rig.clock->seek(13500000);
    rig.clock->ManageIdleProviders(8000000);
    EXPECT_FALSE(rig.provider("later")->idle());
    ASSERT_TRUE(rig.log.waitFor("audio later: primed gen 3 at 500000us"));
}
