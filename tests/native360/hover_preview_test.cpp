#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lens_clips.h"
#include "native360/native_previews_fixture.h"
#include "native_preview/hover_mailbox.h"
#include "projection_reference.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"

namespace orvelle::runner {
namespace {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;
using orvelle::testing::waitUntil;

// GL_GUILTY_CONTEXT_RESET.
constexpr uint32_t kHoverGuiltyReset = 0x8253;

struct HoverPreviewTest : orvelle::testing::NativePreviewsFixture {
    // Replies of calls made without waiting, by call number; a reply delivered twice is counted.
    std::map<int, std::vector<MethodReply>> replies;
    int calls = 0;

    int callLater(const std::string& method, EncodableValue arguments = {}) {
        const int number = ++calls;
        replies[number];
        application->channel.invokeMethod(method, std::move(arguments), [this, number](const MethodReply& reply) {
            replies[number].push_back(reply);
        });
        return number;
    }

    bool answered(int number) { return !replies[number].empty(); }

    // The bool a "seekHover" was answered with; the test fails when it was not a bool.
    bool seekResult(int number) {
        EXPECT_TRUE(waitUntil([&] { return answered(number); }, 60000)) << "seek " << number;
        if (!answered(number)) {
            return false;
        }
        const bool* value = replies[number].front().value.getIf<bool>();
        EXPECT_NE(value, nullptr) << replies[number].front().errorCode;
        return value != nullptr && *value;
    }

    bool seekHover(double ms, double toleranceMs = 0.0) {
        return seekResult(callLater("seekHover", EncodableMap{{"sourceTimeMs", ms}, {"toleranceMs", toleranceMs}}));
    }

    MethodReply openHover(const std::string& path, const char* kind = "insta360", const std::string& paired = {}) {
        return call("openHover", EncodableMap{{"sourcePath", path}, {"sourceKind", kind}, {"pairedLensPath", paired}});
    }

