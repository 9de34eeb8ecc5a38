#include <string>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "canvas/paint/straight_blend.h"
#include "text/paint/text_ai_frame_renderer.h"

namespace orvelle {
namespace {

// The glowing title of the speed runs: three lines of 40 units, style glow on, entering by character.
TextOverlayData::Ptr glowingTitle(const std::string& preset) {
    std::string title;
    const std::string words = "Animated titles ride over the footage, ";
    for (int i = 0; i < 120; ++i) {
        title += (i > 0 && i % 40 == 0) ? std::string("\n") : std::string();
        title += words[static_cast<std::size_t>(i) % words.size()];
    }
    return TextOverlayData::defaultOverlay()->copyWith(
        {.content = title,
         .style = TextOverlayStyle().copyWith({.glow = TextGlowStyle()}),
         .aiAnim = TextAiAnim::fromJson(
             Json::parse(R"({"in": {"preset": ")" + preset + R"(", "unit": "char", "durationMs": 1200}})"))});
}

QImage frameAt(const TextOverlayData& data, double atMs, TextAiRenderCaches& caches) {
    QImage image = makeCanvasImage(1920, 1080);
    QPainter painter(&image);
    Canvas canvas(painter);
    paintAnimatedText(canvas, QSizeF(1920, 1080), data, {atMs, 6000}, 1080, caches);
    painter.end();
    return image;
}

// The glow layer brought back to full size and the letters' blurred layers are laid straight into
// the frame: stepped through both entrances at 1080p a frame at a time, as an export meets them, every
// channel of every pixel is the one the same layers drawn through the painter leave (tolerance 0).
TEST(TextAiStraightBlend, SteppedEntranceFramesAreThePainterFrames) {
    for (const char* preset : {"burnIn", "glowBloomIn"}) {
        const auto data = glowingTitle(preset);
        TextAiRenderCaches straight;
        TextAiRenderCaches painted;
        for (int frame = 9; frame <= 27; frame += 3) {
            const double atMs = frame * 1000.0 / 30.0;
            const QImage fast = frameAt(*data, atMs, straight);
            QImage slow;
            {
                const StraightBlendsOff off;
                slow = frameAt(*data, atMs, painted);
            }
            ASSERT_NE(fast, makeCanvasImage(1920, 1080)) << preset << " frame " << frame;
            EXPECT_EQ(fast, slow) << preset << " frame " << frame;
        }
    }
}

}  // namespace
}  // namespace orvelle
