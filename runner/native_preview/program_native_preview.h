#pragma once

#include <memory>

#include "main/window_service.h"
#include "native_preview/native_preview_handlers.h"

namespace orvelle::runner {

class HoverPreviewSession;
class MainPreviewSession;

// Fills the slots of the main preview ("open", "openFlatVideo", "play", "pause", "seek",
// "setViewport", "setCalibration", "dispose", "debugFrameStats") with `session`, which the slots
// keep alive as long as the bridge holds them.
void InstallMainPreviewHandlers(NativePreviewHandlers& handlers, const std::shared_ptr<MainPreviewSession>& session);

// Fills the hover slots ("openHover", "openFlatHoverVideo", "disposeHover" and the worker's
// requests) with `hover`, kept alive the same way.
void InstallHoverPreviewHandlers(NativePreviewHandlers& handlers, const std::shared_ptr<HoverPreviewSession>& hover);

// The window's factory of the 360 bridge: the main and hover previews, the export and still
// jobs, the stand-ins for the work not built yet, and the window's texture registrar.
std::unique_ptr<WindowService> makeNativePreviewBridge(const WindowServiceContext& context);

}  // namespace orvelle::runner
