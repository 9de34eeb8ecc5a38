/*
 * Draws a spherical view on the CPU from NV12 lens pictures and uploads the RGBA result into a GL
 * texture. Draw and Held both go through TableFor, which asks the shared remap for the table
 * belonging to a projection, a set of uniforms and the lens sizes. A null table means the view is
 * not ready, and Draw then returns false so the caller can use GL instead. The remap and the pixel
 * buffer live as long as the object and are reused from draw to draw.
 */
#include "compositor/spherical_cpu_draw.h"

#include <GLES3/gl31.h>

#include <string_view>

#include "native_preview/dual_lens_map.h"
#include "native_preview/preview_cpu_remap.h"
#include "native_preview/projection_uniforms.h"
#include "native_preview/spherical_cpu_remap.h"

namespace orvelle::runner {

namespace {

// The two blocks hold the same sixteen floats in the same order; the last is unused here and the
// remap's chroma-grid flag, off for an RGBA picture.
Uniforms RemapUniformsOf(const SphericalUniforms& spherical) {
    // A field left out here would drop out of the table key as well, since the key is built from
    // this block.
    Uniforms uniforms;
    uniforms.outputWidth = spherical.view[0];
    uniforms.outputHeight = spherical.view[1];
    uniforms.hFov = spherical.view[2];
    uniforms.vFov = spherical.view[3];
    uniforms.yaw = spherical.angles[0];
    uniforms.pitch = spherical.angles[1];
    uniforms.roll = spherical.angles[2];
    uniforms.hasBack = spherical.angles[3];
    uniforms.radiusScale = spherical.lens[0];
    uniforms.maxTheta = spherical.lens[1];
    uniforms.seamBlendWidth = spherical.lens[2];
    uniforms.backRotation = spherical.lens[3];
    uniforms.globeProjectionBlend = spherical.source[0];
    uniforms.sourceVisibleWidth = spherical.source[1];
    uniforms.sourceVisibleHeight = spherical.source[2];
    uniforms.chromaGrid = 0.0f;
    return uniforms;
}

}  // namespace

SphericalCpuDraw::SphericalCpuDraw() = default;
SphericalCpuDraw::~SphericalCpuDraw() = default;

bool SphericalCpuDraw::Draws(SphericalProjection projection) {
    return projection == SphericalProjection::dualFisheye || projection == SphericalProjection::equirectangular;
}

const SphericalCpuRemap* SphericalCpuDraw::TableFor(SphericalProjection projection, const SphericalUniforms& uniforms,
                                                    int32_t frontWidth, int32_t frontHeight, int32_t backWidth,
                                                    int32_t backHeight) {
    if (!Draws(projection) || frontWidth <= 0 || frontHeight <= 0) {
        return nullptr;
    }
    // Created on the first request that passes the checks above, so an unsupported projection or
    // an empty picture never creates a remap.
    if (!remap_) {
        remap_ = std::make_unique<PreviewCpuRemap>(CpuRemapThreads());
    }
    const CpuRemapProjection remapProjection =
        projection == SphericalProjection::dualFisheye ? CpuRemapProjection::dualLens : CpuRemapProjection::equirect;
    // The key holds the full view and both lens sizes, so a change in angle, output size or
    // picture size asks for a different table.
    return remap_->For(remapProjection,
                       DualLensMapKey{RemapUniformsOf(uniforms), frontWidth, frontHeight, backWidth, backHeight});
}

void SphericalCpuDraw::Held(SphericalProjection projection, const SphericalUniforms& uniforms, int32_t frontWidth,
                            int32_t frontHeight, int32_t backWidth, int32_t backHeight) {
    // The result is dropped on purpose: the request itself is what counts the view as held.
    TableFor(projection, uniforms, frontWidth, frontHeight, backWidth, backHeight);
}

bool SphericalCpuDraw::Draw(SphericalProjection projection, const SphericalUniforms& uniforms, const Nv12Picture& front,
                            const Nv12Picture* back, uint32_t outputTexture) {
    // The same flag that RemapUniformsOf passes on as hasBack. A view that wants a back lens but
    // has no picture for it is refused before any table is requested.
    const bool withBack = uniforms.angles[3] > 0.5f;
    if (outputTexture == 0 || (withBack && back == nullptr)) {
        return false;
    }
    // Without a back lens the front's sizes fill the back half of the key, as the caller of Held
    // also does, so both ask for the same table.
    const Nv12Picture& second = withBack ? *back : front;
    const SphericalCpuRemap* remap =
        TableFor(projection, uniforms, front.width, front.height, second.width, second.height);
    if (remap == nullptr) {
        return false;
    }
    remap->RenderRgba(front, withBack ? back : nullptr, pixels_, remap_->threads());
    const auto width = static_cast<GLsizei>(uniforms.view[0]);
    const auto height = static_cast<GLsizei>(uniforms.view[1]);
    // The upload reads width x height x 4 bytes, 8294400 for 1920 x 1080; a shorter buffer would
    // be read past its end.
    if (pixels_.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return false;
    }
    glBindTexture(GL_TEXTURE_2D, outputTexture);
    // Rows are tightly packed at four bytes per pixel, so they meet this alignment at any width.
    // Setting it overrides whatever earlier uploads left in the context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return glGetError() == GL_NO_ERROR;
}

bool CurrentContextIsSoftwareRasteriser() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // glGetString can return null, for instance without a current context; the name is then empty
    // and the answer is false.
    const std::string_view name = renderer != nullptr ? renderer : "";
    return name.find("llvmpipe") != std::string_view::npos || name.find("softpipe") != std::string_view::npos;
}

}  // namespace orvelle::runner
