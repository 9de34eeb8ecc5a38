/*
 * Checks which particles a compiled text animation shows at a given moment of a clip. The tests
 * write a JSON list of emitters, compile it and ask for the visuals at a local time in
 * milliseconds, with the bounds, fill, font size and unit counts held fixed. They pin that a frame
 * depends on its inputs alone, so frames can be asked for out of order, and that bursts, arcs and
 * sparks appear and vanish at set times. Small helpers compare whole lists of visuals.
 */
#include "text/model/text_ai_particles.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "text/model/text_ai_compiled_animation.h"
#include "text/model/text_ai_primitives.h"
#include "text/model/text_ai_seed.h"

namespace orvelle {
namespace {

// The centre is (400 + 240, 250 + 45) = (640, 295), the point the burst tests measure from.
const QRectF kBounds(400, 250, 480, 90);
const QSizeF kCanvas(1280, 720);
constexpr uint32_t kFill = 0xFFFFFFFFu;
constexpr double kFontSize = 60;
const TextAiUnitCounts kCounts{10, 2, 1};

// Splices a JSON array of emitters into a definition with 600 ms in and out phases. In the default
// 6000 ms clip the in phase therefore covers 0 to 600 and the out phase 5400 to 6000, which the
// times chosen in the tests rely on.
TextAiCompiledAnimation compiledFrom(const std::string& particlesJson) {
    const std::string json =
        R"({"in": {"durationMs": 600}, "out": {"durationMs": 600}, "particles": )" + particlesJson + "}";
    return TextAiCompiledAnimation::compile(TextAiAnim::fromJson(Json::parse(json)));
}

// The defaults give a 6000 ms clip on the full canvas with an empty front function, so a test
// names only what it varies.
std::vector<TextAiParticleVisual> visualsAt(const TextAiCompiledAnimation& compiled, double localMs,
                                            double clipMs = 6000, QSizeF canvas = kCanvas,
                                            const TextAiFrontFunction& front = nullptr) {
    return textAiParticleVisuals(compiled, kBounds, canvas, kFill, front, {localMs, clipMs}, kFontSize, kCounts);
}

// The plain numbers must be equal bit for bit in value, since a repeated frame should be computed
// the same way. Positions go through QPointF's own comparison, which allows a tiny relative
// difference.
bool sameVisual(const TextAiParticleVisual& a, const TextAiParticleVisual& b) {
    return a.kind == b.kind && a.position == b.position && a.trail == b.trail && a.size == b.size &&
           a.color == b.color && a.alpha == b.alpha && a.glyph == b.glyph && a.points == b.points;
}

bool sameVisuals(const std::vector<TextAiParticleVisual>& a, const std::vector<TextAiParticleVisual>& b) {
    // The size test must come first: this form of std::equal walks b for as many elements as a has
    // and would read past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameVisual);
}

TEST(TextAiParticles, SameFrameGivesSameParticlesAndAnEmitterSeedMovesOnlyItsOwn) {
    const auto plain = compiledFrom(R"([{"preset": "glyphRain", "at": "loop", "count": 30},
                                        {"preset": "sparkle", "at": "loop", "count": 20},
                                        {"preset": "fireRise", "at": "loop", "count": 40}])");
    const auto first = visualsAt(plain, 3000);
    // Without a fair number of particles the comparisons below could pass on empty lists.
    ASSERT_GT(first.size(), 20u);
    // Other frames in between change nothing.
    visualsAt(plain, 1200);
    visualsAt(plain, 5000);
    EXPECT_TRUE(sameVisuals(first, visualsAt(plain, 3000)));
    // The same JSON compiled afresh must give the same particles, so nothing may depend on the
    // compiled object itself.
    EXPECT_TRUE(sameVisuals(first, visualsAt(compiledFrom(R"([{"preset": "glyphRain", "at": "loop", "count": 30},
                                        {"preset": "sparkle", "at": "loop", "count": 20},
                                        {"preset": "fireRise", "at": "loop", "count": 40}])"),
                                             3000)));

    const auto seeded = compiledFrom(R"([{"preset": "glyphRain", "at": "loop", "count": 30},
                                         {"preset": "sparkle", "at": "loop", "count": 20, "seed": 99},
                                         {"preset": "fireRise", "at": "loop", "count": 40}])");
    const auto second = visualsAt(seeded, 3000);
    // Filters by the kind stored in the visual, which is not the preset's name: glyphRain yields
    // "glyph" and fireRise yields "fire".
    const auto ofKind = [](const std::vector<TextAiParticleVisual>& all, std::string_view kind) {
        std::vector<TextAiParticleVisual> kept;
        std::copy_if(all.begin(), all.end(), std::back_inserter(kept),
                     [kind](const TextAiParticleVisual& visual) { return visual.kind == kind; });
        return kept;
    };
    // The definition's seed changed with the emitter's seed, so only emitters with their own seed
    // keep their particles: compare the seeded emitter alone against its seed.
    EXPECT_FALSE(sameVisuals(ofKind(first, "sparkle"), ofKind(second, "sparkle")));
    const auto reseeded = compiledFrom(R"([{"preset": "glyphRain", "at": "loop", "count": 30, "seed": 5},
                                           {"preset": "sparkle", "at": "loop", "count": 20, "seed": 7},
                                           {"preset": "fireRise", "at": "loop", "count": 40, "seed": 9}])");
    // Only the sparkle seed differs from the definition above, 8 instead of 7, so the glyph and
    // fire particles must stay as they were.
    const auto other = compiledFrom(R"([{"preset": "glyphRain", "at": "loop", "count": 30, "seed": 5},
                                        {"preset": "sparkle", "at": "loop", "count": 20, "seed": 8},
                                        {"preset": "fireRise", "at": "loop", "count": 40, "seed": 9}])");
    const auto a = visualsAt(reseeded, 3000);
    const auto b = visualsAt(other, 3000);
    EXPECT_TRUE(sameVisuals(ofKind(a, "glyph"), ofKind(b, "glyph")));
    EXPECT_TRUE(sameVisuals(ofKind(a, "fire"), ofKind(b, "fire")));
    EXPECT_FALSE(sameVisuals(ofKind(a, "sparkle"), ofKind(b, "sparkle")));
}

