/*
 * Exercises the main preview session through its method channel with real media files and real GL
 * devices, checking replies, log lines and the pixels a texture receives. The clips are encoded
 * once and shared; each test then builds its own session with start(), which has to run before any
 * call. Requests go out through call() to the installed handlers, and their effects come back by
 * three routes: the reply, the session's own state and the recorded log lines. The session also
 * works on playback and view threads, so the tests wait for those before reading a picture, and
 * the log list has a lock. Time for retiring textures and limiting log lines comes from a clock
 * the tests move by hand.
 */
#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/texture_registrar.h"
#include "gpu/egl_device.h"
#include "native360/bridge_fixture.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/preview_texture.h"
#include "native_preview/program_native_preview.h"
#include "projection_reference.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/not_a_number.h"

namespace orvelle::runner {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;

// Clips made once per test program with the real ffmpeg, in the layouts the cameras record.
struct SessionClips {
    // Each path below lies in this folder. It is declared first, so it exists before the
    // constructor writes clips into it and is destroyed after the strings.
    orvelle::testing::TempFolder folder;
    std::string equirect;  // 512 x 256 testsrc2, 30 fps, 6 s
    std::string dual;      // two 256 x 256 fisheye streams of one testsrc2 sphere, 30 fps, 6 s
    std::string front;     // the front lens alone
    std::string back;      // the back lens alone, as a paired file
    std::string slowBack;  // the back lens at 5 fps: its frames lie up to 100 ms from the front's
    std::string goproMax;  // two streams of 400 x 96 packed cube halves, 30 fps, 2 s
    std::string green;     // two streams of zeroed 256 x 256 frames (a decoder's empty output), 30 fps, 2 s
    std::string sound;     // a WAV file

    // The function-local static encodes the clips at the first call and keeps them until the
    // program ends, so the first test to ask bears the whole encoding time.
    static const SessionClips& get() {
        static const SessionClips clips;
        return clips;
    }

private:
    SessionClips() {
        // With -g 30 a key frame comes at least once a second at 30 fps, which bounds how far a
        // reader has to decode after a file seek.
        const std::vector<const char*> h264 = {"-c:v", "libx264", "-preset",  "ultrafast",
                                               "-g",   "30",      "-pix_fmt", "yuv420p"};
        // ffmpeg applies options to the next file named, so the encoder options go after the
        // caller's inputs and filters, where they belong to the output.
        auto make = [&](const char* name, std::vector<const char*> arguments) {
            arguments.insert(arguments.end(), h264.begin(), h264.end());
            return orvelle::testing::makeFfmpegClip(folder, name, arguments);
        };
        equirect = make("equirect.mp4", {"-f", "lavfi", "-i", "testsrc2=s=512x256:r=30:d=6"});
        // Black video normally has luma 16 and chroma 128. The geq filter sets all three planes to
        // 0 instead, and zero chroma turns green when converted to RGB, which is the picture the
        // session has to refuse.
        const char* kZeroedLens = "color=c=black:s=256x256:r=30:d=2,format=yuv420p,geq=lum=0:cb=0:cr=0";
        // Both lenses look at the same sphere, the second turned by 180 degrees. At 204 degrees
        // each reaches 12 degrees past its half, so the two pictures overlap along the seam.
        const char* lenses =
            "[0:v]split=2[a][b];"
            "[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=256:h=256[front];"
            "[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=256:h=256:yaw=180[back]";
        dual = make("dual.mp4", {"-f", "lavfi", "-i", "testsrc2=s=512x256:r=30:d=6", "-filter_complex", lenses, "-map",
                                 "[front]", "-map", "[back]"});
        // Needs dual to be written already. The stream copy skips make() and its encoder options,
        // so the single-lens files carry the same encoded frames as the two-stream file.
        front =
            orvelle::testing::makeFfmpegClip(folder, "front.mp4", {"-i", dual.c_str(), "-map", "0:0", "-c", "copy"});
        back = orvelle::testing::makeFfmpegClip(folder, "back.mp4", {"-i", dual.c_str(), "-map", "0:1", "-c", "copy"});
        // Re-encoded from back, so it has to follow it. At 5 fps the frames are 200 ms apart: a
        // front frame at 1,100 ms lies midway between back frames at 1,000 and 1,200 ms.
        slowBack = make("slow_back.mp4", {"-i", back.c_str(), "-r", "5"});
        goproMax = make("gopro_max.mp4", {"-f", "lavfi", "-i", "testsrc2=s=400x96:r=30:d=2", "-f", "lavfi", "-i",
                                          "testsrc=s=400x96:r=30:d=2", "-map", "0", "-map", "1"});
        // A quantizer of 0 makes x264 lossless here, so the zeroed planes reach the decoder as
        // exact zeros and not as values near them.
        green = make("green.mp4", {"-f", "lavfi", "-i", kZeroedLens, "-f", "lavfi", "-i", kZeroedLens, "-map", "0",
                                   "-map", "1", "-qp", "0"});
        // Made without the shared video options, since there is no video stream to encode; tests
        // use it as a file that opens but has nothing to show.
        sound = orvelle::testing::makeFfmpegClip(folder, "sound.wav", {"-f", "lavfi", "-i", "sine=f=440:d=1"});
    }
};

// The real bridge and session behind the channel, with the session's clock, device factory, reset
// status and log lines in the test's hands.
struct MainPreviewTest : orvelle::testing::NativeBridgeFixture {
    const SessionClips& clips = SessionClips::get();
    // The device factory reads this at each call, so a test can switch failure on and off between
    // two opens of one session.
    bool failDevices = false;
    // Read afresh whenever the session asks for the status, so setting it in the middle of a test
    // acts as a GPU reset without causing one.
    uint32_t resetStatus = GL_NO_ERROR;
    // Guards lines: the session can log from its own threads while the test thread reads.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // Shared with the installed handlers. The fixture keeps its own reference to read the playhead
    // and generation directly and to wait for view draws.
    std::shared_ptr<MainPreviewSession> session;

