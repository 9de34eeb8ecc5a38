#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/model/text_ai_enums.h"
#include "text/model/text_ai_unit_state.h"

namespace orvelle {

// The small pure functions every part of the animated-text engine shares. All randomness of the
// engine is a sine hash of indices, seeds and time: any frame draws alone and the same every time.

// fract(sin((a × 13.71 + b × 7.13) × 127.1) × 43758.5453), in [0, 1) for finite arguments.
double hash01(double a, double b);

// Smooth one-dimensional value noise in [−1, 1]: at a whole number k it is a hash of k, between
// two whole numbers it runs from one to the next along the smooth step. NaN for a non-finite x.
double textAiNoise(double x);

// v − floor(v), floored in double: NaN for a non-finite v, 0 for a finite v past 2^53.
double textAiFract(double value);

// The scramble charsets by name (21 entries); each text is used as its list of code points.
struct ScrambleCharset {
    std::string_view name;
    std::u32string_view characters;
};
extern const std::array<ScrambleCharset, 21> scrambleCharsets;

// The name when it is a charset name (exact, case-sensitive), else "matrix".
std::string_view normalizeGlyphCharset(const std::optional<std::string>& name);

// The name when it is one of the 32 behavior names, else none.
std::optional<std::string_view> knownBehaviorName(std::string_view name);
extern const std::array<std::string_view, 32> kBehaviorNames;

// A dark accent (0xFF0F172A) for a light fill (WCAG relative luminance above 0.55), else a light
// one (0xFF6EE7FF). Colours are ARGB; the low 32 bits are read.
uint32_t defaultAccentColor(int64_t fillColor);

// The width of the laid-out text (its widest line) in font sizes, handed to the behaviors.
struct TextAiLayoutMetrics {
    double widthEm = 0.0;
};

// A phase direction as a vector, y growing downwards.
struct TextAiDirectionVector {
    double dx = 0.0;
    double dy = 0.0;
};
TextAiDirectionVector directionVector(TextAiDirection direction);

// The start order a preset gives its units by default.
enum class PresetOrder { ltr, rtl, random, center };

// A preset: writes the properties it animates into `state` for a unit at progress t (0..1) of
// its phase. Pure: the same arguments give the same values.
using PresetFunction = void (*)(double t, int unitIndex, double position, TextAiDirectionVector direction,
                                TextAiUnitState& state);

struct PresetDefinition {
    PresetFunction apply = nullptr;
    double stagger = 0.0;  // default share of the phase the start times spread over
    PresetOrder order = PresetOrder::ltr;
    TextAiDirection direction = TextAiDirection::up;
};

}  // namespace orvelle
