#include "native_preview/flat_cpu_scale.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "media/video_source_reader.h"

namespace orvelle::runner {

namespace {

// The first and end pixel of the output whose centres fall in [origin, origin + extent), as the
// letterbox pass tests them.
void CoveredPixels(double origin, double extent, int32_t side, int32_t& first, int32_t& end) {
    first = std::clamp(static_cast<int32_t>(std::ceil(origin - 0.5)), 0, side);
    end = std::clamp(static_cast<int32_t>(std::ceil(origin + extent - 0.5)), first, side);
}

void FillFlatBlackRun(std::vector<uint8_t>& out, int32_t width, int32_t row, int32_t from, int32_t to) {
    uint8_t* pixel = out.data() + (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(from)) * 4;
    for (int32_t x = from; x < to; ++x, pixel += 4) {
        pixel[0] = 0;
        pixel[1] = 0;
        pixel[2] = 0;
        pixel[3] = 255;
    }
}

// Everything outside columns [left, right) of rows [top, bottom).
void FillFlatBars(std::vector<uint8_t>& out, int32_t width, int32_t height, int32_t left, int32_t right, int32_t top,
              int32_t bottom) {
    const bool picture = right > left && bottom > top;
    for (int32_t row = 0; row < height; ++row) {
        if (!picture || row < top || row >= bottom) {
            FillFlatBlackRun(out, width, row, 0, width);
        } else {
            FillFlatBlackRun(out, width, row, 0, left);
            FillFlatBlackRun(out, width, row, right, width);
        }
    }
}

}  // namespace

FlatCpuScaler::~FlatCpuScaler() {
    sws_freeContext(context_);
}

bool FlatCpuScaler::Draw(const Nv12Picture& picture, int32_t visibleWidth, int32_t visibleHeight, int32_t width,
                         int32_t height, std::vector<uint8_t>& out) {
    const int32_t sourceWidth = std::clamp(visibleWidth, 1, std::max(picture.width, 1));
    const int32_t sourceHeight = std::clamp(visibleHeight, 1, std::max(picture.height, 1));
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0) {
        return false;
    }
    const double sourceRatio = static_cast<double>(sourceWidth) / sourceHeight;
    const double targetRatio = static_cast<double>(width) / height;
    double originX = 0.0;
    double originY = 0.0;
    double extentX = width;
    double extentY = height;
    if (sourceRatio > targetRatio) {
        extentY = width / sourceRatio;
        originY = (height - extentY) / 2.0;
    } else if (sourceRatio < targetRatio) {
        extentX = height * sourceRatio;
        originX = (width - extentX) / 2.0;
    }
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    CoveredPixels(originX, extentX, width, left, right);
    CoveredPixels(originY, extentY, height, top, bottom);
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    out.resize(rowBytes * static_cast<size_t>(height));
    if (right <= left || bottom <= top) {
        FillFlatBars(out, width, height, left, right, top, bottom);
        return true;
    }
    SwsContext* const previous = context_;
    context_ = sws_getCachedContext(context_, sourceWidth, sourceHeight, AV_PIX_FMT_NV12, right - left, bottom - top,
                                    AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (context_ == nullptr) {
        return false;
    }
    if (context_ != previous) {
        // Camera footage is BT.709, limited range; the preview shows full range.
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context_, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* planes[4] = {picture.luma.data(), picture.chroma.data(), nullptr, nullptr};
    const int strides[4] = {picture.width, 2 * picture.chromaWidth(), 0, 0};
    uint8_t* target[4] = {out.data() + static_cast<size_t>(top) * rowBytes + static_cast<size_t>(left) * 4, nullptr,
                          nullptr, nullptr};
    const int targetStrides[4] = {static_cast<int>(rowBytes), 0, 0, 0};
    if (sws_scale(context_, planes, strides, 0, sourceHeight, target, targetStrides) <= 0) {
        return false;
    }
    // Bars: opaque black, as the pass writes them, and only there: the picture's pixels are
    // written once, by the scale (a frame of the clip's own shape has no bars at all). After the
    // scale, which writes a few pixels past the end of a row of an odd width.
    FillFlatBars(out, width, height, left, right, top, bottom);
    return true;
}

}  // namespace orvelle::runner
