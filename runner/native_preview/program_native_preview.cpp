/*
 * Assembles the native preview's window service from a table of callbacks. The table starts with
 * the unavailable handlers, then the main preview, hover preview and job installers each write
 * into it, and the finished options are moved into the channel registration. The installed preview
 * callbacks hold no state but a shared pointer to their session, and forward each call to it,
 * passing the bridge on only where the session's method takes it.
 */
#include "native_preview/program_native_preview.h"

#include <utility>

#include "channels/export_folder_record.h"

#include "native_preview/hover_preview_session.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/native_job_handlers.h"
#include "native_preview/native_preview_bridge.h"
#include "native_preview/unavailable_native_preview.h"

namespace orvelle::runner {

// Each lambda copies the shared pointer, so the session lives as long as any handler, or copy of
// one, that refers to it. Capturing the parameter by reference would leave it dangling once this
// function returns.
void InstallMainPreviewHandlers(NativePreviewHandlers& handlers, const std::shared_ptr<MainPreviewSession>& session) {
    handlers.open = [session](NativePreviewBridge& bridge, const SphericalOpenArguments& arguments,
                              NativePreviewHandlers::PendingResult result) {
        // The pending result is moved on, so the session now has the reply and this handler must
        // not touch it afterwards.
        session->OpenSphericalPreview(bridge, arguments, std::move(result));
    };
    handlers.openFlatVideo = [session](NativePreviewBridge& bridge, const FlatOpenArguments& arguments,
                                       NativePreviewHandlers::PendingResult result) {
        session->OpenFlatPreview(bridge, arguments, std::move(result));
    };
    handlers.play = [session](NativePreviewBridge&) { session->PlayPreview(); };
    handlers.pause = [session](NativePreviewBridge&) { session->PausePreview(true); };
    handlers.seek = [session](NativePreviewBridge&, const SeekArguments& arguments) {
        session->SeekPreview(arguments);
    };
    handlers.setViewport = [session](NativePreviewBridge&, const PreviewViewport& viewport) {
        session->SetMainViewport(viewport);
    };
    handlers.setCalibration = [session](NativePreviewBridge&, const LensCalibration& calibration) {
        session->SetMainCalibration(calibration);
    };
    handlers.dispose = [session](NativePreviewBridge& bridge) { session->DisposeMainPreview(bridge); };
    handlers.debugFrameStats = [session](NativePreviewBridge&) { return session->DebugFrameStats(); };
}

// Unlike the main preview's opens, these receive the result by reference, so ownership stays with
// the caller.
void InstallHoverPreviewHandlers(NativePreviewHandlers& handlers, const std::shared_ptr<HoverPreviewSession>& hover) {
    handlers.openHover = [hover](NativePreviewBridge& bridge, const SphericalOpenArguments& arguments,
                                 channels::MethodResult& result) {
        hover->OpenSphericalHoverPreview(bridge, arguments, result);
    };
    handlers.openFlatHoverVideo = [hover](NativePreviewBridge& bridge, const FlatOpenArguments& arguments,
                                          channels::MethodResult& result) {
        hover->OpenFlatHoverPreview(bridge, arguments, result);
    };
    handlers.disposeHover = [hover](NativePreviewBridge& bridge) { hover->DisposeHoverPreview(bridge); };
    handlers.serveHoverRequest = [hover](NativePreviewBridge& bridge, HoverRequest& request) {
        hover->ServeHoverRequest(bridge, request);
    };
}

std::unique_ptr<WindowService> makeNativePreviewBridge(const WindowServiceContext& context) {
    NativePreviewBridgeOptions options;
    // This assigns the whole table, so it has to come before the installers; placed later, it
    // would overwrite their entries.
    options.handlers = UnavailableNativePreviewHandlers();
    // No local keeps the session: after this statement the handlers' copies hold it.
    InstallMainPreviewHandlers(options.handlers, std::make_shared<MainPreviewSession>());
    InstallHoverPreviewHandlers(options.handlers, std::make_shared<HoverPreviewSession>());
    NativeJobOptions jobs;
    jobs.recordOutputFolder = [](const std::string& outputPath) {
        // fromStdString reads the path's bytes as UTF-8.
        channels::recordExportFolder(QString::fromStdString(outputPath));
    };
    InstallNativeJobHandlers(options.handlers, jobs);
    options.textureLookup = context.textures;
    // The options are moved from here, so every field must be set above this line.
    return RegisterNativePreviewChannel(context, std::move(options));
}

}  // namespace orvelle::runner
