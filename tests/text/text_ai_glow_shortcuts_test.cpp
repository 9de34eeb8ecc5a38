#include <algorithm>
#include <cstdlib>
#include <string>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "text/paint/text_ai_frame_renderer.h"

namespace orvelle {
namespace {

using Style = TextOverlayStyle::Changes;

// `props`, when given, are the entrance's own property tracks (their JSON list), laid over the preset.
TextOverlayData::Ptr entering(const std::string& preset, const Style& style, const std::string& props = "") {
    const std::string tracks = props.empty() ? "" : R"(, "props": )" + props;
    return TextOverlayData::defaultOverlay()->copyWith(
        {.content = "Glow on\nand on, rider",
         .style = TextOverlayStyle().copyWith(style),
         .aiAnim = TextAiAnim::fromJson(Json::parse(R"({"in": {"preset": ")" + preset +
                                                    R"(", "unit": "char", "durationMs": 1200)" + tracks + "}}"))});
}

QImage frameOf(const TextOverlayData::Ptr& data, double atMs, TextAiRenderCaches& caches,
               const QSize& size = QSize(960, 540)) {
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter painter(&image);
    Canvas canvas(painter);
    paintAnimatedText(canvas, QSizeF(size), *data, {atMs, 6000}, size.height(), caches);
    painter.end();
    return image;
}

// How far apart two pictures are, channel by channel (premultiplied): the largest difference and
// the mean over the pixels either of them paints.
struct LevelDifference {
    int largest = 0;
    double mean = 0.0;
    long painted = 0;
};

LevelDifference levelDifference(const QImage& a, const QImage& b) {
    LevelDifference found;
    double total = 0.0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x, p += 4, q += 4) {
            if (p[3] == 0 && q[3] == 0) {
                continue;
            }
            ++found.painted;
            for (int c = 0; c < 4; ++c) {
                const int delta = std::abs(p[c] - q[c]);
                found.largest = std::max(found.largest, delta);
                total += delta;
            }
        }
    }
    found.mean = found.painted > 0 ? total / (4.0 * static_cast<double>(found.painted)) : 0.0;
    return found;
}

// A letter blurred or faded in one colour is blurred as its alpha alone, rounded once instead of
// after every pass: within 2 levels anywhere, and under a third of a level on average over the
// pixels painted, of the same frame with every layer drawn through the canvas.
TEST(TextAiGlowShortcuts, OneColourLetterLayersStayWithinTwoLevelsOfTheCanvasLayers) {
    struct Case {
        const char* preset;
        double atMs;
        Style style;
        int largest;
    };
    const Case cases[] = {
        {"glowBloomIn", 300, {.glow = TextGlowStyle()}, 2},
        {"glowBloomIn", 700, {.glow = TextGlowStyle()}, 2},
        {"glowBloomIn", 700, {}, 2},
        {"blurFadeIn", 400, {}, 2},
        // Faded, not blurred: the opacity rounded as the canvas rounds it.
        {"dissolveIn", 600, {.glow = TextGlowStyle()}, 1},
        {"fadeIn", 600, {.glow = TextGlowStyle()}, 1},
        // A blur wide enough to be made at a reduced size, and a fill the brightening turns
        // another colour, keep the canvas layer.
        {"zoomBlurIn", 500, {.glow = TextGlowStyle()}, 0},
        {"glowBloomIn", 600, {.fillColor = 0xFF3366CC, .glow = TextGlowStyle()}, 0},
    };
    for (const Case& c : cases) {
        const auto data = entering(c.preset, c.style);
        TextAiRenderCaches fast;
        TextAiRenderCaches layered;
        layered.solidBlurredLayers = false;
        const QImage shortcut = frameOf(data, c.atMs, fast);
        const QImage canvasLayers = frameOf(data, c.atMs, layered);
        const LevelDifference difference = levelDifference(shortcut, canvasLayers);
        EXPECT_GT(difference.painted, 1000) << c.preset;
        EXPECT_LE(difference.largest, c.largest) << c.preset << " at " << c.atMs;
        EXPECT_LT(difference.mean, 0.3) << c.preset << " at " << c.atMs;
    }
}

