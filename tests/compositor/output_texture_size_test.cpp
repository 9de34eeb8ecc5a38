/*
 * Runs ChooseOutputTextureSize through a table of requested sizes and context limits: sides below
 * 2 are raised to 2, while a side that is too large refuses the whole size instead of being
 * clamped.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "compositor/output_texture_size.h"

namespace orvelle::runner {
namespace {

TEST(OutputTextureSize, AtLeastTwoAndAtMostTheContextsLimitAndEightThousandAside) {
    struct Case {
        int64_t width;
        int64_t height;
        int64_t maxTexture;
        std::optional<OutputTextureSize> expected;
    };
    // One side is enough to refuse: 4096 x 2048 fails at limit 2048, and 8193 fails although the
    // context allows 16384.
    const Case cases[] = {
        {1, 0, 16384, OutputTextureSize{2, 2}},
        {-5, INT32_MIN, 16384, OutputTextureSize{2, 2}},
        {1920, 1080, 16384, OutputTextureSize{1920, 1080}},
        {8192, 8192, 16384, OutputTextureSize{8192, 8192}},
        {8193, 100, 16384, std::nullopt},
        {100, INT32_MAX, 16384, std::nullopt},
        {4096, 2048, 2048, std::nullopt},
        {2048, 2048, 2048, OutputTextureSize{2048, 2048}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseOutputTextureSize(c.width, c.height, c.maxTexture), c.expected)
            << c.width << " x " << c.height << " limit " << c.maxTexture;
    }
}

}  // namespace
}  // namespace orvelle::runner
