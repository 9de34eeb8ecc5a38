#include "export/model/export_resolution_options.h"

#include <gtest/gtest.h>

#include <limits>

using namespace orvelle;

TEST(ExportResolutionOptions, ChipsForTheSourceHeight) {
    using Options = std::vector<CompositeResolutionOption>;
    struct Case {
        int sourceHeight;
        Options chips;
    };
    const Case cases[] = {
        {1080, {{std::nullopt, "Original (1080p)"}, {720, "720p"}, {480, "480p"}}},
        {1000, {{std::nullopt, "Original"}, {720, "720p"}, {480, "480p"}}},
        {4320,
         {{std::nullopt, "Original (8K)"}, {2160, "4K"}, {1440, "2K"}, {1080, "1080p"}, {720, "720p"}, {480, "480p"}}},
        {479, {{std::nullopt, "Original"}}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(resolutionOptionsFor(test.sourceHeight), test.chips) << test.sourceHeight;
    }
}

TEST(ExportResolutionOptions, PercentageBesideTheBar) {
    const std::pair<double, int> cases[] = {
        {0.0, 0},
        {0.005, 1},  // halves go up
        {0.994, 99},
        {0.995, 100},
        {0.999, 100},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-0.2, 0},
    };
    for (const auto& [progress, percent] : cases) {
        EXPECT_EQ(exportProgressPercent(progress), percent) << progress;
    }
}

TEST(ExportResolutionOptions, ExportedFilesMessageCountsEvenOneFile) {
    EXPECT_EQ(exportedFilesMessage({"/out/a.mp4"}, "/out"), "Exported 1 files to /out");
}
