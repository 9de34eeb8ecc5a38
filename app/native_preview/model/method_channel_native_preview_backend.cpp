/*
 * Turns typed preview, hover, export and still requests into method calls on one channel, and
 * reads each reply in a continuation of the call's future. Most operations go through one of two
 * helpers, one that discards the reply's value and one that takes a texture id from it; the others
 * read the reply themselves. Only the export also listens to the native side: it claims the
 * channel's application-side handler before it sends its call and gives it back on the UI thread
 * once the call has ended. Apart from the channel the backend keeps no state, so what an export
 * needs lives in objects shared by its callbacks.
 */
#include "native_preview/model/method_channel_native_preview_backend.h"

#include <QLoggingCategory>
#include <QPromise>

#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "channels/channel_error.h"
#include "channels/channel_messenger.h"
#include "channels/ui_thread_poster.h"
#include "channels/method_invocation.h"
#include "core/clamp.h"
#include "core/encodable_values.h"
#include "core/state_error.h"

namespace orvelle {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

Q_LOGGING_CATEGORY(nativePreviewBackendLog, "orvelle.preview.native")

constexpr const char* kExportAlreadyRunning = "A native spherical export is already running.";

// What one export has seen of the native side's calls.
struct NativeExportListener {
    MethodChannelNativePreviewBackend::ProgressCallback onProgress;
    MethodChannelNativePreviewBackend::ModeCallback onMode;
    // Starts empty with each export's own listener, so the first mode of a new export is reported
    // even if it equals the last one of the export before.
    std::string lastMode;

    void handle(const channels::MethodCall& call) {
        // Other calls and calls without a map are ignored here, though the handler has already
        // answered them with success.
        if (call.method != "exportProgress" || !call.arguments.getIf<EncodableMap>()) {
            return;
        }
        const std::optional<std::string> mode = encodableText(call.arguments.find("mode"));
        // Only a change is reported: the modes "a", "a", "b", "a" give three calls of onMode. A
        // call without a mode leaves lastMode as it is and may still carry progress.
        if (mode && !mode->empty() && *mode != lastMode) {
            lastMode = *mode;
            qCDebug(nativePreviewBackendLog).noquote()
                << "Native spherical export path:" << QString::fromStdString(*mode);
            if (onMode) {
                onMode(*mode);
            }
        }
        const std::optional<double> progress = encodableDouble(call.arguments.find("progress"));
        // The finite test comes before the clamp, so 1.2 is reported as 1.0 while infinity is
        // dropped instead of passing for a finished export.
        if (progress && std::isfinite(*progress) && onProgress) {
            onProgress(clampDouble(*progress, 0.0, 1.0));
        }
    }
};

}  // namespace

MethodChannelNativePreviewBackend::MethodChannelNativePreviewBackend(channels::ChannelMessenger& messenger)
    : channel_(messenger, channels::ChannelSide::application, kChannelName) {}

QFuture<void> MethodChannelNativePreviewBackend::invokeIgnoringReply(const std::string& method,
                                                                     EncodableValue arguments) {
    // The continuation takes the value and not the future, so a failed call skips it and its
    // exception passes on to the returned future.
    return channels::invokeMethodForReply(channel_, method, std::move(arguments)).then([](const EncodableValue&) {});
}

QFuture<NativePreviewFrame> MethodChannelNativePreviewBackend::openTexture(const std::string& method,
                                                                           EncodableValue arguments,
                                                                           const char* failureText,
                                                                           bool strictTexture) {
    // The lambda keeps failureText as a bare pointer until the reply comes, so it must outlive the
    // call; the callers here pass string literals.
    return channels::invokeMethodForReply(channel_, method, std::move(arguments))
        .then([failureText, strictTexture](const EncodableValue& reply) {
            const auto* map = reply.getIf<EncodableMap>();
            if (!map) {
                throw StateError(failureText);
            }
            // The lenient reading fails only for a reply that is not a map; a map without a usable
            // id still gives a frame, with texture id 0.
            if (!strictTexture) {
                return NativePreviewFrame::fromReply(*map);
            }
            const std::optional<NativePreviewFrame> frame = NativePreviewFrame::strictFromReply(*map);
            if (!frame) {
                throw StateError(failureText);
            }
            return *frame;
        });
}

