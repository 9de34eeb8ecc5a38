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

namespace {

bool overlayBoxesTouch(const OverlayRegion& a, const OverlayRegion& b) {
    return a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height;
}

OverlayRegion boxAroundBoth(const OverlayRegion& a, const OverlayRegion& b) {
    const int64_t x = std::min(a.x, b.x);
    const int64_t y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.width, b.x + b.width) - x, std::max(a.y + a.height, b.y + b.height) - y};
}

int64_t roundUpToEven(int64_t value) {
    return value + (value & 1);
}

}  // namespace

OverlayRegions overlayRegionsFor(const std::vector<CompositeOverlayLayout>& layouts, int64_t height, int64_t width) {
    const OverlayRegion whole = overlayRegionFor(layouts, height, width);
    if (layouts.size() < 2) {
        return whole;
    }
    std::vector<OverlayRegion> boxes;
    for (const CompositeOverlayLayout& layout : layouts) {
        boxes.push_back(overlayRegionFor({layout}, height, width));
    }
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < boxes.size() && !joined; ++i) {
            for (size_t j = i + 1; j < boxes.size() && !joined; ++j) {
                if (overlayBoxesTouch(boxes[i], boxes[j])) {
                    boxes[i] = boxAroundBoth(boxes[i], boxes[j]);
                    boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
            }
        }
    }
    int64_t covered = 0;
    for (const OverlayRegion& box : boxes) {
        covered += box.area();
    }
    if (boxes.size() < 2 ||
        static_cast<double>(covered) >= kJoinOverlayRegionsAbove * static_cast<double>(whole.area())) {
        return whole;
    }
    std::sort(boxes.begin(), boxes.end(), [](const OverlayRegion& a, const OverlayRegion& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });

    int64_t widest = 0;
    int64_t tallest = 0;
    int64_t stackedHeight = 0;
    int64_t rowWidth = 0;
    for (const OverlayRegion& box : boxes) {
        widest = std::max(widest, box.width);
        tallest = std::max(tallest, box.height);
        stackedHeight += roundUpToEven(box.height);
        rowWidth += roundUpToEven(box.width);
    }
    const bool stacked = widest * stackedHeight <= rowWidth * tallest;
    OverlayRegions packed;
    packed.width = stacked ? widest : rowWidth;
    packed.height = stacked ? stackedHeight : tallest;
    int64_t offset = 0;
    for (const OverlayRegion& box : boxes) {
        packed.regions.push_back({box, stacked ? 0 : offset, stacked ? offset : 0});
        offset += roundUpToEven(stacked ? box.height : box.width);
    }
    return packed;
}

}  // namespace orvelle