    // The bridge's shutdown disposes the session, whose log lines land here: before the lines go.
    ~MainPreviewTest() override { bridge.reset(); }

    // Builds the session, then its handlers, then the bridge. The order matters because the bridge
    // is given the handlers, and the handlers need the session. Passing false leaves the bridge
    // without a texture registrar, so an open gets as far as registering its texture and fails
    // there.
    void start(bool withRegistrar = true) {
        MainPreviewSessionOptions options;
        // The session and the bridge read the same hostSeconds, so one addition moves both the log
        // limit and the delay before a retired texture is unregistered.
        options.clock = [this] { return hostSeconds; };
        options.resetStatus = [this] { return resetStatus; };
        options.adapter = [this](int32_t& result) -> std::shared_ptr<gpu::EglDevice> {
            if (failDevices) {
                // The code is larger than the biggest int32_t, so it is written as unsigned and
                // cast; the session receives a negative result along with the null device.
                result = static_cast<int32_t>(0x887A0005u);
                return nullptr;
            }
            return gpu::EglDevice::Create(result, gpu::EglContextRobustness::resetNotification);
        };
        // The line goes to the ordinary log before the lock is taken, so the mutex is held just
        // for the push.
        options.log = [this](const std::string& line) {
            NativePreviewLog(line);
            const std::lock_guard lock(linesMutex);
            lines.push_back(line);
        };
        session = std::make_shared<MainPreviewSession>(std::move(options));
        InstallMainPreviewHandlers(handlers, session);
        if (withRegistrar) {
            build();
        } else {
            // Registers the channel directly with a messenger and a poster but no registrar, while
            // keeping the same handlers and clock as the usual path.
            NativePreviewBridgeOptions bridgeOptions;
            bridgeOptions.handlers = handlers;
            bridgeOptions.hostSeconds = [this] { return hostSeconds; };
            bridge =
                RegisterNativePreviewChannel({application->messenger, application->poster}, std::move(bridgeOptions));
        }
    }

    MethodReply open(const std::string& path, const char* kind = "insta360", double inMs = 0.0, double outMs = 0.0,
                     const std::string& paired = {}) {
        // The asset is a1 in each open made here, which is what seeks with an asset id are matched
        // against. The paired path is sent even when empty, and an out point of 0 means the clip
        // has no usable range.
        return call("open", EncodableMap{{"assetId", "a1"},
                                         {"sourcePath", path},
                                         {"sourceKind", kind},
                                         {"sourceInMs", inMs},
                                         {"sourceOutMs", outMs},
                                         {"pairedLensPath", paired}});
    }

    int64_t textureIdOf(const MethodReply& reply) {
        const auto* map = reply.value.getIf<EncodableMap>();
        // Uses ADD_FAILURE and returns, because the fatal ASSERT macros cannot be used in a
        // function that returns a value. The result -1 is also what the session reports when it
        // has no texture.
        if (map == nullptr || !map->contains("textureId")) {
            ADD_FAILURE() << "no texture in the reply: " << reply.errorCode << " " << reply.errorMessage;
            return -1;
        }
        const auto* id = map->at("textureId").getIf<int64_t>();
        return id != nullptr ? *id : -1;
    }

    // What the engine shows of the texture.
    std::vector<uint8_t> shown(int64_t textureId) {
        // A texture that has received no frame gives an empty vector, so callers that need a real
        // picture check its size or use sameMoment, which refuses empty ones.
        const auto frame = textures.newestFrame(textureId);
        return frame ? frame->rgba : std::vector<uint8_t>{};
    }

