/*
 * Creates OpenGL ES 3.1 contexts that draw without a window, and binds them to and releases them
 * from threads. EglDevice::Create first gets the process-wide display, then makes a context on it;
 * whichever step fails leaves its code in `result`. A device owns its context but not the display,
 * so its destructor ends only the context. EglCurrentScope borrows the calling thread for a device
 * and gives it back as it found it.
 */
#include "gpu/egl_device.h"

#include <cstring>
#include <mutex>

#include <EGL/eglext.h>
#include <GLES3/gl31.h>

#include "gpu/gpu_result.h"

namespace orvelle::runner::gpu {

namespace {

// eglGetPlatformDisplay hands every caller the same surfaceless display. It is initialised once,
// by the first device or by PrepareSurfacelessDisplay, and stays so for the life of the process:
// initialising loads the driver (about 100 ms on llvmpipe), which every preview session would
// otherwise pay again on the UI thread, and eglTerminate would end it for every other user.
std::mutex eglDisplayMutex;
bool eglDisplayInitialised = false;  // guarded by eglDisplayMutex

// Matches whole words of the space-separated list. strstr alone would also accept the start of a
// longer name, as "EGL_EXT_device_drm" is found inside "EGL_EXT_device_drm_render_node". A null
// list, which eglQueryString returns when it fails, counts as having no extensions.
bool EglHasExtension(const char* extensions, const char* name) {
    if (extensions == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + length, name)) {
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == '\0' || at[length] == ' ';
        if (startsWord && endsWord) {
            return true;
        }
    }
    return false;
}

EGLDisplay AcquireSurfacelessDisplay(int32_t& result) {
    // EGL_NO_DISPLAY asks for the client extensions, which can be read before any display exists.
    // An absent extension is not a failed EGL call and leaves no error to take, so the general
    // code is set directly.
    if (!EglHasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
        result = kGpuResultFailed;
        return EGL_NO_DISPLAY;
    }
    const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        result = TakeEglFailure();
        return EGL_NO_DISPLAY;
    }
    // The lock covers the check and the initialisation together, so two threads arriving at once
    // load the driver once. After a failure the flag stays false and the next caller tries again.
    const std::lock_guard lock(eglDisplayMutex);
    if (!eglDisplayInitialised) {
        if (eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
            result = TakeEglFailure();
            return EGL_NO_DISPLAY;
        }
        eglDisplayInitialised = true;
    }
    return display;
}

EGLContext CreateGles31Context(EGLDisplay display, bool& robust, int32_t& result) {
    // The bound API is a setting of the calling thread, and eglCreateContext follows it, so it is
    // set again for each context.
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        result = TakeEglFailure();
        return EGL_NO_CONTEXT;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    // MakeCurrent binds the context with EGL_NO_SURFACE, which this extension permits; a display
    // without it is refused here rather than at the first bind.
    if (!EglHasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        result = kGpuResultFailed;
        return EGL_NO_CONTEXT;
    }
    EGLConfig config = EGL_NO_CONFIG_KHR;
    // With this extension the context is made without a config. Otherwise one is chosen, and
    // EGL_SURFACE_TYPE must be given as EGL_DONT_CARE because its default demands configs that
    // support windows.
    if (!EglHasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE,
                                           EGL_NONE};
        EGLint count = 0;
        // A search that matches nothing still returns EGL_TRUE, with a count of 0. TakeEglFailure
        // then finds no error and gives kGpuResultFailed.
        if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1) {
            result = TakeEglFailure();
            return EGL_NO_CONTEXT;
        }
    }
    // `robust` comes in as the caller's wish and goes out as what the context got; the device
    // stores it to decide whether a reset can be asked about.
    robust = robust && EglHasExtension(extensions, "EGL_EXT_create_context_robustness");
    const EGLint plainAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 1, EGL_NONE};
    const EGLint robustAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                       3,
                                       EGL_CONTEXT_MINOR_VERSION,
                                       1,
                                       EGL_CONTEXT_OPENGL_ROBUST_ACCESS_EXT,
                                       EGL_TRUE,
                                       EGL_CONTEXT_OPENGL_RESET_NOTIFICATION_STRATEGY_EXT,
                                       EGL_LOSE_CONTEXT_ON_RESET_EXT,
                                       EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, robust ? robustAttributes : plainAttributes);
    if (context == EGL_NO_CONTEXT && robust) {
        // A driver may list the extension yet refuse robust access for this API: a plain context
        // still draws, it only cannot tell a reset.
        robust = false;
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, plainAttributes);
    }
    if (context == EGL_NO_CONTEXT) {
        result = TakeEglFailure();
    }
    return context;
}

}  // namespace

