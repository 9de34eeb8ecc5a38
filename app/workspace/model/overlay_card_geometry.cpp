/*
 * Converts between overlay geometry held as fractions of the picture and the pixels of the preview
 * box, and applies corner drags and moves to it. Layout goes from fractions to pixels and adds the
 * margin; resize and move divide a pixel delta by the picture size, so margins never enter the
 * stored geometry. A resize settles the size first, then rebuilds the dragged edges from the
 * opposite ones, and clamps the offset last. The functions keep no state: each result depends on
 * the arguments and the fixed limits.
 */
#include "workspace/model/overlay_card_geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "state/model/overlay_placement.h"

namespace orvelle {

namespace {

constexpr double kCardMargin = 32.0;

// min(max(v, lo), hi): a crossed range gives its upper end, never undefined behaviour.
double clampWithin(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

}  // namespace

OverlayCardLayout overlayCardLayout(std::string_view overlayId, const OverlayPlacementGeometry& geometry,
                                    double pictureWidth, double pictureHeight) {
    OverlayCardLayout layout;
    layout.width = geometry.size.width() * pictureWidth;
    layout.height = geometry.size.height() * pictureHeight;
    // Equal fractions of a picture that isn't square give unequal pixel sides: 0.2 by 0.2 on 1000
    // × 500 is 200 × 100, and becomes 200 × 200 here. This must precede the insets, which are
    // measured from the final sides.
    if (isSquareOverlayId(overlayId)) {
        layout.width = layout.height = std::max(layout.width, layout.height);
    }
    layout.left = geometry.offset.x() * pictureWidth + kCardMargin;
    layout.top = geometry.offset.y() * pictureHeight + kCardMargin;
    // The picture starts at the margin, so an offset of -0.05 on a width of 1000 puts the left
    // edge at -18 and clips 50 pixels. The upper limit keeps a card wholly outside from losing
    // more than its own width.
    layout.insets.left = clampWithin(std::max(kCardMargin - layout.left, 0.0), 0.0, layout.width);
    layout.insets.top = clampWithin(std::max(kCardMargin - layout.top, 0.0), 0.0, layout.height);
    layout.insets.right =
        clampWithin(std::max(layout.left + layout.width - (pictureWidth + kCardMargin), 0.0), 0.0, layout.width);
    layout.insets.bottom =
        clampWithin(std::max(layout.top + layout.height - (pictureHeight + kCardMargin), 0.0), 0.0, layout.height);
    return layout;
}

QSizeF overlayResizeMinimumSize(std::string_view overlayId, bool isTimelineClip) {
    // The order of the checks decides: timeline clips never reach the per-kind values, and the two
    // four-by-four ids get 0.14 before the general square rule could give 0.16.
    const std::string id(overlayId);
    const bool fourByFour = id == "fourByFourPitch" || id == "fourByFourRoll";
    if (isTimelineClip) {
        return isSquareOverlayId(overlayId) ? QSizeF(0.1, 0.1) : QSizeF(0.12, 0.08);
    }
    if (fourByFour) {
        return {0.14, 0.14};
    }
    if (isSquareOverlayId(overlayId)) {
        return {0.16, 0.16};
    }
    const struct {
        const char* id;
        double width;
        double height;
    } studioMinimums[] = {
        {"dirtbikeCompass", 0.22, 0.11}, {"dirtbikeTrip", 0.2, 0.09},    {"dirtbikeEndurance", 0.24, 0.1},
        {"snowDescentRail", 0.12, 0.34}, {"snowDescentRate", 0.16, 0.3}, {"snowSlopeAngle", 0.16, 0.16},
        {"fighterHud", 0.34, 0.24},
    };
    for (const auto& entry : studioMinimums) {
        if (id == entry.id) {
            return {entry.width, entry.height};
        }
    }
    return {0.12, 0.1};
}

OverlayPlacementGeometry resizeOverlayGeometry(std::string_view overlayId, bool isTimelineClip,
                                               const OverlayPlacementGeometry& base, OverlayResizeHandle handle,
                                               QPointF pixelDelta, double pictureWidth, double pictureHeight) {
    // The negated comparisons also catch a NaN picture size, which `<= 0.0` would let through to
    // the divisions below.
    if (!(pictureWidth > 0.0) || !(pictureHeight > 0.0) || !std::isfinite(pixelDelta.x()) ||
        !std::isfinite(pixelDelta.y())) {
        return base;
    }
    double left = base.offset.x();
    double top = base.offset.y();
    double right = left + base.size.width();
    double bottom = top + base.size.height();
    const double dx = pixelDelta.x() / pictureWidth;
    const double dy = pixelDelta.y() / pictureHeight;
    const bool movesLeft = handle == OverlayResizeHandle::topLeft || handle == OverlayResizeHandle::bottomLeft;
    const bool movesTop = handle == OverlayResizeHandle::topLeft || handle == OverlayResizeHandle::topRight;
    (movesLeft ? left : right) += dx;
    (movesTop ? top : bottom) += dy;
    const QSizeF minimum = overlayResizeMinimumSize(overlayId, isTimelineClip);
    // A corner dragged past its opposite gives a negative side, which the minimum lifts. With
    // edges at 0.5 and 0.7, a minimum of 0.12 and the left edge moved by 0.3, the width goes from
    // -0.1 to 0.12 and the left edge ends at 0.58.
    double width = clampWithin(right - left, minimum.width(), kOverlayMaximumSide);
    double height = clampWithin(bottom - top, minimum.height(), kOverlayMaximumSide);
    if (isSquareOverlayId(overlayId)) {
        // The width's minimum serves both sides because every minimum returned for a square id has
        // equal sides.
        width = height = clampWithin(std::max(width, height), minimum.width(), kOverlayMaximumSide);
    }
    // `right` is still the base edge here, so measuring back from it holds that edge when the size
    // was limited or squared.
    if (movesLeft) {
        left = right - width;
    }
    if (movesTop) {
        top = bottom - height;
    }
    const QSizeF size(width, height);
    return {clampOverlayOffset(QPointF(left, top), size), size};
}

std::optional<OverlayPlacementGeometry> movedOverlayGeometry(const OverlayPlacementGeometry& base,
                                                             QPointF pixelTranslation, double pictureWidth,
                                                             double pictureHeight) {
    if (pixelTranslation.isNull() || !(pictureWidth > 0.0) || !(pictureHeight > 0.0) ||
        !std::isfinite(pixelTranslation.x()) || !std::isfinite(pixelTranslation.y())) {
        return std::nullopt;
    }
    const QPointF offset =
        base.offset + QPointF(pixelTranslation.x() / pictureWidth, pixelTranslation.y() / pictureHeight);
    return OverlayPlacementGeometry{clampOverlayOffset(offset, base.size), base.size};
}

}  // namespace orvelle