// At 1080p the letters are past Qt's glyph images and filled as outlines: a letter's coverage is drawn
// once for all its passes, and the fire tint's ramp is applied after its coverage is blurred. Within 4
// levels anywhere and under a third of a level on average of every layer drawn through the canvas;
// burnIn's letters are scaled and tinted, glowBloomIn's brightened.
TEST(TextAiGlowShortcuts, LettersDrawnOnceAndTintedAfterTheirBlurStayWithinFourLevels) {
    struct Case {
        const char* preset;
        double atMs;
        Style style;
        std::string props;
    };
    const Case cases[] = {
        {"burnIn", 300, {.glow = TextGlowStyle()}, ""},
        {"burnIn", 600, {.glow = TextGlowStyle()}, ""},
        {"burnIn", 900, {}, ""},
        {"glowBloomIn", 400, {.glow = TextGlowStyle()}, ""},
        {"glowBloomIn", 800, {}, ""},
        // A fill of another colour than the brightening's white keeps the canvas layer.
        {"burnIn", 600, {.fillColor = 0xFF3366CC}, ""},
        // Turned letters: the tint's ramp crosses the rows.
        {"burnIn", 600, {.glow = TextGlowStyle()}, R"([{"prop": "rotationDeg", "expr": "25"}])"},
    };
    for (const Case& c : cases) {
        const auto data = entering(c.preset, c.style, c.props);
        TextAiRenderCaches fast;
        TextAiRenderCaches layered;
        layered.solidBlurredLayers = false;
        const QImage shortcut = frameOf(data, c.atMs, fast, QSize(1920, 1080));
        const QImage canvasLayers = frameOf(data, c.atMs, layered, QSize(1920, 1080));
        const LevelDifference difference = levelDifference(shortcut, canvasLayers);
        EXPECT_GT(difference.painted, 10000) << c.preset << " at " << c.atMs;
        EXPECT_LE(difference.largest, 4) << c.preset << " at " << c.atMs;
        EXPECT_LT(difference.mean, 0.3) << c.preset << " at " << c.atMs;
    }
}

// Letters of one glow group whose glows never meet (a pair entering at one stage from the two ends
// of a long title) are blurred apart, each over its own extent, on the grid the whole group would be
// blurred on: the frames of both entrances at 1080p, stepped through them, stay within one level
// anywhere (the sampling positions are counted from another corner) of every group blurred whole.
TEST(TextAiGlowShortcuts, GlowsThatNeverMeetBlurredApartStayWithinOneLevel) {
    std::string title;
    const std::string words = "Animated titles ride over the footage, ";
    for (int i = 0; i < 120; ++i) {
        title += (i > 0 && i % 40 == 0) ? std::string("\n") : std::string();
        title += words[static_cast<std::size_t>(i) % words.size()];
    }
    struct Case {
        const char* preset;
        double atMs;
    };
    const Case cases[] = {{"glowBloomIn", 300}, {"glowBloomIn", 633}, {"glowBloomIn", 900},
                          {"burnIn", 300},      {"burnIn", 633},      {"burnIn", 900}};
    for (const Case& c : cases) {
        const auto data = TextOverlayData::defaultOverlay()->copyWith(
            {.content = title,
             .style = TextOverlayStyle().copyWith({.glow = TextGlowStyle()}),
             .aiAnim = TextAiAnim::fromJson(Json::parse(R"({"in": {"preset": ")" + std::string(c.preset) +
                                                        R"(", "unit": "char", "durationMs": 1200}})"))});
        TextAiRenderCaches apart;
        TextAiRenderCaches whole;
        whole.glowsApart = false;
        const QImage split = frameOf(data, c.atMs, apart, QSize(1920, 1080));
        const QImage together = frameOf(data, c.atMs, whole, QSize(1920, 1080));
        const LevelDifference difference = levelDifference(split, together);
        EXPECT_GT(difference.painted, 200000) << c.preset << " at " << c.atMs;
        EXPECT_LE(difference.largest, 1) << c.preset << " at " << c.atMs;
        EXPECT_LT(difference.mean, 0.02) << c.preset << " at " << c.atMs;
    }
}

// The end of a blurred entrance blurs its letters by a fraction of a pixel: below a quarter of a level
// of change the blur is left out of their layers. Stepped through both entrances at 1080p a frame at
// a time, every channel stays within one level of the frames with every such blur made, and a
// hundredth of a level on average.
TEST(TextAiGlowShortcuts, UnseenLetterBlursLeftOutStayWithinOneLevel) {
    std::string title;
    const std::string words = "Animated titles ride over the footage, ";
    for (int i = 0; i < 120; ++i) {
        title += (i > 0 && i % 40 == 0) ? std::string("\n") : std::string();
        title += words[static_cast<std::size_t>(i) % words.size()];
    }
    for (const char* preset : {"burnIn", "glowBloomIn"}) {
        const auto data = TextOverlayData::defaultOverlay()->copyWith(
            {.content = title,
             .style = TextOverlayStyle().copyWith({.glow = TextGlowStyle()}),
             .aiAnim = TextAiAnim::fromJson(Json::parse(R"({"in": {"preset": ")" + std::string(preset) +
                                                        R"(", "unit": "char", "durationMs": 1200}})"))});
        TextAiRenderCaches leftOut;
        TextAiRenderCaches made;
        made.unseenBlursLeftOut = false;
        for (int frame = 9; frame <= 33; frame += 4) {
            const double atMs = frame * 1000.0 / 30.0;
            const LevelDifference difference = levelDifference(frameOf(data, atMs, leftOut, QSize(1920, 1080)),
                                                               frameOf(data, atMs, made, QSize(1920, 1080)));
            EXPECT_GT(difference.painted, 100000) << preset << " frame " << frame;
            EXPECT_LE(difference.largest, 1) << preset << " frame " << frame;
            EXPECT_LT(difference.mean, 0.01) << preset << " frame " << frame;
        }
    }
}

}  // namespace
}  // namespace orvelle
