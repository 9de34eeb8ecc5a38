#include <gtest/gtest.h>

#include "telemetry/model/gps_dataset_cache.h"
#include "telemetry_test_data.h"

using namespace orvelle;

TEST(GpsDatasetCache, ParsesOnFirstUseAndRetriesAfterAFailure) {
    const auto stored = orvelle::testing::gpsDataset({orvelle::testing::sample(0, {47.0, 8.0, 400.0, 3.0})})->toJson();
    JsonMap storedJson;
    storedJson["good"] = stored;
    storedJson["bad"] = Json{{"video", {{"duration", "long"}}}};

    GpsDatasetCache cache;
    const auto first = cache.datasetFor("good", storedJson);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->gps()->size(), 1u);
    // Held: a later call gives the same object even when the stored map has changed.
    EXPECT_EQ(cache.datasetFor("good", JsonMap{}), first);

    EXPECT_EQ(cache.datasetFor("bad", storedJson), nullptr);
    EXPECT_FALSE(cache.contains("bad"));
    storedJson["bad"] = stored;
    EXPECT_NE(cache.datasetFor("bad", storedJson), nullptr);

    EXPECT_EQ(cache.datasetFor("absent", storedJson), nullptr);
    cache.clear();
    EXPECT_FALSE(cache.contains("good"));
}
