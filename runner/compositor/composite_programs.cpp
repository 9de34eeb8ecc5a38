/*
 * Picks, builds and keeps the shader variants of the composite. The layers, transition and
 * finished uniforms are reduced to a small configuration, which is numbered to give a slot in a
 * fixed table; an empty slot is filled by compiling one shared source twice, as vertex and as
 * fragment stage, behind a block of definitions. The table also remembers failed builds, and the
 * framebuffer for drawing lives beside it. The GL objects are freed by an explicit call, not by
 * destruction.
 */
#include "compositor/composite_programs.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>

#include "compositor/composite_pipeline.h"
#include "compositor/composite_shader_source.h"
#include "compositor/compute_program.h"

namespace orvelle::runner {

namespace {

std::string CompositeDefinitions(const CompositeConfiguration& configuration) {
    // GLSL wants the version directive ahead of any other code, so this text has to come before
    // the shared source.
    std::string text = "#version 310 es\n";
    text += "#define COMPOSITE_LAYERS " + std::to_string(configuration.layers) + "\n";
    text += "#define COMPOSITE_LAYER0_RGBA " + std::to_string(configuration.rgba[0] ? 1 : 0) + "\n";
    text += "#define COMPOSITE_LAYER1_RGBA " + std::to_string(configuration.rgba[1] ? 1 : 0) + "\n";
    text += "#define COMPOSITE_MODE " + std::to_string(configuration.mode) + "\n";
    text += "#define COMPOSITE_INCOMING " + std::to_string(configuration.incoming) + "\n";
    text +=
        "#define COMPOSITE_LAYER0_PLACEMENT " + std::to_string(static_cast<int32_t>(configuration.placement[0])) + "\n";
    text +=
        "#define COMPOSITE_LAYER1_PLACEMENT " + std::to_string(static_cast<int32_t>(configuration.placement[1])) + "\n";
    return text;
}

}  // namespace

CompositeConfiguration CompositeConfigurationOf(const std::vector<DrawLayer>& layers, const TransitionState& transition,
                                                const CompositeUniforms& uniforms) {
    CompositeConfiguration configuration;
    configuration.layers = static_cast<int32_t>(std::min<size_t>(layers.size(), 2));
    // The output size comes back out of floats, which hold whole numbers exactly up to 16777216.
    const auto outputWidth = static_cast<int32_t>(uniforms.meta[1]);
    const auto outputHeight = static_cast<int32_t>(uniforms.meta[2]);
    for (int32_t i = 0; i < configuration.layers; ++i) {
        const ProviderFrame& frame = layers[static_cast<size_t>(i)].frame;
        configuration.rgba[i] = frame.isRgba;
        const float* draw = uniforms.draws[i];
        const float* crop = uniforms.crops[i];
        // Every pixel centre lies strictly inside such a rectangle, so the test would always pass.
        const bool fills = draw[2] > 0.0f && draw[3] > 0.0f && draw[0] <= 0.0f && draw[1] <= 0.0f &&
                           draw[0] + draw[2] >= 1.0f && draw[1] + draw[3] >= 1.0f;
        // Exact comparison works because equal aspects divide to exactly 1 and leave offsets of
        // exactly 0. A 1920x1080 frame on a 1920x1080 output qualifies; turned by 180 degrees it
        // still fills the output, but no longer matches texel for pixel.
        const bool texelPerPixel = draw[0] == 0.0f && draw[1] == 0.0f && draw[2] == 1.0f && draw[3] == 1.0f &&
                                   crop[0] == 0.0f && crop[1] == 0.0f && crop[2] == 1.0f && crop[3] == 1.0f &&
                                   uniforms.miscs[i][0] == 0.0f && frame.width == outputWidth &&
                                   frame.height == outputHeight;
        // A texel-per-pixel layer also passes the fills test, so the narrower case must be asked
        // first.
        configuration.placement[i] = texelPerPixel ? CompositePlacement::kTexelPerPixel
                                     : fills       ? CompositePlacement::kFills
                                                   : CompositePlacement::kPartial;
    }
    const bool incomingDrawn = transition.incomingIndex >= 0 && transition.incomingIndex < configuration.layers;
    // A transition whose incoming layer is not drawn falls back to mode 0 and shares the plain
    // program: with one layer, an incomingIndex of 1 has nothing to act on.
    if ((transition.mode == 1 || transition.mode == 2) && incomingDrawn) {
        configuration.mode = transition.mode;
        configuration.incoming = transition.incomingIndex;
    }
    return configuration;
}

CompositeProgramBuild BuildCompositeProgram(const CompositeConfiguration& configuration) {
    CompositeProgramBuild build;
    const std::string definitions = CompositeDefinitions(configuration);
    const std::string vertexDefinitions = definitions + "#define COMPOSITE_VERTEX 1\n";
    const GLuint vertex =
        CompileShaderStage(GL_VERTEX_SHADER, {vertexDefinitions.c_str(), kCompositeShaderSource}, build.compileLog);
    if (vertex == 0) {
        return build;
    }
    const GLuint fragment =
        CompileShaderStage(GL_FRAGMENT_SHADER, {definitions.c_str(), kCompositeShaderSource}, build.compileLog);
    if (fragment == 0) {
        glDeleteShader(vertex);
        return build;
    }
    // Set before linking, so a caller can tell the two failures apart: compiled with program 0
    // means that the link failed.
    build.compiled = true;
    build.program = LinkShaderStages({vertex, fragment});
    return build;
}

// Frees no GL objects, so Delete has to run first, while the context is current.
CompositePrograms::~CompositePrograms() = default;

size_t CompositePrograms::SlotOf(const CompositeConfiguration& configuration) {
    // Each field becomes a digit of a mixed-radix number, clamped where it could leave its range.
    // Two layers, only the second RGBA, placements 1 and 0, mode 1 and incoming 1 give 2, 4, 9,
    // 28, 84, 253 and finally 507. The largest result is 647, the last of the 648 slots; a new
    // field or value needs kSlots to grow with it.
    size_t slot = static_cast<size_t>(std::clamp(configuration.layers, 0, 2));
    slot = slot * 2 + (configuration.rgba[0] ? 1 : 0);
    slot = slot * 2 + (configuration.rgba[1] ? 1 : 0);
    slot = slot * 3 + static_cast<size_t>(configuration.placement[0]);
    slot = slot * 3 + static_cast<size_t>(configuration.placement[1]);
    slot = slot * 3 + static_cast<size_t>(std::clamp(configuration.mode, 0, 2));
    return slot * 2 + (configuration.incoming == 1 ? 1 : 0);
}

void CompositePrograms::Adopt(const CompositeConfiguration& configuration, uint32_t program) {
    // Delete frees the program from now on. The slot should still be empty, as a name already in
    // it is overwritten without being deleted.
    programs_[SlotOf(configuration)] = program;
}

uint32_t CompositePrograms::ProgramFor(const CompositeConfiguration& configuration) {
    const size_t slot = SlotOf(configuration);
    // A 0 alone could mean not yet built or refused; the flag separates them, so a refused
    // configuration is not compiled again at each dispatch.
    if (programs_[slot] == 0 && !failed_[slot]) {
        programs_[slot] = BuildCompositeProgram(configuration).program;
        failed_[slot] = programs_[slot] == 0;
    }
    return programs_[slot];
}

uint32_t CompositePrograms::Framebuffer() {
    if (framebuffer_ == 0) {
        glGenFramebuffers(1, &framebuffer_);
    }
    return framebuffer_;
}

void CompositePrograms::Delete() {
    for (uint32_t& program : programs_) {
        if (program != 0) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Forgetting the failures as well lets every configuration be built afresh afterwards.
    failed_ = {};
    if (framebuffer_ != 0) {
        glDeleteFramebuffers(1, &framebuffer_);
        framebuffer_ = 0;
    }
}

}  // namespace orvelle::runner
