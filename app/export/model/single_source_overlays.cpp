#include "export/model/single_source_overlays.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/clamp.h"

namespace orvelle {

namespace {

int64_t clampedPixel(double value, int64_t limit) {
    // NaN and infinities end up at an edge, never as an undefined integer.
    return saturatingInt64(clampDouble(value, 0.0, static_cast<double>(limit)));
}

int64_t evenBelow(int64_t pixel) {
    return pixel - pixel % 2;
}

int64_t evenAbove(int64_t pixel) {
    return pixel + pixel % 2;
}

}  // namespace

std::vector<CompositeOverlayLayout> compositeOverlayLayouts(
    int64_t height, int64_t width, const std::function<OverlayUiState(std::string_view overlayId)>& overlayState,
    const std::vector<OverlayDefinition>& overlays) {
    std::vector<CompositeOverlayLayout> layouts;
    const auto w = static_cast<double>(width);
    const auto h = static_cast<double>(height);
    for (const OverlayDefinition& overlay : overlays) {
        const OverlayUiState state = overlayState(overlay.id);
        if (!state.enabled || state.surface != OverlaySurface::video) {
            continue;
        }
        CompositeOverlayLayout layout;
        layout.overlayId = std::string(overlay.id);
        placeCompositeOverlay(layout, state.offset.x(), state.offset.y(), state.size.width(), state.size.height(), w,
                              h);
        layouts.push_back(std::move(layout));
    }
    return layouts;
}

OverlayRegion overlayRegionFor(const std::vector<CompositeOverlayLayout>& layouts, int64_t height, int64_t width) {
    if (layouts.empty()) {
        return {0, 0, width, height};
    }
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();
    for (const CompositeOverlayLayout& layout : layouts) {
        left = std::min(left, layout.left);
        top = std::min(top, layout.top);
        right = std::max(right, layout.left + layout.width);
        bottom = std::max(bottom, layout.top + layout.height);
    }
    // Corners on even pixels: the frames are 4:2:0, so a region that starts or ends on an odd
    // pixel would share its chroma samples with the picture beside it and blend them off by one.
    const int64_t x = evenBelow(clampedPixel(std::floor(left), width));
    const int64_t y = evenBelow(clampedPixel(std::floor(top), height));
    const int64_t r = std::min(evenAbove(clampedPixel(std::ceil(right), width)), width);
    const int64_t b = std::min(evenAbove(clampedPixel(std::ceil(bottom), height)), height);
    const int64_t regionWidth = std::max(r - x, std::min<int64_t>(width, 2));
    const int64_t regionHeight = std::max(b - y, std::min<int64_t>(height, 2));
    // The strip of an overlay past the right or bottom edge stays inside the frame.
    return {std::min(x, std::max<int64_t>(width - regionWidth, 0)),
            std::min(y, std::max<int64_t>(height - regionHeight, 0)), regionWidth, regionHeight};
}

}  // namespace orvelle
