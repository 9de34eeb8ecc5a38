#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native_preview/model/method_channel_native_preview_backend.h"
#include "native_preview/native_preview_bridge.h"
#include "native360/bridge_fixture.h"
#include "support/event_loop.h"
#include "support/process_support.h"

using orvelle::MethodChannelNativePreviewBackend;
using orvelle::channels::EncodableMap;
using orvelle::channels::EncodableValue;
using orvelle::channels::MethodCall;
using orvelle::channels::MethodReply;
using orvelle::channels::MethodResult;
using orvelle::testing::awaitFuture;
using orvelle::testing::waitUntil;
namespace runner = orvelle::runner;

namespace {

struct QueueFixture : orvelle::testing::NativeBridgeFixture {
    // The "exportProgress" events the application receives, as they arrive.
    std::vector<EncodableValue> events;
    void listenForEvents() {
        application->channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "exportProgress") {
                events.push_back(call.arguments);
            }
            result->success();
        });
    }
};

EncodableValue progressEvent(const char* path, double progress, const char* mode) {
    return EncodableMap{{"outputPath", path}, {"progress", progress}, {"mode", mode}};
}

TEST_F(QueueFixture, ProgressIsClampedAndSentInOrderAfterOneWake) {
    build();
    listenForEvents();
    std::thread job([queue = bridge->queue()] {
        queue->EnqueueExportProgress("/out/a.mp4", 0.25, "d3d_nv12");
        queue->EnqueueExportProgress("/out/a.mp4", 1.7, "d3d_nv12");
        queue->EnqueueExportProgress("/out/a.mp4", -0.2, "cpu_bgra");
    });
    job.join();
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (std::vector<EncodableValue>{progressEvent("/out/a.mp4", 0.25, "d3d_nv12"),
                                                   progressEvent("/out/a.mp4", 1.0, "d3d_nv12"),
                                                   progressEvent("/out/a.mp4", 0.0, "cpu_bgra")}));
    // Later wakes find the queue empty and send nothing twice.
    orvelle::testing::drainEvents();
    EXPECT_EQ(events.size(), 3u);

    // After shutdown the job's events are dropped.
    bridge->shutDown();
    bridge->EnqueueExportProgress("/out/a.mp4", 0.5, "cpu_bgra");
    orvelle::testing::drainEvents();
    EXPECT_EQ(events.size(), 3u);
}

TEST_F(QueueFixture, TexturesAreUnregisteredOnceDueAndAllAtShutdown) {
    build();
    const int64_t first = textures.registerTexture();
    const int64_t second = textures.registerTexture();
    const int64_t third = textures.registerTexture();
    const int64_t kept = textures.registerTexture();
    const auto registered = [&] {
        std::vector<int64_t> ids;
        for (const int64_t id : {first, second, third, kept}) {
            if (textures.isRegistered(id)) {
                ids.push_back(id);
            }
        }
        return ids;
    };

    bridge->ReleaseTextureLater(first, nullptr);
    hostSeconds = 100.3;
    bridge->ReleaseTextureLater(second, nullptr);
    hostSeconds = 100.4999;
    bridge->DrainNativePreviewQueue();
    EXPECT_EQ(registered(), (std::vector<int64_t>{first, second, third, kept}));
    hostSeconds = 100.5;
    bridge->DrainNativePreviewQueue();
    EXPECT_EQ(registered(), (std::vector<int64_t>{second, third, kept}));

    // The release timer drains by itself once the clock has passed the due time.
    hostSeconds = 100.8;
    ASSERT_TRUE(waitUntil([&] { return !textures.isRegistered(second); }));

    // Shutdown does not wait for the due time.
    bridge->ReleaseTextureLater(third, nullptr);
    hostSeconds = 100.9;
    bridge->shutDown();
    EXPECT_EQ(registered(), std::vector<int64_t>{kept});
}

// A hover worker that holds the first seek until shutdown asks it to stop.
TEST_F(QueueFixture, ASupersededOrStrandedSeekHoverAnswersFalse) {
    std::atomic<int> served{0};
    std::atomic<bool> holding{false};
    std::vector<double> tolerances;  // of the served seeks, written by the worker while the test waits
    handlers.serveHoverRequest = [&](runner::NativePreviewBridge& self, runner::HoverRequest& request) {
        ++served;
        if (request.targetMs == 1.0) {
            holding = true;
            while (!self.hoverMailbox().StopRequested()) {
                std::this_thread::yield();
            }
            return;  // left unanswered: the worker answers false
        }
        tolerances.push_back(request.toleranceMs);
        request.seekReply->success(request.targetMs == 5.0);
    };
    build();
    MethodChannelNativePreviewBackend client(application->messenger);

    // A served seek answers what the worker rendered; a negative tolerance is 0.
    EXPECT_TRUE(awaitFuture(client.seekHover(5.0, 40.0)));
    EXPECT_EQ(application->call("seekHover", EncodableMap{{"sourceTimeMs", 6}, {"toleranceMs", -3.0}}).value,
              EncodableValue(false));
    EXPECT_EQ(tolerances, (std::vector<double>{40.0, 0.0}));

    auto held = client.seekHover(1.0);
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    auto superseded = client.seekHover(2.0);
    auto stranded = client.seekHover(3.0);
    EXPECT_FALSE(awaitFuture(superseded));
    bridge->shutDown();
    EXPECT_FALSE(awaitFuture(stranded));
    EXPECT_FALSE(awaitFuture(held));
    EXPECT_EQ(served.load(), 3);
}

// An export job that ends after the window is gone: it holds the queue, never the bridge, and its
// reply goes through the poster's shared slot, never the destroyed poster. The sanitizer build
// would see any use of the freed objects.
TEST_F(QueueFixture, AJobThatOutlivesTheWindowTouchesNothingOfIt) {
    std::promise<void> windowGone;
    std::thread job;
    handlers.exportBaseVideo = [&](runner::NativePreviewBridge& self, runner::ExportArguments arguments,
                                   runner::NativePreviewHandlers::PendingResult result) {
        job = std::thread([queue = self.queue(), outputPath = arguments.outputPath, result = std::move(result),
                           gone = windowGone.get_future()]() mutable {
            queue->EnqueueExportProgress(outputPath, 0.5, "d3d_nv12");
            gone.wait();
            queue->EnqueueExportProgress(outputPath, 1.0, "d3d_nv12");
            result->success();
            result.reset();
        });
    };
    build();
    auto client = std::make_unique<MethodChannelNativePreviewBackend>(application->messenger);
    std::vector<double> progress;
    orvelle::NativeSphericalExportRequest request;
    request.sourcePath = source;
    request.outputPath = folder.stdPath(QStringLiteral("base.mp4"));
    auto exported = client->exportBaseVideo(request, [&](double value) { progress.push_back(value); });
    ASSERT_TRUE(waitUntil([&] { return progress.size() == 1; }));
    EXPECT_EQ(progress, std::vector<double>{0.5});
    EXPECT_FALSE(exported.isFinished());

    // The window's teardown: poster cleared, the bridge shut down and destroyed, then the
    // application's end, the messenger and the poster.
    application->poster.clear();
    bridge.reset();
    client.reset();
    application.reset();
    windowGone.set_value();
    job.join();
    orvelle::testing::drainEvents();
    EXPECT_EQ(progress, std::vector<double>{0.5});
}

}  // namespace
