#pragma once

#include <cstdint>
#include <vector>

// A flat frame fitted into a preview with black bars, drawn by the CPU for a software rasteriser:
// there the GL letterbox pass is the rasteriser's general sampling code on the CPU, and
// libswscale's bilinear scaler, which knows NV12, does the same picture in a fraction of its time.
// The fit and the colours are flat_letterbox.comp's: the frame's visible part at its own width-to-height ratio,
// centred, BT.709 limited range to full-range RGBA (top row first, alpha 255), bars black.

struct SwsContext;

namespace orvelle::runner {

struct Nv12Picture;

class FlatCpuScaler {
public:
    FlatCpuScaler() = default;
    ~FlatCpuScaler();

    FlatCpuScaler(const FlatCpuScaler&) = delete;
    FlatCpuScaler& operator=(const FlatCpuScaler&) = delete;

    // Draws `visibleWidth` x `visibleHeight` of `picture` (from its top left) into `out`, `width` x
    // `height` x 4 bytes. False when the scaler cannot be made for these sizes.
    bool Draw(const Nv12Picture& picture, int32_t visibleWidth, int32_t visibleHeight, int32_t width, int32_t height,
              std::vector<uint8_t>& out);

private:
    SwsContext* context_ = nullptr;
};

}  // namespace orvelle::runner
