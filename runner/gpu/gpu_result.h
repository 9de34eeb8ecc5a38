#pragma once

#include <cstdint>

// Failures of EGL and OpenGL ES calls as negative HRESULT-style codes, so the channels report a GL
// failure with the same "_hresult" details as any other set-up step. One home for the mapping:
// every GPU step turns its error into a code here.

namespace orvelle::runner::gpu {

// "Unspecified failure": a step that failed without an error code of its own (a shader that does
// not compile, a null object).
inline constexpr int32_t kGpuResultFailed = static_cast<int32_t>(0x80004005u);
// "Out of memory", shared by GL_OUT_OF_MEMORY and EGL_BAD_ALLOC.
inline constexpr int32_t kGpuResultOutOfMemory = static_cast<int32_t>(0x8007000Eu);

// An EGL error (eglGetError) as a code: EGL_SUCCESS gives 0, EGL_BAD_ALLOC the out-of-memory
// code, any other error 0x8EE1 followed by its low 16 bits (0x8EE13003 for EGL_BAD_CONFIG...).
int32_t EglErrorResult(int32_t eglError);

// A GL error (glGetError) as a code: GL_NO_ERROR gives 0, GL_OUT_OF_MEMORY the out-of-memory
// code, any other error 0x8EE2 followed by its low 16 bits (0x8EE20501 for GL_INVALID_VALUE).
int32_t GlErrorResult(uint32_t glError);

// The first pending GL error of the current context as a code (0 when there is none); the rest of
// the queue is drained, so the next step starts clean.
int32_t TakeGlResult();

// The last EGL error of the calling thread as a code, never 0: a failed call that left no error
// gives kGpuResultFailed.
int32_t TakeEglFailure();

}  // namespace orvelle::runner::gpu
