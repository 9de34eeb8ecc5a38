#include "text/paint/text_ai_frame_renderer.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "support/golden_image.h"

namespace orvelle {
namespace {

using Style = TextOverlayStyle::Changes;

TextOverlayData::Ptr animated(const std::string& content, const std::string& anim, const Style& style = {}) {
    return TextOverlayData::defaultOverlay()->copyWith({.content = content,
                                                        .style = TextOverlayStyle().copyWith(style),
                                                        .aiAnim = TextAiAnim::fromJson(Json::parse(anim))});
}

// A definition that holds one track value through its long loop.
std::string loopTrack(const std::string& prop, const std::string& expr) {
    return R"({"in": {"durationMs": 100}, "out": {"durationMs": 100}, "loop": {"periodMs": 1000, "props": [{"prop": ")" +
           prop + R"(", "expr": ")" + expr + R"("}]}})";
}

const TextClipTiming kHold{3000, 6000};

QImage render(const TextOverlayData::Ptr& data, TextClipTiming timing, QSize size = QSize(640, 360),
              TextAiRenderCaches* caches = nullptr) {
    QImage image = makeCanvasImage(size.width(), size.height());
    QPainter painter(&image);
    Canvas canvas(painter);
    if (caches) {
        paintAnimatedText(canvas, QSizeF(size), *data, timing, size.height(), *caches);
    } else {
        TextOverlayPainter(data, timing, size.height(), TextAiFrameRenderer::forCurrentThread())
            .paint(canvas, QSizeF(size));
    }
    painter.end();
    return image;
}

struct Ink {
    qint64 total = 0;
    int maxAlpha = 0;
    int left = std::numeric_limits<int>::max();
    int right = -1;
};

Ink inkOf(const QImage& image, const QRect& area = QRect()) {
    Ink ink;
    const QRect cut = area.isNull() ? image.rect() : area & image.rect();
    for (int y = cut.top(); y <= cut.bottom(); ++y) {
        for (int x = cut.left(); x <= cut.right(); ++x) {
            const int alpha = image.pixelColor(x, y).alpha();
            if (alpha > 0) {
                ink.total += alpha;
                ink.maxAlpha = std::max(ink.maxAlpha, alpha);
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
    }
    return ink;
}

TEST(TextAiFrameRenderer, FontSizeHasAFloorAndACeiling) {
    EXPECT_EQ(animatedTextFontSize(0.001, 1080), 4.0);
    EXPECT_EQ(animatedTextFontSize(std::nan(""), 1080), 4.0);
    EXPECT_EQ(animatedTextFontSize(0.07, 1000), 70.0);
    EXPECT_EQ(animatedTextFontSize(1e9, 1080), TextOverlayPainter::kMaxFontSizePx);
    // Text at the floor still draws.
    EXPECT_GT(inkOf(render(animated("tiny", "{}", {.fontSizeFrac = 0.001}), kHold)).total, 0);
}

TEST(TextAiFrameRenderer, CompilesOncePerDefinitionObject) {
    TextAiRenderCaches caches;
    const auto anim = TextAiAnim::fromJson(Json::parse(R"({"in": {"preset": "popIn"}})"));
    const auto compiled = caches.compiledAiAnimations.compiledFor(anim);
    EXPECT_EQ(caches.compiledAiAnimations.compiledFor(anim), compiled);
    const auto copy = std::make_shared<const TextAiAnim>(*anim);
    ASSERT_EQ(*copy, *anim);
    const auto again = caches.compiledAiAnimations.compiledFor(copy);
    EXPECT_NE(again, compiled);
    EXPECT_EQ(again->seed, compiled->seed);
    // Painting goes through the same entry.
    const auto data = TextOverlayData::defaultOverlay()->copyWith({.content = "Once", .aiAnim = anim});
    render(data, kHold, QSize(320, 180), &caches);
    EXPECT_EQ(caches.compiledAiAnimations.compiledFor(anim), compiled);
}

TEST(TextAiFrameRenderer, EachThreadPaintsWithItsOwnCaches) {
    TextAiFrameRenderer renderer;
    TextAiRenderCaches* mine = &renderer.caches();
    TextAiRenderCaches* theirs = nullptr;
    std::thread worker([&] { theirs = &renderer.caches(); });
    worker.join();
    EXPECT_TRUE(mine->ownedByCurrentThread());
    EXPECT_NE(theirs, mine);
}

TEST(TextAiFrameRenderer, UnitsBelowTheOpacityThresholdCostNothing) {
    EXPECT_EQ(inkOf(render(animated("Faint", loopTrack("opacity", "0.004")), kHold)).total, 0);
    const Ink faint = inkOf(render(animated("Faint", loopTrack("opacity", "0.005")), kHold));
    EXPECT_GT(faint.total, 0);
    EXPECT_LE(faint.maxAlpha, 2);
}

TEST(TextAiFrameRenderer, LetterSpacingSpreadsAboutTheMiddleGlyph) {
    const QSize size(640, 360);
    const double fs = 0.07 * size.height();
    const Ink plain = inkOf(render(animated("HHHHH", "{}"), kHold, size));
    const Ink spread = inkOf(render(animated("HHHHH", loopTrack("letterSpacingEm", "0.1")), kHold, size));
    EXPECT_NEAR(spread.left - plain.left, -0.2 * fs, 1.0);
    EXPECT_NEAR(spread.right - plain.right, 0.2 * fs, 1.0);
}

TEST(TextAiFrameRenderer, BrightnessOverlaysOnlyPastItsThresholds) {
    const Style black{.fontSizeFrac = 0.3, .fillColor = 0xFF000000};
    const Style white{.fontSizeFrac = 0.3, .fillColor = 0xFFFFFFFF};
    const auto at = [](const Style& style, const char* value) {
        return render(animated("I", value ? loopTrack("brightness", value) : "{}", style), kHold);
    };
    EXPECT_EQ(at(black, "1.02"), at(black, nullptr));
    EXPECT_EQ(at(white, "0.98"), at(white, nullptr));
    // The middle of the I's stem: fully inside the glyph.
    const QPoint stem(320, 180);
    EXPECT_NEAR(at(black, "1.5").pixelColor(stem).red(), 128, 2);
    EXPECT_NEAR(at(white, "0.2").pixelColor(stem).red(), 51, 2);
}

TEST(TextAiFrameRenderer, ALongTitleIsDrawnWhole) {
    // 130 non-blank characters on five lines: the last ones lie past the first
    // 120 units.
    std::string title;
    for (int line = 0; line < 5; ++line) {
        title += std::string(26, static_cast<char>('A' + line));
        if (line < 4) {
            title += '\n';
        }
    }
    const QSize size(1280, 720);
    const QImage image = render(animated(title, "{}", {.fontSizeFrac = 0.04}), kHold, size);
    const auto layout =
        layoutAiText(QString::fromStdString(title), *TextOverlayStyle().copyWith({.fontSizeFrac = 0.04}), QSizeF(size),
                     std::nullopt, false, 0.04 * 720);
    ASSERT_EQ(layout->units.size(), 130u);
    const AiGlyphUnit& last = layout->units.back();
    const QRect lastBox(static_cast<int>(last.center.x() - last.width / 2), static_cast<int>(last.center.y() - 12),
                        static_cast<int>(last.width), 24);
    EXPECT_GT(inkOf(image, lastBox).total, 0);
}

TEST(TextAiFrameRenderer, AFrameDependsOnlyOnItsTime) {
    const auto data = animated("Repeat me", R"({
        "in": {"preset": "decodeIn", "unit": "char", "durationMs": 1500, "beam": {"style": "laser"}},
        "loop": {"periodMs": 1200, "props": [{"prop": "scramble", "expr": "0.5"}]},
        "behaviors": [{"name": "twinkle"}, {"name": "caretBlink"}],
        "particles": [{"preset": "glyphRain", "at": "loop", "count": 20},
                      {"preset": "sparkle", "at": "inFront"}]})",
                               {.background = TextBackgroundStyle()});
    const auto frame = [&](int index) { return render(data, {index * 1000.0 / 30.0, 8000}); };
    const QImage first = frame(90);
    frame(10);
    EXPECT_EQ(frame(90), first);
    EXPECT_GT(inkOf(first).total, 0);
}

