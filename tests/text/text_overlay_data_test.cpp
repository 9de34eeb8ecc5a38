#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

#include "core/json_write.h"
#include "core/value_hash.h"
#include "text/model/text_overlay_data.h"

using orvelle::Json;
using orvelle::TextAnimDirection;
using orvelle::TextAnimKind;
using orvelle::TextOverlayAlign;
using orvelle::TextOverlayData;
using orvelle::TextOverlayStyle;

namespace {

std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

TextOverlayData read(const char* json) {
    return TextOverlayData::fromJson(Json::parse(json));
}

}  // namespace

TEST(TextOverlayData, EmptyObjectAndDefaultOverlay) {
    const TextOverlayData empty = read("{}");
    EXPECT_EQ(empty.content, "Your text");
    EXPECT_EQ(empty.style, TextOverlayStyle{});
    EXPECT_EQ(empty.animations.inAnim.kind, TextAnimKind::fade);
    EXPECT_EQ(empty.animations.outAnim.durationMs, 500);
    EXPECT_EQ(empty.animations.inAnim.direction, TextAnimDirection::up);
    EXPECT_FALSE(empty.presetId);
    EXPECT_EQ(empty.aiAnim, nullptr);
    EXPECT_EQ(empty.aiSpecVersion, 1);

    const TextOverlayData fresh = TextOverlayData::defaultOverlay();
    EXPECT_EQ(fresh.presetId, "clean");
    EXPECT_NE(fresh, empty);
    EXPECT_EQ(orvelle::dumpJson(fresh.toJson()),
              R"({"content":"Your text","style":{"fontFamily":"inter","fontSizeFrac":0.07,"fontWeightIndex":600,)"
              R"("italic":false,"letterSpacingEm":0.0,"lineHeight":1.2,"align":"center","fillColor":4294967295,)"
              R"("strokeWidthEm":0.0,"strokeColor":4278190080},"animations":{"in":{"kind":"fade","durationMs":500,)"
              R"("direction":"up"},"out":{"kind":"fade","durationMs":500,"direction":"up"},)"
              R"("loop":{"kind":"none","speed":"normal"}},"presetId":"clean"})");
}

TEST(TextOverlayData, ForgivingReaderTable) {
    struct Case {
        const char* json;
        std::function<void(const TextOverlayData&)> check;
    };
    const Case cases[] = {
        // The three keys that used to be strict read as their defaults instead of failing.
        {R"({"content": 5})", [](const auto& d) { EXPECT_EQ(d.content, "Your text"); }},
        {R"({"content": null})", [](const auto& d) { EXPECT_EQ(d.content, "Your text"); }},
        {R"({"content": ""})", [](const auto& d) { EXPECT_EQ(d.content, ""); }},
        {R"({"presetId": ["x"]})", [](const auto& d) { EXPECT_FALSE(d.presetId); }},
        {R"({"style": {"fontFamily": 7}})", [](const auto& d) { EXPECT_EQ(d.style.fontFamily, "inter"); }},
        {R"({"style": {"fontFamily": "nope"}})", [](const auto& d) { EXPECT_EQ(d.style.fontFamily, "nope"); }},
        {R"({"aiSpecVersion": 0})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion, 1); }},
        {R"({"aiSpecVersion": -3})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion, 1); }},
        {R"({"aiSpecVersion": 2.9})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion, 2); }},
        {R"({"aiSpecVersion": "2"})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion, 1); }},
        {R"({"sourceAiMediaId": 12, "creationPresetId": "c"})",
         [](const auto& d) {
             EXPECT_FALSE(d.sourceAiMediaId);
             EXPECT_EQ(d.creationPresetId, "c");
         }},
        {R"({"style": "bold", "animations": 3, "aiAnim": []})",
         [](const auto& d) {
             EXPECT_EQ(d.style, TextOverlayStyle{});
             EXPECT_EQ(d.animations, orvelle::TextOverlayAnimations{});
             EXPECT_EQ(d.aiAnim, nullptr);
         }},
        {R"({"animations": {"in": {"durationMs": 50}}})",
         [](const auto& d) {
             EXPECT_EQ(d.animations.inAnim, (orvelle::TextAnimSpec{TextAnimKind::none, 100, TextAnimDirection::up}));
             EXPECT_EQ(d.animations.outAnim.kind, TextAnimKind::fade);
         }},
        {R"({"animations": {"in": {"kind": "Fade", "durationMs": 400000, "direction": "left"}, "out": {"kind": "glitch"},
             "loop": {"kind": "float", "speed": 2}}})",
         [](const auto& d) {
             EXPECT_EQ(d.animations.inAnim,
                       (orvelle::TextAnimSpec{TextAnimKind::none, 300000, TextAnimDirection::left}));
             EXPECT_EQ(d.animations.outAnim.kind, TextAnimKind::glitch);
             EXPECT_EQ(d.animations.loopAnim.kind, orvelle::TextLoopKind::float_);
             EXPECT_EQ(d.animations.loopAnim.speed, orvelle::TextLoopSpeed::normal);
         }},
        {R"({"style": {"italic": "yes", "align": "right", "fontWeightIndex": 750.7, "fontSizeFrac": "big",
             "fillColor": 8589934591, "strokeColor": -1, "accentColor": "red", "gradientAngleDeg": 45}})",
         [](const auto& d) {
             EXPECT_FALSE(d.style.italic);
             EXPECT_EQ(d.style.align, TextOverlayAlign::right);
             EXPECT_EQ(d.style.fontWeightIndex, 750);
             EXPECT_EQ(d.style.fontSizeFrac, 0.07);
             EXPECT_EQ(d.style.fillColor, 8589934591);  // never masked
             EXPECT_EQ(d.style.strokeColor, -1);
             EXPECT_FALSE(d.style.accentColor);
             EXPECT_EQ(d.style.gradientAngleDeg, 45.0);
         }},
        {R"({"style": {"background": "plate", "shadow": {}, "glow": {"radiusEm": 1}}})",
         [](const auto& d) {
             EXPECT_FALSE(d.style.background);
             EXPECT_EQ(d.style.shadow, orvelle::TextShadowStyle{});
             EXPECT_EQ(d.style.glow, (orvelle::TextGlowStyle{0xFF6EE7FF, 1.0}));
         }},
        {R"({"style": {"background": {"shape": 7, "fillCanvas": 1, "paddingEm": 0}}})",
         [](const auto& d) {
             ASSERT_TRUE(d.style.background);
             EXPECT_EQ(d.style.background->shape, "rect");
             EXPECT_FALSE(d.style.background->fillCanvas);
             EXPECT_EQ(d.style.background->paddingEm, 0.0);
             EXPECT_EQ(d.style.background->color, 0x8C0F172A);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(read(c.json));
    }
}

