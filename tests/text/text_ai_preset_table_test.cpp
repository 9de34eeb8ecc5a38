/*
 * Checks the table of in and out presets by applying single presets to one unit at chosen progress
 * values and reading the state they write. Progress t runs from 0 to 1: entrances must start
 * hidden and end at rest, exits the reverse, and the presets that break this pattern are listed by
 * name with their exact values. Other tests pin the table's names, the choice of side or clip
 * property, fade timings and hand-worked numbers. Each application starts from an empty state, so
 * a property that is absent was not written by the preset.
 */
#include "text/model/text_ai_preset_table.h"

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "text/model/text_ai_presets.h"

namespace orvelle {
namespace {

using P = TextAiProperty;

// Looks a preset up and applies it to a fresh state. An unknown name records a failure and returns
// the empty state, so the caller goes on without a null dereference; a fatal ASSERT cannot be used
// here because the function returns a value.
TextAiUnitState run(std::string_view name, double t, int index = 0, double position = 0.0,
                    TextAiDirection direction = TextAiDirection::up) {
    TextAiUnitState state;
    const PresetDefinition* preset = presetImplementation(name);
    EXPECT_NE(preset, nullptr) << name;
    if (preset != nullptr) {
        preset->apply(t, index, position, directionVector(direction), state);
    }
    return state;
}

// Every written property is at its rest value: opacity, scales and brightness 1, the rest 0, the
// clips (iris, reveals) fully open.
void expectAtRest(std::string_view name, const TextAiUnitState& state, int index) {
    for (int k = 0; k < kTextAiPropertyCount; ++k) {
        const auto property = static_cast<P>(k);
        // A property the preset never wrote has no value to judge, so it is skipped.
        if (!state.has(property)) {
            continue;
        }
        // Rest is 0 unless the switch says otherwise; a new property that is neutral at 1 has to
        // be added to the cases below.
        double rest = 0.0;
        switch (property) {
            case P::opacity:
            case P::scale:
            case P::scaleX:
            case P::scaleY:
            case P::brightness:
            case P::iris:
            case P::reveal:
            case P::revealY:
            case P::revealLocal:
                rest = 1.0;
                break;
            default:
                break;
        }
        if (property == P::anchorY) {
            continue;  // the swing and drip presets pin the anchor at the top for the whole phase
        }
        EXPECT_NEAR(state.valueOf(property), rest, 1e-6) << name << " unit " << index << " " << kTextAiPropertyNames[k];
    }
}

TEST(TextAiPresetTable, HoldsExactlyTheInAndOutNames) {
    // The set merges both lists, so a name found in both counts once. As the table has the same
    // size as the set and every name resolves, no entry is left over under another name.
    std::set<std::string_view> names(inPresetNames.begin(), inPresetNames.end());
    names.insert(outPresetNames.begin(), outPresetNames.end());
    EXPECT_EQ(names.size(), 84u);
    EXPECT_EQ(static_cast<int>(presetImplementations().size()), 84);
    for (const auto name : names) {
        const PresetDefinition* preset = presetImplementation(name);
        ASSERT_NE(preset, nullptr) << name;
        EXPECT_NE(preset->apply, nullptr) << name;
        EXPECT_GE(preset->stagger, 0.0);
        EXPECT_LE(preset->stagger, 0.7);
    }
    // Lookup is by exact, case-sensitive name, and a miss gives null.
    EXPECT_EQ(presetImplementation("fadein"), nullptr);
    EXPECT_EQ(presetImplementation(""), nullptr);
}

TEST(TextAiPresetTable, EntrancesEndAtRestAndStartHidden) {
    for (const auto name : inPresetNames) {
        // The word swap depends on the word count and the order of the words, which this call does
        // not receive, so its table entry writes nothing.
        if (name == "wordSwapPopIn") {
            EXPECT_TRUE(run(name, 0.5).empty());
            continue;
        }
        // Four units at positions 0, 1/3, 2/3 and 1 cover both ends and presets that vary by
        // index.
        for (int index = 0; index < 4; ++index) {
            TextAiUnitState end = run(name, 1.0, index, index / 3.0);
            // The shine ends at 1.35 and not at 0; it is checked here and then cleared so that the
            // other properties can still go through the rest check.
            if (name == "shineWipeIn") {
                EXPECT_DOUBLE_EQ(end.valueOf(P::sheen), 1.35);
                end.set(P::sheen, 0.0);
            }
            // The flash has not quite died away at the end: brightness is about 1.076. The
            // continue also skips the hidden-start check for this preset.
            if (name == "freezeIn") {
                EXPECT_NEAR(end.valueOf(P::brightness), 1.0 + 0.9 * std::exp(-0.04 / 0.0162), 1e-12);
                EXPECT_NEAR(end.valueOf(P::sheen), 1.4, 1e-12);
                continue;
            }
            expectAtRest(name, end, index);
            const TextAiUnitState start = run(name, 0.0, index, index / 3.0);
            // Its start is one of two flicker levels and not hidden.
            if (name == "glitchIn") {
                const double opacity = start.valueOf(P::opacity);
                EXPECT_TRUE(opacity == 1.0 || opacity == 0.2) << opacity;
            } else {
                // Hidden can mean zero opacity or a fully closed clip. The fallback of 1 keeps a
                // property the preset did not write from counting as hidden.
                const bool hidden = start.valueOf(P::opacity, 1.0) == 0.0 || start.valueOf(P::iris, 1.0) == 0.0 ||
                                    start.valueOf(P::reveal, 1.0) == 0.0 || start.valueOf(P::revealY, 1.0) == 0.0;
                EXPECT_TRUE(hidden) << name;
            }
        }
    }
}

TEST(TextAiPresetTable, ExitsStartAtRestAndEndHidden) {
    for (const auto name : outPresetNames) {
        for (int index = 0; index < 4; ++index) {
            const TextAiUnitState start = run(name, 0.0, index, index / 3.0);
            if (name == "electricOut") {
                // The exponent is -162, so the second term vanishes in a double and the glow
                // starts at 0.6.
                EXPECT_DOUBLE_EQ(start.valueOf(P::glowBoost), 0.6 + 2.0 * std::exp(-0.81 / 0.005000000000000001));
            } else if (name != "glitchOut") {
                expectAtRest(name, start, index);
            }
            const TextAiUnitState end = run(name, 1.0, index, index / 3.0);
            const double opacity = end.valueOf(P::opacity, 1.0);
            if (name == "swingOut") {
                // This exit stops at a faint 0.1 and does not reach zero by itself.
                EXPECT_NEAR(opacity, 0.1, 1e-12);
            } else if (name == "flickerOut") {
                // The flicker ends on one of two levels, depending on the unit, and both are near
                // but above zero.
                EXPECT_TRUE(std::fabs(opacity - 0.19) < 1e-12 || std::fabs(opacity - 0.016) < 1e-12) << opacity;
            } else if (name == "glitchOut") {
                EXPECT_TRUE(std::fabs(opacity - 0.3) < 1e-12 || std::fabs(opacity - 0.045) < 1e-12) << opacity;
            } else {
                // Linear fades such as 1 − (t − 0.85) / 0.15 leave a rounding residue at t = 1.
                const bool hidden = std::fabs(opacity) < 1e-12 || end.valueOf(P::iris, 1.0) == 0.0 ||
                                    end.valueOf(P::reveal, 1.0) == 0.0 || end.valueOf(P::revealY, 1.0) == 0.0;
                EXPECT_TRUE(hidden) << name;
            }
        }
    }
}

TEST(TextAiPresetTable, SidesClipsAndSteps) {
    // A unit at position 0.5 goes right; the one unit of a one-unit phase (position 0) left.
    for (const auto* name : {"splitIn", "splitOut"}) {
        // The halves are apart at the start of the entrance and at the end of the exit, so each is
        // sampled where its offset is not zero.
        const double t = std::string_view(name) == "splitIn" ? 0.0 : 1.0;
        EXPECT_GT(run(name, t, 2, 0.5).valueOf(P::translateXEm), 0.0) << name;
        EXPECT_LT(run(name, t, 0, 0.0).valueOf(P::translateXEm), 0.0) << name;
    }
    // A wipe writes one clip key, chosen by the direction's axis.
    for (const auto* name : {"wipeIn", "wipeOut"}) {
        for (const auto direction : {TextAiDirection::up, TextAiDirection::down}) {
            const auto state = run(name, 0.3, 0, 0.0, direction);
            EXPECT_TRUE(state.has(P::revealY) && !state.has(P::reveal)) << name;
        }
        for (const auto direction : {TextAiDirection::left, TextAiDirection::right}) {
            const auto state = run(name, 0.3, 0, 0.0, direction);
            EXPECT_TRUE(state.has(P::reveal) && !state.has(P::revealY)) << name;
        }
    }
    // The scale starts just above zero.
    EXPECT_EQ(run("popIn", 0.0).valueOf(P::scale), 0.01);
    EXPECT_FALSE(run("freezeIn", 0.65).has(P::sheen));
    EXPECT_TRUE(run("freezeIn", 0.66).has(P::sheen));
    // The scramble is still full at 0.16, half at 0.5, and must not reach zero before the very
    // end, so the true characters are settled only at t = 1.
    EXPECT_EQ(run("decodeIn", 0.16).valueOf(P::scramble), 1.0);
    EXPECT_DOUBLE_EQ(run("decodeIn", 0.5).valueOf(P::scramble), 0.5);
    EXPECT_GT(run("decodeIn", 0.999).valueOf(P::scramble), 0.0);
    EXPECT_EQ(run("decodeIn", 1.0).valueOf(P::scramble), 0.0);

    // At the end the unit has risen 1.5 em, since negative y is up, and is stretched to 1.45 of
    // its height.
    const auto burnt = run("burnAway", 1.0, 3);
    EXPECT_EQ(burnt.valueOf(P::opacity), 0.0);
    EXPECT_DOUBLE_EQ(burnt.valueOf(P::translateYEm), -1.5);
    EXPECT_DOUBLE_EQ(burnt.valueOf(P::scaleY), 1.45);
    EXPECT_DOUBLE_EQ(burnt.valueOf(P::blurEm), 0.1);
    EXPECT_DOUBLE_EQ(burnt.valueOf(P::charTint), 0.9);
    EXPECT_NEAR(burnt.valueOf(P::fireTint), 0.0, 1e-12);

    // The throws stay opaque until their fade starts, then fade linearly to 0.
    EXPECT_EQ(run("launchOut", 0.85).valueOf(P::opacity), 1.0);
    // The fade runs from 0.85 to 1, so 0.925 is its middle; the one in yankOut runs from 0.8 to 1,
    // with its middle at 0.9.
    EXPECT_NEAR(run("launchOut", 0.925).valueOf(P::opacity), 0.5, 1e-12);
    EXPECT_EQ(run("yankOut", 0.8).valueOf(P::opacity), 1.0);
    EXPECT_NEAR(run("yankOut", 0.9).valueOf(P::opacity), 0.5, 1e-12);
    // Hand-worked: launchOut at t = 0.15 dips by the sine's top, 0.28 em.
    EXPECT_NEAR(run("launchOut", 0.15).valueOf(P::translateYEm), 0.28, 1e-9);
    // popOut at t = 0.5: scale 1 + 0.4 × 0.125.
    EXPECT_NEAR(run("popOut", 0.5).valueOf(P::scale), 1.05, 1e-9);
}

TEST(TextAiPresetTable, NoiseDependsOnIndexAndProgressOnly) {
    EXPECT_EQ(run("burnIn", 0.4, 3), run("burnIn", 0.4, 3));
    // Neighbouring units must get different noise, or the whole text would sway as one.
    EXPECT_NE(run("burnIn", 0.4, 3).valueOf(P::translateXEm), run("burnIn", 0.4, 4).valueOf(P::translateXEm));
    // Here the opposite holds: units 1 and 7 share the same vertical offset.
    EXPECT_EQ(run("slamIn", 0.5, 1).valueOf(P::translateYEm), run("slamIn", 0.5, 7).valueOf(P::translateYEm));
    EXPECT_EQ(run("shatterOut", 0.7, 5), run("shatterOut", 0.7, 5));
    const double x = 0.37;
    // Three layers are summed, each with half the weight of the one before. For x = 0.37 they are
    // sampled at 0.37, 8.4511 and 14.6059.
    EXPECT_DOUBLE_EQ(layeredNoise(x),
                     textAiNoise(x) + 0.5 * textAiNoise(2.03 * x + 7.7) + 0.25 * textAiNoise(4.07 * x + 13.1));
}

}  // namespace
}  // namespace orvelle
