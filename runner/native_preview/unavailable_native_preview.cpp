#include "native_preview/unavailable_native_preview.h"

#include "compositor/preview_failure.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/native_preview_log.h"

namespace orvelle::runner {

namespace {

channels::EncodableValue unavailableNativeDeviceDetails() {
    return PreviewFailure{"createDevice", kHResultNotImplemented}.ToDetails("native");
}

}  // namespace

NativePreviewHandlers UnavailableNativePreviewHandlers() {
    NativePreviewHandlers handlers;
    handlers.open = [](NativePreviewBridge&, const SphericalOpenArguments& arguments, channels::MethodResult& result) {
        if (arguments.sourceKind == "stitchedEquirectangular") {
            result.error("decoder_unavailable",
                         "Linux could not decode this 360 equirectangular video through FFmpeg's decoders.");
        } else {
            result.error("decoder_unavailable",
                         "Linux could not decode the first Insta360 lens stream. Install FFmpeg's HEVC decoder or use "
                         "a machine with hardware HEVC support.");
        }
    };
    handlers.openFlatVideo = [](NativePreviewBridge&, const FlatOpenArguments&, channels::MethodResult& result) {
        result.error("decoder_unavailable", "Linux could not decode this video through FFmpeg's decoders.",
                     unavailableNativeDeviceDetails());
    };
    handlers.openHover = [](NativePreviewBridge&, const SphericalOpenArguments&, channels::MethodResult& result) {
        result.error("gpu_unavailable", "Native spherical hover preview texture unavailable.");
    };
    handlers.openFlatHoverVideo = [](NativePreviewBridge&, const FlatOpenArguments&, channels::MethodResult& result) {
        result.error("gpu_unavailable", "Native flat hover preview texture unavailable.");
    };
    handlers.setViewport = [](NativePreviewBridge&, const PreviewViewport&) {};
    handlers.setCalibration = [](NativePreviewBridge&, const LensCalibration&) {};
    handlers.seek = [](NativePreviewBridge&, const SeekArguments&) {};
    handlers.play = [](NativePreviewBridge&) {};
    handlers.pause = [](NativePreviewBridge&) {};
    handlers.dispose = [](NativePreviewBridge&) {};
    handlers.disposeHover = [](NativePreviewBridge&) {};
    handlers.debugFrameStats = [](NativePreviewBridge&) {
        return channels::EncodableMap{{"ok", false},       {"pixels", int32_t{0}}, {"nonBlackPixels", int32_t{0}},
                                      {"lastFlatRenderOk", false}, {"avgB", 0.0}, {"avgG", 0.0},
                                      {"avgR", 0.0}};
    };
    handlers.exportBaseVideo = [](NativePreviewBridge&, ExportArguments, NativePreviewHandlers::PendingResult result) {
        result->error("gpu_unavailable", "This Linux system does not support GPU Insta360 export.");
    };
    handlers.snapshotStills = [](NativePreviewBridge&, StillsArguments arguments,
                                 NativePreviewHandlers::PendingResult result) {
        NativePreviewLog("snapshotStills: GPU unavailable");
        result->success(
            channels::EncodableMap{{"results", channels::EncodableList(arguments.frames.size(), false)}});
    };
    return handlers;
}

std::unique_ptr<WindowService> makeNativePreviewBridge(const WindowServiceContext& context) {
    NativePreviewBridgeOptions options;
    options.handlers = UnavailableNativePreviewHandlers();
    return RegisterNativePreviewChannel(context, std::move(options));
}

}  // namespace orvelle::runner
