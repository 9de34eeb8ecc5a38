/*
 * Draws at most two layers and a transition into an output texture with a single triangle. A
 * dispatch checks the layers' textures, turns the layers into uniform values, derives the program
 * configuration from those same values, and only then binds anything for the draw. Creation
 * compiles the program for no layers first, then makes the cache, uniform buffer and sampler. A
 * failed creation leaves what it already made in the resources, where deletion finds it by its
 * non-zero names.
 */
#include "compositor/composite_pipeline.h"

#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "compositor/composite_programs.h"
#include "compositor/compute_program.h"
#include "gpu/gpu_result.h"

namespace orvelle::runner {

namespace {

constexpr size_t kCompositeMaxLayers = 2;

int32_t CompositeQuarterTurns(int32_t quarterTurns) {
    // A C++ remainder keeps the sign of the dividend, so adding 4 and reducing again brings
    // negative turns into 0..3: -1 gives -1, then 3; 5 gives 1, then 5, then 1.
    return ((quarterTurns % 4) + 4) % 4;
}

void CompositeFill(float (&target)[4], double a, double b, double c, double d) {
    target[0] = static_cast<float>(a);
    target[1] = static_cast<float>(b);
    target[2] = static_cast<float>(c);
    target[3] = static_cast<float>(d);
}

}  // namespace

CompositeUniforms BuildCompositeUniforms(const std::vector<DrawLayer>& layers, int32_t outputWidth,
                                         int32_t outputHeight, const TransitionState& transition) {
    CompositeUniforms uniforms{};
    const size_t count = std::min(layers.size(), kCompositeMaxLayers);
    CompositeFill(uniforms.meta, static_cast<double>(count), outputWidth, outputHeight, 0.0);
    // A zero height counts as 1, which keeps the division defined.
    const double outputAspect = static_cast<double>(outputWidth) / std::max(outputHeight, 1);
    for (size_t i = 0; i < count; ++i) {
        const DrawLayer& layer = layers[i];
        const int32_t q = CompositeQuarterTurns(layer.quarterTurns);
        // An odd number of quarter turns swaps the sides; the crop is then taken in fractions of
        // the turned picture.
        const double rotatedWidth = q % 2 == 1 ? layer.frame.height : layer.frame.width;
        const double rotatedHeight = q % 2 == 1 ? layer.frame.width : layer.frame.height;
        const PlanRect& crop = layer.crop;
        const double contentHeight = rotatedHeight * crop.h;
        // An empty crop or frame has no aspect, so 1 stands in and nothing is divided by zero.
        const double contentAspect = contentHeight <= 0.0 ? 1.0 : (rotatedWidth * crop.w) / contentHeight;
        double w = 1.0;
        double h = 1.0;
        // One side stays 1 and the other shrinks, so the whole cropped content fits. A 2000x1000
        // picture on a 1000x1000 output has aspects 2 and 1: h becomes 0.5, and the centring below
        // puts y at 0.25.
        if (outputAspect < contentAspect) {
            h = outputAspect / contentAspect;
        } else {
            w = contentAspect / outputAspect;
        }
        // Half of the unused span goes on each side. The offset is added after that, so an offsetX
        // of 1 moves the picture by a full output width, whatever its own size.
        CompositeFill(uniforms.draws[i], (1.0 - w) / 2.0 + layer.offsetX, (1.0 - h) / 2.0 + layer.offsetY, w, h);
        CompositeFill(uniforms.crops[i], crop.x, crop.y, crop.w, crop.h);
        CompositeFill(uniforms.miscs[i], q, layer.opacity, layer.frame.isRgba ? 1.0 : 0.0, 0.0);
        // The share of the texture that the frame occupies, for a texture larger than its picture:
        // 1920 of 2048 texels gives 0.9375. A texture size below 1 counts as an exact fit.
        const double scaleX =
            layer.frame.textureWidth < 1 ? 1.0 : static_cast<double>(layer.frame.width) / layer.frame.textureWidth;
        const double scaleY =
            layer.frame.textureHeight < 1 ? 1.0 : static_cast<double>(layer.frame.height) / layer.frame.textureHeight;
        CompositeFill(uniforms.scales[i], scaleX, scaleY, 0.0, 0.0);
    }
    CompositeFill(uniforms.transitionMeta, transition.mode, transition.edge, transition.feather, transition.direction);
    CompositeFill(uniforms.transitionMeta2, transition.incomingIndex, transition.dipRed, transition.dipGreen,
                  transition.dipBlue);
    return uniforms;
}

bool CreateCompositePipeline(CompositeResources& resources, PreviewFailure& failure, const CompositeLog& log) {
    const CompositeConfiguration empty;
    CompositeProgramBuild build = BuildCompositeProgram(empty);
    if (!build.compiled) {
        // A shader that does not compile raises no GL error by itself, so the code may be 0 here;
        // the general failure result then takes its place.
        const int32_t code = gpu::TakeGlResult();
        log("compositor: shader compile failed: " + build.compileLog);
        failure = {"compileShader", code != 0 ? code : gpu::kGpuResultFailed};
        return false;
    }
    resources.program = build.program;
    if (resources.program == 0) {
        const int32_t code = gpu::TakeGlResult();
        failure = {"createComputeShader", code != 0 ? code : gpu::kGpuResultFailed};
        return false;
    }
    resources.programs = std::make_shared<CompositePrograms>();
    // From here the cache deletes the program, and resources.program is only a second copy of its
    // name.
    resources.programs->Adopt(empty, resources.program);
    glGenBuffers(1, &resources.uniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, resources.uniformBuffer);
    // Only the storage is reserved here; each dispatch overwrites the whole block before it draws.
    glBufferData(GL_UNIFORM_BUFFER, sizeof(CompositeUniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    if (const int32_t code = gpu::TakeGlResult(); code != 0 || resources.uniformBuffer == 0) {
        failure = {"createUniformBuffer", code != 0 ? code : gpu::kGpuResultFailed};
        return false;
    }
    resources.sampler = CreateLinearClampSampler();
    if (const int32_t code = gpu::TakeGlResult(); code != 0 || resources.sampler == 0) {
        failure = {"createSampler", code != 0 ? code : gpu::kGpuResultFailed};
        return false;
    }
    return true;
}

void DeleteCompositePipeline(CompositeResources& resources) {
    if (resources.sampler != 0) {
        glDeleteSamplers(1, &resources.sampler);
    }
    if (resources.uniformBuffer != 0) {
        glDeleteBuffers(1, &resources.uniformBuffer);
    }
    if (resources.programs != nullptr) {
        // Holds the empty configuration's program too.
        resources.programs->Delete();
    } else if (resources.program != 0) {
        glDeleteProgram(resources.program);
    }
    // With the names zeroed a second call deletes nothing, and a later dispatch stops at its check
    // for the program cache.
    resources = {};
}

bool DispatchComposite(const CompositeResources& resources, const std::vector<DrawLayer>& layers,
                       uint32_t outputTexture, int32_t outputWidth, int32_t outputHeight,
                       const TransitionState& transition) {
    if (eglGetCurrentContext() == EGL_NO_CONTEXT || resources.programs == nullptr || outputTexture == 0) {
        return false;
    }
    const size_t count = std::min(layers.size(), kCompositeMaxLayers);
    for (size_t i = 0; i < count; ++i) {
        const ProviderFrame& frame = layers[i].frame;
        // An RGBA layer needs one texture, a luma and chroma layer two. Checking before the output
        // is attached means a refused dispatch leaves its pixels alone.
        if (frame.texture == 0 || (!frame.isRgba && frame.chromaTexture == 0)) {
            return false;
        }
    }
    const CompositeUniforms uniforms = BuildCompositeUniforms(layers, outputWidth, outputHeight, transition);
    // The program leaves out tests that these uniforms make needless, so both must come from the
    // same layers, transition and output size. A program picked for other values could skip a
    // coverage test the picture needs.
    const GLuint program = resources.programs->ProgramFor(CompositeConfigurationOf(layers, transition, uniforms));
    const GLuint framebuffer = resources.programs->Framebuffer();
    if (program == 0 || framebuffer == 0) {
        return false;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // One framebuffer serves every dispatch, so the output is attached anew each time.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, outputTexture, 0);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        return false;
    }
    glBindBuffer(GL_UNIFORM_BUFFER, resources.uniformBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(program);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, resources.uniformBuffer);
    // Units 3i, 3i + 1, 3i + 2: luma, chroma and RGBA of layer i; the ones a layer does not use
    // stay empty.
    for (GLuint unit = 0; unit < 3 * kCompositeMaxLayers; ++unit) {
        // Unit 4, for example, is layer 1, slot 1: its chroma. Units without a texture are bound
        // to 0, which clears whatever was there before.
        const size_t layer = unit / 3;
        GLuint texture = 0;
        if (layer < count) {
            const ProviderFrame& frame = layers[layer].frame;
            const GLuint slot = unit % 3;
            if (frame.isRgba) {
                texture = slot == 2 ? frame.texture : 0;
            } else {
                texture = slot == 0 ? frame.texture : slot == 1 ? frame.chromaTexture : 0;
            }
        }
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        // A bound sampler object overrides the filtering and wrapping set on the texture itself,
        // so each frame is read the same way.
        glBindSampler(unit, resources.sampler);
    }
    // Every output pixel is written once, as it is: nothing of the context's state in between.
    PrepareOpaqueDraw(outputWidth, outputHeight);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    UnbindTextureUnits(3 * kCompositeMaxLayers);
    // A texture attached to an unbound framebuffer keeps its storage even after its name is
    // deleted, so the shared framebuffer lets go of the output here.
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glUseProgram(0);
    // The draw has been issued, but the GPU may still be working on it.
    return true;
}

}  // namespace orvelle::runner
