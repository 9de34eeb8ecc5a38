/*
 * These tests paint text plates and animation tools onto an offscreen image and judge the result
 * by reading pixels back. Each case lays out a short string at a fixed font size, runs one paint
 * function through a shared helper, and samples points worked out from the canvas size or from
 * that layout. The layout and the paint call have to use the same canvas and font size, or the
 * sampled points miss what was drawn. Phase and clip time are passed in by hand, so no real clock
 * is involved.
 */
#include "text/paint/text_ai_decorations.h"

#include <cmath>
#include <functional>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"

namespace orvelle {
namespace {

const QSize kSize(640, 360);
// In pixels; offsets given as a share of it scale along, so 0.08 of the font size is 3.2 px.
constexpr double kDecorationsFs = 40;

std::shared_ptr<const AiTextLayout> layoutOf(const QString& text) {
    return layoutAiText(text, TextOverlayStyle(), QSizeF(kSize), std::nullopt, false, kDecorationsFs);
}

QImage paintWith(const std::function<void(Canvas&)>& draw) {
    QImage image = makeCanvasImage(kSize.width(), kSize.height());
    QPainter painter(&image);
    Canvas canvas(painter);
    draw(canvas);
    // Ends painting before the return, so the image is handed over with no painter still active on
    // it.
    painter.end();
    return image;
}

// The straight (unpremultiplied) colour of a pixel as ARGB.
uint32_t argbAt(const QImage& image, QPointF at) {
    // The point is rounded to the nearest pixel and must lie inside the image, since Qt returns an
    // invalid colour outside it.
    return image.pixelColor(at.toPoint()).rgba();
}

int alphaAt(const QImage& image, QPointF at) {
    return image.pixelColor(at.toPoint()).alpha();
}

// The most opaque pixel within two pixels of a point (a thin bar may fall across pixel edges).
int alphaNear(const QImage& image, QPointF at) {
    int most = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            most = std::max(most, alphaAt(image, at + QPointF(dx, dy)));
        }
    }
    return most;
}

// Compares the four 8-bit channels one by one, alpha included, so a rounding step in one cannot
// spill into its neighbour as it could when subtracting whole ARGB values.
void expectColorNear(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        EXPECT_NEAR(static_cast<int>((actual >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF), tolerance)
            << std::hex << actual << " vs " << expected;
    }
}

// Paints the plate without its glyphs, so a sample at the centre reads the plate's own colour.
QImage plate(const TextBackgroundStyle& background, std::optional<int64_t> accent, double opacity, double mix) {
    const auto layout = layoutOf("Plate");
    return paintWith([&](Canvas& canvas) {
        paintTextBackground(canvas, QSizeF(kSize), *layout, background, accent, opacity, kDecorationsFs, mix);
    });
}

TEST(TextBackground, PlateColourFollowsAccentMixAndOpacity) {
    const TextBackgroundStyle background;  // 0x8C0F172A, a dark plate
    const QPointF centre(320, 180);
    expectColorNear(argbAt(plate(background, std::nullopt, 1.0, 0.0), centre), 0x8C0F172Au, 1);
    expectColorNear(argbAt(plate(background, std::nullopt, 1.0, 1.0), centre), 0x8C6EE7FFu, 1);
    // Only the accent's red, green and blue are taken: the opaque red comes out with the plate's
    // alpha 0x8C.
    expectColorNear(argbAt(plate(background, 0xFFFF0000, 1.0, 1.0), centre), 0x8CFF0000u, 1);
    // Half of alpha 0x8C, which is 140, gives 70.
    EXPECT_NEAR(alphaAt(plate(background, std::nullopt, 0.5, 0.0), centre), 70, 1);
    // An unknown shape is the plain plate.
    const auto odd = TextBackgroundStyle().copyWith({.shape = "hexagon"});
    EXPECT_EQ(plate(odd, std::nullopt, 1.0, 0.0), plate(background, std::nullopt, 1.0, 0.0));
    EXPECT_EQ(normalizeBackgroundShape("lowerThird"), "lowerThird");
    EXPECT_EQ(normalizeBackgroundShape("LowerThird"), "rect");
}

