/*
 * Supplies the stateless helpers that animated text is computed from: sine-based hashing and
 * noise, name tables with their lookups, an accent colour choice and direction vectors. The hash
 * and the noise both reduce a scaled sine to its fractional part, so their results depend on their
 * arguments alone. The name lookups return views into the tables here, not into the caller's
 * string.
 */
#include "text/model/text_ai_primitives.h"

#include <cmath>
#include <limits>

namespace orvelle {

// Flooring rather than truncating keeps negative input on the same rising ramp: -0.25 gives 0.75,
// not -0.25.
double textAiFract(double value) {
    if (!std::isfinite(value)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return value - std::floor(value);
}

double hash01(double a, double b) {
    return textAiFract(std::sin((a * 13.71 + b * 7.13) * 127.1) * 43758.5453);
}

double textAiNoise(double x) {
    if (!std::isfinite(x)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Floor also places negative x in the right cell: -0.25 lies in the cell starting at -1, with
    // f = 0.75.
    const double i = std::floor(x);
    const double f = x - i;
    // Stretches the hash of a whole number from 0..1 to -1..1.
    const auto g = [](double k) { return 2.0 * textAiFract(std::sin(k * 127.1) * 43758.5453) - 1.0; };
    // The smooth step has zero slope at f = 0 and f = 1, so neighbouring cells join without a
    // kink. At x = 2.5 it is 0.5, which gives the mean of g(2) and g(3).
    const double s = f * f * (3.0 - 2.0 * f);
    return g(i) * (1.0 - s) + g(i + 1.0) * s;
}

// The first entry doubles as the fallback of `normalizeGlyphCharset`, so "matrix" must stay at the
// front.
const std::array<ScrambleCharset, 21> scrambleCharsets = {{
    {"matrix",
     U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ0123456789Z\uFF66\uFF71\uFF73\uFF74\uFF75"
     U"\uFF76\uFF77\uFF79\uFF7A"},
    {"digits", U"0123456789"},
    {"binary", U"01"},
    {"symbols", U"!<>-_\\/[]{}=+*^?#$%&@~"},
    {"latin", U"ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"hearts", U"\u2665\u2661\u2764\u2763\U0001F495"},
    {"stars", U"\u2726\u2727\u2605\u2606\u2736\u00B7*"},
    {"snow", U"\u2744\u2745\u2746*\u00B7"},
    {"music", U"\u266A\u266B\u2669\u266C\u266D"},
    {"currency", U"$\u20AC\u00A3\u00A5\u00A2"},
    {"boom", U"!?*#@\u2731"},
    {"arrows", U"\u2190\u2192\u2191\u2193\u2197\u2198\u279C"},
    {"checks", U"\u2713\u2714\u2611"},
    {"warning", U"!\u26A0\u25B3"},
    {"weather", U"\u2600\u2601\u2602\u2603"},
    {"travel", U"\u2316\u2708\u279C\u25CE"},
    {"gaming", U"\u25C6\u25C7\u25B2\u25BC+"},
    {"science", U"\u2206\u2211\u03C0\u03BB\u03A9"},
    {"sports", U"\u25CF\u25CB\u2605#"},
    {"celebration", U"\u2726\u2605*+"},
    {"flowers", U"\u273F\u2740\u2741"},
}};

std::string_view normalizeGlyphCharset(const std::optional<std::string>& name) {
    if (name) {
        for (const ScrambleCharset& charset : scrambleCharsets) {
            if (charset.name == *name) {
                // Returning the table's view instead of one of `*name` keeps the result valid
                // after the caller's string is gone.
                return charset.name;
            }
        }
    }
    return scrambleCharsets[0].name;
}

const std::array<std::string_view, 32> kBehaviorNames = {
    "flameWaver",   "heatShimmer",   "waterFloat",    "rippleWave",     "flagRipple",    "windGust",
    "smokeDrift",   "liquidJiggle",  "bubbleWobble",  "electricJitter", "pendulumSwing", "heartbeatThump",
    "carouselSpin", "marqueeScroll", "jitterShake",   "drunkWobble",    "breatheSoft",   "floatDrift",
    "shimmerSweep", "twinkle",       "neonFlicker",   "colorCycle",     "caretBlink",    "wordHighlightCycle",
    "karaokeSweep", "markerSweep",   "underlineDraw", "wordPulse",      "rubberBounce",  "impactShake",
    "glowBreathe",  "gradientFlow"};

// Hands back the table's own view, so the result may be kept longer than the argument.
std::optional<std::string_view> knownBehaviorName(std::string_view name) {
    for (const std::string_view known : kBehaviorNames) {
        if (known == name) {
            return known;
        }
    }
    return std::nullopt;
}

namespace {

// An sRGB channel (0..255) in linear light, as WCAG 2.0 defines it.
double linearChannel(uint32_t value) {
    const double c = static_cast<double>(value) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

uint32_t defaultAccentColor(int64_t fillColor) {
    // Going through an unsigned type keeps the low bits of a negative value: -1 becomes
    // 0xFFFFFFFF, opaque white.
    const auto color = static_cast<uint32_t>(static_cast<uint64_t>(fillColor) & 0xFFFFFFFFu);
    const double luminance = 0.2126 * linearChannel((color >> 16) & 0xFFu) +
                             0.7152 * linearChannel((color >> 8) & 0xFFu) + 0.0722 * linearChannel(color & 0xFFu);
    return luminance > 0.55 ? 0xFF0F172Au : 0xFF6EE7FFu;
}

TextAiDirectionVector directionVector(TextAiDirection direction) {
    switch (direction) {
        case TextAiDirection::left:
            return {-1.0, 0.0};
        case TextAiDirection::right:
            return {1.0, 0.0};
        case TextAiDirection::up:
            return {0.0, -1.0};
        // Down shares the final return, which also gives the function a result for a value outside
        // the enum.
        case TextAiDirection::down:
            break;
    }
    return {0.0, 1.0};
}

}  // namespace orvelle
