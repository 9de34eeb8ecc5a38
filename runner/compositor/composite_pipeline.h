#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "compositor/composition_plan_model.h"
#include "compositor/preview_failure.h"
#include "compositor/provider_frame.h"

// The compositing pipeline on the session's GL context: the programs built from composite.comp,
// its 176-byte uniform buffer and the linear clamping sampler, and the dispatch that draws at most
// two layers into the output texture in one full-screen pass. GL calls need the session's context
// current on the calling thread.

namespace orvelle::runner {

class CompositePrograms;

// One layer to composite, in draw order.
struct DrawLayer {
    ProviderFrame frame;
    // Not yet reduced to 0..3.
    int32_t quarterTurns = 0;
    PlanRect crop{0.0, 0.0, 1.0, 1.0};
    double opacity = 1.0;
    // Shift of the draw rectangle in output widths and heights (push transition).
    double offsetX = 0.0;
    double offsetY = 0.0;
};

// The transition parameters of one composite.
struct TransitionState {
    int32_t mode = 0;  // 0 none, 1 wipe, 2 additive
    float edge = 0.0f;
    float feather = 0.0f;
    int32_t direction = 0;  // wipe: 0 right, 1 left, 2 down, 3 up
    int32_t incomingIndex = -1;
    float dipRed = 0.0f;
    float dipGreen = 0.0f;
    float dipBlue = 0.0f;
};

// The shader's uniform block, 11 vectors of four floats in std140 order.
struct CompositeUniforms {
    float meta[4];
    float draws[2][4];
    float crops[2][4];
    float miscs[2][4];
    float scales[2][4];
    float transitionMeta[4];
    float transitionMeta2[4];
};
static_assert(sizeof(CompositeUniforms) == 176, "the shader's uniform block is 176 bytes");

// The uniforms of a composite: at most the first two layers, each letterboxed into the output at
// its rotated, cropped aspect and shifted by its offsets.
CompositeUniforms BuildCompositeUniforms(const std::vector<DrawLayer>& layers, int32_t outputWidth,
                                         int32_t outputHeight, const TransitionState& transition);

// The GL objects of the pipeline; 0 where not made. Owned by the session and deleted with its
// context current.
struct CompositeResources {
    // The program of a composite without layers, built with the pipeline so a shader the driver
    // refuses fails at creation; the others are built on first use.
    uint32_t program = 0;
    uint32_t uniformBuffer = 0;
    uint32_t sampler = 0;
    std::shared_ptr<CompositePrograms> programs;
};

using CompositeLog = std::function<void(std::string_view)>;

// Builds the pipeline, or leaves the failing step in `failure` ("compileShader" with the compiler's
// text logged, "createComputeShader", "createUniformBuffer", "createSampler").
bool CreateCompositePipeline(CompositeResources& resources, PreviewFailure& failure, const CompositeLog& log);
void DeleteCompositePipeline(CompositeResources& resources);

// Composites `layers` over the transition's background into `outputTexture` (RGBA8, drawn through
// a framebuffer). False without a current context, program or output texture, or when a drawn layer
// lacks one of its textures, or when the program of the layers' configuration does not build;
// nothing is drawn then.
bool DispatchComposite(const CompositeResources& resources, const std::vector<DrawLayer>& layers,
                       uint32_t outputTexture, int32_t outputWidth, int32_t outputHeight,
                       const TransitionState& transition);

}  // namespace orvelle::runner
