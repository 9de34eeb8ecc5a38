#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "compositor/preview_failure.h"

// The output of one preview session: the RGBA8 texture the composite writes, a framebuffer to read
// it back through, and the engine's texture that shows it. Presenting reads the picture back into a
// buffer of the texture registrar and publishes it there; the registrar never rewrites a buffer a
// reader holds and starts every buffer opaque black, so the engine never sees a half-written or
// undefined picture. Shared by the session, its pending texture release and nobody else.

namespace orvelle::channels {
class TextureRegistrar;
struct TexturePixelBuffer;
}  // namespace orvelle::channels

namespace orvelle::runner {

namespace gpu {
class EglDevice;
}

// What the engine is handed when it asks for the session's current picture.
struct SurfaceDescriptor {
    std::size_t structSize = sizeof(SurfaceDescriptor);
    // The newest published picture, lent until the holder drops it.
    std::shared_ptr<const channels::TexturePixelBuffer> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int32_t visibleWidth = 0;
    int32_t visibleHeight = 0;
};

class CompositionOutputTexture {
public:
    // At least 2 x 2, whatever was asked for.
    CompositionOutputTexture(int32_t requestedWidth, int32_t requestedHeight);
    // Deletes the GL objects with the device current on the destroying thread.
    ~CompositionOutputTexture();

    CompositionOutputTexture(const CompositionOutputTexture&) = delete;
    CompositionOutputTexture& operator=(const CompositionOutputTexture&) = delete;

    // The device's context current on the calling thread. Fails at "createOutputTexture" for a
    // size above the context's limit or 8192 a side (before anything is allocated) and for a GL
    // error, at "createOutputReadView" when the read-back framebuffer is incomplete.
    bool Initialize(std::shared_ptr<gpu::EglDevice> device, PreviewFailure& failure);

    // Ties the set to its registered texture and publishes the first picture, opaque black. Fails
    // at "getSharedHandle" (no code) when the registrar gives no buffer for the id.
    bool AttachTexture(channels::TextureRegistrar& registrar, int64_t textureId, PreviewFailure& failure);

    // Unregisters the texture (pictures the engine still holds stay valid); later presents publish
    // nothing. UI thread.
    void DetachTexture();

    // The engine's callback: the size asked for is ignored. Nothing before AttachTexture.
    std::optional<SurfaceDescriptor> GpuSurfaceDescriptor(int32_t requestedWidth, int32_t requestedHeight);

    // Render thread, context current: reads the output texture back into a free buffer of the
    // registrar and publishes it (which tells the engine a new frame is there). False, and nothing
    // is published, when there is no buffer or the read-back failed.
    bool PresentOutput();

    // Render thread, context current: flushes the composite drawn into the output texture behind a
    // fence and returns without waiting for the GPU, so the next tick's decoding runs while the
    // rasteriser works; CollectPresent reads the finished picture back and publishes it. Nothing
    // may draw into the output texture in between. A present begun before and not collected is
    // dropped. False, and nothing is pending, when it could not be begun.
    //
    // Not a read into a pixel buffer object: llvmpipe's glReadPixels into one finishes the whole
    // composite on the calling thread (94 ms a frame on four busy cores), while its flush hands the
    // composite to its rasteriser threads and returns.
    bool BeginPresent();
    // Render thread, context current: publishes the picture the last BeginPresent flushed, waiting
    // for the GPU only when it has not finished. True when nothing was pending. False, and nothing
    // is published, when there is no free buffer or the read-back failed.
    bool CollectPresent();
    bool presentPending();

    // Render thread, context current: the output picture as RGBA bytes, its top row first (the row
    // the engine shows on top), no padding. False when there is nothing to read or reading failed.
    bool ReadOutputPixels(std::vector<uint8_t>& rgba);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // The GL name of the output texture (0 before Initialize).
    uint32_t outputTexture() const { return outputTexture_; }
    bool framePublished();

private:
    bool PresentOutputLocked();
    void DropPendingLocked();

    const int32_t width_;
    const int32_t height_;
    std::mutex mutex_;  // guards everything below; never held with the session mutex
    std::shared_ptr<gpu::EglDevice> device_;
    uint32_t outputTexture_ = 0;
    uint32_t readFramebuffer_ = 0;
    // The fence behind the composite BeginPresent flushed (a GLsync).
    void* compositeFence_ = nullptr;
    bool presentPending_ = false;
    channels::TextureRegistrar* registrar_ = nullptr;
    int64_t textureId_ = -1;
    bool framePublished_ = false;
};

}  // namespace orvelle::runner
