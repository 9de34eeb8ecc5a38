#include "compositor/composition_preview.h"

#include <limits>
#include <mutex>
#include <utility>

#include "channels/ui_thread_poster.h"
#include "compositor/composition_call_arguments.h"
#include "compositor/composition_plan_reader.h"
#include "compositor/frame_dump.h"
#include "compositor/media_probe.h"
#include "compositor/program_composition_sessions.h"
#include "media/native_log.h"

namespace orvelle::runner {

namespace {

// A gap between two drains above this, while a session runs (and so posts positions about 30
// times a second), means the UI thread did not process messages for that long.
constexpr double kStallThresholdMs = 150.0;

void sendPositionEvent(const std::weak_ptr<channels::MethodChannel>& weakChannel, int32_t sessionId, int64_t timelineUs,
                       bool playing) {
    if (const auto channel = weakChannel.lock()) {
        channel->invokeMethod(
            "position",
            channels::EncodableMap{{"sessionId", sessionId}, {"timelineUs", timelineUs}, {"playing", playing}});
    }
}

}  // namespace

// The wake's way back to the preview: the poster and the preview while both live, cleared at
// shutdown under the mutex, so a thread that wakes late posts nothing through a poster that may
// be gone.
struct CompositionPreview::WakeTarget {
    std::mutex mutex;  // guards poster and preview
    channels::UiThreadPoster* poster = nullptr;
    CompositionPreview* preview = nullptr;
};

CompositionPreview::CompositionPreview(const WindowServiceContext& context, CompositionPreviewOptions options)
    : options_(std::move(options)),
      queue_(std::make_shared<MainThreadWorkQueue>()),
      wakeTarget_(std::make_shared<WakeTarget>()),
      channel_(
          std::make_shared<channels::MethodChannel>(context.messenger, channels::ChannelSide::native, channelName)) {
    if (!options_.sessions) {
        options_.sessions = std::make_unique<UnavailableCompositionSessionFactory>();
    }
    if (!options_.hostSeconds) {
        options_.hostSeconds = HostSeconds;
    }
    wakeTarget_->poster = &context.poster;
    wakeTarget_->preview = this;
    queue_->SetWake([weakTarget = std::weak_ptr<WakeTarget>(wakeTarget_)] {
        const auto target = weakTarget.lock();
        if (!target) {
            return;
        }
        const std::lock_guard lock(target->mutex);
        if (!target->poster) {
            return;
        }
        target->poster->post([weakTarget] {
            const auto drainTarget = weakTarget.lock();
            if (!drainTarget) {
                return;
            }
            CompositionPreview* preview = nullptr;
            {
                const std::lock_guard drainLock(drainTarget->mutex);
                preview = drainTarget->preview;
            }
            if (preview) {
                preview->DrainMainThreadWork();
            }
        });
    });
    channel_->setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            HandleCompositionCall(call, std::move(result));
        });
}

CompositionPreview::~CompositionPreview() {
    shutDown();
}

void CompositionPreview::shutDown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    DisposeSession();
    // Before the queue: a probe or a plan read that finishes now still posts, and the queue
    // drops it.
    probes_.Shutdown();
    planReader_.Shutdown();
    queue_->Shutdown();
    {
        const std::lock_guard lock(wakeTarget_->mutex);
        wakeTarget_->poster = nullptr;
        wakeTarget_->preview = nullptr;
    }
    // The channel takes back only its own handler: a preview that replaced this one keeps serving.
    channel_.reset();
}

void CompositionPreview::Log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    } else {
        CompositionLog(line);
    }
}

void CompositionPreview::DisposeSession() {
    if (session_) {
        session_->Dispose();
        session_.reset();
    }
}

void CompositionPreview::DrainMainThreadWork() {
    const double now = options_.hostSeconds();
    if (session_ && lastDrainSeconds_ > 0) {
        const double gapMs = (now - lastDrainSeconds_) * 1000.0;
        if (gapMs > kStallThresholdMs) {
            Log("platform/UI thread stall " + std::to_string(static_cast<long long>(gapMs)) + "ms");
        }
    }
    lastDrainSeconds_ = now;
    queue_->Drain();
}

