#pragma once

#include "native_preview/native_preview_handlers.h"

namespace orvelle::runner {

// Every native preview method answered as on a machine without a usable GPU device. The program
// installs the main and hover previews over these, so only the base video export ("gpu_unavailable")
// and the stills (every result false) answer from here; opens fail with their table's decode or
// texture error (the failed step "createDevice", "not implemented", where the method reports
// details), "disposeHover" has no preview to close and answers null, every "seekHover" is false.
NativePreviewHandlers UnavailableNativePreviewHandlers();

}  // namespace orvelle::runner
