#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/encodable_value.h"
#include "compositor/composition_plan_model.h"
#include "compositor/preview_failure.h"

namespace orvelle::runner {

class MainThreadWorkQueue;

// The view a channel call forces on one source in place of its plan's.
struct ViewportOverride {
    std::string sourceId;
    PlanViewport viewport;
};

// A copy of a session's output picture: RGBA bytes, top row first, no padding.
struct FrameDumpPicture {
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;
};

// One open composition preview as the channel drives it. UI thread only: the channel's handlers
// call these; the session's own threads reach the UI thread only through the work queue.
class CompositionSession {
public:
    virtual ~CompositionSession() = default;

    // Stops the session's threads and schedules the release of its texture. Called once, before
    // the session is destroyed.
    virtual void Dispose() = 0;
    // Takes a new plan; the old one stays in use until the render thread next reads it.
    virtual void UpdatePlan(CompositionPlanPtr plan) = 0;
    // Only acts on a session whose clock is the audio device: 0..1.
    virtual void SetVolume(double volume) = 0;
    // Replaces the override, or clears it with nothing.
    virtual void SetViewportOverride(std::optional<ViewportOverride> override) = 0;
    // Seeks first when a time is given, then plays on from the clock's position.
    virtual void Play(std::optional<int64_t> timelineUs, double rate) = 0;
    virtual void Pause() = 0;
    virtual void Seek(int64_t timelineUs) = 0;
    // What "debugStats" answers.
    virtual channels::EncodableMap DebugStats() = 0;
    // The engine's id of the session's output texture.
    virtual int64_t TextureId() const = 0;
    // Whether a picture has been presented yet; a session that cannot dump says no.
    virtual bool FramePublished() { return false; }
    // Blocks until the render thread has read the output picture back, one second at most; none
    // when it did not in time or the read failed.
    virtual std::optional<FrameDumpPicture> RequestFrameDump() { return std::nullopt; }
};

// What a session is built from.
struct CompositionSessionRequest {
    int32_t sessionId = 0;
    CompositionPlanPtr plan;
    int32_t outputWidth = 1280;
    int32_t outputHeight = 720;
    // For the session's hand-overs to the UI thread.
    std::shared_ptr<MainThreadWorkQueue> queue;
    // Called from the render thread with (timelineUs, playing), at most 30 times a second.
    std::function<void(int64_t timelineUs, bool playing)> publishPosition;
};

// Builds sessions. A session that cannot be built leaves the failing step in `failure` and gives
// nothing.
class CompositionSessionFactory {
public:
    virtual ~CompositionSessionFactory() = default;
    virtual std::unique_ptr<CompositionSession> Create(const CompositionSessionRequest& request,
                                                       PreviewFailure& failure) = 0;
};

// The factory of a program built without the GPU compositor: every open fails at the device step
// with "not implemented", so the application gets the real "compositor_unavailable" reply.
class UnavailableCompositionSessionFactory final : public CompositionSessionFactory {
public:
    std::unique_ptr<CompositionSession> Create(const CompositionSessionRequest& request,
                                               PreviewFailure& failure) override;
};

}  // namespace orvelle::runner
