#include "canvas/paint/path_coverage_fill.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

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

// Three stops across the glyphs' height, as a fiery tint is laid over letters.
QBrush fireGradient() {
    QLinearGradient gradient(QPointF(0.0, 20.0), QPointF(0.0, 100.0));
    gradient.setColorAt(0.0, QColor(255, 243, 176));
    gradient.setColorAt(0.45, QColor(255, 154, 61, 200));
    gradient.setColorAt(1.0, QColor(217, 59, 30));
    return QBrush(gradient);
}

QImage backdrop(QImage::Format format) {
    QImage image(320, 200, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 100, 320, 100), QColor(20, 90, 200, 160));
    return image;
}

// The same drawing over the backdrop by our fill and by Qt's, each painter antialiased.
std::pair<QImage, QImage> oursAndQts(QImage::Format format, const std::function<void(QPainter&, bool)>& draw) {
    std::pair<QImage, QImage> images{backdrop(format), backdrop(format)};
    for (QImage* image : {&images.first, &images.second}) {
        QPainter painter(image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, image == &images.first);
    }
    return images;
}

TEST(PathCoverageFill, MatchesQtsOwnAntialiasedFillUnderAnyAffineTransform) {
    struct Case {
        const char* name;
        QPainterPath path;
        QTransform transform;
        QBrush brush;
        double opacity;
        QImage::Format format;
    };
    const QTransform scaledUp = QTransform::fromTranslate(12.4, 150.3).scale(1.0, 1.22);
    const QTransform turnedAndSheared = QTransform::fromTranslate(160.0, 40.0).rotate(23.0).shear(0.2, 0.0);
    const Case cases[] = {
        {"glyphs scaled", boldGlyphOutlines(), scaledUp, QColor(Qt::white), 1.0, QImage::Format_RGBA8888_Premultiplied},
        {"glyphs turned, sheared, see-through", boldGlyphOutlines(), turnedAndSheared, QColor(255, 96, 32, 176), 0.6,
         QImage::Format_ARGB32_Premultiplied},
        // Cut by every edge of the picture.
        {"glyphs past the edges", boldGlyphOutlines(), QTransform::fromTranslate(-40.0, 60.0).scale(1.9, 2.1),
         fireGradient(), 1.0, QImage::Format_RGBA8888_Premultiplied},
        // A fiery tint is laid at the title's fading opacity.
        {"gradient see-through", boldGlyphOutlines(), turnedAndSheared, fireGradient(), 0.37,
         QImage::Format_ARGB32_Premultiplied},
        {"overlaps and a hole", overlapsAndHole(), QTransform::fromTranslate(20.5, 70.25).rotate(-8.0),
         QColor(255, 255, 255, 224), 1.0, QImage::Format_RGBA8888_Premultiplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ours, qts] = oursAndQts(c.format, [&](QPainter& painter, bool ourFill) {
            painter.setTransform(c.transform);
            painter.setOpacity(c.opacity);
            if (ourFill) {
                EXPECT_TRUE(fillPathOnImage(painter, c.path, c.brush));
            } else {
                painter.fillPath(c.path, c.brush);
            }
        });
        // Area coverage both ways: only edge pixels differ, where Qt cuts curves into coarser lines,
        // and never by much.
        EXPECT_TRUE(testing::imagesMatch(ours, qts, 6, 0.005, QStringLiteral("path_coverage_fill")));
        EXPECT_TRUE(testing::imagesMatch(ours, qts, 32, 0.0, QStringLiteral("path_coverage_fill_worst")));
    }
}