    MethodReply openFlatHover(const std::string& path, EncodableMap size = {}) {
        size.emplace("sourcePath", path);
        return call("openFlatHoverVideo", size);
    }
};

TEST_F(HoverPreviewTest, EachKindShowsTheFrameAskedFor) {
    struct Case {
        const char* name;
        const std::string& path;
        const char* kind;  // nullptr: the flat hover
        std::string paired;
        double toleranceMs;
    };
    const std::vector<Case> cases{
        {"dual_two_streams", clips.dual, "insta360", {}, 0.0},
        {"dual_paired_file", clips.front, "insta360", clips.back, 80.0},
        {"dual_missing_paired_file", clips.dual, "insta360", folder.stdPath(QStringLiteral("gone.insv")), 0.0},
        {"equirect", clips.equirect, "stitchedEquirectangular", {}, 80.0},
        {"gopro_max", clips.goproMax, "goproMaxRaw", {}, 80.0},
        {"flat", clips.flat, nullptr, {}, 0.0},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodReply reply = c.kind != nullptr ? openHover(c.path, c.kind, c.paired) : openFlatHover(c.path);
        ASSERT_TRUE(reply.isSuccess()) << reply.errorCode << ": " << reply.errorMessage;
        const int64_t textureId = textureIdOf(reply);
        const int32_t width = c.kind != nullptr ? 320 : 192;
        const int32_t height = c.kind != nullptr ? 180 : 108;
        if (c.kind != nullptr) {
            EXPECT_EQ(
                reply.value,
                EncodableValue(EncodableMap{
                    {"textureId", textureId}, {"backend", "nativeGpu"}, {"sourceTimeMs", 0.0}, {"prototype", false}}));
        } else {
            EXPECT_EQ(reply.value,
                      EncodableValue(EncodableMap{
                          {"textureId", textureId}, {"backend", "nativeGpuFlatHoverSurface"}, {"sourceTimeMs", 0.0}}));
        }
        // With a tolerance the reader may stop up to 80 ms (two frames) before the target; GoPro
        // MAX reads are always exact.
        const int slack = c.toleranceMs > 0.0 && std::string(c.name) != "gopro_max" ? 2 : 0;
        EXPECT_TRUE(seekHover(500.0, c.toleranceMs));
        EXPECT_NEAR(shownFrameIndex(textureId, width, height), 15, slack);
        EXPECT_TRUE(seekHover(200.0, c.toleranceMs));
        EXPECT_NEAR(shownFrameIndex(textureId, width, height), 6, slack);
        testing::KeepPictureForViewing(shown(textureId), width, height, (std::string("hover_") + c.name).c_str());
    }
    // A clip ends: the hover shows no frame past it and keeps the last one drawn.
    EXPECT_FALSE(seekHover(60000.0));
    EXPECT_EQ(shownFrameIndex(hover->hoverTextureId(), 192, 108), 6);
    // Only slow or inexact GoPro MAX frames are logged.
    EXPECT_EQ(linesStartingWith("hover MAX exact"), std::vector<std::string>{});
}

TEST_F(HoverPreviewTest, OpensThatFindNothingToDecodeAnswerEverySeekFalse) {
    struct Case {
        const char* name;
        const std::string& path;
        const char* kind;
        std::string paired;
        const char* line;
    };
    const std::vector<Case> cases{
        // A paired file that exists but is no video: no fallback to a second stream.
        {"unreadable paired file", clips.dual, "insta360", clips.sound,
         "hover spherical open failed kind=dual source=grey_dual.mp4"},
        {"one stream, no paired file",
         clips.front,
         "insta360",
         {},
         "hover spherical open failed kind=dual source=grey_front.mp4"},
        {"sound only, equirect",
         clips.sound,
         "stitchedEquirectangular",
         {},
         "hover spherical open failed kind=equirect source=sound.wav"},
        {"sound only, flat", clips.sound, nullptr, {}, nullptr},
    };
    start();
    EXPECT_FALSE(seekHover(100.0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodReply reply = c.kind != nullptr ? openHover(c.path, c.kind, c.paired) : openFlatHover(c.path);
        ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
        EXPECT_FALSE(seekHover(500.0));
        if (c.line != nullptr) {
            EXPECT_EQ(linesStartingWith(c.line).size(), 1u);
        }
    }
    EXPECT_TRUE(call("disposeHover").isSuccess());
    EXPECT_EQ(hover->hoverTextureId(), -1);
    EXPECT_FALSE(seekHover(100.0));
}

TEST_F(HoverPreviewTest, QuickSeeksAreCoalescedToTheNewest) {
    start();
    const int64_t textureId = textureIdOf(openHover(clips.equirect, "stitchedEquirectangular"));
    ASSERT_TRUE(seekHover(100.0));
    // The worker is held while it serves a first seek; three more queue behind it.
    closeHoverGate();
    const int serving = callLater("seekHover", EncodableMap{{"sourceTimeMs", 300.0}});
    ASSERT_TRUE(waitForWorkerAtGate());
    const int first = callLater("seekHover", EncodableMap{{"sourceTimeMs", 400.0}});
    const int second = callLater("seekHover", EncodableMap{{"sourceTimeMs", 500.0}});
    const int third = callLater("seekHover", EncodableMap{{"sourceTimeMs", 600.0}});
    // Each replaced seek is answered false when the next one arrives, before the worker moves on.
    ASSERT_TRUE(waitUntil([&] { return answered(second); }));
    EXPECT_FALSE(answered(third));
    openHoverGate();
    EXPECT_TRUE(seekResult(serving));
    EXPECT_FALSE(seekResult(first));
    EXPECT_FALSE(seekResult(second));
    EXPECT_TRUE(seekResult(third));
    EXPECT_EQ(shownFrameIndex(textureId, 320, 180), 18);
}

TEST_F(HoverPreviewTest, TheViewportWaitsForTheNextSeekAndEachOpenResetsIt) {
    const std::string& sphere = orvelle::testing::LensClips::get().equirect;
    start();
    const int64_t textureId = textureIdOf(openHover(sphere, "stitchedEquirectangular"));
    ASSERT_TRUE(seekHover(500.0));
    const std::vector<uint8_t> ahead = shown(textureId);
    EXPECT_TRUE(call("setHoverViewport", EncodableMap{{"yawDeg", 90.0}}).isSuccess());
    EXPECT_EQ(shown(textureId), ahead);
    ASSERT_TRUE(seekHover(500.0));
    const std::vector<uint8_t> turned = shown(textureId);
    testing::KeepPictureForViewing(turned, 320, 180, "hover_equirect_yaw90");
    EXPECT_NE(turned, ahead);

    EXPECT_EQ(textureIdOf(openHover(sphere, "stitchedEquirectangular")), textureId);
    ASSERT_TRUE(seekHover(500.0));
    EXPECT_EQ(shown(textureId), ahead);
}

TEST_F(HoverPreviewTest, TexturesAreKeptWhileTheyFitAndRetiredNoSoonerThanHalfASecond) {
    start();
    const int64_t spherical = textureIdOf(openHover(clips.dual));
    EXPECT_EQ(textureIdOf(openHover(clips.equirect, "stitchedEquirectangular")), spherical);
    const int64_t flat = textureIdOf(openFlatHover(clips.flat, {{"width", 192}, {"height", 108}}));
    EXPECT_NE(flat, spherical);
    EXPECT_EQ(textureIdOf(openFlatHover(clips.flat, {{"width", 192.7}, {"height", 108}})), flat);
    const int64_t readback = textureIdOf(openFlatHover(clips.flat, {{"useGpuSurface", false}}));
    EXPECT_NE(readback, flat);
    const int64_t larger = textureIdOf(openFlatHover(clips.flat, {{"width", 320}, {"useGpuSurface", false}}));
    EXPECT_NE(larger, readback);
    ASSERT_TRUE(seekHover(500.0));

    EXPECT_TRUE(call("disposeHover").isSuccess());
    const int64_t reopened = textureIdOf(openHover(clips.dual));
    EXPECT_NE(reopened, larger);
    hostSeconds += 0.499;
    bridge->DrainNativePreviewQueue();
    EXPECT_TRUE(textures.isRegistered(larger));
    hostSeconds += 0.002;
    bridge->DrainNativePreviewQueue();
    EXPECT_FALSE(textures.isRegistered(larger));
    EXPECT_FALSE(textures.isRegistered(spherical));
    EXPECT_TRUE(textures.isRegistered(reopened));
    EXPECT_TRUE(seekHover(500.0));
}

TEST_F(HoverPreviewTest, ALostDeviceDropsTheReadersUntilAnOpenReplacesTheTexture) {
    start();
    const int64_t first = textureIdOf(openHover(clips.dual));
    ASSERT_TRUE(seekHover(500.0));
    resetStatus = kHoverGuiltyReset;
    EXPECT_FALSE(seekHover(600.0));
    EXPECT_FALSE(seekHover(700.0));
    EXPECT_EQ(linesStartingWith("hover device removed"),
              std::vector<std::string>{"hover device removed HRESULT 0x8253; dropping hover reader until next open"});
    EXPECT_EQ(shownFrameIndex(first, 320, 180), 15);

    const int64_t second = textureIdOf(openHover(clips.dual));
    EXPECT_NE(second, first);
    resetStatus = GL_NO_ERROR;
    EXPECT_TRUE(seekHover(600.0));
    EXPECT_EQ(shownFrameIndex(second, 320, 180), 18);
}

// Without a texture the application can show, an open is no preview: it fails and keeps nothing.
TEST_F(HoverPreviewTest, ATextureTheEngineCannotTakeFailsEveryOpenAndLeavesItClosed) {
    struct Case {
        const char* method;
        const std::string& path;
        const char* message;
    };
    const std::vector<Case> cases{
        {"openFlatVideo", clips.flat, "Native flat preview texture unavailable."},
        {"openHover", clips.dual, "Native hover preview texture unavailable."},
        {"openFlatHoverVideo", clips.flat, "Native hover preview texture unavailable."},
    };
    start(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const MethodReply reply = call(c.method, EncodableMap{{"sourcePath", c.path}});
        EXPECT_EQ(reply.errorCode, "gpu_unavailable");
        EXPECT_EQ(reply.errorMessage, c.message);
        EXPECT_EQ(reply.errorDetails, EncodableValue(EncodableMap{{"native_preview_stage", "registerTexture"}}));
    }
    EXPECT_EQ(session->mainTexture(), nullptr);
    EXPECT_EQ(hover->hoverTextureId(), -1);
    EXPECT_FALSE(seekHover(500.0));
}

// The mailbox's part of an open that finishes while newer requests arrive.
TEST(HoverMailboxSettle, ANewerOpenForAnotherSourceSupersedesTheFinishedOne) {
    struct Case {
        const char* name;
        const char* newerSource;  // nullptr: no newer open
        bool newerEquirect;
        bool settles;
    };
    const std::vector<Case> cases{
        {"nothing newer", nullptr, false, true},
        {"the same source again", "a.mp4", false, true},
        {"another source", "b.mp4", false, false},
        {"the same source as another kind", "a.mp4", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HoverMailbox mailbox;
        std::vector<std::string> answers;
        auto reply = [&answers](const char* name) {
            return std::make_unique<channels::MethodResult>([&answers, name](const MethodReply& answer) {
                const bool* value = answer.value.getIf<bool>();
                answers.push_back(std::string(name) + (value != nullptr && *value ? "=true" : "=false"));
            });
        };
        mailbox.PostHoverOpenRequest("a.mp4", "", true, false, false, nullptr);
        mailbox.PostSeek(100.0, 0.0, reply("taken"));
        HoverRequest request;
        ASSERT_TRUE(mailbox.WaitForRequest(request));
        if (c.newerSource != nullptr) {
            mailbox.PostHoverOpenRequest(c.newerSource, "", true, c.newerEquirect, false, nullptr);
        }
        mailbox.PostSeek(250.0, 80.0, reply("newer"));
        EXPECT_EQ(mailbox.SettleOpen(request), c.settles);
        if (c.settles) {
            // The newer seek is served with the finished open; the taken one is answered false.
            EXPECT_EQ(answers, std::vector<std::string>{"taken=false"});
            EXPECT_TRUE(request.seek);
            EXPECT_DOUBLE_EQ(request.targetMs, 250.0);
            EXPECT_DOUBLE_EQ(request.toleranceMs, 80.0);
            ASSERT_NE(request.seekReply, nullptr);
            request.seekReply->success(true);
            EXPECT_EQ(answers, (std::vector<std::string>{"taken=false", "newer=true"}));
        } else {
            // The newer open waits in the mailbox with its seek; the worker answers the taken one.
            request.seekReply->success(false);
            request = HoverRequest{};
            EXPECT_EQ(answers, std::vector<std::string>{"taken=false"});
            ASSERT_TRUE(mailbox.WaitForRequest(request));
            EXPECT_TRUE(request.open);
            EXPECT_EQ(request.sourcePath, c.newerSource);
            EXPECT_TRUE(request.seek);
        }
        mailbox.Stop();
    }
}

TEST_F(HoverPreviewTest, EveryReplyIsAnsweredOnceThroughARandomRunAndTheShutdown) {
    start();
    std::mt19937 random(85);
    const std::vector<std::function<int()>> steps{
        [&] {
            return callLater("openHover", EncodableMap{{"sourcePath", clips.dual}});
        },
        [&] {
            return callLater("openHover",
                             EncodableMap{{"sourcePath", clips.equirect}, {"sourceKind", "stitchedEquirectangular"}});
        },
        [&] {
            return callLater("openFlatHoverVideo", EncodableMap{{"sourcePath", clips.flat}});
        },
        [&] {
            return callLater("openHover", EncodableMap{{"sourcePath", folder.stdPath(QStringLiteral("gone"))}});
        },
        [&] { return callLater("disposeHover"); },
        [&] {
            return callLater("setHoverViewport", EncodableMap{{"yawDeg", 30.0}});
        },
        [&] {
            // Numbers the channel may carry: each reaches the reader as a time it can clamp.
            const std::vector<EncodableValue> times{std::nan(""), HUGE_VAL, -1e9, 1e300, int64_t{-7}, "500"};
            const std::vector<EncodableValue> tolerances{std::nan(""), -3.0, 1e300, int32_t{0}};
            return callLater("seekHover", EncodableMap{{"sourceTimeMs", times[random() % times.size()]},
                                                       {"toleranceMs", tolerances[random() % tolerances.size()]}});
        },
        [&] {
            return callLater("seekHover", EncodableMap{{"sourceTimeMs", static_cast<double>(random() % 2500)},
                                                       {"toleranceMs", 80.0}});
        },
    };
    for (int i = 0; i < 300; ++i) {
        // Seeks most often; sometimes the UI thread lets replies in.
        const size_t pick = random() % (steps.size() + 2);
        steps[std::min(pick, steps.size() - 1)]();
        if (random() % 8 == 0) {
            orvelle::testing::drainEvents();
        }
    }
    // On a busy machine the random order can leave every seek superseded before it rendered; one
    // open and seek waited for shows the bridge still renders after the run.
    textureIdOf(openFlatHover(clips.flat));
    EXPECT_TRUE(seekHover(500.0, 80.0)) << "no frame after the random run";
    bridge->shutDown();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& [number, got] : replies) {
                if (got.empty()) {
                    return false;
                }
            }
            return true;
        },
        60000));
    int rendered = 0;
    for (const auto& [number, got] : replies) {
        ASSERT_EQ(got.size(), 1u) << "call " << number;
        EXPECT_NE(got.front().errorCode, "no_reply") << "call " << number;
        const bool* value = got.front().value.getIf<bool>();
        rendered += value != nullptr && *value ? 1 : 0;
    }
    EXPECT_GT(rendered, 0);
}

