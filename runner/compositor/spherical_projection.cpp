/*
 * Picks the compute shader that suits a source, builds it into a program with a uniform buffer and
 * a sampler, and runs it once per picture. BuildSphericalUniforms works out the view's numbers
 * without touching GL; DispatchSphericalProjection uploads them, binds the lens planes and takes
 * its group count from the first two values. CreateSphericalProgram has to succeed before a
 * dispatch, and both need a current context.
 */
#include "compositor/spherical_projection.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "compositor/compute_program.h"
#include "compositor/dual_fisheye_projection_shader_source.h"
#include "compositor/equirect_projection_shader_source.h"
#include "compositor/packed_eac_projection_shader_source.h"
#include "compositor/spherical_common_shader_source.h"

namespace orvelle::runner {

namespace {

constexpr double kProjectionPi = 3.14159265358979323846;
// The dispatch divides the picture into groups of this many pixels a side, so it has to agree with
// the shader's local size.
constexpr GLuint kProjectionGroupSize = 16;

double ProjectionRadians(double degrees) {
    return degrees * kProjectionPi / 180.0;
}

const char* ProjectionSource(SphericalProjection projection) {
    switch (projection) {
        case SphericalProjection::dualFisheye:
            return kDualFisheyeProjectionShaderSource;
        case SphericalProjection::packedEac:
            return kPackedEacProjectionShaderSource;
        case SphericalProjection::equirectangular:
            break;
    }
    // Equirectangular breaks out of the switch to here, as would a value outside the enum, so the
    // result is never null.
    return kEquirectProjectionShaderSource;
}

// Takes two neighbouring units, luma first and chroma second: the front lens uses 0 and 1, the
// back lens 2 and 3. The sampler object overrides the filter and wrap settings stored in the
// textures themselves.
void BindPlanes(GLuint firstUnit, const ProviderFrame& frame, GLuint sampler) {
    glActiveTexture(GL_TEXTURE0 + firstUnit);
    glBindTexture(GL_TEXTURE_2D, frame.texture);
    glBindSampler(firstUnit, sampler);
    glActiveTexture(GL_TEXTURE0 + firstUnit + 1);
    glBindTexture(GL_TEXTURE_2D, frame.chromaTexture);
    glBindSampler(firstUnit + 1, sampler);
}

}  // namespace

SphericalProjection ProjectionOfSource(const PlanSource& source) {
    if (IsInsta360DualFisheye(source)) {
        return SphericalProjection::dualFisheye;
    }
    return IsGoProMaxRaw(source) ? SphericalProjection::packedEac : SphericalProjection::equirectangular;
}

SphericalUniforms BuildSphericalUniforms(const PlanViewport& viewport, bool hasBack, int32_t visibleWidth,
                                         int32_t visibleHeight, int32_t outputWidth, int32_t outputHeight,
                                         const DualLensCalibration& calibration) {
    const double hFov = ClampedFovRadians(viewport.fovDeg);
    // Halving the angle and dividing its tangent by the aspect keeps pixels square at the centre.
    // A 90 degree width gives tan 45 = 1, then 0.5625, so about 58.7 degrees of height; dividing
    // the angle itself would give 50.6.
    const double vFov = 2.0 * std::atan(std::tan(hFov / 2.0) / (16.0 / 9.0));
    SphericalUniforms uniforms{};
    const auto fill = [](float(&target)[4], double a, double b, double c, double d) {
        target[0] = static_cast<float>(a);
        target[1] = static_cast<float>(b);
        target[2] = static_cast<float>(c);
        target[3] = static_cast<float>(d);
    };
    fill(uniforms.view, outputWidth, outputHeight, hFov, vFov);
    fill(uniforms.angles, ProjectionRadians(viewport.yawDeg), ProjectionRadians(viewport.pitchDeg),
         ProjectionRadians(viewport.rollDeg), hasBack ? 1.0 : 0.0);
    fill(uniforms.lens, calibration.radiusScale, ProjectionRadians(calibration.maxThetaDeg), calibration.seamBlendWidth,
         ProjectionRadians(calibration.backRotationDeg));
    fill(uniforms.source, GlobeProjectionBlend(hFov), visibleWidth, visibleHeight, 0.0);
    return uniforms;
}

bool CreateSphericalProgram(SphericalProjection projection, SphericalProgram& program, std::string& compileLog) {
    ComputeProgramBuild build = BuildComputeProgram({kSphericalCommonShaderSource, ProjectionSource(projection)});
    if (!build.compiled) {
        compileLog = std::move(build.compileLog);
        return false;
    }
    program.program = build.program;
    glGenBuffers(1, &program.uniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, program.uniformBuffer);
    // Reserves the storage without contents; each dispatch fills it before the shader runs.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(SphericalUniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    program.sampler = CreateLinearClampSampler();
    if (program.program == 0 || program.uniformBuffer == 0 || program.sampler == 0) {
        // Gives back whichever objects were made. compileLog keeps what the caller passed, since
        // the shader itself did build.
        DeleteSphericalProgram(program);
        return false;
    }
    return true;
}

bool DispatchSphericalProjection(const SphericalProgram& program, const SphericalUniforms& uniforms,
                                 const ProviderFrame& front, const ProviderFrame* back, uint32_t outputTexture) {
    // Checked before the first GL call, so a refused draw changes no GL state.
    if (program.program == 0 || outputTexture == 0 || front.texture == 0 || front.chromaTexture == 0) {
        return false;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, program.uniformBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(program.program);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, program.uniformBuffer);
    BindPlanes(0, front, program.sampler);
    // Without a back lens its slots show the front planes, as the shader never reads them then.
    BindPlanes(2, back != nullptr && back->texture != 0 && back->chromaTexture != 0 ? *back : front, program.sampler);
    glBindImageTexture(0, outputTexture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    // A negative float cast to an unsigned type is undefined, hence the floor at 0 before the
    // cast.
    const auto width = static_cast<GLuint>(std::max(uniforms.view[0], 0.0f));
    const auto height = static_cast<GLuint>(std::max(uniforms.view[1], 0.0f));
    // Rounds up to whole groups: 1080 rows need (1080 + 15) / 16 = 68, where plain division gives
    // 67 and leaves the last 8 rows undrawn.
    glDispatchCompute((width + kProjectionGroupSize - 1) / kProjectionGroupSize,
                      (height + kProjectionGroupSize - 1) / kProjectionGroupSize, 1);
    // Image writes from a compute shader are not ordered with later reads by themselves. Without
    // this barrier, a following image access, texture fetch or framebuffer use could see old
    // pixels.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT);
    UnbindTextureUnits(4);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    glUseProgram(0);
    return true;
}

}  // namespace orvelle::runner
