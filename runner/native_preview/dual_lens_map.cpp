/*
 * Keeps two textures, the lens coordinates and the seam weights, with the key they were built for.
 * The caller makes them with EnsureSize, binds them for writing, runs its build pass and calls
 * Built; from then on Holds accepts an equal key and a render can bind them for reading. Deleting
 * or resizing the textures clears valid_, so the old key stops counting.
 */
#include "native_preview/dual_lens_map.h"

#include <GLES3/gl31.h>

#include <cstring>

#include "gpu/gpu_result.h"
#include "native_preview/nearest_texture.h"

namespace orvelle::runner {

// Compared bytewise, 0.0 and -0.0 differ, which costs no more than a mismatch.
bool operator==(const DualLensMapKey& left, const DualLensMapKey& right) {
    // The uniforms are compared as the bytes the pass reads.
    return std::memcmp(&left.uniforms, &right.uniforms, sizeof(Uniforms)) == 0 && left.frontWidth == right.frontWidth &&
           left.frontHeight == right.frontHeight && left.backWidth == right.backWidth &&
           left.backHeight == right.backHeight;
}

bool DualLensMap::EnsureSize(int32_t width, int32_t height) {
    if (coordinates_ != 0 && weights_ != 0 && width == width_ && height == height_) {
        return true;
    }
    DeleteTextures();
    // The result is dropped here so that the check after the two creations judges those alone.
    gpu::TakeGlResult();
    coordinates_ = CreateNearestTexture(GL_RGBA32F, width, height);
    weights_ = CreateNearestTexture(GL_R32F, width, height);
    // One texture without the other is no table: both go, and the zeroed size makes the next call
    // try again.
    if (gpu::TakeGlResult() != 0 || coordinates_ == 0 || weights_ == 0) {
        DeleteTextures();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void DualLensMap::Built(const DualLensMapKey& key) {
    key_ = key;
    valid_ = true;
}

void DualLensMap::BindForBuild() const {
    glBindImageTexture(kCoordinatesUnit, coordinates_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
    glBindImageTexture(kWeightsUnit, weights_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_R32F);
}

void DualLensMap::BindForRender() const {
    glBindImageTexture(kCoordinatesUnit, coordinates_, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
    glBindImageTexture(kWeightsUnit, weights_, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
}

void DualLensMap::Unbind() const {
    glBindImageTexture(kCoordinatesUnit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
    glBindImageTexture(kWeightsUnit, 0, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
}

void DualLensMap::DeleteTextures() {
    for (GLuint* texture : {&coordinates_, &weights_}) {
        if (*texture != 0) {
            glDeleteTextures(1, texture);
            *texture = 0;
        }
    }
    width_ = height_ = 0;
    valid_ = false;
}

}  // namespace orvelle::runner
