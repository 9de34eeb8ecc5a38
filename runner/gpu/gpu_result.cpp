/*
 * Turns EGL and GL error numbers into negative 32-bit codes, whether the caller passes the number
 * or it is taken from the pending error state.
 */
#include "gpu/gpu_result.h"

#include <EGL/egl.h>
#include <GLES3/gl31.h>

namespace orvelle::runner::gpu {

namespace {

constexpr uint32_t kGpuResultEglFacility = 0x8EE10000u;
constexpr uint32_t kGpuResultGlFacility = 0x8EE20000u;
// A context with a lost queue keeps returning the same error; never loop for ever.
constexpr int kGpuResultMaxDrain = 32;

}  // namespace

int32_t EglErrorResult(int32_t eglError) {
    if (eglError == EGL_SUCCESS) {
        return 0;
    }
    if (eglError == EGL_BAD_ALLOC) {
        return kGpuResultOutOfMemory;
    }
    // The facility's top bit makes the code negative: EGL_BAD_DISPLAY, 0x3008, becomes 0x8EE13008.
    return static_cast<int32_t>(kGpuResultEglFacility | (static_cast<uint32_t>(eglError) & 0xFFFFu));
}

int32_t GlErrorResult(uint32_t glError) {
    if (glError == GL_NO_ERROR) {
        return 0;
    }
    if (glError == GL_OUT_OF_MEMORY) {
        return kGpuResultOutOfMemory;
    }
    return static_cast<int32_t>(kGpuResultGlFacility | (glError & 0xFFFFu));
}

int32_t TakeGlResult() {
    // glGetError clears the error it returns, so the first one has to be kept before the loop
    // reads the others away.
    const int32_t first = GlErrorResult(glGetError());
    if (first != 0) {
        for (int i = 0; i < kGpuResultMaxDrain && glGetError() != GL_NO_ERROR; ++i) {
        }
    }
    return first;
}

int32_t TakeEglFailure() {
    const int32_t code = EglErrorResult(eglGetError());
    return code != 0 ? code : kGpuResultFailed;
}

}  // namespace orvelle::runner::gpu