    // Two RGBA pictures of the same moment: a view that holds is drawn on GL until the CPU's table
    // of it, built on a thread of its own, is there, and the two draws agree within two levels.
    static bool sameMoment(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        // Two empty pictures count as different, so a test cannot pass because neither frame
        // arrived.
        if (a.size() != b.size() || a.empty()) {
            return false;
        }
        size_t close = 0;
        size_t count = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            // Every fourth byte is alpha and is left out; counting it would let identical opaque
            // alpha hide differences in colour.
            if (i % 4 != 3) {
                ++count;
                close += std::abs(a[i] - b[i]) <= 2 ? 1 : 0;
            }
        }
        // At 960 x 540 there are 1,555,200 colour bytes, of which at least 1,539,648 have to be
        // within two levels. The small remainder leaves room for edges that the two ways of
        // drawing round differently.
        return close >= count * 99 / 100;
    }

    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        // The matches are copied out under the lock, so the caller can go on examining them while
        // the session logs more.
        const std::lock_guard lock(linesMutex);
        std::vector<std::string> found;
        // rfind with position 0 can match at the very start only, which makes it a prefix test
        // that does not search the rest of the line.
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        return found;
    }

    // Without an asset the key is left out altogether, which the session treats differently from
    // an asset that does not match. Success is expected in both cases, because a dropped seek
    // still replies with success.
    void seek(double ms, std::optional<std::string> assetId = std::nullopt) {
        EncodableMap arguments{{"sourceTimeMs", ms}};
        if (assetId) {
            arguments.emplace("assetId", *assetId);
        }
        EXPECT_TRUE(call("seek", arguments).isSuccess());
    }

    // "setViewport", then the wait for the view thread to draw it.
    void setViewport(const EncodableMap& viewport) {
        // The call only records the view, so a picture read straight after it could still show the
        // old one; the wait closes that gap.
        EXPECT_TRUE(call("setViewport", viewport).isSuccess());
        session->WaitForViewRenders();
    }

    EncodableMap frameStats() {
        // A reply that is not a map becomes an empty one, so a later at() throws and fails the
        // test instead of following a null pointer.
        const MethodReply reply = call("debugFrameStats");
        const auto* map = reply.value.getIf<EncodableMap>();
        return map ? *map : EncodableMap{};
    }
};

constexpr double kSessionInfinity = std::numeric_limits<double>::infinity();

// GL_GUILTY_CONTEXT_RESET (OpenGL ES 3.2, and the robustness extension's value).
constexpr uint32_t kGuiltyContextReset = 0x8253;

// Gives -1 for a missing key and for a value that is not a double. The callers expect more than
// some positive number, so either case fails their check.
double NumberAt(const EncodableMap& map, const char* key) {
    const auto found = map.find(key);
    const double* number = found != map.end() ? found->second.getIf<double>() : nullptr;
    return number != nullptr ? *number : -1.0;
}

// A pixel counts when any colour channel is above 8, so (8, 8, 8) is black and (0, 9, 0) is not;
// alpha is ignored. The session's own nonBlackPixels is compared with this count for equality, so
// the threshold cannot change on one side alone.
int64_t NonBlackPixelsOf(const std::vector<uint8_t>& rgba) {
    int64_t count = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        count += rgba[i] > 8 || rgba[i + 1] > 8 || rgba[i + 2] > 8 ? 1 : 0;
    }
    return count;
}

