/*
 * Builds GL programs and sets or resets the GL state around passes, all on the context current on
 * the calling thread. A compute build compiles its texts into one stage and hands that shader on
 * to the link step, which takes over its deletion. Zero means failure at each step, and a non-zero
 * program or sampler is the caller's to delete.
 */
#include "compositor/compute_program.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvelle::runner {

uint32_t CompileShaderStage(uint32_t stage, std::initializer_list<const char*> texts, std::string& log) {
    std::vector<const char*> sources(texts);
    std::vector<GLint> lengths;
    for (const char* text : sources) {
        lengths.push_back(static_cast<GLint>(std::strlen(text)));
    }
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, static_cast<GLsizei>(sources.size()), sources.data(), lengths.data());
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == GL_TRUE) {
        return shader;
    }
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the terminating null, so a reported 12 holds at most 11 characters; the
    // resize below cuts the terminator off.
    log.assign(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) {
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
    }
    glDeleteShader(shader);
    return 0;
}

uint32_t LinkShaderStages(std::initializer_list<uint32_t> shaders) {
    const GLuint program = glCreateProgram();
    for (const uint32_t shader : shaders) {
        glAttachShader(program, shader);
    }
    glLinkProgram(program);
    // Still attached, the shaders are only flagged here, and GL frees them along with the program.
    // Callers must not use these names again, even after a failed link.
    for (const uint32_t shader : shaders) {
        glDeleteShader(shader);
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

ComputeProgramBuild BuildComputeProgram(std::initializer_list<const char*> sources) {
    ComputeProgramBuild build;
    const uint32_t shader = CompileShaderStage(GL_COMPUTE_SHADER, sources, build.compileLog);
    if (shader == 0) {
        return build;
    }
    // Set before linking, so a link failure shows as compiled with program 0 and an empty log.
    build.compiled = true;
    build.program = LinkShaderStages({shader});
    return build;
}

uint32_t CreateLinearClampSampler() {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return sampler;
}

void PrepareOpaqueDraw(int32_t width, int32_t height) {
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_RASTERIZER_DISCARD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // GL rejects a negative size and would keep the previous viewport, hence the clamp.
    glViewport(0, 0, std::max(width, 0), std::max(height, 0));
}

void UnbindTextureUnits(uint32_t count) {
    for (GLuint unit = 0; unit < count; ++unit) {
        // Binding a texture acts on the active unit, while binding a sampler takes the plain
        // index.
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(unit, 0);
    }
    glActiveTexture(GL_TEXTURE0);
}

}  // namespace orvelle::runner
