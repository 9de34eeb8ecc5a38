#include "compositor/composite_pipeline.h"

#include <EGL/egl.h>
#include <GLES3/gl31.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "compositor/composite_shader_source.h"
#include "compositor/compute_program.h"
#include "gpu/gpu_result.h"

namespace orvelle::runner {

namespace {

constexpr int32_t kCompositeGroupSize = 16;
constexpr size_t kCompositeMaxLayers = 2;

int32_t CompositeQuarterTurns(int32_t quarterTurns) {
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
    const double outputAspect = static_cast<double>(outputWidth) / std::max(outputHeight, 1);
    for (size_t i = 0; i < count; ++i) {
        const DrawLayer& layer = layers[i];
        const int32_t q = CompositeQuarterTurns(layer.quarterTurns);
        const double rotatedWidth = q % 2 == 1 ? layer.frame.height : layer.frame.width;
        const double rotatedHeight = q % 2 == 1 ? layer.frame.width : layer.frame.height;
        const PlanRect& crop = layer.crop;
        const double contentHeight = rotatedHeight * crop.h;
        const double contentAspect = contentHeight <= 0.0 ? 1.0 : (rotatedWidth * crop.w) / contentHeight;
        double w = 1.0;
        double h = 1.0;
        if (outputAspect < contentAspect) {
            h = outputAspect / contentAspect;
        } else {
            w = contentAspect / outputAspect;
        }
        CompositeFill(uniforms.draws[i], (1.0 - w) / 2.0 + layer.offsetX, (1.0 - h) / 2.0 + layer.offsetY, w, h);
        CompositeFill(uniforms.crops[i], crop.x, crop.y, crop.w, crop.h);
        CompositeFill(uniforms.miscs[i], q, layer.opacity, layer.frame.isRgba ? 1.0 : 0.0, 0.0);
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
    ComputeProgramBuild build = BuildComputeProgram({kCompositeShaderSource});
    if (!build.compiled) {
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
    glGenBuffers(1, &resources.uniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, resources.uniformBuffer);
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
    if (resources.program != 0) {
        glDeleteProgram(resources.program);
    }
    resources = {};
}

bool DispatchComposite(const CompositeResources& resources, const std::vector<DrawLayer>& layers,
                       uint32_t outputTexture, int32_t outputWidth, int32_t outputHeight,
                       const TransitionState& transition) {
    if (eglGetCurrentContext() == EGL_NO_CONTEXT || resources.program == 0 || outputTexture == 0) {
        return false;
    }
    const size_t count = std::min(layers.size(), kCompositeMaxLayers);
    for (size_t i = 0; i < count; ++i) {
        const ProviderFrame& frame = layers[i].frame;
        if (frame.texture == 0 || (!frame.isRgba && frame.chromaTexture == 0)) {
            return false;
        }
    }
    const CompositeUniforms uniforms = BuildCompositeUniforms(layers, outputWidth, outputHeight, transition);
    glBindBuffer(GL_UNIFORM_BUFFER, resources.uniformBuffer);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    glUseProgram(resources.program);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, resources.uniformBuffer);
    // Units 3i, 3i + 1, 3i + 2: luma, chroma and RGBA of layer i; the ones a layer does not use
    // stay empty.
    for (GLuint unit = 0; unit < 3 * kCompositeMaxLayers; ++unit) {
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
        glBindSampler(unit, resources.sampler);
    }
    glBindImageTexture(0, outputTexture, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    const auto groupsX =
        static_cast<GLuint>((std::max(outputWidth, 0) + kCompositeGroupSize - 1) / kCompositeGroupSize);
    const auto groupsY =
        static_cast<GLuint>((std::max(outputHeight, 0) + kCompositeGroupSize - 1) / kCompositeGroupSize);
    glDispatchCompute(groupsX, groupsY, 1);
    // The present and a read-back both see the finished picture.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT |
                    GL_TEXTURE_UPDATE_BARRIER_BIT);
    for (GLuint unit = 0; unit < 3 * kCompositeMaxLayers; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(unit, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
    glUseProgram(0);
    return true;
}

}  // namespace orvelle::runner
