/*
 * Checks how a telemetry export names, writes and reports its file, first through the file
 * functions alone and then through the whole workspace. The fixture builds a VideoWorkspaceState
 * over held telemetry and scripted dialogs; a test sets the loaded video path, activates a
 * dataset, fills in the dialog answers and then runs the export to its end. The dialogs answer at
 * once and record what they were asked, so a test can check the suggested name, the closing
 * message and the file on disk. Answers have to be set before the run, because the dialogs read
 * them at the moment they are asked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/held_telemetry.h"
#include "support/test_paths.h"
#include "workspace/model/telemetry_export_file.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

TelemetrySamples telemetrySamplesOf(std::vector<TelemetryRawSample> samples) {
    return makeSharedList(std::move(samples));
}

// Two recorded GPS samples, an accelerometer sample with a NaN component, and a repair of the GPS;
// no repair summary.
std::shared_ptr<const TelemetryDataset> repairedWithNaN() {
    // The same samples serve as the recorded and the repaired GPS, so the repair changes no value.
    // It is the withRepairedGps call that makes the dataset count as repaired, and so makes the
    // export ask for a mode.
    const std::vector<TelemetryRawSample> gps{{0, {45, 7, 100, 2}, std::nullopt},
                                              {1000, {45.0001, 7, 101, 3}, std::nullopt}};
    TelemetryStreams streams;
    streams.gps = telemetrySamplesOf(gps);
    streams.accl = telemetrySamplesOf({{500, {0.5, std::numeric_limits<double>::quiet_NaN(), 9.8}, std::nullopt}});
    return TelemetryDataset::create(2.0, 30.0, streams)->withRepairedGps(gps, std::nullopt);
}

// The user's answers to the export's dialogs, and what it asked.
struct ExportDialogs : ScriptedDialogs {
    // Left unset, the answer is an empty optional: the dialog returns without a choice.
    std::optional<TelemetryExportMode> mode;
    std::optional<QString> savePath;
    int modeAsked = 0;
    std::vector<SaveFileRequest> saveRequests;

    // The future is already finished when it is returned, so the export gets its answer without a
    // wait.
    QFuture<std::optional<TelemetryExportMode>> chooseTelemetryExportMode() override {
        ++modeAsked;
        return QtFuture::makeReadyFuture(mode);
    }
    // Records the request before answering, so a test can check the suggestion whatever the answer
    // is. A folder in acceptSuggestionIn takes precedence over savePath: with "/tmp/x" and the
    // suggestion "a.json" the answer is "/tmp/x/a.json".
    QFuture<std::optional<QString>> chooseSaveFile(const SaveFileRequest& request) override {
        saveRequests.push_back(request);
        if (acceptSuggestionIn) {
            return QtFuture::makeReadyFuture(
                std::optional<QString>(*acceptSuggestionIn + u'/' + request.suggestedName));
        }
        return QtFuture::makeReadyFuture(savePath);
    }
    // When set, the user takes the suggested name in this folder.
    std::optional<QString> acceptSuggestionIn;
};

}  // namespace

TEST(TelemetryExportFile, BaseNamesComeFromTheVideoFileName) {
    // Both kinds of slash separate folders, and only the last extension goes: "trip.2024.mp4"
    // keeps "trip.2024". A leading dot starts a name rather than an extension, a path without a
    // file name falls back to "video", and markup characters stay as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\clips\\GX010042.MP4", "GX010042"},
        {"/media/ride/GX010042.MP4", "GX010042"},
        {"/media/.hidden", ".hidden"},
        {"/media/trip.2024.mp4", "trip.2024"},
        {"/media/folder/", "video"},
        {"", "video"},
        {"/media/<b>x<i>.mp4", "<b>x<i>"},
    };
    for (const auto& [path, base] : cases) {
        EXPECT_EQ(telemetryExportBaseName(QString::fromUtf8(path)), QString::fromUtf8(base)) << path;
    }
}

TEST(TelemetryExportFile, RepairedDocumentMatchesItsGoldenWithoutNaN) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("ride-telemetry-repaired.json"));
    writeRepairedTelemetryFile(path, *repairedWithNaN());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QFile golden(sourceFile(QStringLiteral("tests/goldens/repaired_telemetry_export.json")));
    // With the variable set to 1 the golden is rewritten from this run's output, so the comparison
    // below then holds by construction. The file is closed first because a QFile that is still
    // open cannot be opened again for reading.
    if (qgetenv("ORVELLE_UPDATE_GOLDENS") == "1") {
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly | QIODevice::Truncate));
        golden.write(written);
        golden.close();
    }
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(written, golden.readAll());
    const Json document = Json::parse(written.toStdString());
    EXPECT_TRUE(document["repairSummary"].is_null());
    // A NaN the camera wrote never reaches the file as a bare NaN token, which no JSON reader takes.
    EXPECT_FALSE(written.contains("NaN"));
    EXPECT_FALSE(written.contains("nan"));
    // The writer must leave no temporary file beside the finished one.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

// The workspace's export over a real telemetry state.
class TelemetryExport : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    TelemetryExport() {
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.dialogs = &dialogs;
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies(
            {&studioFixture.studio(), &held.state(), &state, nullptr, nullptr, nullptr, nullptr});
        // Runs the work the workspace queued for after the frame, so it cannot land in the middle
        // of a test.
        frames.runAll();
    }
    // The workspace is disposed while the dialogs and the telemetry it points to are still alive.
    // They are declared before it and so are destroyed after it.
    ~TelemetryExport() override { workspace->dispose(); }

    // Stores the dataset under the key "a" and activates it by that same key. Each call replaces
    // what the test exports; the return type is void because ASSERT_TRUE needs it.
    void activate(const TelemetryDatasetPtr& dataset) {
        held.hold({{"a", dataset}});
        ASSERT_TRUE(held.state().activateCachedDataset(QStringLiteral("a"), true));
    }
    void run() {
        QFuture<void> done = workspace->exportTelemetry();
        ASSERT_TRUE(waitUntil([&] { return done.isFinished(); }, 60000));
    }
    // Gives an empty string when nothing was shown, so a missing message fails the comparison
    // instead of reading the back of an empty list.
    QString lastMessage() const { return dialogs.messages.empty() ? QString() : dialogs.messages.back().first; }

    HeldTelemetry held;
    ExportDialogs dialogs;
    std::unique_ptr<VideoWorkspaceState> workspace;
};

TEST_F(TelemetryExport, WithoutLoadedTelemetryNothingIsAsked) {
    // A video path is set, so the missing telemetry is what stops the export.
    studioFixture.studio().setLoadedVideoPath(QStringLiteral("/media/GX010042.MP4"));
    run();
    EXPECT_EQ(lastMessage(), QStringLiteral("Load telemetry before exporting raw data."));
    EXPECT_TRUE(dialogs.saveRequests.empty());
}

TEST_F(TelemetryExport, RepairedDocumentGoesToTheChosenFile) {
    studioFixture.studio().setLoadedVideoPath(QStringLiteral("C:\\clips\\GX010042.MP4"));
    activate(repairedWithNaN());
    dialogs.mode = TelemetryExportMode::repairedJson;
    // The chosen name differs from the suggested one, which lets the message below prove that it
    // names the file actually written.
    dialogs.savePath = folder.file(QStringLiteral("out.json"));
    run();
    EXPECT_EQ(dialogs.modeAsked, 1);
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].suggestedName, QStringLiteral("GX010042-telemetry-repaired.json"));
    EXPECT_EQ(dialogs.saveRequests[0].filterName, QStringLiteral("Repaired Telemetry"));
    EXPECT_EQ(dialogs.saveRequests[0].confirmText, QStringLiteral("Export Repaired Telemetry"));
    EXPECT_EQ(lastMessage(), QStringLiteral("Repaired telemetry exported: out.json"));
    EXPECT_TRUE(QFileInfo(*dialogs.savePath).size() > 0);
}

// A long but legal video name gives a suggestion the folder can take: the name gives way to the
// export's own ending, between characters.
TEST_F(TelemetryExport, ALongVideoNameSuggestsAFileNameThatFits) {
    const QString ending = QStringLiteral("-telemetry-repaired.json");  // 24 bytes: 231 left
    const QString accented = QStringLiteral("\u00E9");
    const QString japanese = QStringLiteral("\u65E5\u672C");
    // The limit is 255 bytes of UTF-8, not characters. 236 one-byte letters are cut to 231; 120
    // two-byte letters (240 bytes) to 115, which is 230 bytes, since half a letter cannot stay; 80
    // three-byte characters to 77, exactly 231 bytes, or 38 pairs and the first of the next.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(236, u'x'), QString(231, u'x')},
        {accented.repeated(120), accented.repeated(115)},
        {japanese.repeated(40), japanese.repeated(38) + QStringLiteral("\u65E5")},
    };
    activate(repairedWithNaN());
    dialogs.mode = TelemetryExportMode::repairedJson;
    dialogs.acceptSuggestionIn = folder.path();
    for (const auto& [stem, kept] : cases) {
        // Cleared for each name so that the count below is this run's alone. The messages pile up,
        // but only the newest is read.
        dialogs.saveRequests.clear();
        studioFixture.studio().setLoadedVideoPath(QStringLiteral("/media/") + stem + QStringLiteral(".mp4"));
        run();
        ASSERT_EQ(dialogs.saveRequests.size(), 1u);
        EXPECT_EQ(dialogs.saveRequests[0].suggestedName, kept + ending);
        EXPECT_EQ(lastMessage(), QStringLiteral("Repaired telemetry exported: ") + kept + ending)
            << lastMessage().toStdString();
        EXPECT_GT(QFileInfo(folder.file(kept + ending)).size(), 0) << "the folder took the name";
    }
}

// A destination that cannot be written (its "folder" is a file, which fails for every user, root
// included) is reported and leaves nothing behind.
TEST_F(TelemetryExport, ADestinationThatCannotBeWrittenIsReported) {
    studioFixture.studio().setLoadedVideoPath(QStringLiteral("/media/ride.mp4"));
    activate(repairedWithNaN());
    const QString notAFolder = folder.file(QStringLiteral("locked"));
    QFile blocker(notAFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dialogs.mode = TelemetryExportMode::repairedJson;
    dialogs.savePath = notAFolder + QStringLiteral("/out.json");
    run();
    // Only the beginning is compared; the reason that follows it is left open.
    EXPECT_TRUE(lastMessage().startsWith(QStringLiteral("Could not export telemetry: ")))
        << lastMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(*dialogs.savePath));
}

// Telemetry without a repair skips the mode dialog and offers the camera's raw stream.
TEST_F(TelemetryExport, RawStreamOfARealRecording) {
    const QString video = sharedFixture(QStringLiteral("gopro/karma.mp4"));
    if (video.isEmpty()) {
        GTEST_SKIP() << "the shared camera recordings are not on this machine";
    }
    studioFixture.studio().setLoadedVideoPath(video);
    // One hand-made GPS sample stands in for the recording's telemetry. It has no repaired GPS, so
    // no mode is asked for and dialogs.mode can stay unset.
    activate(TelemetryDataset::create(2.0, 30.0,
                                      TelemetryStreams{telemetrySamplesOf({{0, {45, 7, 100, 2}, std::nullopt}})}));
    dialogs.savePath = folder.file(QStringLiteral("karma-telemetry.gpmf"));
    run();
    EXPECT_EQ(dialogs.modeAsked, 0);
    ASSERT_EQ(dialogs.saveRequests.size(), 1u);
    EXPECT_EQ(dialogs.saveRequests[0].suggestedName, QStringLiteral("karma-telemetry.gpmf"));
    EXPECT_EQ(dialogs.saveRequests[0].extensions, (QStringList{QStringLiteral("gpmf"), QStringLiteral("bin")}));
    EXPECT_EQ(lastMessage(), QStringLiteral("Original telemetry exported: karma-telemetry.gpmf"));
    // Far more than the single sample above would account for, so the bytes have to come from the
    // recording itself.
    EXPECT_GT(QFileInfo(*dialogs.savePath).size(), 1000);
}
