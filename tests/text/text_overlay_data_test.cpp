/*
 * Checks that title data survives reading, copying and writing as JSON. A lenient reader turns
 * text into values, copyWith derives new values that share the untouched parts, and toJson writes
 * a fixed key order that leaves out unset members. Equality and hashing go by content, so a value
 * read back from its own output must equal the first. The tables run a small check per input, and
 * several tests compare pointers as well as values to tell a shared part from an equal one.
 */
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

// Keys come in the object's own iteration order and are not sorted, so comparing the lists checks
// the order of writing too.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

TextOverlayData::Ptr read(const char* json) {
    return TextOverlayData::fromJson(Json::parse(json));
}

// Starts from the default spec and sets the kind, duration and direction, so a test compares a
// whole spec at once and a wrong member can't slip past a check of another.
orvelle::TextAnimSpec specOf(TextAnimKind kind, int durationMs, TextAnimDirection direction) {
    return orvelle::TextAnimSpec().copyWith({.kind = kind, .durationMs = durationMs, .direction = direction});
}

}  // namespace

TEST(TextOverlayData, EmptyObjectAndDefaultOverlay) {
    const auto emptyObject = read("{}");
    const TextOverlayData& empty = *emptyObject;
    EXPECT_EQ(empty.content(), "Your text");
    EXPECT_EQ(*empty.style(), TextOverlayStyle{});
    EXPECT_EQ(empty.animations()->inAnim().kind(), TextAnimKind::fade);
    EXPECT_EQ(empty.animations()->outAnim().durationMs(), 500);
    EXPECT_EQ(empty.animations()->inAnim().direction(), TextAnimDirection::up);
    EXPECT_FALSE(empty.presetId());
    EXPECT_EQ(empty.aiAnim(), nullptr);
    EXPECT_EQ(empty.aiSpecVersion(), 1);
    // Reading nothing gives the default-constructed value, so the reader's defaults and the
    // constructor's must agree.
    EXPECT_EQ(empty, TextOverlayData{});

    const auto fresh = TextOverlayData::defaultOverlay();
    EXPECT_EQ(fresh->presetId(), "clean");
    // The preset id sets them apart: a new overlay carries "clean", an empty object carries none.
    EXPECT_NE(*fresh, empty);
    // Colours are written as decimal numbers: 4294967295 is 0xFFFFFFFF and 4278190080 is
    // 0xFF000000. Unset optional members are absent rather than null, and so is aiSpecVersion, as
    // there is no definition for it to describe.
    EXPECT_EQ(orvelle::dumpJson(fresh->toJson()),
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
        {R"({"content": 5})", [](const auto& d) { EXPECT_EQ(d.content(), "Your text"); }},
        {R"({"content": null})", [](const auto& d) { EXPECT_EQ(d.content(), "Your text"); }},
        {R"({"content": ""})", [](const auto& d) { EXPECT_EQ(d.content(), ""); }},
        {R"({"presetId": ["x"]})", [](const auto& d) { EXPECT_FALSE(d.presetId()); }},
        {R"({"style": {"fontFamily": 7}})", [](const auto& d) { EXPECT_EQ(d.style()->fontFamily(), "inter"); }},
        {R"({"style": {"fontFamily": "nope"}})", [](const auto& d) { EXPECT_EQ(d.style()->fontFamily(), "nope"); }},
        {R"({"aiSpecVersion": 0})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion(), 1); }},
        {R"({"aiSpecVersion": -3})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion(), 1); }},
        {R"({"aiSpecVersion": 2.9})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion(), 2); }},
        {R"({"aiSpecVersion": "2"})", [](const auto& d) { EXPECT_EQ(d.aiSpecVersion(), 1); }},
        {R"({"sourceAiMediaId": 12, "creationPresetId": "c"})",
         [](const auto& d) {
             // A number where a string belongs reads as unset, and it does not stop the valid key
             // beside it from being read.
             EXPECT_FALSE(d.sourceAiMediaId());
             EXPECT_EQ(d.creationPresetId(), "c");
         }},
        {R"({"style": "bold", "animations": 3, "aiAnim": []})",
         [](const auto& d) {
             EXPECT_EQ(*d.style(), TextOverlayStyle{});
             EXPECT_EQ(*d.animations(), orvelle::TextOverlayAnimations{});
             EXPECT_EQ(d.aiAnim(), nullptr);
         }},
        {R"({"animations": {"in": {"durationMs": 50}}})",
         [](const auto& d) {
             // The object is there but names no kind, so the kind is none and not the fade of a
             // missing object; 50 ms is raised to the least duration, 100. The absent "out" keeps
             // its fade.
             EXPECT_EQ(d.animations()->inAnim(), specOf(TextAnimKind::none, 100, TextAnimDirection::up));
             EXPECT_EQ(d.animations()->outAnim().kind(), TextAnimKind::fade);
         }},
        {R"({"animations": {"in": {"kind": "Fade", "durationMs": 400000, "direction": "left"}, "out": {"kind": "glitch"},
             "loop": {"kind": "float", "speed": 2}}})",
         [](const auto& d) {
             // Kind names match by exact case, so "Fade" is unknown and reads as none. 400000 ms
             // is cut to 300000, while the direction is kept: one member's fallback does not touch
             // the others.
             EXPECT_EQ(d.animations()->inAnim(), specOf(TextAnimKind::none, 300000, TextAnimDirection::left));
             EXPECT_EQ(d.animations()->outAnim().kind(), TextAnimKind::glitch);
             EXPECT_EQ(d.animations()->loopAnim().kind(), orvelle::TextLoopKind::float_);
             EXPECT_EQ(d.animations()->loopAnim().speed(), orvelle::TextLoopSpeed::normal);
         }},
        {R"({"style": {"italic": "yes", "align": "right", "fontWeightIndex": 750.7, "fontSizeFrac": "big",
             "fillColor": 8589934591, "strokeColor": -1, "accentColor": "red", "gradientAngleDeg": 45}})",
         [](const auto& d) {
             EXPECT_FALSE(d.style()->italic());
             EXPECT_EQ(d.style()->align(), TextOverlayAlign::right);
             // Fractions are dropped and not rounded: 750.7 gives 750, as 2.9 gives version 2
             // above.
             EXPECT_EQ(d.style()->fontWeightIndex(), 750);
             EXPECT_EQ(d.style()->fontSizeFrac(), 0.07);
             // 8589934591 is 2^33 - 1, one bit more than 32 bits hold, so colours must stay in
             // 64-bit integers.
             EXPECT_EQ(d.style()->fillColor(), 8589934591);  // never masked
             EXPECT_EQ(d.style()->strokeColor(), -1);
             EXPECT_FALSE(d.style()->accentColor());
             EXPECT_EQ(d.style()->gradientAngleDeg(), 45.0);
         }},
        {R"({"style": {"background": "plate", "shadow": {}, "glow": {"radiusEm": 1}}})",
         [](const auto& d) {
             // A string leaves the optional member unset, whereas an empty object sets it with its
             // members at their defaults.
             EXPECT_FALSE(d.style()->background());
             EXPECT_EQ(d.style()->shadow(), orvelle::TextShadowStyle{});
             EXPECT_EQ(d.style()->glow(), orvelle::TextGlowStyle().copyWith({.radiusEm = 1.0}));
         }},
        {R"({"style": {"background": {"shape": 7, "fillCanvas": 1, "paddingEm": 0}}})",
         [](const auto& d) {
             ASSERT_TRUE(d.style()->background());
             EXPECT_EQ(d.style()->background()->shape(), "rect");
             EXPECT_FALSE(d.style()->background()->fillCanvas());
             // Zero is a value of its own and is not swapped for the default 0.35.
             EXPECT_EQ(d.style()->background()->paddingEm(), 0.0);
             EXPECT_EQ(d.style()->background()->color(), 0x8C0F172A);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(*read(c.json));
    }
}

TEST(TextOverlayData, WritesKeysInOrderOnlyWhenSet) {
    // The input puts presetId and the media id ahead of aiAnim; the output order comes from the
    // writer and not from the input. Style and animations are written though the input has
    // neither.
    const auto data = read(R"({"content": "Hi\nthere", "presetId": "neon", "sourceAiMediaId": "m1",
        "creationPresetId": "c1", "aiAnim": {}, "aiSpecVersion": 3})");
    EXPECT_EQ(keysOf(data->toJson()),
              (std::vector<std::string>{"content", "style", "animations", "presetId", "aiAnim", "aiSpecVersion",
                                        "sourceAiMediaId", "creationPresetId"}));
    EXPECT_EQ(data->toJson()["aiSpecVersion"], 3);

    // Removing the definition keeps the version in memory but stops writing it.
    const auto withoutAnim = data->copyWith({.aiAnim = nullptr});
    EXPECT_EQ(withoutAnim->aiSpecVersion(), 3);
    EXPECT_EQ(keysOf(withoutAnim->toJson()), (std::vector<std::string>{"content", "style", "animations", "presetId",
                                                                       "sourceAiMediaId", "creationPresetId"}));

    // Sets the optional members together, so that the place of each in the written order is
    // pinned.
    const auto style = TextOverlayStyle().copyWith({
        .fillGradientColor = 1,
        .shadow = orvelle::TextShadowStyle{},
        .glow = orvelle::TextGlowStyle{},
        .background = orvelle::TextBackgroundStyle{},
        .accentColor = 2,
        .highlightColor = 3,
        .gradientAngleDeg = 90.0,
    });
    EXPECT_EQ(keysOf(style->toJson()),
              (std::vector<std::string>{"fontFamily", "fontSizeFrac", "fontWeightIndex", "italic", "letterSpacingEm",
                                        "lineHeight", "align", "fillColor", "fillGradientColor", "strokeWidthEm",
                                        "strokeColor", "shadow", "glow", "background", "accentColor", "highlightColor",
                                        "gradientAngleDeg"}));
    EXPECT_EQ(orvelle::dumpJson(style->toJson()["shadow"]),
              R"({"color":3003121664,"blurEm":0.08,"offsetXEm":0.03,"offsetYEm":0.05})");
    EXPECT_EQ(orvelle::dumpJson(style->toJson()["glow"]), R"({"color":4285458431,"radiusEm":0.25})");
    EXPECT_EQ(orvelle::dumpJson(style->toJson()["background"]),
              R"({"color":2349799210,"paddingEm":0.35,"cornerRadiusEm":0.3,"fillCanvas":false,"shape":"rect"})");
}

