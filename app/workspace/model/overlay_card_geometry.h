#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string_view>

namespace orvelle {

// Where an overlay sits on the picture: its top-left corner and size, both fractions of the
// picture's width and height.
struct OverlayPlacementGeometry {
    QPointF offset;
    QSizeF size;

    bool operator==(const OverlayPlacementGeometry&) const = default;
};

// The edges of a card that hang outside the picture, in pixels, each within the card's size.
struct OverlayClipInsets {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    bool operator==(const OverlayClipInsets&) const = default;
};

// A card's rectangle in the preview box (the picture plus its 32 px margin) and what of it is
// clipped away.
struct OverlayCardLayout {
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    OverlayClipInsets insets;

    bool operator==(const OverlayCardLayout&) const = default;
};

enum class OverlayResizeHandle { topLeft, topRight, bottomLeft, bottomRight };

// The largest side a resize allows, as a fraction of the picture.
inline constexpr double kOverlayMaximumSide = 1.25;

// The card of an overlay in a picture of `pictureWidth` × `pictureHeight` pixels; a square
// overlay takes the larger of its two pixel sides on both.
OverlayCardLayout overlayCardLayout(std::string_view overlayId, const OverlayPlacementGeometry& geometry,
                                    double pictureWidth, double pictureHeight);

// The smallest size a resize leaves: timeline clips share one column, studio overlays have
// their own per kind.
QSizeF overlayResizeMinimumSize(std::string_view overlayId, bool isTimelineClip);

// One step of a resize by a pixel delta of the handle's corner: the opposite corner stays put,
// the size is kept between the minimum and 1.25 (square overlays stay square) and the offset
// may overhang by a quarter of the size. Non-finite deltas, or a picture without size, change
// nothing.
OverlayPlacementGeometry resizeOverlayGeometry(std::string_view overlayId, bool isTimelineClip,
                                               const OverlayPlacementGeometry& base, OverlayResizeHandle handle,
                                               QPointF pixelDelta, double pictureWidth, double pictureHeight);

// The end of a move by a pixel translation: none when nothing moved, the picture has no size
// or the translation is not finite; else the moved offset, clamped, with the size kept.
std::optional<OverlayPlacementGeometry> movedOverlayGeometry(const OverlayPlacementGeometry& base,
                                                             QPointF pixelTranslation, double pictureWidth,
                                                             double pictureHeight);

}  // namespace orvelle