QFuture<NativePreviewCapabilities> MethodChannelNativePreviewBackend::capabilities() {
    // Taking the future instead of its value makes this continuation run for a failed call too, so
    // that the exception rethrown by result() can be turned into a value here.
    return channels::invokeMethodForReply(channel_, "capabilities").then([](QFuture<EncodableValue> reply) {
        try {
            const EncodableValue value = reply.result();
            if (!value.getIf<EncodableMap>()) {
                return NativePreviewCapabilities{};
            }
            const std::optional<std::string> backendName = encodableText(value.find("backend"));
            NativePreviewCapabilities capabilities;
            // A missing name goes in as a null Json and ends, like an unknown one, at the fallback
            // passed last.
            capabilities.backend = enumFromName(backendName ? Json(*backendName) : Json(),
                                                nativePreviewBackendKindNames, NativePreviewBackendKind::unavailable);
            capabilities.prototype = encodableIsTrue(value.find("prototype"));
            return capabilities;
        } catch (const channels::ChannelError&) {
            // Only these two exception types become a value; another one, such as the refusal to
            // send at teardown, leaves the lambda and fails the returned future.
            return NativePreviewCapabilities{};
        } catch (const channels::MissingChannelHandler&) {
            return NativePreviewCapabilities{};
        }
    });
}

QFuture<NativePreviewFrame> MethodChannelNativePreviewBackend::open(const NativeSphericalPreviewOpenRequest& request) {
    return openTexture("open", request.toMap(), "Native spherical preview did not return a texture.", true);
}

QFuture<NativePreviewFrame> MethodChannelNativePreviewBackend::openHover(
    const NativeSphericalPreviewOpenRequest& request) {
    return openTexture("openHover", request.toMap(), "Native spherical hover preview did not return a texture.");
}

QFuture<NativePreviewFrame> MethodChannelNativePreviewBackend::openFlatVideo(const std::string& sourcePath, int width,
                                                                             int height, bool useGpuSurface) {
    EncodableMap arguments{{"sourcePath", sourcePath},
                           {"width", int32_t{width}},
                           {"height", int32_t{height}},
                           {"useGpuSurface", useGpuSurface}};
    return openTexture("openFlatVideo", std::move(arguments), "Native flat preview did not return a texture.", true);
}

QFuture<NativePreviewFrame> MethodChannelNativePreviewBackend::openFlatHoverVideo(const std::string& sourcePath,
                                                                                  int width, int height) {
    // The hover variant gives its caller no choice of surface: useGpuSurface is sent as true each
    // time.
    EncodableMap arguments{
        {"sourcePath", sourcePath}, {"width", int32_t{width}}, {"height", int32_t{height}}, {"useGpuSurface", true}};
    return openTexture("openFlatHoverVideo", std::move(arguments),
                       "Native flat hover preview did not return a texture.");
}

QFuture<void> MethodChannelNativePreviewBackend::setViewport(const SphericalViewport& viewport) {
    return invokeIgnoringReply("setViewport", encodableFromJson(viewport.toJson()));
}

QFuture<void> MethodChannelNativePreviewBackend::setHoverViewport(const SphericalViewport& viewport) {
    return invokeIgnoringReply("setHoverViewport", encodableFromJson(viewport.toJson()));
}

QFuture<void> MethodChannelNativePreviewBackend::setCalibration(const NativeSphericalPreviewCalibration& calibration) {
    return invokeIgnoringReply("setCalibration", calibration.toMap());
}

QFuture<void> MethodChannelNativePreviewBackend::setHoverCalibration(
    const NativeSphericalPreviewCalibration& calibration) {
    return invokeIgnoringReply("setHoverCalibration", calibration.toMap());
}

QFuture<void> MethodChannelNativePreviewBackend::seek(double sourceTimeMs, std::optional<std::string> assetId) {
    EncodableMap arguments{{"sourceTimeMs", sourceTimeMs}};
    // Without an id the key is left out altogether, not sent as null.
    if (assetId) {
        arguments.emplace("assetId", std::move(*assetId));
    }
    return invokeIgnoringReply("seek", std::move(arguments));
}

QFuture<bool> MethodChannelNativePreviewBackend::seekHover(double sourceTimeMs, double toleranceMs) {
    EncodableMap arguments{{"sourceTimeMs", sourceTimeMs}};
    // A tolerance of 40 is sent, while 0, a negative value and NaN, for which the comparison is
    // false, leave the key out.
    if (toleranceMs > 0.0) {
        arguments.emplace("toleranceMs", toleranceMs);
    }
    return channels::invokeMethodForReply(channel_, "seekHover", std::move(arguments))
        .then([](const EncodableValue& reply) {
            // An empty reply needs its own test, because the check below accepts nothing but the
            // boolean true.
            if (reply.isNull()) {
                return true;
            }
            return encodableIsTrue(&reply);
        });
}

QFuture<void> MethodChannelNativePreviewBackend::play() {
    return invokeIgnoringReply("play", EncodableValue());
}

QFuture<void> MethodChannelNativePreviewBackend::pause() {
    return invokeIgnoringReply("pause", EncodableValue());
}

