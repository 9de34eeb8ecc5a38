/*
 * Computes how a classic text overlay looks at one frame from its in, out and loop animations.
 * Evaluation starts from the resting state, divides the clip into entering, holding and leaving,
 * applies at most one of the in and out animations, and then lays the loop on top of that result.
 * Each step takes a state by const reference and returns a changed copy, so a frame depends only
 * on its inputs and not on the frames before it. Some kinds change no geometry here and only
 * record flags, amounts or a phase for whoever draws the text.
 */
#include "text/model/text_anim_state.h"

#include <cmath>
#include <numbers>

#include "core/clamp.h"
#include "core/sine_hash.h"
#include "text/model/text_easing.h"

namespace orvelle {
namespace {


// Length of one full loop cycle. Normal speed leaves the switch and takes the 2000 ms at the end.
double loopPeriodMs(TextLoopSpeed speed) {
    switch (speed) {
        case TextLoopSpeed::slow:
            return 3000.0;
        case TextLoopSpeed::fast:
            return 1200.0;
        case TextLoopSpeed::normal:
            break;
    }
    return 2000.0;
}

// Tests whether the optional holds something, not its value, so an explicit 0 or false does
// replace the member.
template <typename T>
void replace(T& member, const std::optional<T>& change) {
    if (change) {
        member = *change;
    }
}

}  // namespace

// Stretches the hash from 0..1 to -1..1, for example 0.25 to -0.5.
double hashNoise(double a, double b) {
    return sineHash(a, b) * 2.0 - 1.0;
}

// Built on first use, which C++ makes thread-safe, and then shared by reference for the rest of
// the program.
const TextAnimState& TextAnimState::neutral() {
    static const TextAnimState state;
    return state;
}

TextAnimState TextAnimState::copyWith(const Changes& changes) const {
    TextAnimState next = *this;
    replace(next.opacity, changes.opacity);
    replace(next.translateXEm, changes.translateXEm);
    replace(next.translateYEm, changes.translateYEm);
    replace(next.scale, changes.scale);
    replace(next.rotationRad, changes.rotationRad);
    replace(next.blurEm, changes.blurEm);
    replace(next.wipeFraction, changes.wipeFraction);
    replace(next.wipeDirection, changes.wipeDirection);
    replace(next.revealFraction, changes.revealFraction);
    replace(next.lineStagger, changes.lineStagger);
    replace(next.lineStaggerOut, changes.lineStaggerOut);
    replace(next.trackingExtraEm, changes.trackingExtraEm);
    replace(next.glitchAmount, changes.glitchAmount);
    replace(next.shakeAmount, changes.shakeAmount);
    replace(next.loopKind, changes.loopKind);
    replace(next.loopPhase, changes.loopPhase);
    replace(next.loopStrength, changes.loopStrength);
    return next;
}

TextAnimState TextAnimState::withProgress(double inProgressValue, double outProgressValue) const {
    TextAnimState next = *this;
    next.inProgress = inProgressValue;
    next.outProgress = outProgressValue;
    return next;
}

// The out animation wins over the in animation, and while the text holds neither is applied. With
// a 5000 ms clip and 500 ms on both sides, the hold lasts 4000 ms; at 4750 ms outProgress is 0.5.
TextAnimState TextAnimState::evaluate(const TextOverlayAnimations& animations, const TextClipTiming& timing) {
    // NaN counts as no length too.
    if (!(timing.clipDurationMs > 0.0)) {
        return neutral();
    }
    const double t = clampDouble(timing.localMs, 0.0, timing.clipDurationMs);
    const TextAnimSpec& in = animations.inAnim();
    const TextAnimSpec& out = animations.outAnim();
    // A kind of none counts as zero length whatever duration its spec carries, so it takes no
    // share of the clip.
    const double inMs = in.kind() == TextAnimKind::none ? 0.0 : in.durationMs();
    const double outMs = out.kind() == TextAnimKind::none ? 0.0 : out.durationMs();
    const TextPhaseDurations d = TextPhaseDurations::split(inMs, outMs, timing.clipDurationMs);
    const double inProgress = d.inMs > 0.0 ? clampDouble(t / d.inMs, 0.0, 1.0) : 1.0;
    // The numerator is negative until the hold ends, and the clamp turns that into 0. With no out
    // animation the progress stays 0, which also avoids dividing by zero.
    const double outProgress = d.outMs > 0.0 ? clampDouble((t - d.inMs - d.holdMs) / d.outMs, 0.0, 1.0) : 0.0;

    TextAnimState state = neutral().withProgress(inProgress, outProgress);
    if (outProgress > 0.0) {
        // Leaving runs the same curves backwards: p falls from 1 at rest to 0 at the clip's end.
        state = applyTextAnimSpec(state, out, false, 1.0 - outProgress);
    } else if (inProgress < 1.0) {
        state = applyTextAnimSpec(state, in, true, inProgress);
    }

    const TextLoopSpec& loop = animations.loopAnim();
    if (loop.kind() != TextLoopKind::none) {
        // The loop swells in with the entrance and dies away with the exit; the smaller of the two
        // factors counts.
        const double a = inProgress >= 1.0 ? 1.0 : easeSmooth(inProgress);
        const double b = outProgress > 0.0 ? easeSmooth(1.0 - outProgress) : 1.0;
        const double strength = std::min(a, b);
        // At normal speed, 500 ms is a quarter of the period, giving a phase of π/2.
        const double phase = t / loopPeriodMs(loop.speed()) * 2.0 * std::numbers::pi;
        state = applyTextLoop(state, loop.kind(), phase, strength, t);
    }
    return state;
}

// Three curves of the same progress: s for opacity, e for eased movement, and r for the distance
// still to go, 1 at p = 0 and 0 at rest.
TextAnimState applyTextAnimSpec(const TextAnimState& state, const TextAnimSpec& anim, bool isIn, double p) {
    const double f = clampDouble(p, 0.0, 1.0);
    const double s = easeSmooth(f);
    const double e = easeOutCubic(f);
    const double r = 1.0 - e;
    TextAnimState next = state;
    switch (anim.kind()) {
        case TextAnimKind::none:
            break;
        case TextAnimKind::fade:
            next.opacity = s;
            break;
        case TextAnimKind::slide:
            next.opacity = s;
            next.translateXEm = 0.0;
            next.translateYEm = 0.0;
            // The direction names the side for left and right: text comes from the left and leaves
            // to the left. Up starts 2.2 em below and moves up, so on exit it sinks down again.
            switch (anim.direction()) {
                case TextAnimDirection::left:
                    next.translateXEm = -2.2 * r;
                    break;
                case TextAnimDirection::right:
                    next.translateXEm = 2.2 * r;
                    break;
                case TextAnimDirection::up:
                    next.translateYEm = 2.2 * r;
                    break;
                case TextAnimDirection::down:
                    next.translateYEm = -2.2 * r;
                    break;
            }
            break;
        case TextAnimKind::wipe:
            next.wipeFraction = e;
            next.wipeDirection = anim.direction();
            break;
        case TextAnimKind::zoom:
            next.opacity = s;
            next.scale = 1.25 - 0.25 * e;
            break;
        case TextAnimKind::pop: {
            const double g = f - 1.0;
            // The entrance overshoots: the scale is 0 at f = 0, about 1.09 at f = 0.5 and 1 at the
            // end. The exit shrinks linearly.
            const double q = isIn ? 1.0 + 2.70158 * g * g * g + 1.70158 * g * g : f;
            next.scale = std::max(0.0, q);
            next.opacity = f < 0.3 ? easeSmooth(f / 0.3) : 1.0;
            break;
        }
        case TextAnimKind::blur:
            next.opacity = s;
            next.blurEm = 0.45 * r;
            break;
        case TextAnimKind::typewriter:
            next.revealFraction = f;
            break;
        // Only a flag is set; the timing of the lines has to come from inProgress and outProgress,
        // already stored in the state.
        case TextAnimKind::riseByLine:
            if (isIn) {
                next.lineStagger = true;
            } else {
                next.lineStaggerOut = true;
            }
            break;
        case TextAnimKind::expand:
            next.opacity = s;
            next.trackingExtraEm = 0.45 * r;
            break;
        case TextAnimKind::spin:
            next.opacity = s;
            // Entering turns from -90° to 0 and leaving from 0 to +90°, so both rotate the same
            // way.
            next.rotationRad = (isIn ? -0.5 : 0.5) * std::numbers::pi * r;
            next.scale = 0.6 + 0.4 * e;
            break;
        case TextAnimKind::shake:
            next.opacity = s;
            next.shakeAmount = r;
            break;
        case TextAnimKind::glitch:
            next.opacity = f < 0.15 ? easeSmooth(f / 0.15) : 1.0;
            next.glitchAmount = r;
            break;
    }
    return next;
}

TextAnimState applyTextLoop(const TextAnimState& state, TextLoopKind kind, double phase, double strength,
                            double timeMs) {
    TextAnimState next = state;
    next.loopKind = kind;
    next.loopPhase = phase;
    next.loopStrength = strength;
    // Written as a negation so that NaN also counts as no strength. Kind and phase are still
    // recorded.
    if (!(strength > 0.0)) {
        next.loopStrength = 0.0;
        return next;
    }
    switch (kind) {
        case TextLoopKind::none:
        case TextLoopKind::wave:
            break;
        case TextLoopKind::breathe:
            next.scale = next.scale * (1.0 + std::sin(phase) * 0.04 * strength);
            break;
        case TextLoopKind::float_:
            next.translateYEm = next.translateYEm + std::sin(phase) * 0.18 * strength;
            break;
        case TextLoopKind::pulse:
            // Only ever dims: at full strength the factor swings between 1 and 0.65.
            next.opacity = next.opacity * (1.0 - (0.5 * std::sin(phase) + 0.5) * 0.35 * strength);
            break;
        case TextLoopKind::flicker: {
            // Brightness changes in steps of 90 ms of clip time, independent of the loop's speed.
            // The hash picks 0.45, 0.85 or 1; at strength 0.5 the level 0.45 gives a factor of
            // 0.725.
            const double k = std::trunc(timeMs / 90.0);
            const double v = fract(std::sin(k * 12.9898 + 547.631) * 43758.5453);
            const double level = v < 0.12 ? 0.45 : (v < 0.3 ? 0.85 : 1.0);
            next.opacity = next.opacity * (1.0 - (1.0 - level) * strength);
            break;
        }
        case TextLoopKind::swing:
            next.rotationRad = next.rotationRad + std::sin(phase) * 0.05 * strength;
            break;
    }
    return next;
}

// The revealed part grows towards the named direction from the opposite edge: left starts at the
// right edge, up at the bottom.
QRectF wipeRect(const QRectF& rect, TextAnimDirection direction, double fraction) {
    const double f = clampDouble(fraction, 0.0, 1.0);
    const double left = rect.left();
    const double top = rect.top();
    const double right = rect.right();
    const double bottom = rect.bottom();
    switch (direction) {
        case TextAnimDirection::left:
            return QRectF(QPointF(right - f * rect.width(), top), QPointF(right, bottom));
        case TextAnimDirection::right:
            return QRectF(QPointF(left, top), QPointF(left + f * rect.width(), bottom));
        case TextAnimDirection::up:
            return QRectF(QPointF(left, bottom - f * rect.height()), QPointF(right, bottom));
        case TextAnimDirection::down:
            break;
    }
    return QRectF(QPointF(left, top), QPointF(right, top + f * rect.height()));
}

}  // namespace orvelle
