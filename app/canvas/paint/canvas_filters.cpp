#include "canvas/paint/canvas_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/clamp.h"

namespace orvelle {
namespace {

constexpr int kChannels = 4;
// Running sums are divided by a box size through a reciprocal in this many fractional bits; the
// largest sum (255 × size) times the reciprocal stays below 2^32.
constexpr int kReciprocalBits = 23;

struct BoxPass {
    int before = 0;  // pixels taken before the output pixel
    int after = 0;   // and after it
};

// The three boxes whose sizes approximate a Gaussian of this sigma: d = floor(3 sigma sqrt(2 pi) / 4
// + 0.5); an odd d gives three centred boxes, an even one two boxes shifted half a pixel each way
// and one centred box of d + 1, so the result stays centred.
std::array<BoxPass, 3> boxPassesFor(double sigma) {
    const int d = std::max(1, static_cast<int>(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5)));
    if (d % 2 == 1) {
        const BoxPass centred{(d - 1) / 2, (d - 1) / 2};
        return {centred, centred, centred};
    }
    return {BoxPass{d / 2, d / 2 - 1}, BoxPass{d / 2 - 1, d / 2}, BoxPass{d / 2, d / 2}};
}

// One box pass over `count` pixels spaced `stride` bytes apart, from `in` to `out` (distinct).
void boxLine(const uint8_t* in, uint8_t* out, int count, int stride, BoxPass box) {
    const uint32_t size = static_cast<uint32_t>(box.before + box.after + 1);
    const uint32_t reciprocal = ((1u << kReciprocalBits) + size / 2) / size;
    constexpr uint32_t half = 1u << (kReciprocalBits - 1);
    uint32_t sum[kChannels] = {0, 0, 0, 0};
    for (int i = 0; i <= std::min(box.after, count - 1); ++i) {
        for (int c = 0; c < kChannels; ++c) {
            sum[c] += in[i * stride + c];
        }
    }
    for (int x = 0; x < count; ++x) {
        for (int c = 0; c < kChannels; ++c) {
            out[x * stride + c] = static_cast<uint8_t>((sum[c] * reciprocal + half) >> kReciprocalBits);
        }
        const int entering = x + box.after + 1;
        const int leaving = x - box.before;
        if (entering < count) {
            for (int c = 0; c < kChannels; ++c) {
                sum[c] += in[entering * stride + c];
            }
        }
        if (leaving >= 0) {
            for (int c = 0; c < kChannels; ++c) {
                sum[c] -= in[leaving * stride + c];
            }
        }
    }
}

// A vertical box pass over the whole image: one running sum per byte of a row, so every step walks
// rows in memory order (and vectorises).
void boxColumns(const uint8_t* in, uint8_t* out, int width, int height, qsizetype bytesPerLine, BoxPass box) {
    const int rowBytes = width * kChannels;
    const uint32_t size = static_cast<uint32_t>(box.before + box.after + 1);
    const uint32_t reciprocal = ((1u << kReciprocalBits) + size / 2) / size;
    constexpr uint32_t half = 1u << (kReciprocalBits - 1);
    std::vector<uint32_t> sums(static_cast<size_t>(rowBytes), 0);
    for (int y = 0; y <= std::min(box.after, height - 1); ++y) {
        const uint8_t* row = in + y * bytesPerLine;
        for (int i = 0; i < rowBytes; ++i) {
            sums[i] += row[i];
        }
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* target = out + y * bytesPerLine;
        for (int i = 0; i < rowBytes; ++i) {
            target[i] = static_cast<uint8_t>((sums[i] * reciprocal + half) >> kReciprocalBits);
        }
        const int entering = y + box.after + 1;
        const int leaving = y - box.before;
        if (entering < height) {
            const uint8_t* row = in + entering * bytesPerLine;
            for (int i = 0; i < rowBytes; ++i) {
                sums[i] += row[i];
            }
        }
        if (leaving >= 0) {
            const uint8_t* row = in + leaving * bytesPerLine;
            for (int i = 0; i < rowBytes; ++i) {
                sums[i] -= row[i];
            }
        }
    }
}

// The exact Gaussian in 16-bit fixed point, weights summing to 65536 so total alpha is kept.
std::vector<uint32_t> gaussianKernel(double sigma) {
    const int radius = blurMarginForSigma(sigma);
    std::vector<double> weights(static_cast<size_t>(2 * radius + 1));
    double total = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        weights[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2.0 * sigma * sigma));
        total += weights[static_cast<size_t>(i + radius)];
    }
    std::vector<uint32_t> kernel(weights.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        kernel[i] = static_cast<uint32_t>(std::lround(weights[i] / total * 65536.0));
        sum += kernel[i];
    }
    kernel[static_cast<size_t>(radius)] += 65536u - sum;
    return kernel;
}

void gaussianLine(const uint8_t* in, uint8_t* out, int count, int stride, const std::vector<uint32_t>& kernel) {
    const int radius = static_cast<int>(kernel.size() / 2);
    for (int x = 0; x < count; ++x) {
        uint32_t sum[kChannels] = {32768u, 32768u, 32768u, 32768u};
        const int from = std::max(0, x - radius);
        const int to = std::min(count - 1, x + radius);
        for (int i = from; i <= to; ++i) {
            const uint32_t weight = kernel[static_cast<size_t>(i - x + radius)];
            for (int c = 0; c < kChannels; ++c) {
                sum[c] += weight * in[i * stride + c];
            }
        }
        for (int c = 0; c < kChannels; ++c) {
            out[x * stride + c] = static_cast<uint8_t>(std::min<uint32_t>(sum[c] >> 16, 255u));
        }
    }
}

