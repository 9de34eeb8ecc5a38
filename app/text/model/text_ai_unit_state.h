#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelle {

// The 38 properties an animated-text unit can animate, in the order tracks name them. Tracks,
// presets and behaviors resolve names to these once, when they are compiled or built.
enum class TextAiProperty : uint8_t {
    opacity,
    scale,
    scaleX,
    scaleY,
    translateXEm,
    translateYEm,
    rotationDeg,
    blurEm,
    letterSpacingEm,
    reveal,
    skewXDeg,
    skewYDeg,
    rotateXDeg,
    rotateYDeg,
    anchorX,
    anchorY,
    scramble,
    brightness,
    glowBoost,
    hueShiftDeg,
    saturation,
    sheen,
    fireTint,
    charTint,
    revealY,
    iris,
    revealLocal,
    arcDeg,
    pathOffset,
    accentMix,
    strokeBoost,
    shadowBoost,
    backgroundAccentMix,
    highlightProgress,
    gradientOffset,
    chromaticSplitEm,
    trailStrength,
    pixelation
};
inline constexpr int kTextAiPropertyCount = 38;

extern const std::array<std::string_view, kTextAiPropertyCount> kTextAiPropertyNames;

// The property of a name, matched exactly; none for any other name.
std::optional<TextAiProperty> textAiPropertyByName(std::string_view name);

// The value with no visible effect, which readers use for an absent property; none for the
// properties whose absence means "no clip" or "no sheen". The anchors' neutral is the layout's
// anchor, 0.5 by default.
std::optional<double> textAiNeutralValue(TextAiProperty property);

// One unit's animated values in one frame: a flat array with a presence bit per property, built
// on the stack for every unit, so evaluating a frame allocates nothing per unit.
class TextAiUnitState {
public:
    double valueOf(TextAiProperty property, double fallback = 0.0) const {
        return has(property) ? values_[index(property)] : fallback;
    }
    bool has(TextAiProperty property) const { return (present_ >> index(property)) & 1u; }
    // A NaN or infinite value is ignored: the property keeps its value or stays absent.
    void set(TextAiProperty property, double value);
    void add(TextAiProperty property, double delta, double base = 0.0) {
        set(property, valueOf(property, base) + delta);
    }
    void multiply(TextAiProperty property, double factor) { set(property, valueOf(property, 1.0) * factor); }
    bool empty() const { return present_ == 0; }

    bool operator==(const TextAiUnitState& other) const;

private:
    static unsigned index(TextAiProperty property) { return static_cast<unsigned>(property); }

    std::array<double, kTextAiPropertyCount> values_{};
    uint64_t present_ = 0;
};

}  // namespace orvelle
