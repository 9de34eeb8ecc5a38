#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/egl_device.h"
#include "native360/bridge_fixture.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/program_native_preview.h"
#include "support/ffmpeg_clip.h"

namespace orvelle::runner {
namespace {

using channels::EncodableMap;
using channels::MethodReply;

constexpr int kClipFps = 30;
constexpr int kClipSeconds = 20;
constexpr int kClipKeyInterval = 300;

// A 640 x 320 equirectangular clip, 30 fps, 20 s, with a key frame every 10 s and every other
// picture predicted from the one before (no B-pictures, none to leave undecoded), whose frame number
// is burnt into three grey bands around the view's centre: hundreds, tens and units, each digit d
// as luma 16 + 22 d on a mid-grey sphere.
struct LongGopClip {
    orvelle::testing::TempFolder folder;
    std::string path;

    static const LongGopClip& get() {
        static const LongGopClip clip;
        return clip;
    }

private:
    LongGopClip() {
        const std::string digits =
            "geq=lum='if(between(X/W,0.40,0.46),16+22*mod(floor(N/100),10),"
            "if(between(X/W,0.47,0.53),16+22*mod(floor(N/10),10),"
            "if(between(X/W,0.54,0.60),16+22*mod(N,10),128)))':cb=128:cr=128";
        // Drawn at 100 x 50 and scaled up without filtering: the per-pixel expression costs a
        // hundredth of drawing it at the clip's size.
        const std::string source = "color=c=gray:s=100x50:r=" + std::to_string(kClipFps) + ":d=" +
                                   std::to_string(kClipSeconds) + ",format=yuv420p," + digits +
                                   ",scale=640:320:flags=neighbor";
        const std::string gop = std::to_string(kClipKeyInterval);
        path = orvelle::testing::makeFfmpegClip(
            folder, "long_gop_equirect.mp4",
            {"-f", "lavfi", "-i", source.c_str(), "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-g",
             gop.c_str(), "-keyint_min", gop.c_str(), "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p"});
    }
};

// The same sphere as a dual-lens recording with a key frame a second, as the cameras record: two
// streams of 320 x 320 equidistant fisheye pictures, 204 degrees, the back one facing backwards.
struct DualDigitsClip {
    orvelle::testing::TempFolder folder;
    std::string path;

    static const DualDigitsClip& get() {
        static const DualDigitsClip clip;
        return clip;
    }

private:
    DualDigitsClip() {
        const char* lenses =
            "[0:v]split=2[a][b];"
            "[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=320:h=320[front];"
            "[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=320:h=320:yaw=180[back]";
        path = orvelle::testing::makeFfmpegClip(
            folder, "dual_digits.mp4",
            {"-i", LongGopClip::get().path.c_str(), "-filter_complex", lenses, "-map", "[front]", "-map", "[back]",
             "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-g", "30", "-bf", "0", "-pix_fmt", "yuv420p"});
    }
};

// The frame number a 960 x 540 view (yaw 0, 90 degrees wide) of the clip shows, read from the
// bands' middles on the centre row; -1 when a band holds no digit's grey.
int FrameNumberShown(const std::vector<uint8_t>& rgba, int width, int height) {
    if (width != 960 || height != 540 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        return -1;
    }
    // Longitudes of the bands' middles (u = 0.43, 0.5, 0.57) through the view's tangent.
    const int columns[3] = {480 - static_cast<int>(std::lround(480.0 * std::tan(0.07 * 2.0 * M_PI))), 480,
                            480 + static_cast<int>(std::lround(480.0 * std::tan(0.07 * 2.0 * M_PI)))};
    int number = 0;
    for (const int column : columns) {
        double sum = 0.0;
        int count = 0;
        for (int y = height / 2 - 6; y <= height / 2 + 6; ++y) {
            for (int x = column - 6; x <= column + 6; ++x) {
                sum += rgba[(static_cast<size_t>(y) * width + x) * 4 + 1];
                ++count;
            }
        }
        // Limited-range luma 16 + 22 d is 25.6 d in full-range RGB.
        const double level = sum / count / (255.0 * 22.0 / 219.0);
        const long digit = std::lround(level);
        if (digit < 0 || digit > 9 || std::abs(level - static_cast<double>(digit)) > 0.3) {
            return -1;
        }
        number = number * 10 + static_cast<int>(digit);
    }
    return number;
}

// The real bridge and main preview behind the channel, and a watcher that reads every picture the
// engine is handed while a seek runs.
struct PausedSeekTest : orvelle::testing::NativeBridgeFixture {
    const LongGopClip& clip = LongGopClip::get();
    std::shared_ptr<MainPreviewSession> session;
    int64_t textureId = -1;

