#pragma once

#include <cstdint>

#include "native_preview/native_preview_arguments.h"

// The constant block of the four projection passes and how a viewport and a calibration fill it.
// The CPU side computes in doubles and stores floats.

namespace orvelle::runner {

// Sixteen floats, 64 bytes, in the order of the shaders' std140 block (four vec4).
struct Uniforms {
    float outputWidth = 0.0f;
    float outputHeight = 0.0f;
    float hFov = 0.0f;  // radians
    float vFov = 0.0f;  // radians
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float hasBack = 0.0f;  // > 0.5 when a second frame is bound
    float radiusScale = 0.0f;
    float maxTheta = 0.0f;  // radians
    float seamBlendWidth = 0.0f;
    float backRotation = 0.0f;          // radians
    float globeProjectionBlend = 0.0f;  // 0 perspective rays, 1 globe rays
    float sourceVisibleWidth = 0.0f;    // 0: the whole texture
    float sourceVisibleHeight = 0.0f;   // also the cube-face size of a packed cube map
    float chromaGrid = 0.0f;            // dual-lens table and NV12 passes: 1 on the chroma grid
};
static_assert(sizeof(Uniforms) == 64, "the shaders' uniform block is 64 bytes");

// The field of view actually drawn: limited to 20..170 degrees (NaN: the default 90), in radians.
double ProjectionHorizontalFov(double fovDeg);
// The vertical field of view of an output of `width` x `height` for a horizontal one.
double ProjectionVerticalFov(double hFov, int32_t width, int32_t height);

// The viewport part (size, fields of view, rotation, globe blend) shared by the projections.
Uniforms ViewportUniforms(const PreviewViewport& viewport, int32_t width, int32_t height);
// Adds the lens calibration of a dual-lens render.
void ApplyLensCalibration(Uniforms& uniforms, const LensCalibration& calibration, bool hasBack);

}  // namespace orvelle::runner
