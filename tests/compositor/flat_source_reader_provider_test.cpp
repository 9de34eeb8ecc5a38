#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <QFile>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compositor/decoding_frame_providers.h"
#include "compositor/flat_source_reader_provider.h"
#include "compositor/spherical_frame_provider.h"
#include "gl_texture_readback.h"
#include "gpu/egl_device.h"
#include "support/event_loop.h"
#include "support/test_paths.h"
#include "video_clips.h"

using namespace orvelle::runner;
using orvelle::testing::VideoClips;

namespace {

struct ProviderLog {
    std::mutex mutex;
    std::vector<std::string> lines;

    std::function<void(std::string_view)> sink() {
        return [this](std::string_view line) {
            const std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
    bool contains(const std::string& text) {
        const std::lock_guard lock(mutex);
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// The luma plane of a frame as the GPU holds it.
std::vector<uint8_t> ReadLumaTexture(const ProviderFrame& frame) {
    const std::vector<uint8_t> rgba = orvelle::testing::ReadTextureRgba(frame.texture, frame.width, frame.height);
    std::vector<uint8_t> luma(rgba.size() / 4);
    for (std::size_t i = 0; i < luma.size(); ++i) {
        luma[i] = rgba[i * 4];
    }
    return luma;
}

class FlatSourceReaderProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        int32_t result = 0;
        device_ = gpu::EglDevice::Create(result);
        ASSERT_NE(device_, nullptr);
        ASSERT_EQ(device_->MakeCurrent(), 0);
    }
    void TearDown() override {
        if (device_ != nullptr) {
            device_->ReleaseCurrent();
        }
    }

    // Pumps like the render loop until the frame for `timeUs` is due by half a frame (a frame
    // decoded ahead may show earlier); the last frame shown after five seconds.
    static std::optional<ProviderFrame> WaitForFrameAt(FlatSourceReaderProvider& provider, int64_t timeUs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::optional<ProviderFrame> shown;
        while (std::chrono::steady_clock::now() < deadline) {
            provider.pump();
            shown = provider.frameFor(timeUs);
            if (shown && shown->ptsUs >= timeUs - provider.frameDurationUs() / 2) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return shown;
    }

    static bool WaitFor(FrameProvider& provider, const std::string& debugText) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            provider.pump();
            if (provider.debugString().find(debugText) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no " << debugText << " in " << provider.debugString();
        return false;
    }

    std::unique_ptr<gpu::EglDevice> device_;
    ProviderLog log_;
};

}  // namespace

TEST(DecodingFrameProviders, PicksTheProviderBySourceKind) {
    struct Case {
        const char* kind;
        bool available;
        const char* path;
        bool decodes;
        bool logsUnsupported;
        bool projects = false;
    };
    const Case cases[] = {
        {"placeholder", true, "/clip.mp4", false, false},
        {"flat", false, "/clip.mp4", false, false},
        {"flat", true, "", false, false},
        {"flat", true, "/clip.mp4", true, false},
        {"insta360DualFisheye", true, "/clip.insv", false, false, true},
        {"stitchedEquirectangular", true, "/clip.mp4", false, false, true},
        {"goproMaxRaw", true, "/clip.360", false, false, true},
        {"goproMaxRaw", false, "/clip.360", false, false},
        {"equirect", true, "/clip.mp4", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ProviderLog log;
        DecodingFrameProviders factory(log.sink());
        PlanSource source;
        source.sourceId = "s1";
        source.sourceKind = c.kind;
        source.available = c.available;
        source.filePath = c.path;
        const FrameProviderPtr provider = factory.Create(7, source);
        ASSERT_TRUE(provider);
        EXPECT_EQ(provider->sourceId(), "s1");
        EXPECT_EQ(dynamic_cast<FlatSourceReaderProvider*>(provider.get()) != nullptr, c.decodes);
        EXPECT_EQ(dynamic_cast<SphericalFrameProvider*>(provider.get()) != nullptr, c.projects);
        if (!c.decodes && !c.projects) {
            EXPECT_TRUE(provider->hasFrameFor(0));
            EXPECT_FALSE(provider->frameFor(0));
            EXPECT_EQ(provider->debugString(), "placeholder");
        }
        EXPECT_EQ(log.contains("session 7: source s1 kind equirect unsupported; rendering placeholder"),
                  c.logsUnsupported);
        EXPECT_EQ(log.lines.size(), c.logsUnsupported ? 1u : 0u);
        provider->shutdown();
    }
}

TEST_F(FlatSourceReaderProviderTest, PrimesMidGopRetiresResumesAndPlaysToTheEnd) {
    const VideoClips& clips = VideoClips::get();
    FlatSourceReaderProvider provider("s1", clips.counter30, 0, 30.0, log_.sink());
    // Nothing starts before the first prime.
    EXPECT_FALSE(provider.frameFor(0));
    EXPECT_NE(provider.debugString().find("worker=0"), std::string::npos);

    provider.prime(1'500'000, 1'300'000, true);
    EXPECT_TRUE(log_.contains("provider s1: reprime reason=closed requested=1500000us queueHead=0us newest=-1us"));
    const std::optional<ProviderFrame> frame = WaitForFrameAt(provider, 1'500'000);
    ASSERT_TRUE(frame) << provider.debugString();
    EXPECT_EQ(frame->ptsUs, 1'500'000);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
    EXPECT_FALSE(frame->isRgba);
    const std::vector<unsigned char> reference = orvelle::testing::Nv12DecodedByFfmpeg(clips.counter30, 45);
    const std::vector<uint8_t> luma = ReadLumaTexture(*frame);
    ASSERT_LE(luma.size(), reference.size());
    EXPECT_TRUE(std::equal(luma.begin(), luma.end(), reference.begin()));
    EXPECT_TRUE(log_.contains("provider s1: primed gen 1 at 1500000us"));

    // Retirement gives the reader back; the next prime resumes it.
    ASSERT_TRUE(WaitFor(provider, "pending=-1"));
    ASSERT_TRUE(provider.retireReader());
    EXPECT_FALSE(provider.retireReader());
    EXPECT_FALSE(provider.frameFor(1'500'000));
    EXPECT_FALSE(provider.hasFrameFor(1'500'000));
    ASSERT_TRUE(WaitFor(provider, "worker=0 gen=2 readerNil=1"));
    EXPECT_TRUE(log_.contains("provider s1: idle reader retired"));
    EXPECT_FALSE(provider.retireReader());
    provider.prime(3'000'000, 1'300'000, false);
    EXPECT_TRUE(log_.contains("provider s1: reprime reason=idle-resume requested=3000000us"));
    ASSERT_TRUE(WaitForFrameAt(provider, 3'000'000));

    // Playing on to the end: every frame comes in turn, then the stream is exhausted and the last
    // frame stays.
    for (int64_t frame = 91; frame < 120; ++frame) {
        const int64_t t = frame * 1'000'000 / 30;
        provider.prime(t, 1'300'000, true);
        const std::optional<ProviderFrame> shown = WaitForFrameAt(provider, t);
        ASSERT_TRUE(shown) << t;
        EXPECT_NEAR(shown->ptsUs, t, 1) << provider.debugString();
    }
    EXPECT_TRUE(WaitFor(provider, "exhausted=1"));
    provider.prime(4'200'000, 1'300'000, true);
    const std::optional<ProviderFrame> held = provider.frameFor(4'200'000);
    ASSERT_TRUE(held);
    EXPECT_NEAR(held->ptsUs, 3'966'667, 1);

    provider.shutdown();
    provider.shutdown();
    provider.prime(0, 1'300'000, true);
    EXPECT_NE(provider.debugString().find("worker=0"), std::string::npos);
}

// A prime to a time late in a group of pictures decodes the pictures from the key frame on; while
// it runs, the render loop asks for the target and is never handed one of those (a paused seek
// would show pictures of other times counting up to the asked one): nothing until the target's
// own frame, then that frame.
TEST_F(FlatSourceReaderProviderTest, APrimesPicturesOnItsWayAreNeverHandedOut) {
    const VideoClips& clips = VideoClips::get();
    FlatSourceReaderProvider provider("s1", clips.counter30, 0, 30.0, log_.sink());
    constexpr int64_t target = 1'900'000;  // 27 pictures after the key frame at 1 s
    provider.prime(target, 1'300'000, true);
    const int64_t reachedAt = target - provider.frameDurationUs() / 2;
    std::vector<int64_t> handedOut;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        provider.pump();
        const std::optional<ProviderFrame> shown = provider.frameFor(target);
        if (shown) {
            handedOut.push_back(shown->ptsUs);
            if (shown->ptsUs >= reachedAt) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(handedOut.empty()) << provider.debugString();
    EXPECT_EQ(handedOut.size(), 1u) << "first handed out: " << handedOut.front() << " us";
    EXPECT_NEAR(handedOut.back(), target, 1);
    provider.shutdown();
}

// Paused at 2 s with the read-ahead filled, a click 740 ms ahead on the real decoder: the pictures
// up to the click are decoded on from where the decoder stands, not converted or uploaded, and
// the only new picture handed out is the click's own. Playing again, frames come as they are due.
TEST_F(FlatSourceReaderProviderTest, APausedClickJustAheadHandsOutOnlyItsOwnPicture) {
    const VideoClips& clips = VideoClips::get();
    FlatSourceReaderProvider provider("s1", clips.counter30, 0, 30.0, log_.sink());
    provider.setPlaying(false);
    provider.prime(2'000'000, 1'300'000, true);
    const std::optional<ProviderFrame> parked = WaitForFrameAt(provider, 2'000'000);
    ASSERT_TRUE(parked);
    ASSERT_EQ(parked->ptsUs, 2'000'000);
    // The decoder fills its read-ahead while the person looks (8 pictures: up to 2.266 s).
    ASSERT_TRUE(WaitFor(provider, "count=8 raw=0"));

    constexpr int64_t click = 2'740'000;
    constexpr int64_t own = 2'733'333;
    const uint64_t generation = parked->generation;
    const int64_t uploadedBefore = provider.picturesUploaded();
    std::vector<int64_t> handedOut;
    ASSERT_TRUE(orvelle::testing::waitUntil([&] {
        provider.prime(click, 1'300'000, true);
        provider.pump();
        const std::optional<ProviderFrame> shown = provider.frameFor(click);
        if (shown && (handedOut.empty() || handedOut.back() != shown->ptsUs) && shown->ptsUs != parked->ptsUs) {
            handedOut.push_back(shown->ptsUs);
        }
        return shown && shown->ptsUs == own;
    })) << provider.debugString();
    EXPECT_EQ(handedOut, std::vector<int64_t>{own});
    EXPECT_TRUE(log_.contains("provider s1: decode on to 2740000us newest=2266667us"));
    // Decoded on, not sought: the generation stays, and of the 14 pictures on the way only the one
    // being read at the click is uploaded, beside the pump that brought the click's own (three
    // pictures at most, the read-ahead going on after it).
    EXPECT_EQ(provider.frameFor(click)->generation, generation);
    EXPECT_LE(provider.picturesUploaded() - uploadedBefore, 4);

    provider.setPlaying(true);
    std::optional<ProviderFrame> next;
    ASSERT_TRUE(orvelle::testing::waitUntil([&] {
        provider.pump();
        next = provider.frameFor(click + 100'000);
        return next && next->ptsUs > own;
    }));
    EXPECT_LE(next->ptsUs, click + 100'000 + provider.frameDurationUs() / 2);
    provider.shutdown();
}

// A click into the zeroed second half of a file: nothing there decodes, so the provider says the
// asked time cannot be shown (the session shows it as missing) instead of leaving the picture of
// another time on screen; a click back into the whole part shows pictures again.
TEST_F(FlatSourceReaderProviderTest, ATimeThatCannotBeDecodedShowsAsMissing) {
    const VideoClips& clips = VideoClips::get();
    FlatSourceReaderProvider provider("s1", clips.zeroedHalf, 0, 30.0, log_.sink());
    provider.setPlaying(false);
    provider.prime(1'100'000, 1'300'000, true);
    ASSERT_TRUE(WaitForFrameAt(provider, 1'100'000));
    EXPECT_FALSE(provider.unreadable());

    provider.prime(3'270'000, 1'300'000, true);
    ASSERT_TRUE(WaitFor(provider, "failedPrime=3270000"));
    EXPECT_FALSE(provider.frameFor(3'270'000)) << provider.debugString();
    EXPECT_TRUE(provider.unreadable()) << provider.debugString();

    provider.prime(1'100'000, 1'300'000, true);
    const std::optional<ProviderFrame> back = WaitForFrameAt(provider, 1'100'000);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->ptsUs, 1'100'000, provider.frameDurationUs() / 2);
    EXPECT_FALSE(provider.unreadable());
    provider.shutdown();
}

TEST_F(FlatSourceReaderProviderTest, UnreadableFilesBackOffLikeAPlaceholder) {
    const VideoClips& clips = VideoClips::get();
    FlatSourceReaderProvider sound("s2", clips.soundOnly, 0, 30.0, log_.sink());
    sound.prime(0, 1'300'000, true);
    ASSERT_TRUE(WaitFor(sound, "readerNil=1 failedPrime=-1"));
    ASSERT_TRUE(WaitFor(sound, "exhausted=1"));
    EXPECT_TRUE(log_.contains("provider s2: no video track 0 (streams=0)"));
    EXPECT_FALSE(sound.frameFor(0));
    // A second attempt waits a second after the first.
    sound.prime(500'000, 1'300'000, true);
    EXPECT_FALSE(log_.contains("requested=500000us"));

    // A file that is not there names the failing call's code.
    FlatSourceReaderProvider missing("s4", clips.soundOnly + ".gone", 0, 30.0, log_.sink());
    missing.prime(0, 1'300'000, true);
    ASSERT_TRUE(WaitFor(missing, "exhausted=1"));
    EXPECT_TRUE(log_.contains("provider s4: open failed HRESULT 0x"));
    EXPECT_FALSE(log_.contains("provider s4: open failed HRESULT 0x0"));

    // A cut-off recording plays what it holds, then stays on its last frame.
    FlatSourceReaderProvider cut("s3", clips.truncated, 0, 30.0, log_.sink());
    int64_t lastShown = -1;
    for (int64_t t = 0; t <= 4'000'000; t += 100'000) {
        cut.prime(t, 1'300'000, false);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            cut.pump();
            if (const std::optional<ProviderFrame> shown = cut.frameFor(t)) {
                lastShown = shown->ptsUs;
            }
            if (lastShown >= t - cut.frameDurationUs() / 2 ||
                cut.debugString().find("count=0 raw=0 exhausted=1") != std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_GT(lastShown, 900'000);
    EXPECT_LT(lastShown, 3'000'000);
    cut.shutdown();
}

TEST_F(FlatSourceReaderProviderTest, ACameraRecordingPlaysThroughItsEnd) {
    const QString karma = orvelle::testing::sharedFixture(QStringLiteral("gopro/karma.mp4"));
    if (!QFile::exists(karma)) {
        GTEST_SKIP() << "no camera recording at " << karma.toStdString();
    }
    FlatSourceReaderProvider provider("karma", karma.toStdString(), 0, 29.97, log_.sink());
    // 362 frames at 30000/1001: each shown in turn, the last one held after the end.
    for (int64_t frame = 0; frame < 362; ++frame) {
        const int64_t t = frame * 1'001'000 / 30;
        provider.prime(t, 1'300'000, true);
        const std::optional<ProviderFrame> shown = WaitForFrameAt(provider, t);
        ASSERT_TRUE(shown) << t;
        ASSERT_NEAR(shown->ptsUs, t, 1) << provider.debugString();
        EXPECT_EQ(shown->width, 854);
    }
    EXPECT_TRUE(WaitFor(provider, "exhausted=1"));
    provider.prime(12'500'000, 1'300'000, true);
    const std::optional<ProviderFrame> held = provider.frameFor(12'500'000);
    ASSERT_TRUE(held);
    EXPECT_NEAR(held->ptsUs, 361 * 1'001'000 / 30, 1);
    provider.shutdown();
}
