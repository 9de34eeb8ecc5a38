/*
 * Decides which surface the preview shows, how it is turned and where it lies, purely from the
 * inputs. choosePreviewSurface runs through ordered rules, filling one choice as it goes, and
 * returns at the first rule that settles it; flat playback comes last and may add a crop
 * placement. It opens and closes no native session itself but lists that work in afterFrame for
 * the caller. The window and fullscreen picture rectangles share one fitting routine and differ
 * only in the margin.
 */
#include "workspace/model/preview_surface_choice.h"

#include <algorithm>

namespace orvelle {

namespace {

constexpr double kPictureMargin = 32.0;

// Keyed by texture, not by asset, and shared by both cases that hold a 360 texture, so passing
// from one to the other keeps the same surface.
QString sphericalHoldKey(int64_t textureId) {
    return QStringLiteral("native_spherical_preview_hold_") + QString::number(textureId);
}

}  // namespace

int previewQuarterTurns(int userRotation, int containerRotation) {
    int degrees = (userRotation + containerRotation) % 360;
    // The remainder of a negative sum is negative: -90 is lifted to 270 here and gives three
    // quarter turns.
    if (degrees < 0) {
        degrees += 360;
    }
    return (degrees / 90) % 4;
}

SurfacePlacement cropSourcePlacement(const NormalizedRect& crop, double sourceAspect, const QRectF& target) {
    const double width = target.width();
    const double height = target.height();
    // Written as negated comparisons so that NaN is caught along with zero and negative values;
    // the source then simply fills the target.
    if (!(crop.width > 0.0) || !(crop.height > 0.0) || !(sourceAspect > 0.0)) {
        return {target.left(), target.top(), width, height};
    }
    // The source is taken as sourceAspect wide and 1 high, so the scale is its height in pixels. A
    // crop of 0.5 x 0.5 at (0.25, 0.25), aspect 2, in a 100 x 100 target needs 100 for the width
    // and 200 for the height; 200 wins. The crop is then 100 px too wide, and the source lands at
    // (-150, -50) with size 400 x 200.
    const double scale = std::max(width / (crop.width * sourceAspect), height / crop.height);
    const double overflowX = std::max(0.0, crop.width * sourceAspect * scale - width);
    const double overflowY = std::max(0.0, crop.height * scale - height);
    return {target.left() - crop.left * sourceAspect * scale - overflowX / 2.0,
            target.top() - crop.top * scale - overflowY / 2.0, sourceAspect * scale, scale};
}

namespace {

// The canvas aspect (16:9 without a height) fitted into the area less `margin` on each side,
// centred; the rectangle of the picture itself.
QRectF fittedPictureRect(const QSizeF& area, double aspectWidth, double aspectHeight, double margin) {
    const double aspect = aspectHeight > 0.0 ? aspectWidth / aspectHeight : 16.0 / 9.0;
    // An area smaller than its margins still yields at least 1 px, so the picture never gets a
    // zero or negative width.
    const double available = std::max(1.0, area.width() - 2 * margin);
    const double availableHeight = std::max(1.0, area.height() - 2 * margin);
    double width = available;
    double height = width / aspect;
    // Width decides first, and height takes over only when the result is too tall. At 16:9 with
    // margin 32, an area of 1064 x 664 leaves 1000 x 600; the picture is 1000 x 562.5 at (32,
    // 50.75).
    if (height > availableHeight) {
        height = availableHeight;
        width = aspect * height;
    }
    const double frameWidth = width + 2 * margin;
    const double frameHeight = height + 2 * margin;
    const double frameLeft = (area.width() - frameWidth) / 2.0;
    const double frameTop = (area.height() - frameHeight) / 2.0;
    return {frameLeft + margin, frameTop + margin, width, height};
}

}  // namespace

QRectF previewPictureRect(const QSizeF& area, double aspectWidth, double aspectHeight) {
    return fittedPictureRect(area, aspectWidth, aspectHeight, kPictureMargin);
}

QRectF fullscreenPictureRect(const QSizeF& area, double aspectWidth, double aspectHeight) {
    return fittedPictureRect(area, aspectWidth, aspectHeight, 0.0);
}

PreviewSurfaceChoice choosePreviewSurface(const PreviewSurfaceInputs& in) {
    using Action = PreviewSurfaceRequest::Action;
    PreviewSurfaceChoice choice;
    // Set ahead of the rules so that each early return carries it; only the composition texture
    // resets it.
    choice.quarterTurns = previewQuarterTurns(in.userRotation, in.containerRotation);
    // 1.
    if (in.preparingPreview || in.projectOpening) {
        choice.kind = PreviewSurfaceKind::preparing;
        // The opened project's session has to open meanwhile: until it does, the picture of the
        // project before stays out of sight, under the opened project's overlays.
        choice.scheduleProjectUpdate = in.projectOpening && in.compositionExists;
        return choice;
    }
    // 2.
    if (in.compositionExists) {
        // Asked for even when the session has no texture yet or the crop is being edited; the
        // rules below then supply the picture meanwhile.
        choice.scheduleProjectUpdate = true;
        if (in.compositionOpen && in.compositionTextureId && !in.cropEditing) {
            // The compositor has turned every layer by its clip's rotation already: turned again
            // here, a quarter turn would show as a half turn and a half turn not at all.
            choice.quarterTurns = 0;
            if (in.nativeFlatTextureId || in.nativeSphericalTextureId) {
                choice.afterFrame.push_back(Action::disposeNativeForComposition);
            }
            choice.kind = PreviewSurfaceKind::compositionTexture;
            choice.textureId = in.compositionTextureId;
            choice.textureKey = QString::number(*in.compositionTextureId);
            choice.compositionAspect = in.compositionAspect;
            return choice;
        }
    }
    // 3.
    if (!in.studioVideoSelected) {
        choice.kind = PreviewSurfaceKind::empty;
        return choice;
    }
    // 4.
    if (in.sphericalAssetAndViewport && in.switchingSphericalSourceKind) {
        // With no texture to hold, the choice goes back with its default kind, black.
        if (in.nativeSphericalTextureId) {
            choice.kind = PreviewSurfaceKind::nativeSphericalTexture;
            choice.textureId = in.nativeSphericalTextureId;
            choice.textureKey = sphericalHoldKey(*in.nativeSphericalTextureId);
        }
        return choice;
    }
    // 5.
    if (in.sphericalAssetAndViewport && !in.canUseNativeSpherical) {
        if (in.nativeFlatTextureId) {
            choice.afterFrame.push_back(Action::disposeNativeFlat);
        }
        choice.kind = PreviewSurfaceKind::sphericalUnavailable;
        choice.sphericalChecking = !in.nativeCapabilitiesLoaded && !in.sphericalAssetFailed;
        choice.stitchedEquirectangular = in.stitchedEquirectangular;
        return choice;
    }
    // 7.
    if (in.sphericalAssetAndViewport) {
        // During plain playback no opening is requested; a paused picture or a viewport override
        // asks for it.
        if (!in.isPlaying || in.viewportOverride) {
            choice.afterFrame.push_back(Action::openNativeSpherical);
        }
        // A texture left from another asset is not shown; the surface stays black until the ids
        // agree.
        if (in.nativeSphericalAssetId == in.sphericalAssetId && in.nativeSphericalTextureId) {
            choice.kind = PreviewSurfaceKind::nativeSphericalTexture;
            choice.textureId = in.nativeSphericalTextureId;
            choice.textureKey =
                QStringLiteral("native_spherical_preview_") + QString::fromStdString(in.sphericalAssetId);
        }
        return choice;
    }
    // 6. Flat playback.
    if (in.nativeSphericalTextureId) {
        if (in.holdNativeSpherical) {
            choice.sphericalFallbackLog = QStringLiteral("hold");
            choice.kind = PreviewSurfaceKind::nativeSphericalTexture;
            choice.textureId = in.nativeSphericalTextureId;
            choice.textureKey = sphericalHoldKey(*in.nativeSphericalTextureId);
            return choice;
        }
        choice.sphericalFallbackLog = QStringLiteral("schedule dispose");
        choice.afterFrame.push_back(Action::disposeNativeSpherical);
    }
    if (in.previewAssetId && !in.previewAssetSpherical && !in.nativeFlatFailed) {
        choice.afterFrame.push_back(Action::switchToNativeFlat);
    } else if (in.nativeFlatTextureId) {
        choice.afterFrame.push_back(Action::disposeNativeFlat);
    }
    // The id is tested for presence first, because two empty optionals compare equal.
    const bool flatCounts = in.nativeFlatTextureId && in.previewAssetId && in.nativeFlatAssetId == in.previewAssetId;
    if (in.cropEditing && in.compositionOpen && !flatCounts) {
        choice.afterFrame.push_back(Action::refreshCropStill);
    }
    if (flatCounts) {
        choice.kind = PreviewSurfaceKind::nativeFlatTexture;
        choice.textureId = in.nativeFlatTextureId;
        choice.textureKey = QStringLiteral("windows_native_flat_preview_") + QString::number(*in.nativeFlatTextureId);
    } else {
        choice.kind = PreviewSurfaceKind::video;
        // A fixed key keeps the player's view the same surface from clip to clip, unlike the
        // texture keys.
        choice.textureKey = QStringLiteral("preview_video_surface");
        if (in.pendingClipVisualSwitch) {
            choice.pendingStill =
                PendingClipStill{in.pendingClipThumbnailPath, previewQuarterTurns(in.pendingClipUserRotation, 0)};
        }
    }
    const ClipFraming framing = in.framing.value_or(ClipFraming{});
    if (framing.mode == ClipFrameMode::fit) {
        choice.fit = SurfaceFit::contain;
        return choice;
    }
    double aspect = 0.0;
    // Without a usable video size the picture's own aspect stands in, or 1 if the picture has no
    // height.
    if (in.displayWidth < 1.0 || in.displayHeight < 1.0) {
        aspect = in.picture.height() > 0.0 ? in.picture.width() / in.picture.height() : 1.0;
    } else {
        aspect = in.displayWidth / in.displayHeight;
    }
    choice.fit = SurfaceFit::cover;
    choice.onBlack = false;
    // The target starts at (0, 0) because placements are relative to the picture.
    choice.placement = cropSourcePlacement(framing.cropRect, aspect, QRectF(QPointF(0, 0), in.picture));
    return choice;
}

}  // namespace orvelle