void blurRows(QImage& image, double sigma) {
    const int width = image.width();
    std::vector<uint8_t> scratch(static_cast<size_t>(width) * kChannels);
    const bool exact = sigma < 2.0;
    const auto kernel = exact ? gaussianKernel(sigma) : std::vector<uint32_t>{};
    const auto passes = boxPassesFor(sigma);
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = image.scanLine(y);
        if (exact) {
            std::memcpy(scratch.data(), row, scratch.size());
            gaussianLine(scratch.data(), row, width, kChannels, kernel);
            continue;
        }
        // row -> scratch -> row -> scratch, then back into the row.
        boxLine(row, scratch.data(), width, kChannels, passes[0]);
        boxLine(scratch.data(), row, width, kChannels, passes[1]);
        std::memcpy(scratch.data(), row, scratch.size());
        boxLine(scratch.data(), row, width, kChannels, passes[2]);
    }
}

void blurColumns(QImage& image, double sigma) {
    const int width = image.width();
    const int height = image.height();
    const qsizetype bytesPerLine = image.bytesPerLine();
    std::vector<uint8_t> scratch(static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height));
    uint8_t* pixels = image.bits();
    if (sigma < 2.0) {
        std::memcpy(scratch.data(), pixels, scratch.size());
        const auto kernel = gaussianKernel(sigma);
        for (int x = 0; x < width; ++x) {
            gaussianLine(scratch.data() + x * kChannels, pixels + x * kChannels, height, static_cast<int>(bytesPerLine),
                         kernel);
        }
        return;
    }
    const auto passes = boxPassesFor(sigma);
    boxColumns(pixels, scratch.data(), width, height, bytesPerLine, passes[0]);
    boxColumns(scratch.data(), pixels, width, height, bytesPerLine, passes[1]);
    std::memcpy(scratch.data(), pixels, scratch.size());
    boxColumns(scratch.data(), pixels, width, height, bytesPerLine, passes[2]);
}

bool usableSigma(double sigma) {
    return std::isfinite(sigma) && sigma > 0.0;
}

uint8_t toByte(float value) {
    return static_cast<uint8_t>(std::lround(std::min(std::max(value, 0.0f), 255.0f)));
}

}  // namespace

ColorFilter ColorFilter::sourceIn(ArgbColor color) {
    ColorFilter filter;
    filter.kind = Kind::sourceInTint;
    filter.tint = color;
    return filter;
}

ColorFilter ColorFilter::colorMatrix(const std::array<float, 20>& values) {
    ColorFilter filter;
    filter.kind = Kind::matrix;
    filter.matrix = values;
    return filter;
}

double blurRadiusToSigma(double radius) {
    return std::isfinite(radius) && radius > 0.0 ? radius * 0.57735 + 0.5 : 0.0;
}

int blurMarginForSigma(double sigma) {
    if (!usableSigma(sigma)) {
        return 0;
    }
    return static_cast<int>(std::min(std::ceil(3.0 * sigma), 1.0e6));
}

void blurImage(QImage& image, double sigmaX, double sigmaY) {
    if (image.isNull() || image.format() != QImage::Format_RGBA8888_Premultiplied) {
        return;
    }
    // Past a few image sizes a wider Gaussian only flattens further; the cap keeps box sizes in range.
    const double widest = 4.0 * std::max(image.width(), image.height()) + 1.0;
    if (usableSigma(sigmaX)) {
        blurRows(image, std::min(sigmaX, widest));
    }
    if (usableSigma(sigmaY)) {
        blurColumns(image, std::min(sigmaY, widest));
    }
}

void applyColorFilter(QImage& image, const ColorFilter& filter) {
    if (image.isNull() || image.format() != QImage::Format_RGBA8888_Premultiplied) {
        return;
    }
    if (filter.kind == ColorFilter::Kind::sourceInTint) {
        const uint32_t tintAlpha = filter.tint >> 24;
        const uint32_t tint[3] = {(filter.tint >> 16) & 0xFFu, (filter.tint >> 8) & 0xFFu, filter.tint & 0xFFu};
        for (int y = 0; y < image.height(); ++y) {
            uint8_t* p = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x, p += kChannels) {
                // Alpha of the result = tint alpha × pixel alpha; colour premultiplied by it.
                const uint32_t alpha = (tintAlpha * p[3] + 127u) / 255u;
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>((tint[c] * alpha + 127u) / 255u);
                }
                p[3] = static_cast<uint8_t>(alpha);
            }
        }
        return;
    }
    const auto& m = filter.matrix;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += kChannels) {
            float in[4] = {0.0f, 0.0f, 0.0f, static_cast<float>(p[3])};
            if (p[3] != 0) {
                const float unpremultiply = 255.0f / p[3];
                for (int c = 0; c < 3; ++c) {
                    in[c] = std::min(255.0f, p[c] * unpremultiply);
                }
            }
            float out[4];
            for (int row = 0; row < 4; ++row) {
                const float* r = &m[static_cast<size_t>(row * 5)];
                out[row] = r[0] * in[0] + r[1] * in[1] + r[2] * in[2] + r[3] * in[3] + r[4];
            }
            const uint8_t alpha = toByte(out[3]);
            for (int c = 0; c < 3; ++c) {
                p[c] = toByte(std::min(std::max(out[c], 0.0f), 255.0f) * alpha / 255.0f);
            }
            p[3] = alpha;
        }
    }
}

}  // namespace orvelle
