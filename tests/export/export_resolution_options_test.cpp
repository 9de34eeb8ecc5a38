/*
 * Checks the rules behind the export panel's resolution chips, progress figure and closing message
 * through tables of inputs and expected results. The functions tested take plain values and return
 * plain values, so the rows are independent and can be added in any order. A height of nullopt
 * means the source's own size throughout.
 */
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
    // Fixed sizes are offered only below the source height, so nothing is upscaled: 1080 gets no
    // second 1080p chip, and 479 gets no fixed size. A height without a usual name, such as 1000,
    // shows plain \"Original\".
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

TEST(ExportResolutionOptions, TheChosenHeightCountsOnlyWhileTheSourceOffersIt) {
    const std::optional<int> original;
    struct Case {
        int sourceHeight;
        std::optional<int> chosen;
        std::optional<int> exported;
    };
    const Case cases[] = {
        {1080, 720, 720},       {1080, 480, 480},       {1080, original, original},
        {480, 720, original},                          // chosen for a taller source: no upscale
        {480, 1080, original},  {480, 480, original},  // the source's own chip has no height
        {1080, 1080, original}, {1000, 720, 720},       {1000, 1080, original},
        {4320, 2160, 2160},     {2160, 4320, original}, {479, 480, original},
        {0, 480, original},     {1080, 1000, original},  // never a chip
    };
    for (const Case& test : cases) {
        // The -1 only stands for \"no height\" in the failure text.
        EXPECT_EQ(effectiveExportHeight(test.chosen, test.sourceHeight), test.exported)
            << test.sourceHeight << " lines, chosen " << test.chosen.value_or(-1);
    }
}

TEST(ExportResolutionOptions, PercentageBesideTheBar) {
    // 0.994 is 99.4 and rounds to 99, while 0.995 is 99.5 and gives 100. Negative and non-finite
    // progress gives 0.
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
