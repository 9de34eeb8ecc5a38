#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/video_source_reader.h"
#include "native_preview/flat_cpu_scale.h"

namespace orvelle::runner {
namespace {

// A picture of one mid grey (limited-range luma 126, neutral chroma).
Nv12Picture GreyPicture(int32_t width, int32_t height) {
    Nv12Picture picture;
    picture.width = width;
    picture.height = height;
    picture.luma.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 126);
    picture.chroma.assign(static_cast<size_t>(2 * picture.chromaWidth()) * static_cast<size_t>(picture.chromaHeight()),
                          128);
    return picture;
}

TEST(FlatCpuScale, EveryPixelIsBarOrPictureWhateverTheBufferHeldBefore) {
    struct Case {
        const char* name;
        int32_t sourceWidth, sourceHeight, width, height;
        // The picture's rows [top, bottom) and columns [left, right); the rest is bar.
        int32_t left, right, top, bottom;
    };
    const std::vector<Case> cases{
        {"same_shape_no_bars", 320, 180, 160, 90, 0, 160, 0, 90},
        {"wide_into_square_bars_above_and_below", 320, 180, 100, 100, 0, 100, 22, 78},
        {"tall_into_wide_bars_left_and_right", 90, 160, 160, 90, 55, 105, 0, 90},
    };
    FlatCpuScaler scaler;
    // One buffer through every case, as a texture reuses its own: a pixel the draw leaves alone
    // keeps this colour.
    std::vector<uint8_t> out(64 * 64 * 4, 0x7f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(out.begin(), out.end(), 0x7f);
        const Nv12Picture picture = GreyPicture(c.sourceWidth, c.sourceHeight);
        ASSERT_TRUE(scaler.Draw(picture, c.sourceWidth, c.sourceHeight, c.width, c.height, out));
        ASSERT_EQ(out.size(), static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4);
        int wrong = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const uint8_t* pixel = out.data() + (static_cast<size_t>(y) * c.width + x) * 4;
                const bool inPicture = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                // Limited-range 126 is full-range 128 give or take the scaler's rounding.
                const auto grey = [](uint8_t level) { return level >= 122 && level <= 134; };
                const bool right = inPicture ? grey(pixel[0]) && grey(pixel[1]) && grey(pixel[2]) && pixel[3] == 255
                                             : pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 255;
                if (!right && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " = " << int(pixel[0]) << " " << int(pixel[1]) << " "
                                  << int(pixel[2]) << " " << int(pixel[3]) << (inPicture ? " (picture)" : " (bar)");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace orvelle::runner