QFuture<void> MethodChannelNativePreviewBackend::exportBaseVideo(const NativeSphericalExportRequest& request,
                                                                 ProgressCallback onProgress, ModeCallback onMode) {
    // Shared with the handler the messenger holds, since calls keep arriving after this method has
    // returned.
    auto listener = std::make_shared<NativeExportListener>();
    listener->onProgress = std::move(onProgress);
    listener->onMode = std::move(onMode);
    channels::ChannelMessenger& messenger = channel_.messenger();
    // The handler goes in before the call is sent, so no early progress is missed and a refused
    // second export sends nothing to the native side. The returned pointer identifies this handler
    // for its removal.
    const std::shared_ptr<const channels::MethodCallHandler> installed = messenger.addHandlerIfAbsent(
        channels::ChannelSide::application, kChannelName,
        [listener](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
            // Answered before the callbacks run, so the native side does not wait for them, and
            // calls the listener ignores get a reply as well.
            result->success();
            listener->handle(call);
        });
    if (!installed) {
        return QtFuture::makeExceptionalFuture(std::make_exception_ptr(StateError(kExportAlreadyRunning)));
    }
    // The reply may end on the export's job thread, after the window and its messenger are gone.
    // Only the UI thread touches the messenger, and only while the window's poster is open (the
    // window clears it before anything else at teardown); otherwise the reply is dropped and the
    // returned future is cancelled. Only this export's handler is removed, however the call ends.
    auto finished = std::make_shared<QPromise<void>>();
    // A started QPromise destroyed unfinished cancels its future; this is what ends the returned
    // future when the posted function is dropped.
    finished->start();
    QFuture<void> settled = finished->future();
    // The slot is fetched now, while the messenger is alive, and captured on its own, so posting
    // later needs no access to the messenger. The raw pointer is used only inside the posted
    // function.
    const auto settle = [slot = messenger.poster().slot(), messenger = &messenger, installed,
                         finished](std::exception_ptr failure) {
        slot->post([messenger, installed, finished, failure] {
            // Removed before the future finishes, so a continuation that starts the next export at
            // once finds the handler slot free.
            messenger->removeHandler(channels::ChannelSide::application, kChannelName, installed);
            if (failure) {
                finished->setException(failure);
            }
            finished->finish();
        });
    };
    channels::invokeMethodForReply(channel_, "exportBaseVideo", request.toMap())
        .then([settle](QFuture<EncodableValue> reply) {
            std::exception_ptr failure;
            try {
                // The call has already ended here, so this does not block; it serves to rethrow a
                // stored exception. The reply's value is not read.
                reply.waitForFinished();
            } catch (...) {
                failure = std::current_exception();
            }
            // A call cancelled without an exception skips this continuation; the handler attached
            // below settles it instead, so the handler slot is given back on that path too.
            settle(failure);
        })
        .onCanceled([settle] { settle(nullptr); });
    return settled;
}

QFuture<void> MethodChannelNativePreviewBackend::cancelExport(const std::string& outputPath) {
    return invokeIgnoringReply("cancelExport", EncodableMap{{"outputPath", outputPath}});
}

std::vector<bool> snapshotStillsFlags(const EncodableValue& reply, std::size_t frameCount) {
    // Starting from all false keeps the size equal to frameCount whatever the reply holds: for 3
    // frames the list [true, false] gives true, false, false.
    std::vector<bool> results(frameCount, false);
    // The list under "results" of a map reply, or a list replied on its own.
    const EncodableValue* listed = reply.getIf<EncodableMap>() ? reply.find("results") : &reply;
    const auto* list = listed ? listed->getIf<EncodableList>() : nullptr;
    if (list) {
        // A longer list than the request is cut; a shorter one leaves the rest failed.
        for (std::size_t index = 0; index < frameCount && index < list->size(); ++index) {
            results[index] = encodableIsTrue(&(*list)[index]);
        }
    }
    return results;
}

QFuture<std::vector<bool>> MethodChannelNativePreviewBackend::snapshotStills(const NativeStillsRequestMap& request) {
    // Read before the call, because the continuation may run when the caller's request no longer
    // exists.
    const std::size_t frameCount = request.frameCount();
    return channels::invokeMethodForReply(channel_, "snapshotStills", request.toMap())
        .then([frameCount](const EncodableValue& reply) { return snapshotStillsFlags(reply, frameCount); });
}

QFuture<void> MethodChannelNativePreviewBackend::dispose() {
    return invokeIgnoringReply("dispose", EncodableValue());
}

QFuture<void> MethodChannelNativePreviewBackend::disposeHover() {
    return invokeIgnoringReply("disposeHover", EncodableValue());
}

QFuture<EncodableMap> MethodChannelNativePreviewBackend::debugFrameStats() {
    return channels::invokeMethodForReply(channel_, "debugFrameStats").then([](const EncodableValue& reply) {
        const auto* map = reply.getIf<EncodableMap>();
        // Copied because the pointer leads into the reply, which belongs to the call and not to
        // the caller.
        return map ? *map : EncodableMap();
    });
}

}  // namespace orvelle