void CompositionPreview::HandleCompositionCall(const channels::MethodCall& call,
                                               std::unique_ptr<channels::MethodResult> result) {
    const channels::EncodableValue& arguments = call.arguments;
    const std::string& method = call.method;
    if (method == "capabilities") {
        result->success(channels::EncodableMap{
            {"backend", "d3d11Compositor"}, {"supportsFlat", true}, {"supportsSpherical", true}, {"harness", true}});
    } else if (method == "open") {
        HandleOpen(arguments, *result);
    } else if (method == "updatePlan") {
        HandleUpdatePlan(arguments, std::move(result));
    } else if (method == "play") {
        if (session_) {
            session_->Play(WholeNumberArgument(arguments, "timelineUs"), RealArgument(arguments, "rate", 1.0));
        }
        result->success();
    } else if (method == "pause") {
        if (session_) {
            session_->Pause();
        }
        result->success();
    } else if (method == "setVolume") {
        if (session_ && arguments.getIf<channels::EncodableMap>()) {
            session_->SetVolume(RealArgument(arguments, "volume", 1.0));
        }
        result->success();
    } else if (method == "setViewportOverride") {
        if (session_) {
            const std::string sourceId = TextArgument(arguments, "sourceId");
            const channels::EncodableValue* viewport = arguments.find("viewport");
            if (!sourceId.empty() && viewport) {
                session_->SetViewportOverride(ViewportOverride{sourceId, ReadChannelViewport(*viewport)});
            } else {
                session_->SetViewportOverride(std::nullopt);
            }
        }
        result->success();
    } else if (method == "seek") {
        if (session_) {
            if (const std::optional<int64_t> timelineUs = WholeNumberArgument(arguments, "timelineUs")) {
                session_->Seek(*timelineUs);
            }
        }
        result->success();
    } else if (method == "probeMedia") {
        HandleProbeMedia(arguments, std::move(result));
    } else if (method == "debugStats") {
        result->success(session_ ? session_->DebugStats() : channels::EncodableMap());
    } else if (method == "debugDumpFrame") {
        HandleDebugDumpFrame(arguments, *result);
    } else if (method == "dispose") {
        HandleDispose(arguments);
        result->success();
    } else {
        result->notImplemented();
    }
}

void CompositionPreview::HandleOpen(const channels::EncodableValue& arguments, channels::MethodResult& result) {
    CompositionPlanPtr plan = ParseCompositionPlan(arguments);
    if (!plan) {
        result.error("bad_plan", "Invalid composition plan");
        return;
    }
    const int32_t outputWidth = WholeNumber32Argument(arguments, "outputWidth").value_or(1280);
    const int32_t outputHeight = WholeNumber32Argument(arguments, "outputHeight").value_or(720);

    // The old session is gone before the new one is built, also when building fails.
    DisposeSession();

    const int32_t sessionId = nextSessionId_;
    // Counting stops at the largest id rather than overflowing.
    if (nextSessionId_ < std::numeric_limits<int32_t>::max()) {
        ++nextSessionId_;
    }

    CompositionSessionRequest request;
    request.sessionId = sessionId;
    request.plan = std::move(plan);
    request.outputWidth = outputWidth;
    request.outputHeight = outputHeight;
    request.queue = queue_;
    request.publishPosition = [weakQueue = std::weak_ptr<MainThreadWorkQueue>(queue_),
                               weakChannel = std::weak_ptr<channels::MethodChannel>(channel_),
                               sessionId](int64_t timelineUs, bool playing) {
        if (const auto queue = weakQueue.lock()) {
            queue->Post([weakChannel, sessionId, timelineUs, playing] {
                sendPositionEvent(weakChannel, sessionId, timelineUs, playing);
            });
        }
    };

    PreviewFailure failure;
    session_ = options_.sessions->Create(request, failure);
    if (!session_) {
        result.error("compositor_unavailable", "OpenGL ES compositor unavailable on this system",
                     channels::EncodableValue(failure.ToDetails("native")));
        return;
    }
    currentSessionId_ = sessionId;
    result.success(channels::EncodableMap{{"sessionId", sessionId}, {"textureId", session_->TextureId()}});
}