TEST(TextAiFrameRenderer, OutsideNumbersNeitherAllocateNorStall) {
    const double huge = 1e300;
    const std::pair<Style, std::string> cases[] = {
        {{.fontSizeFrac = huge}, "{}"},
        {{.letterSpacingEm = huge}, "{}"},
        {{.lineHeight = huge}, "{}"},
        {{.shadow = TextShadowStyle().copyWith({.blurEm = huge, .offsetXEm = huge})}, "{}"},
        {{.glow = TextGlowStyle().copyWith({.radiusEm = huge})}, "{}"},
        {{}, loopTrack("scale", "1e9")},
        {{}, loopTrack("blurEm", "1e9")},
        {{}, loopTrack("translateXEm", "1e12")},
        {{}, loopTrack("glowBoost", "1e9")},
    };
    for (const auto& [style, anim] : cases) {
        const auto started = std::chrono::steady_clock::now();
        const QImage image = render(animated("Bounded", anim, style), kHold, QSize(160, 90));
        EXPECT_EQ(image.size(), QSize(160, 90));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << anim;
    }
}

TEST(TextAiFrameRenderer, GoldenFrames) {
    const auto rising = animated("Ride on",
                                 R"({"in": {"preset": "riseIn", "unit": "char", "durationMs": 1000},
        "particles": [{"preset": "starBurst", "at": "inStart", "count": 12}]})",
                                 {.shadow = TextShadowStyle(), .background = TextBackgroundStyle()});
    EXPECT_TRUE(testing::matchesGolden(render(rising, {200, 4000}), "text_ai_rise_in", 3, 0.004));
    const auto curved = animated("Over the hill",
                                 R"({"layout": {"path": [{"x": 0.15, "y": 0.7}, {"x": 0.5, "y": 0.3},
        {"x": 0.85, "y": 0.7}], "orientToPath": true}, "loop": {"periodMs": 2000, "props": [{"prop": "glowBoost",
        "expr": "0.5"}]}})",
                                 {.fillGradientColor = 0xFFFF8800});
    EXPECT_TRUE(testing::matchesGolden(render(curved, kHold), "text_ai_path_glow", 3, 0.004));
}

}  // namespace
}  // namespace orvelle