TEST(TextBackground, FillCanvasCoversTheCanvasOnlyForTheRect) {
    const auto covering = plate(TextBackgroundStyle().copyWith({.fillCanvas = true}), std::nullopt, 1.0, 0.0);
    // The threshold of 130 sits just under the plate's alpha of 140, leaving room for rounding.
    EXPECT_GT(alphaAt(covering, QPointF(320, 2)), 130);
    EXPECT_GT(alphaAt(covering, QPointF(20, 340)), 130);
    EXPECT_EQ(alphaAt(covering, QPointF(0, 0)), 0);  // the rounded corner
    const auto circle =
        plate(TextBackgroundStyle().copyWith({.fillCanvas = true, .shape = "circle"}), std::nullopt, 1.0, 0.0);
    EXPECT_EQ(alphaAt(circle, QPointF(320, 2)), 0);
    EXPECT_GT(alphaAt(circle, QPointF(320, 180)), 130);
}

TEST(TextAiTools, UnderlineSweepsAndCaretBlinksWithClipTime) {
    const auto layout = layoutOf("Sweep");
    const auto compiled = TextAiCompiledAnimation::compile(
        TextAiAnim::fromJson(Json::parse(R"({"behaviors": [{"name": "underlineDraw"}, {"name": "caretBlink"}]})")));
    const QRectF& b = layout->bounds;
    const QPointF quarter(b.left() + 0.25 * b.width(), b.bottom() + 0.08 * kDecorationsFs + 1);
    const QPointF threeQuarters(b.left() + 0.75 * b.width(), quarter.y());
    const AiGlyphUnit& last = layout->units.back();
    const QPointF caret(last.center.x() + last.width / 2 + 0.08 * kDecorationsFs, last.center.y());
    const auto at = [&](TextAiRenderPhase phase, double clipMs) {
        // Progress stays at 1.0 for every call, so only phase and clip time vary; the out phase is
        // therefore sampled at its very end.
        const TextAiFramePhase framePhase{phase, 1.0, clipMs, 0.0};
        return paintWith([&](Canvas& canvas) {
            paintTextAiTools(canvas, QSizeF(kSize), *layout, compiled, kDecorationsFs, framePhase, std::nullopt);
        });
    };
    const QImage start = at(TextAiRenderPhase::loop, 0);
    EXPECT_EQ(argbAt(start, quarter), 0xFF22D3EEu);
    EXPECT_EQ(alphaAt(start, threeQuarters), 0);
    EXPECT_EQ(alphaNear(start, caret), 255);
    const QImage full = at(TextAiRenderPhase::loop, 1309);
    EXPECT_EQ(alphaAt(full, threeQuarters), 255);
    const std::pair<double, bool> blinks[] = {{0, true}, {499, true}, {500, false}, {999, false}, {1000, true}};
    // The caret is on for the first 500 ms of each second; comparing with full opacity makes a
    // half-faded caret count as hidden.
    for (const auto& [clipMs, shown] : blinks) {
        EXPECT_EQ(alphaNear(at(TextAiRenderPhase::loop, clipMs), caret) == 255, shown) << clipMs;
    }
    // The underline stops in the out phase; the caret goes on there without a beam.
    const QImage out = at(TextAiRenderPhase::outPhase, 0);
    EXPECT_EQ(alphaAt(out, quarter), 0);
    EXPECT_EQ(alphaNear(out, caret), 255);
}

TEST(TextAiTools, TheBeamFollowsTheFrontInItsPhaseOnly) {
    const auto layout = layoutOf("Beam me");
    // The beam colour 4294901760 is 0xFFFF0000, opaque red, written in decimal because JSON has no
    // hex numbers.
    const auto compiled = TextAiCompiledAnimation::compile(TextAiAnim::fromJson(Json::parse(
        R"({"in": {"preset": "typeOnIn", "unit": "char", "beam": {"style": "caret", "color": 4294901760}}})")));
    // Sums alpha over the whole image, so a zero proves nothing was drawn anywhere and the test
    // needn't know where the beam stands.
    const auto inkOf = [&](TextAiRenderPhase phase, double progress) {
        const TextAiFramePhase framePhase{phase, progress, 300, 300};
        const QImage image = paintWith([&](Canvas& canvas) {
            paintTextAiTools(canvas, QSizeF(kSize), *layout, compiled, kDecorationsFs, framePhase, std::nullopt);
        });
        qint64 ink = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                ink += image.pixelColor(x, y).alpha();
            }
        }
        return ink;
    };
    EXPECT_GT(inkOf(TextAiRenderPhase::inPhase, 0.5), 0);
    // Same progress as the case above with only the phase changed, so the missing ink is due to
    // the phase.
    EXPECT_EQ(inkOf(TextAiRenderPhase::loop, 0.5), 0);
    // The in phase is over: no unit is mid-way, no front, no tool.
    EXPECT_EQ(inkOf(TextAiRenderPhase::inPhase, 1.0), 0);
}

}  // namespace
}  // namespace orvelle
