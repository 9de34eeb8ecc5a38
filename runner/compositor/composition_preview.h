#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "channels/method_channel.h"
#include "compositor/composition_session.h"
#include "compositor/host_seconds.h"
#include "compositor/main_thread_work_queue.h"
#include "compositor/media_probe_workers.h"
#include "main/window_service.h"

namespace orvelle::runner {

// What the composition preview is built from besides the window; tests pass their own.
struct CompositionPreviewOptions {
    std::unique_ptr<CompositionSessionFactory> sessions;
    HostSecondsSource hostSeconds = HostSeconds;
    std::function<void(std::string_view)> log;  // empty: CompositionLog
};

// The native end of "orvelle/composition_preview": at most one composition session at a time, the
// numbering of sessions, and the work queue through which the compositor's threads hand work to
// the UI thread (the queue's wake posts DrainMainThreadWork through the window's UiThreadPoster).
//
// UI thread only, except the queue (see MainThreadWorkQueue).
class CompositionPreview final : public WindowService {
public:
    static constexpr const char* channelName = "orvelle/composition_preview";

    CompositionPreview(const WindowServiceContext& context, CompositionPreviewOptions options);
    ~CompositionPreview() override;

    CompositionPreview(const CompositionPreview&) = delete;
    CompositionPreview& operator=(const CompositionPreview&) = delete;

    // Disposes the session, shuts the queue down (queued tasks are dropped, shutdown handlers run
    // now) and closes the channel. Runs once; the destructor runs it when nobody did.
    void shutDown() override;

    // Once per wake: notes a stall of the UI thread while a session exists, then drains the queue.
    void DrainMainThreadWork();

    const std::shared_ptr<MainThreadWorkQueue>& queue() const { return queue_; }

private:
    struct WakeTarget;

    void HandleCompositionCall(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result);
    void HandleOpen(const channels::EncodableValue& arguments, channels::MethodResult& result);
    void HandleDispose(const channels::EncodableValue& arguments);
    void HandleUpdatePlan(const channels::EncodableValue& arguments, std::unique_ptr<channels::MethodResult> result);
    void HandOverPlan(CompositionPlanPtr plan, uint64_t ticket, int32_t sessionId, channels::MethodResult& reply);
    void HandleProbeMedia(const channels::EncodableValue& arguments, std::unique_ptr<channels::MethodResult> result);
    void HandleDebugDumpFrame(const channels::EncodableValue& arguments, channels::MethodResult& result);
    void DisposeSession();
    void Log(const std::string& line) const;

    CompositionPreviewOptions options_;
    std::shared_ptr<MainThreadWorkQueue> queue_;
    // Lets the wake reach this object from any thread while it lives, and nothing afterwards.
    std::shared_ptr<WakeTarget> wakeTarget_;
    std::shared_ptr<channels::MethodChannel> channel_;
    std::unique_ptr<CompositionSession> session_;
    // Joined at shutdown; a probe still running then gives up and its answer is dropped.
    MediaProbeWorkers probes_{4};
    // One thread, so plans are read in the order they came; joined at shutdown.
    MediaProbeWorkers planReader_{1};
    // Of the newest plan sent to the reader, which the reader's thread reads too.
    std::shared_ptr<std::atomic<uint64_t>> lastPlanTicket_ = std::make_shared<std::atomic<uint64_t>>(0);
    uint64_t handedPlanTicket_ = 0;  // of the newest plan handed to a session
    int32_t currentSessionId_ = 0;  // of session_
    int32_t nextSessionId_ = 1;
    double lastDrainSeconds_ = -1.0;
    bool shutDown_ = false;
};

// The window's factory of the composition preview: sessions on the GPU once the application has a
// texture registrar (ProgramCompositionSessions), else every open is unavailable.
std::unique_ptr<WindowService> makeCompositionPreview(const WindowServiceContext& context);

}  // namespace orvelle::runner
