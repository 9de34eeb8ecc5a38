#pragma once

#include "native_preview/native_preview_handlers.h"

namespace orvelle::runner {

// The work behind the native preview methods that this build does not decode and draw yet (the
// hover and flat previews, the base video export and the stills): every such call is answered as
// on a machine without a usable GPU device. Opens fail with their table's decode or texture error
// (the failed step "createDevice", "not implemented", where the method reports details), an export
// with "gpu_unavailable", stills with every result false; "disposeHover" has no preview to close
// and answers null; every "seekHover" is answered false.
NativePreviewHandlers UnavailableNativePreviewHandlers();

}  // namespace orvelle::runner
