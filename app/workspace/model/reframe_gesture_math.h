#pragma once

#include <QPointF>
#include <QString>

#include <optional>

#include "timeline/model/insta360_clip_settings.h"
#include "timeline/model/spherical_viewport.h"

// Reframing a 360 clip on the picture: how a drag, pinch or scroll turns the view. Degrees per
// pixel and per scroll unit are fixed so that a 100 px drag turns 20 degrees and one wheel notch
// (+100) widens the view by 5.

namespace orvelle {

inline constexpr double kReframeDegreesPerPixel = 0.2;
inline constexpr double kReframeFovPerScrollUnit = 0.05;

// The view after a drag of `offset` px with `scale` from `start`: yaw and pitch follow the pointer,
// or with `rollMode` the horizontal travel rolls instead; the field of view shrinks by the scale
// (not finite or not above 0.01: 1). Normalised, lens "linear". A non-finite offset gives none.
std::optional<SphericalViewport> draggedReframeViewport(const SphericalViewport& start, QPointF offset, double scale,
                                                        bool rollMode);

// The view after a vertical scroll of `delta` from `base` (down, positive, widens it); none when
// the field of view stays as it is or the delta is not finite.
std::optional<SphericalViewport> scrolledReframeViewport(const SphericalViewport& base, double delta);

// The status chip over the picture while the view is dragged: what the drag edits.
QString reframeStatusChipText(const ReframeKeyframe* keyframeAtPlayhead);

}  // namespace orvelle
