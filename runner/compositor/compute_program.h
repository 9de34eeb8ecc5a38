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

// Compiles one stage (a GL shader type) from its texts; 0 with the compiler's text in `log` when it
// refuses.
uint32_t CompileShaderStage(uint32_t stage, std::initializer_list<const char*> texts, std::string& log);
// Links the compiled stages into a program and deletes them; 0 when linking fails.
uint32_t LinkShaderStages(std::initializer_list<uint32_t> shaders);

// Linear minification and magnification, clamped on all three axes; 0 when GL gives none.
uint32_t CreateLinearClampSampler();

// Sets the state a draw that writes every covered pixel once, as it is, needs: no blending,
// scissor, depth, stencil, culling or discarded rasterisation, all colour channels, and the viewport
// over `width` x `height` (negative sides as 0).
void PrepareOpaqueDraw(int32_t width, int32_t height);

// Leaves texture units 0 .. count - 1 with no texture and no sampler, and unit 0 active, so a pass
// holds no picture alive after it ran.
void UnbindTextureUnits(uint32_t count);

}  // namespace orvelle::runner
