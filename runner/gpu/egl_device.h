#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <EGL/egl.h>

// The GPU device of the native side: an OpenGL ES 3.1 context on Mesa's surfaceless EGL platform,
// which needs neither a window nor a display server. The context is made on the UI thread (which
// also creates the device's first objects), then released there and made current on the one
// thread that draws with it; GL contexts belong to one thread at a time.

namespace orvelle::runner::gpu {

// How a context reports a GPU reset. A robust context asks for robust buffer access and for reset
// notification (lose the context on reset), so a reset shows as glGetGraphicsResetStatus instead of
// undefined results; where EGL offers no robustness, the context is made plain.
enum class EglContextRobustness { plain, resetNotification };

class EglDevice {
public:
    // A device with its context current on no thread, or nothing with the failing call's code
    // (negative, see gpu_result.h) in `result`.
    static std::unique_ptr<EglDevice> Create(int32_t& result,
                                             EglContextRobustness robustness = EglContextRobustness::plain);
    ~EglDevice();

    EglDevice(const EglDevice&) = delete;
    EglDevice& operator=(const EglDevice&) = delete;

    // Makes the context current on the calling thread with no surface: 0, or a negative code.
    int32_t MakeCurrent();
    // Leaves the calling thread with no current context.
    void ReleaseCurrent();

    EGLDisplay display() const { return display_; }
    // The context was made with reset notification.
    bool robust() const { return robust_; }
    // glGetGraphicsResetStatus of the context, current on the calling thread: GL_NO_ERROR (0) while
    // the GPU serves it, a reset code once it was lost. A plain context cannot tell: always 0.
    uint32_t GraphicsResetStatus() const;
    EGLContext context() const { return context_; }
    // The DRM device file of the GPU behind the display ("/dev/dri/card0"), when EGL names one;
    // empty otherwise (the software rasteriser has none).
    std::string drmDeviceFile() const;

private:
    EglDevice(EGLDisplay display, EGLContext context, bool robust)
        : display_(display), context_(context), robust_(robust) {}

    EGLDisplay display_;
    EGLContext context_;
    bool robust_;
};

// Initialises the surfaceless display ahead of the first device, on a thread that can wait for it
// (loading the driver takes about 100 ms on llvmpipe); it stays initialised for the process. False
// when the platform has none.
bool PrepareSurfacelessDisplay();

// The device's context current on this thread for the scope's lifetime; `result()` is 0 when it
// could be made current. The thread's previous context (another device's, or a toolkit's on the UI
// thread) is current again afterwards.
class EglCurrentScope {
public:
    explicit EglCurrentScope(EglDevice& device);
    ~EglCurrentScope();
    EglCurrentScope(const EglCurrentScope&) = delete;
    EglCurrentScope& operator=(const EglCurrentScope&) = delete;

    int32_t result() const { return result_; }

private:
    EglDevice& device_;
    EGLDisplay previousDisplay_;
    EGLSurface previousDraw_;
    EGLSurface previousRead_;
    EGLContext previousContext_;
    int32_t result_;
};

}  // namespace orvelle::runner::gpu
