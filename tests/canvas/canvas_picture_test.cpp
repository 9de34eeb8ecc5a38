/*
 * Checks that a recorded picture gives the same result as running its drawing code directly. One
 * dial is drawn both ways under several transforms, and the images are compared with small
 * tolerances. A paint log then checks the exact device positions of the replayed operations. Other
 * tests draw one picture from several threads, check clipping and unusable transforms, and make
 * sure the image comparison itself notices small differences.
 */
#include "canvas/paint/canvas_picture.h"

#include <QLinearGradient>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include "canvas/paint/canvas_text_layout.h"
#include "support/golden_image.h"
#include "support/paint_op_log.h"

namespace orvelle {
namespace {

// Serves as the recording's bounds and as the clip for direct drawing, so both ways cut the dial
// at the same edges.
const QRectF kDial(0, 0, 400, 400);

// A small dial: a gradient face, a ring, ticks, a blurred half-transparent glow in a layer, text,
// and a save that spans the layer.
void drawDial(Canvas& canvas) {
    QPainter& p = canvas.painter();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 400, 400);
    face.setColorAt(0, QColor(40, 60, 90));
    face.setColorAt(1, QColor(5, 10, 20));
    p.setBrush(face);
    p.setPen(QPen(QColor(200, 210, 220), 8));
    p.drawEllipse(QRectF(20, 20, 360, 360));
    canvas.save();
    canvas.painter().translate(200, 200);
    for (int i = 0; i < 12; ++i) {
        canvas.painter().setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
        canvas.painter().drawLine(QPointF(0, -150), QPointF(0, -120));
        // Twelve turns of 30 degrees make a full circle, so the glow and the hub below are drawn
        // unrotated.
        canvas.painter().rotate(30);
    }
    LayerPaint glow;
    glow.opacity = 0.6;
    glow.blurSigmaX = glow.blurSigmaY = 6.0;
    canvas.saveLayer(QRectF(-100, -20, 200, 40), glow);
    canvas.painter().fillRect(QRectF(-80, -8, 160, 16), QColor(255, 160, 0));
    canvas.restore();
    // Still translated: the save spans the layer.
    canvas.painter().setPen(Qt::NoPen);
    canvas.painter().setBrush(QColor(230, 40, 40));
    canvas.painter().drawEllipse(QPointF(0, 0), 14, 14);
    canvas.restore();
    CanvasTextStyle style;
    style.fontSize = 36.0;
    style.color = 0xFFFFFFFFu;
    const CanvasTextLayout label(QStringLiteral("KT 120"), style);
    label.draw(canvas.painter(), QPointF(200 - label.width() / 2, 260));
}

QImage direct(const QSize& size, const QTransform& transform) {
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setWorldTransform(transform);
    // Set after the transform, so the rectangle is in dial coordinates and turns and scales with
    // the drawing.
    painter.setClipRect(kDial);
    Canvas canvas(painter);
    drawDial(canvas);
    return image;
}

// raster goes through draw() and playback through playback(). Both have to give the same picture,
// so the comparison below runs once for each.
enum class Replay { raster, playback };

QImage replayed(const CanvasPicture& picture, const QSize& size, const QTransform& transform, Replay mode) {
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter painter(&image);
    // The same hints as in direct(), as other smoothing would show up as a difference between the
    // images.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setWorldTransform(transform);
    Canvas canvas(painter);
    if (mode == Replay::raster) {
        picture.draw(canvas);
    } else {
        picture.playback(canvas);
    }
    return image;
}

TEST(CanvasPicture, ReplaysLikeDirectDrawingAtAnyScale) {
    const auto picture = recordPicture(kDial, drawDial);
    struct Case {
        const char* name;
        QSize size;
        QTransform transform;
    };
    // The fractional offsets put edges between pixels, where a replay that snapped to whole pixels
    // would show.
    const Case cases[] = {
        {"quarter", QSize(110, 110), QTransform(0.25, 0, 0, 0.25, 3.3, 4.7)},
        {"two and a quarter", QSize(920, 920), QTransform(2.25, 0, 0, 2.25, 5.5, 0.25)},
        {"rotated", QSize(600, 600), QTransform().translate(300, 20).rotate(40)},
    };
    for (const auto& c : cases) {
        const QImage expected = direct(c.size, c.transform);
        for (const Replay mode : {Replay::raster, Replay::playback}) {
            const QString name =
                QStringLiteral("picture_%1_%2").arg(QString::fromLatin1(c.name).replace(' ', '_')).arg(int(mode));
            // Edges of anti-aliased shapes and glyphs may land a little differently.
            EXPECT_TRUE(testing::imagesMatch(replayed(*picture, c.size, c.transform, mode), expected, 24, 0.01, name))
                << c.name << " mode " << int(mode);
        }
    }
}

TEST(CanvasPicture, RastersAreReusedAndReplayIsThreadSafe) {
    const auto picture = recordPicture(kDial, drawDial);
    const QTransform transform(0.5, 0, 0, 0.5, 10, 10);
    const QImage first = replayed(*picture, QSize(220, 220), transform, Replay::raster);
    const QImage second = replayed(*picture, QSize(220, 220), transform, Replay::raster);
    // Exact equality with no tolerance: drawing again at the same transform may not change a
    // single pixel.
    EXPECT_EQ(first, second);

    QList<double> scales;
    for (int i = 0; i < 16; ++i) {
        // Gives 0.2 to 0.9, each twice, so two threads can ask for the same scale at about the
        // same time.
        scales << 0.2 + 0.1 * (i % 8);
    }
    const auto render = [&](double scale) {
        // Each call has its own image and painter, so the picture is the only thing the threads
        // share.
        return replayed(*picture, QSize(200, 200), QTransform::fromScale(scale, scale), Replay::raster);
    };
    // blockingMapped returns once all the work is done, which keeps the captured references valid,
    // and its results are in input order, so index i matches scales[i] below.
    const QList<QImage> parallel = QtConcurrent::blockingMapped(scales, render);
    for (int i = 0; i < scales.size(); ++i) {
        EXPECT_EQ(parallel[i], render(scales[i])) << scales[i];
    }
}

TEST(CanvasPicture, OperationsLandWhereTheTransformPutsThem) {
    const auto picture = recordPicture(QRectF(0, 0, 100, 100), [](Canvas& canvas) {
        canvas.painter().fillRect(QRectF(10, 10, 20, 20), Qt::red);
        canvas.save();
        canvas.painter().translate(50, 0);
        LayerPaint paint;
        paint.blurSigmaX = paint.blurSigmaY = 2.0;
        canvas.saveLayer(QRectF(0, 0, 10, 10), paint);
        canvas.painter().fillRect(QRectF(0, 0, 10, 10), Qt::blue);
        canvas.restore();
        canvas.painter().drawRect(QRectF(0, 40, 5, 5));
        canvas.restore();
    });
    testing::PaintOpLog log(QSize(400, 400));
    {
        // The block ends the canvas and the painter before the log is read.
        QPainter painter(&log);
        painter.translate(5, 7);
        painter.scale(2, 2);
        Canvas canvas(painter);
        picture->playback(canvas);
    }
    const auto rects = log.opsOfKind(QStringLiteral("path"));
    ASSERT_EQ(rects.size(), 2u);
    // Scaled by 2, then moved by (5, 7): 10 becomes 25 across and 27 down, and the 20-unit side
    // becomes 40.
    EXPECT_EQ(rects[0].deviceBounds, QRectF(25, 27, 40, 40));
    // The recorded translate puts this rectangle at (50, 40), which lands at (105, 87). It was
    // drawn after the layer was restored, so it shows that the translate outlasts the layer.
    EXPECT_EQ(rects[1].deviceBounds, QRectF(105, 87, 10, 10));
    // The blurred layer comes back as one image: its 20-px square plus a margin of 3 sigma (12 px).
    const auto images = log.opsOfKind(QStringLiteral("image"));
    ASSERT_EQ(images.size(), 1u);
    // The recorded sigma of 2 is scaled to 4 device pixels, hence the margin of 12. The result is
    // (93, -5, 44, 44), so the image may reach above the device's top edge.
    EXPECT_EQ(images[0].deviceBounds, QRectF(105 - 12, 7 - 12, 20 + 24, 20 + 24));
}

TEST(CanvasPicture, CullsAndIgnoresBadTransforms) {
    const auto picture = recordPicture(QRectF(0, 0, 50, 50), [](Canvas& canvas) {
        canvas.painter().fillRect(QRectF(-100, -100, 400, 400), Qt::green);  // clipped to the cull rect
    });
    const QImage inside = replayed(*picture, QSize(100, 100), QTransform(), Replay::raster);
    // One pixel on each side of the cull edge at 50: the first is painted, the second stays
    // transparent although the recorded fill went far past it.
    EXPECT_EQ(inside.pixelColor(49, 49), QColor(Qt::green));
    EXPECT_EQ(inside.pixelColor(51, 51).alpha(), 0);
    // Moved 200 px across in an image 100 px wide, the picture is wholly out of sight and has to
    // leave each pixel blank.
    const QImage outside = replayed(*picture, QSize(100, 100), QTransform::fromTranslate(200, 0), Replay::raster);
    EXPECT_EQ(testing::compareImages(outside, makeCanvasImage(100, 100), 0).differingPixels, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN in the matrix must give a blank image too, not a crash or stray pixels.
    const QImage bad = replayed(*picture, QSize(100, 100), QTransform(nan, 0, 0, 1, 0, 0), Replay::raster);
    EXPECT_EQ(testing::compareImages(bad, makeCanvasImage(100, 100), 0).differingPixels, 0);
}

TEST(GoldenHarness, MatchesItsGoldenAndCatchesAOnePixelShift) {
    const QImage dial = direct(QSize(200, 200), QTransform::fromScale(0.5, 0.5));
    EXPECT_TRUE(testing::matchesGolden(dial, QStringLiteral("canvas_dial")));
    // The 1 is a shift in device pixels, applied after the scaling. The limits are far tighter
    // than in the replay test, since so small a shift has to be caught.
    const QImage shifted = direct(QSize(200, 200), QTransform(0.5, 0, 0, 0.5, 1, 0));
    EXPECT_FALSE(testing::imagesMatch(shifted, dial, 2, 0.002));
    // One column wider: images of different sizes must not match, even with limits as loose as 255
    // and 1.0.
    const QImage resized = direct(QSize(201, 200), QTransform::fromScale(0.5, 0.5));
    EXPECT_FALSE(testing::imagesMatch(resized, dial, 255, 1.0));
}

}  // namespace
}  // namespace orvelle