std::unique_ptr<EglDevice> EglDevice::Create(int32_t& result, EglContextRobustness robustness) {
    result = 0;
    const EGLDisplay display = AcquireSurfacelessDisplay(result);
    if (display == EGL_NO_DISPLAY) {
        return nullptr;
    }
    bool robust = robustness == EglContextRobustness::resetNotification;
    const EGLContext context = CreateGles31Context(display, robust, result);
    if (context == EGL_NO_CONTEXT) {
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<EglDevice>(new EglDevice(display, context, robust));
}

// Only the calling thread's binding can be undone here. EGL puts off destroying a context that is
// current on another thread until that thread lets go of it.
EglDevice::~EglDevice() {
    if (eglGetCurrentContext() == context_) {
        ReleaseCurrent();
    }
    eglDestroyContext(display_, context_);
}

bool PrepareSurfacelessDisplay() {
    int32_t result = 0;
    return AcquireSurfacelessDisplay(result) != EGL_NO_DISPLAY;
}

int32_t EglDevice::MakeCurrent() {
    if (eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
        return TakeEglFailure();
    }
    return 0;
}

void EglDevice::ReleaseCurrent() {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

uint32_t EglDevice::GraphicsResetStatus() const {
    if (!robust_) {
        return GL_NO_ERROR;
    }
    // The robustness extensions' entry points and the later core one share one implementation.
    using ResetStatusQuery = GLenum (*)();
    // Looked up once, on the first call for a robust context, and shared by all devices; C++ makes
    // this initialisation thread-safe. If none of the names resolves, the answer is GL_NO_ERROR,
    // as for a plain context.
    static const ResetStatusQuery query = [] {
        for (const char* name :
             {"glGetGraphicsResetStatusKHR", "glGetGraphicsResetStatusEXT", "glGetGraphicsResetStatus"}) {
            if (const auto found = reinterpret_cast<ResetStatusQuery>(eglGetProcAddress(name))) {
                return found;
            }
        }
        return static_cast<ResetStatusQuery>(nullptr);
    }();
    return query != nullptr ? query() : GL_NO_ERROR;
}

std::string EglDevice::drmDeviceFile() const {
    if (!EglHasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_query")) {
        return {};
    }
    const auto queryDisplay =
        reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
    const auto queryDevice =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    // The display names its EGL device, and the device names its DRM file. Any link missing from
    // this chain gives an empty string.
    EGLAttrib device = 0;
    if (queryDisplay == nullptr || queryDevice == nullptr ||
        queryDisplay(display_, EGL_DEVICE_EXT, &device) != EGL_TRUE || device == 0) {
        return {};
    }
    const auto eglDevice = reinterpret_cast<EGLDeviceEXT>(device);
    // A device has its own extension list, apart from the display's, and the DRM file may be asked
    // for only when that list names this extension.
    if (!EglHasExtension(queryDevice(eglDevice, EGL_EXTENSIONS), "EGL_EXT_device_drm")) {
        return {};
    }
    const char* file = queryDevice(eglDevice, EGL_DRM_DEVICE_FILE_EXT);
    return file != nullptr ? std::string(file) : std::string();
}

// Members are initialised in the order the class declares them, so the old binding is read before
// MakeCurrent replaces it; result_ has to stay last.
EglCurrentScope::EglCurrentScope(EglDevice& device)
    : device_(device),
      previousDisplay_(eglGetCurrentDisplay()),
      previousDraw_(eglGetCurrentSurface(EGL_DRAW)),
      previousRead_(eglGetCurrentSurface(EGL_READ)),
      previousContext_(eglGetCurrentContext()),
      result_(previousContext_ == device.context() ? 0 : device.MakeCurrent()) {}

EglCurrentScope::~EglCurrentScope() {
    // The context was current before the scope began, so it stays current. This lets scopes on one
    // device nest without the inner one unbinding the outer one.
    if (previousContext_ == device_.context()) {
        return;
    }
    if (previousContext_ != EGL_NO_CONTEXT && previousDisplay_ != EGL_NO_DISPLAY) {
        eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
    } else {
        device_.ReleaseCurrent();
    }
}

}  // namespace orvelle::runner::gpu
