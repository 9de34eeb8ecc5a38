// The main preview's opens read their source away from the UI thread: a source that takes long to
// open (a slow disk, a network mount) leaves the window free, and whatever ends the preview while
// the open waits leaves nothing behind for the late answer to touch.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/egl_device.h"
#include "grey_frame_clips.h"
#include "native360/bridge_fixture.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/program_native_preview.h"
#include "support/event_loop.h"

namespace orvelle::runner {
namespace {

using channels::EncodableMap;
using channels::MethodReply;

// The real bridge and session behind the channel; every reader open of the session waits at a
// gate the test opens, then opens the real clip.
struct HeldOpenTest : orvelle::testing::NativeBridgeFixture {
    const orvelle::testing::GreyFrameClips& clips = orvelle::testing::GreyFrameClips::get();
    const std::thread::id uiThread = std::this_thread::get_id();
    std::shared_ptr<MainPreviewSession> session;

    std::mutex gateMutex;
    std::condition_variable gateSignal;
    bool gateClosed = true;
    int readersAtGate = 0;
    int readersOpened = 0;
    bool openedOnUiThread = false;

    ~HeldOpenTest() override {
        openGate();
        // The open threads use the gate: they finish before it goes.
        EXPECT_TRUE(orvelle::testing::waitUntil([this] { return gateIdle(); }));
        bridge.reset();
    }

    void start() {
        MainPreviewSessionOptions options;
        options.adapter = [](int32_t& result) {
            return gpu::EglDevice::Create(result, gpu::EglContextRobustness::resetNotification);
        };
        options.log = [](const std::string&) {};
        options.openReader = [this](LensReader& reader, const std::string& path, int32_t streamIndex) {
            if (std::this_thread::get_id() == uiThread) {
                // Held here, the window would wait for ever: note it and let the open through.
                const std::lock_guard lock(gateMutex);
                openedOnUiThread = true;
            } else {
                std::unique_lock lock(gateMutex);
                ++readersAtGate;
                gateSignal.wait(lock, [this] { return !gateClosed; });
            }
            const bool opened = reader.Open(path, streamIndex);
            const std::lock_guard lock(gateMutex);
            ++readersOpened;
            return opened;
        };
        session = std::make_shared<MainPreviewSession>(std::move(options));
        InstallMainPreviewHandlers(handlers, session);
        build();
    }

    void openGate() {
        const std::lock_guard lock(gateMutex);
        gateClosed = false;
        gateSignal.notify_all();
    }
    bool gateIdle() {
        const std::lock_guard lock(gateMutex);
        return readersOpened >= readersAtGate;
    }
    int atGate() {
        const std::lock_guard lock(gateMutex);
        return readersAtGate;
    }

    // Sends the call without waiting for its reply.
    std::shared_ptr<std::optional<MethodReply>> send(const std::string& method, EncodableMap arguments) {
        auto reply = std::make_shared<std::optional<MethodReply>>();
        application->channel.invokeMethod(method, std::move(arguments),
                                          [reply](const MethodReply& answer) { *reply = answer; });
        return reply;
    }

