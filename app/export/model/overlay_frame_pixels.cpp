#include "export/model/overlay_frame_pixels.h"

#include <array>
#include <cstring>

namespace orvelle {

namespace {

constexpr int kNeutralChroma = 128;
constexpr int kBlackLuma = 16;

// 65536 * 255 / alpha: turns a premultiplied sum into a straight one with a multiply and a shift.
const std::array<uint32_t, 256>& straightScale() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> made{};
        for (uint32_t alpha = 1; alpha < 256; ++alpha) {
            made[alpha] = (255u * 65536u + alpha / 2) / alpha;
        }
        return made;
    }();
    return table;
}

// The BT.601 limited-range weights FFmpeg uses, in 1/256 (luma: 66, 129, 25).
int blueDifferenceOf(int64_t r, int64_t g, int64_t b) {
    return static_cast<int>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + kNeutralChroma);
}
int redDifferenceOf(int64_t r, int64_t g, int64_t b) {
    return static_cast<int>(((112 * r - 94 * g - 18 * b + 128) >> 8) + kNeutralChroma);
}

// Whether the `count` premultiplied pixels at `pixels` are all transparent (all their bytes zero,
// as premultiplied transparency is), eight bytes at a time. An overlay frame spread over the
// picture is mostly transparent, so most of its pixels are passed over this way.
bool transparent(const unsigned char* pixels, int64_t count) {
    int64_t at = 0;
    const int64_t bytes = count * 4;
    for (; at + 8 <= bytes; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, pixels + at, 8);
        if (word != 0) {
            return false;
        }
    }
    for (; at < bytes; ++at) {
        if (pixels[at] != 0) {
            return false;
        }
    }
    return true;
}

// Pixels handed over together when checking for transparent runs.
constexpr int64_t kRun = 8;

unsigned char clampedByte(int value) {
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

}  // namespace

int64_t overlayFrameByteCount(int64_t width, int64_t height) {
    const int64_t chroma = ((width + 1) / 2) * ((height + 1) / 2);
    return 2 * width * height + 2 * chroma;
}

QByteArray yuvaFromPremultipliedRgba(const unsigned char* pixels, int64_t stride, int64_t width, int64_t height) {
    const int64_t chromaWidth = (width + 1) / 2;
    const int64_t chromaHeight = (height + 1) / 2;
    QByteArray frame(static_cast<qsizetype>(overlayFrameByteCount(width, height)), Qt::Uninitialized);
    auto* luma = reinterpret_cast<unsigned char*>(frame.data());
    unsigned char* blue = luma + width * height;
    unsigned char* red = blue + chromaWidth * chromaHeight;
    unsigned char* alpha = red + chromaWidth * chromaHeight;
    const std::array<uint32_t, 256>& scale = straightScale();

    for (int64_t y = 0; y < height; ++y) {
        const unsigned char* row = pixels + y * stride;
        unsigned char* lumaRow = luma + y * width;
        unsigned char* alphaRow = alpha + y * width;
        for (int64_t x = 0; x < width; ++x) {
            if (x % kRun == 0 && x + kRun <= width && transparent(row + x * 4, kRun)) {
                std::memset(alphaRow + x, 0, kRun);
                std::memset(lumaRow + x, kBlackLuma, kRun);
                x += kRun - 1;
                continue;
            }
            const unsigned char* pixel = row + x * 4;
            const uint32_t a = pixel[3];
            alphaRow[x] = static_cast<unsigned char>(a);
            if (a == 0) {
                lumaRow[x] = kBlackLuma;
                continue;
            }
            // Straight colour scaled by 256: the luma weights are in 1/256 already.
            const int64_t premultipliedLuma = 66 * pixel[0] + 129 * pixel[1] + 25 * pixel[2];
            const int64_t straight = (premultipliedLuma * scale[a]) >> 16;
            lumaRow[x] = clampedByte(static_cast<int>(((straight + 128) >> 8) + kBlackLuma));
        }
    }

    for (int64_t cy = 0; cy < chromaHeight; ++cy) {
        const unsigned char* top = pixels + cy * 2 * stride;
        const bool fullPair = cy * 2 + 1 < height;
        for (int64_t cx = 0; cx < chromaWidth; ++cx) {
            // kRun / 2 blocks whose two rows of kRun pixels are transparent: neutral chroma.
            if (fullPair && cx % (kRun / 2) == 0 && cx * 2 + kRun <= width && transparent(top + cx * 8, kRun) &&
                transparent(top + stride + cx * 8, kRun)) {
                std::memset(blue + cy * chromaWidth + cx, kNeutralChroma, kRun / 2);
                std::memset(red + cy * chromaWidth + cx, kNeutralChroma, kRun / 2);
                cx += kRun / 2 - 1;
                continue;
            }
            // Sums of at most four samples: 32 bits hold them and the divisions below.
            uint32_t r = 0;
            uint32_t g = 0;
            uint32_t b = 0;
            uint32_t a = 0;
            const auto add = [&](const unsigned char* pixel) {
                r += pixel[0];
                g += pixel[1];
                b += pixel[2];
                a += pixel[3];
            };
            if (fullPair && cx * 2 + 1 < width) {
                const unsigned char* pixel = top + cx * 8;
                add(pixel);
                add(pixel + 4);
                add(pixel + stride);
                add(pixel + stride + 4);
            } else {
                for (int64_t y = cy * 2; y < cy * 2 + 2 && y < height; ++y) {
                    for (int64_t x = cx * 2; x < cx * 2 + 2 && x < width; ++x) {
                        add(pixels + y * stride + x * 4);
                    }
                }
            }
            const int64_t at = cy * chromaWidth + cx;
            if (a == 0) {
                blue[at] = kNeutralChroma;
                red[at] = kNeutralChroma;
                continue;
            }
            // The alpha-weighted mean of the straight colours is the premultiplied sum over the
            // alpha sum.
            r = (r * 255u + a / 2u) / a;
            g = (g * 255u + a / 2u) / a;
            b = (b * 255u + a / 2u) / a;
            blue[at] = clampedByte(blueDifferenceOf(r, g, b));
            red[at] = clampedByte(redDifferenceOf(r, g, b));
        }
    }
    return frame;
}

}  // namespace orvelle
