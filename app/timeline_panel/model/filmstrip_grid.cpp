/*
 * Picks the time step and height of strip tiles from the zoom, then places the tiles in the
 * strip's own pixels. Tile k starts at source time k times the step, whatever the in-point, so
 * trimming or scrolling a clip keeps the same tile boundaries. Layout settles the range of indexes
 * first and works out each x from its index, so rounding does not add up from tile to tile.
 */
#include "timeline_panel/model/filmstrip_grid.h"

#include <algorithm>
#include <cmath>

#include "core/canonical_number.h"
#include "core/clamp.h"

namespace orvelle {

int64_t filmstripStepMs(double pxPerMs, double tileWidthPx, bool pinching) {
    // Generic because the ladders are arrays of different sizes. Both must stay ascending: the
    // first match is taken as the smallest step and back() as the longest. At 0.1 px/ms a 114 px
    // tile spans 1140 ms, giving 1200 ms, or 2000 ms while pinching.
    const auto pick = [&](const auto& ladder) {
        if (std::isfinite(tileWidthPx) && tileWidthPx > 0.0 && std::isfinite(pxPerMs) && pxPerMs > 0.0) {
            const double spanMs = tileWidthPx / pxPerMs;
            for (const int64_t step : ladder) {
                if (static_cast<double>(step) >= spanMs) {
                    return step;
                }
            }
        }
        return ladder.back();
    };
    return pinching ? pick(kFilmstripPinchStepLadderMs) : pick(kFilmstripStepLadderMs);
}

int filmstripTileHeight(double devicePixelHeight) {
    return devicePixelHeight <= kFilmstripSmallTileHeight ? kFilmstripSmallTileHeight : kFilmstripLargeTileHeight;
}

std::string FilmstripTilePlacement::toString() const {
    return "FilmstripTilePlacement(k=" + std::to_string(index) + ", D=" + std::to_string(stepMs) +
           "ms, left=" + canonicalDoubleText(left) + ", width=" + canonicalDoubleText(width) + ")";
}

std::vector<FilmstripTilePlacement> layoutFilmstripTiles(int64_t stepMs, double pxPerMs, double sourceInMs,
                                                         double sourceOutMs, double visibleLeft, double visibleRight) {
    std::vector<FilmstripTilePlacement> placements;
    // The negated comparisons also refuse NaN.
    if (stepMs <= 0 || !(pxPerMs > 0.0) || !std::isfinite(pxPerMs) || !std::isfinite(sourceInMs) ||
        !std::isfinite(sourceOutMs) || !(sourceOutMs > sourceInMs)) {
        return placements;
    }
    const auto step = static_cast<double>(stepMs);
    // In 1500, out 3000 and step 1000 give first 1 and last 3, which the out-point test lowers to
    // 2. At 0.1 px/ms those tiles start at x -50 and 50.
    int64_t first = saturatingInt64(std::floor(sourceInMs / step));
    int64_t last = saturatingInt64(std::floor(sourceOutMs / step));
    // A tile that would start exactly at the out-point shows nothing of the clip.
    if (static_cast<double>(last) * step >= sourceOutMs) {
        last = saturatingSubtract(last, 1);
    }
    first = std::max<int64_t>(first, 0);
    const double width = step * pxPerMs;
    const bool bounded = std::isfinite(visibleLeft);
    const double lowerBound = visibleLeft - width;
    const double upperBound = std::isfinite(visibleRight) ? visibleRight + width : HUGE_VAL;
    if (bounded) {
        // Start near the first tile that reaches the lower bound instead of walking to it; the
        // test below still decides, one tile early.
        const double reach = std::floor((sourceInMs + lowerBound / pxPerMs) / step) - 2.0;
        // Taking the maximum only skips tiles and never goes back before the in-point. With
        // in-point 0, step 1000, 0.1 px/ms and visibleLeft 1000, the lower bound is 900 and reach
        // is 7; tile 7 fails the test below and tile 8 is the first kept.
        first = std::max(first, saturatingInt64(reach));
    }
    for (int64_t k = first; k <= last && placements.size() < kMaxFilmstripTilePlacements; ++k) {
        const double left = (static_cast<double>(k) * step - sourceInMs) * pxPerMs;
        // Left grows with k, so no later tile can come back inside the bound.
        if (left > upperBound) {
            break;
        }
        if (!bounded || left + width >= lowerBound) {
            placements.push_back({k, stepMs, left, width});
        }
        if (k == last) {
            break;  // the next index might not exist
        }
    }
    return placements;
}

}  // namespace orvelle
