#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compositor/compute_program.h"

// The composite's programs, one per layer configuration. On the software rasteriser every pixel
// pays for each branch the shader could take, so a program is built for just the layers, formats
// and blend of the picture at hand, on first use, and kept until the pipeline is deleted. GL calls
// need the session's context current.

namespace orvelle::runner {

struct CompositeUniforms;
struct DrawLayer;
struct TransitionState;

// How a layer lies on the output.
enum class CompositePlacement : int32_t {
    // Somewhere: each pixel tests whether the layer covers it.
    kPartial = 0,
    // Over every pixel: no test.
    kFills = 1,
    // Over every pixel, unturned and uncropped, one texel of its luma (or RGBA) texture a pixel:
    // read as it is, without filtering.
    kTexelPerPixel = 2,
};

// What a composite's program depends on; the uniforms carry everything else.
struct CompositeConfiguration {
    int32_t layers = 0;  // 0..2 drawn
    bool rgba[2] = {false, false};
    CompositePlacement placement[2] = {CompositePlacement::kPartial, CompositePlacement::kPartial};
    int32_t mode = 0;      // 0 none, 1 wipe, 2 additive; 0 when the incoming layer is not drawn
    int32_t incoming = 0;  // the layer the mode acts on
};

// The configuration of drawing `layers` (at most the first two) with `transition` and the
// `uniforms` built from them.
CompositeConfiguration CompositeConfigurationOf(const std::vector<DrawLayer>& layers, const TransitionState& transition,
                                                const CompositeUniforms& uniforms);

// Fields as a compute program's: 0 when the texts did not compile or the program did not link.
using CompositeProgramBuild = ComputeProgramBuild;

// Builds the program of one configuration: a full-screen triangle whose fragments composite.
CompositeProgramBuild BuildCompositeProgram(const CompositeConfiguration& configuration);

class CompositePrograms {
public:
    CompositePrograms() = default;
    CompositePrograms(const CompositePrograms&) = delete;
    CompositePrograms& operator=(const CompositePrograms&) = delete;
    ~CompositePrograms();

    // Keeps an already built program as that of `configuration`.
    void Adopt(const CompositeConfiguration& configuration, uint32_t program);
    // The configuration's program, built on first use; 0 when it does not build (not retried).
    uint32_t ProgramFor(const CompositeConfiguration& configuration);
    // The framebuffer the composite draws through, made on first use; 0 when GL gives none.
    uint32_t Framebuffer();
    // Deletes every program and the framebuffer; the context must be current.
    void Delete();

private:
    static constexpr size_t kSlots = 3 * 2 * 2 * 3 * 3 * 3 * 2;
    static size_t SlotOf(const CompositeConfiguration& configuration);

    std::array<uint32_t, kSlots> programs_{};
    std::array<bool, kSlots> failed_{};
    uint32_t framebuffer_ = 0;
};

}  // namespace orvelle::runner
