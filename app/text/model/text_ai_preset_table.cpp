/*
 * Holds the formulas that turn a unit's progress into property values, one small function per
 * named entrance or exit, each stored with the preset's defaults. The caller works out t for the
 * unit first, then calls the function with t, the unit's index, its 0..1 position and a direction
 * vector, and the function writes into the state it is given. The functions capture nothing, so
 * variation between units has to come from the index or the position. Both lists are gathered into
 * one map on the first lookup, and presetImplementation hands out pointers into it.
 */
#include "text/model/text_ai_preset_table.h"

#include <algorithm>
#include <numbers>
#include <cmath>
#include <unordered_map>

#include "text/model/text_easing.h"

namespace orvelle {

namespace {

using P = TextAiProperty;
using S = TextAiUnitState;
using V = TextAiDirectionVector;

// Caps a ramp that is meant to finish early: min1(2.5 * t) is full from t = 0.4 on.
double min1(double x) {
    return std::min(x, 1.0);
}
double positive(double x) {
    return std::max(x, 0.0);
}
// Gives the exits their slow start: at t = 0.5 only 0.125 of the change has happened.
double cube(double x) {
    return x * x * x;
}
// A bell curve that peaks at 1 when t = c and has fallen to about 0.61 at a distance s, for brief
// accents such as a squash or a flash. s must not be 0.
double gaussBump(double t, double c, double s) {
    const double d = t - c;
    return std::exp(-(d * d) / (2.0 * s * s));
}
double noise(double x) {
    return textAiNoise(x);
}

// The name is a view of a string literal, so it stays valid when the map uses it as its key.
struct PresetEntry {
    std::string_view name;
    PresetDefinition definition;
};

constexpr TextAiDirection kUp = TextAiDirection::up;
constexpr TextAiDirection kLeft = TextAiDirection::left;
constexpr TextAiDirection kRight = TextAiDirection::right;
constexpr PresetOrder kLtr = PresetOrder::ltr;
constexpr PresetOrder kRtl = PresetOrder::rtl;
constexpr PresetOrder kRandom = PresetOrder::random;
constexpr PresetOrder kCenter = PresetOrder::center;

// Entrances: t runs from the start of the entrance (0) to the unit at rest (1).
const PresetEntry kEntrances[] = {
    {"fadeIn", {[](double t, int, double, V, S& s) { s.set(P::opacity, easeInOutCubic(t)); }, 0, kLtr, kUp}},
    {"dissolveIn", {[](double t, int, double, V, S& s) { s.set(P::opacity, easeOutCubic(t)); }, 0.55, kRandom, kUp}},
    {"blurFadeIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::opacity, easeOutCubic(t));
          s.set(P::blurEm, 0.25 * (1.0 - easeOutCubic(t)));
      },
      0, kLtr, kUp}},
    {"irisIn", {[](double t, int, double, V, S& s) { s.set(P::iris, easeOutCubic(t)); }, 0, kLtr, kUp}},
    {"centerWipeIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::iris, easeInOutCubic(t));
          s.set(P::opacity, t);
      },
      0, kLtr, kUp}},
    {"wipeIn",
     {[](double t, int, double, V d, S& s) { s.set(d.dy != 0.0 ? P::revealY : P::reveal, easeInOutCubic(t)); }, 0, kLtr,
      kLeft}},
    {"gradientWipeIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::reveal, easeInOutCubic(t));
          // Full opacity is reached at t = 0.5, when the wipe is halfway.
          s.set(P::opacity, min1(2.0 * t));
      },
      0, kLtr, kRight}},
    {"shineWipeIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::reveal, easeInOutCubic(t));
          // Runs from -0.35 to 1.35, so the sheen starts and ends outside 0..1 and passes 0.5 at
          // half time.
          s.set(P::sheen, 1.7 * easeInOutCubic(t) - 0.35);
          s.set(P::glowBoost, 0.4 * (1.0 - t));
      },
      0, kLtr, kUp}},
    {"pixelResolveIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::opacity, t);
          s.set(P::pixelation, 1.0 - t);
      },
      0.25, kLtr, kUp}},
    {"typeOnIn",
     {[](double t, int, double, V, S& s) {
          // Opacity is only a switch that hides a unit that has not started; the gradual part is
          // revealLocal.
          s.set(P::opacity, t > 0.0 ? 1.0 : 0.0);
          s.set(P::revealLocal, t);
      },
      0.7, kLtr, kUp}},
    {"drawOnIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::revealLocal, easeInOutCubic(t));
          s.set(P::opacity, t > 0.001 ? 1.0 : 0.0);
      },
      0.65, kLtr, kUp}},
    {"laserEtchIn",
     {[](double t, int, double, V, S& s) {
          // Half a sine wave: 0 at both ends and 1 at t = 0.5, where brightness reaches 2.7. min1
          // keeps the sine from going negative should t pass 1.
          const double k = std::sin(std::numbers::pi * min1(t));
          s.set(P::revealLocal, t);
          s.set(P::opacity, t > 0.001 ? 1.0 : 0.0);
          s.set(P::brightness, 1.0 + 1.7 * k);
          s.set(P::glowBoost, 1.6 * k);
      },
      0.7, kLtr, kUp}},
    {"glowBloomIn",
     {[](double t, int, double, V, S& s) {
          // Glow, extra brightness and blur all scale with 1 - x, so they are gone exactly when
          // opacity is full.
          const double x = easeOutCubic(t);
          s.set(P::opacity, x);
          s.set(P::glowBoost, 2.6 * (1.0 - x));
          s.set(P::brightness, 1.0 + 1.4 * (1.0 - x));
          s.set(P::blurEm, 0.07 * (1.0 - x));
      },
      0.1, kCenter, kUp}},
    {"flickerIn",
     {[](double t, int i, double, V, S& s) {
          double k = 1.0;
          // The flicker stops after 0.78, so the unit settles at full opacity instead of 0.95 or
          // 0.08.
          if (!(t > 0.78)) {
              // The floor holds each noise sample for 1/15 of the progress, which makes it blink
              // instead of shimmer. The index shifts the sample so that units blink apart: t = 0.5
              // and i = 2 sample at 7.6.
              k = noise(std::floor(15.0 * t) + 0.3 * i) > -0.2 ? 0.95 : 0.08;
          }
          s.set(P::opacity, k * min1(2.0 * t));
      },
      0, kLtr, kUp}},
    {"riseIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::opacity, easeOutCubic(t));
          s.set(P::translateYEm, 0.7 * (1.0 - easeOutCubic(t)));
      },
      0.15, kLtr, kUp}},
    {"slideIn",
     {[](double t, int, double, V d, S& s) {
          const double w = 1.0 - easeOutCubic(t);
          // Starts 3 em out along d and closes in to 0; motionBlurIn starts on the opposite side
          // because its factor is negative.
          s.set(P::translateXEm, 3.0 * d.dx * w);
          s.set(P::translateYEm, 3.0 * d.dy * w);
          s.set(P::opacity, min1(2.5 * t));
      },
      0.3, kLtr, kLeft}},
    {"motionBlurIn",
     {[](double t, int, double, V d, S& s) {
          const double w = 1.0 - easeOutCubic(t);
          s.set(P::translateXEm, -2.0 * d.dx * w);
          s.set(P::translateYEm, -2.0 * d.dy * w);
          s.set(P::blurEm, 0.22 * (1.0 - t));
          s.set(P::opacity, t);
      },
      0.2, kLtr, kLeft}},
    {"splitIn",
     {[](double t, int, double p, V, S& s) {
          // The position in the text picks the side: of five units the first two come from the
          // negative side and the other three from the positive. A lone unit has position 0 and
          // takes the negative side.
          const double side = p >= 0.5 ? 1.0 : -1.0;
          s.set(P::translateXEm, 2.6 * side * (1.0 - easeOutCubic(t)));
          s.set(P::opacity, min1(2.2 * t));
      },
      0, kLtr, kUp}},
    {"blindsIn",
     {[](double t, int i, double, V, S& s) {
          // Neighbours come from opposite sides: even indexes from the positive one, odd from the
          // negative.
          const double side = i % 2 != 0 ? -1.0 : 1.0;
          s.set(P::translateYEm, 1.3 * side * (1.0 - easeOutCubic(t)));
          s.set(P::opacity, min1(2.2 * t));
      },
      0.2, kLtr, kUp}},
    {"maskRiseIn",
     {[](double t, int, double, V, S& s) {
          // The offset and the reveal share one ease, so the unit is fully uncovered just as it
          // arrives.
          s.set(P::translateYEm, 0.8 * (1.0 - easeOutCubic(t)));
          s.set(P::revealY, easeOutCubic(t));
          s.set(P::opacity, t);
      },
      0.25, kLtr, kUp}},
    {"lineFadeIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::opacity, easeInOutCubic(t));
          s.set(P::translateYEm, 0.35 * (1.0 - easeOutCubic(t)));
      },
      0.45, kLtr, kUp}},
    {"trackingIn",
     {[](double t, int, double, V, S& s) {
          // The extra spacing closes from 0.45 em to 0, so the text ends at its normal width.
          s.set(P::letterSpacingEm, 0.45 * (1.0 - easeOutCubic(t)));
          s.set(P::opacity, easeInOutCubic(t));
      },
      0, kLtr, kUp}},
    {"condenseIn",
     {[](double t, int, double, V, S& s) {
          const double x = easeOutCubic(t);
          s.set(P::opacity, x);
          s.set(P::blurEm, 0.3 * (1.0 - x));
          s.set(P::letterSpacingEm, 0.35 * (1.0 - x));
          s.set(P::translateYEm, 0.15 * (1.0 - x));
      },
      0, kLtr, kUp}},
    {"unfurlIn",
     {[](double t, int, double, V, S& s) {
          // The arc and the offset both scale with w, so the text is straight and in place at t =
          // 1.
          const double w = 1.0 - easeOutCubic(t);
          s.set(P::arcDeg, 70.0 * w);
          s.set(P::translateYEm, 0.4 * w);
          s.set(P::opacity, min1(2.0 * t));
      },
      0, kLtr, kUp}},
    {"pushIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::scale, 0.86 + 0.14 * easeOutCubic(t));
          s.set(P::opacity, easeOutCubic(t));
      },
      0, kLtr, kUp}},
    {"popIn",
     {[](double t, int, double, V, S& s) {
          // The ease starts at 0; the floor of 0.01 keeps the scale positive there.
          s.set(P::scale, std::max(easeBackOut(t), 0.01));
          s.set(P::opacity, min1(4.0 * t));
      },
      0.25, kCenter, kUp}},
    {"zoomBlurIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::scale, 0.35 + 0.65 * easeOutCubic(t));
          s.set(P::blurEm, 0.35 * (1.0 - t));
          s.set(P::opacity, t);
      },
      0, kLtr, kUp}},
    {"spinIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::rotationDeg, 300.0 * (1.0 - easeOutCubic(t)));
          s.set(P::scale, 0.15 + 0.85 * easeOutCubic(t));
          s.set(P::opacity, min1(2.5 * t));
      },
      0.2, kLtr, kUp}},
    {"flipIn",
     {[](double t, int, double, V, S& s) {
          // The back ease overshoots 1 before settling, so the unit tips a little past flat and
          // returns.
          s.set(P::rotateXDeg, 90.0 * (1.0 - easeBackOut(t)));
          s.set(P::opacity, min1(2.5 * t));
      },
      0.35, kLtr, kUp}},
    {"flipYIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::rotateYDeg, 90.0 * (1.0 - easeBackOut(t)));
          s.set(P::opacity, min1(2.5 * t));
      },
      0.4, kLtr, kUp}},
    {"rollIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::translateYEm, 1.2 * (1.0 - easeBackOut(t)));
          // The tilt unwinds linearly while the offset overshoots, so the two do not move in step.
          s.set(P::rotateXDeg, -70.0 * (1.0 - t));
          s.set(P::opacity, t);
      },
      0.35, kLtr, kUp}},
    {"swingIn",
     {[](double t, int i, double, V, S& s) {
          s.set(P::anchorY, 0.0);
          // A swing that dies out: unit 0 starts at 80 degrees, and the power brings the angle to
          // 0 at t = 1 whatever the cosine is then. The index shifts the phase so that neighbours
          // do not swing together. t must not exceed 1, since a negative base with the exponent
          // 1.6 gives NaN.
          s.set(P::rotationDeg, 80.0 * std::pow(1.0 - t, 1.6) * std::cos(9.0 * t + 0.4 * i));
          s.set(P::opacity, min1(3.0 * t));
      },
      0.25, kLtr, kUp}},
    {"stampIn",
     {[](double t, int, double, V, S& s) {
          // The stamp has landed by t = 0.83, going from scale 1.9 to 1.0.
          const double d = easeOutCubic(min1(1.2 * t));
          s.set(P::scale, 1.9 - 0.9 * d);
          s.set(P::rotationDeg, -6.0 * (1.0 - d));
          s.set(P::translateYEm, 0.06 * gaussBump(t, 0.6, 0.07));
          s.set(P::opacity, min1(3.0 * t));
      },
      0, kLtr, kUp}},
    {"slamIn",
     {[](double t, int, double, V, S& s) {
          // The fall ends at t = 0.77, with the scale going from 3.4 to 1. Cubing makes it speed
          // up on the way: at t = 0.5 the scale is still about 2.74.
          const double a = min1(1.3 * t);
          s.set(P::scale, 1.0 + 2.4 * (1.0 - cube(a)));
          s.set(P::blurEm, 0.08 * (1.0 - a));
          // The shake is confined to a short window around t = 0.55 by the bump; the noise alone
          // would run through the whole entrance.
          s.set(P::translateYEm, 0.12 * gaussBump(t, 0.55, 0.09) * noise(46.0 * t));
          s.set(P::opacity, min1(6.0 * t));
      },
      0, kLtr, kUp}},
    {"wordPunchIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::opacity, min1(3.0 * t));
          s.set(P::scale, 0.45 + 0.55 * easeBackOut(t));
          // The glow is gone from t = 0.5 on, well before the scale settles.
          s.set(P::glowBoost, positive(1.0 - 2.0 * t));
      },
      0.45, kLtr, kUp}},
    // The word swap is evaluated by the unit state itself; the entry carries only its defaults.
    {"wordSwapPopIn", {[](double, int, double, V, S&) {}, 0.5, kLtr, kUp}},
    {"bounceIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::translateYEm, -2.4 * (1.0 - easeBounceOut(t)));
          // The bounce ease first touches its end value near t = 0.36, so this squash, deepest at
          // 0.4 with a height of 0.8, follows the first landing.
          s.set(P::scaleY, 1.0 - 0.2 * gaussBump(t, 0.4, 0.05));
          s.set(P::opacity, min1(4.0 * t));
      },
      0.3, kLtr, kUp}},
    {"gravityDropIn",
     {[](double t, int, double, V, S& s) {
          s.set(P::translateYEm, -3.0 * (1.0 - easeBounceOut(t)));
          s.set(P::opacity, min1(5.0 * t));
      },
      0.3, kLtr, kUp}},
    {"splashIn",
     {[](double t, int, double, V, S& s) {
          // One value drives both axes, so the unit widens as it flattens: 1.3 by 0.7 at t = 0.42.
          const double w = 0.3 * gaussBump(t, 0.42, 0.06);
          s.set(P::translateYEm, -2.3 * (1.0 - easeBounceOut(t)));
          s.set(P::scaleX, 1.0 + w);
          s.set(P::scaleY, 1.0 - w);
          s.set(P::opacity, min1(4.0 * t));
      },
      0.25, kLtr, kUp}},
    {"burnIn",
     {[](double t, int i, double, V, S& s) {
          // The share of the entrance still to go. The fire, glow, stretch and wobble below are
          // multiplied by it, so none is left at rest.
          const double u = 1.0 - easeOutCubic(t);
          s.set(P::opacity, min1(1.8 * t));
          s.set(P::fireTint, u);
          s.set(P::brightness, 1.0 + 1.2 * u);
          s.set(P::glowBoost, 1.8 * u);
          s.set(P::translateYEm, 0.35 * u);
          s.set(P::scaleY, 1.0 + 0.22 * u);
          s.set(P::translateXEm, 0.08 * u * layeredNoise(6.0 * t + i));
          s.set(P::blurEm, 0.05 * u);
      },
      0.35, kLtr, kUp}},
    {"smokeIn",
     {[](double t, int i, double, V, S& s) {
          const double u = 1.0 - easeOutCubic(t);
          s.set(P::opacity, easeOutCubic(t));
          s.set(P::blurEm, 0.32 * u);
          s.set(P::translateYEm, 0.3 * u);
          s.set(P::translateXEm, 0.18 * u * layeredNoise(3.1 * i + 2.0 * t));
          // The noise here depends on the index alone, so a unit keeps one lean that fades away,
          // while its sideways drift also changes with t.
          s.set(P::rotationDeg, 7.0 * u * layeredNoise(1.7 * i));
      },
      0.3, kRandom, kUp}},
    {"freezeIn",
     {[](double t, int, double, V, S& s) {
          const double b = easeOutCubic(t);
          s.set(P::opacity, min1(3.0 * t));
          s.set(P::scale, 1.1 - 0.1 * b);
          s.set(P::blurEm, 0.12 * (1.0 - b));
          // A flash to brightness 1.9 at t = 0.8, once the blur is almost gone.
          s.set(P::brightness, 1.0 + 0.9 * gaussBump(t, 0.8, 0.09));
          // The sheen is left unset until t = 0.65, then sweeps from -0.4 to 1.4 in the time that
          // remains.
          if (t > 0.65) {
              s.set(P::sheen, 1.8 * (t - 0.65) / 0.35 - 0.4);
          }
      },
      0.2, kLtr, kUp}},
    {"electricIn",
     {[](double t, int i, double, V, S& s) {
          double k = 1.0;
          // Past 0.82 the sparking stops and k stays 1, so the unit ends steady.
          if (!(t > 0.82)) {
              k = noise(std::floor(24.0 * t) + 5.1 * i) > -0.1 ? 1.0 : 0.12;
          }
          s.set(P::opacity, k * min1(4.0 * t));
          // k also scales brightness and glow, so a dark step dims all three at once.
          s.set(P::brightness, 1.0 + 1.2 * k * (1.0 - t));
          s.set(P::glowBoost, 1.6 * k * (1.0 - t));
          s.set(P::translateXEm, 0.1 * (1.0 - t) * noise(std::floor(30.0 * t) + i));
      },
      0.15, kRandom, kUp}},
    {"glitchIn",
     {[](double t, int i, double, V, S& s) {
          // Numbers the progress in steps of 1/11; the noise below reads f, so the jumps hold
          // between steps.
          const double f = std::floor(11.0 * t);
          // Writes the resting values outright for the end. Without it the offsets would still be
          // noisy just after 0.85 and the opacity could stay at 0.2.
          if (t > 0.85) {
              s.set(P::opacity, 1.0);
              s.set(P::translateXEm, 0.0);
              s.set(P::hueShiftDeg, 0.0);
              s.set(P::scaleX, 1.0);
              return;
          }
          s.set(P::opacity, noise(f + 3.0 * i) > -0.3 ? 1.0 : 0.2);
          s.set(P::translateXEm, 0.22 * (1.0 - t) * noise(1.3 * f + 2.0 * i));
          s.set(P::hueShiftDeg, 50.0 * (1.0 - t) * noise(2.1 * f + i));
          s.set(P::scaleX, 1.0 + 0.12 * (1.0 - t) * noise(0.7 * f));
      },
      0.1, kRandom, kUp}},
    {"decodeIn",
     {[](double t, int, double, V, S& s) {
          // Rounds the progress down to sixths so that the scramble drops in steps: t = 0.5 gives
          // 0.5, t = 0.6 still gives 0.5, and only t = 1 gives 0.
          const double k = std::floor(6.0 * t) / 6.0;
          s.set(P::scramble, 1.0 - k);
          s.set(P::brightness, 1.0 + 1.3 * (1.0 - k));
          s.set(P::opacity, min1(2.5 * t));
      },
      0.4, kLtr, kUp}},
};