// A stroke filled through its outline is Qt's own stroke within 3 levels, under a clip of one
// rectangle (the fill reaches no pixel the clip hides): a turned line's long sides are area coverage
// both ways, and its round caps are cut into lines as Qt cuts them (cut finer they are up to 23
// levels off). Lines as the HUD's ladder and rose draw them, at angles and places between pixels, an
// arc, a wide see-through pen with flat caps; on both premultiplied formats.
TEST(PathCoverageFill, AStrokeThroughItsOutlineIsQtsStroke) {
    struct Case {
        const char* name;
        QPainterPath path;
        QPen pen;
        QTransform transform;
        QRect clip;
        QImage::Format format;
    };
    const auto line = [](QPointF from, QPointF to) {
        QPainterPath path(from);
        path.lineTo(to);
        return path;
    };
    QPainterPath arc;
    arc.arcMoveTo(QRectF(40.0, 30.0, 220.0, 150.0), 200.0);
    arc.arcTo(QRectF(40.0, 30.0, 220.0, 150.0), 200.0, -140.0);
    const QColor hud(0, 255, 102, 230);
    const QPen rung(hud, 2.55, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen thin(QColor(0, 255, 102, 166), 1.89, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPen flatWide(QColor(255, 176, 32, 120), 7.3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    const QTransform turned = QTransform::fromTranslate(160.3, 96.7).rotate(-13.6);
    const Case cases[] = {
        {"turned rung", line(QPointF(-140.0, 21.4), QPointF(-19.3, 21.4)), rung, turned, QRect(40, 10, 240, 190),
         QImage::Format_ARGB32_Premultiplied},
        {"steep rung cut by the clip", line(QPointF(-150.0, -40.2), QPointF(150.0, -40.2)), thin,
         QTransform::fromTranslate(161.7, 99.2).rotate(71.25), QRect(60, 20, 200, 120),
         QImage::Format_RGBA8888_Premultiplied},
        {"rose tick", line(QPointF(0.0, -88.0), QPointF(0.0, -96.6)), rung,
         QTransform::fromTranslate(158.4, 190.2).rotate(-33.3), QRect(0, 0, 320, 200),
         QImage::Format_ARGB32_Premultiplied},
        {"arc", arc, thin, QTransform(), QRect(0, 0, 320, 200), QImage::Format_ARGB32_Premultiplied},
        {"wide flat see-through", line(QPointF(20.2, 180.4), QPointF(290.7, 24.1)), flatWide, QTransform(),
         QRect(30, 40, 250, 150), QImage::Format_RGBA8888_Premultiplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [ours, qts] = oursAndQts(c.format, [&](QPainter& painter, bool ourFill) {
            painter.setClipRect(c.clip);
            painter.setTransform(c.transform);
            if (ourFill) {
                EXPECT_TRUE(strokePathOnImageWithin(painter, c.path, c.pen, c.clip));
            } else {
                painter.strokePath(c.path, c.pen);
            }
        });
        EXPECT_TRUE(testing::imagesMatch(ours, qts, 3, 0.0, QStringLiteral("stroke_through_outline")));
    }

    // A pen of a device pixel or less, a dashed one, a cosmetic one and an aliased painter are Qt's
    // to draw.
    QImage image = backdrop(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const QPainterPath path = line(QPointF(10.0, 10.0), QPointF(200.0, 90.0));
    EXPECT_FALSE(strokePathOnImageWithin(painter, path, rung, image.rect())) << "aliased";
    painter.setRenderHint(QPainter::Antialiasing);
    EXPECT_FALSE(strokePathOnImageWithin(painter, path, QPen(hud, 1.0), image.rect())) << "a pixel wide";
    EXPECT_FALSE(strokePathOnImageWithin(painter, path, QPen(hud, 3.0, Qt::DashLine), image.rect())) << "dashed";
    QPen cosmetic(hud, 3.0);
    cosmetic.setCosmetic(true);
    EXPECT_FALSE(strokePathOnImageWithin(painter, path, cosmetic, image.rect())) << "cosmetic";
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    EXPECT_FALSE(strokePathOnImageWithin(painter, path, rung, image.rect())) << "another composition";
}

TEST(PathCoverageFill, LeavesToQtWhatItCannotDrawExactly) {
    const QPainterPath path = overlapsAndHole();
    QImage image = backdrop(QImage::Format_RGBA8888_Premultiplied);
    const QImage before = image;
    QPainter painter(&image);
    painter.setClipRect(QRect(0, 0, 100, 100));
    EXPECT_FALSE(fillPathOnImage(painter, path, QBrush(Qt::white))) << "a clip";
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    EXPECT_FALSE(fillPathOnImage(painter, path, QBrush(Qt::white))) << "another composition";
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QTransform projective;
    projective.setMatrix(1.0, 0.0, 0.001, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
    painter.setTransform(projective);
    EXPECT_FALSE(fillPathOnImage(painter, path, QBrush(Qt::white))) << "a projective transform";
    painter.setTransform(QTransform::fromScale(1e5, 1e5));
    EXPECT_FALSE(fillPathOnImage(painter, path, QBrush(Qt::white))) << "a box of gigapixels";
    painter.resetTransform();
    QPainterPath evenOdd = path;
    evenOdd.setFillRule(Qt::OddEvenFill);
    EXPECT_FALSE(fillPathOnImage(painter, evenOdd, QBrush(Qt::white))) << "an even-odd path";
    EXPECT_FALSE(fillPathOnImage(painter, path, QBrush(QRadialGradient(QPointF(50.0, 50.0), 40.0))))
        << "a radial gradient";
    painter.end();
    EXPECT_EQ(image, before);

    QImage rgb(40, 40, QImage::Format_RGB32);
    QPainter onRgb(&rgb);
    EXPECT_FALSE(fillPathOnImage(onRgb, path, QBrush(Qt::white))) << "an image without premultiplied alpha";
}

// Fills whose outline meets the picture's limits or the limits of the numbers: what our fill draws
// (or leaves to Qt) must look as Qt's own fill does, and never reach outside the picture's rows.
TEST(PathCoverageFill, AtThePicturesAndTheNumbersLimitsDrawsAsQtDoes) {
    struct Case {
        const char* name;
        QPainterPath path;
        QTransform transform;
        qreal pixelRatio;
        QBrush brush = QColor(240, 200, 40, 230);
    };
    const auto rect = [](double x, double y, double w, double h) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.addRect(x, y, w, h);
        return path;
    };
    QPainterPath sliver;
    sliver.setFillRule(Qt::WindingFill);
    sliver.moveTo(30.0, 30.0);
    sliver.lineTo(200.0, 30.0);
    sliver.lineTo(120.0, 30.0);
    QLinearGradient componentwise(QPointF(0.0, 20.0), QPointF(0.0, 180.0));
    componentwise.setColorAt(0.0, QColor(255, 0, 0, 255));
    componentwise.setColorAt(1.0, QColor(0, 0, 255, 20));
    componentwise.setInterpolationMode(QGradient::ComponentInterpolation);
    QBrush tiltedBrush(fireGradient());
    QTransform tilt;
    tilt.setMatrix(1.0, 0.0, 0.004, 0.0, 1.0, 0.002, 0.0, 0.0, 1.0);
    tiltedBrush.setTransform(tilt);
    const Case cases[] = {
        {"a column far taller than int", rect(50.5, -3e9, 40.0, 6e9), QTransform(), 1.0},
        {"a row far left of int, a few pixels wide", rect(-3e9, 50.0, 3e9 + 60.0, 20.0), QTransform(), 1.0},
        {"wholly above the picture, far out", rect(10.0, -5e9, 40.0, 20.0), QTransform(), 1.0},
        {"wholly below and right", rect(400.0, 300.0, 40.0, 20.0), QTransform(), 1.0},
        {"wholly left, negative", rect(-80.0, 20.0, 40.0, 20.0), QTransform(), 1.0},
        {"on the last row and column", rect(300.0, 180.0, 20.0, 20.0), QTransform(), 1.0},
        {"half a pixel past the last row and column", rect(300.5, 180.5, 20.0, 20.0), QTransform(), 1.0},
        {"no area", sliver, QTransform(), 1.0},
        {"an empty path", rect(0.0, 0.0, 0.0, 0.0) - rect(0.0, 0.0, 0.0, 0.0), QTransform(), 1.0},
        {"a squashed transform", overlapsAndHole(), QTransform::fromScale(1.0, 0.0), 1.0},
        {"a picture at twice its pixel ratio", overlapsAndHole(), QTransform::fromTranslate(3.25, 1.5), 2.0},
        {"a gradient mixed channel by channel", rect(10.0, 10.0, 300.0, 180.0), QTransform(), 1.0,
         QBrush(componentwise)},
        {"a gradient under a projective brush transform", rect(10.0, 10.0, 300.0, 180.0), QTransform(), 1.0,
         tiltedBrush},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage ours = backdrop(QImage::Format_ARGB32_Premultiplied);
        ours.setDevicePixelRatio(c.pixelRatio);
        QImage qts = ours.copy();
        {
            QPainter painter(&ours);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(c.transform);
            if (!fillPathOnImage(painter, c.path, c.brush)) {
                painter.fillPath(c.path, c.brush);
            }
        }
        {
            QPainter painter(&qts);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(c.transform);
            painter.fillPath(c.path, c.brush);
        }
        EXPECT_TRUE(testing::imagesMatch(ours, qts, 6, 0.005, QStringLiteral("path_coverage_fill_limits")));
    }
}

// The coverage laid as bytes is the alpha a black fill of the same path leaves on a cleared image,
// byte for byte: glyphs under a stretch and a shear, shapes reaching past every edge of the grid, a
// grid whose lines are longer than its width. Past a byte in a line nothing is written; what the
// fill leaves to Qt is left to the caller, with nothing written.
TEST(PathCoverageFill, CoverageBytesAreTheAlphaOfABlackFill) {
    QTransform shear;
    shear.shear(0.3, 0.0);
    struct Case {
        const char* name;
        QPainterPath path;
        QTransform transform;
    };
    const Case cases[] = {
        {"glyphs stretched down", boldGlyphOutlines(), QTransform::fromTranslate(4.25, 3.5).scale(0.9, 1.17)},
        {"glyphs sheared", boldGlyphOutlines(), shear * QTransform::fromTranslate(-12.0, 8.75)},
        {"overlaps and a hole past the top left", overlapsAndHole(), QTransform::fromTranslate(-40.3, -30.6)},
        {"overlaps and a hole past the bottom right", overlapsAndHole(), QTransform::fromTranslate(190.5, 140.2)},
    };
    constexpr int kWidth = 300;
    constexpr int kHeight = 180;
    constexpr int kStride = 320;
    for (const Case& c : cases) {
        QImage filled = makeCanvasImage(kWidth, kHeight);
        {
            QPainter painter(&filled);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setTransform(c.transform);
            ASSERT_TRUE(fillPathOnImage(painter, c.path, QBrush(Qt::black))) << c.name;
        }
        std::vector<uchar> bytes(static_cast<size_t>(kStride) * kHeight, 0x5a);
        for (int y = 0; y < kHeight; ++y) {
            std::fill_n(bytes.begin() + static_cast<long>(y) * kStride, kWidth, uchar{0});
        }
        ASSERT_TRUE(pathCoverageBytes(c.path, c.transform, bytes.data(), kWidth, kHeight, kStride)) << c.name;
        int differing = 0;
        int inked = 0;
        int pastTheLines = 0;
        for (int y = 0; y < kHeight; ++y) {
            const uchar* pixels = filled.constScanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const uchar laid = bytes[static_cast<size_t>(y) * kStride + x];
                differing += laid != pixels[x * 4 + 3] ? 1 : 0;
                inked += laid != 0 ? 1 : 0;
            }
            for (int x = kWidth; x < kStride; ++x) {
                pastTheLines += bytes[static_cast<size_t>(y) * kStride + x] != 0x5a ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 2000) << c.name;
        EXPECT_EQ(differing, 0) << c.name;
        EXPECT_EQ(pastTheLines, 0) << c.name;
    }

    std::vector<uchar> untouched(64 * 64, 0);
    QPainterPath evenOdd = overlapsAndHole();
    evenOdd.setFillRule(Qt::OddEvenFill);
    QTransform projective;
    projective.setMatrix(1.0, 0.0, 0.001, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0);
    EXPECT_FALSE(pathCoverageBytes(evenOdd, QTransform(), untouched.data(), 64, 64, 64)) << "an even-odd path";
    EXPECT_FALSE(pathCoverageBytes(overlapsAndHole(), projective, untouched.data(), 64, 64, 64)) << "projective";
    EXPECT_FALSE(pathCoverageBytes(overlapsAndHole(), QTransform::fromScale(1e5, 1e5), untouched.data(), 64, 64, 64))
        << "a box of gigapixels";
    EXPECT_EQ(std::count(untouched.begin(), untouched.end(), uchar{0}), 64 * 64);
}

}  // namespace
}  // namespace orvelle
