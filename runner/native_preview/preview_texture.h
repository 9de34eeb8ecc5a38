#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "compositor/composition_output_texture.h"
#include "media/gpu_frame.h"
#include "native_preview/lens_reader.h"
#include "native_preview/native_preview_arguments.h"
#include "native_preview/projection_uniforms.h"
#include "native_preview/spherical_cpu_remap.h"

// One picture of the 360 bridge that the engine can show, with the GPU device that draws it: the
// main and hover previews (registered with the texture registrar) and the off-screen renderers of
// the export and still jobs (never registered). It owns an OpenGL ES context of its own, the
// projection passes, the output, work and input textures, and the published picture.
//
// Threads: the UI thread, the playback thread, the hover worker and the jobs draw on it, so every
// operation takes `textureLock` and makes the context current only while it holds it (restoring
// whatever the thread had current before). The engine's callbacks (CopyPixelBuffer,
// ObtainSurfaceDescriptor) take the lock alone and never touch GL. Shared by reference counting:
// the bridge, a pending release and a running job may each hold it.

namespace orvelle::channels {
class TextureRegistrar;
struct TexturePixelBuffer;
}  // namespace orvelle::channels

namespace orvelle::runner {

class DualLensMap;
class FlatCpuScaler;
class PreviewCpuRemap;

// What the engine reads in the pixel-buffer presentation: RGBA rows top-down, no padding.
struct PixelBufferDescriptor {
    const uint8_t* buffer = nullptr;
    size_t width = 0;
    size_t height = 0;
};

class PreviewTexture {
public:
    static constexpr int32_t kDefaultWidth = 960;
    static constexpr int32_t kDefaultHeight = 540;
    // A side above this leaves the texture without a device: EnsureDevice fails.
    static constexpr int32_t kMaxSide = 8192;

    // 960 x 540, pixel-buffer presentation, cleared to opaque black.
    explicit PreviewTexture(GpuAdapter adapter = {});
    // Sides below 3 become 2; the picture starts as zero bytes.
    PreviewTexture(GpuAdapter adapter, int32_t width, int32_t height, bool useGpuSurface);
    // Deletes the GL objects with the context current on the destroying thread.
    ~PreviewTexture();

    PreviewTexture(const PreviewTexture&) = delete;
    PreviewTexture& operator=(const PreviewTexture&) = delete;

    bool EnsureDevice();
    // On a software rasteriser, draws the dual-lens and equirectangular views of a pixel-buffer
    // texture on the CPU once a view holds (PreviewCpuRemap), and its flat frames always
    // (FlatCpuScaler): the previews ask for it; the export and stills keep their own paths.
    void DrawHeldViewsOnCpu();
    // The device after EnsureDevice; null when it failed. Readers get it to know where their
    // frames will be drawn.
    std::shared_ptr<gpu::EglDevice> Device();

    // --- The engine's side. ---
    // Registers the texture and publishes its current picture; the id, or -1.
    int64_t RegisterWith(channels::TextureRegistrar& registrar);
    int64_t textureId();
    // The rendering thread, after a successful render, without the lock: hands the engine the new
    // picture. In the pixel-buffer presentation that is a copy of `pixels` (CopyPixelBuffer); a
    // GPU-surface render has published its present buffer already.
    void MarkFrameAvailable();
    // The requested size is ignored; the full picture always comes back.
    PixelBufferDescriptor CopyPixelBuffer(size_t requestedWidth, size_t requestedHeight);
    // The present buffer shown last; none for a pixel-buffer texture or before the first frame.
    std::optional<SurfaceDescriptor> ObtainSurfaceDescriptor(size_t requestedWidth, size_t requestedHeight);

    // --- The GPU operations. Each takes the lock for its whole run. ---
    bool EnsureEquirectShader();
    bool EnsureFlatShader();
    bool EnsureGoProMaxShader();
    bool EnsureDualFisheyeShader();
    bool EnsureOutputTextures();
    // Uploads `frame`'s picture into the input planes of `slot` (0 or 1), which the renders bind.
    bool CopyGpuFrameToShaderTexture(const LensGpuFrame& frame, int slot);