// Exits: t runs from the unit at rest (0) to the end of the exit (1); v = t³.
const PresetEntry kExits[] = {
    {"fadeOut", {[](double t, int, double, V, S& s) { s.set(P::opacity, 1.0 - easeInOutCubic(t)); }, 0, kLtr, kUp}},
    {"dissolveOut", {[](double t, int, double, V, S& s) { s.set(P::opacity, 1.0 - cube(t)); }, 0.55, kRandom, kUp}},
    {"blurFadeOut",
     {[](double t, int, double, V, S& s) {
          // With the cube the unit keeps 0.875 of its opacity at half time, so most of the fade
          // falls near the end.
          s.set(P::opacity, 1.0 - cube(t));
          s.set(P::blurEm, 0.25 * cube(t));
      },
      0, kLtr, kUp}},
    {"irisOut", {[](double t, int, double, V, S& s) { s.set(P::iris, 1.0 - cube(t)); }, 0, kLtr, kUp}},
    {"centerWipeOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::iris, 1.0 - easeInOutCubic(t));
          s.set(P::opacity, 1.0 - t);
      },
      0, kLtr, kUp}},
    {"wipeOut",
     {[](double t, int, double, V d, S& s) { s.set(d.dy != 0.0 ? P::revealY : P::reveal, 1.0 - easeInOutCubic(t)); }, 0,
      kLtr, kLeft}},
    {"gradientWipeOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::reveal, 1.0 - easeInOutCubic(t));
          s.set(P::opacity, 1.0 - t);
      },
      0, kLtr, kUp}},
    {"pixelDissolveOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::opacity, 1.0 - t);
          s.set(P::pixelation, t);
      },
      0.25, kRandom, kUp}},
    {"typeOffOut",
     {[](double t, int, double, V, S& s) {
          // The unit stays opaque until the very end and is taken away by revealLocal, the reverse
          // of typeOnIn.
          s.set(P::opacity, t < 1.0 ? 1.0 : 0.0);
          s.set(P::revealLocal, 1.0 - t);
      },
      0.7, kRtl, kUp}},
    {"eraseOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::revealLocal, 1.0 - easeInOutCubic(t));
          // Brightens while being erased, up to 1.9 at t = 0.5, and is back to normal at both
          // ends.
          s.set(P::brightness, 1.0 + 0.9 * std::sin(std::numbers::pi * t));
          s.set(P::opacity, t < 0.995 ? 1.0 : 0.0);
      },
      0.6, kRtl, kUp}},
    {"glowFadeOut",
     {[](double t, int, double, V, S& s) {
          const double v = cube(t);
          s.set(P::opacity, 1.0 - v);
          s.set(P::glowBoost, 2.6 * v);
          s.set(P::brightness, 1.0 + 1.5 * v);
          s.set(P::blurEm, 0.07 * v);
      },
      0.1, kCenter, kUp}},
    {"flickerOut",
     {[](double t, int i, double, V, S& s) {
          double k = 1.0;
          if (!(t < 0.2)) {
              // The threshold climbs from -0.42 at t = 0.2 to 0.7 at t = 1, so dark steps become
              // more frequent as the exit goes on. Below 0.2 the unit does not flicker, which
              // keeps the start calm.
              k = noise(std::floor(15.0 * t) + 0.3 * i) > 1.4 * t - 0.7 ? 0.95 : 0.08;
          }
          s.set(P::opacity, k * (1.0 - 0.8 * cube(t)));
      },
      0, kLtr, kUp}},
    {"sinkOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::translateYEm, 0.7 * cube(t));
          s.set(P::opacity, 1.0 - cube(t));
      },
      0.15, kLtr, kUp}},
    {"slideOut",
     {[](double t, int, double, V d, S& s) {
          s.set(P::translateXEm, 3.0 * d.dx * cube(t));
          s.set(P::translateYEm, 3.0 * d.dy * cube(t));
          // The unit moves at full opacity until t = 0.4 and then fades evenly: 0.5 at t = 0.7.
          s.set(P::opacity, 1.0 - positive(t - 0.4) / 0.6);
      },
      0.3, kLtr, kRight}},
    {"motionBlurOut",
     {[](double t, int, double, V d, S& s) {
          s.set(P::translateXEm, 2.0 * d.dx * cube(t));
          s.set(P::translateYEm, 2.0 * d.dy * cube(t));
          s.set(P::blurEm, 0.22 * t);
          s.set(P::opacity, 1.0 - t);
      },
      0.2, kLtr, kRight}},
    {"splitOut",
     {[](double t, int, double p, V, S& s) {
          // The same split by position as in splitIn, so a unit leaves on the side it came from.
          const double side = p >= 0.5 ? 1.0 : -1.0;
          s.set(P::translateXEm, 3.0 * side * cube(t));
          s.set(P::opacity, 1.0 - cube(t));
      },
      0, kLtr, kUp}},
    {"maskSinkOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::translateYEm, 0.8 * cube(t));
          s.set(P::revealY, 1.0 - cube(t));
          s.set(P::opacity, 1.0 - t);
      },
      0.25, kLtr, kUp}},
    {"lineFadeOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::opacity, 1.0 - easeInOutCubic(t));
          s.set(P::translateYEm, -0.35 * cube(t));
      },
      0.45, kLtr, kUp}},
    {"trackingOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::letterSpacingEm, 0.45 * cube(t));
          s.set(P::opacity, 1.0 - easeInOutCubic(t));
      },
      0, kLtr, kUp}},
    {"curlOut",
     {[](double t, int, double, V, S& s) {
          const double v = cube(t);
          s.set(P::arcDeg, -65.0 * v);
          s.set(P::rotationDeg, 8.0 * v);
          s.set(P::translateYEm, 0.5 * v);
          s.set(P::opacity, 1.0 - v);
      },
      0, kLtr, kUp}},
    {"evaporateOut",
     {[](double t, int, double, V, S& s) {
          const double v = cube(t);
          // The drift uses an ease that starts fast while the fade uses v, so at t = 0.5 the unit
          // has moved about 0.79 em but keeps 0.875 of its opacity.
          s.set(P::translateYEm, -0.9 * easeOutCubic(t));
          s.set(P::blurEm, 0.3 * v);
          s.set(P::letterSpacingEm, 0.25 * v);
          s.set(P::opacity, 1.0 - v);
      },
      0.3, kLtr, kUp}},
    {"popOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::scale, 1.0 + 0.4 * cube(t));
          // Cuts out instead of fading, at a scale of about 1.25.
          s.set(P::opacity, t > 0.86 ? 0.0 : 1.0);
      },
      0.15, kCenter, kUp}},
    {"zoomBlurOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::scale, 1.0 + 0.8 * cube(t));
          s.set(P::blurEm, 0.35 * t);
          s.set(P::opacity, 1.0 - t);
      },
      0, kLtr, kUp}},
    {"spinOut",
     {[](double t, int, double, V, S& s) {
          const double v = cube(t);
          s.set(P::rotationDeg, 300.0 * v);
          s.set(P::scale, 1.0 - 0.85 * v);
          s.set(P::opacity, 1.0 - v);
      },
      0.2, kLtr, kUp}},
    {"flipOut",
     {[](double t, int, double, V, S& s) {
          // Goes from 0 to -90 where flipIn goes from 90 to 0, so the exit carries the same turn
          // onward. flipYOut instead turns back to the angle its entrance began at.
          s.set(P::rotateXDeg, -90.0 * cube(t));
          s.set(P::opacity, 1.0 - positive(t - 0.6) / 0.4);
      },
      0.35, kLtr, kUp}},
    {"flipYOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::rotateYDeg, 90.0 * cube(t));
          s.set(P::opacity, 1.0 - positive(t - 0.6) / 0.4);
      },
      0.4, kLtr, kUp}},
    {"rollOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::translateYEm, -1.2 * cube(t));
          // Carries on the entrance's roll, which went from -70 to 0.
          s.set(P::rotateXDeg, 70.0 * t);
          s.set(P::opacity, 1.0 - t);
      },
      0.35, kLtr, kUp}},
    {"swingOut",
     {[](double t, int i, double, V, S& s) {
          // The drop waits until t = 0.55 and then speeds up with the square: at t = 0.775, f is
          // 0.25 and the offset 1.125 em.
          const double r = positive(t - 0.55) / 0.45;
          const double f = r * r;
          s.set(P::anchorY, 0.0);
          // The swing is multiplied by t, so it grows from nothing and the exit begins at rest.
          s.set(P::rotationDeg, 16.0 * t * std::sin(7.0 * t + 0.3 * i));
          s.set(P::translateYEm, 4.5 * f);
          s.set(P::opacity, 1.0 - 0.9 * f);
      },
      0.2, kLtr, kUp}},
    {"wordPunchOut",
     {[](double t, int, double, V, S& s) {
          s.set(P::scale, 1.0 + 0.35 * std::sin(std::numbers::pi * t));
          s.set(P::opacity, 1.0 - t);
      },
      0.35, kLtr, kUp}},
    {"launchOut",
     {[](double t, int, double, V, S& s) {
          // A short wind-up against the launch: 0.28 at t = 0.15 and back to 0 at 0.3. b takes
          // over from 0 at that point, so the motion has no jump.
          const double a = t < 0.3 ? 0.28 * std::sin(std::numbers::pi * t / 0.3) : 0.0;
          const double r = (t - 0.3) / 0.7;
          // Grows with the square of the remaining run: at t = 0.65, b is 0.25 and the offset
          // -1.75 em.
          const double b = t >= 0.3 ? r * r : 0.0;
          s.set(P::translateYEm, a - 7.0 * b);
          s.set(P::scaleY, 1.0 + 0.4 * b);
          s.set(P::opacity, t > 0.85 ? 1.0 - (t - 0.85) / 0.15 : 1.0);
      },
      0.15, kLtr, kUp}},
    {"yankOut",
     {[](double t, int, double, V d, S& s) {
          const double a = t < 0.3 ? 0.4 * std::sin(std::numbers::pi * t / 0.3) : 0.0;
          // The test is needed as well as the timing: before 0.3 the base is negative, and raising
          // it to 2.2 would give NaN.
          const double b = t >= 0.3 ? std::pow((t - 0.3) / 0.7, 2.2) : 0.0;
          // First pulls back by up to 0.4 em against d, then shoots 9 em along it. The tilt below
          // uses only d.dx, so a purely vertical direction gets none.
          s.set(P::translateXEm, d.dx * (9.0 * b - a));
          s.set(P::translateYEm, d.dy * (9.0 * b - a));
          s.set(P::rotationDeg, 10.0 * d.dx * b);
          s.set(P::opacity, t > 0.8 ? 1.0 - (t - 0.8) / 0.2 : 1.0);
      },
      0.05, kLtr, kRight}},
    {"shatterOut",
     {[](double t, int i, double, V, S& s) {
          const double v = cube(t);
          // The heading and the spin depend on the index and not on t, so a unit keeps its course
          // for the whole exit. The second argument differs so that the two values are separate
          // draws.
          const double theta = 2.0 * std::numbers::pi * hash01(i, 1.0);
          const double r = hash01(i, 2.0);
          s.set(P::translateXEm, 1.8 * v * std::cos(theta));
          // The v * v term is the same for all units and grows late, so the outward burst turns
          // into a common vertical drift.
          s.set(P::translateYEm, 1.2 * v * std::sin(theta) + 2.4 * v * v);
          s.set(P::rotationDeg, 420.0 * (r - 0.5) * v);
          s.set(P::scale, 1.0 - 0.3 * v);
          s.set(P::opacity, 1.0 - v);
      },
      0.15, kRandom, kUp}},
    {"burnAway",
     {[](double t, int i, double, V, S& s) {
          const double v = cube(t);
          // The fire peaks near t = 0.34 and is out by 0.69; min1 then holds the sine at its zero
          // instead of letting it go negative.
          const double k = std::sin(std::numbers::pi * min1(1.45 * t));
          // Charring begins at 0.45, while the fire is dying, so the two tints overlap for a
          // while.
          const double c = positive(t - 0.45) / 0.55;
          s.set(P::opacity, 1.0 - v * v);
          s.set(P::fireTint, k);
          s.set(P::charTint, 0.9 * c);
          s.set(P::brightness, 1.0 + 0.7 * k);
          s.set(P::glowBoost, 2.2 * k);
          // Squaring v delays the offset, as it does the opacity above: at t = 0.5 both have made
          // under 2 percent of their change.
          s.set(P::translateYEm, -1.5 * v * v);
          s.set(P::scaleY, 1.0 + 0.45 * v);
          s.set(P::skewXDeg, 9.0 * v * layeredNoise(8.0 * t + i));
          s.set(P::translateXEm, 0.1 * v * layeredNoise(6.0 * t + 2.3 * i));
          s.set(P::blurEm, 0.1 * v);
      },
      0.4, kRandom, kUp}},
    {"smokeOut",
     {[](double t, int i, double, V, S& s) {
          const double v = cube(t);
          s.set(P::opacity, 1.0 - v);
          s.set(P::blurEm, 0.4 * v);
          s.set(P::translateYEm, -1.1 * v);
          s.set(P::translateXEm, 0.28 * v * layeredNoise(2.3 * i + 1.6 * t));
          // One lean per unit, as in smokeIn, here growing with v instead of fading.
          s.set(P::rotationDeg, 12.0 * v * layeredNoise(1.9 * i));
          s.set(P::scaleX, 1.0 + 0.3 * v);
      },
      0.35, kRandom, kUp}},
    {"dripOut",
     {[](double t, int, double, V, S& s) {
          const double v = cube(t);
          s.set(P::anchorY, 0.0);
          // The offset grows with the square of v and the stretch with v itself, so the unit
          // lengthens before it moves off.
          s.set(P::translateYEm, 1.6 * v * v);
          s.set(P::scaleY, 1.0 + 0.6 * v);
          s.set(P::opacity, 1.0 - v * v);
          s.set(P::blurEm, 0.08 * v);
      },
      0.3, kRandom, kUp}},
    {"meltOut",
     {[](double t, int i, double, V, S& s) {
          const double v = cube(t);
          s.set(P::anchorY, 0.0);
          // Measured on v, not t, so the fade starts only at about t = 0.79, when the stretch is
          // half done.
          s.set(P::opacity, 1.0 - positive(v - 0.5) / 0.5);
          s.set(P::skewXDeg, 6.0 * v * layeredNoise(1.3 * i));
          s.set(P::blurEm, 0.14 * v);
          s.set(P::translateYEm, 0.4 * v);
          s.set(P::scaleY, 1.0 + 0.9 * v);
      },
      0.25, kLtr, kUp}},
    {"electricOut",
     {[](double t, int i, double, V, S& s) {
          const double v = cube(t);
          // The threshold rises from -0.6 to 0.7 with v, so the weak steps come more often towards
          // the end.
          const double k = noise(std::floor(26.0 * t) + 3.3 * i) > 1.3 * v - 0.6 ? 1.0 : 0.15;
          s.set(P::opacity, (1.0 - v) * k);
          s.set(P::brightness, 1.0 + 1.3 * v * k);
          // The bump adds a last burst of glow around t = 0.9, when the unit is already mostly
          // faded.
          s.set(P::glowBoost, 0.6 * (1.0 - t) + 2.0 * gaussBump(t, 0.9, 0.05));
          s.set(P::translateXEm, 0.25 * v * noise(std::floor(28.0 * t) + i));
      },
      0.1, kRandom, kUp}},
    {"glitchOut",
     {[](double t, int i, double, V, S& s) {
          const double v = cube(t);
          const double f = std::floor(11.0 * t);
          const double k = noise(3.0 * i + f) > v - 0.4 ? 1.0 : 0.15;
          s.set(P::opacity, k * (1.0 - 0.7 * v));
          // Scaling by v makes the jumps start at nothing, so the exit leaves the resting state
          // smoothly.
          s.set(P::translateXEm, 0.3 * v * noise(1.3 * f + 2.0 * i));
          s.set(P::hueShiftDeg, 60.0 * v * noise(2.1 * f + i));
          s.set(P::scaleX, 1.0 + 0.15 * v * noise(0.9 * f));
      },
      0.1, kRandom, kUp}},
    {"encodeOut",
     {[](double t, int, double, V, S& s) {
          // The same sixths as in decodeIn, running the other way: nothing is scrambled before t =
          // 1/6, and 0.5 is at t = 0.5.
          const double k = std::floor(6.0 * t) / 6.0;
          s.set(P::scramble, k);
          s.set(P::brightness, 1.0 + 0.9 * k);
          s.set(P::opacity, 1.0 - positive(t - 0.55) / 0.45);
      },
      0.4, kLtr, kUp}},
};

}  // namespace

