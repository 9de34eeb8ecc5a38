#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "export/model/composite_overlay_layout.h"
#include "overlays/model/overlay_catalog.h"
#include "state/model/overlay_ui_state.h"

// Where the single-source export draws its overlays: each enabled overlay on the video surface
// placed in output pixels, and the one region that holds them all. The timeline export takes the
// region rule too.

namespace orvelle {

// The placement of the overlays among `overlays` that are enabled and on the video surface, in
// their order, on a width x height frame: offset and size times the frame; the square gauges get
// the larger side both ways. Only the id and the box are filled.
std::vector<CompositeOverlayLayout> compositeOverlayLayouts(
    int64_t height, int64_t width, const std::function<OverlayUiState(std::string_view overlayId)>& overlayState,
    const std::vector<OverlayDefinition>& overlays);

// The pixel rectangle around every layout, widened to even corners, cut to the frame and at least
// 2 x 2 (an overlay off the frame leaves a two-pixel strip at its edge, inside the frame); the
// whole frame without layouts. One rectangle even around separated groups: FFmpeg blends it for
// less than one region per group, separate inputs or one atlas input cropped into regions alike,
// since every further overlay filter in the graph takes a writable copy of the whole video frame
// each frame, which costs more than blending the space between the groups
// (bench_timeline_export's overlayRegionLayouts and bench_dashboard_export's
// dashboardRegionLayouts measure them).
OverlayRegion overlayRegionFor(const std::vector<CompositeOverlayLayout>& layouts, int64_t height, int64_t width);

}  // namespace orvelle
