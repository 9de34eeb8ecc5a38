/*
 * Checks the animation definition: how it is read from JSON, written back, compared, hashed and
 * turned into a seed. Reading is forgiving, so a bad value is replaced, clamped or dropped without
 * failing the whole definition, and the table test lists these rules case by case. Written text
 * has a fixed key order, whereas the seed is taken from a canonical text with sorted keys, so the
 * order in a source does not matter to it. One fully populated definition serves the writing,
 * equality and seed tests. Preset names are resolved in a separate step, tested at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/canonical_json.h"
#include "core/json_write.h"
#include "core/value_hash.h"
#include "text/model/text_ai_anim.h"
#include "text/model/text_ai_presets.h"
#include "text/model/text_ai_seed.h"

using orvelle::Json;
using orvelle::TextAiAnim;
using orvelle::TextAiPhase;

namespace {

TextAiAnim read(const std::string& json) {
    // The result of reading is dereferenced unchecked, so callers must pass text whose top level
    // is an object. The definition is returned as a copy and doesn't depend on the parsed JSON.
    return *TextAiAnim::fromJson(Json::parse(json));
}

// Every field set, with values already in range, so that writing and reading again is exact.
const char* const kFullDefinition = R"({
  "in": {"durationMs": 900, "unit": "char", "props": [{"prop": "opacity", "expr": "t"}, {"prop": "scale", "expr": "sin(t * pi) * 0.2 + 1"}],
         "preset": "typeOnIn", "stagger": 0.35, "direction": "left", "beam": {"style": "laser", "color": 4294901760},
         "order": "centerOut", "seed": 42, "falloff": "smooth", "timing": {"mode": "fixedRate", "intervalMs": 70, "transitionMs": 70}},
  "out": {"durationMs": 600, "unit": "word", "props": [], "preset": "burnAway", "stagger": null, "direction": null, "beam": null,
          "order": "reverse", "seed": null, "falloff": null, "timing": null},
  "loop": {"periodMs": 1500, "unit": "line", "props": [{"prop": "offsetY", "expr": "0.1"}], "order": "randomSeeded", "seed": 7,
           "falloff": "triangle", "loopMode": "pingPong"},
  "scrambleSet": "01\ud83d\ude00",
  "particles": [{"preset": "sparks", "at": "inFront", "color": 4294967295, "count": 20, "charset": "*+", "secondaryColor": 4278190335,
                 "size": 1.5, "spread": 0.25, "speed": 2.0, "direction": "up", "seed": 3}],
  "behaviors": [{"name": "karaokeSweep", "intensity": 1.25, "speed": 0.5, "direction": "right"}],
  "layout": {"path": [{"x": 0.1, "y": 0.5}, {"x": 0.5, "y": 0.2}, {"x": 0.9, "y": 0.5}], "closed": false, "orientToPath": true,
             "anchor": {"x": 0.5, "y": 1.0}}
})";

}  // namespace

TEST(TextAiAnim, EmptyObjectGivesDefaultPhasesAndNothingElse) {
    const TextAiAnim anim = read("{}");
    // An empty object must read as the default-constructed value, which many table cases below
    // rely on when they expect that nothing was taken over.
    EXPECT_EQ(anim, TextAiAnim{});
    EXPECT_EQ(anim.in(), TextAiPhase::withPreset("fadeIn"));
    // The default preset depends on the side: a phase going in fades in, a phase going out fades
    // out.
    EXPECT_EQ(anim.out().preset(), "fadeOut");
    EXPECT_EQ(anim.in().durationMs(), 500);
    EXPECT_EQ(anim.in().unit(), orvelle::TextAiUnit::block);
    EXPECT_EQ(anim.in().order(), orvelle::TextAiOrder::forward);
    EXPECT_FALSE(anim.in().stagger() || anim.in().direction() || anim.in().beam() || anim.in().seed() ||
                 anim.in().falloff() || anim.in().timing());
    EXPECT_FALSE(anim.loop() || anim.scrambleSet() || anim.layout());
    EXPECT_TRUE(anim.particles().empty() && anim.behaviors().empty());
}

TEST(TextAiAnim, ReaderTable) {
    struct Case {
        const char* json;
        // Each check is a function of its own, so a failed ASSERT inside it leaves only that case
        // and the loop goes on to the next.
        std::function<void(const TextAiAnim&)> check;
    };
    const Case cases[] = {
        // Wrong kinds count as missing.
        {R"({"in": "fadeIn", "out": [1], "loop": 3, "scrambleSet": 5, "particles": {"a": {}}, "behaviors": "x", "layout": []})",
         [](const auto& a) { EXPECT_EQ(a, TextAiAnim{}); }},
        {R"({"particles": [{"count": 0}, 4, "x", null, {"count": 99}, [], {}]})",
         [](const auto& a) {
             // Only the three objects among the seven entries survive, in their order. Their
             // counts are held to 1 to 40, so 0 becomes 1 and 99 becomes 40, while the missing
             // count takes the default 12.
             ASSERT_EQ(a.particles().size(), 3u);
             EXPECT_EQ(a.particles()[0].count(), 1);
             EXPECT_EQ(a.particles()[1].count(), 40);
             EXPECT_EQ(a.particles()[2].count(), 12);
             EXPECT_EQ(a.particles()[2].at(), orvelle::TextAiParticleAt::loop);
         }},
        // Preset: missing key gives the default, a present non-string (null too) gives none, unknown names are kept.
        {R"({"in": {"preset": null}, "out": {"preset": 4}})",
         [](const auto& a) {
             EXPECT_FALSE(a.in().preset());
             EXPECT_FALSE(a.out().preset());
         }},
        {R"({"in": {}, "out": {"preset": "notAPreset"}})",
         [](const auto& a) {
             EXPECT_EQ(a.in().preset(), "fadeIn");
             EXPECT_EQ(a.out().preset(), "notAPreset");
         }},
        // Numbers: truncated, clamped after defaults.
        {R"({"in": {"durationMs": 50, "stagger": 1.5, "seed": -5}, "out": {"durationMs": 400000, "stagger": -1, "seed": 5000000000}})",
         [](const auto& a) {
             // The two phases test opposite ends of the same ranges: 100 to 300000 ms for
             // durations, 0 to 0.7 for stagger, and 0 to the largest signed 32-bit number for
             // seeds. Values outside move to the nearer end and are not dropped.
             EXPECT_EQ(a.in().durationMs(), 100);
             EXPECT_EQ(a.out().durationMs(), 300000);
             EXPECT_EQ(a.in().stagger(), 0.7);
             EXPECT_EQ(a.out().stagger(), 0.0);
             EXPECT_EQ(a.in().seed(), 0);
             EXPECT_EQ(a.out().seed(), 2147483647);
         }},
        {R"({"in": {"durationMs": 750.9, "stagger": "0.2"}, "loop": {"periodMs": 100}})",
         [](const auto& a) {
             // The fraction is cut off, not rounded, so 750.9 gives 750. A number inside a string
             // is not converted; the stagger counts as missing.
             EXPECT_EQ(a.in().durationMs(), 750);
             EXPECT_FALSE(a.in().stagger());
             ASSERT_TRUE(a.loop());
             EXPECT_EQ(a.loop()->periodMs(), 600);
         }},
        {R"({"loop": {"periodMs": 9000, "loopMode": "bounce", "seed": 1.9}})",
         [](const auto& a) {
             // Loop periods have their own, narrower range of 600 to 5000 ms. An unknown loop mode
             // falls back to wrap.
             EXPECT_EQ(a.loop()->periodMs(), 5000);
             EXPECT_EQ(a.loop()->loopMode(), orvelle::TextAiLoopMode::wrap);
             EXPECT_EQ(a.loop()->seed(), 1);
         }},
        // Names match exactly.
        {R"({"in": {"unit": "Word", "order": 3, "falloff": "linear", "direction": "UP"}, "out": {"unit": "char", "order": "edgesIn", "falloff": "rampDown"}})",
         [](const auto& a) {
             // What a bad name turns into depends on the field: unit and order have defaults to
             // fall back on, while falloff and direction are optional and end up unset.
             EXPECT_EQ(a.in().unit(), orvelle::TextAiUnit::block);
             EXPECT_EQ(a.in().order(), orvelle::TextAiOrder::forward);
             EXPECT_FALSE(a.in().falloff());
             EXPECT_FALSE(a.in().direction());
             EXPECT_EQ(a.out().unit(), orvelle::TextAiUnit::char_);
             EXPECT_EQ(a.out().order(), orvelle::TextAiOrder::edgesIn);
             EXPECT_EQ(a.out().falloff(), orvelle::TextAiFalloff::rampDown);
         }},
        // Timing only for the mode "fixedRate".
        {R"({"in": {"timing": {"mode": "fixedRate"}}, "out": {"timing": {"mode": "random", "intervalMs": 50}}})",
         [](const auto& a) {
             // The mode alone is enough to get a timing, with both durations at their defaults. A
             // different mode drops the timing even if it has a usable interval.
             EXPECT_EQ(a.in().timing(), orvelle::TextAiPhaseTiming());
             EXPECT_FALSE(a.out().timing());
         }},
        {R"({"in": {"timing": {"mode": "fixedRate", "intervalMs": 10, "transitionMs": 9999}}, "out": {"timing": {"mode": "FixedRate"}}})",
         [](const auto& a) {
             // Clamped to the limits, 10 becomes 25 and 9999 becomes 3000.
             EXPECT_EQ(a.in().timing(),
                       orvelle::TextAiPhaseTiming().copyWith({.intervalMs = 25, .transitionMs = 3000}));
             EXPECT_FALSE(a.out().timing());
         }},
        // Beam only with a non-empty style.
        {R"({"in": {"beam": {"style": ""}}, "out": {"beam": {"style": "laser", "color": "red"}}})",
         [](const auto& a) {
             // Without a style the whole beam goes, whereas an unusable color costs only the
             // color.
             EXPECT_FALSE(a.in().beam());
             ASSERT_TRUE(a.out().beam());
             EXPECT_EQ(a.out().beam()->style(), "laser");
             EXPECT_FALSE(a.out().beam()->color());
         }},
        // Tracks and behaviors.
        {R"({"in": {"props": [{"prop": 1, "expr": 2}, {"prop": "opacity"}]}, "behaviors": [{"intensity": 9, "speed": 0.1, "direction": "down"}, {"name": "wave", "intensity": 0}]})",
         [](const auto& a) {
             // A track with unusable fields is kept with default ones instead of being dropped, so
             // the list keeps its length and the positions of the later tracks.
             ASSERT_EQ(a.in().props().size(), 2u);
             EXPECT_EQ(a.in().props()[0], orvelle::TextAiTrack());
             EXPECT_EQ(a.in().props()[1], orvelle::TextAiTrack().copyWith({.prop = "opacity"}));
             ASSERT_EQ(a.behaviors().size(), 2u);
             // Intensity is held to 0.3 to 2 and speed is at least 0.25, so 9 gives 2.0 and 0.1
             // gives 0.25. The second behavior shows the lower end for intensity and the default
             // speed of 1.
             EXPECT_EQ(a.behaviors()[0],
                       orvelle::TextAiBehavior().copyWith(
                           {.intensity = 2.0, .speed = 0.25, .direction = orvelle::TextAiDirection::down}));
             EXPECT_EQ(a.behaviors()[1].intensity(), 0.3);
             EXPECT_EQ(a.behaviors()[1].speed(), 1.0);
         }},
        {R"({"particles": [{"size": 0.1, "spread": 2, "speed": 10, "charset": 3, "color": 1.9, "at": "outEnd"}]})",
         [](const auto& a) {
             const auto& p = a.particles().at(0);
             // Size, spread and speed are each clamped to a range of their own. The color is cut
             // from 1.9 to 1, and a charset that is not a string counts as unset.
             EXPECT_EQ(p.size(), 0.25);
             EXPECT_EQ(p.spread(), 1.0);
             EXPECT_EQ(p.speed(), 4.0);
             EXPECT_FALSE(p.charset());
             EXPECT_EQ(p.color(), 1);
             EXPECT_EQ(p.at(), orvelle::TextAiParticleAt::outEnd);
         }},
        // Layout: 3 to 10 usable points, anchor default, literal true only.
        {R"({"layout": {"path": [{"x": 1.4, "y": -1}, {}, {"x": 0.2}], "closed": "true", "orientToPath": 1}})",
         [](const auto& a) {
             ASSERT_TRUE(a.layout());
             // Coordinates are limited to 0 to 1, so 1.4 becomes 1 and -1 becomes 0. The empty
             // object after it is still a usable point with default coordinates, which is how this
             // path reaches three.
             EXPECT_EQ(a.layout()->path()[0], orvelle::TextAiPoint().copyWith({.x = 1.0, .y = 0.0}));
             EXPECT_EQ(a.layout()->path()[1], orvelle::TextAiPoint());
             EXPECT_EQ(a.layout()->anchor(), orvelle::TextAiPoint());
             EXPECT_FALSE(a.layout()->closed());
             EXPECT_FALSE(a.layout()->orientToPath());
         }},
        {R"({"layout": {"path": [{}, {}, 5]}})", [](const auto& a) { EXPECT_FALSE(a.layout()); }},
        {R"({"layout": {"path": [{},{},{},{},{},{},{},{},{},{},{}]}})",
         [](const auto& a) { EXPECT_FALSE(a.layout()); }},
        {R"({"layout": {"path": [{},{},{},{},{},{},{},{},{},{}], "closed": true}})",
         [](const auto& a) {
             // Ten points are the most a path may have. The case before this one has eleven and
             // loses its whole layout; the path is not cut down to ten.
             ASSERT_TRUE(a.layout());
             EXPECT_EQ(a.layout()->path().size(), 10u);
             EXPECT_TRUE(a.layout()->closed());
         }},
    };
    for (const auto& c : cases) {
        // Adds the JSON of the current case to failure messages, since the line numbers inside a
        // check don't say which input was read.
        SCOPED_TRACE(c.json);
        c.check(read(c.json));
    }
}

TEST(TextAiAnim, ListsFromOutsideAreBounded) {
    Json object = Json::object();
    Json props = Json::array();
    Json particles = Json::array();
    Json behaviors = Json::array();
    for (int i = 0; i < 1000; ++i) {
        // The running number in the expression makes every track different, so the check below can
        // tell whether the first or the last ones were kept.
        props.push_back({{"prop", "opacity"}, {"expr", std::to_string(i)}});
        particles.push_back({{"count", 40}});
        behaviors.push_back({{"name", "wave"}});
    }
    object["in"] = {{"props", props}};
    object["loop"] = {{"props", props}};
    object["particles"] = particles;
    object["behaviors"] = behaviors;
    const TextAiAnim anim = *TextAiAnim::fromJson(object);
    EXPECT_EQ(anim.in().props().size(), TextAiAnim::kMaxTracks);
    EXPECT_EQ(anim.in().props().front().expr(), "0");  // the first ones are kept
    // The loop reads its tracks separately from the phases, so its limit is checked separately
    // too.
    EXPECT_EQ(anim.loop()->props().size(), TextAiAnim::kMaxTracks);
    EXPECT_EQ(anim.particles().size(), TextAiAnim::kMaxParticles);
    EXPECT_EQ(anim.behaviors().size(), TextAiAnim::kMaxBehaviors);
}

TEST(TextAiAnim, WritesEveryKeyInOrder) {
    // Unset values are written as null, with one exception: without a layout there is no "layout"
    // key at all. The canonical text behind the seed follows the same rule.
    EXPECT_EQ(orvelle::dumpJson(TextAiAnim{}.toJson()),
              R"({"in":{"durationMs":500,"unit":"block","props":[],"preset":"fadeIn","stagger":null,"direction":null,)"
              R"("beam":null,"order":"forward","seed":null,"falloff":null,"timing":null},"out":{"durationMs":500,)"
              R"("unit":"block","props":[],"preset":"fadeOut","stagger":null,"direction":null,"beam":null,)"
              R"("order":"forward","seed":null,"falloff":null,"timing":null},"loop":null,"scrambleSet":null,)"
              R"("particles":[],"behaviors":[]})");

    // The definition's keys already stand in the order of writing, so the expected text differs
    // from it only in spacing and in the emoji, which is read from an escaped surrogate pair and
    // written as plain UTF-8. Its bytes need an ordinary literal in between, because raw strings
    // don't process escapes.
    const TextAiAnim full = read(kFullDefinition);
    EXPECT_EQ(
        orvelle::dumpJson(full.toJson()),
        R"({"in":{"durationMs":900,"unit":"char","props":[{"prop":"opacity","expr":"t"},)"
        R"({"prop":"scale","expr":"sin(t * pi) * 0.2 + 1"}],"preset":"typeOnIn","stagger":0.35,)"
        R"("direction":"left","beam":{"style":"laser","color":4294901760},"order":"centerOut","seed":42,)"
        R"("falloff":"smooth","timing":{"mode":"fixedRate","intervalMs":70,"transitionMs":70}},)"
        R"("out":{"durationMs":600,"unit":"word","props":[],"preset":"burnAway","stagger":null,"direction":null,)"
        R"("beam":null,"order":"reverse","seed":null,"falloff":null,"timing":null},)"
        R"("loop":{"periodMs":1500,"unit":"line","props":[{"prop":"offsetY","expr":"0.1"}],"order":"randomSeeded",)"
        R"("seed":7,"falloff":"triangle","loopMode":"pingPong"},"scrambleSet":"01)"
        "\xF0\x9F\x98\x80"
        R"(","particles":[{"preset":"sparks","at":"inFront","color":4294967295,"count":20,"charset":"*+",)"
        R"("secondaryColor":4278190335,"size":1.5,"spread":0.25,"speed":2.0,"direction":"up","seed":3}],)"
        R"("behaviors":[{"name":"karaokeSweep","intensity":1.25,"speed":0.5,"direction":"right"}],)"
        R"("layout":{"path":[{"x":0.1,"y":0.5},{"x":0.5,"y":0.2},{"x":0.9,"y":0.5}],"closed":false,)"
        R"("orientToPath":true,"anchor":{"x":0.5,"y":1.0}}})");
    // Doubles read from integers are written with a fraction part.
    EXPECT_EQ(orvelle::dumpJson(read(R"({"behaviors": [{"intensity": 1, "speed": 2}]})").toJson()["behaviors"]),
              R"([{"name":"","intensity":1.0,"speed":2.0,"direction":null}])");
}

TEST(TextAiAnim, RoundTripAndValueEquality) {
    const TextAiAnim full = read(kFullDefinition);
    const TextAiAnim again = *TextAiAnim::fromJson(full.toJson());
    EXPECT_EQ(full, again);
    // Equal values must hash alike, even when they are separate objects built from different JSON
    // trees.
    EXPECT_EQ(orvelle::valueHash(full), orvelle::valueHash(again));
    EXPECT_EQ(again.toJson(), full.toJson());
    EXPECT_EQ(full, read(kFullDefinition));

    // Each compared field on its own makes a difference.
    using orvelle::TextAiLayout;
    using orvelle::TextAiLoop;
    const TextAiPhase& in = full.in();
    const TextAiLayout& layout = *full.layout();
    std::vector<orvelle::TextAiTrack> props = in.props();
    // Only the second track changes, so a comparison that stopped at the list's length or its
    // first entry would miss it.
    props[1] = props[1].copyWith({.expr = "t"});
    std::vector<orvelle::TextAiParticle> particles = full.particles();
    // An empty optional given explicitly clears the field, while a field not named in the changes
    // keeps its value.
    particles[0] = particles[0].copyWith({.secondaryColor = std::optional<int64_t>()});
    std::vector<orvelle::TextAiParticle> moreParticles = full.particles();
    moreParticles.emplace_back();
    std::vector<orvelle::TextAiBehavior> behaviors = full.behaviors();
    behaviors[0] = behaviors[0].copyWith({.direction = std::optional<orvelle::TextAiDirection>()});
    std::vector<orvelle::TextAiPoint> shorterPath = layout.path();
    // Two points are fewer than the reader accepts, but this path is built directly and not read.
    shorterPath.pop_back();
    // Each row changes one thing, some of them several levels down, such as the beam's color
    // within a phase. A new field needs a row of its own, or leaving it out of the comparison
    // would go unnoticed.
    const std::vector<TextAiAnim::Changes> changes = {
        {.in = in.copyWith({.durationMs = in.durationMs() + 1})},
        {.in = in.copyWith({.props = props})},
        {.in = in.copyWith({.preset = std::optional<std::string>()})},
        {.in = in.copyWith({.beam = in.beam()->copyWith({.color = std::optional<int64_t>()})})},
        {.in = in.copyWith({.timing = in.timing()->copyWith({.transitionMs = 71})})},
        {.out = full.out().copyWith({.seed = 1})},
        {.loop = std::optional<TextAiLoop>()},
        {.loop = full.loop()->copyWith({.loopMode = orvelle::TextAiLoopMode::hold})},
        {.scrambleSet = "01"},
        {.particles = particles},
        {.particles = moreParticles},
        {.behaviors = behaviors},
        {.layout = layout.copyWith({.anchor = layout.anchor().copyWith({.y = 0.9})})},
        {.layout = layout.copyWith({.path = shorterPath})},
        {.layout = std::optional<TextAiLayout>()},
    };
    for (std::size_t index = 0; index < changes.size(); ++index) {
        const TextAiAnim::Ptr changed = full.copyWith(changes[index]);
        EXPECT_NE(*changed, full) << "change " << index;
        // The seed comes from the written text and not from the value hash, so this also shows
        // that the changed field is written. Hashes can collide in general, but these inputs are
        // fixed and the outcome doesn't vary between runs.
        EXPECT_NE(orvelle::animationSeed(*changed), orvelle::animationSeed(full)) << "change " << index;
    }
    // A copy without changes is a new object with an equal value and the same seed.
    const TextAiAnim::Ptr unchanged = full.copyWith({});
    EXPECT_EQ(*unchanged, full);
    EXPECT_EQ(orvelle::animationSeed(*unchanged), orvelle::animationSeed(full));

    // Zero and negative zero are equal values (and hash alike), though their written text differs.
    const TextAiAnim plain;
    // The two zeros differ in their sign bit, so hashing the raw bytes would give equal values
    // different hashes. Seeds are not compared here because they follow the text, where the sign
    // shows.
    const auto zero = plain.copyWith({.in = plain.in().copyWith({.stagger = 0.0})});
    const auto negativeZero = plain.copyWith({.in = plain.in().copyWith({.stagger = -0.0})});
    EXPECT_EQ(*zero, *negativeZero);
    EXPECT_EQ(orvelle::valueHash(*zero), orvelle::valueHash(*negativeZero));
}

TEST(TextAiAnim, SeedIsFnvOfTheCanonicalText) {
    const TextAiAnim empty;
    // Here the keys are sorted at every level, "behaviors" before "in" and "beam" before
    // "direction", unlike the order used for writing.
    EXPECT_EQ(orvelle::canonicalJsonText(empty.toJson()),
              R"({"behaviors":[],"in":{"beam":null,"direction":null,"durationMs":500,"falloff":null,"order":"forward",)"
              R"("preset":"fadeIn","props":[],"seed":null,"stagger":null,"timing":null,"unit":"block"},"loop":null,)"
              R"("out":{"beam":null,"direction":null,"durationMs":500,"falloff":null,"order":"forward",)"
              R"("preset":"fadeOut","props":[],"seed":null,"stagger":null,"timing":null,"unit":"block"},)"
              R"("particles":[],"scrambleSet":null})");
    // The number is pinned: renaming a key, changing a default or writing one more null would
    // alter the text and with it the seed of existing definitions.
    EXPECT_EQ(orvelle::animationSeed(empty), 0xb2d86d36u);

    // The quote and the line break have to be escaped in JSON text, and the emoji lies outside the
    // 16-bit range. The pinned seed holds their exact spelling in place.
    const auto scrambled = empty.copyWith({.scrambleSet = "\xF0\x9F\x98\x80\"\n"});
    EXPECT_EQ(orvelle::animationSeed(*scrambled), 0xb6380000u);

    // Doubles, colours beyond 31 bits, nested lists and a surrogate pair all enter the text.
    EXPECT_EQ(orvelle::animationSeed(read(kFullDefinition)), 0xd682c407u);
}

TEST(TextAiAnim, SeedIgnoresSourceKeyOrder) {
    const TextAiAnim full = read(kFullDefinition);
    // The same definition with every object's keys reversed.
    std::function<Json(const Json&)> reversed = [&](const Json& value) -> Json {
        // Objects are rebuilt by inserting their keys from last to first, and the values are
        // reversed in the same way, so the change reaches every level.
        if (value.is_object()) {
            Json out = Json::object();
            std::vector<std::string> keys;
            for (const auto& item : value.items()) {
                keys.push_back(item.key());
            }
            for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
                out[*it] = reversed(value[*it]);
            }
            return out;
        }
        if (value.is_array()) {
            Json out = Json::array();
            for (const auto& element : value) {
                // Elements stay in their order, because the order of a list is part of the value;
                // only the objects inside them are turned round.
                out.push_back(reversed(element));
            }
            return out;
        }
        return value;
    };
    const Json permuted = reversed(Json::parse(kFullDefinition));
    // Makes sure that the reversal had an effect. If the JSON type sorted its keys by itself, both
    // texts would be the same and the seed comparison would prove nothing.
    ASSERT_NE(orvelle::dumpJson(permuted), orvelle::dumpJson(Json::parse(kFullDefinition)));
    EXPECT_EQ(orvelle::animationSeed(*TextAiAnim::fromJson(permuted)), orvelle::animationSeed(full));
    // Also covers text written by the program itself, where unset values appear as explicit nulls
    // that the source may have left out.
    EXPECT_EQ(orvelle::animationSeed(*TextAiAnim::fromJson(full.toJson())), orvelle::animationSeed(full));
}

TEST(TextAiPresets, NameSetsAndResolution) {
    // The sizes are pinned, so adding or removing a preset name has to be matched here.
    EXPECT_EQ(orvelle::inPresetNames.size(), 45u);
    EXPECT_EQ(orvelle::outPresetNames.size(), 39u);
    struct Case {
        std::optional<std::string> name;
        const char* in;
        const char* out;
    };
    // Each name is asked of both sides. A name known to only one side gives the other side its
    // default, so "burnAway" resolves to "fadeIn" going in. Case matters, as "FadeIn" shows. The
    // reader keeps unknown names as they are, so this step is what turns them into a usable
    // preset.
    const Case cases[] = {
        {std::nullopt, "fadeIn", "fadeOut"},
        {"fadeOut", "fadeIn", "fadeOut"},
        {"burnAway", "fadeIn", "burnAway"},
        {"wordSwapPopIn", "wordSwapPopIn", "fadeOut"},
        {"pixelResolveIn", "pixelResolveIn", "fadeOut"},
        {"pixelDissolveOut", "fadeIn", "pixelDissolveOut"},
        {"FadeIn", "fadeIn", "fadeOut"},
        {"", "fadeIn", "fadeOut"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvelle::resolveInPreset(c.name), c.in) << c.name.value_or("(none)");
        EXPECT_EQ(orvelle::resolveOutPreset(c.name), c.out) << c.name.value_or("(none)");
    }
}