// Adds finer, weaker layers to the basic noise for a less regular wobble. The weights sum to 1.75,
// so the result can reach 1.75 times the range of a single layer. The added constants keep the
// layers from sampling the same point at x = 0.
double layeredNoise(double x) {
    return noise(x) + 0.5 * noise(2.03 * x + 7.7) + 0.25 * noise(4.07 * x + 13.1);
}

const std::unordered_map<std::string_view, PresetDefinition>& presetImplementations() {
    // Built by the first caller; the language guarantees that a local static is initialised once
    // even when threads race for it. After that the table is only read.
    static const std::unordered_map<std::string_view, PresetDefinition> table = [] {
        std::unordered_map<std::string_view, PresetDefinition> built;
        for (const PresetEntry& entry : kEntrances) {
            // emplace keeps the existing element when a key repeats, so names must be unique
            // across both lists: a second entry would be dropped silently, and an entrance would
            // win over an exit.
            built.emplace(entry.name, entry.definition);
        }
        for (const PresetEntry& entry : kExits) {
            built.emplace(entry.name, entry.definition);
        }
        return built;
    }();
    return table;
}

// Matches the exact, case-sensitive name and returns null for an unknown one, which callers must
// check. The pointer refers to the static table, so nobody frees it and it may be kept while the
// program runs.
const PresetDefinition* presetImplementation(std::string_view name) {
    const auto& table = presetImplementations();
    const auto found = table.find(name);
    return found == table.end() ? nullptr : &found->second;
}

}  // namespace orvelle