TEST(TextOverlayData, RoundTripAndValueEquality) {
    // Mixes what a round trip could lose: an emoji in surrogate escapes, a colour past 32 bits, a
    // negative zero, and objects with only some of their members given.
    const char* json = R"({"content": "A \ud83d\ude00 b", "style": {"fontFamily": "oswald", "fillColor": 8589934591,
        "shadow": {"color": 1}, "background": {"fillCanvas": true, "shape": "lowerThird"}, "gradientAngleDeg": -0.0},
        "animations": {"in": {"kind": "typewriter", "durationMs": 900, "direction": "down"},
        "loop": {"kind": "swing", "speed": "fast"}}, "presetId": "neon", "aiAnim": {"in": {"preset": "popIn"}},
        "aiSpecVersion": 2, "sourceAiMediaId": "m", "creationPresetId": "c"})";
    const auto first = read(json);
    // Rebuilt from the first value's own output, so a set member that the writer left out would
    // show as a difference.
    const auto again = TextOverlayData::fromJson(first->toJson());
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(orvelle::valueHash(*first), orvelle::valueHash(*again));
    EXPECT_NE(first->aiAnim(), again->aiAnim());  // different objects, equal values
    EXPECT_EQ(first->toJson(), again->toJson());

    Json otherPreset = first->toJson();
    otherPreset["creationPresetId"] = "d";
    EXPECT_NE(*first, *TextOverlayData::fromJson(otherPreset));
    const auto withoutAnim = first->copyWith({.aiAnim = nullptr});
    // Asked both ways round, because the null definition is once on the right and once on the
    // left.
    EXPECT_NE(*first, *withoutAnim);
    EXPECT_NE(*withoutAnim, *first);

    const TextOverlayStyle plain;
    const auto zeroAngle = plain.copyWith({.gradientAngleDeg = 0.0});
    EXPECT_EQ(plain, TextOverlayStyle{});
    EXPECT_NE(plain, *zeroAngle);
    const auto negativeZeroAngle = plain.copyWith({.gradientAngleDeg = -0.0});
    // 0.0 and -0.0 compare equal though their bits differ, so the hash must not be taken from the
    // raw bits, or equal values would hash apart.
    EXPECT_EQ(*negativeZeroAngle, *zeroAngle);
    EXPECT_EQ(orvelle::valueHash(*negativeZeroAngle), orvelle::valueHash(*zeroAngle));
    const auto notANumber = plain.copyWith({.fontSizeFrac = std::numeric_limits<double>::quiet_NaN()});
    // NaN equals nothing, itself included, so equality must compare the numbers without a shortcut
    // for being the same object.
    EXPECT_NE(*notANumber, *notANumber);
}

