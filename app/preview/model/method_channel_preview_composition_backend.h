#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QFuture>

#include "channels/method_channel.h"
#include "composition/model/composition_plan.h"
#include "preview/model/composition_preview_records.h"
#include "timeline/model/spherical_viewport.h"

namespace orvelle {

// The application's typed client of the channel "orvelle/composition_preview": one operation per
// native method, each building the argument map the compositor reads and turning its reply into
// a small value, plus the handler of the one event the compositor sends ("position").
//
// Every operation settles on the UI thread. A channel failure reaches the caller as it is
// (channels::ChannelError for an error reply, MissingChannelHandler without a native handler,
// ChannelSendRefused at teardown); only `capabilities` turns the first two into the unavailable
// value. A reply of the wrong shape fails with a StateError of fixed text where a value is
// needed, and gives the documented defaults elsewhere. UI thread only.
class MethodChannelPreviewCompositionBackend {
public:
    static constexpr const char* kChannelName = "orvelle/composition_preview";
    // The width of every session's output; the height follows the canvas aspect.
    static constexpr int kOutputWidth = 1280;

    using PositionListener = std::function<void(const CompositionPositionUpdate& update)>;

    // Installs handleNativeCall as the application's handler of the channel, replacing any
    // earlier one; it is removed again when the backend is destroyed.
    explicit MethodChannelPreviewCompositionBackend(channels::ChannelMessenger& messenger);

    MethodChannelPreviewCompositionBackend(const MethodChannelPreviewCompositionBackend&) = delete;
    MethodChannelPreviewCompositionBackend& operator=(const MethodChannelPreviewCompositionBackend&) = delete;

    void setPositionListener(PositionListener listener) { positionListener_ = std::move(listener); }

    // (true, "supportsFlat" is true) for a map reply; the unavailable value for any other reply,
    // an error reply, a method not implemented or no native handler.
    QFuture<CompositionPreviewCapabilities> capabilities();
    // Opens a session of kOutputWidth × outputHeight for the plan. A reply that is not a map fails
    // with "Composition open did not return a session.".
    QFuture<CompositionPreviewSession> open(const CompositionPlan& plan, int outputHeight);
    // The same with the plan's JSON text already written.
    QFuture<CompositionPreviewSession> open(const std::string& planJson, int outputHeight);
    QFuture<void> updatePlan(const std::string& planJson);
    // Plays on from the session's position, or from `timelineUs` when given.
    QFuture<void> play(std::optional<int64_t> timelineUs = std::nullopt);
    QFuture<void> pause();
    QFuture<void> seek(int64_t timelineUs);
    // `volume` is clamped to 0..1 (NaN gives 1).
    QFuture<void> setVolume(double volume);
    // Without a source id every override is cleared; else the source shows `viewport` (or its
    // plan's view when none) until the next clear.
    QFuture<void> setViewportOverride(std::optional<std::string> sourceId = std::nullopt,
                                      std::optional<SphericalViewport> viewport = std::nullopt);
    // None for a reply that is not a map.
    QFuture<std::optional<CompositionMediaProbe>> probeMedia(const std::string& path);
    // A copy of a map reply; an empty map for anything else.
    QFuture<channels::EncodableMap> debugStats();
    // The text reply ("" for anything else).
    QFuture<std::string> debugDumpFrame(const std::string& path);
    QFuture<void> dispose(std::optional<int64_t> sessionId = std::nullopt);

    // Calls from the native side: a "position" whose arguments are a map reaches the position
    // listener; every call is answered with null, other methods are ignored.
    void handleNativeCall(const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result);

private:
    QFuture<void> invokeIgnoringReply(const std::string& method, channels::EncodableValue arguments);

    channels::MethodChannel channel_;
    PositionListener positionListener_;
};

}  // namespace orvelle
