#include "canvas/paint/kept_scaled_coverage.h"

#include <QPainter>

#include <cmath>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

CanvasTextLayout titleLine() {
    CanvasTextStyle style;
    style.family = QStringLiteral("Inter");
    style.fontSize = 76.0;
    style.fontWeight = 600;
    style.color = 0xFFFFFFFFu;
    return CanvasTextLayout(QStringLiteral("Col du Sanetsch"), style);
}

// A painter scaled by `scale` about the middle of a `size` picture, as a breathing title's.
struct Breath {
    double scale = 1.0;
    QPointF shift;  // of the middle, in device pixels
    double opacity = 1.0;
    ArgbColor color = 0xFFFFFFFFu;
};

void scaleAboutMiddle(QPainter& painter, const QSize& size, const Breath& breath) {
    const QPointF middle(size.width() / 2.0, size.height() / 2.0);
    painter.translate(middle + breath.shift);
    painter.scale(breath.scale, breath.scale);
    painter.translate(-middle);
    painter.setOpacity(breath.opacity);
}

// The layout drawn through `draw` on a picture filled with `ground`.
template <typename Draw>
QImage drawnWith(const QSize& size, const Breath& breath, QRgb ground, Draw&& draw) {
    QImage image = makeCanvasImage(size.width(), size.height());
    image.fill(QColor::fromRgba(ground));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    scaleAboutMiddle(painter, size, breath);
    draw(painter);
    return image;
}

// The mean channel difference over the pixels either picture inks (differs from `ground` in).
double meanDifferenceOverInk(const QImage& a, const QImage& b, QRgb ground) {
    double sum = 0.0;
    int64_t inked = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (rowA[x] == ground && rowB[x] == ground) {
                continue;
            }
            ++inked;
            for (const int shift : {0, 8, 16, 24}) {
                sum += std::abs(static_cast<int>((rowA[x] >> shift) & 0xFFu) -
                                static_cast<int>((rowB[x] >> shift) & 0xFFu));
            }
        }
    }
    return inked == 0 ? 0.0 : sum / (4.0 * static_cast<double>(inked));
}

TEST(KeptScaledCoverage, ABreathingLineStaysWithinItsStepOfTheDirectFillAndIsMadeOncePerStep) {
    const CanvasTextLayout layout = titleLine();
    KeptScaledCoverage& kept = KeptScaledCoverage::forCurrentThread();
    // Scales across a breath, places off the sixteenth, a translucent colour and a painter's
    // opacity over an opaque ground, on a picture that holds the line and on one it runs past on
    // every side: the kept coverage moves the fill by at most 3/32 px, which shows only along the
    // glyphs' edges (within 32 levels at all but 1 % of the pixels, under a level on average over
    // the inked ones).
    const Breath breaths[] = {
        {0.9613, {}, 1.0, 0xFFFFFFFFu},
        {1.0003, {0.3, -0.21}, 1.0, 0xFFFFFFFFu},
        {1.0217, {0.03, 0.47}, 0.55, 0xFFFFD040u},
        {1.0399, {-2.26, 1.5}, 1.0, 0xB0FF4080u},
    };
    for (const QSize size : {QSize(900, 200), QSize(480, 60)}) {
        const QPointF at((size.width() - layout.width()) / 2.0, (size.height() - layout.height()) / 2.0);
        for (const Breath& breath : breaths) {
            for (const QRgb ground : {0x00000000u, 0xFF203040u}) {
                const QImage direct = drawnWith(size, breath, ground, [&](QPainter& painter) {
                    layout.fill(painter, at, QBrush(toQColor(breath.color)));
                });
                const QImage first = drawnWith(size, breath, ground, [&](QPainter& painter) {
                    layout.drawAtRecurringScale(painter, at, breath.color);
                });
                const std::size_t made = kept.size();
                const QImage again = drawnWith(size, breath, ground, [&](QPainter& painter) {
                    layout.drawAtRecurringScale(painter, at, breath.color);
                });
                EXPECT_EQ(kept.size(), made) << "the same scale and place draws from the kept coverage";
                EXPECT_EQ(again, first);
                EXPECT_TRUE(testing::imagesMatch(first, direct, 32, 0.01, QStringLiteral("kept_scaled_coverage")))
                    << "scale " << breath.scale;
                const double mean = meanDifferenceOverInk(first, direct, qPremultiply(ground));
                EXPECT_LT(mean, 1.0) << "scale " << breath.scale;
            }
        }
    }
}

TEST(KeptScaledCoverage, AScaleWithinAStepSharesItsCoverageAndOneAStepAwayMakesItsOwn) {
    const CanvasTextLayout layout = titleLine();
    const QSize size(900, 200);
    // Centred, as a breathing title is: its centre stays where it is at every scale.
    const QPointF at((size.width() - layout.width()) / 2.0, (size.height() - layout.height()) / 2.0);
    KeptScaledCoverage& kept = KeptScaledCoverage::forCurrentThread();
    const auto draw = [&](const Breath& breath) {
        return drawnWith(size, breath, 0u,
                         [&](QPainter& painter) { layout.drawAtRecurringScale(painter, at, breath.color); });
    };
    const double step =
        2.0 * KeptScaledCoverage::kMaxScaleShiftPx / (std::hypot(layout.width(), layout.height()) / 2.0 + 76.0);
    const double onStep = std::round(1.013 / step) * step;
    draw({onStep});
    const std::size_t made = kept.size();
    // Within the step, in another colour, at another opacity: the same coverage.
    const QImage near = draw({onStep + 0.3 * step, {}, 0.5, 0xFF40A0FFu});
    EXPECT_EQ(kept.size(), made);
    const QImage direct = drawnWith(size, {onStep + 0.3 * step, {}, 0.5, 0xFF40A0FFu}, 0u, [&](QPainter& painter) {
        layout.fill(painter, at, QBrush(toQColor(0xFF40A0FFu)));
    });
    EXPECT_TRUE(testing::imagesMatch(near, direct, 32, 0.01, QStringLiteral("kept_scaled_coverage_colour")));
    draw({onStep + step});
    EXPECT_EQ(kept.size(), made + 1) << "a step away";
    draw({onStep, {0.25, 0.0}});
    EXPECT_EQ(kept.size(), made + 2) << "a quarter pixel away";
}

// Where the kept coverage cannot stand for the fill (a turned painter, a clip it does not read), the
// layout draws as `draw` does.
TEST(KeptScaledCoverage, ATurnedOrClippedPainterDrawsAsTheDirectDraw) {
    const CanvasTextLayout layout = titleLine();
    const QSize size(900, 260);
    const QPointF at(60.0, 60.0);
    struct Case {
        const char* name;
        double degrees;
        QRect clip;
    };
    for (const Case& c : {Case{"turned", 3.0, QRect()}, Case{"clipped", 0.0, QRect(100, 50, 300, 60)}}) {
        const auto draw = [&](bool recurring) {
            return drawnWith(size, {1.02}, 0u, [&](QPainter& painter) {
                painter.rotate(c.degrees);
                if (!c.clip.isNull()) {
                    painter.setClipRect(c.clip);
                }
                if (recurring) {
                    layout.drawAtRecurringScale(painter, at, 0xFFFFFFFFu);
                } else {
                    layout.draw(painter, at, 0xFFFFFFFFu);
                }
            });
        };
        EXPECT_EQ(draw(true), draw(false)) << c.name;
    }
}

}  // namespace
}  // namespace orvelle