// Camera footage keeps seconds between key frames: a grey equirect clip of 12 s with one key
// frame, at its start, so every target is a long decode away from it.
struct LongRunHoverTest : HoverPreviewTest {
    static constexpr int32_t kWidth = 320;
    static constexpr int32_t kHeight = 180;
    std::string longRun = makeFfmpegClip(
        folder, "grey_long_run.mp4",
        {"-f", "lavfi", "-i",
         "color=c=black:s=256x128:r=30:d=12,format=yuv420p,geq=lum='16+mod(N*8,256)*219/255':cb=128:cr=128", "-c:v",
         "libx264", "-preset", "ultrafast", "-g", "360", "-pix_fmt", "yuv420p"});

    int64_t openLongRun() {
        const MethodReply reply = openHover(longRun, "stitchedEquirectangular");
        EXPECT_TRUE(reply.isSuccess()) << reply.errorCode;
        return textureIdOf(reply);
    }

    // Waits until the texture shows `frame` (the grey clips tell frames apart modulo 32).
    bool showsFrame(int64_t textureId, int frame, int slack = 0) {
        return waitUntil(
            [&] { return std::abs(shownFrameIndex(textureId, kWidth, kHeight) - frame % 32) <= slack; }, 60000);
    }
};

TEST_F(LongRunHoverTest, TargetsFarFromTheKeyFrameShowTheirOwnPicture) {
    struct Step {
        const char* name;
        double targetMs;
        double toleranceMs;
        int frame;  // the picture that must end up shown
        int slack;  // pictures it may stop short of it within the tolerance
    };
    // In order, each from where the one before left the decoder.
    const std::vector<Step> steps{
        {"exact_deep_in_the_run", 11000.0, 0.0, 330, 0},
        {"forward_with_tolerance", 11500.0, 80.0, 345, 2},
        {"back_to_a_picture_shown", 11000.0, 0.0, 330, 0},
        {"far_back_exact", 4000.0, 0.0, 120, 0},
        {"near_the_key_frame", 200.0, 0.0, 6, 0},
    };
    start();
    const int64_t textureId = openLongRun();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(seekHover(step.targetMs, step.toleranceMs));
        EXPECT_TRUE(showsFrame(textureId, step.frame, step.slack))
            << "shows " << shownFrameIndex(textureId, kWidth, kHeight);
    }
    testing::KeepPictureForViewing(shown(textureId), kWidth, kHeight, "hover_long_run");
    EXPECT_EQ(linesStartingWith("LensReader exact GPU decode did not reach"), std::vector<std::string>{});
}

