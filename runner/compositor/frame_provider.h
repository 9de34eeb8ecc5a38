#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "compositor/composition_plan_model.h"
#include "compositor/provider_frame.h"

// The session's view of the frame providers: one per plan source, made by a factory the program
// hands in and shut down by the session when its source leaves the plan, changes file, or the
// session ends. Everything but `shutdown` and `hasFrameFor` is called on the render thread, with
// the session's GL context current.

namespace orvelle::runner {

class FrameProvider {
public:
    virtual ~FrameProvider() = default;

    virtual const std::string& sourceId() const = 0;
    // Whether `frameFor(timeUs)` would show a frame now; any thread.
    virtual bool hasFrameFor(int64_t timeUs) = 0;
    // Asks for frames from `targetUs`; `windowUs` is how far ahead the caller looks. Forced primes
    // (layers being drawn) skip the spacing between unforced ones.
    virtual void prime(int64_t targetUs, int64_t windowUs, bool force) = 0;
    // Moves decoded pictures to the GPU.
    virtual void pump() = 0;
    // On screen soon: decode further ahead.
    virtual void setActive(bool active) { static_cast<void>(active); }
    // Whether the clock runs. While it stands, a time shows its own picture only, never the ones a
    // decoder passes on its way there.
    virtual void setPlaying(bool playing) { static_cast<void>(playing); }
    // Pooled textures released.
    virtual int64_t trimPool() { return 0; }
    // Gives the decoder back until the next prime; false when there is nothing to give back.
    virtual bool retireReader() { return false; }
    // Whether a decoder is open now (it holds threads and memory until retired).
    virtual bool readerOpen() { return false; }
    // The source's file could not be opened, or nothing at the asked time decodes: it shows as
    // missing, like a placeholder, and never keeps another clip's or another time's picture on
    // screen while its reopening or repriming backs off.
    virtual bool unreadable() { return false; }
    // The frame to show at `timeUs`; its textures stay valid until the next call on this provider.
    virtual std::optional<ProviderFrame> frameFor(int64_t timeUs) = 0;
    virtual std::string debugString() = 0;
    // Stops the provider's work for good; called once, without the session mutex.
    virtual void shutdown() = 0;
    // After shutdown, on the render thread with the context current: deletes the GL objects the
    // provider still holds (shutdown runs on the UI thread, where no context is current).
    virtual void releaseTextures() {}
};

using FrameProviderPtr = std::shared_ptr<FrameProvider>;

class FrameProviderFactory {
public:
    virtual ~FrameProviderFactory() = default;
    // Called on the UI thread without the session mutex for session `sessionId`; null leaves the
    // source without one.
    virtual FrameProviderPtr Create(int32_t sessionId, const PlanSource& source) = 0;
};

// Stands in for a source that cannot be decoded: always ready, never a frame.
class PlaceholderProvider : public FrameProvider {
public:
    explicit PlaceholderProvider(std::string sourceId) : sourceId_(std::move(sourceId)) {}

    const std::string& sourceId() const override { return sourceId_; }
    bool hasFrameFor(int64_t) override { return true; }
    void prime(int64_t, int64_t, bool) override {}
    void pump() override {}
    std::optional<ProviderFrame> frameFor(int64_t) override { return std::nullopt; }
    std::string debugString() override { return "placeholder"; }
    void shutdown() override {}

private:
    const std::string sourceId_;
};

}  // namespace orvelle::runner
