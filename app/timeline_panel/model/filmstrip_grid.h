#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The filmstrip tile grid: how far apart in source time the pictures of a video clip's strip
// lie at a zoom, at which heights they exist, and where each tile of a clip's strip is drawn. The
// cache, the view and anything else that must hit the same tile boundaries share it.

namespace orvelle {

inline constexpr std::array<int64_t, 36> kFilmstripStepLadderMs{
    40,    50,    60,    80,    100,   120,   150,   200,   250,   300,   400,    500,
    600,   800,   1000,  1200,  1500,  2000,  2500,  3000,  4000,  5000,  6000,   8000,
    10000, 12000, 15000, 20000, 25000, 30000, 40000, 50000, 60000, 80000, 100000, 120000};
// Coarser steps while a pinch zoom runs, so the strip does not fetch a new grid at every step.
inline constexpr std::array<int64_t, 10> kFilmstripPinchStepLadderMs{250,   500,   1000,  2000,  5000,
                                                                     10000, 20000, 30000, 60000, 120000};
inline constexpr int kFilmstripSmallTileHeight = 64;
inline constexpr int kFilmstripLargeTileHeight = 128;
// More tiles than this are never laid out for one strip, whatever the bounds.
inline constexpr std::size_t kMaxFilmstripTilePlacements = 4096;

// The smallest ladder step not shorter than the time one tile of `tileWidthPx` spans at
// `pxPerMs`; the longest step when none is long enough or the inputs are not positive finite.
int64_t filmstripStepMs(double pxPerMs, double tileWidthPx, bool pinching);

// The tile height for a strip of that many device pixels: 64 when it is enough, else 128.
int filmstripTileHeight(double devicePixelHeight);

// One tile of a strip: tile `index` shows source time index x stepMs and spans [left, left +
// width) in the strip's own x.
struct FilmstripTilePlacement {
    int64_t index = 0;
    int64_t stepMs = 0;
    double left = 0.0;
    double width = 0.0;

    bool operator==(const FilmstripTilePlacement&) const = default;
    // "FilmstripTilePlacement(k=1, D=1000ms, left=-500.0, width=40.0)".
    std::string toString() const;
};

// The tiles of source span [sourceInMs, sourceOutMs) at step `stepMs` and `pxPerMs`, from the
// one that starts at or before the in-point (it may start left of the strip) to the last that
// starts before the out-point, keeping one tile beyond the visible [visibleLeft, visibleRight]
// on each side. A bound that is no finite number bounds nothing. Empty for a step, zoom or span
// that is not positive.
std::vector<FilmstripTilePlacement> layoutFilmstripTiles(int64_t stepMs, double pxPerMs, double sourceInMs,
                                                         double sourceOutMs, double visibleLeft, double visibleRight);

}  // namespace orvelle
