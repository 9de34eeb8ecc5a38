#pragma once

#include <cstdint>
#include <vector>

#include "compositor/composite_pipeline.h"

// The composite's maths on the CPU, the oracle for the GPU shader: the same uniforms, the same
// layer placement, quarter turns, BT.709 conversion, wipe and additive blends, and bilinear
// sampling with clamped edges as the GL sampler does it.

namespace orvelle::runner::testing {

// Rows top first, `channels` bytes a texel.
struct ReferencePlane {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint8_t> texels;
};

// An RGBA layer uses `image` only; an NV12 layer has luma in `image` and chroma (U, V) in `chroma`.
struct ReferenceLayer {
    ReferencePlane image;
    ReferencePlane chroma;
};

// Bilinear sampling with clamped edges at (u, v) in 0..1, as the GL linear sampler does it: 0..1.
double ReferenceSample(const ReferencePlane& plane, double u, double v, int channel);

// The output as RGBA bytes, rows top first.
std::vector<uint8_t> ReferenceComposite(const CompositeUniforms& uniforms, const std::vector<ReferenceLayer>& layers);

}  // namespace orvelle::runner::testing