TEST(TextOverlayData, WritesKeysInOrderOnlyWhenSet) {
    TextOverlayData data = read(R"({"content": "Hi\nthere", "presetId": "neon", "sourceAiMediaId": "m1",
        "creationPresetId": "c1", "aiAnim": {}, "aiSpecVersion": 3})");
    EXPECT_EQ(keysOf(data.toJson()),
              (std::vector<std::string>{"content", "style", "animations", "presetId", "aiAnim", "aiSpecVersion",
                                        "sourceAiMediaId", "creationPresetId"}));
    EXPECT_EQ(data.toJson()["aiSpecVersion"], 3);

    // Removing the definition keeps the version in memory but stops writing it.
    data.aiAnim = nullptr;
    EXPECT_EQ(data.aiSpecVersion, 3);
    EXPECT_EQ(keysOf(data.toJson()), (std::vector<std::string>{"content", "style", "animations", "presetId",
                                                               "sourceAiMediaId", "creationPresetId"}));

    TextOverlayStyle style;
    style.fillGradientColor = 1;
    style.shadow = orvelle::TextShadowStyle{};
    style.glow = orvelle::TextGlowStyle{};
    style.background = orvelle::TextBackgroundStyle{};
    style.accentColor = 2;
    style.highlightColor = 3;
    style.gradientAngleDeg = 90.0;
    EXPECT_EQ(keysOf(style.toJson()),
              (std::vector<std::string>{"fontFamily", "fontSizeFrac", "fontWeightIndex", "italic", "letterSpacingEm",
                                        "lineHeight", "align", "fillColor", "fillGradientColor", "strokeWidthEm",
                                        "strokeColor", "shadow", "glow", "background", "accentColor", "highlightColor",
                                        "gradientAngleDeg"}));
    EXPECT_EQ(orvelle::dumpJson(style.toJson()["shadow"]),
              R"({"color":3003121664,"blurEm":0.08,"offsetXEm":0.03,"offsetYEm":0.05})");
    EXPECT_EQ(orvelle::dumpJson(style.toJson()["glow"]), R"({"color":4285458431,"radiusEm":0.25})");
    EXPECT_EQ(orvelle::dumpJson(style.toJson()["background"]),
              R"({"color":2349799210,"paddingEm":0.35,"cornerRadiusEm":0.3,"fillCanvas":false,"shape":"rect"})");
}

TEST(TextOverlayData, RoundTripAndValueEquality) {
    const char* json = R"({"content": "A \ud83d\ude00 b", "style": {"fontFamily": "oswald", "fillColor": 8589934591,
        "shadow": {"color": 1}, "background": {"fillCanvas": true, "shape": "lowerThird"}, "gradientAngleDeg": -0.0},
        "animations": {"in": {"kind": "typewriter", "durationMs": 900, "direction": "down"},
        "loop": {"kind": "swing", "speed": "fast"}}, "presetId": "neon", "aiAnim": {"in": {"preset": "popIn"}},
        "aiSpecVersion": 2, "sourceAiMediaId": "m", "creationPresetId": "c"})";
    const TextOverlayData first = read(json);
    const TextOverlayData again = TextOverlayData::fromJson(first.toJson());
    EXPECT_EQ(first, again);
    EXPECT_EQ(orvelle::valueHash(first), orvelle::valueHash(again));
    EXPECT_NE(first.aiAnim, again.aiAnim);  // different objects, equal values
    EXPECT_EQ(first.toJson(), again.toJson());

    TextOverlayData other = first;
    other.creationPresetId = "d";
    EXPECT_NE(first, other);
    other = first;
    other.aiAnim = nullptr;
    EXPECT_NE(first, other);
    EXPECT_NE(other, first);

    TextOverlayStyle a;
    TextOverlayStyle b;
    EXPECT_EQ(a, b);
    b.gradientAngleDeg = 0.0;
    EXPECT_NE(a, b);
    a.gradientAngleDeg = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(orvelle::valueHash(a), orvelle::valueHash(b));
    a.fontSizeFrac = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(a, a);
}
