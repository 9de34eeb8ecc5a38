#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QFuture>

#include "channels/method_channel.h"
#include "native_preview/model/native_preview_records.h"
#include "native_preview/model/native_spherical_export_request.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "timeline/model/spherical_viewport.h"

namespace orvelle {

// The flags of a snapshotStills reply for `frameCount` frames: true where the reply's "results"
// (or the reply itself when it is a list) holds the boolean true at that place; anything else,
// and any place past its end, is false.
std::vector<bool> snapshotStillsFlags(const channels::EncodableValue& reply, std::size_t frameCount);

// The application's typed client of the channel "orvelle/native_preview", behind which the native
// host decodes 360 and flat video on the GPU and renders it into textures: one operation per
// native method, each building the argument map and turning the reply into a small value.
//
// Every operation settles on the UI thread. Channel failures reach the caller as they are
// (channels::ChannelError with the native code, MissingChannelHandler without a native handler,
// ChannelSendRefused at teardown); only `capabilities` turns the first two into the unavailable
// value. A reply of the wrong shape fails an open with a StateError of fixed text and gives the
// documented defaults elsewhere. UI thread only; any number of backends may share a messenger.
class MethodChannelNativePreviewBackend {
public:
    static constexpr const char* kChannelName = "orvelle/native_preview";

    using ProgressCallback = std::function<void(double progress)>;
    using ModeCallback = std::function<void(const std::string& mode)>;

    explicit MethodChannelNativePreviewBackend(channels::ChannelMessenger& messenger);

    MethodChannelNativePreviewBackend(const MethodChannelNativePreviewBackend&) = delete;
    MethodChannelNativePreviewBackend& operator=(const MethodChannelNativePreviewBackend&) = delete;

    // The kind named by the reply's "backend" (unavailable when none is) and "prototype" true;
    // the unavailable value for a reply that is not a map, an error reply or no native handler.
    QFuture<NativePreviewCapabilities> capabilities();

    // The workspace's two opens read "textureId" strictly: a missing, negative or fractional one
    // fails them like a reply that is not a map. The hover opens read it leniently.
    QFuture<NativePreviewFrame> open(const NativeSphericalPreviewOpenRequest& request);
    QFuture<NativePreviewFrame> openHover(const NativeSphericalPreviewOpenRequest& request);
    QFuture<NativePreviewFrame> openFlatVideo(const std::string& sourcePath, int width, int height, bool useGpuSurface);
    QFuture<NativePreviewFrame> openFlatHoverVideo(const std::string& sourcePath, int width, int height);

    QFuture<void> setViewport(const SphericalViewport& viewport);
    QFuture<void> setHoverViewport(const SphericalViewport& viewport);
    QFuture<void> setCalibration(const NativeSphericalPreviewCalibration& calibration);
    QFuture<void> setHoverCalibration(const NativeSphericalPreviewCalibration& calibration);

    // A request naming another asset than the open one is dropped by the native side.
    QFuture<void> seek(double sourceTimeMs, std::optional<std::string> assetId = std::nullopt);
    // Renders the hover preview at that time: the boolean reply, true for an empty one.
    QFuture<bool> seekHover(double sourceTimeMs, double toleranceMs = 0.0);

    QFuture<void> play();
    QFuture<void> pause();

    // Renders the 360 base video of an export; settles when the native side has ended the job.
    // Meanwhile its "exportProgress" calls reach `onProgress` (clamped to 0..1; a value that is not
    // a finite number is ignored) and, for each new non-empty "mode", `onMode`. One export at a
    // time per messenger: the channel has one handler slot for the native side's calls, so a
    // second export while one runs fails with a StateError and leaves the first one's handler.
    QFuture<void> exportBaseVideo(const NativeSphericalExportRequest& request, ProgressCallback onProgress,
                                  ModeCallback onMode = {});
    // Asks the running export writing `outputPath` to stop: it ends within a frame, removes its
    // partial file and its exportBaseVideo fails with "export_cancelled".
    QFuture<void> cancelExport(const std::string& outputPath);

    // One flag per requested frame, in the request's order: true where the reply's "results" (or
    // the reply itself when it is a list) has the boolean true at that place. A malformed reply counts every missing
    // still as failed.
    QFuture<std::vector<bool>> snapshotStills(const NativeStillsRequestMap& request);

    QFuture<void> dispose();
    QFuture<void> disposeHover();

    // A copy of a map reply; an empty map for anything else.
    QFuture<channels::EncodableMap> debugFrameStats();

private:
    QFuture<void> invokeIgnoringReply(const std::string& method, channels::EncodableValue arguments);
    QFuture<NativePreviewFrame> openTexture(const std::string& method, channels::EncodableValue arguments,
                                            const char* failureText, bool strictTexture = false);

    channels::MethodChannel channel_;
};

}  // namespace orvelle
