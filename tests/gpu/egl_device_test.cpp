/*
 * Checks that an EGL device can be made on one thread and used on another, and that GPU error
 * codes keep their form up to the failure details. The device tests share one path: create the
 * device on the test thread, make it current in a worker thread through a scope object, issue GL
 * calls there and join before reading what the worker stored. They need a working surfaceless EGL
 * driver. The last test needs no context, as it only converts constants.
 */
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl31.h>

#include <cstdint>
#include <string>
#include <thread>

#include "compositor/preview_failure.h"
#include "gpu/egl_device.h"
#include "gpu/gpu_result.h"

namespace orvelle::runner::gpu {
namespace {

TEST(EglDevice, MadeOnOneThreadDrawsOnAnotherWithGles31) {
    // Starts at 1 so that the later check for 0 proves that creation wrote the result.
    int32_t result = 1;
    auto device = EglDevice::Create(result);
    ASSERT_NE(device, nullptr) << HResultText(result);
    EXPECT_EQ(result, 0);
    // Nothing is left current on the creating thread.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

    GLint major = 0;
    GLint minor = 0;
    GLint storedValue = 0;
    int32_t currentResult = 1;
    std::thread render([&] {
        // The GL calls below need a current context, so the scope must live until the lambda ends.
        const EglCurrentScope scope(*device);
        currentResult = scope.result();
        if (currentResult != 0) {
            return;
        }
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        // A compute shader runs: the composite needs GLES 3.1 compute, not only the version string.
        const char* source =
            "#version 310 es\nlayout(local_size_x = 1) in;\n"
            "layout(std430, binding = 0) buffer Out { int value; };\nvoid main() { value = 42; }\n";
        const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        const GLuint program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
        // Allocates room for one int without filling it; the 42 read back can then only come from
        // the shader.
        glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof(GLint), nullptr, GL_DYNAMIC_READ);
        // Index 0 matches "binding = 0" in the shader source.
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffer);
        glUseProgram(program);
        glDispatchCompute(1, 1, 1);
        // Makes the shader's write visible to the mapping below; without it the read could see the
        // buffer's earlier content.
        glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
        const auto* mapped =
            static_cast<const GLint*>(glMapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, sizeof(GLint), GL_MAP_READ_BIT));
        // A failed mapping gives -1, which the comparison with 42 after the join reports instead
        // of a null read.
        storedValue = mapped != nullptr ? *mapped : -1;
        glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
        glDeleteBuffers(1, &buffer);
        glDeleteProgram(program);
        glDeleteShader(shader);
        EXPECT_EQ(TakeGlResult(), 0);
    });
    render.join();
    // The worker's plain variables are read only after the join, which orders its writes before
    // these reads. A non-zero result here means the worker returned before any GL call.
    ASSERT_EQ(currentResult, 0) << HResultText(currentResult);
    // Version 3.1 gives 3 * 10 + 1 = 31, and 3.2 gives 32, so later versions pass too.
    EXPECT_GE(major * 10 + minor, 31);
    EXPECT_EQ(storedValue, 42);
}

TEST(EglDevice, TwoDevicesShareTheDisplayAndOutliveEachOther) {
    int32_t result = 0;
    auto first = EglDevice::Create(result);
    auto second = EglDevice::Create(result);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Destroyed before the second device is ever made current, so a display torn down with the
    // first would show up below.
    first.reset();
    // The display stays initialised for the device that remains.
    std::thread render([&] {
        const EglCurrentScope scope(*second);
        EXPECT_EQ(scope.result(), 0);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        // Zero is never a generated texture name, so it would mean that the call had no effect.
        EXPECT_NE(texture, 0u);
        glDeleteTextures(1, &texture);
    });
    render.join();
}

