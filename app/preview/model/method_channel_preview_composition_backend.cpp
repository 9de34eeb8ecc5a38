/*
 * Sends each preview operation as an asynchronous method call on one channel and decodes the
 * loosely typed reply in a continuation on the returned future. Operations with no answer to give
 * share invokeIgnoringReply; the others check the type of the reply before reading it. In the
 * other direction, the handler installed at construction decodes native position events and passes
 * them to the listener. No session is remembered here: the id from open belongs to the caller, and
 * dispose is the only operation that takes one back.
 */
#include "preview/model/method_channel_preview_composition_backend.h"

#include <utility>

#include "channels/channel_error.h"
#include "channels/method_invocation.h"
#include "core/clamp.h"
#include "core/encodable_values.h"
#include "core/state_error.h"

namespace orvelle {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

constexpr const char* kCompositionOpenWithoutSession = "Composition open did not return a session.";

}  // namespace

MethodChannelPreviewCompositionBackend::MethodChannelPreviewCompositionBackend(channels::ChannelMessenger& messenger)
    : channel_(messenger, channels::ChannelSide::application, kChannelName) {
    // The handler captures a bare this, so the object must stay at one address; the deleted copy
    // operations ensure that.
    channel_.setMethodCallHandler(
        [this](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            handleNativeCall(call, std::move(result));
        });
}

QFuture<void> MethodChannelPreviewCompositionBackend::invokeIgnoringReply(const std::string& method,
                                                                          EncodableValue arguments) {
    // The empty continuation drops only the value. When the call fails it is skipped, and the
    // exception passes on to the returned future, so callers still see the failure.
    return channels::invokeMethodForReply(channel_, method, std::move(arguments)).then([](const EncodableValue&) {});
}

QFuture<CompositionPreviewCapabilities> MethodChannelPreviewCompositionBackend::capabilities() {
    // The continuation takes the future rather than its value, so it also runs after a failed
    // call; result() then rethrows the failure inside the try. An exception of a type not caught
    // here still reaches the caller.
    return channels::invokeMethodForReply(channel_, "capabilities")
        .then([](QFuture<EncodableValue> reply) {
            try {
                const EncodableValue value = reply.result();
                if (!value.getIf<EncodableMap>()) {
                    return CompositionPreviewCapabilities{};
                }
                // A map is enough to count as available, even without the key, so callers that
                // need flat sources must test both fields.
                return CompositionPreviewCapabilities{true, encodableIsTrue(value.find("supportsFlat"))};
            } catch (const channels::ChannelError&) {
                return CompositionPreviewCapabilities{};
            } catch (const channels::MissingChannelHandler&) {
                return CompositionPreviewCapabilities{};
            }
        });
}

QFuture<CompositionPreviewSession> MethodChannelPreviewCompositionBackend::open(const CompositionPlan& plan,
                                                                                int outputHeight) {
    return open(plan.toJsonText(), outputHeight);
}

QFuture<CompositionPreviewSession> MethodChannelPreviewCompositionBackend::open(const std::string& planJson,
                                                                                int outputHeight) {
    // The width is fixed, so the height alone carries the aspect: a 16:9 canvas needs 1280 / (16 /
    // 9) = 720.
    EncodableMap arguments{{"planJson", planJson},
                           {"outputWidth", int32_t{kOutputWidth}},
                           {"outputHeight", int32_t{outputHeight}}};
    return channels::invokeMethodForReply(channel_, "open", std::move(arguments))
        .then([](const EncodableValue& reply) {
            if (!reply.getIf<EncodableMap>()) {
                // Thrown inside the continuation, this fails the returned future and not the call
                // to open.
                throw StateError(kCompositionOpenWithoutSession);
            }
            // Missing ids do not fail the open: an empty map gives session 0 with texture -1.
            return CompositionPreviewSession{encodableInt(reply.find("sessionId")).value_or(0),
                                             encodableInt(reply.find("textureId")).value_or(-1)};
        });
}

QFuture<void> MethodChannelPreviewCompositionBackend::updatePlan(const std::string& planJson) {
    return invokeIgnoringReply("updatePlan", EncodableMap{{"planJson", planJson}});
}

QFuture<void> MethodChannelPreviewCompositionBackend::play(std::optional<int64_t> timelineUs) {
    EncodableMap arguments{{"rate", 1.0}};
    // Tests presence, not value: a position of 0 is sent, while no position leaves the key out.
    if (timelineUs) {
        arguments.emplace("timelineUs", encodableInteger(*timelineUs));
    }
    return invokeIgnoringReply("play", std::move(arguments));
}