TEST(TextOverlayData, CopyWithKeepsWhatItIsNotGiven) {
    const auto source = read(R"({"content": "Go", "style": {"shadow": {}, "accentColor": 5}, "presetId": "neon",
        "aiAnim": {"scrambleSet": "01"}, "aiSpecVersion": 3, "sourceAiMediaId": "m", "creationPresetId": "c"})");
    // Taken before any copy is made and compared at the end, to show the copies left the source
    // alone.
    const std::string sourceJson = orvelle::dumpJson(source->toJson());

    // Nothing given: an equal value whose parts are the very same objects.
    const auto same = source->copyWith({});
    EXPECT_NE(same, source);
    EXPECT_EQ(*same, *source);
    EXPECT_EQ(same->style(), source->style());
    EXPECT_EQ(same->animations(), source->animations());
    EXPECT_EQ(same->aiAnim(), source->aiAnim());

    // Each change replaces only its member; the version and the creation preset always stay.
    const auto newStyle = source->style()->copyWith({.italic = true});
    struct Case {
        const char* name;
        TextOverlayData::Changes changes;
        std::function<void(const TextOverlayData&)> check;
    };
    // For an optional member a change has three forms: left out keeps it, an empty optional clears
    // it, a value sets it. A null aiAnim clears the definition in the same way.
    const Case cases[] = {
        {"content", {.content = "Stop"}, [](const auto& d) { EXPECT_EQ(d.content(), "Stop"); }},
        {"style", {.style = newStyle}, [&](const auto& d) { EXPECT_EQ(d.style(), newStyle); }},
        {"preset cleared",
         {.presetId = std::optional<std::string>()},
         [](const auto& d) { EXPECT_FALSE(d.presetId()); }},
        {"preset set", {.presetId = "clean"}, [](const auto& d) { EXPECT_EQ(d.presetId(), "clean"); }},
        {"definition cleared",
         {.aiAnim = nullptr},
         [](const auto& d) {
             EXPECT_EQ(d.aiAnim(), nullptr);
             EXPECT_FALSE(d.toJson().contains("aiSpecVersion"));
         }},
        {"media cleared",
         {.sourceAiMediaId = std::optional<std::string>()},
         [](const auto& d) { EXPECT_FALSE(d.sourceAiMediaId()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto copy = source->copyWith(c.changes);
        c.check(*copy);
        // Each case therefore needs a value unlike the source's, such as "clean" against "neon".
        EXPECT_NE(*copy, *source);
        EXPECT_EQ(copy->aiSpecVersion(), 3);
        EXPECT_EQ(copy->creationPresetId(), "c");
        EXPECT_EQ(copy->animations(), source->animations());
        // The conditions ask whether the case gave the member at all. A change that clears still
        // counts as given, so "preset cleared" skips the check that the preset is kept.
        if (!c.changes.style) {
            EXPECT_EQ(copy->style(), source->style());
        }
        if (!c.changes.aiAnim) {
            EXPECT_EQ(copy->aiAnim(), source->aiAnim());
        }
        if (!c.changes.content) {
            EXPECT_EQ(copy->content(), "Go");
        }
        if (!c.changes.presetId) {
            EXPECT_EQ(copy->presetId(), "neon");
        }
        if (!c.changes.sourceAiMediaId) {
            EXPECT_EQ(copy->sourceAiMediaId(), "m");
        }
    }
    EXPECT_EQ(orvelle::dumpJson(source->toJson()), sourceJson);  // the source never changes
}

TEST(TextOverlayData, StyleAndAnimationCopiesClearOnlyWhatTheyAreTold) {
    const auto style = TextOverlayStyle::fromJson(Json::parse(R"({"fillGradientColor": 1, "shadow": {},
        "glow": {}, "background": {}, "accentColor": 2, "highlightColor": 3, "gradientAngleDeg": 4})"));
    // The seven optional members were all set, so equality with the default style shows that each
    // was cleared and that the rest were left as they were.
    const auto cleared = style->copyWith({
        .fillGradientColor = std::optional<int64_t>(),
        .shadow = std::optional<orvelle::TextShadowStyle>(),
        .glow = std::optional<orvelle::TextGlowStyle>(),
        .background = std::optional<orvelle::TextBackgroundStyle>(),
        .accentColor = std::optional<int64_t>(),
        .highlightColor = std::optional<int64_t>(),
        .gradientAngleDeg = std::optional<double>(),
    });
    EXPECT_EQ(*cleared, TextOverlayStyle{});
    // A change of one member keeps every optional one.
    const auto bolder =
        style->copyWith({.fontWeightIndex = 800, .shadow = orvelle::TextShadowStyle().copyWith({.blurEm = 0.2})});
    EXPECT_EQ(bolder->fontWeightIndex(), 800);
    EXPECT_EQ(bolder->shadow()->blurEm(), 0.2);
    // The given shadow replaces the old one whole; its offset of 0.05 comes from the fresh
    // TextShadowStyle it was built from.
    EXPECT_EQ(bolder->shadow()->offsetYEm(), 0.05);
    EXPECT_EQ(bolder->fillGradientColor(), 1);
    EXPECT_TRUE(bolder->glow() && bolder->background());
    EXPECT_EQ(bolder->gradientAngleDeg(), 4.0);
    EXPECT_EQ(style->fontWeightIndex(), 600);

    const orvelle::TextOverlayAnimations animations;
    // A nested change goes inside out: the new out animation is built from the old one, then
    // handed to the group, which takes it whole.
    const auto slower = animations.copyWith(
        {.outAnim = animations.outAnim().copyWith({.kind = TextAnimKind::slide, .durationMs = 50})});
    EXPECT_EQ(slower->inAnim(), animations.inAnim());
    EXPECT_EQ(slower->loopAnim(), animations.loopAnim());
    // Copies take values as given: only the reader limits a duration.
    EXPECT_EQ(slower->outAnim(), specOf(TextAnimKind::slide, 50, TextAnimDirection::up));
    // The writer does not limit the duration either: 50 goes out as 50, though the reader raised
    // an "in" of 50 to 100 above.
    EXPECT_EQ(orvelle::dumpJson(slower->toJson()["out"]), R"({"kind":"slide","durationMs":50,"direction":"up"})");
}
