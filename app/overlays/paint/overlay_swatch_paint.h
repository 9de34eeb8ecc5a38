#pragma once

#include <optional>
#include <string_view>

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "overlays/model/overlay_catalog.h"
#include "overlays/model/stopwatch_overlay_data.h"

namespace orvelle {

// How an overlay preview swatch lays out and frames its content: the overlay drawn in a design box
// of the overlay's own proportions, scaled uniformly into the swatch.

// The accent colour of a catalogue category.
ArgbColor overlayCategoryAccent(OverlayCategoryId category);

// The width / height ratio of an overlay's design box; the stopwatch is wide only in its strip
// design.
double overlaySwatchAspectRatio(std::string_view id, const StopwatchOverlayData::Ptr& stopwatchData);

// The design box: 360 high and wider for a ratio of 1 or more, else 360 wide and taller. The map
// preview is always 360 × 360.
QSizeF overlaySwatchDesignSize(std::string_view id, const StopwatchOverlayData::Ptr& stopwatchData);

// The swatch's stopwatch with its markers replaced by one start at 0 (the swatch shows a running
// stopwatch whatever the clip's markers); null for null.
StopwatchOverlayData::Ptr swatchStopwatchData(const StopwatchOverlayData::Ptr& data);

// Where the design box lands inside `size` less `padding`: scaled uniformly so all of it shows,
// centred. None when there is no room (no side left, or a side that is not a positive finite
// number), so nothing is divided by zero.
std::optional<QRectF> fitSwatchContent(const QSizeF& size, const QMarginsF& padding, const QSizeF& designSize);

// Draws a swatch over `size`: framed, the tile decoration (accent gradient, 1 px accent border,
// radius 7) under the content clipped to the same rounded rectangle; unframed, the content clipped
// to the swatch. `content` paints at `designSize`, scaled into the fitted box; null draws no content.
void paintOverlaySwatch(Canvas& canvas, const QSizeF& size, const CanvasPainter* content, const QSizeF& designSize,
                        const QMarginsF& padding, bool framed, ArgbColor accent);

// The frame's corner radius.
inline constexpr double kSwatchCornerRadius = 7.0;

}  // namespace orvelle
