#include <functional>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "core/processor_vectors.h"
#include "painters/paint/horizontal_stroke_glows.h"
#include "support/golden_image.h"
#include "support/noisy_pixels.h"

namespace orvelle {
namespace {

constexpr ArgbColor kGlowColor = 0xFF62FF8Au;

// A tape's worth of ticks: long and short ones alternating, closer than their glows reach, with
// a gap where a readout box hides some; at sub-pixel places.
std::vector<HorizontalGlowStroke> tapeTicks() {
    std::vector<HorizontalGlowStroke> ticks;
    for (int i = 0; i < 30; ++i) {
        if (i >= 12 && i < 17) {
            continue;
        }
        const bool major = i % 5 == 0;
        const double width = major ? 6.9 : 5.1;
        ticks.push_back({90.0, major ? 137.3 : 117.6, 25.37 + 7.26 * i, width, width * 2.07, major ? 0.325 : 0.231});
    }
    return ticks;
}

enum class Ground { clear, picture };

QImage canvasFor(const QSize& size, Ground ground, QImage::Format format) {
    QImage image = makeCanvasImage(size.width(), size.height()).convertToFormat(format);
    if (ground == Ground::picture) {
        QPainter qp(&image);
        qp.fillRect(QRect(0, 0, size.width(), size.height() / 2), QColor(30, 40, 55));
        qp.fillRect(QRect(0, size.height() / 2, size.width(), size.height() / 2), QColor(190, 120, 60, 200));
    }
    return image;
}

// The glows as a layer of their strokes, round caps and all, blurred with the exact Gaussian and
// laid source-over by Qt: what a blur of the strokes in place gives.
void blurredInPlace(QPainter& painter, const std::vector<HorizontalGlowStroke>& strokes) {
    const QTransform toDevice = painter.deviceTransform();
    const QRect device(0, 0, painter.device()->width(), painter.device()->height());
    QImage layer = makeCanvasImage(device.width(), device.height());
    {
        QPainter coverage(&layer);
        coverage.setRenderHint(QPainter::Antialiasing);
        coverage.setTransform(toDevice);
        for (const HorizontalGlowStroke& stroke : strokes) {
            QPainterPath path(QPointF(stroke.left, stroke.y));
            path.lineTo(stroke.right, stroke.y);
            coverage.strokePath(path, QPen(QColor::fromRgba(colorWithOpacity(kGlowColor, stroke.alpha)), stroke.width,
                                           Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
    blurImageExactly(layer, strokes.front().sigma * toDevice.m11());
    painter.save();
    painter.resetTransform();
    painter.drawImage(0, 0, layer);
    painter.restore();
}

// Fifty ticks' glows from their row and column profiles, against the strokes blurred in place:
// under a move and a scale, inside a clip, over a clear layer and over a picture, on both 32-bit
// premultiplied formats, no channel is off by more than 2 of 255 (the round caps taken as a band
// of the same area, three box blurs for the Gaussian) and the mean by no more than a tenth of a
// level. A glow left out or laid twice is tens of levels.
TEST(HorizontalStrokeGlows, MatchTheStrokesBlurredInPlace) {
    struct Case {
        double scale;
        QPointF at;
        bool clipped;
        Ground ground;
        QImage::Format format;
    };
    const Case cases[] = {
        {1.0, {0.0, 0.0}, false, Ground::clear, QImage::Format_RGBA8888_Premultiplied},
        {1.0, {3.25, -1.5}, false, Ground::picture, QImage::Format_RGBA8888_Premultiplied},
        {1.5, {0.5, 2.75}, false, Ground::clear, QImage::Format_RGBA8888_Premultiplied},
        {1.0, {0.0, 0.0}, true, Ground::picture, QImage::Format_ARGB32_Premultiplied},
        {2.0, {-4.0, 0.0}, true, Ground::clear, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case& c : cases) {
        std::vector<HorizontalGlowStroke> ticks = tapeTicks();
        // One sigma for the whole set: the reference blurs one layer.
        for (HorizontalGlowStroke& tick : ticks) {
            tick.sigma = 12.0;
        }
        const QSize size(static_cast<int>(240 * c.scale), static_cast<int>(260 * c.scale));
        const auto render = [&](bool profiles) {
            QImage image = canvasFor(size, c.ground, c.format);
            QPainter qp(&image);
            qp.translate(c.at);
            qp.scale(c.scale, c.scale);
            if (c.clipped) {
                qp.setClipRect(QRectF(70.0, 20.0, 120.0, 150.0));
            }
            if (profiles) {
                EXPECT_TRUE(layHorizontalStrokeGlows(qp, kGlowColor, ticks));
            } else {
                blurredInPlace(qp, ticks);
            }
            qp.end();
            return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        };
        const QString name = QStringLiteral("stroke_glows_%1_%2").arg(c.scale).arg(c.clipped ? "clipped" : "whole");
        const QImage profiles = render(true);
        const QImage inPlace = render(false);
        EXPECT_TRUE(testing::imagesMatch(profiles, inPlace, 2, 0.0, name)) << name.toStdString();
        const testing::ImageDifference difference = testing::compareImages(profiles, inPlace, 2);
        EXPECT_LE(difference.meanChannelDelta, 0.1) << name.toStdString();
    }
}

// The glows laid eight pixels a step (where the processor has AVX2) are the four-pixel form's byte
// for byte: over a ground whose every pixel differs from its neighbours, with the laid area's
// width at every remainder of eight (the clip's left edge moved pixel by pixel), strokes of two
// kinds and of three (the third added up first), on both premultiplied formats. A pixel taken from
// the wrong lane, or an alpha laid on its neighbour, changes bytes.
TEST(HorizontalStrokeGlows, EightPixelStepsLayTheFourPixelStepsBytes) {
    if (!processorHasAvx2()) {
        GTEST_SKIP() << "no AVX2 on this processor: one form only";
    }
    std::vector<HorizontalGlowStroke> three = tapeTicks();
    for (std::size_t i = 0; i < three.size(); i += 3) {
        three[i].right += 9.5;
        three[i].alpha = 0.41;
    }
    for (const QImage::Format format : {QImage::Format_RGBA8888_Premultiplied, QImage::Format_ARGB32_Premultiplied}) {
        for (const std::vector<HorizontalGlowStroke>& ticks : {tapeTicks(), three}) {
            for (int left = 40; left < 48; ++left) {
                const auto render = [&](bool narrow) {
                    QImage image = testing::noisyPremultipliedImage(QSize(240, 260), format, 2463534242u);
                    QPainter qp(&image);
                    qp.setClipRect(QRect(left, 10, 150, 230));
                    if (narrow) {
                        const WideVectorsOff off;
                        EXPECT_TRUE(layHorizontalStrokeGlows(qp, kGlowColor, ticks));
                    } else {
                        EXPECT_TRUE(layHorizontalStrokeGlows(qp, kGlowColor, ticks));
                    }
                    qp.end();
                    return image;
                };
                EXPECT_EQ(render(false), render(true)) << "clip from " << left << ", " << ticks.size() << " ticks";
            }
        }
    }
}

// Where the glows cannot be laid straight into an image (turned, mirrored, unevenly scaled, a
// clip of another shape, another blend or opacity), nothing is drawn and the caller is told.
TEST(HorizontalStrokeGlows, LeavesToTheCallerWhatItCannotLay) {
    const std::vector<HorizontalGlowStroke> ticks = tapeTicks();
    const std::vector<std::function<void(QPainter&)>> setUps = {
        [](QPainter& qp) { qp.rotate(10.0); },
        [](QPainter& qp) { qp.scale(-1.0, 1.0); },
        [](QPainter& qp) { qp.scale(1.0, 1.5); },
        [](QPainter& qp) {
            QPainterPath disc;
            disc.addEllipse(QRectF(20, 20, 160, 160));
            qp.setClipPath(disc);
        },
        [](QPainter& qp) { qp.setCompositionMode(QPainter::CompositionMode_Plus); },
        [](QPainter& qp) { qp.setOpacity(0.5); },
    };
    for (std::size_t i = 0; i < setUps.size(); ++i) {
        QImage image = makeCanvasImage(240, 260);
        QPainter qp(&image);
        setUps[i](qp);
        EXPECT_FALSE(layHorizontalStrokeGlows(qp, kGlowColor, ticks)) << i;
        qp.end();
        EXPECT_TRUE(testing::imagesMatch(image, makeCanvasImage(240, 260), 0, 0.0)) << i;
    }
}

}  // namespace
}  // namespace orvelle
