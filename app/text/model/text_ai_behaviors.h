#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/model/text_ai_parts.h"
#include "text/model/text_ai_primitives.h"
#include "text/model/text_ai_timing.h"
#include "text/model/text_ai_unit_state.h"

namespace orvelle {

// Continuous behaviors: small offsets, factors and tints that run through the whole clip on clip
// time and are added onto a unit's preset and track values. Pure functions of the clip time, the
// unit and the definition, so any frame computes on its own, scrubbing included.

// Whether a behavior gives every unit the same values (block) or varies them per glyph (char).
enum class BehaviorUnit { char_, block };

// The output keys of a behavior, in the order they are applied to a unit state.
enum class BehaviorOutputKey : uint8_t {
    tx,                   // translateXEm += v (when v ≠ 0)
    ty,                   // translateYEm += v
    rot,                  // rotationDeg += v
    rotY,                 // rotateYDeg += v
    skewX,                // skewXDeg += v
    sx,                   // scaleX ×= v (always)
    sy,                   // scaleY ×= v
    opMul,                // opacity ×= v
    brAdd,                // brightness += v, from 1
    glowAdd,              // glowBoost = max(0, glowBoost + v)
    blurAdd,              // blurEm += v
    hueAdd,               // hueShiftDeg += v
    accentAdd,            // accentMix += v
    backgroundAccentAdd,  // backgroundAccentMix += v
    highlightAdd,         // highlightProgress += v
    gradientAdd,          // gradientOffset += v
    sheenSet,             // sheen = v unless the state already has one
    anchorYSet,           // anchorY = v unless the state already has one
};
inline constexpr int kBehaviorOutputKeyCount = 18;

// What one behavior gives one unit in one frame: a value per key it writes. Fixed storage, so
// sampling allocates nothing.
class BehaviorOutputs {
public:
    void set(BehaviorOutputKey key, double value) {
        values_[index(key)] = value;
        present_ |= 1u << index(key);
    }
    bool has(BehaviorOutputKey key) const { return (present_ >> index(key)) & 1u; }
    double valueOf(BehaviorOutputKey key) const { return values_[index(key)]; }
    bool empty() const { return present_ == 0; }

private:
    static unsigned index(BehaviorOutputKey key) { return static_cast<unsigned>(key); }

    std::array<double, kBehaviorOutputKeyCount> values_{};
    uint32_t present_ = 0;
};

// t: speed-scaled clip seconds; i, n, u: the unit's index, count and position (0, 1, 0 for a block
// behavior); k: intensity after the phase envelope; dir: the behavior's direction; widthEm: the
// layout's width in font sizes.
using BehaviorSampleFunction = BehaviorOutputs (*)(double t, int i, int n, double u, double k,
                                                   std::optional<TextAiDirection> dir, double widthEm);

struct BehaviorDefinition {
    BehaviorUnit unit = BehaviorUnit::block;
    BehaviorSampleFunction sample = nullptr;
};

// Every behavior by name (exact, case-sensitive: the names `knownBehaviorName` accepts). Built
// once, on first use, never changes and may be read from any thread.
const std::unordered_map<std::string_view, BehaviorDefinition>& behaviorImplementations();

// The entry of `behaviorImplementations` for a name, or null.
const BehaviorDefinition* behaviorImplementation(std::string_view name);

// −1 for left and up, +1 for right and down, `fallback` without a direction.
double directionSign(std::optional<TextAiDirection> dir, double fallback);

// Adds the definition's behaviors, in list order, onto a unit's state. Their strength follows the
// phase: rising with the in phase, full in the loop, falling with the out phase. Unknown names
// are skipped; a behavior listed twice acts twice. glyphIndex and glyphCount count the layout's
// non-blank units only.
void applyBehaviors(const std::vector<TextAiBehavior>& behaviors, TextAiUnitState& state,
                    const TextAiFramePhase& framePhase, int glyphIndex, int glyphCount,
                    const TextAiLayoutMetrics& metrics);

}  // namespace orvelle
