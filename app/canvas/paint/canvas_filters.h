#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QImage>
#include <QRect>

#include "canvas/paint/canvas_color.h"

namespace orvelle {

// A colour filter applied to a whole layer before it is composited.
struct ColorFilter {
    enum class Kind { sourceInTint, matrix };
    Kind kind = Kind::sourceInTint;
    // sourceInTint: every pixel becomes this colour, its alpha scaled by the pixel's alpha.
    ArgbColor tint = 0xFF000000u;
    // matrix: 4 rows (red, green, blue, alpha) of 5 numbers, applied to unpremultiplied colour
    // with channels in 0..255; the fifth column is an offset in the same units.
    std::array<float, 20> matrix{};

    static ColorFilter sourceIn(ArgbColor color);
    static ColorFilter colorMatrix(const std::array<float, 20>& values);
};

// The one rule that turns a shadow's blur radius into a Gaussian sigma, used by every text
// shadow and glow: 0.57735 × radius + 0.5 for a positive radius, else 0 (no blur).
double blurRadiusToSigma(double radius);

// The pixels a Gaussian of this sigma reaches past a shape: ceil(3 sigma), 0 for no blur or a
// sigma that is not finite.
int blurMarginForSigma(double sigma);

// The exact Gaussian's taps for a small sigma, from −margin to +margin, normalised to sum to one:
// the kernel the coverage blur uses below 2 px.
std::vector<float> exactGaussianTaps(double sigma);

// The reduction a blur of this sigma (device pixels) is computed at: 1 below 6 px; from there the
// largest whole factor that leaves at least 3 px of sigma at the reduced size, where a bilinear
// return to full size stays within a few levels of the full-size blur (drawThroughLayer).
int blurReductionFor(double sigma);

// Blurs a premultiplied RGBA8888 image in place with a Gaussian of the given sigmas (device
// pixels), separable, treating everything past the edges as transparent. Small sigmas use the
// exact kernel; from 2 on, three box passes of matching variance (the usual approximation).
// A sigma at or below 0, or not finite, leaves that axis alone.
void blurImage(QImage& image, double sigmaX, double sigmaY);

// The spread (standard deviation, pixels) blurImage gives for `sigma`: the sigma itself below 2,
// else that of its three boxes, a few per cent narrower and stepping with their whole sizes.
double blurImageSpread(double sigma);

// As blurImage, but with the exact kernel at every sigma: for the small sigmas of a reduced
// image, where whole box sizes would step the spread by a quarter.
void blurImageExactly(QImage& image, double sigma);

// Blurs a field of coverage (one float per pixel, row-major, `width` × `height`) in place with a
// Gaussian of this sigma on both axes, in floating point so a result used again is not quantised:
// the exact kernel below 2, three box passes from 2 on, as blurImage. Past the edges is zero.
void blurCoverage(std::vector<float>& field, int width, int height, double sigma);

// As blurCoverage, with a sigma of its own on each axis; a sigma at or below 0 leaves that axis alone.
void blurCoverage(std::vector<float>& field, int width, int height, double sigmaX, double sigmaY);

// Scales a premultiplied RGBA8888 image by an opacity in place, with the alpha byte the colour
// helpers use, round(opacity × 255): half opacity of opaque white is exactly 128 (QPainter's own
// opacity works in 256ths and gives 127). The opacity is kept in [0, 1].
void scaleImageOpacity(QImage& image, double opacity);

// Applies the filter to a premultiplied RGBA8888 image in place.
void applyColorFilter(QImage& image, const ColorFilter& filter);

}  // namespace orvelle