QFuture<void> MethodChannelPreviewCompositionBackend::pause() { return invokeIgnoringReply("pause", EncodableValue()); }

QFuture<void> MethodChannelPreviewCompositionBackend::seek(int64_t timelineUs) {
    // Callers cannot choose "exact"; every seek sends it as false.
    return invokeIgnoringReply("seek", EncodableMap{{"timelineUs", encodableInteger(timelineUs)}, {"exact", false}});
}

QFuture<void> MethodChannelPreviewCompositionBackend::setVolume(double volume) {
    return invokeIgnoringReply("setVolume", EncodableMap{{"volume", clampDouble(volume, 0.0, 1.0)}});
}

QFuture<void> MethodChannelPreviewCompositionBackend::setViewportOverride(std::optional<std::string> sourceId,
                                                                          std::optional<SphericalViewport> viewport) {
    EncodableMap arguments;
    // The viewport counts only together with a source id. Given alone it is dropped, and the empty
    // map that goes out is the request to clear every override.
    if (sourceId) {
        arguments.emplace("sourceId", std::move(*sourceId));
        if (viewport) {
            arguments.emplace("viewport", encodableFromJson(viewport->toJson()));
        }
    }
    return invokeIgnoringReply("setViewportOverride", std::move(arguments));
}

QFuture<std::optional<CompositionMediaProbe>> MethodChannelPreviewCompositionBackend::probeMedia(
    const std::string& path) {
    return channels::invokeMethodForReply(channel_, "probeMedia", EncodableMap{{"path", path}})
        .then([](const EncodableValue& reply) -> std::optional<CompositionMediaProbe> {
            // An empty optional keeps "no usable reply" apart from a probe whose fields fell back
            // to their defaults.
            if (!reply.getIf<EncodableMap>()) {
                return std::nullopt;
            }
            CompositionMediaProbe probe;
            probe.width = encodableInt32(reply.find("width")).value_or(0);
            probe.height = encodableInt32(reply.find("height")).value_or(0);
            probe.containerRotation = encodableInt32(reply.find("containerRotation")).value_or(0);
            probe.durationMs = encodableDouble(reply.find("durationMs")).value_or(0.0);
            // The fallback covers a missing rate only; a reported 0 is kept, so callers that
            // divide by the rate must check it.
            probe.frameRate = encodableDouble(reply.find("frameRate")).value_or(30.0);
            return probe;
        });
}

QFuture<EncodableMap> MethodChannelPreviewCompositionBackend::debugStats() {
    return channels::invokeMethodForReply(channel_, "debugStats").then([](const EncodableValue& reply) {
        // The pointer looks into the reply, which the continuation does not own, so the map is
        // copied out.
        const auto* map = reply.getIf<EncodableMap>();
        return map ? *map : EncodableMap();
    });
}

QFuture<std::string> MethodChannelPreviewCompositionBackend::debugDumpFrame(const std::string& path) {
    return channels::invokeMethodForReply(channel_, "debugDumpFrame", EncodableMap{{"path", path}})
        .then([](const EncodableValue& reply) { return encodableText(&reply).value_or(std::string()); });
}

QFuture<void> MethodChannelPreviewCompositionBackend::dispose(std::optional<int64_t> sessionId) {
    EncodableMap arguments;
    if (sessionId) {
        arguments.emplace("sessionId", encodableInteger(*sessionId));
    }
    return invokeIgnoringReply("dispose", std::move(arguments));
}

void MethodChannelPreviewCompositionBackend::handleNativeCall(const channels::MethodCall& call,
                                                              std::unique_ptr<channels::MethodResult> result) {
    // Events that arrive before a listener is set, or after it was replaced by an empty one, skip
    // this branch and are still answered below.
    if (call.method == "position" && call.arguments.getIf<EncodableMap>() && positionListener_) {
        CompositionPositionUpdate update;
        update.sessionId = encodableInt(call.arguments.find("sessionId")).value_or(0);
        // Microseconds, which the controller divides by 1000: 1500000 becomes 1500 ms.
        update.timelineUs = encodableInt(call.arguments.find("timelineUs")).value_or(0);
        update.playing = encodableIsTrue(call.arguments.find("playing"));
        // Answered first: the listener may do anything, even drop this backend.
        result->success();
        // The call runs on a local copy because the listener may replace or destroy the member
        // while it is running. No member may be touched after it returns.
        const PositionListener listener = positionListener_;
        listener(update);
        return;
    }
    result->success();
}

}  // namespace orvelle