    ~PausedSeekTest() override { bridge.reset(); }

    void start(const std::string& path = LongGopClip::get().path, const char* kind = "stitchedEquirectangular") {
        MainPreviewSessionOptions options;
        options.clock = [this] { return hostSeconds; };
        options.adapter = [](int32_t& result) {
            return gpu::EglDevice::Create(result, gpu::EglContextRobustness::resetNotification);
        };
        session = std::make_shared<MainPreviewSession>(std::move(options));
        InstallMainPreviewHandlers(handlers, session);
        build();
        open(path, kind);
    }

    void open(const std::string& path, const char* kind) {
        const MethodReply opened = call("open", EncodableMap{{"assetId", "a1"},
                                                             {"sourcePath", path},
                                                             {"sourceKind", kind},
                                                             {"sourceInMs", 0.0},
                                                             {"sourceOutMs", kClipSeconds * 1000.0}});
        ASSERT_TRUE(opened.isSuccess()) << opened.errorMessage;
        const auto* map = opened.value.getIf<EncodableMap>();
        ASSERT_NE(map, nullptr);
        textureId = map->at("textureId").getIf<int64_t>() ? *map->at("textureId").getIf<int64_t>() : -1;
        ASSERT_GE(textureId, 0);
    }

    int shownFrame() {
        const auto frame = textures.newestFrame(textureId);
        return frame ? FrameNumberShown(frame->rgba, frame->width, frame->height) : -1;
    }

    void seek(double ms) { ASSERT_TRUE(call("seek", EncodableMap{{"sourceTimeMs", ms}}).isSuccess()); }

