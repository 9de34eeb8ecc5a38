#include "text/paint/text_ai_frame_renderer.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include <QPainter>

#include <gtest/gtest.h>

#include "canvas/paint/canvas.h"
#include "editors/model/text_motion_rules.h"
#include "support/golden_image.h"
#include "support/test_paths.h"
#include "text/model/text_style_presets.h"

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

    // A title's glow blurred whole is kept from its second sight on: the kept one draws what a
    // fresh one does, and a frame that moves the title is made afresh.
    const auto glowing = animated("Glow on\nand on", R"({"behaviors": [{"name": "glowBreathe"}],
        "loop": {"periodMs": 4000, "props": [{"prop": "translateXEm", "expr": "t"}]}})",
                                  {.glow = TextGlowStyle()});
    const auto glowFrame = [&](int index) { return render(glowing, {index * 1000.0 / 30.0, 8000}); };
    const QImage made = glowFrame(90);
    EXPECT_NE(glowFrame(10), made);
    for (int sight = 0; sight < 3; ++sight) {
        EXPECT_EQ(glowFrame(90), made) << sight;
    }
}

TEST(TextAiFrameRenderer, OutsideNumbersStillDrawTheText) {
    // At a preview's size, each outside number still gives the title (its glyphs, glows and
    // shadows bounded to the frame), or nothing where it moves the title out of the frame.
    const double huge = 1e300;
    const QSize size(1280, 720);
    const Ink plain = inkOf(render(animated("Bounded", "{}"), kHold, size));
    ASSERT_GT(plain.total, 0);
    enum class Drawn { yes, no, either };
    struct Case {
        Style style;
        std::string anim;
        Drawn drawn;
    };
    // Sizes, spacing and blurs past the frame may leave nothing in it; they must still finish.
    const Case cases[] = {
        {{.fontSizeFrac = huge}, "{}", Drawn::either},
        {{.letterSpacingEm = huge}, "{}", Drawn::either},
        {{.lineHeight = huge}, "{}", Drawn::either},
        {{.shadow = TextShadowStyle().copyWith({.blurEm = huge, .offsetXEm = huge})}, "{}", Drawn::yes},
        {{.glow = TextGlowStyle().copyWith({.radiusEm = huge})}, "{}", Drawn::yes},
        {{}, loopTrack("scale", "1e9"), Drawn::yes},
        {{}, loopTrack("blurEm", "1e9"), Drawn::either},
        {{}, loopTrack("translateXEm", "1e12"), Drawn::no},
        {{}, loopTrack("glowBoost", "1e9"), Drawn::yes},
    };
    for (const Case& c : cases) {
        const QImage image = render(animated("Bounded", c.anim, c.style), kHold, size);
        ASSERT_EQ(image.size(), size);
        if (c.drawn != Drawn::either) {
            EXPECT_EQ(inkOf(image).total > 0, c.drawn == Drawn::yes) << c.anim;
        }
    }
    // A boost past any preset's is the widest glow a preset can give, not a wash over the frame.
    const auto boosted = [&](const char* boost) {
        return render(animated("Bounded", loopTrack("glowBoost", boost), {.glow = TextGlowStyle()}), kHold, size);
    };
    EXPECT_EQ(boosted("1e9"), boosted("6"));
    EXPECT_EQ(inkOf(boosted("1e9"), QRect(0, 0, 40, 40)).total, 0);
}

// The alpha profile from the middle of a glowing "I" outward to the right edge of the frame.
std::vector<int> glowProfile(const QImage& image) {
    const int y = image.height() / 2;
    std::vector<int> profile;
    for (int x = image.width() / 2; x < image.width(); ++x) {
        profile.push_back(image.pixelColor(x, y).alpha());
    }
    return profile;
}