// Initialising the display loads the driver (about 100 ms on llvmpipe): it is done once, ahead of
// the first device when asked, and the last device going does not undo it.
TEST(EglDevice, TheDisplayIsPreparedOnceAndOutlivesTheLastDevice) {
    // EGL returns the same handle for the same platform and native display, so this test can watch
    // the display's state from outside the device class.
    const EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    std::thread preparing([] { EXPECT_TRUE(PrepareSurfacelessDisplay()); });
    preparing.join();
    // The vendor string is only available on an initialised display; null would mean that it is
    // not initialised.
    EXPECT_NE(eglQueryString(display, EGL_VENDOR), nullptr);

    int32_t result = 0;
    auto device = EglDevice::Create(result);
    ASSERT_NE(device, nullptr) << result;
    device.reset();
    EXPECT_NE(eglQueryString(display, EGL_VENDOR), nullptr) << "the display was terminated with its last device";
}

TEST(EglDevice, ARobustContextReportsNoResetAndLeavesNoError) {
    int32_t result = 0;
    auto robust = EglDevice::Create(result, EglContextRobustness::resetNotification);
    auto plain = EglDevice::Create(result);
    ASSERT_NE(robust, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(robust->robust());
    EXPECT_FALSE(plain->robust());
    // Both kinds of context must answer the reset query with 0, also the one made without reset
    // notification.
    for (EglDevice* device : {robust.get(), plain.get()}) {
        std::thread render([&] {
            const EglCurrentScope scope(*device);
            // A fatal assertion here leaves only the lambda, so the join below still runs.
            ASSERT_EQ(scope.result(), 0);
            // Clears any error left from making the context current, so that the check after the
            // query sees only what the query caused.
            TakeGlResult();
            // Asked on every tick: the query itself must leave the error state alone.
            EXPECT_EQ(device->GraphicsResetStatus(), 0u);
            EXPECT_EQ(TakeGlResult(), 0);
        });
        render.join();
    }
}

TEST(GpuResult, ErrorsBecomeNegativeCodesWithTheChannelsKeys) {
    struct Case {
        int32_t code;
        int32_t expected;
        const char* text;
    };
    // The GL and EGL error numbers sit in the low 16 bits under a different prefix each:
    // GL_INVALID_VALUE is 0x0501 and gives 0x8EE20501, EGL_BAD_CONFIG is 0x3005 and gives
    // 0x8EE13005. Out of memory from either side becomes one shared code.
    const Case cases[] = {
        {GlErrorResult(GL_NO_ERROR), 0, "HRESULT 0x0"},
        {GlErrorResult(GL_INVALID_VALUE), static_cast<int32_t>(0x8EE20501u), "HRESULT 0x8ee20501"},
        {GlErrorResult(GL_OUT_OF_MEMORY), kGpuResultOutOfMemory, "HRESULT 0x8007000e"},
        {EglErrorResult(EGL_SUCCESS), 0, "HRESULT 0x0"},
        {EglErrorResult(EGL_BAD_CONFIG), static_cast<int32_t>(0x8EE13005u), "HRESULT 0x8ee13005"},
        {EglErrorResult(EGL_BAD_ALLOC), kGpuResultOutOfMemory, "HRESULT 0x8007000e"},
        {kGpuResultFailed, static_cast<int32_t>(0x80004005u), "HRESULT 0x80004005"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, c.expected) << c.text;
        EXPECT_EQ(HResultText(c.code), c.text);
        const PreviewFailure failure{"createOutputTexture", c.code};
        const auto details = failure.ToDetails("native");
        EXPECT_EQ(details.at("native_preview_stage"), channels::EncodableValue("createOutputTexture"));
        // A code of 0 still reports the stage but leaves out the result key.
        if (c.code < 0) {
            // Widening keeps the sign: 0x8EE20501 is carried as -1897790207, not as the positive
            // number with the same hexadecimal digits.
            EXPECT_EQ(details.at("native_hresult"), channels::EncodableValue(static_cast<int64_t>(c.code))) << c.text;
        } else {
            EXPECT_EQ(details.count("native_hresult"), 0u) << c.text;
        }
    }
    // Outside a failure nothing is reported; a positive value is plain hexadecimal.
    EXPECT_TRUE(PreviewFailure{}.ToDetails("native_gpu").empty());
    EXPECT_EQ(HResultText(1), "HRESULT 0x1");
}

}  // namespace
}  // namespace orvelle::runner::gpu
