/*
 * Feeds synthetic GPS tracks with defects at known places through the repair and compares the
 * points and the summary with values worked out by hand. Most tests start from an even drive
 * north, damage one or a few samples and hand the track to the repair. Its answer has as many
 * points as the track had usable samples, with rejected ones filled in rather than dropped. The
 * last two tests go one level up, to a whole dataset, where recorded and repaired GPS sit side by
 * side, and to the JSON document exported from it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_write.h"
#include "telemetry/model/repaired_telemetry_export.h"
#include "telemetry/model/telemetry_repair.h"
#include "telemetry_test_data.h"

using orvelle::componentAt;
using orvelle::Json;
using orvelle::RawTelemetryPoint;
using orvelle::repairGpsTrack;
using orvelle::TelemetryDataMode;
using orvelle::TelemetryRawSample;
using orvelle::TelemetryRepairSummary;

namespace {

// Turns metres of northward travel into degrees of latitude: a 10 m step is about 0.00009 degrees.
// The tracks move along one meridian, so no correction for the narrowing of longitude is needed.
constexpr double metersPerDegree = 111194.93;

// A drive north at `speed` m/s sampled once a second, climbing 1 m a second.
std::vector<RawTelemetryPoint> drive(size_t count, double speed = 10.0) {
    // The order of the values is latitude, longitude, altitude, speed. Position and speed reading
    // agree here, so a test that changes one of them makes the sample contradict itself or its
    // neighbours.
    std::vector<RawTelemetryPoint> points;
    for (size_t index = 0; index < count; ++index) {
        const double seconds = static_cast<double>(index);
        points.push_back({seconds * 1000.0, {45.0 + seconds * speed / metersPerDegree, 7.0, 300.0 + seconds, speed}});
    }
    return points;
}

// Moves point `index` and everything after it `meters` further north.
void shiftFrom(std::vector<RawTelemetryPoint>& points, size_t index, double meters) {
    // Only the step from `index - 1` to `index` grows, because all later points move by the same
    // amount. The speed readings stay as they were, which is what makes the jump implausible.
    for (size_t at = index; at < points.size(); ++at) {
        points[at].values[0] += meters / metersPerDegree;
    }
}

// The malformed and startup counts are not parameters and keep their defaults; a test that expects
// another number sets the field on the returned summary.
TelemetryRepairSummary expectedSummary(int64_t total, int64_t outliers, int64_t interpolated, int64_t held, double coverage,
                                       double confidence, std::vector<std::string> warnings) {
    TelemetryRepairSummary summary;
    summary.totalSamples = total;
    summary.hardOutlierSamplesRemoved = outliers;
    summary.interpolatedSamples = interpolated;
    summary.heldSamples = held;
    summary.repairedCoverageRatio = coverage;
    summary.confidenceScore = confidence;
    summary.warnings = std::move(warnings);
    return summary;
}

// Compares field by field, so that a failure names the count that is off. The two ratios allow for
// rounding in the last digits, since tests write them as fractions such as 12.0 / 13.0.
void expectSummary(const TelemetryRepairSummary& actual, const TelemetryRepairSummary& expected) {
    EXPECT_EQ(actual.totalSamples, expected.totalSamples);
    EXPECT_EQ(actual.malformedSamplesRemoved, expected.malformedSamplesRemoved);
    EXPECT_EQ(actual.startupSamplesExcluded, expected.startupSamplesExcluded);
    EXPECT_EQ(actual.hardOutlierSamplesRemoved, expected.hardOutlierSamplesRemoved);
    EXPECT_EQ(actual.interpolatedSamples, expected.interpolatedSamples);
    EXPECT_EQ(actual.heldSamples, expected.heldSamples);
    EXPECT_DOUBLE_EQ(actual.repairedCoverageRatio, expected.repairedCoverageRatio);
    EXPECT_DOUBLE_EQ(actual.confidenceScore, expected.confidenceScore);
    EXPECT_EQ(actual.warnings, expected.warnings);
}

}  // namespace

TEST(TelemetryRepair, ComponentsFallBackToTheLastOne) {
    EXPECT_EQ(componentAt({}, 0), 0.0);
    EXPECT_EQ(componentAt({1, 2}, 3), 2.0);
    EXPECT_EQ(componentAt({1, 2, 3, 4}, 3), 4.0);
}

TEST(TelemetryRepair, NormalisationSortsDropsAndMerges) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Eight samples go in and three come out. The missing five are the one without a time, the two
    // without a usable position and the two that lost to a later sample at the same time, so
    // merged duplicates count as malformed too. The sample at 3000 is given first and must come
    // out last.
    const auto normalized = orvelle::normalizeGpsSamples({
        {3000, {3, 3}}, {1000, {1, 1}}, {nan, {9, 9}}, {1000, {2, 2}},  // equal times: the later one wins
        {1500, {5}}, {1600, {nan, 1}},                                // no longitude; no latitude
        {2000, {4, 4}}, {2000.0005, {6, 6}},                          // less than 0.001 ms apart
    });
    EXPECT_EQ(normalized.points, (std::vector<RawTelemetryPoint>{{1000, {2, 2}}, {2000.0005, {6, 6}}, {3000, {3, 3}}}));
    EXPECT_EQ(normalized.malformedCount, 5);
}

TEST(TelemetryRepair, TooFewPoints) {
    const auto empty = repairGpsTrack({});
    EXPECT_TRUE(empty.points.empty());
    expectSummary(empty.summary, expectedSummary(0, 0, 0, 0, 0, 0, {"No GPS samples to repair."}));

    // One usable point cannot be checked against anything, so it is returned as recorded with full
    // coverage but a confidence of only 0.45. The second sample has no longitude and still counts
    // in the total of 2.
    const auto single = repairGpsTrack({{0, {45, 7, 100}}, {10, {45}}});
    EXPECT_EQ(single.points, (std::vector<RawTelemetryPoint>{{0, {45, 7, 100}}}));
    auto expected = expectedSummary(2, 0, 0, 0, 1, 0.45, {"Not enough valid GPS points for repair."});
    expected.malformedSamplesRemoved = 1;
    expectSummary(single.summary, expected);

    // With no usable point left, coverage and confidence drop to 0, yet the warning is the one for
    // too few points; the text about no samples belongs to empty input.
    const auto none = repairGpsTrack({{0, {45}}});
    EXPECT_TRUE(none.points.empty());
    expected = expectedSummary(1, 0, 0, 0, 0, 0, {"Not enough valid GPS points for repair."});
    expected.malformedSamplesRemoved = 1;
    expectSummary(none.summary, expected);
}

TEST(TelemetryRepair, CleanDriveIsLeftAlone) {
    const auto points = drive(30);
    // The points must come back exactly equal, so the repair may not smooth or recompute a track
    // in which it rejects nothing. Even then the warnings hold one text.
    const auto result = repairGpsTrack(points);
    EXPECT_EQ(result.points, points);
    expectSummary(result.summary, expectedSummary(30, 0, 0, 0, 1, 1, {"No significant outliers were detected."}));
}

TEST(TelemetryRepair, StillStartIsCutAndHeldAtTheFirstMovingPoint) {
    // Forty samples standing still, then the drive begins at index 40.
    std::vector<RawTelemetryPoint> points;
    for (size_t index = 0; index < 40; ++index) {
        points.push_back({static_cast<double>(index) * 1000.0, {45.0, 7.0, 300.0, 0.0}});
    }
    // Moves the drive behind the still samples: its first point lands at 40000 ms, one second
    // after the last still one at 39000 ms. It has the same position and altitude as those, so
    // only its speed of 10 sets it apart.
    for (RawTelemetryPoint point : drive(30)) {
        point.cts += 40000.0;
        points.push_back(point);
    }
    const auto result = repairGpsTrack(points);
    ASSERT_EQ(result.points.size(), 70u);
    // The excluded samples keep their own times, so the track has no hole at its start, but take
    // all values of the first moving point, including its speed of 10 in place of the recorded 0.
    for (size_t index = 0; index < 40; ++index) {
        EXPECT_EQ(result.points[index].cts, points[index].cts);
        EXPECT_EQ(result.points[index].values, points[40].values);
    }
    // The 40 cut samples count as held: coverage is 30 of 70, about 0.43, and confidence is 1 - 60
    // / 70, about 0.14.
    auto expected = expectedSummary(70, 0, 0, 40, 30.0 / 70.0, 1.0 - 1.5 * 40.0 / 70.0,
                                    {"Excluded startup GPS lock-on segment.", "Long gaps were held at last valid telemetry value."});
    expected.startupSamplesExcluded = 40;
    expectSummary(result.summary, expected);
}

TEST(TelemetryRepair, HardOutliers) {
    // A sample 5 ms after its predecessor is rejected and interpolated between its neighbours.
    auto close = drive(12);
    // The copy goes between the samples at 5000 and 6000 ms, so the old sample 6 is now at index
    // 7. Its altitude is raised by 1 m to 306, to tell a recorded value from an interpolated one.
    close.insert(close.begin() + 6, RawTelemetryPoint{5005, close[5].values});
    close[6].values[2] += 1.0;
    auto result = repairGpsTrack(close);
    ASSERT_EQ(result.points.size(), 13u);
    EXPECT_EQ(result.points[6].cts, 5005.0);
    // The weight 0.005 is (5005 - 5000) / (6000 - 5000). For the altitude this gives 305 + 1 *
    // 0.005 = 305.005 instead of the recorded 306.
    for (size_t component = 0; component < 4; ++component) {
        const double a = close[5].values[component];
        const double b = close[7].values[component];
        EXPECT_DOUBLE_EQ(result.points[6].values[component], a + (b - a) * 0.005);
    }
    expectSummary(result.summary, expectedSummary(13, 1, 1, 0, 12.0 / 13.0, 1.0 - 1.0 / 13.0, {"Removed GPS outlier samples."}));

    struct Case {
        const char* name;
        double speed;
        double jumpMeters;
        bool rejected;
    };
    // The jump comes on top of the normal step of one second. In the last row 25 m plus 5 m make
    // the 30 m of its name, in the second 30 m plus 0.5 m make 30.5 m. Nearly the same distance is
    // thus rejected or kept depending on the speed reading.
    const Case cases[] = {
        {"500 m in a second", 10.0, 500.0, true},
        {"30 m while reading 0.5 m/s", 0.5, 30.0, true},
        {"30 m while reading 5 m/s", 5.0, 25.0, false},
    };
    for (const Case& c : cases) {
        auto points = drive(12, c.speed);
        shiftFrom(points, 6, c.jumpMeters);
        result = repairGpsTrack(points);
        EXPECT_EQ(result.summary.hardOutlierSamplesRemoved, c.rejected ? 1 : 0) << c.name;
        EXPECT_EQ(result.summary.interpolatedSamples, c.rejected ? 1 : 0) << c.name;
        // Checks both directions: a rejected sample must have changed, and an accepted one must be
        // exactly as recorded.
        EXPECT_EQ(result.points[6] == points[6], !c.rejected) << c.name;
    }
}

TEST(TelemetryRepair, GapsAreInterpolatedUpToTwoSecondsAndHeldBeyond) {
    // A spike out and back rejects the spike and the sample after it: kept neighbours 3 s apart.
    auto spike = drive(12);
    spike[6].values[0] += 500.0 / metersPerDegree;
    auto result = repairGpsTrack(spike);
    EXPECT_EQ(result.points[6].values, spike[5].values);
    EXPECT_EQ(result.points[7].values, spike[5].values);
    // Holding copies the values of sample 5 but not its time, so each filled sample stays in its
    // own second.
    EXPECT_EQ(result.points[7].cts, 7000.0);
    // Two samples rejected and held cost 4 / 12 of the confidence, two shares a sample, where the
    // single interpolated one in the test above cost one share, 1 / 13.
    expectSummary(result.summary, expectedSummary(12, 2, 0, 2, 10.0 / 12.0, 1.0 - 4.0 / 12.0,
                                                  {"Removed GPS outlier samples.", "Long gaps were held at last valid telemetry value."}));

    // A jump that stays: only the first sample after it goes, neighbours 2 s apart.
    auto jump = drive(12);
    shiftFrom(jump, 6, 500.0);
    result = repairGpsTrack(jump);
    EXPECT_EQ(result.summary.interpolatedSamples, 1);
    EXPECT_EQ(result.summary.heldSamples, 0);
    // Sample 6 lies halfway between the kept samples at 5000 and 7000 ms, hence the plain mean. A
    // gap of exactly two seconds is still interpolated.
    EXPECT_DOUBLE_EQ(result.points[6].values[0], (jump[5].values[0] + jump[7].values[0]) / 2.0);

    // A run reaching the end is held at the last kept point.
    auto tail = drive(12);
    // Index 11 is the last of twelve, so there is no later kept point to interpolate towards,
    // however short the gap.
    shiftFrom(tail, 11, 500.0);
    result = repairGpsTrack(tail);
    EXPECT_EQ(result.points[11].values, tail[10].values);
    EXPECT_EQ(result.summary.heldSamples, 1);
}

TEST(TelemetryRepair, AltitudeSpikeNeedsFiveKeptPointsInItsWindow) {
    auto points = drive(20);
    // 200 ft in metres, about 61 m. The window of 2.5 s to each side of sample 10 holds samples 8
    // to 12, just the five that the test for spikes needs. The neighbours at 309 and 311 m then
    // give back 310 m, the altitude before the spike.
    points[10].values[2] += 200.0 / 3.28084;
    auto result = repairGpsTrack(points);
    EXPECT_DOUBLE_EQ(result.points[10].values[2], (points[9].values[2] + points[11].values[2]) / 2.0);
    expectSummary(result.summary, expectedSummary(20, 1, 1, 0, 19.0 / 20.0, 1.0 - 1.0 / 20.0, {"Removed GPS outlier samples."}));

    // At index 1 the window (±2.5 s) holds only four points: the test is skipped.
    points = drive(20);
    points[1].values[2] += 200.0 / 3.28084;
    result = repairGpsTrack(points);
    EXPECT_EQ(result.points, points);

    // A speed reading far from its neighbours is rejected too.
    points = drive(20);
    // Position and altitude stay untouched, so the reading of 25 among readings of 10 is the only
    // reason to reject the sample.
    points[10].values[3] = 25.0;
    result = repairGpsTrack(points);
    EXPECT_EQ(result.summary.hardOutlierSamplesRemoved, 1);
    EXPECT_DOUBLE_EQ(result.points[10].values[3], 10.0);
}

TEST(TelemetryRepair, RepairedDatasetKeepsRecordedDatesAndStartsFromTheRecordedGps) {
    std::vector<TelemetryRawSample> gps;
    for (const RawTelemetryPoint& point : drive(12)) {
        gps.push_back(TelemetryRawSample{point.cts, point.values, 1.7e12 + point.cts});
    }
    // The same spike as in the gap test, so samples 6 and 7 are held. Their dates must still be
    // their own and not those of sample 5, whose values they take.
    gps[6].value[0] += 500.0 / metersPerDegree;
    const auto dataset = orvelle::testing::gpsDataset(gps);
    const auto repaired = orvelle::repairTelemetryDataset(*dataset);
    ASSERT_TRUE(repaired->hasRepairedData());
    ASSERT_EQ(repaired->repairedGps()->size(), 12u);
    for (size_t index = 0; index < 12; ++index) {
        EXPECT_EQ(repaired->repairedGps()->at(index).date, gps[index].date);
    }
    EXPECT_EQ(repaired->repairSummary()->heldSamples, 2);
    EXPECT_EQ(repaired->gps(), dataset->gps());

    // Repairing again starts from the recorded stream, not from the earlier repair.
    const auto again = orvelle::repairTelemetryDataset(*repaired);
    EXPECT_EQ(*again->repairedGps(), *repaired->repairedGps());
    EXPECT_EQ(again->repairSummary(), repaired->repairSummary());
}

TEST(TelemetryRepair, ExportDocument) {
    const auto dataset = orvelle::testing::gpsDataset({TelemetryRawSample{0, {45, 7, 100, 2}, 5.0}, TelemetryRawSample{1000, {45.0001, 7, 101, 3}, 6.0}});
    const Json original = orvelle::buildRepairedTelemetryExport(*dataset);
    // The samples were given dates 5.0 and 6.0, which the export leaves out. Whole numbers keep
    // their decimal point, and the altitude of 100 m appears below as 100 * 3.28084 = 328.084 ft.
    EXPECT_EQ(orvelle::dumpJson(original["streams"]["gps"]), R"([{"cts":0.0,"value":[45.0,7.0,100.0,2.0]},{"cts":1000.0,"value":[45.0001,7.0,101.0,3.0]}])");
    EXPECT_TRUE(original["repairSummary"].is_null());
    EXPECT_EQ(original["derived"]["track"].size(), 2u);
    EXPECT_EQ(orvelle::dumpJson(original["derived"]["altitudeProfile"][0]), R"({"ctsMs":0.0,"altitudeFt":328.084})");

    const auto repaired = orvelle::repairTelemetryDataset(*dataset);
    const std::string text = orvelle::repairedTelemetryExportText(*repaired);
    // A search that may match only at position 0 is a test for the start of the text. It fixes the
    // two-space indent as well as the order of the first keys.
    EXPECT_EQ(text.rfind("{\n  \"schemaVersion\": 1,\n  \"mode\": \"repaired\",\n  \"video\": {\n    \"duration\": 0.0,", 0), 0u) << text;
    const Json document = Json::parse(text);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) {
        keys.push_back(key);
    }
    // The order matters, not just the set of keys: a JSON type that sorted its keys would put
    // "derived" first.
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "mode", "video", "streams", "derived", "repairSummary"}));
    EXPECT_EQ(document["repairSummary"], repaired->repairSummary()->toJson());
    // Both sides are compared as text, so key order and number format count as well. The speed of
    // 3 is the higher of the two readings, 2 and 3, and so gets the norm 1.0.
    EXPECT_EQ(orvelle::dumpJson(document["derived"]["track"][1]),
              orvelle::dumpJson(Json{{"ctsMs", 1000.0},
                                     {"xMeters", repaired->repairedTrackPoints()->at(1).xMeters},
                                     {"yMeters", repaired->repairedTrackPoints()->at(1).yMeters},
                                     {"speedMps", 3.0},
                                     {"speedNorm", 1.0},
                                     {"odometerMiles", repaired->repairedTrackPoints()->at(1).odometerMiles}}));
    EXPECT_EQ(document["derived"]["headingSeries"].size(), 2u);
    EXPECT_FALSE(document["streams"]["gps"][0].contains("date"));
    // The dataset has GPS only; the other streams must still be written as arrays, so that a
    // reader can loop over them without testing for null.
    for (const char* stream : {"accl", "gyro", "grav", "magn"}) {
        EXPECT_TRUE(document["streams"][stream].is_array());
    }
}
