/*
 * Checks the arithmetic behind the filmstrip, with no widgets or processes involved. Zoom and tile
 * width choose a time step, the step and the visible range choose which tiles are laid out and
 * where, and an asset's identity with time, height and variant gives each tile its file name.
 * Inputs that are zero, infinite or not a number must end in a harmless step or an empty list.
 */
#include <gtest/gtest.h>

#include <QSet>

#include <limits>

#include "timeline_panel/model/filmstrip_grid.h"
#include "timeline_panel/panel_test_values.h"
#include "timeline_panel/model/filmstrip_identity.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Reduces placements to their indices, so that a test can compare which tiles were chosen without
// their pixel positions.
std::vector<int64_t> indicesOf(const std::vector<FilmstripTilePlacement>& placements) {
    std::vector<int64_t> indices;
    for (const auto& placement : placements) {
        indices.push_back(placement.index);
    }
    return indices;
}

TEST(FilmstripGrid, StepsAndHeights) {
    struct Case {
        double pxPerMs;
        double tileWidthPx;
        bool pinching;
        int64_t expected;
    };
    // A tile spans its width divided by the zoom, and the step is the next one on the ladder that
    // is long enough: 114 / 0.04 = 2,850 ms gives 3,000. Spans that cannot be worked out take the
    // longest step, 120,000.
    const Case cases[] = {
        {0.04, 114, false, 3000},    // a tile spans 2,850 ms
        {0.04, 114, true, 5000},     // the coarser pinch ladder
        {2.0, 40, false, 40},        // 20 ms: the shortest step
        {1e-6, 114, false, 120000},  // longer than every step
        {0.04, 0, false, 120000},   {0.04, kPanelNaN, false, 120000},
        {0.0, 114, false, 120000},  {kPanelInf, 114, true, 120000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filmstripStepMs(c.pxPerMs, c.tileWidthPx, c.pinching), c.expected)
            << c.pxPerMs << " " << c.tileWidthPx;
    }
    // There are two heights: up to and including 64 px the small one serves, and above that, or
    // for NaN, the large one.
    EXPECT_EQ(filmstripTileHeight(64), 64);
    EXPECT_EQ(filmstripTileHeight(64.5), 128);
    EXPECT_EQ(filmstripTileHeight(400), 128);
    EXPECT_EQ(filmstripTileHeight(kPanelNaN), 128);
}

TEST(FilmstripGrid, TilesCoverTheVisiblePartAndOneMoreEachSide) {
    // Source 1,000..3,000 at a 1,000 ms step: tiles 1 and 2; tile 3 would start at the out-point.
    EXPECT_EQ(indicesOf(layoutFilmstripTiles(1000, 0.04, 1000, 3000, 0, kPanelInf)), (std::vector<int64_t>{1, 2}));

    // In-point 1,500: the first tile starts 500 ms left of the strip.
    const auto fromMiddle = layoutFilmstripTiles(1000, 0.04, 1500, 3000, 0, kPanelInf);
    ASSERT_FALSE(fromMiddle.empty());
    // Tile 1 starts at 1,000 ms, so its left edge is (1,000 - 1,500) × 0.04 = -20 px and its width
    // 1,000 × 0.04 = 40 px. It keeps its full width and is not cut at the in-point.
    EXPECT_EQ(fromMiddle[0], (FilmstripTilePlacement{1, 1000, -20.0, 40.0}));
    EXPECT_EQ(fromMiddle[0].toString(), "FilmstripTilePlacement(k=1, D=1000ms, left=-20.0, width=40.0)");

    // A long clip scrolled into view: 40 px tiles, the visible part 400..600 px.
    const auto window = layoutFilmstripTiles(1000, 0.04, 0, 1e6, 400, 600);
    // Tile 10 starts at 400 px and tile 15 at 600 px, so the visible part holds 10 to 14.
    EXPECT_EQ(indicesOf(window), (std::vector<int64_t>{8, 9, 10, 11, 12, 13, 14, 15, 16}))
        << "tiles 10 to 14 show; 8 and 16 lie a whole tile outside, fetched ahead of scrolling";
    // A source of 1e9 ms at a 1,000 ms step would need a million tiles; the cap keeps the list
    // bounded.
    EXPECT_EQ(layoutFilmstripTiles(1000, 0.04, 0, 1e9, kPanelNaN, kPanelInf).size(), kMaxFilmstripTilePlacements)
        << "no bounds: the list saturates";

    // In turn: no step, no zoom, an in-point equal to the out-point, and an in-point that is not a
    // number.
    for (const auto& empty :
         {layoutFilmstripTiles(0, 0.04, 0, 3000, 0, kPanelInf), layoutFilmstripTiles(1000, 0.0, 0, 3000, 0, kPanelInf),
          layoutFilmstripTiles(1000, 0.04, 3000, 3000, 0, kPanelInf),
          layoutFilmstripTiles(1000, 0.04, kPanelNaN, 3000, 0, kPanelInf)}) {
        EXPECT_TRUE(empty.empty());
    }
}

TEST(FilmstripIdentity, KeysVariantsAndTileNames) {
    FilmstripAssetIdentity flat{"/media/clip.mp4", 1000, 1700000000000, 5000.0, std::nullopt, std::nullopt};
    // The key joins path, size and modification time; the duration of 5,000 is left out.
    EXPECT_EQ(flat.key(), "/media/clip.mp4|1000|1700000000000");
    // The names are pinned exactly, because tiles already on disk are found by name: a change to
    // the naming would orphan them.
    EXPECT_EQ(filmstripTileFileName(flat.key(), 2000, 64, flat.variant()),
              "72f320f3addb6da8555ab286fdb1fc0d324109e0.jpg");
    EXPECT_EQ(filmstripTileFileName(flat.key(), 2000, 128, "abc"), "9eb1cf109c3124f5ffa5be6a781be6dcedde247c.jpg");

    const std::string variant = filmstripSphericalVariant(nullptr, NativeSphericalPreviewCalibration{}, false);
    EXPECT_EQ(variant, "198196405b581d8e866c262bb770d753dc966daa|spherical-tile-exact-v1");
    // The last argument changes the part after the bar, while the hash of settings and calibration
    // before it stays the same.
    EXPECT_EQ(filmstripSphericalVariant(nullptr, NativeSphericalPreviewCalibration{}, true),
              "198196405b581d8e866c262bb770d753dc966daa|gopro-max-eac-v4");
    EXPECT_NE(filmstripSphericalVariant(std::make_shared<const Insta360ClipSettings>(),
                                        NativeSphericalPreviewCalibration{}, false),
              variant)
        << "a clip's reframing gives new tiles";

    // Duration and poster do not tell identities apart; the file version and the variant do.
    FilmstripAssetIdentity later = flat;
    later.durationMs = 9000.0;
    later.thumbnailPath = "/posters/clip.jpg";
    FilmstripAssetIdentity spherical = flat;
    spherical.spherical = FilmstripSphericalRendering{.variant = variant};
    FilmstripAssetIdentity touched = flat;
    // One millisecond is enough to make it another version of the file.
    touched.fileMtimeMs += 1;
    EXPECT_EQ(flat, later);
    EXPECT_NE(flat, spherical);
    EXPECT_NE(flat, touched);
    // Four go in and three remain, since flat and later are equal. That needs their hash to leave
    // out duration and poster as well, or the set could keep both.
    const QSet<FilmstripAssetIdentity> identities{flat, later, spherical, touched};
    EXPECT_EQ(identities.size(), 3);
}

}  // namespace
