/*
 * Asks for still pictures the way the application does and checks what lands on disk. A request
 * goes through the client backend over the fixture's messenger to the installed native job
 * handlers, which write JPEG files and answer with one bool per requested frame. The recordings
 * are plain greys whose brightness encodes the frame index, so a test can read a finished still
 * and tell which source frame was decoded. The last test calls the JPEG writer directly, with no
 * channel between.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <string>
#include <vector>

#include "export_clips.h"
#include "native360/bridge_fixture.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "native_preview/model/native_preview_records.h"
#include "native_preview/native_job_handlers.h"
#include "native_preview/stills_job.h"
#include "support/process_support.h"

namespace orvelle::runner {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using ::orvelle::testing::ExportClips;
using ::orvelle::testing::TempFolder;

// A timeline tile request as the application's client sends it: the given frame maps.
struct StillsTileRequest final : NativeStillsRequestMap {
    // The count travels beside the map, so whoever fills in arguments must set frames to the
    // length of its frame list.
    EncodableMap arguments;
    std::size_t frames = 0;
    EncodableMap toMap() const override { return arguments; }
    std::size_t frameCount() const override { return frames; }
};

EncodableMap StillAt(const std::string& outputPath, double sourceTimeMs, double toleranceMs) {
    return EncodableMap{{"outputPath", outputPath}, {"sourceTimeMs", sourceTimeMs}, {"toleranceMs", toleranceMs}};
}

// The source frame a still of the grey clips shows: the projection expands the stored luma
// 16 + 2 × frame from limited range, so the grey is 2 × frame × 255 / 219.
int FrameOfStill(const QString& path) {
    const QImage still(path);
    if (still.isNull()) {
        // No frame has index -1, so a missing or unreadable still shows up as a mismatch.
        return -1;
    }
    const int grey = qGray(still.pixel(still.width() / 2, still.height() / 2));
    // Neighbouring frames lie 2 × 255 / 219, about 2.3 grey levels, apart, so rounding absorbs
    // small JPEG errors: frame 30 renders as 70, and 70 × 219 / 255 / 2 = 30.06 gives 30 again.
    return static_cast<int>(std::lround(grey * 219.0 / 255.0 / 2.0));
}

struct StillsJobTest : ::orvelle::testing::NativeBridgeFixture {
    TempFolder outputs;
    // The base class is built before this initializer runs, so application already exists here.
    std::unique_ptr<MethodChannelNativePreviewBackend> client =
        std::make_unique<MethodChannelNativePreviewBackend>(application->messenger);

    StillsJobTest() {
        InstallNativeJobHandlers(handlers);
        build();
    }

    // Sends one request through the client and waits up to a minute for its answers, one per entry
    // of frames and in the same order.
    std::vector<bool> snapshot(const std::string& source, const std::string& kind, const EncodableList& frames) {
        StillsTileRequest request;
        request.arguments =
            EncodableMap{{"sourcePath", source}, {"sourceKind", kind}, {"frames", frames}, {"assetId", "a1"}};
        request.frames = frames.size();
        return ::orvelle::testing::awaitFuture(client->snapshotStills(request), 60000);
    }

    // The name may hold a subfolder, which is not created here.
    std::string out(const char* name) const { return outputs.stdPath(QString::fromUtf8(name)); }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed. Folders are not listed.
    QStringList outputEntries() const { return QDir(outputs.path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(StillsJobTest, EachRequestIsAnsweredInOrderAndFailsAlone) {
    const ExportClips& clips = ExportClips::get();
    // An earlier file at a still's path is replaced; a folder that is a file takes no still.
    QFile earlier(QString::fromStdString(out("first.jpg")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("not a picture");
    earlier.close();
    // Good and bad entries are mixed to show that a failure neither stops the later ones nor
    // shifts the answers: the text entry, the empty path, the folder that does not exist and the
    // file used as a folder give false at positions 1, 2, 4 and 5.
    const EncodableList frames{
        StillAt(out("first.jpg"), 1000.0, 0.0),
        "not a frame",
        StillAt("", 1500.0, 0.0),
        StillAt(out("second.jpg"), 2000.0, 20.0),
        StillAt(out("missing/third.jpg"), 2500.0, 0.0),
        StillAt(out("first.jpg") + "/fourth.jpg", 2500.0, 0.0),
    };
    EXPECT_EQ(snapshot(clips.twoLenses, "originalInsv", frames),
              (std::vector<bool>{true, false, false, true, false, false}));
    // At 30 frames a second, 1000 ms is frame 30 and 2000 ms is frame 60. Frame 59 lies 33 ms
    // earlier, outside the second still's 20 ms tolerance.
    EXPECT_EQ(FrameOfStill(QString::fromStdString(out("first.jpg"))), 30);
    EXPECT_EQ(FrameOfStill(QString::fromStdString(out("second.jpg"))), 60);
    const QImage still(QString::fromStdString(out("first.jpg")));
    EXPECT_EQ(still.size(), QSize(228, 128));
    // Nothing half-written stays behind.
    EXPECT_EQ(outputEntries(), (QStringList{QStringLiteral("first.jpg"), QStringLiteral("second.jpg")}));
}

TEST_F(StillsJobTest, ToleranceDecidesHowFarBeforeTheTargetAFrameMayLie) {
    // 1010 ms lies between frames 30 (1000 ms) and 31 (1033 ms). Up to 1 ms the frame at or after
    // the target is read; 20 ms lets frame 30 serve. The same for every kind.
    struct Case {
        double toleranceMs;
        int expectedFrame;
    };
    // Frame 30 is 10 ms before the target: too early for 0 or 0.5 ms, close enough for 20 ms.
    const Case cases[] = {{0.0, 31}, {0.5, 31}, {20.0, 30}};
    const ExportClips& clips = ExportClips::get();
    for (const auto& [source, kind] : std::vector<std::pair<std::string, std::string>>{
             {clips.twoLenses, ""}, {clips.twoLenses, "goproMaxRaw"}, {clips.equirect, "stitchedEquirectangular"}}) {
        SCOPED_TRACE(kind);
        EncodableList frames;
        for (size_t index = 0; index < std::size(cases); ++index) {
            // File names repeat for each source, so a later pass replaces the stills of the one
            // before.
            frames.emplace_back(StillAt(out(("tolerance_" + std::to_string(index) + ".jpg").c_str()), 1010.0,
                                        cases[index].toleranceMs));
        }
        // Stops the test on a failed still, since the file left by an earlier source could
        // otherwise pass for this one's.
        ASSERT_EQ(snapshot(source, kind, frames), std::vector<bool>(std::size(cases), true));
        for (size_t index = 0; index < std::size(cases); ++index) {
            EXPECT_EQ(
                FrameOfStill(QString::fromStdString(out(("tolerance_" + std::to_string(index) + ".jpg").c_str()))),
                cases[index].expectedFrame)
                << cases[index].toleranceMs;
        }
    }
}

TEST_F(StillsJobTest, ADualLensSourceWithoutASecondStreamGivesNoStills) {
    const ExportClips& clips = ExportClips::get();
    const EncodableList frames{StillAt(out("a.jpg"), 0.0, 0.0), StillAt(out("b.jpg"), 500.0, 0.0)};
    EXPECT_EQ(snapshot(clips.oneLens, "originalInsv", frames), (std::vector<bool>{false, false}));
    // The companion file, when it exists, is the rear lens.
    EncodableMap withCompanion{{"sourcePath", clips.oneLens}, {"pairedLensPath", clips.otherLens}, {"frames", frames}};
    // Built by hand because snapshot() has no parameter for the paired path; this request also
    // leaves out the source kind and asset id.
    StillsTileRequest request;
    request.arguments = withCompanion;
    request.frames = 2;
    EXPECT_EQ(::orvelle::testing::awaitFuture(client->snapshotStills(request), 60000), (std::vector<bool>{true, true}));
}

TEST(WriteJpegFile, WritesTheRightWayUpAndRefusesShortPictures) {
    TempFolder folder;
    constexpr int32_t kWidth = 16;
    constexpr int32_t kHeight = 16;
    // B, G, R, X: red in the top half; stored bottom row first.
    std::vector<uint8_t> bottomFirst;
    for (int32_t stored = 0; stored < kHeight; ++stored) {
        // Stored row 0 is picture row 15 and gets blue; stored row 8 is picture row 7 and gets
        // red.
        const bool top = kHeight - 1 - stored < kHeight / 2;
        for (int32_t x = 0; x < kWidth; ++x) {
            bottomFirst.insert(bottomFirst.end(), {uint8_t(top ? 0 : 220), 0, uint8_t(top ? 220 : 0), 0});
        }
    }
    const std::string path = folder.stdPath(QStringLiteral("tile.jpg"));
    ASSERT_TRUE(WriteJpegFile(path, bottomFirst, kWidth, kHeight, true));
    const QImage tile(QString::fromStdString(path));
    // Rows 2 and 13 lie away from the colour edge at row 8, and 180 rather than 220 leaves room
    // for JPEG loss. Unflipped rows would swap the two colours.
    EXPECT_GT(qRed(tile.pixel(8, 2)), 180);
    EXPECT_GT(qBlue(tile.pixel(8, 13)), 180);

    // One byte short of the 16 × 16 × 4 = 1024 that the size calls for.
    std::vector<uint8_t> shortPicture(bottomFirst.begin(), bottomFirst.end() - 1);
    const std::string refused = folder.stdPath(QStringLiteral("short.jpg"));
    EXPECT_FALSE(WriteJpegFile(refused, shortPicture, kWidth, kHeight, true));
    EXPECT_FALSE(WriteJpegFile(refused, bottomFirst, 0, kHeight, true));
    // Neither refused call may leave a file behind, not even an empty one.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("tile.jpg")});
}

}  // namespace
}  // namespace orvelle::runner
