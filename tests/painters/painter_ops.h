#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QPointF>
#include <QSizeF>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_painter.h"
#include "telemetry/model/telemetry_series_records.h"
#include "support/paint_op_log.h"

namespace orvelle::testing {

// How a drawing reaches the op log. Recorded and replayed, text arrives as filled glyph outlines
// without a pen, placed where the text sits (glyph runs reach a paint device without their
// positions); drawn directly, lines stay lines.
enum class Route { recorded, direct };

std::vector<PaintOpLog::Op> opsOf(const std::function<void(Canvas&)>& draw, const QSizeF& size, Route route);

std::vector<PaintOpLog::Op> ofKind(const std::vector<PaintOpLog::Op>& ops, const QString& kind);

// Filled paths without a pen whose brush is at least this opaque: the texts of a recorded route,
// in drawing order (plus any unstroked solid shape a test names).
std::vector<PaintOpLog::Op> textsOf(const std::vector<PaintOpLog::Op>& ops, int minimumAlpha = 0);

// The ops that show: text by its pen (the brush it carries is whatever a shape before it left),
// shapes by a pen or a solid brush that is not fully transparent. Gradient fills count only through
// their pen.
std::vector<PaintOpLog::Op> visibleOps(const std::vector<PaintOpLog::Op>& ops);

// A new list of the first `count` points of `track` (all when count is larger) with `change`
// applied to the last of them: the tracks the repaint tests of the dashes compare by length and
// last point.
TelemetryTrackPoints trackWithLastPointChanged(const TelemetryTrackPoints& track,
                                               const std::function<void(TelemetryTrackPoint&)>& change,
                                               size_t count = SIZE_MAX);

::testing::AssertionResult nearPoint(const QPointF& actual, const QPointF& expected, double tolerance = 0.01);

// How far a painter's picture on the export's ARGB32 image (where kept rasters serve it) lies from
// the same painter drawn directly by the raster engine in that format (on a pixmap, which no kept
// raster serves), painted at `at` over `size` on a transparent picture a little larger than it.
// The kept one is painted twice (its rasters made, then laid). Prints the figures under `name`.
struct PixelsApart {
    int64_t inked = 0;
    int64_t differing = 0;
    int farthest = 0;
};
PixelsApart keptAgainstDirectDrawing(const CanvasPainter& painter, const QSizeF& size, const QPointF& at,
                                     const char* name);

}  // namespace orvelle::testing
