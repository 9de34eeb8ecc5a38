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

// What the passes would otherwise work out at every pixel from the view's angles (the second block,
// `ViewBasis` at binding 1): the camera's axes turned by roll, pitch and yaw (xyz of the first three
// vec4) and the image plane's coordinates as steps a pixel, nx = x * xStep + xAtZero and ny = y *
// yStep + yAtZero (the tangents of half the fields of view folded in), and the back lens's roll as
// a cosine and a sine. On a software rasteriser every trigonometric call is a polynomial a pixel.
struct ViewBasis {
    float axisX[3] = {1.0f, 0.0f, 0.0f};
    float xStep = 0.0f;
    float axisY[3] = {0.0f, 1.0f, 0.0f};
    float yStep = 0.0f;
    float axisZ[3] = {0.0f, 0.0f, 1.0f};
    float xAtZero = 0.0f;
    float yAtZero = 0.0f;
    float cosBackRotation = 1.0f;
    float sinBackRotation = 0.0f;
    float unused = 0.0f;
};
static_assert(sizeof(ViewBasis) == 64, "the shaders' view basis block is 64 bytes");

// The field of view actually drawn: limited to 20..170 degrees (NaN: the default 90), in radians.
double ProjectionHorizontalFov(double fovDeg);
// The vertical field of view of an output of `width` x `height` for a horizontal one.
double ProjectionVerticalFov(double hFov, int32_t width, int32_t height);

// The viewport part (size, fields of view, rotation, globe blend) shared by the projections.
Uniforms ViewportUniforms(const PreviewViewport& viewport, int32_t width, int32_t height);
// Adds the lens calibration of a dual-lens render.
void ApplyLensCalibration(Uniforms& uniforms, const LensCalibration& calibration, bool hasBack);
// The view basis of `uniforms`, computed in doubles.
ViewBasis ViewBasisOf(const Uniforms& uniforms);

}  // namespace orvelle::runner