TEST(TextAiParticles, BurstsFireAtTheirMomentsAndLiveTheirLife) {
    // A burst at the clip's very end is there, at age 0, on the last frame.
    const auto atEnd = compiledFrom(R"([{"preset": "starBurst", "at": "outEnd", "count": 12}])");
    EXPECT_TRUE(visualsAt(atEnd, 5999).empty());
    const auto last = visualsAt(atEnd, 6000);
    ASSERT_EQ(last.size(), 12u);
    for (const auto& visual : last) {
        EXPECT_EQ(visual.kind, "starBurst");
        // At age 0 the stars have not yet left the centre of the text and have not begun to fade.
        EXPECT_EQ(visual.position, kBounds.center());
        EXPECT_EQ(visual.alpha, 1.0);
    }
    // Past the clip the frame is the clip's last.
    EXPECT_TRUE(sameVisuals(visualsAt(atEnd, 9000), last));

    // A burst-only preset has no stream; as a burst it flies out radially for 700 ms.
    EXPECT_TRUE(visualsAt(compiledFrom(R"([{"preset": "heartBurst", "at": "loop", "count": 40}])"), 3000).empty());
    for (const int count : {1, 12, 40}) {
        const auto burst =
            compiledFrom(R"([{"preset": "heartBurst", "at": "inStart", "count": )" + std::to_string(count) + "}]");
        const auto flying = visualsAt(burst, 300);
        // The count is held to 4..60: 1 becomes 4, while 12 and 40 stay as given.
        EXPECT_EQ(static_cast<int>(flying.size()), std::min(std::max(count, 4), 60));
        for (const auto& visual : flying) {
            const double distance =
                std::hypot(visual.position.x() - kBounds.center().x(), visual.position.y() - kBounds.center().y());
            // 60..220 px/s at u = 1.2, times spread 0.5 + 0.5, for 0.3 s.
            EXPECT_GE(distance, 60 * 1.2 * 0.3 - 1e-9);
            // The bounds come to 60 × 1.2 × 0.3 = 21.6 px and 220 × 1.2 × 0.3 = 79.2 px, with a
            // small allowance for rounding.
            EXPECT_LE(distance, 220 * 1.2 * 0.3 + 1e-9);
            // Opacity falls linearly over the 700 ms life, so at 300 ms it is 1 - 3/7, about
            // 0.571.
            EXPECT_NEAR(visual.alpha, 1 - 300.0 / 700.0, 1e-12);
        }
        // The end of life is exclusive: the full burst is still there at 699.9 ms and gone at
        // exactly 700.
        EXPECT_EQ(visualsAt(burst, 699.9).size(), flying.size());
        EXPECT_TRUE(visualsAt(burst, 700).empty());
    }
}

TEST(TextAiParticles, ElectricArcsBurstAsTwoToSixPolylines) {
    // Pairs of emitter count and expected arcs. They fit the count divided by 6, rounded half up
    // and held to 2..6: 27 / 6 = 4.5 gives 5, and 40 / 6 is about 6.67, which rounds to 7 and is
    // held to 6.
    const std::pair<int, std::size_t> cases[] = {{1, 2}, {9, 2}, {15, 3}, {18, 3}, {27, 5}, {40, 6}};
    for (const auto& [count, arcs] : cases) {
        const auto compiled =
            compiledFrom(R"([{"preset": "electricArcs", "at": "inStart", "count": )" + std::to_string(count) + "}]");
        const auto visuals = visualsAt(compiled, 60);
        ASSERT_EQ(visuals.size(), arcs) << count;
        for (const auto& visual : visuals) {
            EXPECT_EQ(visual.kind, "arc");
            EXPECT_GE(visual.points.size(), 5u);
            EXPECT_LE(visual.points.size(), 7u);
            // With the 60 px font this is 3.
            EXPECT_EQ(visual.size, 0.05 * kFontSize);
            EXPECT_TRUE(kBounds.contains(visual.points.front()));
        }
        EXPECT_TRUE(visualsAt(compiled, 130).empty());
    }
}

