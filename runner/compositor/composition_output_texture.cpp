#include "compositor/composition_output_texture.h"

#include <GLES3/gl31.h>

#include <algorithm>

#include "channels/texture_registrar.h"
#include "compositor/output_texture_size.h"
#include "gpu/egl_device.h"
#include "gpu/gpu_result.h"

namespace orvelle::runner {

namespace {
// How long collecting a begun present may wait for the GPU: far past any composite, short of a
// render thread that looks hung.
constexpr GLuint64 kCollectWaitNs = 2'000'000'000;
}  // namespace

CompositionOutputTexture::CompositionOutputTexture(int32_t requestedWidth, int32_t requestedHeight)
    : width_(std::max(2, requestedWidth)), height_(std::max(2, requestedHeight)) {}

CompositionOutputTexture::~CompositionOutputTexture() {
    if (device_ == nullptr || (outputTexture_ == 0 && readFramebuffer_ == 0)) {
        return;
    }
    const gpu::EglCurrentScope current(*device_);
    if (current.result() != 0) {
        return;
    }
    DropPendingLocked();
    glDeleteFramebuffers(1, &readFramebuffer_);
    glDeleteTextures(1, &outputTexture_);
}

bool CompositionOutputTexture::Initialize(std::shared_ptr<gpu::EglDevice> device, PreviewFailure& failure) {
    const std::lock_guard lock(mutex_);
    device_ = std::move(device);
    gpu::TakeGlResult();
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (!ChooseOutputTextureSize(width_, height_, maxTextureSize)) {
        failure.stage = "createOutputTexture";
        failure.hresult = kHResultInvalidArgument;
        return false;
    }
    glGenTextures(1, &outputTexture_);
    glBindTexture(GL_TEXTURE_2D, outputTexture_);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width_, height_);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (const int32_t result = gpu::TakeGlResult(); result != 0 || outputTexture_ == 0) {
        failure.stage = "createOutputTexture";
        failure.hresult = result != 0 ? result : gpu::kGpuResultFailed;
        return false;
    }
    glGenFramebuffers(1, &readFramebuffer_);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture_, 0);
    const GLenum status = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (const int32_t result = gpu::TakeGlResult(); result != 0 || status != GL_FRAMEBUFFER_COMPLETE) {
        failure.stage = "createOutputReadView";
        failure.hresult = result != 0 ? result : gpu::kGpuResultFailed;
        return false;
    }
    return true;
}

bool CompositionOutputTexture::AttachTexture(channels::TextureRegistrar& registrar, int64_t textureId,
                                             PreviewFailure& failure) {
    const std::lock_guard lock(mutex_);
    registrar_ = &registrar;
    textureId_ = textureId;
    // A new buffer is opaque black: published as it is, it is what shows until the first present.
    const std::shared_ptr<channels::TexturePixelBuffer> first = registrar.acquireBuffer(textureId, width_, height_);
    if (first == nullptr || !registrar.publish(textureId, first)) {
        failure.stage = "getSharedHandle";
        failure.hresult = 0;
        return false;
    }
    return true;
}

void CompositionOutputTexture::DetachTexture() {
    const std::lock_guard lock(mutex_);
    if (registrar_ != nullptr) {
        registrar_->unregisterTexture(textureId_);
        registrar_ = nullptr;
    }
}

std::optional<SurfaceDescriptor> CompositionOutputTexture::GpuSurfaceDescriptor(int32_t, int32_t) {
    const std::lock_guard lock(mutex_);
    if (registrar_ == nullptr) {
        return std::nullopt;
    }
    SurfaceDescriptor descriptor;
    descriptor.pixels = registrar_->newestFrame(textureId_);
    if (descriptor.pixels == nullptr) {
        return std::nullopt;
    }
    descriptor.width = descriptor.visibleWidth = width_;
    descriptor.height = descriptor.visibleHeight = height_;
    return descriptor;
}

bool CompositionOutputTexture::PresentOutput() {
    const std::lock_guard lock(mutex_);
    // A read started before shows an older picture than this one: it is never published after it.
    DropPendingLocked();
    return PresentOutputLocked();
}

bool CompositionOutputTexture::PresentOutputLocked() {
    // Without the context current GL calls do nothing and report no error: nothing to read.
    if (registrar_ == nullptr || readFramebuffer_ == 0 || eglGetCurrentContext() != device_->context()) {
        return false;
    }
    const std::shared_ptr<channels::TexturePixelBuffer> buffer = registrar_->acquireBuffer(textureId_, width_, height_);
    if (buffer == nullptr) {
        return false;
    }
    gpu::TakeGlResult();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, buffer->rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // A read-back that failed may have written part of the buffer: it goes back to the pool
    // unpublished and the engine keeps the previous picture.
    if (gpu::TakeGlResult() != 0 || !registrar_->publish(textureId_, buffer)) {
        return false;
    }
    framePublished_ = true;
    return true;
}

bool CompositionOutputTexture::BeginPresent() {
    const std::lock_guard lock(mutex_);
    DropPendingLocked();
    if (registrar_ == nullptr || readFramebuffer_ == 0 || eglGetCurrentContext() != device_->context()) {
        return false;
    }
    gpu::TakeGlResult();
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Flushed now, so the rasteriser works on the composite while the thread goes on.
    glFlush();
    if (gpu::TakeGlResult() != 0 || fence == nullptr) {
        if (fence != nullptr) {
            glDeleteSync(fence);
        }
        return false;
    }
    compositeFence_ = fence;
    presentPending_ = true;
    return true;
}

bool CompositionOutputTexture::CollectPresent() {
    const std::lock_guard lock(mutex_);
    if (!presentPending_) {
        return true;
    }
    GLsync fence = static_cast<GLsync>(compositeFence_);
    compositeFence_ = nullptr;
    presentPending_ = false;
    if (registrar_ == nullptr || eglGetCurrentContext() != device_->context()) {
        glDeleteSync(fence);
        return false;
    }
    const GLenum waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kCollectWaitNs);
    glDeleteSync(fence);
    if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
        gpu::TakeGlResult();
        return false;
    }
    // The composite has landed: the read is a copy of finished pixels.
    return PresentOutputLocked();
}

bool CompositionOutputTexture::presentPending() {
    const std::lock_guard lock(mutex_);
    return presentPending_;
}

void CompositionOutputTexture::DropPendingLocked() {
    if (compositeFence_ != nullptr) {
        glDeleteSync(static_cast<GLsync>(compositeFence_));
        compositeFence_ = nullptr;
    }
    presentPending_ = false;
}

bool CompositionOutputTexture::ReadOutputPixels(std::vector<uint8_t>& rgba) {
    const std::lock_guard lock(mutex_);
    if (readFramebuffer_ == 0 || device_ == nullptr || eglGetCurrentContext() != device_->context()) {
        return false;
    }
    // The composite writes the picture's top row as texel row 0, which glReadPixels returns first:
    // the bytes come out top row first, as the engine is handed them by PresentOutput.
    rgba.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 255);
    gpu::TakeGlResult();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return gpu::TakeGlResult() == 0;
}

bool CompositionOutputTexture::framePublished() {
    const std::lock_guard lock(mutex_);
    return framePublished_;
}

}  // namespace orvelle::runner
