#pragma once

#include <functional>
#include <vector>

#include <QPointF>
#include <QSizeF>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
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

::testing::AssertionResult nearPoint(const QPointF& actual, const QPointF& expected, double tolerance = 0.01);

}  // namespace orvelle::testing
