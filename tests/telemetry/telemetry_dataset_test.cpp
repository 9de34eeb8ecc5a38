/*
 * Pins how a TelemetryDataset is read from JSON, written back and queried. Short JSON literals or
 * samples built in code go in through fromJson or create, and the results are checked through the
 * accessors and through the text of toJson. Reading is strict about the type of a known key but
 * lenient about odd elements inside a list, and the tests hold the two apart. The later tests
 * cover the choice between original and repaired series, where equal pointers show that a list is
 * shared rather than copied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json_read.h"
#include "core/json_write.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry_test_data.h"

using orvelle::Json;
using orvelle::StrictReadError;
using orvelle::TelemetryDataMode;
using orvelle::TelemetryDataset;
using orvelle::TelemetryRawSample;
using orvelle::TelemetryRepairSummary;
using orvelle::TelemetryStreams;
using orvelle::testing::sample;
using orvelle::testing::samples;

namespace {

std::shared_ptr<const TelemetryDataset> read(const char* text) { return TelemetryDataset::fromJson(Json::parse(text)); }

}  // namespace

// Comparing the whole text fixes the key order and shows that absent streams are written as empty
// lists, while the absent repaired part gets no key at all.
TEST(TelemetryDataset, EmptyDocumentReadsAsEmptyDatasetAndWritesVideoAndFiveStreams) {
    const auto dataset = read("{}");
    EXPECT_FALSE(dataset->hasAnySamples());
    EXPECT_EQ(dataset->durationSeconds(), 0.0);
    EXPECT_EQ(dataset->frameRate(), 30.0);
    EXPECT_FALSE(dataset->hasRepairedData());
    EXPECT_FALSE(dataset->repairSummary());
    EXPECT_EQ(orvelle::dumpJson(dataset->toJson()),
              R"({"video":{"duration":0.0,"frameRate":30.0},"streams":{"gps":[],"accl":[],"gyro":[],"grav":[],"magn":[]}})");
}

TEST(TelemetryDataset, SamplesReadWithDefaultsAndSkipNonObjects) {
    // Keys the reader does not know, such as extra and other, are ignored here whatever they hold:
    // other is a number in a place where the known streams must be lists.
    const auto dataset = read(R"({
        "source": "tool", "video": {"duration": 12.5, "frameRate": 59.94, "extra": 1},
        "streams": {"gps": [7, "text", {"value": [1, null, 3], "unknown": {"a": [1]}}],
                    "accl": [{"cts": 5, "date": "2024-05-01T10:00:00.1239Z"}, {"cts": 6, "date": "not a date"},
                             {"cts": 7, "date": 1714557600000}, {"cts": 8, "date": true}],
                    "other": 5}
    })");
    EXPECT_EQ(dataset->durationSeconds(), 12.5);
    EXPECT_EQ(dataset->frameRate(), 59.94);
    ASSERT_EQ(dataset->gps()->size(), 1u);
    // The missing cts becomes 0.0 and so does the null inside value, so [1, null, 3] keeps its
    // three positions and the last component does not shift.
    EXPECT_EQ(dataset->gps()->at(0), (TelemetryRawSample{0.0, {1.0, 0.0, 3.0}, std::nullopt}));
    ASSERT_EQ(dataset->accl()->size(), 4u);
    // The fraction .1239 is cut to whole milliseconds, giving 123 and not 124. Dates are held as
    // milliseconds since the Unix epoch, so the text form lands on the same scale as the plain
    // number in the third sample.
    EXPECT_EQ(dataset->accl()->at(0).date, 1714557600123.0);
    // An unreadable text or a boolean costs the sample its date, not its place in the list, which
    // is why four samples remain.
    EXPECT_EQ(dataset->accl()->at(1).date, std::nullopt);
    EXPECT_EQ(dataset->accl()->at(2).date, 1714557600000.0);
    EXPECT_EQ(dataset->accl()->at(3).date, std::nullopt);
}

TEST(TelemetryDataset, PresentKeyOfWrongTypeFailsTheWholeRead) {
    // Each document is wrong in one place, so a missing throw points to that key. Unlike a stray
    // element in a stream, which is skipped, a known key of the wrong type rejects the document
    // even when valid samples stand beside it, as in the case with heldSamples "2".
    const char* documents[] = {
        R"({"streams": []})",
        R"({"video": 3})",
        R"({"repaired": "x"})",
        R"({"streams": {"gps": {}}})",
        R"({"streams": {"magn": [{"cts": "1"}]}})",
        R"({"streams": {"gps": [{"value": ["1"]}]}})",
        R"({"streams": {"gps": [{"value": 1}]}})",
        R"({"streams": {"gps": [{"value": [[1]]}]}})",
        R"({"video": {"duration": "10"}})",
        R"({"video": {"frameRate": false}})",
        R"({"repaired": {"gps": 5}})",
        R"({"repaired": {"gps": [{"cts": 0, "value": [1, 2, 3]}], "summary": {"heldSamples": "2"}}})",
        R"({"repaired": {"summary": {"warnings": "none"}}})",
    };
    for (const char* document : documents) {
        EXPECT_THROW(read(document), StrictReadError) << document;
    }
    // Null reads as absent, never as a wrong type.
    EXPECT_NO_THROW(read(R"({"streams": {"gps": [{"cts": null, "value": null, "date": null}]}, "video": null})"));
}

TEST(TelemetryDataset, WriterRoundTripsSamplesFiguresAndSummary) {
    TelemetryRepairSummary summary;
    summary.totalSamples = 3;
    summary.heldSamples = 1;
    summary.repairedCoverageRatio = 0.5;
    summary.confidenceScore = 0.25;
    summary.warnings = {"Removed GPS outlier samples."};
    // The fractional cts 1000.5 and date 1714557600000.25 have exact binary forms, so any loss
    // would come from the writing or the reading.
    TelemetryRawSample dated = sample(1000.5, {45.1, 7.2, 300.0, 4.0});
    dated.date = 1714557600000.25;
    // The streams are given in the order gps, accl, gyro, grav, magn. The fourth is left empty and
    // the others hold differing samples, so a swapped pair would show in the comparisons below.
    const auto original = TelemetryDataset::create(
        61.0, 25.0, TelemetryStreams{samples({dated, sample(2000, {45.2, 7.3, 301.0, 5.0})}), samples({sample(3, {0, 0, 1})}),
                                     samples({sample(4, {1, 2, 3})}), samples({}), samples({sample(5, {9})})},
        samples({sample(1000.5, {45.1, 7.2, 300.0, 4.0})}), summary);

    const Json written = original->toJson();
    std::vector<std::string> keys;
    // The expected order is not alphabetical, so it holds only if the document keeps the order in
    // which toJson adds its keys.
    for (const auto& [key, value] : written.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"video", "streams", "repaired"}));
    EXPECT_EQ(orvelle::dumpJson(written["repaired"]["summary"]),
              R"({"totalSamples":3,"malformedSamplesRemoved":0,"startupSamplesExcluded":0,"hardOutlierSamplesRemoved":0,)"
              R"("interpolatedSamples":0,"heldSamples":1,"repairedCoverageRatio":0.5,"confidenceScore":0.25,)"
              R"("warnings":["Removed GPS outlier samples."]})");
    EXPECT_EQ(orvelle::dumpJson(written["streams"]["gps"][0]),
              R"({"cts":1000.5,"value":[45.1,7.2,300.0,4.0],"date":1714557600000.25})");

    // Goes through text rather than handing the tree straight back, so number formatting and
    // parsing are part of the round trip.
    const auto reread = TelemetryDataset::fromJson(Json::parse(orvelle::dumpJson(written)));
    // The lists are dereferenced to compare their contents, because the two datasets hold separate
    // lists.
    EXPECT_EQ(*reread->gps(), *original->gps());
    EXPECT_EQ(*reread->accl(), *original->accl());
    EXPECT_EQ(*reread->gyro(), *original->gyro());
    EXPECT_EQ(*reread->magn(), *original->magn());
    EXPECT_EQ(*reread->repairedGps(), *original->repairedGps());
    EXPECT_EQ(reread->repairSummary(), summary);
    EXPECT_EQ(reread->durationSeconds(), 61.0);
    EXPECT_EQ(reread->frameRate(), 25.0);
    EXPECT_EQ(*reread->trackPoints(), *original->trackPoints());
}

TEST(TelemetryDataset, SummaryWithoutRepairedSamplesIsReadButNotWritten) {
    // 4.9 loses its fraction and becomes 4, and the 3 among the warnings is skipped, leaving "a"
    // and "b".
    const auto dataset = read(R"({"repaired": {"gps": [], "summary": {"totalSamples": 4.9, "warnings": ["a", 3, "b"]}}})");
    ASSERT_TRUE(dataset->repairSummary());
    EXPECT_EQ(dataset->repairSummary()->totalSamples, 4);
    EXPECT_EQ(dataset->repairSummary()->warnings, (std::vector<std::string>{"a", "b"}));
    // Without repaired samples the whole repaired key is left out, so this summary does not
    // survive a write.
    EXPECT_FALSE(dataset->toJson().contains("repaired"));
    // A summary that is a list reads as no summary instead of failing the read.
    EXPECT_FALSE(read(R"({"repaired": {"summary": [1]}})")->repairSummary());
}

// JSON has no NaN or infinity, and a null would read back as 0: such samples must not survive.
TEST(TelemetryDataset, NonFiniteSamplesAreDroppedOnReadAndNeverWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Parsed with finite numbers first; the others are then planted in the tree, which can hold
    // them though the text cannot.
    Json document = Json::parse(R"({"streams": {"gps": [{"cts": 0, "value": [1, 2, 3]}, {"cts": 1, "value": [1, 2, 3]},
                                                        {"cts": 2, "value": [1, 2, 3], "date": 5}]}})");
    document["streams"]["gps"][0]["value"][1] = nan;
    document["streams"]["gps"][1]["cts"] = infinity;
    document["streams"]["gps"][2]["date"] = -infinity;
    const auto fromDocument = TelemetryDataset::fromJson(document);
    // A non-finite component or cts drops the sample, while a non-finite date just clears the
    // date. Of the three samples, the one at cts 2 is left.
    ASSERT_EQ(fromDocument->gps()->size(), 1u);
    EXPECT_EQ(fromDocument->gps()->at(0), (TelemetryRawSample{2.0, {1.0, 2.0, 3.0}, std::nullopt}));

    // Values passed to create follow the same rule: a NaN duration falls back to 0.0 and an
    // infinite frame rate to 30.0. The first gps sample, the accl sample and the repaired sample
    // are dropped, and with no repaired sample left the text has no repaired key.
    const auto built = TelemetryDataset::create(
        nan, infinity, TelemetryStreams{samples({sample(0, {nan, 1, 2}), sample(1, {3, 4, 5})}), samples({sample(nan, {1, 2, 3})})},
        samples({sample(0, {1, infinity, 2})}));
    const std::string text = orvelle::dumpJson(built->toJson());
    EXPECT_EQ(text, R"({"video":{"duration":0.0,"frameRate":30.0},"streams":{"gps":[{"cts":1.0,"value":[3.0,4.0,5.0]}],)"
                    R"("accl":[],"gyro":[],"grav":[],"magn":[]}})");
    // The dropped gps sample leaves no track point either.
    EXPECT_EQ(built->trackPoints()->size(), 1u);
}

TEST(TelemetryDataset, SelectorsFallBackWithoutCompleteRepairedData) {
    const auto base = orvelle::testing::gpsDataset({sample(0, {45, 7, 100, 1}), sample(1000, {45.001, 7, 101, 2})});
    // Repaired samples without altitude give track points but no altitude points.
    const auto flat = base->withRepairedGps({sample(0, {46, 8}), sample(1000, {46.001, 8})}, std::nullopt);
    EXPECT_EQ(flat->repairedTrackPoints()->size(), 2u);
    EXPECT_TRUE(flat->repairedAltitudePoints()->empty());
    EXPECT_FALSE(flat->hasRepairedData());
    // Both sides are pointers to lists, so equality means the very same list. Repaired track
    // points alone are not enough: with altitude missing, each of the four selectors falls back to
    // the original, so a caller does not get a mix of the two sources.
    EXPECT_EQ(flat->gpsSamplesFor(TelemetryDataMode::repaired), flat->gps());
    EXPECT_EQ(flat->trackPointsFor(TelemetryDataMode::repaired), flat->trackPoints());
    EXPECT_EQ(flat->headingSeriesFor(TelemetryDataMode::repaired), flat->headingSamples());
    EXPECT_EQ(flat->altitudePointsFor(TelemetryDataMode::repaired), flat->altitudePoints());

    // The third components, 5 and 6, yield altitude points, and the four selectors now switch over
    // together.
    const auto repaired = base->withRepairedGps({sample(0, {46, 8, 5}), sample(1000, {46.001, 8, 6})}, TelemetryRepairSummary{});
    EXPECT_TRUE(repaired->hasRepairedData());
    EXPECT_EQ(repaired->gpsSamplesFor(TelemetryDataMode::repaired), repaired->repairedGps());
    EXPECT_EQ(repaired->trackPointsFor(TelemetryDataMode::repaired), repaired->repairedTrackPoints());
    EXPECT_EQ(repaired->headingSeriesFor(TelemetryDataMode::repaired), repaired->repairedHeadingSamples());
    EXPECT_EQ(repaired->altitudePointsFor(TelemetryDataMode::repaired), repaired->repairedAltitudePoints());
    EXPECT_EQ(repaired->trackPointsFor(TelemetryDataMode::original), repaired->trackPoints());
    // The raw streams and the unrepaired series are the very lists of the source dataset.
    EXPECT_EQ(repaired->gps(), base->gps());
    EXPECT_EQ(repaired->trackPoints(), base->trackPoints());
    EXPECT_EQ(repaired->fourByFourTiltSamples(), base->fourByFourTiltSamples());
    // withRepairedGps returns a new dataset and leaves the one it was called on unchanged.
    EXPECT_FALSE(base->hasRepairedData());
}

TEST(TelemetryDataset, EffectiveDurationAndPresence) {
    // The sample at 12500 ms lies past the stated 10 s, so the later time, 12.5 s, wins.
    const auto longer = TelemetryDataset::create(10.0, 30.0, TelemetryStreams{samples({sample(12500, {1, 2})})});
    EXPECT_EQ(longer->effectiveDurationSeconds(), 12.5);
    // A negative duration with no samples gives 0, not -1.
    EXPECT_EQ(TelemetryDataset::create(-1.0, 30.0, TelemetryStreams{})->effectiveDurationSeconds(), 0.0);
    // The magnetometer is not consulted.
    const auto magnetometerOnly =
        TelemetryDataset::create(2.0, 30.0, TelemetryStreams{nullptr, nullptr, nullptr, nullptr, samples({sample(9000, {1, 2, 3})})});
    EXPECT_EQ(magnetometerOnly->effectiveDurationSeconds(), 2.0);
    // The presence check does count the magnetometer, although its sample at 9000 ms did not
    // stretch the duration of 2 s.
    EXPECT_TRUE(magnetometerOnly->hasAnySamples());

    // A null dataset is a legal argument and counts as having no GPS, so callers need no null
    // check before asking.
    EXPECT_FALSE(TelemetryDataset::hasGps(nullptr));
    EXPECT_FALSE(TelemetryDataset::hasGps(magnetometerOnly));
    EXPECT_TRUE(TelemetryDataset::hasGps(longer));
}
