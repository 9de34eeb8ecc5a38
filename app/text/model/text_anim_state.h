#pragma once

#include <optional>

#include <QRectF>

#include "text/model/text_clip_timing.h"
#include "text/model/text_overlay_animations.h"

namespace orvelle {

// The look of a classic text overlay at one frame: what its in, out and loop animations do to it.
// Lengths ending in Em are multiples of the font size. Immutable; `neutral()` is the text at rest,
// one shared constant.
class TextAnimState {
public:
    // Members to replace; an empty member keeps the current value. The two phase progresses are
    // not among them: they come only from the evaluation.
    struct Changes {
        std::optional<double> opacity;
        std::optional<double> translateXEm;
        std::optional<double> translateYEm;
        std::optional<double> scale;
        std::optional<double> rotationRad;
        std::optional<double> blurEm;
        std::optional<double> wipeFraction;
        std::optional<TextAnimDirection> wipeDirection;
        std::optional<double> revealFraction;
        std::optional<bool> lineStagger;
        std::optional<bool> lineStaggerOut;
        std::optional<double> trackingExtraEm;
        std::optional<double> glitchAmount;
        std::optional<double> shakeAmount;
        std::optional<TextLoopKind> loopKind;
        std::optional<double> loopPhase;
        std::optional<double> loopStrength;
    };

    static const TextAnimState& neutral();

    // The state of the overlay's animations at a frame. A clip of no length shows the text at rest.
    static TextAnimState evaluate(const TextOverlayAnimations& animations, const TextClipTiming& timing);

    TextAnimState copyWith(const Changes& changes) const;
    TextAnimState withProgress(double inProgress, double outProgress) const;

    double opacity = 1.0;
    double translateXEm = 0.0;
    double translateYEm = 0.0;  // positive moves down
    double scale = 1.0;         // about the canvas centre
    double rotationRad = 0.0;   // about the canvas centre
    double blurEm = 0.0;        // Gaussian sigma
    double wipeFraction = 1.0;
    TextAnimDirection wipeDirection = TextAnimDirection::up;
    double revealFraction = 1.0;  // share of code units shown by the typewriter
    bool lineStagger = false;
    bool lineStaggerOut = false;
    double inProgress = 1.0;
    double outProgress = 0.0;
    double trackingExtraEm = 0.0;
    double glitchAmount = 0.0;
    double shakeAmount = 0.0;
    TextLoopKind loopKind = TextLoopKind::none;
    double loopPhase = 0.0;  // radians
    double loopStrength = 0.0;

    bool operator==(const TextAnimState&) const = default;
};

// One in or out animation applied at phase progress p (clamped to 0..1; 1 is at rest).
TextAnimState applyTextAnimSpec(const TextAnimState& state, const TextAnimSpec& anim, bool isIn, double p);

// The loop at `phase` (radians) and `strength` (0..1); `timeMs` is clip time, read by the flicker.
TextAnimState applyTextLoop(const TextAnimState& state, TextLoopKind kind, double phase, double strength,
                            double timeMs);

// A repeatable pseudo-random value in [-1, 1) from two numbers (a sine hash, never a generator,
// so any frame can be drawn in any order).
double hashNoise(double a, double b);

// The visible part of `rect` when a wipe in `direction` has revealed `fraction` (kept in 0..1).
QRectF wipeRect(const QRectF& rect, TextAnimDirection direction, double fraction);

}  // namespace orvelle