TEST(TextAiFrameRenderer, GlowFadesWithoutBands) {
    // A large glyph with a boosted glow stacks the most copies of its blurred coverage: a glow kept
    // in 8 bits between copies fades in flat rings with jumps of several levels.
    for (const char* boost : {"0", "2"}) {
        const auto data = animated("I", loopTrack("glowBoost", boost), {.fontSizeFrac = 0.1, .glow = TextGlowStyle()});
        const QImage image = render(data, kHold, QSize(1920, 1080));
        if (qEnvironmentVariableIsSet("ORVELLE_KEEP_GLOW")) {
            image.save(::orvelle::testing::testOutputFolder(QStringLiteral("text")) +
                       QStringLiteral("/glow_%1.png").arg(boost));
        }
        const std::vector<int> profile = glowProfile(image);
        // From a few pixels past the glyph's anti-aliased edge.
        size_t edge = 0;
        while (edge < profile.size() && profile[edge] >= 250) {
            ++edge;
        }
        ASSERT_LT(edge, 40u) << boost;
        int faint = 0;
        for (size_t i = edge + 3; i < profile.size(); ++i) {
            // Outward the glow only fades (within a level of rounding).
            EXPECT_LE(profile[i] - profile[i - 1], 1) << "boost " << boost << " at " << i;
            if (profile[i - 1] < 128) {
                // Where it is faint it fades smoothly, a level or two a pixel, no rings.
                EXPECT_LE(profile[i - 1] - profile[i], 2) << "boost " << boost << " at " << i;
                faint += profile[i] > 0 ? 1 : 0;
            }
        }
        // The glow reaches well past the glyph.
        EXPECT_GT(faint, 60) << boost;
    }
}

TEST(TextAiFrameRenderer, GlowStaysUnderEveryGlyph) {
    // A glyph's glow painted after its left neighbour tints that neighbour's right side: every pixel
    // the plain title covers whole stays the fill colour once the title glows.
    const QSize size(1280, 720);
    const std::string title = "MWHM NMW";
    const QImage plain = render(animated(title, "{}"), kHold, size);
    for (const char* anim : {"{}", R"({"behaviors": [{"name": "glowBreathe"}]})"}) {
        const QImage glowing = render(animated(title, anim, {.glow = TextGlowStyle()}), kHold, size);
        if (qEnvironmentVariableIsSet("ORVELLE_KEEP_GLOW")) {
            glowing.save(::orvelle::testing::testOutputFolder(QStringLiteral("text")) +
                         QStringLiteral("/glow_title_%1.png").arg(std::strlen(anim)));
        }
        int solid = 0;
        int tinted = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                if (plain.pixelColor(x, y).alpha() == 255) {
                    ++solid;
                    tinted += glowing.pixelColor(x, y).red() < 250 ? 1 : 0;
                }
            }
        }
        ASSERT_GT(solid, 1000) << anim;
        EXPECT_EQ(tinted, 0) << anim;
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
    // The style's glow on a title at rest and breathing: every glyph's glow blurred together once.
    for (const auto& [anim, name] :
         {std::pair{"{}", "text_ai_glow_rest"},
          std::pair{R"({"behaviors": [{"name": "glowBreathe"}]})", "text_ai_glow_breathe"}}) {
        const auto glowingTitle = animated("Summit\nridge", anim, {.glow = TextGlowStyle()});
        EXPECT_TRUE(testing::matchesGolden(render(glowingTitle, {2300, 6000}), name, 2, 0.004)) << name;
    }
    // Letters entering at their own stage each glow at their own width and opacity: from the
    // centre outward (two letters a stage apart), and left to right.
    for (const char* preset : {"glowBloomIn", "burnIn"}) {
        const auto entering =
            animated("Glow on\nand on",
                     R"({"in": {"preset": ")" + std::string(preset) + R"(", "unit": "char", "durationMs": 1200}})",
                     {.glow = TextGlowStyle()});
        EXPECT_TRUE(testing::matchesGolden(render(entering, {600, 6000}, QSize(960, 540)),
                                           QStringLiteral("text_ai_mid_%1").arg(preset), 2, 0.004));
    }
}

}  // namespace
}  // namespace orvelle

