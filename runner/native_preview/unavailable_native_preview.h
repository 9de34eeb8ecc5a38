#pragma once

#include <memory>

#include "main/window_service.h"
#include "native_preview/native_preview_handlers.h"

namespace orvelle::runner {

// The work behind the native preview methods on a build without the GPU decode, projection and
// encoding of 360 video: every call is answered as on a machine without a usable GPU device.
// Opens fail with their table's decode or texture error (the failed step "createDevice",
// "not implemented", where the method reports details), an export with "gpu_unavailable", stills
// with every result false, "debugFrameStats" with "ok" false; the calls that change a preview's
// state have no preview to change and answer null; every "seekHover" is answered false.
NativePreviewHandlers UnavailableNativePreviewHandlers();

// The window's factory of the 360 bridge, with the handlers above.
std::unique_ptr<WindowService> makeNativePreviewBridge(const WindowServiceContext& context);

}  // namespace orvelle::runner