TEST(TextAiParticles, GlyphsComeFromTheNamedCharsetOrMatrix) {
    // An unknown name yields an empty view, in which no glyph is found, so a misspelt name makes
    // the checks below fail instead of passing silently.
    const auto charsetOf = [](std::string_view name) {
        for (const auto& charset : scrambleCharsets) {
            if (charset.name == name) {
                return charset.characters;
            }
        }
        return std::u32string_view();
    };
    // The first member is raw JSON text, so its quotes are part of it and null stays a JSON null.
    // Names are matched by case: "Flowers" is not "flowers" and falls back on matrix.
    const std::pair<const char*, std::string_view> cases[] = {
        {R"("flowers")", "flowers"}, {R"("Flowers")", "matrix"}, {"null", "matrix"}};
    for (const auto& [charset, expected] : cases) {
        const auto compiled = compiledFrom(R"([{"preset": "glyphRain", "at": "loop", "count": 40, "charset": )" +
                                           std::string(charset) + "}]");
        const auto visuals = visualsAt(compiled, 4000);
        ASSERT_GT(visuals.size(), 20u);
        for (const auto& visual : visuals) {
            // This has to stop the test, because the next line dereferences the optional glyph.
            ASSERT_TRUE(visual.glyph);
            EXPECT_NE(charsetOf(expected).find(*visual.glyph), std::u32string_view::npos) << charset;
        }
    }
    // glyphFloat falls back on hearts, the set with a code point past the basic plane.
    const auto hearts = visualsAt(compiledFrom(R"([{"preset": "glyphFloat", "at": "loop", "count": 40}])"), 4000);
    ASSERT_FALSE(hearts.empty());
    EXPECT_NE(charsetOf("hearts").find(*hearts.front().glyph), std::u32string_view::npos);
}

TEST(TextAiParticles, NothingForAnEmptyCanvasAClipOfNoLengthOrAnUnknownPreset) {
    const auto compiled = compiledFrom(R"([{"preset": "sparkle", "at": "loop", "count": 40},
                                           {"preset": "sparkles", "at": "inStart"}])");
    EXPECT_FALSE(visualsAt(compiled, 3000).empty());
    EXPECT_TRUE(visualsAt(compiled, 3000, 0).empty());
    EXPECT_TRUE(visualsAt(compiled, 3000, -5).empty());
    // NaN needs its own case: it compares false with everything, so a check such as length <= 0
    // would let it through.
    EXPECT_TRUE(visualsAt(compiled, 3000, std::nan("")).empty());
    EXPECT_TRUE(visualsAt(compiled, 3000, 6000, QSizeF(0, 720)).empty());
    EXPECT_TRUE(visualsAt(compiled, 3000, 6000, QSizeF(1280, 0)).empty());
    for (const auto& visual : visualsAt(compiled, 3000)) {
        EXPECT_EQ(visual.kind, "sparkle");
    }
    // A clip of days still draws the few slots alive, not every slot since the start.
    const auto longClip = visualsAt(compiled, 1e12, 2e12);
    EXPECT_FALSE(longClip.empty());
    EXPECT_LE(longClip.size(), 65u);
}

TEST(TextAiParticles, FrontSparksFollowTheFrontWhileThereIsOne) {
    const auto compiled = compiledFrom(R"([{"preset": "weldSparks", "at": "inFront", "count": 1},
                                           {"preset": "heartTrail", "at": "outFront"}])");
    const QPointF front(700, 300);
    int calls = 0;
    // Stands in for the layout that knows where the front is. It gives a fixed point during the in
    // phase and none otherwise, and it checks the arguments of every call on the way, so progress
    // must stay within 0..1 and the time in the phase must not be negative.
    const TextAiFrontFunction at = [&](TextAiRenderPhase phase, double progress, double msIntoPhase) {
        ++calls;
        EXPECT_GE(progress, 0.0);
        EXPECT_LE(progress, 1.0);
        EXPECT_GE(msIntoPhase, 0.0);
        return phase == TextAiRenderPhase::inPhase ? std::optional<QPointF>(front) : std::nullopt;
    };
    // 400 ms lies inside the 600 ms in phase, so the front exists and the weld sparks have had
    // time to start.
    const auto sparks = visualsAt(compiled, 400, 6000, kCanvas, at);
    ASSERT_FALSE(sparks.empty());
    EXPECT_LE(sparks.size(), 10u);
    for (const auto& visual : sparks) {
        EXPECT_EQ(visual.kind, "weld");
        EXPECT_LT(std::hypot(visual.position.x() - front.x(), visual.position.y() - front.y()), 200);
        EXPECT_TRUE(visual.trail);
    }
    // The out phase has no front here; after the in window plus the longest spark nothing is left.
    EXPECT_TRUE(visualsAt(compiled, 5800, 6000, kCanvas, at).empty());
    // This is 600 ms after the in phase ended.
    EXPECT_TRUE(visualsAt(compiled, 1200, 6000, kCanvas, at).empty());
    // The checks inside the callback prove something only if it was called at all.
    EXPECT_GT(calls, 0);
}

}  // namespace
}  // namespace orvelle
