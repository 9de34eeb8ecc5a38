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
        placeCompositeOverlay(layout, state.offset.x(), state.offset.y(), state.size.width(), state.size.height(), w, h);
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
    const int64_t x = clampedPixel(std::floor(left), width);
    const int64_t y = clampedPixel(std::floor(top), height);
    const int64_t r = clampedPixel(std::ceil(right), width);
    const int64_t b = clampedPixel(std::ceil(bottom), height);
    const int64_t regionWidth = std::max<int64_t>(r - x, 1);
    const int64_t regionHeight = std::max<int64_t>(b - y, 1);
    // The one-pixel strip of an overlay past the right or bottom edge stays inside the frame.
    return {std::min(x, std::max<int64_t>(width - regionWidth, 0)),
            std::min(y, std::max<int64_t>(height - regionHeight, 0)), regionWidth, regionHeight};
}

}  // namespace orvelle
