/*
 * Measures the brightness of the decoded luma and of the published picture, and finds out whether
 * the texture's context is lost. DebugFrameStats holds the render lock while it copies the
 * published pixels, averages them and nests the luma figures of the current frame under
 * "gpuInput". GpuInputStats takes the texture lock inside that, so code that needs both must take
 * the render lock first. CheckDeviceRemoved turns a non-zero reset status into a single log entry.
 */
#include "native_preview/frame_checks.h"

#include <GLES3/gl31.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "compositor/preview_failure.h"
#include "gpu/egl_device.h"
#include "media/video_source_reader.h"
#include "native_preview/main_preview_session.h"
#include "native_preview/preview_texture.h"

namespace orvelle::runner {

namespace {

// Luma and colour values up to this count as black.
constexpr uint8_t kFrameCheckBlackLevel = 8;

}  // namespace

channels::EncodableMap GpuInputStats(PreviewTexture& texture, const LensGpuFrame& frame) {
    channels::EncodableMap stats{{"ok", 0.0}};
    if (frame.empty() || texture.Device() == nullptr) {
        return stats;
    }
    const std::lock_guard lock(texture.textureLock());
    const Nv12Picture& picture = *frame.texture;
    const auto pictureWidth = static_cast<size_t>(std::max(picture.width, 0));
    const auto pictureHeight = static_cast<size_t>(std::max(picture.height, 0));
    // The loops below index rows packed pictureWidth bytes apart, so a plane shorter than width
    // times height leaves "ok" at 0 instead of being read past its end.
    if (picture.luma.size() < pictureWidth * pictureHeight) {
        return stats;
    }
    // Only the visible part counts: a 1920x1080 frame in a 1920x1088 picture sums 1080 rows, while
    // "height" still reports 1088. Clamping to the picture keeps a larger frame size inside the
    // plane.
    const size_t rows = std::min(static_cast<size_t>(std::max(frame.frameHeight, 0)), pictureHeight);
    const size_t columns = std::min(static_cast<size_t>(std::max(frame.frameWidth, 0)), pictureWidth);
    uint64_t sum = 0;
    uint64_t nonBlack = 0;
    for (size_t y = 0; y < rows; ++y) {
        const uint8_t* row = picture.luma.data() + y * pictureWidth;
        for (size_t x = 0; x < columns; ++x) {
            sum += row[x];
            nonBlack += row[x] > kFrameCheckBlackLevel ? 1 : 0;
        }
    }
    const double pixels = static_cast<double>(rows * columns);
    stats["ok"] = 1.0;
    stats["format"] = kGpuInputFormatNv12;
    stats["width"] = static_cast<double>(pictureWidth);
    stats["height"] = static_cast<double>(pictureHeight);
    stats["arraySize"] = 1.0;
    stats["subresource"] = static_cast<double>(frame.subresource);
    stats["lumaPixels"] = pixels;
    stats["nonBlackLumaPixels"] = static_cast<double>(nonBlack);
    stats["avgY"] = pixels < 1.0 ? 0.0 : static_cast<double>(sum) / pixels;
    return stats;
}

channels::EncodableMap PublishedPictureStats(const std::vector<uint8_t>& bgra) {
    uint64_t sums[3] = {0, 0, 0};
    int64_t nonBlack = 0;
    // A trailing partial pixel is skipped, in step with the division below: 10 bytes give offsets
    // 0 and 4, and 10 / 4 is 2 pixels.
    for (size_t offset = 0; offset + 3 < bgra.size(); offset += 4) {
        const uint8_t* pixel = bgra.data() + offset;
        nonBlack +=
            pixel[0] > kFrameCheckBlackLevel || pixel[1] > kFrameCheckBlackLevel || pixel[2] > kFrameCheckBlackLevel
                ? 1
                : 0;
        sums[0] += pixel[0];
        sums[1] += pixel[1];
        sums[2] += pixel[2];
    }
    const auto pixels = static_cast<int64_t>(bgra.size() / 4);
    auto average = [pixels](uint64_t sum) {
        return pixels < 1 ? 0.0 : static_cast<double>(sum) / static_cast<double>(pixels);
    };
    return {{"ok", !bgra.empty()},
            {"pixels", static_cast<int32_t>(pixels)},
            {"nonBlackPixels", static_cast<int32_t>(nonBlack)},
            {"avgB", average(sums[0])},
            {"avgG", average(sums[1])},
            {"avgR", average(sums[2])}};
}

int32_t TextureDeviceResetStatus(PreviewTexture& texture, const std::function<uint32_t()>& resetStatus) {
    const std::shared_ptr<gpu::EglDevice> device = texture.Device();
    if (device == nullptr) {
        return 0;
    }
    // The lock comes before the current scope; locals are destroyed in reverse order, so the scope
    // ends while the texture is still locked.
    const std::lock_guard lock(texture.textureLock());
    const gpu::EglCurrentScope current(*device);
    // A context that can no longer be made current is as lost as one that reports a reset.
    if (current.result() != 0) {
        return current.result();
    }
    return static_cast<int32_t>(resetStatus ? resetStatus() : device->GraphicsResetStatus());
}

// The flag is set only once a loss is found, so a healthy context is asked again on each call,
// while a reported loss returns early and is not logged again as long as the flag stays set.
void MainPreviewSession::CheckDeviceRemoved(const char* stageName) {
    if (deviceLossReported_.load() || !mainTexture_) {
        return;
    }
    const int32_t status = TextureDeviceResetStatus(*mainTexture_, options_.resetStatus);
    if (status == GL_NO_ERROR) {
        return;
    }
    deviceLossReported_.store(true);
    Log(std::string("Native preview OpenGL ES context lost/reset during ") + stageName + " (" + HResultText(status) +
        "). The GPU likely reset under heavy 360 HEVC decode; all subsequent decode/stitch output is garbage "
        "until the preview session is recreated.");
}

channels::EncodableMap MainPreviewSession::DebugFrameStats() {
    // The playback thread replaces the frames and flags read here; the render lock keeps them whole.
    const std::lock_guard render(renderLock_);
    std::vector<uint8_t> bgra;
    // A failed copy empties the buffer, so whatever it left there is not measured and "ok" comes
    // out false.
    if (mainTexture_ && !mainTexture_->CopyPixelsAsBgra(bgra)) {
        bgra.clear();
    }
    channels::EncodableMap stats = PublishedPictureStats(bgra);
    stats["lastFlatRenderOk"] = lastFlatRenderOk_;
    // The flat frame wins when both flags are set. With neither there is no "gpuInput" key at all,
    // which differs from one whose "ok" is 0.
    if (mainTexture_ && (hasFlatGpu_ || hasFrontGpu_)) {
        stats["gpuInput"] = GpuInputStats(*mainTexture_, hasFlatGpu_ ? flatGpuFrame_ : frontGpuFrame_);
    }
    return stats;
}

}  // namespace orvelle::runner
