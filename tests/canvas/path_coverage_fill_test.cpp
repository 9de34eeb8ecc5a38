#include "canvas/paint/path_coverage_fill.h"

#include <QPainter>
#include <QRawFont>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

QPainterPath boldGlyphOutlines() {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = 96.0;
    style.fontWeight = 700;
    return CanvasTextLayout(QStringLiteral("Bg@%"), style).outlinePath(QPointF(0.0, 0.0));
}

// Two overlapping squares wound the same way (still filled once where they overlap, as Inter's
// joined strokes are) and a ring whose hole is wound the other way.
QPainterPath overlapsAndHole() {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(10.3, 10.6, 60.0, 50.0);
    path.addRect(40.7, 30.2, 60.0, 50.0);
    path.addEllipse(QPointF(170.0, 60.0), 50.0, 40.0);
    QPainterPath hole;
    hole.addEllipse(QPointF(170.0, 60.0), 25.0, 18.0);
    path.addPath(hole.toReversed());
    return path;
}

QImage backdrop(QImage::Format format) {
    QImage image(320, 200, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 100, 320, 100), QColor(20, 90, 200, 160));
    return image;
}

TEST(PathCoverageFill, MatchesQtsOwnAntialiasedFillUnderAnyAffineTransform) {
    struct Case {
        const char* name;
        QPainterPath path;
        QTransform transform;
        ArgbColor color;
        double opacity;
        QImage::Format format;
    };
    const QTransform scaledUp = QTransform::fromTranslate(12.4, 150.3).scale(1.0, 1.22);
    const QTransform turnedAndSheared = QTransform::fromTranslate(160.0, 40.0).rotate(23.0).shear(0.2, 0.0);
    const Case cases[] = {
        {"glyphs scaled", boldGlyphOutlines(), scaledUp, 0xFFFFFFFFu, 1.0, QImage::Format_RGBA8888_Premultiplied},
        {"glyphs turned, sheared, see-through", boldGlyphOutlines(), turnedAndSheared, 0xB0FF6020u, 0.6,
         QImage::Format_ARGB32_Premultiplied},
        // Cut by every edge of the picture.
        {"glyphs past the edges", boldGlyphOutlines(), QTransform::fromTranslate(-40.0, 60.0).scale(1.9, 2.1),
         0xFF30E040u, 1.0, QImage::Format_RGBA8888_Premultiplied},
        {"overlaps and a hole", overlapsAndHole(), QTransform::fromTranslate(20.5, 70.25).rotate(-8.0), 0xE0FFFFFFu,
         1.0, QImage::Format_RGBA8888_Premultiplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage ours = backdrop(c.format);
        QImage qts = backdrop(c.format);
        for (QImage* image : {&ours, &qts}) {
            QPainter painter(image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(c.transform);
            painter.setOpacity(c.opacity);
            if (image == &ours) {
                ASSERT_TRUE(fillPathOnImage(painter, c.path, c.color));
            } else {
                painter.fillPath(c.path, toQColor(c.color));
            }
        }
        // Area coverage both ways: only edge pixels differ, where Qt cuts curves into coarser lines,
        // and never by much.
        EXPECT_TRUE(testing::imagesMatch(ours, qts, 6, 0.005, QStringLiteral("path_coverage_fill")));
        EXPECT_TRUE(testing::imagesMatch(ours, qts, 24, 0.0, QStringLiteral("path_coverage_fill_worst")));
    }
}

TEST(PathCoverageFill, LeavesToQtWhatItCannotDrawExactly) {
    const QPainterPath path = overlapsAndHole();
    QImage image = backdrop(QImage::Format_RGBA8888_Premultiplied);
    const QImage before = image;
    QPainter painter(&image);
    painter.setClipRect(QRect(0, 0, 100, 100));
    EXPECT_FALSE(fillPathOnImage(painter, path, 0xFFFFFFFFu)) << "a clip";
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    EXPECT_FALSE(fillPathOnImage(painter, path, 0xFFFFFFFFu)) << "another composition";
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QTransform projective;
    projective.setMatrix(1.0, 0.0, 0.001, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
    painter.setTransform(projective);
    EXPECT_FALSE(fillPathOnImage(painter, path, 0xFFFFFFFFu)) << "a projective transform";
    painter.setTransform(QTransform::fromScale(1e5, 1e5));
    EXPECT_FALSE(fillPathOnImage(painter, path, 0xFFFFFFFFu)) << "a box of gigapixels";
    painter.end();
    EXPECT_EQ(image, before);

    QImage rgb(40, 40, QImage::Format_RGB32);
    QPainter onRgb(&rgb);
    EXPECT_FALSE(fillPathOnImage(onRgb, path, 0xFFFFFFFFu)) << "an image without premultiplied alpha";
}

}  // namespace
}  // namespace orvelle
