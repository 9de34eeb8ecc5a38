#pragma once

#include "export/model/native_base_video.h"
#include "export/model/overlay_export_controller.h"
#include "export/paint/composite_overlay_frame.h"

namespace orvelle {

// The controller's single-source path (ExportPaths::singleSource): runSingleSourceExport with its
// overlay frames drawn by renderCompositeOverlayFrame over `overlayServices`. Without a native
// renderer a 360 clip that needs one fails before FFmpeg starts. `controller` must outlive the path.
decltype(ExportPaths::singleSource) singleSourceExportPath(OverlayExportController& controller,
                                                           CompositeOverlayServices overlayServices = {},
                                                           RenderNativeBaseVideo renderNativeBaseVideo = {});

}  // namespace orvelle