    bool RenderEquirectGpu(const LensGpuFrame& frame, const PreviewViewport& viewport);
    bool RenderFlatGpu(const LensGpuFrame& frame);
    bool RenderGoProMaxEacGpu(const LensGpuFrame& topFrame, const LensGpuFrame& bottomFrame,
                              const PreviewViewport& viewport);
    // The dual-lens preview; `backFrame` may be empty.
    bool RenderGpu(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame, const PreviewViewport& viewport,
                   const LensCalibration& calibration);
    // The dual-lens render read back as bottom-up B, G, R, 255 bytes.
    bool RenderGpuToBgra(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame, const PreviewViewport& viewport,
                         const LensCalibration& calibration, std::vector<uint8_t>& out);
    // Stretches a CPU frame over the picture. The caller holds textureLock(). False, drawing
    // nothing, for a texture above kMaxSide.
    bool RenderCpuFrame(const CpuFrame& frame);

    bool ReadBackOutput();
    void PublishReadback();
    bool CopyPixelsAsBgra(std::vector<uint8_t>& out);
    void ClearToBlack();
    void ReleaseInputResources();
    bool MatchesSize(int32_t width, int32_t height, bool useGpuSurface);

    bool EnsureNv12Converter();
    // The output picture as NV12 (BT.709 limited range) for the encoder.
    bool ConvertOutputToNv12(Nv12Picture& out);
    // The dual-lens render for the encoder drawn straight into the NV12 images from the lenses'
    // planes, without an RGB picture between (`backFrame` may be empty); the output texture is left
    // as it was. ReadBackNv12 then hands the picture over.
    bool RenderDualToNv12(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame,
                          const PreviewViewport& viewport, const LensCalibration& calibration);
    bool ReadBackNv12(Nv12Picture& out);
    // Whether the device's GL renderer is a software rasteriser (Mesa's llvmpipe or softpipe);
    // false without a device.
    bool SoftwareRasteriser();

    // The green-corrupt test of the last read-back; never refuses in the GPU-surface presentation.
    bool IsGreenCorruptReadback();