// Runs all the failing opens on one session and ends with a good one, which shows that a failed
// open leaves nothing behind that blocks the next.
TEST_F(MainPreviewTest, OpenErrors) {
    struct Case {
        const char* name;
        EncodableValue arguments;
        bool failDevices;
        const char* code;
        const char* message;
    };
    const std::string missing = folder.stdPath(QStringLiteral("gone.insv"));
    // A layout change makes a new texture, on the failing device factory where the case says so.
    const std::vector<Case> cases{
        {"a list", EncodableList{clips.dual}, false, "missing_args", "Native preview requires arguments."},
        {"a missing file", EncodableMap{{"sourcePath", missing}}, false, "missing_file",
         "Native realtime preview source does not exist."},
        {"sound only", EncodableMap{{"sourcePath", clips.sound}}, false, "decoder_unavailable",
         "Linux could not decode the first Insta360 lens stream. Install FFmpeg's HEVC decoder or use a machine with "
         "hardware HEVC support."},
        {"sound only, equirect", EncodableMap{{"sourcePath", clips.sound}, {"sourceKind", "stitchedEquirectangular"}},
         false, "decoder_unavailable",
         "Linux could not decode this 360 equirectangular video through FFmpeg's decoders."},
        {"one stream, no paired file", EncodableMap{{"sourcePath", clips.front}}, false, "missing_back_lens",
         "Native Insta360 preview could not decode both lens streams."},
        {"one stream, a missing paired file", EncodableMap{{"sourcePath", clips.front}, {"pairedLensPath", missing}},
         false, "missing_back_lens", "Native Insta360 preview could not decode both lens streams."},
        {"CPU readers, equirect",
         EncodableMap{{"sourcePath", clips.equirect}, {"sourceKind", "stitchedEquirectangular"}}, true,
         "gpu_decoder_unavailable", "Linux native 360 equirectangular preview requires GPU-backed video decode."},
        {"CPU readers, dual", EncodableMap{{"sourcePath", clips.dual}}, true, "gpu_decoder_unavailable",
         "Linux native Insta360 preview requires GPU-backed HEVC decode."},
    };
    start();
    // Seven of the eight cases carry a map, so the count ends at 7 and the good open after the
    // loop is logged as gen=8. The list in the first case leaves it at 0.
    int64_t generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failDevices = c.failDevices;
        const MethodReply reply = call("open", c.arguments);
        EXPECT_EQ(reply.errorCode, c.code);
        EXPECT_EQ(reply.errorMessage, c.message);
        EXPECT_FALSE(reply.errorDetails.has_value());
        // Every open is numbered, a missing file's too; only a call without arguments is not one.
        generation += c.arguments.getIf<EncodableMap>() ? 1 : 0;
        EXPECT_EQ(session->openGeneration(), generation);
    }
    // The last case leaves the factory failing, so it has to be restored before the open that
    // should succeed.
    failDevices = false;
    const MethodReply good = open(clips.dual);
    ASSERT_TRUE(good.isSuccess()) << good.errorMessage;
    const auto lastOpen = linesStartingWith("open spherical gen=");
    ASSERT_FALSE(lastOpen.empty());
    EXPECT_EQ(lastOpen.back().rfind("open spherical gen=" + std::to_string(generation + 1) + " kind=dual asset=a1 ", 0),
              0u)
        << lastOpen.back();
}

