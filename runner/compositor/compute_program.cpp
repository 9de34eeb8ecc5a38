#include "compositor/compute_program.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace orvelle::runner {

ComputeProgramBuild BuildComputeProgram(std::initializer_list<const char*> sources) {
    ComputeProgramBuild build;
    std::vector<const char*> texts(sources);
    std::vector<GLint> lengths;
    for (const char* text : texts) {
        lengths.push_back(static_cast<GLint>(std::strlen(text)));
    }
    const GLuint shader = glCreateShader(GL_COMPUTE_SHADER);
    glShaderSource(shader, static_cast<GLsizei>(texts.size()), texts.data(), lengths.data());
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        build.compileLog.assign(static_cast<std::size_t>(std::max(length, 0)), '\0');
        if (length > 0) {
            glGetShaderInfoLog(shader, length, nullptr, build.compileLog.data());
            build.compileLog.resize(std::strlen(build.compileLog.c_str()));
        }
        glDeleteShader(shader);
        return build;
    }
    build.compiled = true;
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glDeleteShader(shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        glDeleteProgram(program);
        return build;
    }
    build.program = program;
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

}  // namespace orvelle::runner
