#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

// The parts every compute pipeline of the compositor builds the same way, on the current context:
// a program from one or more GLSL texts, and the linear sampler with clamped edges its pictures
// are read through.

namespace orvelle::runner {

struct ComputeProgramBuild {
    // 0 when the texts did not compile or the program did not link.
    uint32_t program = 0;
    bool compiled = false;
    // The compiler's text when it refused the shader.
    std::string compileLog;
};

// The texts are one shader, in order (the first starts with its #version line).
ComputeProgramBuild BuildComputeProgram(std::initializer_list<const char*> sources);

// Linear minification and magnification, clamped on all three axes; 0 when GL gives none.
uint32_t CreateLinearClampSampler();

}  // namespace orvelle::runner
