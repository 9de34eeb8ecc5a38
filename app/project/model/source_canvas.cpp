/*
 * Derives an output canvas from media. sourceCanvas picks the clip that decides and hands its
 * asset to canvasForAsset, which sizes a 360 source through sphericalReferenceSize and a flat one
 * through displayedSourceSize and canvasFromSourceSize. canvasWithoutMedia goes the other way and
 * strips what the media contributed. The functions share no state and leave their inputs
 * unchanged.
 */
#include "project/model/source_canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "core/clamp.h"
#include "timeline/model/video_clip_order.h"

namespace orvelle {

namespace {

constexpr double kDefaultAspect = 16.0 / 9.0;
constexpr int64_t kUnknownSphericalSide = 3840;

// At least 2, lowered by one when odd: video encoders want even sides.
int64_t evenSide(int64_t side) {
    // Raising to 2 first keeps a side of 1 from being lowered to 0; 1081 becomes 1080.
    const int64_t atLeastTwo = std::max<int64_t>(side, 2);
    return atLeastTwo % 2 == 0 ? atLeastTwo : atLeastTwo - 1;
}

ProjectCanvas::Ptr defaultSourceCanvas() {
    return std::make_shared<const ProjectCanvas>();
}

}  // namespace

double canvasAspect(const ProjectCanvas& canvas) {
    if (canvas.aspectHeight > 0) {
        return static_cast<double>(canvas.aspectWidth) / static_cast<double>(canvas.aspectHeight);
    }
    return kDefaultAspect;
}

PixelSize displayedSourceSize(const MediaAsset& asset, int64_t userRotation) {
    // Reduced in 64 bits from both parts separately, so no sum of stored values can overflow.
    const int64_t rotation = ((userRotation % 360) + (asset.containerRotation % 360) + 720) % 360;
    if (rotation == 90 || rotation == 270) {
        return {asset.sourceHeight, asset.sourceWidth};
    }
    return {asset.sourceWidth, asset.sourceHeight};
}

ProjectCanvas::Ptr canvasFromSourceSize(int64_t width, int64_t height) {
    const int64_t w = width <= 0 ? 16 : width;
    const int64_t h = height <= 0 ? 9 : height;
    // Both sides are positive by now, so the divisor is at least 1; 1920 by 1080 has divisor 120
    // and gives 16:9.
    const int64_t divisor = std::gcd(w, h);
    auto canvas = std::make_shared<ProjectCanvas>();
    canvas->aspectWidth = w / divisor;
    canvas->aspectHeight = h / divisor;
    canvas->presetId = "source";
    canvas->referenceWidth = w;
    canvas->referenceHeight = h;
    return canvas;
}

PixelSize sphericalReferenceSize(const MediaAsset& asset, const ProjectCanvas& canvas) {
    double aspect = canvasAspect(canvas);
    // A canvas width of 0 or less gets here with a positive height, and the divisions below need
    // an aspect above 0.
    if (!(aspect > 0.0)) {
        aspect = kDefaultAspect;
    }
    const bool twoSquareLenses = asset.insta360 && asset.insta360->videoTrackCount >= 2 && asset.sourceWidth > 0 &&
                                 asset.sourceWidth == asset.sourceHeight;
    int64_t side = 0;
    if (twoSquareLenses) {
        // Doubling a width above half the 64-bit range would overflow, so it stops at the maximum.
        side = asset.sourceWidth > std::numeric_limits<int64_t>::max() / 2 ? std::numeric_limits<int64_t>::max()
                                                                           : 2 * asset.sourceWidth;
    } else {
        side = std::max(asset.sourceWidth, asset.sourceHeight);
        if (side < 1) {
            side = kUnknownSphericalSide;
        }
    }
    const double sideLength = static_cast<double>(side);
    // The source side becomes the longer output side: 3840 at 16:9 gives 3840 by 2160, and at 9:16
    // it gives 2160 by 3840.
    if (aspect >= 1.0) {
        return {evenSide(side), evenSide(saturatingInt64(std::round(sideLength / aspect)))};
    }
    return {evenSide(saturatingInt64(std::round(sideLength * aspect))), evenSide(side)};
}

ProjectCanvas::Ptr canvasForAsset(const MediaAsset& asset, const VideoClip* clip) {
    if (asset.isSpherical()) {
        // The clip's user rotation plays no part for a 360 asset.
        auto landscape = std::make_shared<ProjectCanvas>();
        landscape->aspectWidth = 16;
        landscape->aspectHeight = 9;
        landscape->presetId = "landscape";
        const PixelSize reference = sphericalReferenceSize(asset, *landscape);
        landscape->referenceWidth = reference.width;
        landscape->referenceHeight = reference.height;
        return landscape;
    }
    const PixelSize shown = displayedSourceSize(asset, clip ? clip->userRotation : 0);
    return canvasFromSourceSize(shown.width, shown.height);
}

ProjectCanvas::Ptr sourceCanvas(const VideoClipList& videoClips, const MediaAssetList& assets) {
    if (videoClips->empty()) {
        return defaultSourceCanvas();
    }
    // The keys are views into the assets' own id strings, so the map must not outlive `assets`.
    // With duplicate ids the first asset wins.
    std::unordered_map<std::string_view, const MediaAsset*> assetsById;
    for (const auto& asset : *assets) {
        assetsById.emplace(asset->assetId, asset.get());
    }
    const VideoClipList sorted = sortedVideoClips(videoClips);
    for (const auto& clip : *sorted) {
        // A clip whose asset is missing is passed over, and the next one in order decides.
        const auto found = assetsById.find(clip->assetId);
        if (found != assetsById.end()) {
            return canvasForAsset(*found->second, clip.get());
        }
    }
    return defaultSourceCanvas();
}

ProjectCanvas::Ptr canvasWithoutMedia(const ProjectCanvas::Ptr& canvas) {
    if (!canvas || canvas->presetId == "source") {
        return nullptr;
    }
    if (!canvas->referenceWidth && !canvas->referenceHeight) {
        return canvas;
    }
    // The canvas is shared, so the reference size is cleared on a copy and other holders keep
    // theirs.
    auto shape = std::make_shared<ProjectCanvas>(*canvas);
    shape->referenceWidth.reset();
    shape->referenceHeight.reset();
    return shape;
}

}  // namespace orvelle