TEST_F(LongRunHoverTest, ANewerSeekTakesOverALongDecode) {
    start();
    const int64_t textureId = openLongRun();
    // The first is answered with its own picture, or false when it gave way to the second (or the
    // second replaced it before the worker took it); the second ends on its own picture.
    const int far = callLater("seekHover", EncodableMap{{"sourceTimeMs", 11000.0}});
    const int near = callLater("seekHover", EncodableMap{{"sourceTimeMs", 6000.0}});
    EXPECT_TRUE(seekResult(near));
    EXPECT_TRUE(waitUntil([&] { return answered(far); }, 60000));
    EXPECT_EQ(replies[far].size(), 1u);
    EXPECT_EQ(replies[near].size(), 1u);
    EXPECT_TRUE(showsFrame(textureId, 180));
    // The clip's end: past it the seek is answered false.
    EXPECT_FALSE(seekHover(13000.0));
}

// Whatever the decoder passes on its way to a target deep in a run between key frames (the key
// frame, each step's picture, where a read that gave way stopped) is of another moment: the texture
// shows only pictures of the times asked for, and a seek answered true shows its own picture.
TEST_F(LongRunHoverTest, OnlyTheAskedMomentsPicturesReachTheTexture) {
    struct Kind {
        const char* name;
        const char* kind;  // nullptr: the flat hover
        int32_t width, height;
    };
    const std::vector<Kind> kinds{
        {"equirect", "stitchedEquirectangular", kWidth, kHeight},
        {"flat", nullptr, 192, 108},
    };
    struct Seek {
        double targetMs;
        double toleranceMs;
        int frame;  // the asked moment's picture
        int slack;  // pictures before it the tolerance lets stand for it
    };
    start();
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const MethodReply reply = kind.kind != nullptr ? openHover(longRun, kind.kind) : openFlatHover(longRun);
        ASSERT_TRUE(reply.isSuccess()) << reply.errorCode;
        const int64_t textureId = textureIdOf(reply);
        auto frameShown = [&] { return shownFrameIndex(textureId, kind.width, kind.height); };
        // The grey clips tell pictures apart modulo 32: each asked picture's residue, with its
        // slack, is one no other asked picture and not the key frame's (0) has.
        auto isOf = [](int shown, const Seek& seek) {
            for (int before = 0; before <= seek.slack; ++before) {
                if (shown == (seek.frame - before) % 32) {
                    return true;
                }
            }
            return false;
        };
        std::vector<int> seen;
        textures.setFrameAvailableListener(textureId, [&] { seen.push_back(frameShown()); });
        // Each answer's picture, read when the answer arrives.
        std::map<int, int> shownAtAnswer;
        auto seekLater = [&](const Seek& seek) {
            const int number = ++calls;
            replies[number];
            application->channel.invokeMethod(
                "seekHover", EncodableMap{{"sourceTimeMs", seek.targetMs}, {"toleranceMs", seek.toleranceMs}},
                [&, number](const MethodReply& answer) {
                    shownAtAnswer[number] = frameShown();
                    replies[number].push_back(answer);
                });
            return number;
        };

        // Long decodes from the key frame and on from the position, exact and with a tolerance.
        const std::vector<Seek> alone{{11000.0, 0.0, 330, 0}, {4000.0, 0.0, 120, 0}, {9500.0, 80.0, 285, 2}};
        for (const Seek& seek : alone) {
            SCOPED_TRACE(seek.targetMs);
            const int number = seekLater(seek);
            ASSERT_TRUE(seekResult(number));
            EXPECT_TRUE(isOf(shownAtAnswer[number], seek)) << "shows " << shownAtAnswer[number];
        }
        // A newer seek arrives while the worker decodes the one it took, far from the key frame:
        // the one taken gives way without drawing, the newer one shows its own picture. Opened
        // afresh first: the flat hover keeps copies of what the decodes above passed, 2700 ms
        // among them, which would serve the one taken without decoding.
        const MethodReply again = kind.kind != nullptr ? openHover(longRun, kind.kind) : openFlatHover(longRun);
        ASSERT_TRUE(again.isSuccess()) << again.errorCode;
        ASSERT_EQ(textureIdOf(again), textureId);
        const Seek taken{2700.0, 0.0, 81, 0};
        const Seek newer{7000.0, 0.0, 210, 0};
        closeHoverGate();
        const int takenNumber = seekLater(taken);
        ASSERT_TRUE(waitForWorkerAtGate());
        const int newerNumber = seekLater(newer);
        ASSERT_TRUE(waitUntil([&] { return bridge->hoverMailbox().RequestWaiting(); }));
        openHoverGate();
        EXPECT_TRUE(seekResult(newerNumber));
        EXPECT_TRUE(isOf(shownAtAnswer[newerNumber], newer)) << "shows " << shownAtAnswer[newerNumber];
        EXPECT_FALSE(seekResult(takenNumber));
        EXPECT_TRUE(isOf(frameShown(), newer)) << "shows " << frameShown();

        textures.setFrameAvailableListener(textureId, {});
        for (const int shown : seen) {
            const bool asked = std::any_of(alone.begin(), alone.end(), [&](const Seek& seek) { return isOf(shown, seek); });
            EXPECT_TRUE(asked || isOf(shown, newer)) << "a picture of another moment: " << shown;
        }
        EXPECT_FALSE(seen.empty());
    }
}

}  // namespace
}  // namespace orvelle::runner
