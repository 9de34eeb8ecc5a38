/*
 * Computes the continuous motion and tint of text units and folds it into a unit's state for one
 * frame. A constant table pairs each behavior name with a sampling function, and lookups go
 * through a map built once from that table. applyBehaviors is the entry point: it turns the phase
 * into a strength, clip time and behavior settings into t and k, samples each known behavior and
 * passes the result to applyOutputs. Preset and track values must already be in the state by then,
 * because some outputs only fill gaps. The samplers remember nothing between frames, so the same
 * arguments give the same motion.
 */
#include "text/model/text_ai_behaviors.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <unordered_map>

#include "core/clamp.h"
#include "text/model/text_ai_preset_table.h"

namespace orvelle {

namespace {

using O = BehaviorOutputs;
using K = BehaviorOutputKey;
using D = std::optional<TextAiDirection>;
constexpr BehaviorUnit kChar = BehaviorUnit::char_;
constexpr BehaviorUnit kBlock = BehaviorUnit::block;

double N(double x) {
    return textAiNoise(x);
}
double L(double x) {
    return layeredNoise(x);
}
// Cuts off the negative half of a wave. A NaN passes through, because std::max returns its first
// argument when the comparison is false.
double pos(double x) {
    return std::max(x, 0.0);
}
// The remainder of x divided by p, in [0, p).
double m(double x, double p) {
    // Floors instead of truncating, so a negative x still lands in range: m(-0.5, 1) is 0.5, where
    // std::fmod would give -0.5. p must be above 0.
    return x - p * std::floor(x / p);
}

// The name views a string literal, so it stays valid for the whole run. The lambdas below capture
// nothing, which is what lets them convert to the plain function pointer in the definition.
struct BehaviorEntry {
    std::string_view name;
    BehaviorDefinition definition;
};

// In the order of the behavior names.
const BehaviorEntry kBehaviors[] = {
    {"flameWaver", {kChar, [](double t, int i, int, double, double k, D, double) {
                        // Multiplying i by a different factor in each channel moves every glyph to
                        // its own place in the noise, so neighbors don't move together. The
                        // differing time rates keep the channels of one glyph out of step. Many
                        // entries below use the same scheme.
                        O o;
                        o.set(K::tx, 0.05 * k * L(2.6 * t + 1.7 * i));
                        // The absolute value keeps the offset on the negative side, so a glyph
                        // never goes past its resting place the other way.
                        o.set(K::ty, -0.11 * k * std::fabs(L(3.4 * t + 2.3 * i)));
                        o.set(K::skewX, 6.0 * k * L(4.2 * t + 0.9 * i));
                        // pos keeps the stretch at 1 or more and the two additions below at 0 or
                        // more, since applyBehaviors only samples with a positive k.
                        o.set(K::sy, 1.0 + 0.22 * k * pos(L(5.1 * t + 3.1 * i)));
                        o.set(K::brAdd, 0.45 * k * pos(L(6.3 * t + 1.3 * i)));
                        o.set(K::glowAdd, 0.9 * k * pos(L(5.7 * t + 2.9 * i)));
                        return o;
                    }}},
    {"heatShimmer", {kChar, [](double t, int i, int, double, double k, D, double) {
                         O o;
                         o.set(K::tx, 0.018 * k * N(9.0 * t + 3.3 * i));
                         o.set(K::ty, 0.014 * k * N(8.0 * t + 5.1 * i));
                         o.set(K::skewX, 2.5 * k * L(7.0 * t + 1.1 * i));
                         return o;
                     }}},
    {"waterFloat", {kChar, [](double t, int i, int, double, double k, D, double) {
                        O o;
                        // Half regular sine and half noise: the sine carries a visible wave from
                        // glyph to glyph and the noise keeps it from repeating exactly.
                        o.set(K::ty, 0.09 * k * (0.5 * std::sin(0.9 * t + 0.9 * i) + 0.5 * L(0.55 * t + 1.4 * i)));
                        o.set(K::tx, 0.02 * k * L(0.4 * t + 2.2 * i));
                        o.set(K::rot, 2.6 * k * std::sin(0.7 * t + 0.8 * i));
                        return o;
                    }}},
    {"rippleWave", {kChar, [](double t, int, int, double u, double k, D dir, double) {
                        // c runs from 0 up to 1.5 and restarts about every 3.8 seconds of t. The
                        // next line shifts it so that the crest travels from -0.25 to 1.25, or
                        // back for a negative direction. Both ends lie a quarter outside the glyph
                        // positions 0 to 1, where g has fallen to about 0.02, so the restart
                        // hardly shows.
                        double c = 1.5 * m(0.42 * t, 1.6) / 1.6;
                        c = directionSign(dir, 1.0) > 0.0 ? c - 0.25 : 1.25 - c;
                        const double d = u - c;
                        const double g = std::exp(-(d * d) / 0.0162);
                        O o;
                        // g is a bell around the crest. It limits the fast sine to glyphs near it
                        // and also gives them a small constant shift to the negative side.
                        o.set(K::ty, -0.16 * k * g * std::sin(34.0 * d) - 0.05 * k * g);
                        o.set(K::sy, 1.0 + 0.1 * k * g);
                        return o;
                    }}},
    {"flagRipple", {kChar, [](double t, int, int, double u, double k, D, double) {
                        // With u weighted positively and t negatively, the wave moves toward
                        // higher u. The factors below grow along the text, from 0.35 to 1 for the
                        // offset and from 0.3 to 1 for the rotation, so the first glyph moves
                        // least.
                        const double a = 7.0 * u - 3.2 * t;
                        O o;
                        o.set(K::ty, 0.12 * k * (0.65 * u + 0.35) * std::sin(a));
                        o.set(K::rot, 4.0 * k * (0.7 * u + 0.3) * std::sin(a + 0.9));
                        return o;
                    }}},
    {"windGust", {kChar, [](double t, int, int, double u, double k, D dir, double) {
                      const double s = directionSign(dir, 1.0);
                      // pos has to come before the power: a negative base with the exponent 1.6
                      // would give NaN. It also leaves calm stretches between gusts, where g is 0.
                      const double g = std::pow(pos(L(0.45 * t - 0.18 * u)), 1.6);
                      O o;
                      o.set(K::skewX, 13.0 * g * k * s);
                      o.set(K::rot, 1.5 * g * k * s);
                      o.set(K::tx, 0.1 * g * k * s);
                      return o;
                  }}},
    {"smokeDrift", {kChar, [](double t, int i, int, double, double k, D, double) {
                        O o;
                        o.set(K::tx, 0.07 * k * L(0.5 * t + 1.3 * i));
                        o.set(K::ty, 0.06 * k * L(0.4 * t + 2.1 * i) - 0.02 * k);
                        // The sine is remapped to 0..1, so blur is only added, never taken away.
                        // The opacity factor below uses the same mapping and stays between 1 -
                        // 0.22 * k and 1, which is 0.34 at its lowest for k = 3.
                        o.set(K::blurAdd, 0.05 * k * (0.5 * std::sin(0.7 * t + i) + 0.5));
                        o.set(K::opMul, 1.0 - 0.22 * k * (0.5 * std::sin(0.55 * t + 0.7 * i) + 0.5));
                        o.set(K::rot, 3.0 * k * L(0.3 * t + i));
                        return o;
                    }}},
    {"liquidJiggle", {kChar, [](double t, int i, int, double, double k, D, double) {
                          // Each glyph runs a one-unit cycle, 0.13 behind its neighbor. The wobble
                          // starts at sin(0) = 0 and has decayed to about 1 percent by the end, so
                          // the restart is barely visible.
                          const double p = m(0.55 * t + 0.13 * i, 1.0);
                          const double e = 0.13 * k * std::exp(-4.5 * p) * std::sin(26.0 * p);
                          O o;
                          // The two scales move in opposite directions and add up to 2, so a glyph
                          // widens as it flattens.
                          o.set(K::sx, 1.0 + e);
                          o.set(K::sy, 1.0 - e);
                          return o;
                      }}},
    {"bubbleWobble", {kChar, [](double t, int i, int, double, double k, D, double) {
                          O o;
                          o.set(K::sx, 1.0 + 0.07 * k * L(1.3 * t + 2.2 * i));
                          o.set(K::sy, 1.0 + 0.07 * k * L(1.15 * t + 3.1 * i + 5.0));
                          o.set(K::ty, 0.05 * k * L(0.7 * t + 1.7 * i));
                          return o;
                      }}},
    {"electricJitter", {kChar, [](double t, int i, int, double, double k, D, double) {
                            // Time is cut into steps of 1/22 second of t and the noise reads only
                            // the step number, so a glyph holds one position for a whole step and
                            // then jumps.
                            const double f = std::floor(22.0 * t);
                            // A gate, either 0 or 1, chosen per glyph and step. At 0 every output
                            // below is zero, which applyOutputs takes as no change.
                            const double g = N(0.71 * f + 7.3 * i) > 0.82 ? 1.0 : 0.0;
                            O o;
                            o.set(K::tx, 0.14 * g * k * N(1.3 * f + i));
                            o.set(K::ty, 0.08 * g * k * N(2.1 * f + 3.0 * i));
                            o.set(K::brAdd, 0.9 * g * k);
                            o.set(K::glowAdd, 1.2 * g * k);
                            return o;
                        }}},
    {"pendulumSwing", {kChar, [](double t, int i, int, double, double k, D, double) {
                           O o;
                           o.set(K::rot, 9.0 * k * std::sin(1.7 * t + 0.55 * i));
                           // Takes effect only if the state has no anchorY yet; one set by the
                           // preset or a track stays.
                           o.set(K::anchorYSet, 0.0);
                           return o;
                       }}},
    {"heartbeatThump", {kBlock, [](double t, int, int, double, double k, D, double) {
                            // One cycle holds two bell-shaped beats, a stronger one at p = 0.06
                            // and a weaker one at 0.24. With k = 1 the first peaks at a scale of
                            // about 1.11 and adds about 0.18 brightness.
                            const double p = m(0.55 * t, 1.0);
                            const double a = p - 0.06;
                            const double b = p - 0.24;
                            const double beat = 0.11 * std::exp(-(a * a) / 0.00245) + 0.07 * std::exp(-(b * b) / 0.00245);
                            O o;
                            o.set(K::sx, 1.0 + beat * k);
                            o.set(K::sy, 1.0 + beat * k);
                            o.set(K::brAdd, 1.6 * beat * k);
                            return o;
                        }}},
    {"carouselSpin", {kChar, [](double t, int i, int n, double, double, D, double) {
                          O o;
                          // Glyphs are spread evenly over a full turn that takes 3 seconds of t.
                          // With 4 glyphs, glyph 1 at t = 1 stands at 120 + 90 = 210 degrees. k is
                          // not used, so the angle does not shrink as the phase fades.
                          o.set(K::rotY, m(120.0 * t + (360.0 / std::max(n, 1)) * i, 360.0));
                          return o;
                      }}},
    {"marqueeScroll", {kBlock, [](double t, int, int, double, double, D dir, double widthEm) {
                           // The travel is the text width plus 6 em. For a width of 10 em the span
                           // is 16, so the offset runs from 8 to -8 in 10 seconds of t and starts
                           // again. Without a direction the text moves left, because the fallback
                           // is -1.
                           const double span = widthEm + 6.0;
                           const double p = m(1.6 * t, span);
                           O o;
                           o.set(K::tx, directionSign(dir, -1.0) >= 0.0 ? p - span / 2.0 : span / 2.0 - p);
                           return o;
                       }}},
    {"jitterShake", {kBlock, [](double t, int, int, double, double k, D, double) {
                         O o;
                         o.set(K::tx, 0.05 * k * N(13.0 * t));
                         // The added 40, and the 80 below, read the noise far from the other
                         // channels, so the three don't start out equal at t = 0.
                         o.set(K::ty, 0.04 * k * N(15.0 * t + 40.0));
                         o.set(K::rot, 0.8 * k * N(11.0 * t + 80.0));
                         return o;
                     }}},
    {"drunkWobble", {kChar, [](double t, int i, int, double, double k, D, double) {
                         O o;
                         o.set(K::rot, 7.0 * k * L(0.8 * t + 0.7 * i));
                         o.set(K::tx, 0.04 * k * L(0.5 * t + 1.9 * i));
                         o.set(K::ty, 0.04 * k * L(0.6 * t + 2.7 * i));
                         return o;
                     }}},
    {"breatheSoft", {kBlock, [](double t, int, int, double, double k, D, double) {
                         const double v = 1.0 + 0.022 * k * std::sin(0.75 * t);
                         O o;
                         o.set(K::sx, v);
                         o.set(K::sy, v);
                         return o;
                     }}},
    {"floatDrift", {kBlock, [](double t, int, int, double, double k, D, double) {
                        O o;
                        o.set(K::tx, 0.07 * k * std::sin(0.5 * t));
                        o.set(K::ty, 0.05 * k * std::sin(0.73 * t + 1.3));
                        o.set(K::rot, 0.8 * k * std::sin(0.31 * t));
                        return o;
                    }}},
    {"shimmerSweep", {kChar, [](double t, int, int, double, double, D, double) {
                          const double p = m(0.35 * t, 1.0);
                          O o;
                          // The sheen crosses from -0.5 to 1.5 during the first 55 percent of the
                          // cycle; p = 0.275 gives 0.5. For the rest nothing is written, so the
                          // state keeps whatever sheen it has, or none.
                          if (p < 0.55) {
                              o.set(K::sheenSet, 2.0 * p / 0.55 - 0.5);
                          }
                          return o;
                      }}},
    {"twinkle", {kChar, [](double t, int i, int, double, double k, D, double) {
                     O o;
                     o.set(K::opMul, 1.0 - 0.18 * k * pos(L(1.4 * t + 5.3 * i)));
                     // Only noise above 0.6 brightens the glyph, which makes the flashes short and
                     // rare next to the slower dimming above.
                     o.set(K::brAdd, 1.4 * k * pos(L(1.8 * t + 7.7 * i) - 0.6));
                     return o;
                 }}},
    {"neonFlicker", {kBlock, [](double t, int, int, double, double k, D, double) {
                         // The level is fixed for each 1/13 second of t. Most of the logic is in
                         // e: 0 leaves the text as it is, while 0.35 and 0.75 are a weak and a
                         // strong dropout.
                         const double f = std::floor(13.0 * t);
                         double e = 0.0;
                         if (N(0.37 * f) > 0.72) {
                             e = N(1.9 * f) > 0.0 ? 0.75 : 0.35;
                         }
                         O o;
                         // With e = 0.75 and k = 1 this takes 0.75 off brightness, scales opacity
                         // by 0.8125 and takes 1.125 off glow, which applyOutputs then stops at 0.
                         o.set(K::brAdd, -e * k);
                         o.set(K::opMul, 1.0 - 0.25 * e * k);
                         o.set(K::glowAdd, -1.5 * e * k);
                         return o;
                     }}},
    {"colorCycle", {kBlock, [](double t, int, int, double, double k, D, double) {
                        O o;
                        // k multiplies the time here, not the result, so intensity sets how fast
                        // the hue turns and every strength still covers the full circle.
                        o.set(K::hueAdd, m(55.0 * t * k, 360.0));
                        return o;
                    }}},
    {"caretBlink", {kBlock, [](double t, int, int, double, double k, D, double) {
                        O o;
                        // On for the first half second of t and off for the second: floor(2t) is 0
                        // at t = 0.3 and 1 at t = 0.7.
                        o.set(K::highlightAdd, m(std::floor(2.0 * t), 2.0) == 0.0 ? k : 0.0);
                        return o;
                    }}},
    {"wordHighlightCycle", {kChar, [](double t, int, int, double u, double k, D, double) {
                                const double p = m(1.15 * t, 1.0);
                                const double d = (u - p) * (u - p);
                                O o;
                                o.set(K::accentAdd, k * std::exp(-d / 0.02));
                                o.set(K::backgroundAccentAdd, 0.65 * k * std::exp(-d / 0.0288));
                                return o;
                            }}},
    {"karaokeSweep", {kChar, [](double t, int, int, double u, double k, D, double) {
                          const double p = m(0.32 * t, 1.0);
                          O o;
                          // Glyphs the sweep has reached stay lit until p wraps. With 5 glyphs at
                          // t = 1, p is 0.32, so the ones at u = 0 and 0.25 are lit. The accent
                          // below is a bell that follows the sweep's edge instead.
                          o.set(K::highlightAdd, u <= p ? k : 0.0);
                          o.set(K::accentAdd, k * std::exp(-((u - p) * (u - p)) / 0.0128));
                          return o;
                      }}},
    {"markerSweep", {kChar, [](double t, int, int, double u, double k, D, double) {
                         const double p = m(0.35 * t, 1.0);
                         O o;
                         o.set(K::backgroundAccentAdd, k * std::exp(-((u - p) * (u - p)) / 0.0338));
                         return o;
                     }}},
    {"underlineDraw", {kBlock, [](double t, int, int, double, double k, D, double) {
                           O o;
                           o.set(K::highlightAdd, k * (0.5 * std::sin(1.2 * t) + 0.5));
                           return o;
                       }}},
    {"wordPulse", {kChar, [](double t, int, int, double u, double k, D, double) {
                       // A wave one text length long that moves toward higher u. Cutting its
                       // negative half leaves the glyphs there at rest, with scale 1 and no
                       // accent.
                       const double s = pos(std::sin(2.2 * t - 2.0 * std::numbers::pi * u));
                       O o;
                       o.set(K::sx, 1.0 + 0.08 * s * k);
                       o.set(K::sy, 1.0 + 0.08 * s * k);
                       o.set(K::accentAdd, s * k);
                       return o;
                   }}},
    {"rubberBounce", {kChar, [](double t, int, int, double u, double k, D, double) {
                          // The plus sign before u sends this wave toward lower u, opposite to
                          // wordPulse. Height and width change against each other, the width by
                          // less.
                          const double s = std::sin(2.4 * t + 2.0 * std::numbers::pi * u);
                          O o;
                          o.set(K::sy, 1.0 + 0.08 * s * k);
                          o.set(K::sx, 1.0 - 0.045 * s * k);
                          return o;
                      }}},
    {"impactShake", {kBlock, [](double t, int, int, double, double k, D, double) {
                         // A shake every 2.4 seconds of t. By the end of a cycle the decay is
                         // about e^-12, and both sines start at 0, so the next hit begins from
                         // rest without a jump.
                         const double p = m(t, 2.4);
                         const double e = std::exp(-5.0 * p);
                         O o;
                         o.set(K::tx, 0.12 * k * e * std::sin(42.0 * p));
                         o.set(K::rot, 2.0 * k * e * std::sin(31.0 * p));
                         return o;
                     }}},
    {"glowBreathe", {kBlock, [](double t, int, int, double, double k, D, double) {
                         O o;
                         o.set(K::glowAdd, k * (0.5 * std::sin(1.2 * t) + 0.5));
                         return o;
                     }}},
    {"gradientFlow", {kBlock, [](double t, int, int, double, double, D, double) {
                          O o;
                          // Runs from -1 up to 2 over 12 seconds of t, then restarts. k is not
                          // used, so intensity does not change the range.
                          o.set(K::gradientAdd, m(0.25 * t, 3.0) - 1.0);
                          return o;
                      }}},
};

}  // namespace

const std::unordered_map<std::string_view, BehaviorDefinition>& behaviorImplementations() {
    static const std::unordered_map<std::string_view, BehaviorDefinition> table = [] {
        std::unordered_map<std::string_view, BehaviorDefinition> built;
        for (const BehaviorEntry& entry : kBehaviors) {
            // emplace keeps the first entry if a name occurs twice. The keys view the table's
            // literals, so no string is copied.
            built.emplace(entry.name, entry.definition);
        }
        return built;
    }();
    return table;
}

namespace {

// The property each output key changes, in key order.
constexpr TextAiProperty kKeyProperty[kBehaviorOutputKeyCount] = {
    TextAiProperty::translateXEm,
    TextAiProperty::translateYEm,
    TextAiProperty::rotationDeg,
    TextAiProperty::rotateYDeg,
    TextAiProperty::skewXDeg,
    TextAiProperty::scaleX,
    TextAiProperty::scaleY,
    TextAiProperty::opacity,
    TextAiProperty::brightness,
    TextAiProperty::glowBoost,
    TextAiProperty::blurEm,
    TextAiProperty::hueShiftDeg,
    TextAiProperty::accentMix,
    TextAiProperty::backgroundAccentMix,
    TextAiProperty::highlightProgress,
    TextAiProperty::gradientOffset,
    TextAiProperty::sheen,
    TextAiProperty::anchorY,
};

// One behavior's outputs onto the state: offsets and tints add (a zero leaves the property as it
// is, absent included), factors multiply, glow never drops below 0, and sheen and anchorY only
// fill in what the preset and tracks left open.
void applyOutputs(const BehaviorOutputs& out, TextAiUnitState& state) {
    // The enum, kKeyProperty and kBehaviorOutputKeyCount must change together, since the key's
    // number indexes both the outputs and the property array. A row left out at the end of the
    // array would still compile and silently map to the zero-valued property.
    for (int k = 0; k < kBehaviorOutputKeyCount; ++k) {
        const auto key = static_cast<BehaviorOutputKey>(k);
        if (!out.has(key)) {
            continue;
        }
        const double v = out.valueOf(key);
        const TextAiProperty property = kKeyProperty[k];
        switch (key) {
            case K::sx:
            case K::sy:
            case K::opMul:
                state.multiply(property, v);
                break;
            case K::brAdd:
                if (v != 0.0) {
                    // Brightness is counted from 1 when the state has none, so adding 0.45 gives
                    // 1.45; the offsets in the default case count from 0.
                    state.add(property, v, 1.0);
                }
                break;
            case K::glowAdd:
                if (v != 0.0) {
                    // A NaN sum is not stored: max(0, NaN) would quietly give 0.
                    const double sum = state.valueOf(property, 0.0) + v;
                    // An infinite sum is dropped as well, and the glow keeps its earlier value.
                    if (std::isfinite(sum)) {
                        // The floor is applied after each behavior, so list order matters. From a
                        // glow of 0.3, -1.125 and then +0.9 ends at 0.9, while the reverse order
                        // ends at 0.075.
                        state.set(property, std::max(0.0, sum));
                    }
                }
                break;
            case K::sheenSet:
            case K::anchorYSet:
                // Among several behaviors that set the same property, the first in the list wins,
                // because the later ones find it already present.
                if (!state.has(property)) {
                    state.set(property, v);
                }
                break;
            default:
                if (v != 0.0) {
                    state.add(property, v, 0.0);
                }
                break;
        }
    }
}

// How strongly behaviors act in this frame: rising through the in phase, full in the loop,
// falling through the out phase.
double phaseEnvelope(const TextAiFramePhase& framePhase) {
    switch (framePhase.phase) {
        case TextAiRenderPhase::inPhase:
            // Only the upper end is limited here. A negative or NaN progress comes through and is
            // rejected by the threshold test in applyBehaviors.
            return std::min(framePhase.progress, 1.0);
        case TextAiRenderPhase::loop:
            return 1.0;
        case TextAiRenderPhase::outPhase:
            break;
    }
    // A quarter of the way through the out phase gives 0.75; progress past 1 gives 0.
    return std::max(1.0 - framePhase.progress, 0.0);
}

}  // namespace

const BehaviorDefinition* behaviorImplementation(std::string_view name) {
    const auto& table = behaviorImplementations();
    const auto found = table.find(name);
    // The pointer leads into the shared table, which is never changed after it is built, so
    // callers may keep it and must not free it.
    return found == table.end() ? nullptr : &found->second;
}

// The fallback lets each behavior pick its own default: marqueeScroll passes -1, rippleWave and
// windGust pass 1.
double directionSign(std::optional<TextAiDirection> dir, double fallback) {
    if (!dir) {
        return fallback;
    }
    switch (*dir) {
        case TextAiDirection::left:
        case TextAiDirection::up:
            return -1.0;
        case TextAiDirection::right:
        case TextAiDirection::down:
            break;
    }
    return 1.0;
}

void applyBehaviors(const std::vector<TextAiBehavior>& behaviors, TextAiUnitState& state,
                    const TextAiFramePhase& framePhase, int glyphIndex, int glyphCount,
                    const TextAiLayoutMetrics& metrics) {
    if (behaviors.empty()) {
        return;
    }
    const double envelope = phaseEnvelope(framePhase);
    // Written as a negated comparison so that NaN also returns here; envelope <= 0.001 would let
    // it through.
    if (!(envelope > 0.001)) {
        return;
    }
    const int glyphs = std::max(1, glyphCount);
    // Spreads the glyphs over 0 to 1: index 2 of 5 gives 2 / 4 = 0.5. A single glyph gets 0, which
    // avoids dividing by zero.
    const double glyphPosition = glyphs >= 2 ? static_cast<double>(glyphIndex) / (glyphs - 1) : 0.0;
    for (const TextAiBehavior& behavior : behaviors) {
        // The table holds exactly the names knownBehaviorName accepts; any other name is skipped.
        const BehaviorDefinition* definition = behaviorImplementation(behavior.name());
        if (definition == nullptr) {
            continue;
        }
        // Uses clip time, not phase progress, so the motion runs on without a jump when the phase
        // changes. A clip time of 1500 ms at speed 2 gives t = 3.
        const double t = framePhase.clipMs / 1000.0 * clampDouble(behavior.speed(), 0.1, 6.0);
        // Intensity is limited before the envelope is applied: 5 becomes 3, and halfway through
        // the in phase k is 1.5.
        const double k = clampDouble(behavior.intensity(), 0.0, 3.0) * envelope;
        // Samplers that ignore k, such as carouselSpin and gradientFlow, are switched rather than
        // faded by this test: they act in full once k passes the threshold.
        if (!(k > 0.001)) {
            continue;
        }
        const bool perChar = definition->unit == BehaviorUnit::char_;
        const BehaviorOutputs out =
            definition->sample(t, perChar ? glyphIndex : 0, perChar ? glyphs : 1, perChar ? glyphPosition : 0.0, k,
                               behavior.direction(), metrics.widthEm);
        // Applied before the next behavior is sampled, so each one builds on the state its
        // predecessors left.
        applyOutputs(out, state);
    }
}

}  // namespace orvelle