    std::mutex& textureLock() { return textureLock_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool useGpuSurface() const { return useGpuSurface_; }
    bool greenRejected();
    // Whether the last dual-lens or equirectangular render was drawn by the CPU remap.
    bool drewOnCpu();
    int32_t presentIndex();
    // A copy of the published picture (tests, stills).
    std::vector<uint8_t> CopyPixels();

private:
    enum class Pass {
        equirect,
        flat,
        goProMax,
        dualFisheye,
        dualFisheyeMap,
        dualFisheyeDirect,
        dualFisheyeFrontTiles,
        dualFisheyeBackTiles,
        dualFisheyeFrontInterpolated,
        dualFisheyeBackInterpolated,
        nv12,
        dualFisheyeNv12,
        count
    };
    struct GlState;

    bool EnsureDeviceLocked();
    bool EnsurePass(Pass pass);
    bool EnsurePassLocked(Pass pass);
    bool EnsureOutputTexturesLocked();
    // Whether `frame` holds a whole NV12 picture of the size it claims (logging why not).
    bool UsableFrameLocked(const LensGpuFrame& frame);
    bool CopyFrameLocked(const LensGpuFrame& frame, int slot);
    // One thread a pixel of the output, or of a `gridWidth` x `gridHeight` grid when given.
    bool DispatchLocked(Pass pass, const Uniforms& uniforms, uint32_t target, int slotCount, int32_t gridWidth = 0,
                        int32_t gridHeight = 0);
    // Draws the fragments of `tiles` (dual_lens_tiles.h) into `target` with a tile pass, with the
    // scales at their corners for an interpolated pass; nothing for an empty list.
    bool DrawTilesLocked(Pass pass, const Uniforms& uniforms, uint32_t target, int slotCount,
                         const std::vector<uint32_t>& tiles, const std::vector<float>* scales = nullptr);
    // Binds `pass` with its uniforms and view basis and the slots' planes; a compute dispatch binds
    // its target after, and FinishDispatchLocked waits for its writes and unbinds.
    void BindPassLocked(Pass pass, const Uniforms& uniforms, int slotCount);
    bool FinishDispatchLocked();
    bool ReadBackNv12Locked(Nv12Picture& out);
    bool ReadBackLocked(uint32_t source);
    bool PresentSurfaceLocked(uint32_t source);
    bool PublishProjectionLocked(const char* rejectionLine);
    // The CPU remap's table for the view when it draws it, else null.
    const SphericalCpuRemap* HeldViewRemapLocked(CpuRemapProjection projection, const Uniforms& uniforms,
                                                 const LensGpuFrame& front, const LensGpuFrame& back);
    // Draws the view from `remap` into the read-back and publishes it unless the green test
    // refuses it (logging `rejectionLine`).
    bool PublishCpuRemapLocked(const SphericalCpuRemap& remap, const LensGpuFrame& front, const LensGpuFrame& back,
                               const char* rejectionLine);
    bool SoftwareRasteriserLocked();
    // The dual-lens view into `target`, uploading the lenses' pictures it samples. A view's first
    // draw takes the interpolated tiles' coordinates interpolated (dual_lens_tiles.h) when
    // `interpolatedTiles`: the previews, redrawn at the next change; a still or an exported frame
    // is kept, and draws every tile from exact lookups.
    bool RenderDualLocked(const LensGpuFrame& frontFrame, const LensGpuFrame& backFrame,
                          const PreviewViewport& viewport, const LensCalibration& calibration, uint32_t target,
                          bool interpolatedTiles);
    Uniforms DualUniformsLocked(const LensGpuFrame& backFrame, const PreviewViewport& viewport,
                                const LensCalibration& calibration, int& slotCount);
    // Builds `map` for the view unless it holds it: on the pixels or on the chroma samples.
    bool EnsureDualMapLocked(DualLensMap& map, const Uniforms& uniforms, int slotCount, bool chromaGrid,
                             uint32_t target);
    bool IsGreenCorruptLocked();
    void ClearToBlackLocked();
    void DeleteGlObjectsLocked();

    std::mutex textureLock_;  // guards everything below
    const GpuAdapter adapter_;
    const bool useGpuSurface_;
    int32_t width_ = kDefaultWidth;
    int32_t height_ = kDefaultHeight;
    std::shared_ptr<gpu::EglDevice> device_;
    std::unique_ptr<GlState> gl_;
    // Set by DrawHeldViewsOnCpu; made at the first render on a software rasteriser.
    bool drawHeldViewsOnCpu_ = false;
    std::unique_ptr<PreviewCpuRemap> cpuRemap_;
    // Flat frames on a software rasteriser; made at the first.
    std::unique_ptr<FlatCpuScaler> flatScaler_;
    std::optional<bool> softwareRasteriser_;
    bool drewOnCpu_ = false;
    // The input planes of slots 0 and 1 and the pictures last uploaded into them (kept, so an
    // unchanged frame is not uploaded again and its address cannot be reused meanwhile).
    std::array<GpuFrame, 2> inputTextures_{};
    std::array<std::shared_ptr<const Nv12Picture>, 2> inputPictures_{};
    std::vector<uint8_t> readbackPixels_;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> enginePixels_;
    bool greenRejected_ = false;
    // GPU-surface presentation: the two present buffers (the registrar's double buffer once
    // registered) and which one was presented last.
    std::array<std::shared_ptr<channels::TexturePixelBuffer>, 2> presentTextures_{};
    int32_t presentIndex_ = 0;
    channels::TextureRegistrar* registrar_ = nullptr;
    int64_t textureId_ = -1;
};

}  // namespace orvelle::runner
