#pragma once

#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gpu/egl_device.h"
#include "grey_frame_clips.h"
#include "native360/bridge_fixture.h"
#include "support/event_loop.h"
#include "native_preview/hover_preview_session.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_preview_log.h"
#include "native_preview/program_native_preview.h"

namespace orvelle::testing {

// The real bridge with the program's main and hover previews behind the channel, on EGL
// surfaceless. The test holds the previews' steady clock (nanoseconds, advanced only by the
// playback thread's waits, one tick at a time), their device factory, the reset status their
// device reports and their log lines.
struct NativePreviewsFixture : NativeBridgeFixture {
    static constexpr int64_t kClockStartNs = 100'000'000'000;

    const GreyFrameClips& clips = GreyFrameClips::get();
    std::atomic<int64_t> clockNs{kClockStartNs};
    // While set, the playback thread's waits go no further than this (until a pause is logged), so
    // a test thread starved on a busy machine cannot miss the ticks it is counting.
    std::atomic<int64_t> clockLimitNs{std::numeric_limits<int64_t>::max()};
    std::atomic<bool> failDevices{false};
    std::atomic<uint32_t> resetStatus{GL_NO_ERROR};
    std::mutex linesMutex;
    std::vector<std::string> lines;
    std::shared_ptr<runner::MainPreviewSession> session;
    std::shared_ptr<runner::HoverPreviewSession> hover;
    std::mutex gateMutex;
    std::condition_variable gateSignal;
    bool gateClosed = false;
    bool workerAtGate = false;

    // The bridge's shutdown disposes both previews, whose lines land here: before the lines go.
    ~NativePreviewsFixture() override { bridge.reset(); }

    runner::GpuAdapter adapter() {
        return [this](int32_t& result) -> std::shared_ptr<runner::gpu::EglDevice> {
            if (failDevices.load()) {
                result = static_cast<int32_t>(0x887A0005u);
                return nullptr;
            }
            return runner::gpu::EglDevice::Create(result, runner::gpu::EglContextRobustness::resetNotification);
        };
    }

    void keepLine(const std::string& line) {
        if (line.rfind("pause ", 0) == 0) {
            clockLimitNs.store(std::numeric_limits<int64_t>::max());
        }
        runner::NativePreviewLog(line);
        const std::lock_guard lock(linesMutex);
        lines.push_back(line);
    }

    double clockSeconds() const { return static_cast<double>(clockNs.load()) / 1e9; }

    void start(bool withRegistrar = true) {
        runner::MainPreviewSessionOptions options;
        options.adapter = adapter();
        options.clock = [this] { return clockSeconds(); };
        options.resetStatus = [this] { return resetStatus.load(); };
        options.log = [this](const std::string& line) { keepLine(line); };
        // A tick's wait moves the clock to its deadline; the short real sleep lets the test thread
        // in between ticks.
        options.sleepUntil = [this](int64_t deadlineNs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            while (deadlineNs > clockLimitNs.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            int64_t now = clockNs.load();
            while (now < deadlineNs && !clockNs.compare_exchange_weak(now, deadlineNs)) {
            }
        };
        session = std::make_shared<runner::MainPreviewSession>(std::move(options));
        runner::HoverPreviewOptions hoverOptions;
        hoverOptions.adapter = adapter();
        hoverOptions.clock = [this] { return hoverClockSeconds(); };
        hoverOptions.resetStatus = [this] { return resetStatus.load(); };
        hoverOptions.log = [this](const std::string& line) { keepLine(line); };
        hover = std::make_shared<runner::HoverPreviewSession>(std::move(hoverOptions));
        runner::InstallMainPreviewHandlers(handlers, session);
        runner::InstallHoverPreviewHandlers(handlers, hover);
        if (withRegistrar) {
            build();
        } else {
            runner::NativePreviewBridgeOptions bridgeOptions;
            bridgeOptions.handlers = handlers;
            bridgeOptions.hostSeconds = [this] { return hostSeconds; };
            bridge = runner::RegisterNativePreviewChannel({application->messenger, application->poster},
                                                          std::move(bridgeOptions));
        }
    }

    // The hover worker reads its clock once, at the start of each frame it serves: a test can hold
    // the worker there to queue requests behind it.
    double hoverClockSeconds() {
        std::unique_lock lock(gateMutex);
        workerAtGate = true;
        gateSignal.notify_all();
        gateSignal.wait(lock, [this] { return !gateClosed; });
        return clockSeconds();
    }
    void closeHoverGate() {
        const std::lock_guard lock(gateMutex);
        gateClosed = true;
        workerAtGate = false;
    }
    // Lets the UI thread deliver the calls made meanwhile.
    bool waitForWorkerAtGate() {
        return waitUntil([this] {
            const std::lock_guard lock(gateMutex);
            return workerAtGate;
        });
    }
    void openHoverGate() {
        const std::lock_guard lock(gateMutex);
        gateClosed = false;
        gateSignal.notify_all();
    }

    static int64_t textureIdOf(const channels::MethodReply& reply) {
        const auto* map = reply.value.getIf<channels::EncodableMap>();
        const auto found = map != nullptr ? map->find("textureId") : channels::EncodableMap::const_iterator();
        const int64_t* id = map != nullptr && found != map->end() ? found->second.getIf<int64_t>() : nullptr;
        if (id == nullptr) {
            ADD_FAILURE() << "no texture in the reply: " << reply.errorCode << " " << reply.errorMessage;
            return -1;
        }
        return *id;
    }

    // What the engine shows of the texture: RGBA rows top-down.
    std::vector<uint8_t> shown(int64_t textureId) {
        const auto frame = textures.newestFrame(textureId);
        return frame ? frame->rgba : std::vector<uint8_t>{};
    }

    // The frame a grey clip's picture shows at its centre.
    int shownFrameIndex(int64_t textureId, int32_t width, int32_t height) {
        return GreyFrameIndexAt(shown(textureId), width, width / 2, height / 2);
    }

    std::vector<std::string> linesStartingWith(const std::string& prefix) {
        const std::lock_guard lock(linesMutex);
        std::vector<std::string> found;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
        return found;
    }
};

}  // namespace orvelle::testing
