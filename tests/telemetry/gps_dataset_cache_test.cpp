/*
 * Checks that the GPS dataset cache parses a stored map once per key, keeps the result and does
 * not keep a failure.
 */
#include <gtest/gtest.h>

#include "telemetry/model/gps_dataset_cache.h"
#include "telemetry_test_data.h"

using namespace orvelle;

TEST(GpsDatasetCache, ParsesOnFirstUseAndRetriesAfterAFailure) {
    const auto stored = std::make_shared<const Json>(
        orvelle::testing::gpsDataset({orvelle::testing::sample(0, {47.0, 8.0, 400.0, 3.0})})->toJson());
    // The duration is text where a number belongs, which makes parsing fail.
    const auto bad = std::make_shared<const Json>(Json{{"video", {{"duration", "long"}}}});

    GpsDatasetCache cache;
    const auto first = cache.datasetFor("good", stored);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gps()->size(), 1u);
    // Held: a later call gives the same object even when the stored map has changed.
    EXPECT_EQ(cache.datasetFor("good", nullptr), first);

    EXPECT_EQ(cache.datasetFor("bad", bad), nullptr);
    EXPECT_FALSE(cache.contains("bad"));
    // The same key now succeeds with a good map, so the earlier failure was not remembered.
    EXPECT_NE(cache.datasetFor("bad", stored), nullptr);

    EXPECT_EQ(cache.datasetFor("absent", nullptr), nullptr);
    cache.clear();
    EXPECT_FALSE(cache.contains("good"));
}
