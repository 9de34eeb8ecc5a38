/*
 * Builds a handler table whose entries answer at once and leave the bridge they are given
 * untouched. The opens and the export reply with an error, closing the hover preview does nothing,
 * and the stills reply with a list of false values. Only the flat video error carries details,
 * made from a failed "createDevice" step. The lambdas capture nothing, so the returned table
 * depends on no object that must outlive it.
 */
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
    handlers.openFlatVideo = [](NativePreviewBridge&, const FlatOpenArguments&,
                                NativePreviewHandlers::PendingResult result) {
        result->error("decoder_unavailable", "Linux could not decode this video through FFmpeg's decoders.",
                     unavailableNativeDeviceDetails());
    };
    handlers.openHover = [](NativePreviewBridge&, const SphericalOpenArguments&, channels::MethodResult& result) {
        result.error("gpu_unavailable", "Native spherical hover preview texture unavailable.");
    };
    handlers.openFlatHoverVideo = [](NativePreviewBridge&, const FlatOpenArguments&, channels::MethodResult& result) {
        result.error("gpu_unavailable", "Native flat hover preview texture unavailable.");
    };
    handlers.disposeHover = [](NativePreviewBridge&) {};
    handlers.exportBaseVideo = [](NativePreviewBridge&, ExportArguments, NativePreviewHandlers::PendingResult result) {
        result->error("gpu_unavailable", "This Linux system does not support GPU Insta360 export.");
    };
    handlers.snapshotStills = [](NativePreviewBridge&, StillsArguments arguments,
                                 NativePreviewHandlers::PendingResult result) {
        NativePreviewLog("snapshotStills: GPU unavailable");
        // The list is as long as the request: three frames give [false, false, false] and no
        // frames give an empty list, so results still match requests by index.
        result->success(channels::EncodableMap{{"results", channels::EncodableList(arguments.frames.size(), false)}});
    };
    return handlers;
}

}  // namespace orvelle::runner
