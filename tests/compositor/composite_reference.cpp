/*
 * Works out an expected picture in double precision, one output pixel at a time. For a pixel,
 * ReferenceComposite starts from a background colour, maps the pixel centre back through the
 * placement, crop and quarter turn of up to two layers, samples them through ReferenceBilinear and
 * blends the results in index order. The sampler rests on ReferenceTexel, which repeats the edge
 * texels. Colours stay in 0..1 until the finished pixel is rounded to bytes. No state is kept
 * between calls.
 */
#include "composite_reference.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvelle::runner::testing {

namespace {

using Colour = std::array<double, 3>;

// Clamping x and y lets the bilinear sampler ask for neighbours one step outside the plane and get
// the edge texel. The plane must be at least 1 by 1, and the channel is not clamped.
double ReferenceTexel(const ReferencePlane& plane, int x, int y, int channel) {
    x = std::clamp(x, 0, plane.width - 1);
    y = std::clamp(y, 0, plane.height - 1);
    return plane.texels[static_cast<size_t>((y * plane.width + x) * plane.channels + channel)] / 255.0;
}

// Texel centres lie at (i + 0.5) / width, hence the half texel taken off. With width 4 and u =
// 0.5, fx is 1.5, so texels 1 and 2 count half each.
double ReferenceBilinear(const ReferencePlane& plane, double u, double v, int channel) {
    const double fx = u * plane.width - 0.5;
    const double fy = v * plane.height - 0.5;
    // At u = 0, fx is -0.5: floor gives -1 and a weight of 0.5, where a plain cast would give 0
    // and a weight of -0.5.
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0;
    const double ay = fy - y0;
    const double top =
        ReferenceTexel(plane, x0, y0, channel) * (1 - ax) + ReferenceTexel(plane, x0 + 1, y0, channel) * ax;
    const double bottom =
        ReferenceTexel(plane, x0, y0 + 1, channel) * (1 - ax) + ReferenceTexel(plane, x0 + 1, y0 + 1, channel) * ax;
    return top * (1 - ay) + bottom * ay;
}

// Needs a < b. A quarter of the way along gives 0.0625 * 2.5 = 0.15625.
double ReferenceEdgeStep(double a, double b, double x) {
    const double k = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return k * k * (3 - 2 * k);
}

}  // namespace

double ReferenceSample(const ReferencePlane& plane, double u, double v, int channel) {
    return ReferenceBilinear(plane, u, v, channel);
}

std::vector<uint8_t> ReferenceComposite(const CompositeUniforms& uniforms, const std::vector<ReferenceLayer>& layers) {
    const int width = static_cast<int>(uniforms.meta[1]);
    const int height = static_cast<int>(uniforms.meta[2]);
    const int count = static_cast<int>(uniforms.meta[0]);
    const int mode = static_cast<int>(uniforms.transitionMeta[0]);
    const int incomingIndex = static_cast<int>(uniforms.transitionMeta2[0]);
    std::vector<uint8_t> out(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = (x + 0.5) / width;
            const double py = (y + 0.5) / height;
            Colour colour{uniforms.transitionMeta2[1], uniforms.transitionMeta2[2], uniforms.transitionMeta2[3]};
            // Layer 1 is blended after layer 0 and so lies over it. `layers` needs an entry for
            // each index drawn here.
            for (int i = 0; i < std::min(count, 2); ++i) {
                const float* draw = uniforms.draws[i];
                // An empty rectangle would divide by zero below.
                if (draw[2] <= 0 || draw[3] <= 0) {
                    continue;
                }
                const double lx = (px - draw[0]) / draw[2];
                const double ly = (py - draw[1]) / draw[3];
                if (lx < 0 || lx > 1 || ly < 0 || ly > 1) {
                    continue;
                }
                const float* crop = uniforms.crops[i];
                // The crop comes before the turn, so it is measured on the picture as displayed,
                // not as stored.
                const double rx = crop[0] + lx * crop[2];
                const double ry = crop[1] + ly * crop[3];
                const int q = static_cast<int>(uniforms.miscs[i][0]);
                double sx = rx;
                double sy = ry;
                // With q at 1 the displayed top right corner (1, 0) reads the stored (0, 0), a
                // clockwise quarter turn; 3 turns the other way.
                if (q == 1) {
                    sx = ry;
                    sy = 1 - rx;
                } else if (q == 2) {
                    sx = 1 - rx;
                    sy = 1 - ry;
                } else if (q == 3) {
                    sx = 1 - ry;
                    sy = rx;
                }
                const double u = sx * uniforms.scales[i][0];
                const double v = sy * uniforms.scales[i][1];
                const ReferenceLayer& layer = layers[static_cast<size_t>(i)];
                Colour sample{};
                if (uniforms.miscs[i][2] > 0.5f) {
                    for (int c = 0; c < 3; ++c) {
                        sample[static_cast<size_t>(c)] = ReferenceBilinear(layer.image, u, v, c);
                    }
                } else {
                    // Limited range: luma 16..235, chroma 16..240 around 128.
                    const double luma = (ReferenceBilinear(layer.image, u, v, 0) - 16.0 / 255.0) * 255.0 / 219.0;
                    // Chroma runs from -0.5 to 0.5: byte 240 gives 112 / 224.
                    const double cu = (ReferenceBilinear(layer.chroma, u, v, 0) - 128.0 / 255.0) * 255.0 / 224.0;
                    const double cv = (ReferenceBilinear(layer.chroma, u, v, 1) - 128.0 / 255.0) * 255.0 / 224.0;
                    sample = {std::clamp(luma + 1.5748 * cv, 0.0, 1.0),
                              std::clamp(luma - 0.1873 * cu - 0.4681 * cv, 0.0, 1.0),
                              std::clamp(luma + 1.8556 * cu, 0.0, 1.0)};
                }
                double alpha = std::clamp(static_cast<double>(uniforms.miscs[i][1]), 0.0, 1.0);
                const bool incoming = incomingIndex == i;
                if (mode == 1 && incoming) {
                    const int direction = static_cast<int>(uniforms.transitionMeta[3]);
                    double coord = direction >= 2 ? py : px;
                    if (direction == 1 || direction == 3) {
                        coord = 1 - coord;
                    }
                    // The floor keeps the two ends of the edge apart, so a softness of 0 cannot
                    // cause a division by zero.
                    const double s = std::max(static_cast<double>(uniforms.transitionMeta[2]), 0.0005);
                    const double edge = uniforms.transitionMeta[1];
                    // With edge 0.5 and s 0.1, the incoming layer keeps its full alpha up to 0.4,
                    // half at 0.5 and none from 0.6.
                    alpha *= 1 - ReferenceEdgeStep(edge - s, edge + s, coord);
                }
                for (size_t c = 0; c < 3; ++c) {
                    // The additive sum may pass 1; it is clamped only when the pixel is written.
                    colour[c] = mode == 2 && incoming ? colour[c] + sample[c] * alpha
                                                      : colour[c] + (sample[c] - colour[c]) * alpha;
                }
            }
            uint8_t* texel = &out[static_cast<size_t>((y * width + x) * 4)];
            for (size_t c = 0; c < 3; ++c) {
                texel[c] = static_cast<uint8_t>(std::lround(std::clamp(colour[c], 0.0, 1.0) * 255));
            }
            texel[3] = 255;
        }
    }
    return out;
}

}  // namespace orvelle::runner::testing
