#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "channels/encodable_value.h"
#include "native_preview/lens_reader.h"

// What the diagnostics of the 360 previews measure of the pictures they show.

namespace orvelle::runner {

class PreviewTexture;

// The format number "gpuInput" reports for an NV12 frame (the number graphics APIs give NV12).
inline constexpr double kGpuInputFormatNv12 = 103.0;

// The luma plane of `frame` as the texture would draw it, every value a double: "ok" 0 without a
// frame or without the texture's device, else "ok" 1, "format", "width", "height" (the decoded
// picture's), "arraySize", "subresource", "lumaPixels" (the visible frame within the picture),
// "nonBlackLumaPixels" (luma above 8) and "avgY". Takes the texture's lock.
channels::EncodableMap GpuInputStats(PreviewTexture& texture, const LensGpuFrame& frame);

// Whether the device of `texture` was lost: its context's reset status read while the context is
// current under the texture's lock (`resetStatus` in place of glGetGraphicsResetStatus when set),
// or the code of a context that can no longer be made current; 0 for a healthy device and for a
// texture without one.
int32_t TextureDeviceResetStatus(PreviewTexture& texture, const std::function<uint32_t()>& resetStatus);

// The statistics of a published picture given as B, G, R, X bytes: "ok" true when there is one,
// "pixels", "nonBlackPixels" (any of B, G, R above 8), "avgB", "avgG", "avgR".
channels::EncodableMap PublishedPictureStats(const std::vector<uint8_t>& bgra);

}  // namespace orvelle::runner