    // The frame numbers of every picture the engine was handed while the seek to `ms` ran, in
    // order, starting with the one shown before it.
    std::vector<int> framesShownDuring(double ms) {
        std::vector<int> seen{shownFrame()};
        std::mutex seenLock;
        std::atomic<bool> seeking{true};
        std::thread watcher([&] {
            std::shared_ptr<const channels::TexturePixelBuffer> last;
            auto look = [&] {
                const auto frame = textures.newestFrame(textureId);
                if (!frame || frame == last) {
                    return;
                }
                last = frame;
                const int number = FrameNumberShown(frame->rgba, frame->width, frame->height);
                const std::lock_guard lock(seenLock);
                if (number != seen.back()) {
                    seen.push_back(number);
                }
            };
            while (seeking.load()) {
                look();
                std::this_thread::yield();
            }
            look();
        });
        seek(ms);
        seeking.store(false);
        watcher.join();
        return seen;
    }
};

int FrameAt(double ms) {
    return static_cast<int>(std::lround(ms * kClipFps / 1000.0));
}

TEST_F(PausedSeekTest, APausedSeekShowsOnlyTheHeldPictureOrTheAskedOne) {
    struct Case {
        const char* name;
        double fromMs;
        double toMs;
    };
    // From the clip's start the key frame at 0 is the only one before 10 s: every target below it
    // decodes from there.
    const std::vector<Case> cases{
        {"four seconds ahead of the key frame", 0.0, 4000.0},
        {"nine seconds ahead, most of the group", 0.0, 9000.0},
        {"ahead within the group, decoding on", 2500.0, 5000.0},
        {"past the next key frame", 3000.0, 12500.0},
        {"back within the group", 8000.0, 1000.0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seek(c.fromMs);
        const int held = shownFrame();
        ASSERT_EQ(held, FrameAt(c.fromMs));
        const std::vector<int> seen = framesShownDuring(c.toMs);
        for (const int number : seen) {
            EXPECT_TRUE(number == held || number == FrameAt(c.toMs)) << "frame " << number << " shown";
        }
        EXPECT_EQ(shownFrame(), FrameAt(c.toMs));
    }
}

double TimeOfFrame(int frame) {
    return frame * 1000.0 / kClipFps;
}

struct LayoutCase {
    const char* name;
    const char* kind;
    const std::string& (*path)();
    size_t lenses;
};

const std::vector<LayoutCase>& Layouts() {
    static const std::vector<LayoutCase> layouts{
        {"dual", "insta360", []() -> const std::string& { return DualDigitsClip::get().path; }, 2},
        {"equirect", "stitchedEquirectangular", []() -> const std::string& { return LongGopClip::get().path; }, 1},
    };
    return layouts;
}

// After a paused seek each lens decodes on: steps forward and clicks a little ahead take the
// pictures decoded meanwhile, and whatever the read-ahead holds, every seek shows only the held
// picture or exactly the asked one (the frame number burnt into the footage), also backwards, far
// ahead, or while the lenses are still decoding ahead.
TEST_F(PausedSeekTest, SeeksAfterAPauseShowTheAskedPictureFromWhatWasDecodedAhead) {
    struct Step {
        const char* name;
        int frame;
        bool waitForReadAhead;  // the person looked at the picture long enough
        bool taken;             // then the read-ahead answers it
    };
    const std::vector<Step> steps{
        {"one_step_forward", 31, true, true},
        {"a_click_250_ms_ahead", 39, true, true},
        {"a_click_750_ms_ahead", 61, true, true},
        {"back_within_the_group", 50, true, false},
        {"far_ahead_past_a_key_frame", 300, true, false},
        {"a_step_while_still_decoding_ahead", 301, false, false},
        {"half_a_second_on_while_decoding_ahead", 316, false, false},
        {"back_while_decoding_ahead", 200, false, false},
    };
    for (const LayoutCase& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        start(layout.path(), layout.kind);
        seek(TimeOfFrame(30));
        ASSERT_EQ(shownFrame(), 30);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            if (step.waitForReadAhead) {
                EXPECT_GT(session->WaitForReadAheads(), 0u);
            }
            const int held = shownFrame();
            const int64_t takenBefore = session->readAheadPicturesTaken();
            const std::vector<int> seen = framesShownDuring(TimeOfFrame(step.frame));
            for (const int number : seen) {
                EXPECT_TRUE(number == held || number == step.frame) << "frame " << number << " shown";
            }
            EXPECT_EQ(shownFrame(), step.frame);
            if (step.waitForReadAhead) {
                EXPECT_EQ(session->readAheadPicturesTaken() - takenBefore,
                          step.taken ? static_cast<int64_t>(layout.lenses) : 0);
            }
        }
        bridge.reset();
        session.reset();
    }
}

// A scrub: seeks back to back, nothing decoded ahead reaching the next target, some a few pictures
// on, some past a key frame (where decoding starts at that key frame instead of at the position):
// each shows only the held picture or exactly the asked one.
TEST_F(PausedSeekTest, AScrubShowsEachAskedPicture) {
    // Each frame's target after the one before; the dual clip has a key frame every 30 pictures,
    // the equirect one every 300.
    const std::vector<int> frames{10, 18, 36, 58, 63, 85, 290, 305, 311, 333};
    for (const LayoutCase& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        start(layout.path(), layout.kind);
        for (const int frame : frames) {
            SCOPED_TRACE(frame);
            const int held = shownFrame();
            const std::vector<int> seen = framesShownDuring(TimeOfFrame(frame));
            for (const int number : seen) {
                EXPECT_TRUE(number == held || number == frame) << "frame " << number << " shown";
            }
            EXPECT_EQ(shownFrame(), frame);
        }
        bridge.reset();
        session.reset();
    }
}

// Closing or reopening while both lenses decode ahead stops their threads before the readers go:
// a loop of opens, seeks and disposes ends cleanly, each open showing its own first pictures.
TEST_F(PausedSeekTest, ClosingWhileTheLensesDecodeAheadIsClean) {
    const std::string& dual = DualDigitsClip::get().path;
    start(dual, "insta360");
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const int frame = 10 + 37 * round;
        seek(TimeOfFrame(frame));
        EXPECT_EQ(shownFrame(), frame);
        if (round % 2 == 0) {
            ASSERT_TRUE(call("dispose").isSuccess());
        }
        // The next open replaces readers that may still be lent out.
        open(dual, "insta360");
    }
    seek(TimeOfFrame(90));
    // The bridge goes (and the session with it) while the lenses decode ahead.
}

}  // namespace
}  // namespace orvelle::runner
