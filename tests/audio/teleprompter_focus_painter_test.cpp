#include <QPainter>

#include <gtest/gtest.h>

#include "audio/paint/teleprompter_focus_painter.h"
#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_picture.h"
#include "support/paint_op_log.h"

namespace orvelle {

// Recorded and replayed as the display records it, the band is two 1-unit lines at 40 % ± 18.
TEST(TeleprompterFocusPainter, TwoLinesAroundFortyPercent) {
    const TeleprompterFocusPainter painter;
    const QSizeF size(1000, 500);
    testing::PaintOpLog log(QSize(1001, 501));
    {
        QPainter qpainter(&log);
        Canvas canvas(qpainter);
        recordPicture(QRectF(QPointF(0, 0), size), [&](Canvas& recording) {
            painter.paint(recording, size);
        })->playback(canvas);
    }
    // A recorded line replays as a two-point polyline; nothing else is drawn (nothing filled).
    const auto& lines = log.ops();
    ASSERT_EQ(lines.size(), 2u);
    const double ys[] = {182.0, 218.0};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i].kind, QStringLiteral("polygon"));
        EXPECT_EQ(lines[i].brushColor.isValid(), false);
        EXPECT_EQ(lines[i].deviceBounds, QRectF(16, ys[i], 968, 0)) << i;
        EXPECT_EQ(lines[i].penColor, QColor::fromRgba(0xFF334155u));
        EXPECT_EQ(lines[i].penWidth, 1.0);
    }
    EXPECT_FALSE(TeleprompterFocusPainter().needsRepaint(painter));
}

}  // namespace orvelle
