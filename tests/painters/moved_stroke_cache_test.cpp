#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "painters/paint/moved_stroke_cache.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

QPainterPath tick(double length) {
    QPainterPath path(QPointF(-length, 0.0));
    path.lineTo(QPointF(0.0, 0.0));
    return path;
}

struct Scene {
    double scale = 1.0;
    bool over = false;     // over a picture rather than on a clear image
    bool clipped = false;  // under a clip that cuts the tick
    QImage::Format format = QImage::Format_RGBA8888_Premultiplied;
    double turn = 0.0;
};

// A tick stroked about `at` (after the scene's scale and turn), through `strokes` where it takes
// it (`kept` says whether it did), else by Qt directly. `onGrid`: `at` moved onto the outline grid.
QImage stroked(const Scene& scene, const QPainterPath& path, const QPen& pen, const QPointF& at, bool onGrid,
               MovedStrokeCache* strokes, bool* kept = nullptr) {
    QImage image(120, 60, scene.format);
    image.fill(Qt::transparent);
    QPainter qp(&image);
    qp.setRenderHint(QPainter::Antialiasing);
    if (scene.over) {
        qp.fillRect(image.rect(), QColor(30, 40, 55));
        qp.fillRect(QRect(0, 0, 120, 25), QColor(200, 180, 20, 140));
    }
    if (scene.clipped) {
        qp.setClipRect(QRectF(20.0, 10.0, 60.0, 30.0));
    }
    qp.scale(scene.scale, scene.scale);
    qp.rotate(scene.turn);
    qp.translate(onGrid ? onOutlineGrid(qp, at) : at);
    const bool through = strokes != nullptr && strokes->stroke(qp, path, pen);
    if (!through) {
        qp.strokePath(path, pen);
    }
    if (kept != nullptr) {
        *kept = through;
    }
    qp.end();
    return image;
}

const QPen kPens[] = {
    QPen(QColor(90, 255, 130, 224), 2.55, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
    QPen(QColor(90, 255, 130, 158), 1.89, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin),
};

// A tick laid from its kept stroke against Qt's own stroke of it: at places sweeping a pixel and
// more in both directions, two pens sharing one cache, on both image formats, over a picture and
// under a clip that cuts it. Moved onto the outline grid it is Qt's stroke to the last bit; off it,
// its points lie within a 64th of a pixel of Qt's, a few levels at its edges. A stroke laid at the
// wrong pixel, another pen's or place's stroke found, or the clip ignored is off by tens of levels.
TEST(MovedStrokeCache, KeptStrokesAreQtsStrokeAtTheirPlace) {
    const Scene scenes[] = {
        {1.0, false, false, QImage::Format_RGBA8888_Premultiplied},
        {1.0, true, false, QImage::Format_RGBA8888_Premultiplied},
        {1.0, true, true, QImage::Format_RGBA8888_Premultiplied},
        {1.0, true, false, QImage::Format_ARGB32_Premultiplied},
        {1.75, false, true, QImage::Format_RGBA8888_Premultiplied},
    };
    for (const Scene& scene : scenes) {
        MovedStrokeCache strokes(256);
        for (const bool onGrid : {true, false}) {
            for (int step = 0; step < 24; ++step) {
                for (const QPen& pen : kPens) {
                    const QPointF at(48.0 + 0.0713 * step, 17.3 + 0.0917 * step);
                    bool kept = false;
                    const QImage laid = stroked(scene, tick(30.0), pen, at, onGrid, &strokes, &kept);
                    ASSERT_TRUE(kept);
                    const QImage direct = stroked(scene, tick(30.0), pen, at, onGrid, nullptr);
                    // A scale moves the tick's other points off the grid its origin lies on.
                    const int tolerance = onGrid && scene.scale == 1.0 ? 0 : 8;
                    EXPECT_TRUE(testing::imagesMatch(laid, direct, tolerance, 0.0))
                        << "scale " << scene.scale << " step " << step << " on grid " << onGrid;
                }
            }
        }
    }
}

// A painter that turns, a stroke of curves, a pen with a dash and a cache too small for what is
// laid: the turned, curved and dashed strokes are left to Qt; a full cache is emptied and keeps
// laying strokes right.
TEST(MovedStrokeCache, LeavesWhatItCannotKeepToQtAndStaysRightWhenFull) {
    MovedStrokeCache strokes(2);
    bool kept = true;
    stroked({1.0, false, false, QImage::Format_RGBA8888_Premultiplied, 12.0}, tick(30.0), kPens[0], QPointF(48, 20),
            true, &strokes, &kept);
    EXPECT_FALSE(kept);
    QPainterPath arc;
    arc.arcMoveTo(QRectF(-20, -20, 40, 40), 0.0);
    arc.arcTo(QRectF(-20, -20, 40, 40), 0.0, 60.0);
    stroked({}, arc, kPens[0], QPointF(48, 20), true, &strokes, &kept);
    EXPECT_FALSE(kept);
    QPen dashed = kPens[0];
    dashed.setStyle(Qt::DashLine);
    stroked({}, tick(30.0), dashed, QPointF(48, 20), true, &strokes, &kept);
    EXPECT_FALSE(kept);

    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 5; ++step) {
            const QPointF at(50.0 + 0.3 * step, 20.0 + 0.41 * step);
            const QImage laid = stroked({}, tick(20.0 + step), kPens[step % 2], at, true, &strokes, &kept);
            ASSERT_TRUE(kept);
            EXPECT_TRUE(
                testing::imagesMatch(laid, stroked({}, tick(20.0 + step), kPens[step % 2], at, true, nullptr), 0, 0.0))
                << "round " << round << " step " << step;
        }
    }
}

}  // namespace
}  // namespace orvelle
