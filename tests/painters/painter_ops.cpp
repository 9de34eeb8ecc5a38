#include "painter_ops.h"

#include <cmath>

#include "canvas/paint/canvas_picture.h"

namespace orvelle::testing {

std::vector<PaintOpLog::Op> opsOf(const std::function<void(Canvas&)>& draw, const QSizeF& size, Route route) {
    PaintOpLog log(QSize(static_cast<int>(std::ceil(std::max(size.width(), 0.0))) + 1,
                         static_cast<int>(std::ceil(std::max(size.height(), 0.0))) + 1));
    {
        QPainter painter(&log);
        Canvas canvas(painter);
        if (route == Route::direct) {
            draw(canvas);
        } else {
            recordPicture(QRectF(QPointF(0, 0), size), draw)->playback(canvas);
        }
    }
    return log.ops();
}

std::vector<PaintOpLog::Op> ofKind(const std::vector<PaintOpLog::Op>& ops, const QString& kind) {
    std::vector<PaintOpLog::Op> found;
    for (const PaintOpLog::Op& op : ops) {
        if (op.kind == kind) {
            found.push_back(op);
        }
    }
    return found;
}

std::vector<PaintOpLog::Op> textsOf(const std::vector<PaintOpLog::Op>& ops, int minimumAlpha) {
    std::vector<PaintOpLog::Op> found;
    for (const PaintOpLog::Op& op : ofKind(ops, QStringLiteral("path"))) {
        if (!op.penColor.isValid() && op.brushColor.isValid() && op.brushColor.alpha() >= minimumAlpha) {
            found.push_back(op);
        }
    }
    return found;
}

std::vector<PaintOpLog::Op> visibleOps(const std::vector<PaintOpLog::Op>& ops) {
    std::vector<PaintOpLog::Op> found;
    for (const PaintOpLog::Op& op : ops) {
        const bool pen = op.penColor.isValid() && op.penColor.alpha() > 0;
        const bool brush = op.brushColor.isValid() && op.brushColor.alpha() > 0;
        if (op.kind == QStringLiteral("text") ? pen : pen || brush) {
            found.push_back(op);
        }
    }
    return found;
}

::testing::AssertionResult nearPoint(const QPointF& actual, const QPointF& expected, double tolerance) {
    if (std::fabs(actual.x() - expected.x()) <= tolerance && std::fabs(actual.y() - expected.y()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ") != (" << expected.x() << ", "
                                         << expected.y() << ")";
}

}  // namespace orvelle::testing
