#pragma once

#include <cstdint>
#include <string>

#include "compositor/composite_pipeline.h"
#include "compositor/composition_plan_model.h"
#include "compositor/provider_frame.h"
#include "compositor/spherical_viewport.h"

// The compute pipelines that turn the NV12 planes of a 360 source into a perspective RGBA picture
// looking along a viewport: equirectangular, dual fisheye and packed EAC. Each is the shared part
// (spherical_common.comp) followed by its projection file. GL calls need a context current.

namespace orvelle::runner {

enum class SphericalProjection {
    equirectangular,
    dualFisheye,
    packedEac,
};

// The projection of a plan source kind: dual fisheye, packed EAC for "goproMaxRaw", equirectangular
// for the rest.
SphericalProjection ProjectionOfSource(const PlanSource& source);

inline constexpr int32_t kSphericalOutputWidth = 1920;
inline constexpr int32_t kSphericalOutputHeight = 1080;

// The shader's uniform block: four vectors of four floats.
struct SphericalUniforms {
    float view[4];    // output width, height, horizontal and vertical field of view (radians)
    float angles[4];  // yaw, pitch, roll (radians), 1 with back-lens planes
    float lens[4];    // radius scale, max theta, seam blend width, back rotation (radians)
    float source[4];  // globe projection blend, visible width, visible height, 0
};
static_assert(sizeof(SphericalUniforms) == 64, "the projection's uniform block is 64 bytes");

// The uniforms for `viewport` (already finite) over a front frame of `visibleWidth` x
// `visibleHeight`. The vertical field of view always follows a 16:9 picture.
SphericalUniforms BuildSphericalUniforms(const PlanViewport& viewport, bool hasBack, int32_t visibleWidth,
                                         int32_t visibleHeight, int32_t outputWidth = kSphericalOutputWidth,
                                         int32_t outputHeight = kSphericalOutputHeight,
                                         const DualLensCalibration& calibration = kPreviewDualLensCalibration);

// The same three GL objects as the composite's pipeline, deleted the same way.
using SphericalProgram = CompositeResources;

// Builds the pipeline of `projection`; false with the compiler's text in `compileLog` when the
// shader does not build, or when a GL object cannot be made.
bool CreateSphericalProgram(SphericalProjection projection, SphericalProgram& program, std::string& compileLog);
inline void DeleteSphericalProgram(SphericalProgram& program) {
    DeleteCompositePipeline(program);
}

// Draws the projection of `front` (and `back`, when it has textures) into `outputTexture` (RGBA8 of
// the uniforms' output size). False without a program, an output or a front frame with both planes.
bool DispatchSphericalProjection(const SphericalProgram& program, const SphericalUniforms& uniforms,
                                 const ProviderFrame& front, const ProviderFrame* back, uint32_t outputTexture);

}  // namespace orvelle::runner
