/*
 * Checks the small building blocks of text animation against fixed values. The first two tests
 * call free functions for hashing, noise, name lookup and colour choice. The last fills
 * TextAiUnitState objects and shows that a property is either present with a finite value or
 * absent, in which case a read returns the caller's fallback.
 */
#include "text/model/text_ai_primitives.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "text/model/text_ai_unit_state.h"

namespace orvelle {
namespace {

TEST(TextAiPrimitives, HashesAndNoise) {
    // Written out from the formulas (hash01(3, 7) = fract(sin(90.04 × 127.1) × 43758.5453)).
    EXPECT_NEAR(hash01(3, 7), 0.355069197423, 1e-9);
    EXPECT_NEAR(textAiNoise(3), 0.4523539703, 1e-9);
    // Halfway between whole inputs the noise is the mean of its two neighbours: (0.45235 +
    // 0.78943) / 2 ≈ 0.62089.
    EXPECT_NEAR(textAiNoise(3.5), (0.4523539703 + 0.7894301284) / 2.0, 1e-9);
    for (double x = -20; x < 20; x += 0.37) {
        const double n = textAiNoise(x);
        EXPECT_GE(n, -1.0);
        EXPECT_LE(n, 1.0);
    }
    EXPECT_TRUE(std::isnan(textAiNoise(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(textAiFract(std::nan(""))));
    // 2^53 + 1 has no double of its own and rounds to 2^53, so the argument is 2^55, a whole
    // number with no fraction.
    EXPECT_EQ(textAiFract(9007199254740993.0 * 4), 0.0);
    EXPECT_EQ(textAiFract(-0.25), 0.75);
}

TEST(TextAiPrimitives, NamesCharsetsAndAccent) {
    EXPECT_EQ(normalizeGlyphCharset(std::string("arrows")), "arrows");
    EXPECT_EQ(normalizeGlyphCharset(std::string("Matrix")), "matrix");
    EXPECT_EQ(normalizeGlyphCharset(std::string()), "matrix");
    EXPECT_EQ(normalizeGlyphCharset(std::nullopt), "matrix");
    EXPECT_EQ(scrambleCharsets[0].characters.size(), 50u);
    EXPECT_EQ(scrambleCharsets[3].characters.size(), 22u);
    EXPECT_EQ(scrambleCharsets[3].characters[5], U'\\');
    EXPECT_EQ(knownBehaviorName("twinkle"), "twinkle");
    EXPECT_FALSE(knownBehaviorName("Twinkle"));
    EXPECT_EQ(defaultAccentColor(0xFFFFFFFF), 0xFF0F172Au);
    EXPECT_EQ(defaultAccentColor(0xFF000000), 0xFF6EE7FFu);
}

TEST(TextAiUnitState, PresenceAndArithmetic) {
    TextAiUnitState state;
    state.set(TextAiProperty::opacity, 0.4);
    // A NaN is ignored and the earlier 0.4 stays; below, an infinity leaves an unset property
    // unset.
    state.set(TextAiProperty::opacity, std::nan(""));
    EXPECT_EQ(state.valueOf(TextAiProperty::opacity, 1.0), 0.4);
    TextAiUnitState empty;
    empty.set(TextAiProperty::opacity, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(empty.has(TextAiProperty::opacity));
    EXPECT_EQ(empty.valueOf(TextAiProperty::opacity, 1.0), 1.0);
    // Arithmetic on an unset property starts from 1 for multiply and from 0 for add, hence 2.0 and
    // 0.5.
    empty.multiply(TextAiProperty::scale, 2.0);
    empty.add(TextAiProperty::translateXEm, 0.5);
    EXPECT_EQ(empty.valueOf(TextAiProperty::scale), 2.0);
    EXPECT_EQ(empty.valueOf(TextAiProperty::translateXEm), 0.5);
    EXPECT_FALSE(empty.has(TextAiProperty::pixelation));
    // Every name resolves to its own property and back.
    for (int i = 0; i < kTextAiPropertyCount; ++i) {
        // The name table must keep the order of the enum, since position i is cast straight to a
        // property.
        EXPECT_EQ(textAiPropertyByName(kTextAiPropertyNames[static_cast<size_t>(i)]), static_cast<TextAiProperty>(i));
    }
    EXPECT_FALSE(textAiPropertyByName("Opacity"));
    EXPECT_FALSE(textAiNeutralValue(TextAiProperty::sheen));
    EXPECT_EQ(textAiNeutralValue(TextAiProperty::saturation), 1.0);
    EXPECT_EQ(textAiNeutralValue(TextAiProperty::anchorY), 0.5);
}

}  // namespace
}  // namespace orvelle