// The plan of a large edit takes longer than a frame to read: it is read on the plan reader's
// thread and handed to the session on the UI thread, where the reply is sent. A plan that reaches
// the UI thread after a newer one was handed over is dropped, and so is one whose session was
// replaced meanwhile.
void CompositionPreview::HandleUpdatePlan(const channels::EncodableValue& arguments,
                                          std::unique_ptr<channels::MethodResult> result) {
    if (!session_) {
        result->error("bad_plan", "No session or invalid plan");
        return;
    }
    const uint64_t ticket = ++*lastPlanTicket_;
    const int32_t sessionId = currentSessionId_;
    std::shared_ptr<channels::MethodResult> reply(std::move(result));
    const bool queued = planReader_.Submit(
        [queue = queue_, reply, arguments, ticket, sessionId, latest = lastPlanTicket_, this](const std::atomic<bool>&) {
            if (latest->load() != ticket) {
                // A newer plan waits behind this one: it is not read, and the newer one is used.
                queue->Post([reply] { reply->success(); });
                return;
            }
            CompositionPlanPtr plan = ParseCompositionPlan(arguments);
            // Tasks of the queue run on the UI thread and never after shutDown, so `this` lives.
            queue->Post([reply, plan = std::move(plan), ticket, sessionId, this]() mutable {
                HandOverPlan(std::move(plan), ticket, sessionId, *reply);
            });
        });
    if (!queued) {
        reply->error("bad_plan", "No session or invalid plan");
    }
}

void CompositionPreview::HandOverPlan(CompositionPlanPtr plan, uint64_t ticket, int32_t sessionId,
                                      channels::MethodResult& reply) {
    if (!session_ || sessionId != currentSessionId_ || !plan) {
        reply.error("bad_plan", "No session or invalid plan");
        return;
    }
    if (ticket < handedPlanTicket_) {
        reply.success();  // a newer plan is already in use
        return;
    }
    handedPlanTicket_ = ticket;
    session_->UpdatePlan(std::move(plan));
    reply.success();
}

void CompositionPreview::HandleProbeMedia(const channels::EncodableValue& arguments,
                                          std::unique_ptr<channels::MethodResult> result) {
    std::string path = TextArgument(arguments, "path");
    if (path.empty()) {
        result->error("bad_args", "path required");
        return;
    }
    // The reply is sent from the UI thread once the probe is done; calls are answered in the order
    // their probes finish.
    std::shared_ptr<channels::MethodResult> reply(std::move(result));
    const bool queued =
        probes_.Submit([queue = queue_, reply, path = std::move(path)](const std::atomic<bool>& stopping) {
            std::optional<channels::EncodableMap> facts = ProbeMediaFile(path, &stopping);
            queue->Post([reply, facts = std::move(facts)] {
                if (facts) {
                    reply->success(*facts);
                } else {
                    reply->success();
                }
            });
        });
    if (!queued) {
        // No worker could take it: answered as a file that cannot be probed.
        reply->success();
    }
}

void CompositionPreview::HandleDebugDumpFrame(const channels::EncodableValue& arguments,
                                              channels::MethodResult& result) {
    const std::string path = TextArgument(arguments, "path");
    if (!session_ || path.empty()) {
        result.error("bad_args", "path required");
        return;
    }
    if (!session_->FramePublished()) {
        result.error("no_frame", "No published frame");
        return;
    }
    const std::optional<FrameDumpPicture> picture = session_->RequestFrameDump();
    if (!picture || !WritePngFile(path, picture->rgba, picture->width, picture->height)) {
        result.error("dump_failed", "PNG write failed");
        return;
    }
    result.success(path);
}

void CompositionPreview::HandleDispose(const channels::EncodableValue& arguments) {
    const std::optional<int32_t> requested = WholeNumber32Argument(arguments, "sessionId");
    if (requested && session_ && *requested != currentSessionId_) {
        Log("dispose ignored: requested session " + std::to_string(*requested) + ", current " +
            std::to_string(currentSessionId_));
        return;
    }
    DisposeSession();
}

std::unique_ptr<WindowService> makeCompositionPreview(const WindowServiceContext& context) {
    CompositionPreviewOptions options;
    if (context.textures) {
        options.sessions = std::make_unique<ProgramCompositionSessions>(context.textures);
    }
    return std::make_unique<CompositionPreview>(context, std::move(options));
}

}  // namespace orvelle::runner
