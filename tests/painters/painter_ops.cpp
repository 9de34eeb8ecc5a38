/*
 * Turns a drawing into data that a test can compare. A drawing is run against a logging paint
 * device, either directly or through a recorded picture, and the resulting op list can then be
 * narrowed by kind, by opacity or by what shows. Other helpers derive altered tracks, compare
 * points within a tolerance, and count the pixels in which a painter's output on an image departs
 * from its output on a pixmap.
 */
#include "painter_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QImage>
#include <QPixmap>

#include "canvas/paint/canvas_picture.h"

namespace orvelle::testing {

std::vector<PaintOpLog::Op> opsOf(const std::function<void(Canvas&)>& draw, const QSizeF& size, Route route) {
    // Rounded up plus one, so 99.2 gives 101 pixels and a zero or negative extent still gives 1
    // rather than an empty device.
    PaintOpLog log(QSize(static_cast<int>(std::ceil(std::max(size.width(), 0.0))) + 1,
                         static_cast<int>(std::ceil(std::max(size.height(), 0.0))) + 1));
    {
        // The inner scope destroys the painter, which ends painting on the log, before the ops are
        // read and the log goes away.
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
        // An op with a valid pen colour is a stroke and drops out. The default minimum of 0 lets
        // even a fully transparent brush through; 200 would drop a fill of alpha 128.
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
        // Reads as text ? pen : (pen || brush), since the conditional binds loosest.
        if (op.kind == QStringLiteral("text") ? pen : pen || brush) {
            found.push_back(op);
        }
    }
    return found;
}

TelemetryTrackPoints trackWithLastPointChanged(const TelemetryTrackPoints& track,
                                               const std::function<void(TelemetryTrackPoint&)>& change, size_t count) {
    // The count is capped before the cast, so the SIZE_MAX default ends at the last point. The
    // track itself must not be null.
    const auto end = track->begin() + static_cast<std::ptrdiff_t>(std::min(count, track->size()));
    std::vector<TelemetryTrackPoint> points(track->begin(), end);
    // With no points copied, change is not called and the result is an empty list.
    if (!points.empty()) {
        change(points.back());
    }
    return std::make_shared<const std::vector<TelemetryTrackPoint>>(std::move(points));
}

::testing::AssertionResult nearPoint(const QPointF& actual, const QPointF& expected, double tolerance) {
    // Each axis is checked alone, so (0.009, 0.009) off passes at 0.01. A NaN coordinate fails.
    if (std::fabs(actual.x() - expected.x()) <= tolerance && std::fabs(actual.y() - expected.y()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ") != (" << expected.x() << ", "
                                         << expected.y() << ")";
}

PixelsApart keptAgainstDirectDrawing(const CanvasPainter& painter, const QSizeF& size, const QPointF& at,
                                     const char* name) {
    const QSize picture(static_cast<int>(std::ceil(size.width())) + 12, static_cast<int>(std::ceil(size.height())) + 14);
    const auto paintOn = [&](QPaintDevice& device) {
        QPainter qp(&device);
        Canvas canvas(qp);
        qp.translate(at);
        painter.paint(canvas, size);
    };
    QImage kept(picture, QImage::Format_ARGB32_Premultiplied);
    // Cleared each round, so only the second painting is left to compare.
    for (int round = 0; round < 2; ++round) {
        kept.fill(Qt::transparent);
        paintOn(kept);
    }
    QPixmap pixmap(picture);
    pixmap.fill(Qt::transparent);
    paintOn(pixmap);
    const QImage direct = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(direct.size(), kept.size());
    PixelsApart apart;
    // The size check above does not stop the test, so the loops stay within the smaller image.
    for (int y = 0; y < std::min(kept.height(), direct.height()); ++y) {
        const auto* ours = reinterpret_cast<const QRgb*>(kept.constScanLine(y));
        const auto* theirs = reinterpret_cast<const QRgb*>(direct.constScanLine(y));
        for (int x = 0; x < std::min(kept.width(), direct.width()); ++x) {
            // Only the direct drawing counts as ink, so differing can exceed inked.
            apart.inked += qAlpha(theirs[x]) != 0 ? 1 : 0;
            // The largest channel gap: 2, 0, 5 and 0 give 5.
            const int levels = std::max({std::abs(qRed(ours[x]) - qRed(theirs[x])),
                                         std::abs(qGreen(ours[x]) - qGreen(theirs[x])),
                                         std::abs(qBlue(ours[x]) - qBlue(theirs[x])),
                                         std::abs(qAlpha(ours[x]) - qAlpha(theirs[x]))});
            apart.differing += levels != 0 ? 1 : 0;
            apart.farthest = std::max(apart.farthest, levels);
        }
    }
    std::printf("%s kept against direct drawing, %gx%g at (%g, %g): %lld of %lld inked pixels differ, at most %d\n",
                name, size.width(), size.height(), at.x(), at.y(), static_cast<long long>(apart.differing),
                static_cast<long long>(apart.inked), apart.farthest);
    return apart;
}

}  // namespace orvelle::testing
