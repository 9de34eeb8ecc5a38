#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "compositor/spherical_projection.h"
#include "media/video_source_reader.h"

// The 360 provider's picture drawn by the CPU on a software rasteriser, where the projection's
// compute pass is the rasteriser's general sampling code run on the CPU as well and costs several
// times a frame's budget at 1920 x 1080. The preview's remap (native_preview/preview_cpu_remap.h)
// keeps a table per held view, built on a thread of its own after the view has held for two
// draws; each later draw of that view reads the lens pictures through it and uploads the RGBA
// rows into the provider's output texture. Until then, and for a moving view, the provider draws
// on GL. Render thread, the session's context current.

namespace orvelle::runner {

class PreviewCpuRemap;
class SphericalCpuRemap;

class SphericalCpuDraw {
public:
    SphericalCpuDraw();
    ~SphericalCpuDraw();

    SphericalCpuDraw(const SphericalCpuDraw&) = delete;
    SphericalCpuDraw& operator=(const SphericalCpuDraw&) = delete;

    // Whether `projection` has a CPU remap (dual fisheye and equirectangular).
    static bool Draws(SphericalProjection projection);

    // Draws the view of `uniforms` from `front` (and `back`, when the uniforms bind one) into
    // `outputTexture` (RGBA8 of the uniforms' output size) when its table is ready; false when the
    // caller is to draw on GL.
    bool Draw(SphericalProjection projection, const SphericalUniforms& uniforms, const Nv12Picture& front,
              const Nv12Picture* back, uint32_t outputTexture);
    // Counts a tick that showed the view's picture again (paused, or a source slower than the
    // clock) as a draw the view has held, so a view shown paused has its table by the time it
    // plays. Lens sizes are the luma planes' (the back one the front's without a back lens).
    void Held(SphericalProjection projection, const SphericalUniforms& uniforms, int32_t frontWidth,
              int32_t frontHeight, int32_t backWidth, int32_t backHeight);

private:
    // The remap holding the view, or null (PreviewCpuRemap::For).
    const SphericalCpuRemap* TableFor(SphericalProjection projection, const SphericalUniforms& uniforms,
                                      int32_t frontWidth, int32_t frontHeight, int32_t backWidth, int32_t backHeight);

    std::unique_ptr<PreviewCpuRemap> remap_;
    std::vector<uint8_t> pixels_;
};

// Whether the current context's renderer is a software rasteriser (Mesa's llvmpipe or softpipe).
bool CurrentContextIsSoftwareRasteriser();

}  // namespace orvelle::runner
