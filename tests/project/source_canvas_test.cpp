/*
 * Checks how a project canvas is derived from its source media. Flat video gives its reduced
 * displayed aspect, spherical video gives a landscape canvas with a computed reference size, and a
 * list of clips is settled by the first clip whose asset exists. The tables and helpers compare
 * whole canvases, so aspect, preset and reference size are checked together.
 */
#include <gtest/gtest.h>

#include "project/model/source_canvas.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

struct ExpectedCanvas {
    int64_t aspectWidth, aspectHeight;
    std::string presetId;
    std::optional<int64_t> referenceWidth, referenceHeight;
};

// Uses EXPECT for each field, so one mismatch does not hide the others.
void expectCanvas(const ProjectCanvas& canvas, const ExpectedCanvas& expected) {
    EXPECT_EQ(canvas.aspectWidth, expected.aspectWidth);
    EXPECT_EQ(canvas.aspectHeight, expected.aspectHeight);
    EXPECT_EQ(canvas.presetId, expected.presetId);
    EXPECT_EQ(canvas.referenceWidth, expected.referenceWidth);
    EXPECT_EQ(canvas.referenceHeight, expected.referenceHeight);
}

// Both lenses have the same square size, so the track count is what changes the expected width.
MediaAsset::Ptr dualLens(int64_t side, int64_t videoTrackCount) {
    auto info = std::make_shared<Insta360AssetInfo>();
    info->kind = Insta360SourceKind::sphericalInsv;
    info->videoTrackCount = videoTrackCount;
    return mediaAsset("insv", side, side)->copyWith({.insta360 = info});
}

}  // namespace

TEST(SourceCanvas, FlatSourcesGiveTheirReducedAspect) {
    struct Case {
        int64_t width, height, containerRotation, userRotation;
        ExpectedCanvas canvas;
    };
    // The container and user rotations add up, and quarter turns swap the sides. 450 equals 90
    // after a full turn, and -180 + 90 = -90 also swaps them. 45 is no quarter turn and leaves the
    // size alone. An unknown 0x0 size becomes 16x9.
    const Case cases[] = {
        {1920, 1080, 90, 0, {9, 16, "source", 1080, 1920}},
        {3840, 2160, 0, 0, {16, 9, "source", 3840, 2160}},
        {1440, 1080, 0, 0, {4, 3, "source", 1440, 1080}},
        {1920, 1080, 0, 450, {9, 16, "source", 1080, 1920}},
        {1920, 1080, -180, 90, {9, 16, "source", 1080, 1920}},
        {1920, 1080, 0, 45, {16, 9, "source", 1920, 1080}},
        {0, 0, 0, 0, {16, 9, "source", 16, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.width << "x" << c.height << " rotated " << c.containerRotation << "+" << c.userRotation);
        const auto asset = mediaAsset("a", c.width, c.height, c.containerRotation);
        auto clip = videoClip("clip", 0, 1000)->copyWith({.userRotation = c.userRotation});
        expectCanvas(*canvasForAsset(*asset, clip.get()), c.canvas);
    }
    EXPECT_EQ(displayedSourceSize(*mediaAsset("a", 1920, 1080, 0), -90), (PixelSize{1080, 1920}));
}

TEST(SourceCanvas, SphericalSourcesGiveLandscapeAtTheirReferenceSize) {
    // Two tracks of 2880 give a width of 5760, and 5760 * 9 / 16 = 3240. A single track stays at
    // 2880, which gives 1620.
    expectCanvas(*canvasForAsset(*dualLens(2880, 2), nullptr), {16, 9, "landscape", 5760, 3240});
    expectCanvas(*canvasForAsset(*dualLens(2880, 1), nullptr), {16, 9, "landscape", 2880, 1620});

    // A stitched source already holds the full width, so 5760 is used without doubling.
    auto stitched = mediaAsset("s", 5760, 2880)->copyWith({.spherical = SphericalAssetInfo{}});
    expectCanvas(*canvasForAsset(*stitched, nullptr), {16, 9, "landscape", 5760, 3240});
    auto unknown = mediaAsset("u", 0, 0)->copyWith({.spherical = SphericalAssetInfo{}});
    expectCanvas(*canvasForAsset(*unknown, nullptr), {16, 9, "landscape", 3840, 2160});

    // A portrait canvas takes the long side as height; odd sides come down to even.
    ProjectCanvas portrait;
    portrait.aspectWidth = 9;
    portrait.aspectHeight = 16;
    EXPECT_EQ(sphericalReferenceSize(*stitched, portrait), (PixelSize{3240, 5760}));
    ProjectCanvas odd;
    odd.aspectWidth = 3;
    odd.aspectHeight = 1;
    // The long side 1001 drops to 1000. The short side is 1001 / 3, about 333.67, which comes out
    // as 334.
    EXPECT_EQ(sphericalReferenceSize(*mediaAsset("o", 1001, 500), odd), (PixelSize{1000, 334}));

    auto flatInsta360 = std::make_shared<Insta360AssetInfo>();
    // Insta360 details alone do not make an asset spherical, as the default kind shows.
    EXPECT_FALSE(mediaAsset("f", 1, 1)->copyWith({.insta360 = flatInsta360})->isSpherical());
}

TEST(SourceCanvas, TheFirstClipWithAnAssetDecides) {
    const auto assets =
        makeSharedList<MediaAsset::Ptr>({mediaAsset("wide", 1920, 1080), mediaAsset("tall", 1080, 1920)});
    // The deciding clip is last in the list, so list order must not matter. The orphan starts
    // earlier but names an asset that is not there, so it is passed over.
    const auto clips = makeSharedList<VideoClip::Ptr>({videoClip("later", 500, 100, 0, 0, "wide"),
                                                       videoClip("orphan", 0, 100, 0, 0, "missing"),
                                                       videoClip("first", 100, 100, 1, 0, "tall")});
    expectCanvas(*sourceCanvas(clips, assets), {9, 16, "source", 1080, 1920});

    const auto orphans = makeSharedList<VideoClip::Ptr>({videoClip("orphan", 0, 100, 0, 0, "missing")});
    // With no usable clip the reference size stays empty, unlike an asset of unknown size, which
    // gives 16x9.
    expectCanvas(*sourceCanvas(orphans, assets), {16, 9, "source", std::nullopt, std::nullopt});
    expectCanvas(*sourceCanvas(emptySharedList<VideoClip::Ptr>(), assets),
                 {16, 9, "source", std::nullopt, std::nullopt});
}
