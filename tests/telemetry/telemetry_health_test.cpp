/*
 * Checks how telemetry health is judged, from the verdict on a single GPS or motion stream up to
 * the summary of a whole dataset and the analytics properties built from it. Hand-made sample
 * lists are passed to the stream checks directly, or wrapped in a dataset for the summaries. Many
 * cases sit just on either side of a limit, such as four against five samples or 6 suspect steps
 * in 299 against 499 pairs, so changing a limit in the health code is likely to break a row here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json_write.h"
#include "telemetry/model/telemetry_health.h"
#include "telemetry_test_data.h"

using orvelle::TelemetryDataset;
using orvelle::TelemetryDatasetHealthStatus;
using orvelle::TelemetryDatasetHealthSummary;
using orvelle::TelemetryRawSample;
using orvelle::TelemetrySensorHealthStatus;
using orvelle::TelemetrySensorId;
using orvelle::TelemetryStreams;
using orvelle::testing::sample;
using orvelle::testing::samples;

namespace {

// `count` GPS samples one second apart moving north at 10 m/s (about 0.00009 degrees a second).
std::vector<TelemetryRawSample> cleanDrive(size_t count) {
    std::vector<TelemetryRawSample> list;
    for (size_t index = 0; index < count; ++index) {
        // The values are latitude, longitude, altitude and speed. The step of 0.00009 degrees is
        // about 10 m, so position and speed reading agree and the drive gives no cause for a
        // jitter warning.
        list.push_back(sample(static_cast<double>(index) * 1000.0, {45.0 + static_cast<double>(index) * 0.00009, 7.0, 300.0, 10.0}));
    }
    return list;
}

// An empty result means that the stream has nothing to report; otherwise the text names the
// problem.
std::optional<std::string> gpsDetail(const std::vector<TelemetryRawSample>& gps) {
    return orvelle::gpsStreamHealth(gps).detail;
}

}  // namespace

TEST(TelemetryHealth, DatasetSummariesAndAnalytics) {
    const auto gpsOnly = orvelle::testing::gpsDataset(cleanDrive(10));
    const auto rows = orvelle::sensorAvailabilities(*gpsOnly);
    // Stops here on a wrong count, since the loop below indexes the five labels by row.
    ASSERT_EQ(rows.size(), 5u);
    const char* labels[] = {"GPS", "Accelerometer", "Gyroscope", "Gravity", "Magnetometer"};
    for (size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].label, labels[index]);
        // The rows must come in the order of the sensor enum, so a new or moved sensor also
        // changes the labels above.
        EXPECT_EQ(rows[index].sensorId, static_cast<TelemetrySensorId>(index));
        EXPECT_EQ(rows[index].status, index == 0 ? TelemetrySensorHealthStatus::available : TelemetrySensorHealthStatus::missing);
        EXPECT_EQ(rows[index].detail, std::nullopt);
    }
    // After the status come the counts of present, usable and warning sensors.
    EXPECT_EQ(orvelle::healthSummary(*gpsOnly), (TelemetryDatasetHealthSummary{TelemetryDatasetHealthStatus::healthy, 1, 1, 0}));

    const auto empty = TelemetryDataset::create(0, 30, TelemetryStreams{});
    EXPECT_EQ(orvelle::healthSummary(*empty), (TelemetryDatasetHealthSummary{TelemetryDatasetHealthStatus::unusable, 0, 0, 0}));
    // Compared as text, so the order of the keys is pinned as well as their values.
    EXPECT_EQ(orvelle::dumpJson(orvelle::telemetryAnalyticsProperties(*empty)),
              R"({"has_telemetry":false,"has_gps":false,"has_accl":false,"has_gyro":false,"has_grav":false,"has_magn":false,)"
              R"("telemetry_health":"unusable","present_sensor_count":0,"usable_sensor_count":0,"warning_sensor_count":0,)"
              R"("video_duration_bucket":"<1min","source_fps_bucket":"30"})");

    // A zero accelerometer next to a good gyroscope is a warning, not unusable.
    const auto mixed = TelemetryDataset::create(
        60.0, 25.0, TelemetryStreams{nullptr, samples({sample(0, {0, 0, 0})}), samples({sample(0, {0.1, 0, 0})})});
    // Two streams are present, but only the gyroscope is usable; the zero accelerometer is the one
    // warning.
    EXPECT_EQ(orvelle::healthSummary(*mixed), (TelemetryDatasetHealthSummary{TelemetryDatasetHealthStatus::warning, 2, 1, 1}));
    const auto properties = orvelle::telemetryAnalyticsProperties(*mixed);
    EXPECT_EQ(properties["telemetry_health"], "warning");
    EXPECT_EQ(properties["has_accl"], true);
    EXPECT_EQ(properties["has_gps"], false);
    EXPECT_EQ(properties["video_duration_bucket"], "1-5min");
    EXPECT_EQ(properties["source_fps_bucket"], "24");
}

TEST(TelemetryHealth, Buckets) {
    // The lower bound belongs to the bucket it opens: 59.9 s is still under a minute, while 60,
    // 300, 600 and 1800 s each start the next bucket.
    const std::pair<double, const char*> durations[] = {{59.9, "<1min"}, {60, "1-5min"}, {299, "1-5min"}, {300, "5-10min"},
                                                        {600, "10-30min"}, {1799, "10-30min"}, {1800, "30min+"}};
    for (const auto& [seconds, bucket] : durations) {
        const auto dataset = TelemetryDataset::create(seconds, 30, TelemetryStreams{});
        EXPECT_EQ(orvelle::telemetryAnalyticsProperties(*dataset)["video_duration_bucket"], bucket) << seconds;
    }
    // Rates need not match a bucket's name: 25 counts as 24, 29.97 and 31 as 30, and 240 lands in
    // the open bucket above 120.
    const std::pair<double, const char*> rates[] = {{25, "24"},   {29.97, "30"}, {31, "30"},  {50, "50"},
                                                    {59.94, "60"}, {120, "120"},  {240, "120+"}};
    for (const auto& [rate, bucket] : rates) {
        const auto dataset = TelemetryDataset::create(0, rate, TelemetryStreams{});
        EXPECT_EQ(orvelle::telemetryAnalyticsProperties(*dataset)["source_fps_bucket"], bucket) << rate;
    }
}

// One complete sample with a value away from zero is enough for a motion stream to be available,
// even beside a malformed one.
TEST(TelemetryHealth, MotionSensorVerdicts) {
    using orvelle::imuStreamHealth;
    const auto accl = TelemetrySensorId::accl;
    EXPECT_EQ(imuStreamHealth(accl, {}).status, TelemetrySensorHealthStatus::missing);
    // The 5 in the fourth place does not count: only the first three values are looked at as axes.
    EXPECT_EQ(imuStreamHealth(accl, {sample(0, {0, 0, 0}), sample(1, {0, 0, 0, 5})}).detail, "Data present but values are all zero");
    EXPECT_EQ(imuStreamHealth(accl, {sample(0, {1, 2}), sample(1, {})}).detail, "Data present but samples are malformed");
    // The first sample has two values and would be malformed on its own. The second is complete,
    // and its 2e-6 is still large enough not to pass for zero.
    const auto good = imuStreamHealth(TelemetrySensorId::magn, {sample(0, {1, 2}), sample(1, {0, 0, 2e-6})});
    EXPECT_EQ(good.status, TelemetrySensorHealthStatus::available);
    EXPECT_EQ(good.label, "Magnetometer");
}

TEST(TelemetryHealth, GpsVerdicts) {
    // An empty optional, the expected detail where no warning applies.
    const std::optional<std::string> ok;
    const std::string noLock = "GPS data is present but this video file has no valid GPS lock";
    const std::string placeholder = "GPS data appears to be placeholder values in this video file";
    const std::string jitter = "GPS jitter/outliers detected; slope and elevation metrics may be inaccurate";
    const std::string malformed = "Data present but samples are malformed";

    // Builds a stream standing at one place, one sample a second and without dates. Every sample
    // gets its own copy of the values, so a test can change one of them alone.
    const auto repeat = [](size_t count, std::vector<double> value) {
        std::vector<TelemetryRawSample> list;
        for (size_t index = 0; index < count; ++index) {
            list.push_back(TelemetryRawSample{static_cast<double>(index) * 1000.0, value, std::nullopt});
        }
        return list;
    };
    EXPECT_EQ(gpsDetail(cleanDrive(20)), ok);
    // Latitude 91 lies outside the possible range of -90 to 90, so the samples count as malformed
    // although they have enough values.
    EXPECT_EQ(gpsDetail(repeat(6, {91, 7})), malformed);
    EXPECT_EQ(gpsDetail({sample(0, {45})}), malformed);
    // A lock indicator that is never above 0, without precision figures.
    EXPECT_EQ(gpsDetail(repeat(3, {45, 7, 300, 0, 0, 0, 0, 0, 0})), noLock);
    // A precision figure over 50 everywhere and no lock indicator.
    EXPECT_EQ(gpsDetail(repeat(3, {45, 7, 300, 0, 0, 0, 0, 99})), noLock);
    // Unlocked but precise, at the origin and still: placeholder from five samples on.
    EXPECT_EQ(gpsDetail(repeat(5, {0, 0, 0, 0, 0, 0, 0, 30, 0})), placeholder);
    // One sample short of the placeholder rule. The figure of 30 is within the precision limit, so
    // the missing lock gives no warning either.
    EXPECT_EQ(gpsDetail(repeat(4, {0, 0, 0, 0, 0, 0, 0, 30, 0})), ok);
    // At the origin without lock figures is taken as real.
    EXPECT_EQ(gpsDetail(repeat(8, {0, 0})), ok);
    // Locked at least once: no lock warning.
    auto partlyLocked = repeat(3, {45, 7, 300, 0, 0, 0, 0, 0, 0});
    // The ninth value is the lock indicator; raising it in one of the three samples is enough.
    partlyLocked[1].value[8] = 1;
    EXPECT_EQ(gpsDetail(partlyLocked), ok);

    // Jumps of 200 m a second while reading 10 m/s: severe steps.
    auto jumps = cleanDrive(12);
    // Moves samples 3, 6 and 9. Each makes one jump away and one back, so 6 of the 11 pairs are
    // steps of about 200 m.
    for (size_t index = 3; index < 12; index += 3) {
        jumps[index].value[0] += 0.0018;
    }
    EXPECT_EQ(gpsDetail(jumps), jitter);
    // Fewer than 8 compared pairs never counts as jitter.
    auto shortJumps = cleanDrive(8);
    // Every second sample is moved, so all 7 pairs jump, yet 8 samples are one too few to be
    // judged.
    for (size_t index = 1; index < 8; index += 2) {
        shortJumps[index].value[0] += 0.0018;
    }
    EXPECT_EQ(gpsDetail(shortJumps), ok);
    // Slow samples jumping 50 m up and back: each spike makes two suspect steps.
    const auto spikes = [&](size_t count, std::vector<size_t> at) {
        auto list = repeat(count, {45, 7, 300, 0.1});
        for (const size_t index : at) {
            list[index].value[2] = 350;
        }
        return gpsDetail(list);
    };
    EXPECT_EQ(spikes(400, {10, 70, 130, 190, 250, 310}), jitter);  // 12 suspect steps
    // Six suspect steps give a warning here and none in the longer list below: 6/299 is about
    // 0.020 and 6/499 about 0.012, so the share of pairs makes the difference.
    EXPECT_EQ(spikes(300, {10, 100, 200}), jitter);                // 6 of 299 pairs, above 0.015
    EXPECT_EQ(spikes(500, {10, 100, 200}), ok);                    // 6 of 499 pairs, below 0.015
    // Ten steps are more than the six that were enough above, but their share is only about 0.010.
    EXPECT_EQ(spikes(1000, {10, 200, 400, 600, 800}), ok);         // 10 of 999 pairs
}
