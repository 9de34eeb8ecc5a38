// The overlay frame conversion against a plain per-pixel one: each luma and alpha sample from its
// own pixel, each chroma sample from its 2 x 2 block with true divisions, nothing skipped. The
// conversion the exports use passes transparent runs over, reads two rows at once and divides by
// multiplying; none of that may change a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <QImage>
#include <QSize>

#include "core/processor_vectors.h"
#include "export/model/overlay_frame_pixels.h"
#include "support/noisy_pixels.h"

namespace orvelle {
namespace {

unsigned char clamped(int64_t value) {
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

std::vector<unsigned char> plainConversion(const std::vector<unsigned char>& pixels, int64_t stride, int64_t width,
                                           int64_t height) {
    const int64_t chromaWidth = (width + 1) / 2;
    const int64_t chromaHeight = (height + 1) / 2;
    std::vector<unsigned char> frame(static_cast<size_t>(overlayFrameByteCount(width, height)));
    unsigned char* luma = frame.data();
    unsigned char* blue = luma + width * height;
    unsigned char* red = blue + chromaWidth * chromaHeight;
    unsigned char* alpha = red + chromaWidth * chromaHeight;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            const unsigned char* pixel = &pixels[static_cast<size_t>(y * stride + x * 4)];
            const int64_t a = pixel[3];
            alpha[y * width + x] = static_cast<unsigned char>(a);
            if (a == 0) {
                luma[y * width + x] = 16;
                continue;
            }
            const int64_t scale = (255 * 65536 + a / 2) / a;
            const int64_t straight = ((66 * pixel[0] + 129 * pixel[1] + 25 * pixel[2]) * scale) >> 16;
            luma[y * width + x] = clamped(((straight + 128) >> 8) + 16);
        }
    }
    for (int64_t cy = 0; cy < chromaHeight; ++cy) {
        for (int64_t cx = 0; cx < chromaWidth; ++cx) {
            int64_t r = 0;
            int64_t g = 0;
            int64_t b = 0;
            int64_t a = 0;
            for (int64_t y = cy * 2; y < cy * 2 + 2 && y < height; ++y) {
                for (int64_t x = cx * 2; x < cx * 2 + 2 && x < width; ++x) {
                    const unsigned char* pixel = &pixels[static_cast<size_t>(y * stride + x * 4)];
                    r += pixel[0];
                    g += pixel[1];
                    b += pixel[2];
                    a += pixel[3];
                }
            }
            const int64_t at = cy * chromaWidth + cx;
            if (a == 0) {
                blue[at] = 128;
                red[at] = 128;
                continue;
            }
            r = (r * 255 + a / 2) / a;
            g = (g * 255 + a / 2) / a;
            b = (b * 255 + a / 2) / a;
            blue[at] = clamped(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            red[at] = clamped(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
    return frame;
}

std::vector<unsigned char> bytesOf(const QByteArray& frame) {
    return {frame.begin(), frame.end()};
}

// The 32-bit ARGB words (0xAARRGGBB) of premultiplied RGBA bytes.
std::vector<uint32_t> argb32WordsOf(const std::vector<unsigned char>& pixels) {
    std::vector<uint32_t> words(pixels.size() / 4, 0);
    for (size_t at = 0; at + 3 < pixels.size(); at += 4) {
        words[at / 4] = static_cast<uint32_t>(pixels[at + 3]) << 24 | static_cast<uint32_t>(pixels[at]) << 16 |
                        static_cast<uint32_t>(pixels[at + 1]) << 8 | pixels[at + 2];
    }
    return words;
}

// The premultiplied RGBA bytes of 32-bit ARGB words, which the plain conversion reads.
std::vector<unsigned char> rgbaBytesOf(const std::vector<uint32_t>& words) {
    std::vector<unsigned char> rgba(words.size() * 4);
    for (size_t at = 0; at < words.size(); ++at) {
        rgba[at * 4 + 0] = static_cast<unsigned char>(words[at] >> 16);
        rgba[at * 4 + 1] = static_cast<unsigned char>(words[at] >> 8);
        rgba[at * 4 + 2] = static_cast<unsigned char>(words[at]);
        rgba[at * 4 + 3] = static_cast<unsigned char>(words[at] >> 24);
    }
    return rgba;
}

// A random premultiplied ARGB32 word, opaque one time in three.
uint32_t randomPremultiplied(std::mt19937& random) {
    const uint32_t a = random() % 3 == 0 ? 255 : random() % 256;
    const uint32_t r = a == 0 ? 0 : random() % (a + 1);
    const uint32_t g = a == 0 ? 0 : random() % (a + 1);
    const uint32_t b = a == 0 ? 0 : random() % (a + 1);
    return a << 24 | r << 16 | g << 8 | b;
}

// A picture (rows without padding) converted into a buffer of unknown contents, and its ink.
struct ConvertedAnew {
    std::vector<unsigned char> frame;
    OverlayInkTiles ink;
};
ConvertedAnew convertedAnew(const std::vector<uint32_t>& picture, int64_t width, int64_t height) {
    ConvertedAnew converted{std::vector<unsigned char>(static_cast<size_t>(overlayFrameByteCount(width, height))), {}};
    const OverlayInkTiles unknown;
    yuvaFromPremultipliedArgb32Into(picture.data(), width * 4, width, height, converted.frame.data(), unknown,
                                    converted.ink);
    return converted;
}

// Frames of every shape the runs can meet (odd sides, widths below, at and around a run, a padded
// stride), mostly transparent with ink in patches, single pixels and opaque stretches.
TEST(OverlayFramePixels, ConvertsEveryFrameAsThePlainConversionDoes) {
    struct Shape {
        int64_t width;
        int64_t height;
        int64_t padding;
    };
    const std::vector<Shape> shapes{{1, 1, 0},  {2, 2, 0},   {7, 3, 4},    {8, 1, 0},   {9, 9, 0},
                                    {16, 2, 8}, {17, 5, 12}, {53, 13, 0},  {64, 31, 4}, {255, 7, 0},
                                    {3, 40, 0}, {130, 66, 16}};
    std::mt19937 random(20261220);
    for (const Shape& shape : shapes) {
        for (int fill = 0; fill < 5; ++fill) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height) + " fill " +
                         std::to_string(fill));
            const int64_t stride = shape.width * 4 + shape.padding;
            std::vector<unsigned char> pixels(static_cast<size_t>(stride * shape.height), 0);
            for (int64_t y = 0; y < shape.height; ++y) {
                for (int64_t x = 0; x < shape.width; ++x) {
                    // fill 0: sparse single pixels; 1: patches; 2: mostly inked; 3: opaque bands;
                    // 4: mostly inked and damaged (colours past their alpha, which the luma clamps).
                    const bool inked = fill == 0   ? random() % 23 == 0
                                       : fill == 1 ? ((x / 5 + y / 3) % 4 == 0)
                                       : fill == 2 || fill == 4 ? random() % 5 != 0
                                                                : (y % 6 < 3);
                    if (!inked) {
                        continue;
                    }
                    unsigned char* pixel = &pixels[static_cast<size_t>(y * stride + x * 4)];
                    const auto a = static_cast<unsigned char>(fill == 3 ? 255 : 1 + random() % 255);
                    const unsigned most = fill == 4 ? 256u : a + 1u;
                    pixel[0] = static_cast<unsigned char>(random() % most);
                    pixel[1] = static_cast<unsigned char>(random() % most);
                    pixel[2] = static_cast<unsigned char>(random() % most);
                    pixel[3] = a;
                }
            }
            const std::vector<unsigned char> expected = plainConversion(pixels, stride, shape.width, shape.height);
            EXPECT_EQ(bytesOf(yuvaFromPremultipliedRgba(pixels.data(), stride, shape.width, shape.height)), expected);
            // Into a buffer that held something else before: every byte is written.
            std::vector<unsigned char> reused(expected.size(), 0xA5);
            yuvaFromPremultipliedRgbaInto(pixels.data(), stride, shape.width, shape.height, reused.data());
            EXPECT_EQ(reused, expected);
            // The same picture as the export draws it, in 32-bit ARGB words (bytes B, G, R, A),
            // whose partly covered runs are converted four pixels at a time.
            const std::vector<uint32_t> words = argb32WordsOf(pixels);
            std::vector<unsigned char> fromWords(expected.size(), 0x5A);
            yuvaFromPremultipliedArgb32Into(words.data(), stride, shape.width, shape.height, fromWords.data());
            EXPECT_EQ(fromWords, expected);
        }
    }
}

// Every alpha sum a 2 x 2 block can have, each with colour sums from nothing to the alpha sum: the
// chroma rounds as a true division, from RGBA bytes and from ARGB32 words (whose partly covered
// runs take their chroma four blocks at a time). Sound blocks keep each colour byte within its
// pixel's alpha; damaged ones go past it (and past the alpha sum), which the chroma clamps.
TEST(OverlayFramePixels, EveryBlockSumDividesAsATrueDivision) {
    enum class Pixels { sound, damaged };
    for (const Pixels kind : {Pixels::sound, Pixels::damaged}) {
        SCOPED_TRACE(kind == Pixels::sound ? "sound" : "damaged");
        std::vector<std::vector<unsigned char>> blocks;
        for (int alphaSum = 1; alphaSum <= 1020; ++alphaSum) {
            const int mostColour = kind == Pixels::sound ? alphaSum : 1020;
            for (int colourSum = 0; colourSum <= mostColour; colourSum += (colourSum < alphaSum + 8 ? 1 : 61)) {
                std::vector<unsigned char> block(16, 0);
                int alphaLeft = alphaSum;
                int colourLeft = colourSum;
                for (int pixel = 0; pixel < 4; ++pixel) {
                    const int alpha = std::min(alphaLeft, 255);
                    const int colour = std::min(colourLeft, kind == Pixels::sound ? alpha : 255);
                    alphaLeft -= alpha;
                    colourLeft -= colour;
                    block[pixel * 4 + 0] = static_cast<unsigned char>(colour);
                    block[pixel * 4 + 1] = static_cast<unsigned char>(colour / 2);
                    block[pixel * 4 + 2] =
                        static_cast<unsigned char>(kind == Pixels::sound ? alpha - colour : 255 - colour % 256);
                    block[pixel * 4 + 3] = static_cast<unsigned char>(alpha);
                }
                blocks.push_back(std::move(block));
            }
        }
        // The blocks side by side in a frame two rows high, and the same blocks one row high
        // (the top halves: a last odd row).
        const auto width = static_cast<int64_t>(blocks.size() * 2);
        const int64_t stride = width * 4;
        std::vector<unsigned char> pixels(static_cast<size_t>(stride * 2));
        for (size_t i = 0; i < blocks.size(); ++i) {
            for (int row = 0; row < 2; ++row) {
                for (int byte = 0; byte < 8; ++byte) {
                    pixels[static_cast<size_t>(row) * stride + i * 8 + byte] = blocks[i][row * 8 + byte];
                }
            }
        }
        const std::vector<uint32_t> words = argb32WordsOf(pixels);
        for (const int64_t height : {2, 1}) {
            SCOPED_TRACE(std::to_string(height) + " rows");
            const std::vector<unsigned char> expected = plainConversion(pixels, stride, width, height);
            EXPECT_EQ(bytesOf(yuvaFromPremultipliedRgba(pixels.data(), stride, width, height)), expected);
            std::vector<unsigned char> fromWords(expected.size(), 0x5A);
            yuvaFromPremultipliedArgb32Into(words.data(), stride, width, height, fromWords.data());
            EXPECT_EQ(fromWords, expected);
        }
    }
}

// The shapes of the frames that move from one to the next: widths around a tile's edges, tiles
// wider than a run, a padded stride, an odd last row.
struct FrameShape {
    int64_t width;
    int64_t height;
    int64_t padding;
};
const std::vector<FrameShape>& movingFrameShapes() {
    static const std::vector<FrameShape> shapes{{1, 1, 0},   {9, 3, 0},    {63, 5, 4},   {130, 66, 16},
                                                {600, 41, 0}, {1023, 9, 8}, {4100, 3, 0}, {1884, 40, 0}};
    return shapes;
}

// A worker keeps its picture and its frame buffer from frame to frame: it clears only the tiles the
// last frame inked, and leaves the buffer's bytes where both the buffer and the new picture are
// transparent. Over a moving picture (patches that move, vanish and come back, a frame with no ink,
// one inked all over, a buffer that held something else at first) every frame must come out as the
// plain conversion of that picture drawn on a cleared one. Widths around a tile's edges, tiles wider
// than a run, a padded stride, an odd last row.
TEST(OverlayFramePixels, AKeptPictureAndBufferGiveEveryMovingFrameAsDrawnAnew) {
    const std::vector<FrameShape>& shapes = movingFrameShapes();
    std::mt19937 random(20261221);
    for (const FrameShape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
        const int64_t strideWords = shape.width + shape.padding;
        const auto pictureWords = static_cast<size_t>(strideWords * shape.height);
        std::vector<uint32_t> kept(pictureWords, 0);
        std::vector<unsigned char> buffer(static_cast<size_t>(overlayFrameByteCount(shape.width, shape.height)), 0xA5);
        OverlayInkTiles keptInk;
        OverlayInkTiles bufferInk;
        for (int frame = 0; frame < 14; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // Patches of premultiplied pixels; frame 5 has none, frame 9 covers everything.
            std::vector<uint32_t> fresh(pictureWords, 0);
            const int patches = frame == 5 ? 0 : 1 + frame % 4;
            for (int patch = 0; patch < patches; ++patch) {
                const int64_t w = frame == 9 ? shape.width : 1 + static_cast<int64_t>(random() % 40);
                const int64_t h = frame == 9 ? shape.height : 1 + static_cast<int64_t>(random() % 7);
                const int64_t left = frame == 9 ? 0 : static_cast<int64_t>(random() % shape.width);
                const int64_t top = frame == 9 ? 0 : static_cast<int64_t>(random() % shape.height);
                for (int64_t y = top; y < std::min(shape.height, top + h); ++y) {
                    for (int64_t x = left; x < std::min(shape.width, left + w); ++x) {
                        fresh[static_cast<size_t>(y * strideWords + x)] = randomPremultiplied(random);
                    }
                }
            }
            if (!clearInkTiles(kept.data(), strideWords * 4, shape.width, shape.height, keptInk)) {
                std::fill(kept.begin(), kept.end(), 0u);
            }
            for (size_t at = 0; at < pictureWords; ++at) {
                if (fresh[at] != 0) {
                    kept[at] = fresh[at];
                }
            }
            ASSERT_EQ(kept, fresh);
            yuvaFromPremultipliedArgb32Into(kept.data(), strideWords * 4, shape.width, shape.height, buffer.data(),
                                            bufferInk, keptInk);
            bufferInk = keptInk;
            ASSERT_EQ(buffer, plainConversion(rgbaBytesOf(fresh), strideWords * 4, shape.width, shape.height));
        }
    }
}

// A worker draws each frame on the picture before the last (cleared where it held ink) and takes
// the tiles that hold the same pixels as its last picture from the buffer converted from that one:
// copied into another buffer, or left where the frame goes into that same buffer again. Over
// pictures with still patches, moving ones, single pixels changed in a still patch (a tile's last
// column, a pair's lower row, the odd last row), a still patch that vanishes and one that appears,
// every frame must come out as the plain conversion of its picture. With the tiles' runs kept as
// well, a buffer filled within a still tile's run keeps its bytes there instead of a copy: those
// bytes must be the frame's too. With the earlier picture cleared as it is compared (as a worker
// has it), it must be transparent all over afterwards, and the next frame drawn on it unmarked.
TEST(OverlayFramePixels, UnchangedTilesFromTheEarlierPictureGiveEveryFrameAsDrawnAnew) {
    enum class Mode { plain, withRuns, clearingCompared };
    for (const Mode mode : {Mode::plain, Mode::withRuns, Mode::clearingCompared}) {
        SCOPED_TRACE(mode == Mode::plain ? "without runs" : mode == Mode::withRuns ? "with runs" : "clearing");
        const bool withRuns = mode != Mode::plain;
        const std::vector<FrameShape>& shapes = movingFrameShapes();
        // The buffer each frame is converted into, of three: a repeat is the earlier frame's own buffer.
        const std::vector<int> targets{0, 1, 1, 2, 0, 0, 1, 2, 2, 2, 0, 1, 0, 0};
        struct Patch {
            int64_t left;
            int64_t top;
            int64_t width;
            int64_t height;
        };
        std::mt19937 random(20261222);
        for (const FrameShape& shape : shapes) {
            SCOPED_TRACE(std::to_string(shape.width) + "x" + std::to_string(shape.height));
            const int64_t strideWords = shape.width + shape.padding;
            const auto pictureWords = static_cast<size_t>(strideWords * shape.height);
            const auto patchAt = [&shape](int64_t left, int64_t top, int64_t w, int64_t h) {
                return Patch{left % shape.width, top % shape.height, w, h};
            };
            // Still patches and their pixels, drawn alike in every frame they are in.
            const std::vector<Patch> still{patchAt(0, 0, 70, 6), patchAt(shape.width / 2, shape.height / 3, 45, 9),
                                           patchAt(shape.width - 3, shape.height - 1, 3, 1)};
            std::vector<uint32_t> stillPixels(pictureWords);
            for (uint32_t& word : stillPixels) {
                word = randomPremultiplied(random);
            }
            std::vector<uint32_t> drawing(pictureWords, 0);
            std::vector<uint32_t> earlier(pictureWords, 0);
            OverlayInkTiles drawingInk;
            OverlayInkTiles earlierInk;
            const auto frameBytes = static_cast<size_t>(overlayFrameByteCount(shape.width, shape.height));
            std::vector<std::vector<unsigned char>> buffers(3, std::vector<unsigned char>(frameBytes, 0xA5));
            std::vector<OverlayInkTiles> buffersInk(3);
            std::vector<int64_t> buffersFill(3, 0);
            OverlayTileRuns runs;
            int earlierBuffer = -1;
            for (size_t frame = 0; frame < targets.size(); ++frame) {
                SCOPED_TRACE("frame " + std::to_string(frame));
                std::vector<uint32_t> fresh(pictureWords, 0);
                for (size_t patch = 0; patch < still.size(); ++patch) {
                    // The second still patch leaves at frame 6 and comes back at frame 9.
                    if (patch == 1 && frame >= 6 && frame < 9) {
                        continue;
                    }
                    const Patch& p = still[patch];
                    for (int64_t y = p.top; y < std::min(shape.height, p.top + p.height); ++y) {
                        for (int64_t x = p.left; x < std::min(shape.width, p.left + p.width); ++x) {
                            const auto at = static_cast<size_t>(y * strideWords + x);
                            fresh[at] = stillPixels[at];
                        }
                    }
                }
                // One pixel of a still patch changed now and then: at a tile's last column, on a
                // pair's lower row, on the last row.
                const int64_t tileWidth = overlayInkTileWidth(shape.width);
                const std::vector<std::pair<int64_t, int64_t>> touched{
                    {std::min(shape.width, tileWidth) - 1, 0},
                    {std::min<int64_t>(shape.width - 1, 1), std::min<int64_t>(shape.height - 1, 1)},
                    {shape.width - 1, shape.height - 1}};
                if (frame % 3 == 2) {
                    const auto& [x, y] = touched[(frame / 3) % touched.size()];
                    fresh[static_cast<size_t>(y * strideWords + x)] ^= 0x01000000u | static_cast<uint32_t>(frame);
                    fresh[static_cast<size_t>(y * strideWords + x)] |= 0xFF000000u;
                }
                // A patch that moves.
                const int64_t w = 1 + static_cast<int64_t>(random() % 20);
                const int64_t h = 1 + static_cast<int64_t>(random() % 4);
                const auto left = static_cast<int64_t>(random() % shape.width);
                const auto top = static_cast<int64_t>(random() % shape.height);
                for (int64_t y = top; y < std::min(shape.height, top + h); ++y) {
                    for (int64_t x = left; x < std::min(shape.width, left + w); ++x) {
                        fresh[static_cast<size_t>(y * strideWords + x)] = randomPremultiplied(random);
                    }
                }

                if (!clearInkTiles(drawing.data(), strideWords * 4, shape.width, shape.height, drawingInk)) {
                    std::fill(drawing.begin(), drawing.end(), 0u);
                }
                for (size_t at = 0; at < pictureWords; ++at) {
                    if (fresh[at] != 0) {
                        drawing[at] = fresh[at];
                    }
                }
                ASSERT_EQ(drawing, fresh);
                const int target = targets[frame];
                OverlayEarlierPicture before{
                    .pixels = earlier.data(),
                    .stride = strideWords * 4,
                    .ink = &earlierInk,
                    .frame = earlierBuffer >= 0 ? buffers[static_cast<size_t>(earlierBuffer)].data() : nullptr,
                    .clearCompared = mode == Mode::clearingCompared};
                auto& buffer = buffers[static_cast<size_t>(target)];
                runs.fill = static_cast<int64_t>(frame) + 1;
                runs.targetFill = buffersFill[static_cast<size_t>(target)];
                const bool cleared = yuvaFromPremultipliedArgb32Into(
                    drawing.data(), strideWords * 4, shape.width, shape.height, buffer.data(),
                    buffersInk[static_cast<size_t>(target)], drawingInk, &before, withRuns ? &runs : nullptr);
                // The first frame has no earlier one to clear.
                ASSERT_EQ(cleared, mode == Mode::clearingCompared && earlierBuffer >= 0);
                if (cleared) {
                    ASSERT_TRUE(std::all_of(earlier.begin(), earlier.end(), [](uint32_t word) { return word == 0; }));
                    std::fill(earlierInk.rows.begin(), earlierInk.rows.end(), uint64_t{0});
                }
                buffersInk[static_cast<size_t>(target)] = drawingInk;
                buffersFill[static_cast<size_t>(target)] = runs.fill;
                ASSERT_EQ(buffer, plainConversion(rgbaBytesOf(fresh), strideWords * 4, shape.width, shape.height));
                std::swap(drawing, earlier);
                std::swap(drawingInk, earlierInk);
                earlierBuffer = target;
            }
        }
    }
}

// The unchanged tiles are taken from the earlier frame, not converted again: bytes planted there
// in a tile the two pictures share come through, and a tile that changed by one pixel does not
// keep them. An earlier picture of another size, or without its ink, gives nothing.
TEST(OverlayFramePixels, UnchangedTilesComeFromTheEarlierFrame) {
    constexpr int64_t kWidth = 256;
    constexpr int64_t kHeight = 8;
    const int64_t tileWidth = overlayInkTileWidth(kWidth);
    std::mt19937 random(20261223);
    std::vector<uint32_t> picture(static_cast<size_t>(kWidth * kHeight));
    for (uint32_t& word : picture) {
        word = randomPremultiplied(random) | 0x01000000u;
    }
    const auto frameBytes = static_cast<size_t>(overlayFrameByteCount(kWidth, kHeight));
    auto [earlierFrame, earlierInk] = convertedAnew(picture, kWidth, kHeight);
    OverlayInkTiles unknown;
    const std::vector<unsigned char> plain = plainConversion(rgbaBytesOf(picture), kWidth * 4, kWidth, kHeight);
    ASSERT_EQ(earlierFrame, plain);
    // Planted: the first luma byte of the first two tiles of the first row pair.
    earlierFrame[0] ^= 0xFF;
    earlierFrame[static_cast<size_t>(tileWidth)] ^= 0xFF;
    std::vector<uint32_t> next = picture;
    next[static_cast<size_t>(kWidth + tileWidth + 3)] ^= 0x00010000u;  // the second tile, lower row
    std::vector<unsigned char> nextFrame(frameBytes, 0x5A);
    OverlayInkTiles nextInk;
    const OverlayEarlierPicture earlier{
        .pixels = picture.data(), .stride = kWidth * 4, .ink = &earlierInk, .frame = earlierFrame.data()};
    yuvaFromPremultipliedArgb32Into(next.data(), kWidth * 4, kWidth, kHeight, nextFrame.data(), unknown, nextInk,
                                    &earlier);
    const std::vector<unsigned char> nextPlain = plainConversion(rgbaBytesOf(next), kWidth * 4, kWidth, kHeight);
    EXPECT_EQ(nextFrame[0], earlierFrame[0]);
    EXPECT_NE(nextFrame[0], nextPlain[0]);
    EXPECT_EQ(nextFrame[static_cast<size_t>(tileWidth)], nextPlain[static_cast<size_t>(tileWidth)]);
    nextFrame[0] = nextPlain[0];
    EXPECT_EQ(nextFrame, nextPlain);

    // Nothing is taken from an earlier picture whose ink is unknown or of another size.
    OverlayInkTiles otherSize = earlierInk;
    otherSize.height = kHeight - 2;
    for (const OverlayInkTiles* ink : {&unknown, &otherSize}) {
        const OverlayEarlierPicture useless{
            .pixels = picture.data(), .stride = kWidth * 4, .ink = ink, .frame = earlierFrame.data()};
        std::vector<unsigned char> converted(frameBytes, 0x5A);
        OverlayInkTiles convertedInk;
        yuvaFromPremultipliedArgb32Into(picture.data(), kWidth * 4, kWidth, kHeight, converted.data(), unknown,
                                        convertedInk, &useless);
        EXPECT_EQ(converted, plain);
    }
}

// The pixels of a noisy picture (premultiplied ARGB32 words, rows without padding).
std::vector<uint32_t> noisyWords(int64_t width, int64_t height, uint32_t seed) {
    const QImage image = orvelle::testing::noisyPremultipliedImage(
        QSize(static_cast<int>(width), static_cast<int>(height)), QImage::Format_ARGB32_Premultiplied, seed);
    std::vector<uint32_t> words(static_cast<size_t>(width * height));
    for (int64_t y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(static_cast<int>(y)));
        std::copy(line, line + width, words.begin() + y * width);
    }
    return words;
}

// One pass over each tile tells whether it holds ink and whether it is the earlier picture's tile,
// in vectors as wide as the processor has (AVX2) and sixteen bytes wide, each with its tail past
// the last whole vector. Every byte of a tile counts in both: over a noisy picture, one byte
// changed anywhere in a tile (a pair's rows, the odd last row, the last columns of a tile narrower
// than a vector) has that tile converted anew while every other tile comes from the earlier frame
// (a byte planted there comes through), and one byte of ink on a transparent picture is converted.
// Asked to, the conversion leaves the earlier picture transparent all over.
TEST(OverlayFramePixels, EveryByteOfATileCountsInItsCompareAndInkCheck) {
    // Tiles of 8 px with a last one of 1 or 7, of 16 px with a last one of 8 or 15, of 32 px, of
    // 72 px (a vector's width and a half) with a last one of 68.
    const std::vector<int64_t> widths{9, 63, 600, 1023, 1884, 4100};
    constexpr int64_t kHeight = 3;
    for (const bool narrow : {false, true}) {
        const std::optional<WideVectorsOff> off = narrow ? std::optional<WideVectorsOff>(std::in_place) : std::nullopt;
        for (const int64_t width : widths) {
            SCOPED_TRACE(std::to_string(width) + (narrow ? " in sixteen bytes" : " in the widest vectors"));
            const int64_t tileWidth = overlayInkTileWidth(width);
            const int64_t tiles = (width + tileWidth - 1) / tileWidth;
            const std::vector<uint32_t> earlier = noisyWords(width, kHeight, static_cast<uint32_t>(width));
            const auto frameBytes = static_cast<size_t>(overlayFrameByteCount(width, kHeight));
            auto [earlierFrame, earlierInk] = convertedAnew(earlier, width, kHeight);
            const OverlayInkTiles unknown;
            // The first luma byte of each tile in each row pair, planted.
            const auto plantAt = [width, tileWidth](int64_t pair, int64_t tile) {
                return static_cast<size_t>(pair * 2 * width + tile * tileWidth);
            };
            for (int64_t pair = 0; pair < 2; ++pair) {
                for (int64_t tile = 0; tile < tiles; ++tile) {
                    earlierFrame[plantAt(pair, tile)] ^= 0x55;
                }
            }
            // Every byte of the first two and the last two tiles of each row.
            for (int64_t y = 0; y < kHeight; ++y) {
                for (int64_t byte = 0; byte < width * 4; ++byte) {
                    const int64_t tile = byte / 4 / tileWidth;
                    if (tile >= 2 && tile < tiles - 2) {
                        continue;
                    }
                    std::vector<uint32_t> next = earlier;
                    auto* changed = reinterpret_cast<unsigned char*>(next.data()) + y * width * 4 + byte;
                    *changed ^= 0x01;
                    std::vector<uint32_t> compared = earlier;
                    const OverlayEarlierPicture before{.pixels = compared.data(),
                                                       .stride = width * 4,
                                                       .ink = &earlierInk,
                                                       .frame = earlierFrame.data(),
                                                       .clearCompared = true};
                    std::vector<unsigned char> nextFrame(frameBytes, 0x5A);
                    OverlayInkTiles nextInk;
                    const bool cleared = yuvaFromPremultipliedArgb32Into(next.data(), width * 4, width, kHeight,
                                                                         nextFrame.data(), unknown, nextInk, &before);
                    std::vector<unsigned char> expected = plainConversion(rgbaBytesOf(next), width * 4, width, kHeight);
                    for (int64_t pair = 0; pair < 2; ++pair) {
                        for (int64_t other = 0; other < tiles; ++other) {
                            if (pair != y / 2 || other != tile) {
                                expected[plantAt(pair, other)] = earlierFrame[plantAt(pair, other)];
                            }
                        }
                    }
                    ASSERT_EQ(nextFrame, expected) << "byte " << byte << " of row " << y;
                    ASSERT_TRUE(cleared);
                    ASSERT_TRUE(std::all_of(compared.begin(), compared.end(), [](uint32_t word) { return word == 0; }))
                        << "byte " << byte << " of row " << y;
                }
            }
            // One byte of ink on a picture transparent like the buffer it goes into.
            const std::vector<uint32_t> clear(static_cast<size_t>(width * kHeight), 0);
            const auto [clearFrame, clearInk] = convertedAnew(clear, width, kHeight);
            for (int64_t y = 0; y < kHeight; ++y) {
                for (const int64_t byte : {int64_t{0}, int64_t{3}, tileWidth * 4 - 1, width * 4 - 5, width * 4 - 1}) {
                    if (byte < 0 || byte >= width * 4) {
                        continue;
                    }
                    std::vector<uint32_t> inked = clear;
                    reinterpret_cast<unsigned char*>(inked.data())[y * width * 4 + byte] = 1;
                    std::vector<unsigned char> frame = clearFrame;
                    OverlayInkTiles frameInk;
                    yuvaFromPremultipliedArgb32Into(inked.data(), width * 4, width, kHeight, frame.data(), clearInk,
                                                    frameInk);
                    ASSERT_EQ(frame, plainConversion(rgbaBytesOf(inked), width * 4, width, kHeight))
                        << "byte " << byte << " of row " << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvelle
