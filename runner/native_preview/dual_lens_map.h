#pragma once

#include <cstdint>

#include "native_preview/projection_uniforms.h"

// The dual-lens projection kept as a table per view: for every output pixel (or, for the NV12
// render's chroma, every chroma sample: the table is sized to its grid), where each lens sees
// its ray (texture coordinates, negative where the lens does not see it) and the front lens's share
// of the seam blend. The table is rebuilt only when what it depends on changes (the viewport and
// the calibration in the uniforms, the output size, the lens sizes), so a fixed view renders each
// frame from the table instead of redoing the trigonometry for every pixel, and a moving one
// rebuilds it once a frame. GL objects of the owner's context; the owner's lock and current context
// around every call.

namespace orvelle::runner {

// What a table was built for.
struct DualLensMapKey {
    Uniforms uniforms;
    int32_t frontWidth = 0;
    int32_t frontHeight = 0;
    int32_t backWidth = 0;
    int32_t backHeight = 0;
};

bool operator==(const DualLensMapKey& left, const DualLensMapKey& right);

class DualLensMap {
public:
    // Image units the passes use for the table: the coordinates and the front lens's weight.
    static constexpr uint32_t kCoordinatesUnit = 1;
    static constexpr uint32_t kWeightsUnit = 2;

    DualLensMap() = default;
    DualLensMap(const DualLensMap&) = delete;
    DualLensMap& operator=(const DualLensMap&) = delete;

    // Whether the table holds `key`'s projection.
    bool Holds(const DualLensMapKey& key) const { return valid_ && key_ == key; }
    // Makes the table's textures for `width` x `height` (kept while the size holds); the table is
    // invalid until Built.
    bool EnsureSize(int32_t width, int32_t height);
    void Built(const DualLensMapKey& key);
    void Forget() { valid_ = false; }

    // Binds the table to its image units for the build pass (writing) or the render (reading).
    void BindForBuild() const;
    void BindForRender() const;
    void Unbind() const;

    void DeleteTextures();

private:
    uint32_t coordinates_ = 0;  // RGBA32F: front u, v, back u, v
    uint32_t weights_ = 0;      // R32F: the front lens's weight
    int32_t width_ = 0;
    int32_t height_ = 0;
    bool valid_ = false;
    DualLensMapKey key_;
};

}  // namespace orvelle::runner