namespace orvelle {
namespace {

// The plate of a light background and the dark words on it, told apart by colour.
struct PlateAndWords {
    Ink plate;
    Ink words;
};

PlateAndWords plateAndWordsOf(const QImage& image) {
    PlateAndWords found;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            const int alpha = colour.alpha();
            if (alpha == 0) {
                continue;
            }
            // Unpremultiplied: the plate is white, the words are dark slate.
            Ink& ink = colour.lightness() > 200 ? found.plate : found.words;
            ink.total += alpha;
            ink.maxAlpha = std::max(ink.maxAlpha, alpha);
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return found;
}

// A title on the "Pill" style with the Motion tab's Slide entrance and exit: the plate belongs to
// its words. Frame 0 and the end of the exit show neither; the plate slides in with the words,
// and fades out with them instead of staying opaque and empty.
TEST(TextAiFrameRenderer, APillBackgroundAppearsMovesAndGoesWithItsWords) {
    const TextStylePreset* pill = nullptr;
    for (const TextStylePreset& preset : textStylePresets()) {
        if (preset.id == "pill") pill = &preset;
    }
    ASSERT_TRUE(pill);
    const auto base = TextOverlayData::defaultOverlay()->copyWith(
        {.content = "Coast ride",
         .style = pill->style,
         .aiAnim = TextAiAnim::fromJson(Json::parse(R"({"in": {"durationMs": 600}, "out": {"durationMs": 600}})"))});
    const TextAnimSpec slide =
        TextAnimSpec().copyWith({.kind = TextAnimKind::slide, .durationMs = 600, .direction = TextAnimDirection::left});
    const auto title =
        withClassicAnimations(*base, base->animations()->copyWith({.inAnim = slide, .outAnim = slide}));
    ASSERT_TRUE(title->aiAnim());
    const auto at = [&](double ms) { return plateAndWordsOf(render(title, {ms, 4000})); };

    const PlateAndWords rest = at(2000);
    ASSERT_EQ(rest.plate.maxAlpha, 255) << "the pill is not drawn at rest";
    ASSERT_GT(rest.words.total, 0);

    const PlateAndWords first = at(0);
    EXPECT_EQ(first.plate.total, 0) << "frame 0 shows the bare pill";
    EXPECT_EQ(first.words.total, 0);

    // Halfway in, the plate is on its way with the words: shifted as far as they are, not
    // waiting at its place of rest.
    const PlateAndWords entering = at(300);
    ASSERT_GT(entering.plate.total, 0);
    ASSERT_GT(entering.words.total, 0);
    const int wordsShift = entering.words.left - rest.words.left;
    const int plateShift = entering.plate.left - rest.plate.left;
    EXPECT_NE(wordsShift, 0);
    EXPECT_NEAR(plateShift, wordsShift, 3) << "the plate does not move with its words";

    // Halfway out, plate and words fade together; at the end, both are gone.
    const PlateAndWords leaving = at(3700);
    EXPECT_GT(leaving.plate.maxAlpha, 0);
    EXPECT_LT(leaving.plate.maxAlpha, 250) << "the pill stays opaque while its words leave";
    const PlateAndWords last = at(3999);
    EXPECT_LE(last.plate.maxAlpha, leaving.plate.maxAlpha);
    const PlateAndWords after = at(4000);
    EXPECT_EQ(after.plate.total, 0) << "the pill outlives its words";
}

// Lines rising in one by one leave no bare plate; a typewriter types its characters onto a plate
// that is there from the start.
TEST(TextOverlayPainterBackground, RisingLinesShowTheirPlateOnlyWithTextATypewriterOnItsPlate) {
    const TextStylePreset* pill = nullptr;
    for (const TextStylePreset& preset : textStylePresets()) {
        if (preset.id == "pill") pill = &preset;
    }
    ASSERT_TRUE(pill);
    const auto titleWith = [&](TextAnimKind kind) {
        return TextOverlayData::defaultOverlay()->copyWith(
            {.content = "Coast\nride",
             .style = pill->style,
             .animations = TextOverlayAnimations().copyWith(
                 {.inAnim = TextAnimSpec().copyWith({.kind = kind, .durationMs = 600}),
                  .outAnim = TextAnimSpec().copyWith({.kind = kind, .durationMs = 600})})});
    };
    const auto rising = titleWith(TextAnimKind::riseByLine);
    ASSERT_FALSE(rising->aiAnim());
    const auto risingAt = [&](double ms) { return plateAndWordsOf(render(rising, {ms, 4000})); };
    EXPECT_EQ(risingAt(2000).plate.maxAlpha, 255);
    EXPECT_EQ(risingAt(0).plate.total, 0) << "the plate shows before the first line";
    EXPECT_EQ(risingAt(4000).plate.total, 0) << "the plate stays after the last line left";

    const auto typed = titleWith(TextAnimKind::typewriter);
    const PlateAndWords untyped = plateAndWordsOf(render(typed, {0, 4000}));
    EXPECT_EQ(untyped.plate.maxAlpha, 255) << "the typewriter's plate is not there to type onto";
    EXPECT_EQ(untyped.words.total, 0);
}

}  // namespace
}  // namespace orvelle
