#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "preview/view/texture_view.h"

namespace orvelle {
namespace {

// The hover frame over a short clip, as the timeline body paints it: the body's paint is clipped
// below the ruler, the frame to the visible part of its tile (the clip is shorter than a tile, so
// the tile runs on past the clip's end), and the picture is fitted to the whole tile.
TEST(HoverTilePaint, TheFrameStaysInsideTheVisiblePartOfItsTileAndBelowTheRuler) {
    const QColor backdrop(20, 24, 32);
    const QColor frameColour(250, 40, 200);
    QImage body(400, 160, QImage::Format_ARGB32_Premultiplied);
    body.fill(backdrop);
    QImage frame(320, 180, QImage::Format_RGBA8888);
    frame.fill(frameColour);

    const QRectF rulerless(0, 22, 400, 138);
    // A 40 px clip whose tile is 120 px wide, its top scrolled up under the ruler.
    const QRectF visible(100, 10, 40, 68);
    const QRectF tile(100, 10, 120, 68);
    {
        QPainter painter(&body);
        painter.setClipRect(rulerless);
        painter.save();
        QPainterPath rounded;
        rounded.addRoundedRect(visible, 3.0, 3.0);
        painter.setClipPath(rounded, Qt::IntersectClip);
        drawTurnedPicture(painter, frame, tile, PictureFit::cover, 0);
        painter.restore();
    }

    const QRect painted = (visible & rulerless).toAlignedRect();
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < body.height(); ++y) {
        for (int x = 0; x < body.width(); ++x) {
            const bool isFrame = QColor(body.pixel(x, y)) == frameColour;
            if (!isFrame) continue;
            painted.contains(x, y) ? ++inside : ++outside;
        }
    }
    EXPECT_EQ(outside, 0) << "frame pixels past the clip's end or over the ruler";
    // Nearly all of the visible part shows the frame (rounded corners aside).
    EXPECT_GT(inside, painted.width() * painted.height() * 9 / 10);
    EXPECT_EQ(QColor(body.pixel(180, 50)), backdrop) << "the tile's part past the clip";
    EXPECT_EQ(QColor(body.pixel(120, 15)), backdrop) << "the ruler";

    // Without a clip of its own the picture still keeps to its area.
    QImage plain(200, 100, QImage::Format_ARGB32_Premultiplied);
    plain.fill(backdrop);
    {
        QPainter painter(&plain);
        drawTurnedPicture(painter, frame, QRectF(50, 20, 60, 40), PictureFit::cover, 1);
    }
    EXPECT_EQ(QColor(plain.pixel(80, 40)), frameColour);
    EXPECT_EQ(QColor(plain.pixel(40, 40)), backdrop);
    EXPECT_EQ(QColor(plain.pixel(120, 40)), backdrop);
}

}  // namespace
}  // namespace orvelle
