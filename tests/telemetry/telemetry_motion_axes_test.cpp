// Which way a dataset's motion axes point, and the attitude a snapshot reads through them: the
// frame comes from the document, survives every writer and reader, and level gravity reads level
// in every frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_folders.h"
#include "telemetry/model/telemetry_dataset.h"
#include "telemetry/model/telemetry_dataset_file.h"
#include "telemetry/model/telemetry_dataset_writer.h"
#include "telemetry_test_data.h"

using namespace orvelle;
using orvelle::testing::sample;
using orvelle::testing::samples;
using orvelle::testing::TempFolder;
using orvelle::testing::writeTextFile;

namespace {

constexpr double kG = 9.80665;
constexpr double kSin30 = 0.5;
constexpr double kCos30 = 0.8660254037844386;
constexpr double kSin20 = 0.3420201433256687;
constexpr double kCos20 = 0.9396926207859084;

std::shared_ptr<const TelemetryDataset> withStreams(TelemetryMotionAxes axes, std::vector<TelemetryRawSample> accl,
                                                    std::vector<TelemetryRawSample> grav) {
    return TelemetryDataset::create(0.0, 30.0,
                                    TelemetryStreams{nullptr, samples(std::move(accl)), nullptr,
                                                     samples(std::move(grav)), nullptr},
                                    nullptr, std::nullopt, axes);
}

}  // namespace

// What a camera at rest reads (the upward push of its mount) in each frame, and the attitude it
// must show: positive pitch nose up, positive roll leaning left (the horizon turns clockwise).
TEST(TelemetryMotionAxes, SnapshotReadsTheCameraAttitudeInItsOwnFrame) {
    struct Case {
        const char* name;
        TelemetryMotionAxes axes;
        double x, y, z;  // in g
        double pitchDeg, rollDeg;
    };
    const Case cases[] = {
        {"z up: level", TelemetryMotionAxes::zUp, 0, 0, 1, 0, 0},
        {"z up: leaning left 30", TelemetryMotionAxes::zUp, 0, kSin30, kCos30, 0, 30},
        {"z up: leaning right 30", TelemetryMotionAxes::zUp, 0, -kSin30, kCos30, 0, -30},
        {"z up: nose up 20", TelemetryMotionAxes::zUp, -kSin20, 0, kCos20, 20, 0},
        {"z up: nose up 20, leaning left 30", TelemetryMotionAxes::zUp, -kSin20, kCos20 * kSin30, kCos20 * kCos30, 20,
         30},
        {"y up, z back: level", TelemetryMotionAxes::yUpZBack, 0, 1, 0, 0, 0},
        {"y up, z back: leaning left 30", TelemetryMotionAxes::yUpZBack, kSin30, kCos30, 0, 0, 30},
        {"y up, z back: leaning right 30", TelemetryMotionAxes::yUpZBack, -kSin30, kCos30, 0, 0, -30},
        {"y up, z back: nose up 20", TelemetryMotionAxes::yUpZBack, 0, kCos20, -kSin20, 20, 0},
        {"y up, z back: nose down 20", TelemetryMotionAxes::yUpZBack, 0, kCos20, kSin20, -20, 0},
        {"y up, z back: nose up 20, leaning left 30", TelemetryMotionAxes::yUpZBack, kCos20 * kSin30,
         kCos20 * kCos30, -kSin20, 20, 30},
        {"y up, z back: upside down", TelemetryMotionAxes::yUpZBack, 0, -1, 0, 0, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The accelerometer in m/s² without gravity, the gravity stream as a unit vector: both are
        // read in the dataset's frame.
        const auto fromAccelerometer = withStreams(c.axes, {sample(0, {c.x * kG, c.y * kG, c.z * kG})}, {});
        const auto fromGravity = withStreams(c.axes, {sample(0, {0, 0, 0})}, {sample(0, {c.x, c.y, c.z})});
        for (const auto& dataset : {fromAccelerometer, fromGravity}) {
            const TelemetrySnapshot snapshot = dataset->snapshotAt(0, TelemetryDataMode::original);
            EXPECT_NEAR(snapshot.pitchDeg, c.pitchDeg, 1e-9);
            EXPECT_NEAR(snapshot.rollDeg, c.rollDeg, 1e-9);
        }
    }
    // No reading at all is level in either frame, not a bank of 90 degrees.
    for (const TelemetryMotionAxes axes : {TelemetryMotionAxes::zUp, TelemetryMotionAxes::yUpZBack}) {
        const TelemetrySnapshot snapshot = withStreams(axes, {}, {})->snapshotAt(0, TelemetryDataMode::original);
        EXPECT_EQ(snapshot.pitchDeg, 0.0);
        EXPECT_EQ(snapshot.rollDeg, 0.0);
    }
}

// Both readers take the frame from "motionAxes", else from the tool's own "source" (its caches
// from before it named the frame), else zUp; each writer keeps it, and a zUp dataset writes the
// document it always did.
TEST(TelemetryMotionAxes, DocumentsNameTheirFrameAndEveryWriterKeepsIt) {
    struct Case {
        const char* document;
        TelemetryMotionAxes expected;
    };
    const Case cases[] = {
        {R"({"streams": {}})", TelemetryMotionAxes::zUp},
        {R"({"motionAxes": "yUpZBack"})", TelemetryMotionAxes::yUpZBack},
        {R"({"motionAxes": "zUp", "source": "gpmf"})", TelemetryMotionAxes::zUp},
        {R"({"source": "gpmf"})", TelemetryMotionAxes::yUpZBack},
        {R"({"source": "insta360_embedded"})", TelemetryMotionAxes::zUp},
        // A frame this version does not know, or a value that is no text, is as if absent.
        {R"({"motionAxes": "xUpYLeft", "source": "gpmf"})", TelemetryMotionAxes::yUpZBack},
        {R"({"motionAxes": "xUpYLeft"})", TelemetryMotionAxes::zUp},
        {R"({"motionAxes": 1, "source": ["gpmf"]})", TelemetryMotionAxes::zUp},
        {R"({"motionAxes": null, "source": "gpmf"})", TelemetryMotionAxes::yUpZBack},
    };
    TempFolder folder;
    const QString file = folder.file(QStringLiteral("dataset.json"));
    const QString written = folder.file(QStringLiteral("written.json"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        const auto inMemory = TelemetryDataset::fromJson(Json::parse(c.document));
        writeTextFile(file, c.document);
        const auto fromFile = parseTelemetryDatasetFromFile(file);
        EXPECT_EQ(inMemory->motionAxes(), c.expected);
        EXPECT_EQ(fromFile->motionAxes(), c.expected);

        const Json document = inMemory->toJson();
        EXPECT_EQ(document.contains("motionAxes"), c.expected != TelemetryMotionAxes::zUp);
        EXPECT_FALSE(document.contains("source"));
        EXPECT_EQ(TelemetryDataset::fromJson(document)->motionAxes(), c.expected);
        writeTelemetryDatasetFile(written, *fromFile);
        EXPECT_EQ(parseTelemetryDatasetFromFile(written)->motionAxes(), c.expected);
    }
    // A repaired copy is the same recording, in the same frame.
    const auto camera = TelemetryDataset::fromJson(Json::parse(R"({"motionAxes": "yUpZBack"})"));
    EXPECT_EQ(camera->withRepairedGps({sample(0, {47, 8, 100})}, std::nullopt)->motionAxes(),
              TelemetryMotionAxes::yUpZBack);
}
