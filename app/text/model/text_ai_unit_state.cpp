/*
 * Ties the animatable properties to their text names, gives each one a resting value, and
 * implements the parts of the per-unit value store that are not inline. The enum's numeric value
 * is the shared key: it is the position in the name table, the slot in a state's value array and
 * the bit in its presence mask. A name is therefore looked up once and plain indexes are used from
 * then on. Readers find an absent property through its mask bit and then supply their own
 * fallback, for which the neutral values are the reference.
 */
#include "text/model/text_ai_unit_state.h"

#include <cmath>

namespace orvelle {

// Must stay in the enumerators' order, because the lookup below casts a table position straight to
// the enum: "reveal" at position 9 becomes TextAiProperty::reveal. Swapping two entries would
// still compile but animate the wrong property. The extern declaration in the header is what makes
// this const array visible to other source files.
const std::array<std::string_view, kTextAiPropertyCount> kTextAiPropertyNames = {"opacity",
                                                                                 "scale",
                                                                                 "scaleX",
                                                                                 "scaleY",
                                                                                 "translateXEm",
                                                                                 "translateYEm",
                                                                                 "rotationDeg",
                                                                                 "blurEm",
                                                                                 "letterSpacingEm",
                                                                                 "reveal",
                                                                                 "skewXDeg",
                                                                                 "skewYDeg",
                                                                                 "rotateXDeg",
                                                                                 "rotateYDeg",
                                                                                 "anchorX",
                                                                                 "anchorY",
                                                                                 "scramble",
                                                                                 "brightness",
                                                                                 "glowBoost",
                                                                                 "hueShiftDeg",
                                                                                 "saturation",
                                                                                 "sheen",
                                                                                 "fireTint",
                                                                                 "charTint",
                                                                                 "revealY",
                                                                                 "iris",
                                                                                 "revealLocal",
                                                                                 "arcDeg",
                                                                                 "pathOffset",
                                                                                 "accentMix",
                                                                                 "strokeBoost",
                                                                                 "shadowBoost",
                                                                                 "backgroundAccentMix",
                                                                                 "highlightProgress",
                                                                                 "gradientOffset",
                                                                                 "chromaticSplitEm",
                                                                                 "trailStrength",
                                                                                 "pixelation"};

// A linear scan over 38 names with a case-sensitive comparison, so "scalex" does not find
// "scaleX". It is meant for compile or build time, not for each unit in each frame.
std::optional<TextAiProperty> textAiPropertyByName(std::string_view name) {
    for (int i = 0; i < kTextAiPropertyCount; ++i) {
        if (kTextAiPropertyNames[static_cast<size_t>(i)] == name) {
            return static_cast<TextAiProperty>(i);
        }
    }
    return std::nullopt;
}

// Factors rest at 1, anchors at the middle 0.5, and whatever falls to the default rests at 0. A
// new property lands in that default unless it is listed here, which would be wrong for a
// multiplier. These values are not applied by the state itself: valueOf and add fall back to 0
// unless told otherwise, so adding 0.2 to an absent scale gives 0.2, and 1.2 only with a base of
// 1.
std::optional<double> textAiNeutralValue(TextAiProperty property) {
    switch (property) {
        case TextAiProperty::opacity:
        case TextAiProperty::scale:
        case TextAiProperty::scaleX:
        case TextAiProperty::scaleY:
        case TextAiProperty::brightness:
        case TextAiProperty::saturation:
            return 1.0;
        case TextAiProperty::anchorX:
        case TextAiProperty::anchorY:
            return 0.5;
        // For these, 0 would be a real setting rather than rest, so absence has to stay
        // distinguishable from any number.
        case TextAiProperty::reveal:
        case TextAiProperty::sheen:
        case TextAiProperty::revealY:
        case TextAiProperty::iris:
        case TextAiProperty::revealLocal:
            return std::nullopt;
        default:
            return 0.0;
    }
}

void TextAiUnitState::set(TextAiProperty property, double value) {
    // add and multiply also end up here, so a sum or product that overflows to infinity leaves the
    // earlier value and presence bit untouched.
    if (!std::isfinite(value)) {
        return;
    }
    values_[index(property)] = value;
    // The one must be 64 bits wide: properties from backgroundAccentMix (32) to pixelation (37)
    // lie beyond a 32-bit shift.
    present_ |= uint64_t{1} << index(property);
}

bool TextAiUnitState::operator==(const TextAiUnitState& other) const {
    // Presence is part of equality: a state with opacity set to 1 differs from one without
    // opacity, even if both would draw alike.
    if (present_ != other.present_) {
        return false;
    }
    for (unsigned i = 0; i < static_cast<unsigned>(kTextAiPropertyCount); ++i) {
        if (((present_ >> i) & 1u) && values_[i] != other.values_[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace orvelle