TEST_F(MainPreviewTest, EachLayoutOpensAndShowsItsFirstFrame) {
    struct Case {
        const char* name;
        // A reference is enough here because the clip paths live as long as the program. The
        // paired path is held by value, since some rows build an empty one in place.
        const std::string& path;
        const char* kind;
        std::string paired;
        const char* backend;
    };
    // The second row shows that an unknown kind opens as a dual source. The third pairs a file
    // that has both lenses with a sound file: the second stream is already there, so the open
    // still succeeds.
    const std::vector<Case> cases{
        {"dual_two_streams", clips.dual, "insta360", {}, "nativeGpu"},
        {"dual_paired_file", clips.front, "somethingElse", clips.back, "nativeGpu"},
        {"dual_unreadable_paired_file", clips.dual, "insta360", clips.sound, "nativeGpu"},
        {"equirect", clips.equirect, "stitchedEquirectangular", {}, "nativeGpuEquirect"},
        {"gopro_max", clips.goproMax, "goproMaxRaw", {}, "nativeGpuGoProMax"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodReply reply = open(c.path, c.kind, 0.0, 0.0, c.paired);
        ASSERT_TRUE(reply.isSuccess()) << reply.errorCode << ": " << reply.errorMessage;
        const int64_t textureId = textureIdOf(reply);
        // Comparing the whole map also catches an extra or missing key, and the type of each value
        // counts as well.
        EXPECT_EQ(reply.value,
                  EncodableValue(EncodableMap{
                      {"textureId", textureId}, {"backend", c.backend}, {"sourceTimeMs", 0.0}, {"prototype", false}}));
        const std::vector<uint8_t> picture = shown(textureId);
        ASSERT_EQ(picture.size(), 960u * 540u * 4u);
        testing::KeepPictureForViewing(picture, 960, 540, (std::string("main_preview_") + c.name).c_str());
        // More than 172,800 of the 518,400 pixels have to be lit, which an empty or barely drawn
        // view would not reach.
        EXPECT_GT(NonBlackPixelsOf(picture), 960 * 540 / 3);
    }
}

TEST_F(MainPreviewTest, TextureKeptForTheSameLayoutAndRetiredForAnother) {
    start();
    const int64_t first = textureIdOf(open(clips.dual));
    // One file with two streams and two files with one each are both the dual layout, so the
    // texture and its id carry over to the second open.
    EXPECT_EQ(textureIdOf(open(clips.front, "insta360", 0, 0, clips.back)), first);
    EXPECT_EQ(linesStartingWith("reusing spherical texture gen=2 textureId=" + std::to_string(first)).size(), 1u);

    const int64_t equirect = textureIdOf(open(clips.equirect, "stitchedEquirectangular"));
    EXPECT_NE(equirect, first);
    EXPECT_EQ(linesStartingWith("retired spherical texture reason=topologySwitch gen=3 nextKind=equirect").size(), 1u);
    // Still on screen for a moment: unregistered no sooner than 500 ms after the switch.
    hostSeconds += 0.499;
    bridge->DrainNativePreviewQueue();
    EXPECT_TRUE(textures.isRegistered(first));
    // The clock now stands 501 ms after the switch. Moving it is not enough on its own: the
    // texture is unregistered when the bridge's queue is drained.
    hostSeconds += 0.002;
    bridge->DrainNativePreviewQueue();
    EXPECT_FALSE(textures.isRegistered(first));
    EXPECT_TRUE(textures.isRegistered(equirect));

    // Dispose clears the session's texture id at once, while the engine's registration goes after
    // the same delay as in a layout switch.
    EXPECT_TRUE(call("dispose").isSuccess());
    EXPECT_EQ(session->mainTextureId(), -1);
    hostSeconds += 0.501;
    bridge->DrainNativePreviewQueue();
    EXPECT_FALSE(textures.isRegistered(equirect));
    // Without a texture there is nothing to measure.
    EXPECT_EQ(frameStats(), (EncodableMap{{"ok", false},
                                          {"pixels", int32_t{0}},
                                          {"nonBlackPixels", int32_t{0}},
                                          {"lastFlatRenderOk", false},
                                          {"avgB", 0.0},
                                          {"avgG", 0.0},
                                          {"avgR", 0.0}}));
}

TEST_F(MainPreviewTest, ATextureTheEngineCannotTakeFailsTheOpen) {
    start(false);
    const MethodReply reply = open(clips.dual);
    EXPECT_EQ(reply.errorCode, "gpu_unavailable");
    EXPECT_EQ(reply.errorMessage, "Native preview texture unavailable.");
    // The stage tells this failure apart from a missing device, which can share the code
    // gpu_unavailable.
    EXPECT_EQ(reply.errorDetails, EncodableValue(EncodableMap{{"native_preview_stage", "registerTexture"}}));
    // The texture that could not be registered is not kept, so later calls find the session
    // without one.
    EXPECT_EQ(session->mainTextureId(), -1);
    EXPECT_EQ(session->mainTexture(), nullptr);
}

TEST_F(MainPreviewTest, SeeksStayInTheClipAndFollowTheOpenAsset) {
    start();
    const int64_t textureId = textureIdOf(open(clips.dual, "insta360", 1000.0, 5000.0));
    // Opened at the clip's start.
    EXPECT_DOUBLE_EQ(session->playheadMs(), 1000.0);
    const std::vector<uint8_t> atStart = shown(textureId);

    // The clip ends at 5,000 ms and the playhead stops 67 ms before that, at 4,933. This seek is
    // number 2 because the open made the first one itself.
    seek(10000.0, std::string("a1"));
    EXPECT_DOUBLE_EQ(session->playheadMs(), 4933.0);
    EXPECT_EQ(linesStartingWith("seek clamped gen=2 reason=sourceRange requestedMs=10000 safeMs=4933 "
                                "sourceInMs=1000 sourceOutMs=5000")
                  .size(),
              1u);
    const std::vector<uint8_t> nearEnd = shown(textureId);
    EXPECT_FALSE(sameMoment(nearEnd, atStart));

    // Another asset's seek changes nothing; a seek without an asset always applies.
    seek(2000.0, std::string("other"));
    EXPECT_DOUBLE_EQ(session->playheadMs(), 4933.0);
    // Exact equality holds here because a dropped seek draws nothing, so the newest frame is still
    // the same one. It does use up a number, gen=3.
    EXPECT_EQ(shown(textureId), nearEnd);
    EXPECT_EQ(linesStartingWith("seek dropped gen=3 reason=assetMismatch requestAsset=other openAsset=a1 "
                                "sourceMs=2000 openGen=1")
                  .size(),
              1u);
    seek(1000.0);
    EXPECT_DOUBLE_EQ(session->playheadMs(), 1000.0);
    EXPECT_TRUE(sameMoment(shown(textureId), atStart));
}

TEST_F(MainPreviewTest, RangesAndTimesFromOddArguments) {
    struct Case {
        const char* name;
        // The times are channel values and not doubles, so that a row can hold a null or a text as
        // well as a number.
        EncodableValue inMs;
        EncodableValue outMs;
        EncodableValue seekMs;
        double openedAtMs;
        double seekedToMs;
    };
    // Doubles near 1e300 are much further apart than 67, so subtracting the end margin gives the
    // same number back. The row checks that such times pass through without overflowing.
    const double huge = 1e300;
    const std::vector<Case> cases{
        // No usable range: the out point becomes 0, the playhead starts at 0 and is bounded below only.
        {"out before in", 3000.0, 2000.0, 4500.0, 0.0, 4500.0},
        {"no out point", 1500.0, EncodableValue(), -20.0, 0.0, 0.0},
        {"non-finite numbers read as 0", orvelle::testing::kNaN, kSessionInfinity, -kSessionInfinity, 0.0, 0.0},
        {"huge times", 1000.0, huge, huge, 1000.0, huge - 67.0},
        {"text for numbers", "1000", "5000", "9000", 0.0, 0.0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodableMap arguments{{"sourcePath", clips.equirect}, {"sourceKind", "stitchedEquirectangular"}};
        // A null time is left out of the map, so the row without an out point tests an absent key
        // and not a null value.
        if (!c.inMs.isNull()) {
            arguments.emplace("sourceInMs", c.inMs);
        }
        if (!c.outMs.isNull()) {
            arguments.emplace("sourceOutMs", c.outMs);
        }
        ASSERT_TRUE(call("open", arguments).isSuccess());
        EXPECT_DOUBLE_EQ(session->playheadMs(), c.openedAtMs);
        EXPECT_TRUE(call("seek", EncodableMap{{"sourceTimeMs", c.seekMs}}).isSuccess());
        EXPECT_DOUBLE_EQ(session->playheadMs(), c.seekedToMs);
    }
}

TEST_F(MainPreviewTest, PauseTakesTheTimeOfTheFrameOnScreen) {
    start();
    const int64_t textureId = textureIdOf(open(clips.equirect, "stitchedEquirectangular"));
    seek(1000.0);
    const std::vector<uint8_t> atOneSecond = shown(textureId);
    EXPECT_TRUE(call("play").isSuccess());
    EXPECT_TRUE(session->playing());
    // Playing: the seek only moves the playhead; the playback thread draws it.
    seek(3000.0);
    // Only a lower bound can be checked: the playback thread may already have moved the playhead
    // on from 3,000 ms.
    EXPECT_GE(session->playheadMs(), 3000.0);
    EXPECT_EQ(linesStartingWith("seek delegated gen=3 reason=playbackActive").size(), 1u);
    // A second "play" does nothing and logs nothing.
    EXPECT_TRUE(call("play").isSuccess());
    EXPECT_EQ(linesStartingWith("play openGen=").size(), 1u);

    // Ticks after the seek move the playhead on from 3 s; each one reads at its time.
    EXPECT_TRUE(orvelle::testing::waitUntil([&] { return session->playheadMs() > 3100.0; }));
    EXPECT_TRUE(call("pause").isSuccess());
    EXPECT_FALSE(session->playing());
    // The playhead is the time of the frame on screen, drawn by the playback thread from 3 s on.
    EXPECT_GE(session->playheadMs(), 3000.0);
    const std::vector<uint8_t> paused = shown(textureId);
    // A viewport while playing waits for the playback; while paused it re-renders the frame held.
    setViewport(EncodableMap{{"yawDeg", 90.0}});
    const std::vector<uint8_t> turned = shown(textureId);
    testing::KeepPictureForViewing(turned, 960, 540, "main_preview_equirect_yaw90");
    EXPECT_NE(turned, paused);
    EXPECT_GT(NonBlackPixelsOf(turned), 960 * 540 / 3);
    // An empty viewport goes back to the default view. The frame held is the same, so the picture
    // has to match the one at the pause, within the tolerance for the two ways of drawing.
    setViewport(EncodableMap{});
    EXPECT_TRUE(sameMoment(shown(textureId), paused));
    // The three are the open's own seek, the one to 1,000 ms and the one made while playing. The
    // pause and the viewport changes add none.
    EXPECT_EQ(linesStartingWith("seek gen=").size(), 3u);
}

TEST_F(MainPreviewTest, ADragOfTheViewNeverWaitsForAFrameAndEndsOnItsLastView) {
    start();
    const MethodReply reply = open(clips.dual);
    ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
    const int64_t textureId = textureIdOf(reply);
    seek(1000.0);
    // This view is drawn once in advance as the reference. The view is then turned away, so a drag
    // that drew nothing could not match it by chance.
    const EncodableMap last{{"yawDeg", 47.0}, {"pitchDeg", -12.0}, {"rollDeg", 4.0}, {"fovDeg", 80.0}};
    setViewport(last);
    const std::vector<uint8_t> lastView = shown(textureId);
    setViewport(EncodableMap{{"yawDeg", -30.0}});
    ASSERT_NE(shown(textureId), lastView);

    // The texture held by this thread: a setViewport that drew on the calling thread would never
    // return. Every call only records its view; the ones behind the draw in progress fold into one.
    const int64_t before = session->viewRendersStarted();
    {
        const std::lock_guard held(session->mainTexture()->textureLock());
        // The steps run from yaw -30 to 48 and pitch 0 to -11.7, so none of them equals the last
        // view, and a drag that ended on a stale step would show.
        for (int step = 0; step < 40; ++step) {
            EXPECT_TRUE(call("setViewport", EncodableMap{{"yawDeg", -30.0 + step * 2.0}, {"pitchDeg", step * -0.3}})
                            .isSuccess());
        }
        EXPECT_TRUE(call("setViewport", last).isSuccess());
    }
    // The lock has to be released before this wait, because the view thread needs it to finish its
    // draw.
    session->WaitForViewRenders();
    // At most one draw can be stuck on the lock with an early view, and one more then takes the
    // newest view. The 41 calls therefore cost two draws or fewer.
    EXPECT_LE(session->viewRendersStarted() - before, 2);
    const std::vector<uint8_t> dragged = shown(textureId);
    testing::KeepPictureForViewing(dragged, 960, 540, "main_preview_drag_end");
    const testing::PictureDistance distance = testing::ComparePictures(dragged, lastView, 2);
    EXPECT_EQ(distance.matchingShare, 1.0) << "largest difference " << distance.largestDelta;

    // A seek right after a view change draws its own frame in the new view: it is never skipped
    // for the view thread's draw.
    setViewport(EncodableMap{{"yawDeg", 10.0}});
    const std::vector<uint8_t> yawTen = shown(textureId);
    // Calls the channel directly, not through the helper that waits, so the seek arrives while the
    // view's own draw may still be pending.
    EXPECT_TRUE(call("setViewport", last).isSuccess());
    seek(2500.0);
    session->WaitForViewRenders();
    EXPECT_TRUE(linesStartingWith("seek skipped").empty());
    // The two checks cover different failures: a picture equal to yawTen would mean nothing was
    // drawn, and one equal to lastView would be the new view with the old frame of 1,000 ms.
    EXPECT_NE(shown(textureId), yawTen);
    EXPECT_NE(shown(textureId), lastView);
}

TEST_F(MainPreviewTest, GreenFramesAreNeverShownAndTheStreakReopensTheReaders) {
    start();
    const MethodReply reply = open(clips.green);
    ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
    const int64_t textureId = textureIdOf(reply);
    // The open succeeds although its first pair is refused. One refusal is not enough for a
    // reopen; the seek to 500 ms brings the second, and that one reopens the readers.
    EXPECT_EQ(linesStartingWith("dual gpu render skipped reason=green_corrupt_readback").size(), 1u);
    EXPECT_TRUE(linesStartingWith("reopen spherical").empty());

    seek(500.0);
    ASSERT_EQ(linesStartingWith("reopen spherical ready reason=dual_green_corrupt_seek kind=dual textureId=" +
                                std::to_string(textureId))
                  .size(),
              1u);
    // After the reopen the streak starts again; a re-render has no frame to refuse.
    seek(600.0);
    EXPECT_EQ(linesStartingWith("reopen spherical").size(), 1u);
    EXPECT_EQ(NonBlackPixelsOf(shown(textureId)), 0);
    const EncodableMap stats = frameStats();
    // Having a texture is enough for ok, even if it is entirely black. The gpuInput entry, present
    // after a pair has been drawn, is absent because each pair was refused.
    EXPECT_EQ(stats.at("ok"), EncodableValue(true));
    EXPECT_EQ(stats.at("nonBlackPixels"), EncodableValue(int32_t{0}));
    EXPECT_FALSE(stats.contains("gpuInput"));
}

TEST_F(MainPreviewTest, FrameStatsMeasureThePictureAndItsInput) {
    start();
    const int64_t textureId = textureIdOf(open(clips.dual));
    const EncodableMap stats = frameStats();
    EXPECT_EQ(stats.at("ok"), EncodableValue(true));
    EXPECT_EQ(stats.at("pixels"), EncodableValue(int32_t{960 * 540}));
    // The cast is needed because an encoded value compares by type too, and the session reports
    // this count as an int32_t.
    EXPECT_EQ(stats.at("nonBlackPixels"), EncodableValue(static_cast<int32_t>(NonBlackPixelsOf(shown(textureId)))));
    EXPECT_EQ(stats.at("lastFlatRenderOk"), EncodableValue(false));
    EXPECT_GT(NumberAt(stats, "avgR"), 20.0);
    ASSERT_TRUE(stats.contains("gpuInput"));
    const EncodableMap input = *stats.at("gpuInput").getIf<EncodableMap>();
    // The numbers under gpuInput are all doubles, the ok flag included, unlike the bool and
    // integers of the outer map.
    EXPECT_EQ(input.at("ok"), EncodableValue(1.0));
    EXPECT_EQ(input.at("format"), EncodableValue(103.0));
    EXPECT_EQ(input.at("width"), EncodableValue(256.0));
    EXPECT_EQ(input.at("height"), EncodableValue(256.0));
    EXPECT_EQ(input.at("arraySize"), EncodableValue(1.0));
    EXPECT_EQ(input.at("subresource"), EncodableValue(0.0));
    // The luma plane of one lens is 256 x 256, or 65,536 pixels; the check below asks for more
    // than 58,982 of them to be above black.
    EXPECT_EQ(input.at("lumaPixels"), EncodableValue(65536.0));
    // The lens picture is lit (even its black border is luma 16, above the black level).
    EXPECT_GT(NumberAt(input, "nonBlackLumaPixels"), 0.9 * 65536);
    EXPECT_GT(NumberAt(input, "avgY"), 30.0);
}

TEST_F(MainPreviewTest, ADeviceLossIsLoggedOnceAndTheNextOpenReplacesTheTexture) {
    start();
    // The back lens at 5 fps: at 1,100 ms (1,300, 1,500) its next frame is 100 ms away, so the pair
    // cannot be drawn.
    const int64_t first = textureIdOf(open(clips.front, "insta360", 0, 0, clips.slowBack));
    const std::string lossLine =
        "Native preview OpenGL ES context lost/reset during seek-dual (HRESULT 0x8253). "
        "The GPU likely reset under heavy 360 HEVC decode; all subsequent decode/stitch "
        "output is garbage until the preview session is recreated.";
    // The front frame is at 1,100 ms and the nearest later back frame at 1,200, so the draw fails
    // while the device is healthy. That gives the test a failure on demand, first without a reset
    // and then with one.
    seek(1100.0);
    EXPECT_EQ(linesStartingWith("seek gpu render failed gen=2 mode=dual hasFrontGpu=true hasBackGpu=true "
                                "frontMs=1100 backMs=1200")
                  .size(),
              1u);
    EXPECT_TRUE(linesStartingWith("Native preview OpenGL ES context").empty());
    resetStatus = kGuiltyContextReset;
    // Two failing seeks under the same reset status: both log their failed render, but the loss
    // itself is reported by the first alone.
    seek(1300.0);
    seek(1500.0);
    EXPECT_EQ(linesStartingWith("seek gpu render failed").size(), 3u);
    EXPECT_EQ(linesStartingWith("Native preview OpenGL ES context"), std::vector<std::string>{lossLine});

    // The same layout again: the lost device goes with its texture.
    const int64_t second = textureIdOf(open(clips.front, "insta360", 0, 0, clips.slowBack));
    EXPECT_NE(second, first);
    EXPECT_EQ(linesStartingWith("retired spherical texture reason=deviceLost gen=2 nextKind=dual").size(), 1u);
    // The status still says reset, so the new texture's first failed draw reports a loss again:
    // the report is made once for each open device, not once for the session.
    seek(1100.0);
    EXPECT_EQ(linesStartingWith("Native preview OpenGL ES context").size(), 2u);
}

TEST_F(MainPreviewTest, SeekLinesAreLimitedAfterTheEighth) {
    start();
    open(clips.equirect, "stitchedEquirectangular");  // the open's own seek is the first
    // With the open's own seek these make nine seeks at one moment of the clock. The first eight
    // are logged and the ninth is held back.
    for (int i = 2; i <= 9; ++i) {
        seek(100.0 * i);
    }
    EXPECT_EQ(linesStartingWith("seek gen=").size(), 8u);
    // At exactly 250 ms the line is still held back; one more millisecond lets the next one
    // through, so the limit is a strict comparison.
    hostSeconds += 0.25;
    seek(1000.0);
    EXPECT_EQ(linesStartingWith("seek gen=").size(), 8u);
    hostSeconds += 0.001;
    seek(1100.0);
    EXPECT_EQ(linesStartingWith("seek gen=").size(), 9u);
    // The number is 11 although this is only the ninth line, because seeks whose lines were held
    // back are counted too.
    EXPECT_EQ(linesStartingWith("seek gen=")
                  .back()
                  .rfind("seek gen=11 openGen=1 sourceMs=1100 playing=false "
                         "mode=equirect textureId=",
                         0),
              0u);
}

}  // namespace
}  // namespace orvelle::runner