    EncodableMap flatArguments(const std::string& path) { return EncodableMap{{"sourcePath", path}}; }
    EncodableMap equirectArguments() {
        return EncodableMap{
            {"assetId", "a1"}, {"sourcePath", clips.equirect}, {"sourceKind", "stitchedEquirectangular"}};
    }
};

TEST_F(HeldOpenTest, AHeldOpenLeavesTheWindowFreeAndAnswersWhenItsReaderHasOpened) {
    struct Case {
        const char* name;
        const char* method;
        std::function<EncodableMap(HeldOpenTest&)> arguments;
        const char* backend;  // empty: the open fails with `errorCode`
        const char* errorCode;
    };
    const std::vector<Case> cases = {
        {"flat", "openFlatVideo", [](HeldOpenTest& t) { return t.flatArguments(t.clips.flat); },
         "nativeGpuFlatReadback", ""},
        {"flat without video", "openFlatVideo", [](HeldOpenTest& t) { return t.flatArguments(t.clips.sound); }, "",
         "decoder_unavailable"},
        {"equirect", "open", [](HeldOpenTest& t) { return t.equirectArguments(); }, "nativeGpuEquirect", ""},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard lock(gateMutex);
            gateClosed = true;
        }
        const int before = atGate();
        const auto reply = send(c.method, c.arguments(*this));
        ASSERT_TRUE(orvelle::testing::waitUntil([&] { return atGate() > before; }));
        // The window goes on answering while the source is still opening.
        EXPECT_TRUE(call("capabilities").isSuccess());
        EXPECT_TRUE(call("seek", EncodableMap{{"sourceTimeMs", 0.0}}).isSuccess());
        orvelle::testing::drainEvents();
        EXPECT_FALSE(reply->has_value());
        EXPECT_TRUE(session->openPending());

        openGate();
        ASSERT_TRUE(orvelle::testing::waitUntil([&] { return reply->has_value(); }));
        EXPECT_FALSE(session->openPending());
        if (*c.backend != '\0') {
            ASSERT_TRUE((*reply)->isSuccess()) << (*reply)->errorCode << " " << (*reply)->errorMessage;
            const auto* map = (*reply)->value.getIf<EncodableMap>();
            ASSERT_NE(map, nullptr);
            const auto* backend = map->at("backend").getIf<std::string>();
            EXPECT_EQ(backend != nullptr ? *backend : "", c.backend);
            const auto* id = map->at("textureId").getIf<int64_t>();
            const int64_t textureId = id != nullptr ? *id : -1;
            EXPECT_EQ(textureId, session->mainTextureId());
            const auto frame = textures.newestFrame(textureId);
            EXPECT_TRUE(frame != nullptr && !frame->rgba.empty());
        } else {
            EXPECT_EQ((*reply)->errorCode, c.errorCode);
            EXPECT_EQ(session->mainTextureId(), -1);
        }
    }
    const std::lock_guard lock(gateMutex);
    EXPECT_FALSE(openedOnUiThread);
}

TEST_F(HeldOpenTest, WhatEndsThePreviewDuringAHeldOpenDropsItsLateAnswer) {
    struct Case {
        const char* name;
        const char* method;
        std::function<void(HeldOpenTest&)> end;
        bool windowGone;
    };
    const std::vector<Case> cases = {
        {"dispose", "openFlatVideo", [](HeldOpenTest& t) { EXPECT_TRUE(t.call("dispose").isSuccess()); }, false},
        {"dispose of a 360 open", "open", [](HeldOpenTest& t) { EXPECT_TRUE(t.call("dispose").isSuccess()); },
         false},
        {"another open", "openFlatVideo",
         [](HeldOpenTest& t) { t.send("openFlatVideo", t.flatArguments(t.clips.flat)); }, false},
        {"the bridge shut down", "openFlatVideo", [](HeldOpenTest& t) { t.bridge.reset(); }, true},
        {"the window torn down", "openFlatVideo",
         [](HeldOpenTest& t) {
             t.application->poster.clear();
             t.bridge.reset();
         },
         true},
    };
    // The window's teardown comes last: nothing is answered after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const std::lock_guard lock(gateMutex);
            gateClosed = true;
        }
        if (bridge == nullptr) {
            start();
        }
        const int before = atGate();
        const auto reply = send(c.method, std::string(c.method) == "open" ? equirectArguments()
                                                                          : flatArguments(clips.flat));
        ASSERT_TRUE(orvelle::testing::waitUntil([&] { return atGate() > before; }));
        std::shared_ptr<MainPreviewSession> kept = session;
        c.end(*this);
        if (c.windowGone) {
            // The session goes with its bridge while its reader is still opening.
            kept.reset();
            session.reset();
        } else {
            // The superseded caller hears at once that its open has no answer.
            ASSERT_TRUE(orvelle::testing::waitUntil([&] { return reply->has_value(); }));
            EXPECT_FALSE((*reply)->isSuccess());
        }
        openGate();
        ASSERT_TRUE(orvelle::testing::waitUntil([this] { return gateIdle(); }));
        orvelle::testing::drainEvents();
        if (!c.windowGone) {
            if (std::string(c.name) == "another open") {
                ASSERT_TRUE(orvelle::testing::waitUntil([&] { return !kept->openPending(); }));
                EXPECT_GE(kept->mainTextureId(), 0);
            } else {
                EXPECT_FALSE(kept->openPending());
                EXPECT_EQ(kept->mainTextureId(), -1);
                EXPECT_EQ(kept->mainTexture(), nullptr);
            }
            // The preview opens again as if nothing had been pending.
            const MethodReply again = call("openFlatVideo", flatArguments(clips.flat));
            EXPECT_TRUE(again.isSuccess()) << again.errorCode << " " << again.errorMessage;
        }
    }
}

}  // namespace
}  // namespace orvelle::runner
