#pragma once

#include <vector>

#include <QPainter>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

// One level stroke with round caps whose Gaussian glow is laid by layHorizontalStrokeGlows, in the
// painter's own units.
struct HorizontalGlowStroke {
    double left = 0.0;   // the stroke's ends, caps left out
    double right = 0.0;
    double y = 0.0;      // its centre line
    double width = 0.0;  // the glow pen's width
    double sigma = 0.0;  // the Gaussian's
    double alpha = 0.0;  // of the glow colour, in [0, 1]
};

// Lays the glows of many level strokes (a tape's ticks) in `color` at their alphas, added up as
// their shapes are in one coverage field before a blur, source-over straight into the image the
// painter draws on. A level stroke's blurred coverage is, but for its round caps, a row profile
// times a column profile: strokes of one length, pen and sigma share the row profile, and their
// column profiles add, so the glow of fifty ticks costs two one-dimensional blurs per kind and one
// pass over the pixels it reaches, where a glow image laid per tick costs its whole box each. The
// caps are taken as the pen's band lengthened by π/8 of its width at each end (the same
// area), which a blur of this width cannot tell from the round cap by more than a level.
// False, and nothing drawn, unless the painter draws on a premultiplied 32-bit image source-over
// at full opacity, under a move and an even, unmirrored scale and a clip of one rectangle (or
// none); the caller then draws the glows itself.
bool layHorizontalStrokeGlows(QPainter& painter, ArgbColor color, const std::vector<HorizontalGlowStroke>& strokes);

}  // namespace orvelle
