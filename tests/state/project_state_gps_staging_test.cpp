/*
 * Checks how GPS tracks enter a project, wait on the staging lane and get bound to video clips.
 * Imports read real GPX files written to a temporary folder and return futures; the other tests
 * load ready-made assets and staging clips. Attaching turns stretches of a track into bindings on
 * video clips and clears the lane, and detaching goes the other way. Throughout, the tests compare
 * return value, undo stack and number of change notifications, so that a call without effect is
 * seen to leave all of them alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <functional>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/file_system_error.h"
#include "gps/model/gps_telemetry_match.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/timeline_builders.h"
#include "telemetry_project_builders.h"
#include "util/model/future_outcome.h"

namespace orvelle {
namespace {

constexpr int64_t kRideStart = 1714557600000;  // 2024-05-01T10:00:00Z

// A GPX track of one point per given second from 10:00:00 UTC on 1 May 2024.
std::string gpxText(const std::vector<int>& seconds) {
    // Values are seconds after 10:00 and must stay below 3,600, because the hour is fixed. 90 is
    // written as 10:01:30. Latitude rises by 0.001 with every point, starting at 45.5.
    std::string text = R"(<?xml version="1.0"?><gpx creator="Trail Logger"><trk><trkseg>)";
    for (std::size_t index = 0; index < seconds.size(); ++index) {
        // A finished point takes 73 characters here. snprintf would cut a longer one off at the
        // buffer's end without an error, so a longer format needs a larger buffer.
        char point[160];
        std::snprintf(point, sizeof(point),
                      R"(<trkpt lat="%.4f" lon="7.25"><time>2024-05-01T10:%02d:%02dZ</time></trkpt>)",
                      45.5 + 0.001 * static_cast<double>(index), seconds[index] / 60, seconds[index] % 60);
        text += point;
    }
    return text + "</trkseg></trk></gpx>";
}

// Copies the shared builder's asset to set the recorded time span. Either end may be left out, for
// a track whose times aren't known.
GpsAsset::Ptr gpsTrack(const std::string& assetId, std::optional<int64_t> startEpochMs,
                       std::optional<int64_t> endEpochMs) {
    auto asset = std::make_shared<GpsAsset>(*testing::gpsAssetNamed(assetId));
    asset->startEpochMs = startEpochMs;
    asset->endEpochMs = endEpochMs;
    return asset;
}

// The span in real time begins at kRideStart whatever gpsIn says, and just its length follows the
// video span. The cast drops fractions, so 0 to 3,000.5 gives 3,000 ms.
GpsTelemetryMatch matchOf(const VideoClip::Ptr& clip, const GpsAsset::Ptr& gpsAsset, double videoIn, double videoOut,
                          double gpsIn, double gpsOut) {
    GpsTelemetryMatch match;
    match.videoClip = clip;
    match.gpsAsset = gpsAsset;
    match.overlapStartEpochMs = kRideStart;
    match.overlapEndEpochMs = kRideStart + static_cast<int64_t>(videoOut - videoIn);
    match.videoSourceInMs = videoIn;
    match.videoSourceOutMs = videoOut;
    match.gpsSourceInMs = gpsIn;
    match.gpsSourceOutMs = gpsOut;
    return match;
}

// Holds the state under test, a folder for its input files and a count of change notifications.
// The folder is declared before the state, so it is destroyed after it and the files outlast the
// state that reads them.
class ProjectStateGpsStagingTest : public ::testing::Test {
protected:
    ProjectStateGpsStagingTest() {
        QObject::connect(&state, &ProjectState::changed, [this] { ++notifications; });
    }

    void load(std::vector<VideoClip::Ptr> videoClips, std::vector<GpsStagingClip::Ptr> stagingClips,
              std::vector<GpsAsset::Ptr> gpsAssets, std::vector<MediaAsset::Ptr> assets = {}) {
        Project project;
        project.projectId = "ride";
        project.assets = makeSharedList(std::move(assets));
        project.gpsAssets = makeSharedList(std::move(gpsAssets));
        project.timeline = testing::timelineOf(std::move(videoClips))
                               ->copyWith({.gpsStagingClips = makeSharedList(std::move(stagingClips))});
        state.loadProject(project);
        // Loading notifies too. Starting again at 0 lets tests state the number of notifications
        // their own edits cause.
        notifications = 0;
    }

    QString writeGpx(const QString& name, const std::string& text) {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        // The file object closes on return, which flushes the text, so the path is ready to be
        // imported as soon as the caller has it.
        return file.fileName();
    }

    // The import's outcome once its future has ended.
    QFuture<GpsAsset::Ptr> finished(QFuture<GpsAsset::Ptr> future) {
        // Waits with waitUntil rather than blocking on the future. If the wait fails, the test is
        // marked as failed but the future is still returned.
        EXPECT_TRUE(testing::waitUntil([&] { return future.isFinished(); }));
        return future;
    }

    // Gives the imported asset, or null for an import that yields none. An error held by the
    // future is thrown here instead, so tests that expect one call finished and takeFutureValue
    // themselves.
    GpsAsset::Ptr imported(const QString& path, GpsFileImport options = {}) {
        return takeFutureValue(finished(state.importGpsFile(path.toStdString(), std::move(options))));
    }

    // Refers into the current timeline's list, so the reference is good just as long as a timeline
    // or undo step holds that clip. An index past the end throws.
    const GpsStagingClip& staging(std::size_t index) const { return *state.timeline()->gpsStagingClips->at(index); }

    testing::TempFolder folder;
    ProjectState state{nullptr};
    int notifications = 0;
};

TEST_F(ProjectStateGpsStagingTest, ImportingAGpxFileAddsItsAssetStagingClipAndTrackOnce) {
    load({}, {}, {});
    // The dot inside the name and the capital extension are deliberate: the display name loses the
    // last suffix alone, and the extension is accepted in either case.
    const QString path = writeGpx(QStringLiteral("Morning Ride.v2.GPX"), gpxText({0, 30, 90}));
    const int64_t revision = state.gpsTelemetryRevision();

    const GpsAsset::Ptr asset = imported(path, {.timelineStartMs = 1500});
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->displayName, "Morning Ride.v2");
    EXPECT_EQ(asset->creator, "Trail Logger");
    EXPECT_EQ(asset->filePath, path.toStdString());
    EXPECT_EQ(asset->startEpochMs, kRideStart);
    // The last point lies 90 seconds after the first, which gives the end time here and the
    // staging clip's source end of 90,000 below.
    EXPECT_EQ(asset->endEpochMs, kRideStart + 90000);
    EXPECT_EQ(asset->sampleCount, 3);
    EXPECT_EQ(asset->fileSizeBytes, QFileInfo(path).size());
    EXPECT_EQ(asset->fileMtimeMs, QFileInfo(path).lastModified().toMSecsSinceEpoch());
    EXPECT_EQ(asset->minLat, 45.5);
    ASSERT_TRUE(asset->telemetrySidecarKey.has_value());
    EXPECT_EQ(asset->telemetrySidecarKey->size(), 64u);
    EXPECT_EQ(state.gpsTelemetryRevision(), revision + 1);
    EXPECT_NE(state.gpsTelemetryByAssetId().find(asset->assetId), nullptr);
    ASSERT_NE(state.telemetryDatasetFor(asset->assetId), nullptr);
    ASSERT_EQ(state.timeline()->gpsStagingClips->size(), 1u);
    EXPECT_EQ(staging(0).assetId, asset->assetId);
    EXPECT_EQ(staging(0).timelineStartMs, 1500.0);
    EXPECT_EQ(staging(0).sourceOutMs, 90000.0);
    // Asset, telemetry and staging clip arrive in a single undo entry, so one undo takes back the
    // whole import.
    EXPECT_EQ(state.undoStack().size(), 1u);

    // The same unchanged file: the first asset, nothing added.
    const auto telemetry = state.gpsTelemetryByAssetId();
    notifications = 0;
    // Compares pointers: the repeated import returns the asset already in the project. The new
    // start of 0 is ignored, and the first staging clip stays at 1,500.
    EXPECT_EQ(imported(path, {.timelineStartMs = 0}), asset);
    EXPECT_EQ(state.gpsAssets()->size(), 1u);
    EXPECT_EQ(state.timeline()->gpsStagingClips->size(), 1u);
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(state.gpsTelemetryRevision(), revision + 1);
    EXPECT_EQ(notifications, 0);

    // Touched: another version of the file, imported again, here without a staging clip.
    QFile touched(path);
    // Opened for reading and writing because opening for writing alone would empty the file. The
    // content stays the same and just the time changes.
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // Sixty seconds ahead is far enough to differ from the time recorded at the first import,
    // however coarse the file system's clock.
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    const GpsAsset::Ptr again = imported(path, {.createStagingClip = false});
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->assetId, asset->assetId);
    EXPECT_EQ(state.gpsAssets()->size(), 2u);
    EXPECT_EQ(state.timeline()->gpsStagingClips->size(), 1u);
    // The import counts as one undo step even when it adds no staging clip.
    EXPECT_EQ(state.undoStack().size(), 2u);
    EXPECT_EQ(state.gpsTelemetryRevision(), revision + 2);
}

TEST_F(ProjectStateGpsStagingTest, ImportsWithoutATrackGiveNoneAndChangeNothing) {
    load({}, {}, {});
    const QString onePoint = writeGpx(QStringLiteral("one.gpx"), gpxText({0}));
    // Points that all share one time span nothing: no clip could ever match them.
    const QString oneMoment = writeGpx(QStringLiteral("still.gpx"), gpxText({5, 5, 5}));
    // The content is a proper track; it is the .xml extension that rules the file out.
    const QString notGpx = writeGpx(QStringLiteral("ride.xml"), gpxText({0, 30}));
    const QString missing = folder.file(QStringLiteral("missing.gpx"));
    for (const QString& path : {onePoint, oneMoment, notGpx, missing}) {
        SCOPED_TRACE(path.toStdString());
        // These inputs end in a null asset, not in an error, unlike the directory, pipe and
        // oversized file of the next test.
        EXPECT_EQ(imported(path, {.timelineStartMs = 0}), nullptr);
    }
    EXPECT_TRUE(state.gpsAssets()->empty());
    EXPECT_TRUE(state.undoStack().empty());
    EXPECT_EQ(notifications, 0);
}

TEST_F(ProjectStateGpsStagingTest, FilesThatAreNotSmallRegularFilesFailTheImport) {
    load({}, {}, {});
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder.gpx")));
    const QString fifo = folder.file(QStringLiteral("pipe.gpx"));
    // Nothing ever writes to this pipe, and a plain open for reading would wait for a writer
    // without end. The import has to find out what kind of file it is before opening it that way.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Sparse: one byte past the limit costs no disk.
    QFile huge(folder.file(QStringLiteral("huge.gpx")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(ProjectState::kMaxGpxFileBytes + 1));
    huge.close();

    for (const QString& path : {folder.file(QStringLiteral("folder.gpx")), fifo, huge.fileName()}) {
        SCOPED_TRACE(path.toStdString());
        const QFuture<GpsAsset::Ptr> outcome = finished(state.importGpsFile(path.toStdString(), {}));
        // The future ends normally as far as waiting goes; the error it holds is thrown when its
        // value is taken.
        EXPECT_THROW(takeFutureValue(outcome), FileSystemError);
    }
    EXPECT_TRUE(state.gpsAssets()->empty());
    EXPECT_EQ(notifications, 0);
}

TEST_F(ProjectStateGpsStagingTest, ASupersededImportChangesNothing) {
    load({}, {}, {});
    const QString path = writeGpx(QStringLiteral("ride.gpx"), gpxText({0, 30, 60}));

    // The caller stops wanting the result before the read, or after the parse.
    for (int wantedAnswers : {0, 1}) {
        int asked = 0;
        // Says yes wantedAnswers times and no from then on. With 0 the first question already gets
        // a no; with 1 the first gets a yes and the second a no.
        const auto isCurrent = [&asked, wantedAnswers] { return asked++ < wantedAnswers; };
        EXPECT_EQ(imported(path, {.isCurrent = isCurrent, .timelineStartMs = 0}), nullptr);
        // One question more than there were yes answers: the import stops at the first no and asks
        // nothing further.
        EXPECT_EQ(asked, wantedAnswers + 1);
    }

    // Another project opened while the file was read: it gets nothing.
    const QFuture<GpsAsset::Ptr> pending = state.importGpsFile(path.toStdString(), {.timelineStartMs = 0});
    // Happens after the import began and before its future is waited for, so the outcome reaches a
    // state that holds a different project.
    state.resetToNewProject();
    EXPECT_EQ(takeFutureValue(finished(pending)), nullptr);

    EXPECT_TRUE(state.gpsAssets()->empty());
    EXPECT_TRUE(state.timeline()->gpsStagingClips->empty());
    EXPECT_EQ(state.gpsTelemetryByAssetId().size(), 0u);
}

TEST_F(ProjectStateGpsStagingTest, AttachingMatchesBindsOnceAndCutsTheLane) {
    const auto track = gpsTrack("g1", kRideStart, kRideStart + 20000);
    const auto other = gpsTrack("g2", kRideStart, kRideStart + 20000);
    // "c2" shows its source from 5,000 to 15,000 and already has a preferred binding to the other
    // track. "c1" has none, so the two clips cover both cases of choosing a preferred binding.
    load({testing::videoClip("c1", 0, 10000),
          testing::withBindings(testing::videoClip("c2", 10000, 10000, 0, 5000),
                                {testing::binding("kept", "g2", 5000, 6000, 0)}, "kept")},
         {testing::stagingClip("s1", "g1", 0, 0, 10000)}, {track, other});
    const std::vector<GpsTelemetryMatch> matches = {
        matchOf(state.videoClipById("c1"), track, 0, 3000, 3000, 6000),
        matchOf(state.videoClipById("c2"), track, 5000, 15000, 0, 10000),
        matchOf(state.videoClipById("c1"), track, 0, 3000.5, 3000, 6000),  // within 1 ms of the first
    };

    // Three matches give two bindings. The third repeats the first with an end 0.5 ms later, and
    // spans that close count as the same.
    EXPECT_EQ(state.attachGpsMatches(matches), 2u);
    EXPECT_EQ(state.undoStack().size(), 1u);
    // Bindings on two clips and the cut lane come as one change, with one undo entry and one
    // notification.
    EXPECT_EQ(notifications, 1);
    const VideoClip& c1 = *state.videoClipById("c1");
    ASSERT_EQ(c1.externalTelemetryBindings->size(), 1u);
    const ExternalTelemetryBinding& made = *c1.externalTelemetryBindings->front();
    EXPECT_EQ(made.gpsAssetId, "g1");
    // 3,000 and not 3,000.5: the binding made first stays as it was, and the near duplicate is
    // dropped instead of replacing it.
    EXPECT_EQ(made.videoSourceOutMs, 3000.0);
    EXPECT_EQ(made.gpsSourceInMs, 3000.0);
    EXPECT_EQ(made.confidence, ExternalTelemetryConfidence::high);
    EXPECT_EQ(made.attachMethod, ExternalTelemetryAttachMethod::timestamp);
    EXPECT_TRUE(made.enabled);
    // A clip without a preferred binding gets the new one as its preference.
    EXPECT_EQ(c1.preferredTelemetryBindingId, made.bindingId);
    const VideoClip& c2 = *state.videoClipById("c2");
    EXPECT_EQ(c2.externalTelemetryBindings->size(), 2u);
    // An existing preference wins over a newly attached track.
    EXPECT_EQ(c2.preferredTelemetryBindingId, "kept");
    // Both matched spans (0 to 10,000 and 3,000 to 6,000) consume the whole staging clip.
    EXPECT_TRUE(state.timeline()->gpsStagingClips->empty());

    // Again: nothing new, no undo step, no notification.
    EXPECT_EQ(state.attachGpsMatches(matches), 0u);
    EXPECT_EQ(state.attachGpsMatches({}), 0u);
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(notifications, 1);
}

TEST_F(ProjectStateGpsStagingTest, AttachingAVideoAssetClearsTheLaneOfItsTracks) {
    auto video = std::make_shared<MediaAsset>(*testing::mediaAsset("v1", 1920, 1080));
    const auto track = gpsTrack("g1", kRideStart + 2000, kRideStart + 60000);
    const auto later = gpsTrack("g2", kRideStart + 5000, kRideStart + 8000);
    const auto unrelated = gpsTrack("g3", kRideStart, kRideStart + 60000);
    load({testing::videoClip("c1", 0, 10000, 0, 0, "v1")},
         {testing::stagingClip("inside", "g1", 0, 0, 5000), testing::stagingClip("outside", "g1", 40000, 40000, 50000),
          testing::stagingClip("other", "g3", 0, 0, 60000)},
         {track, later, unrelated}, {video});

    // The video has no recording start: it takes the earliest of the chosen tracks.
    EXPECT_EQ(state.attachGpsToVideoAsset("v1", {"g2", "g1", "g1", "missing"}), 2u);
    EXPECT_EQ(state.assetById("v1")->recordingStartEpochMs, kRideStart + 2000);
    const VideoClip& clip = *state.videoClipById("c1");
    ASSERT_EQ(clip.externalTelemetryBindings->size(), 2u);
    EXPECT_EQ(clip.externalTelemetryBindings->at(0)->gpsAssetId, "g1");
    // The video starts with g1, at 2,000 after kRideStart, and g1 runs for 58 seconds, longer than
    // the 10-second clip. The binding therefore covers the clip to its end.
    EXPECT_EQ(clip.externalTelemetryBindings->at(0)->videoSourceOutMs, 10000.0);
    // g2 starts at 5,000 and the video at 2,000, so the binding begins 3,000 ms into the video. It
    // comes second although its id was passed first.
    EXPECT_EQ(clip.externalTelemetryBindings->at(1)->videoSourceInMs, 3000.0);
    ASSERT_EQ(state.timeline()->gpsStagingClips->size(), 1u);
    // Both staging clips of g1 are gone, even the one showing 40,000 to 50,000, which the
    // 10-second video doesn't reach. Attaching to an asset clears the lane of the chosen tracks
    // entirely, while attaching matches cuts out the matched spans.
    EXPECT_EQ(staging(0).clipId, "other");
    EXPECT_EQ(state.undoStack().size(), 1u);

    // Only new matches count; unknown ids and empty sets give 0.
    EXPECT_EQ(state.attachGpsToVideoAsset("v1", {"g1"}), 0u);
    EXPECT_EQ(state.attachGpsToVideoAsset("v1", {}), 0u);
    EXPECT_EQ(state.attachGpsToVideoAsset("nope", {"g3"}), 0u);
    EXPECT_EQ(state.undoStack().size(), 1u);

    // One undo brings the lane and the unbound clip back together.
    state.undo();
    EXPECT_EQ(state.timeline()->gpsStagingClips->size(), 3u);
    EXPECT_TRUE(state.videoClipById("c1")->externalTelemetryBindings->empty());
}

TEST_F(ProjectStateGpsStagingTest, DetachingTurnsBindingsBackIntoStagingClips) {
    // The clip starts at 10,000 on the timeline and at 2,000 in its source. Binding "b2" names a
    // track the project no longer has.
    const auto clip = testing::withBindings(
        testing::videoClip("c1", 10000, 20000, 0, 2000),
        {testing::binding("b1", "g1", 4000, 8000, 30000), testing::binding("b2", "gone", 2000, 4000, 0),
         testing::binding("b3", "g2", 6000, 9000, 500)},
        "b1");
    load({clip}, {testing::stagingClip("lane", "g1", 1000, 20000, 25000)},
         {gpsTrack("g1", kRideStart, kRideStart + 60000), gpsTrack("g2", kRideStart, kRideStart + 60000)});

    // Two staging clips for three bindings: there is no track to make one from for "b2".
    EXPECT_EQ(state.detachGpsBindingsToStagingClips("c1"), 2u);
    ASSERT_EQ(state.timeline()->gpsStagingClips->size(), 3u);
    // Lined up with the lane's clip of g1 by track time: 1,000 - 20,000 + 30,000.
    EXPECT_EQ(staging(1).assetId, "g1");
    // From the video alone the place would be 10,000 + (4,000 - 2,000) = 12,000. The lane's own
    // clip of the track takes precedence, so pieces of one track keep their distances in time.
    EXPECT_EQ(staging(1).timelineStartMs, 11000.0);
    EXPECT_EQ(staging(1).sourceInMs, 30000.0);
    // The length comes from the bound video span, 8,000 - 4,000, added to the source start of
    // 30,000.
    EXPECT_EQ(staging(1).sourceOutMs, 34000.0);
    // No clip of g2 on the lane: where the bound video begins, 10,000 + (6,000 - 2,000).
    EXPECT_EQ(staging(2).assetId, "g2");
    EXPECT_EQ(staging(2).timelineStartMs, 14000.0);
    const VideoClip& detached = *state.videoClipById("c1");
    EXPECT_TRUE(detached.externalTelemetryBindings->empty());  // also the binding of the removed track
    EXPECT_FALSE(detached.preferredTelemetryBindingId.has_value());
    EXPECT_EQ(state.undoStack().size(), 1u);

    EXPECT_EQ(state.detachGpsBindingsToStagingClips("c1"), 0u);
    EXPECT_EQ(state.detachGpsBindingsToStagingClips("missing"), 0u);
    EXPECT_EQ(state.undoStack().size(), 1u);
}

TEST_F(ProjectStateGpsStagingTest, DetachingOnlyBindingsOfRemovedTracksChangesNothing) {
    load({testing::withBindings(testing::videoClip("c1", 0, 5000), {testing::binding("b1", "gone", 0, 1000, 0)})}, {},
         {});
    // Nothing could be put on the lane, so the binding is kept. In the test before, the same kind
    // of binding was dropped, because there other bindings could be turned into staging clips.
    EXPECT_EQ(state.detachGpsBindingsToStagingClips("c1"), 0u);
    EXPECT_EQ(state.videoClipById("c1")->externalTelemetryBindings->size(), 1u);
    EXPECT_TRUE(state.undoStack().empty());
}

// Runs every edit on a fresh copy of the same clip. A row with expected values must give one undo
// entry and one notification, and a row without them must give none of either.
TEST_F(ProjectStateGpsStagingTest, StagingClipEditsKeepTheirLimits) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Track g1 is 10,000 ms long; the clip shows 500 to 5,000 of it from timeline time 100 on.
    struct Case {
        const char* name;
        std::function<void(ProjectState&)> edit;
        std::optional<std::array<double, 3>> expected;  // start, in, out of "s1"; none: no change
    };
    // End trims take a time in the track, start trims a time on the timeline. An end of 0 is
    // raised to 500 + 50 = 550. A start at 0 lies 100 before the clip's, so its source start moves
    // back from 500 to 400 as well. A start at 9,000 stops where 50 ms remain: source 4,950,
    // timeline 100 + 4,450 = 4,550. The split at 140 would leave a left part of 40 ms, below the
    // same minimum, and is refused.
    const std::vector<Case> cases = {
        {"end trim below the minimum", [](auto& s) { s.trimGpsStagingClipEnd("s1", 0); },
         std::array{100.0, 500.0, 550.0}},
        {"end trim past the track", [](auto& s) { s.trimGpsStagingClipEnd("s1", 99999); },
         std::array{100.0, 500.0, 10000.0}},
        {"end trim by 0.4 ms", [](auto& s) { s.trimGpsStagingClipEnd("s1", 5000.4); }, std::nullopt},
        {"end trim to NaN", [kNaN](auto& s) { s.trimGpsStagingClipEnd("s1", kNaN); }, std::nullopt},
        {"start trim to 0", [](auto& s) { s.trimGpsStagingClipStart("s1", 0); }, std::array{0.0, 400.0, 5000.0}},
        {"start trim past the end", [](auto& s) { s.trimGpsStagingClipStart("s1", 9000); },
         std::array{4550.0, 4950.0, 5000.0}},
        {"start trim to infinity",
         [](auto& s) { s.trimGpsStagingClipStart("s1", std::numeric_limits<double>::infinity()); }, std::nullopt},
        {"move before 0", [](auto& s) { s.moveGpsStagingClip("s1", -300); }, std::array{0.0, 500.0, 5000.0}},
        {"move by 0.4 ms", [](auto& s) { s.moveGpsStagingClip("s1", 100.4); }, std::nullopt},
        {"split 40 ms in", [](auto& s) { s.splitGpsStagingClip("s1", 140); }, std::nullopt},
        {"split outside", [](auto& s) { s.splitGpsStagingClip("s1", 9000); }, std::nullopt},
        {"split at NaN", [kNaN](auto& s) { s.splitGpsStagingClip("s1", kNaN); }, std::nullopt},
        {"unknown clip", [](auto& s) { s.moveGpsStagingClip("nope", 2000); }, std::nullopt},
        {"unknown clip deleted", [](auto& s) { s.deleteGpsStagingClip("nope"); }, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Loading again also empties the undo stack and resets the notification count, which the
        // checks below rely on.
        load({}, {testing::stagingClip("s1", "g1", 100, 500, 5000, 20.0)},
             {gpsTrack("g1", kRideStart, kRideStart + 10000)});
        testCase.edit(state);
        const GpsStagingClip& clip = staging(0);
        const std::array<double, 3> placed{clip.timelineStartMs, clip.sourceInMs, clip.sourceOutMs};
        // For a row that expects no change, the clip must still have exactly the values it was
        // loaded with.
        EXPECT_EQ(placed, testCase.expected.value_or(std::array{100.0, 500.0, 5000.0}));
        EXPECT_EQ(state.undoStack().size(), testCase.expected ? 1u : 0u);
        EXPECT_EQ(notifications, testCase.expected ? 1 : 0);
        // Trims and moves leave the manual offset alone, whatever they do to the three times.
        EXPECT_EQ(clip.manualOffsetMs, 20.0);
    }
}

TEST_F(ProjectStateGpsStagingTest, SplittingAndDeletingStagingClips) {
    load({}, {testing::stagingClip("s1", "g1", 100, 500, 5000, 20.0), testing::stagingClip("s2", "g1", 9000, 0, 1000)},
         {gpsTrack("g1", kRideStart, kRideStart + 10000)});
    // 2,100 is 2,000 ms into the clip, so the track is cut at 500 + 2,000 = 2,500. The left part
    // keeps the id and the right part gets a new one.
    state.splitGpsStagingClip("s1", 2100);
    ASSERT_EQ(state.timeline()->gpsStagingClips->size(), 3u);
    EXPECT_EQ(staging(0).clipId, "s1");
    EXPECT_EQ(staging(0).sourceOutMs, 2500.0);
    // Still used after the delete below, which is fine because the undo entry made by that delete
    // keeps this clip's timeline alive.
    const GpsStagingClip& right = staging(2);  // appended last
    EXPECT_EQ(right.timelineStartMs, 2100.0);
    EXPECT_EQ(right.sourceInMs, 2500.0);
    EXPECT_EQ(right.sourceOutMs, 5000.0);
    EXPECT_EQ(right.manualOffsetMs, 20.0);
    EXPECT_NE(right.clipId, "s1");

    state.deleteGpsStagingClip("s2");
    ASSERT_EQ(state.timeline()->gpsStagingClips->size(), 2u);
    // With "s2" gone, the right part moves up from index 2 to index 1.
    EXPECT_EQ(staging(1).clipId, right.clipId);
    EXPECT_EQ(state.undoStack().size(), 2u);
}

TEST_F(ProjectStateGpsStagingTest, SourceDurationComesFromTheTrackItsDatasetOrTheClip) {
    Project project;
    // Three tracks for three sources of the duration: "span" has a real time span, "dataset"
    // starts and ends at the same moment, and "bare" has no start and no telemetry.
    project.gpsAssets = makeSharedList<GpsAsset::Ptr>({gpsTrack("span", kRideStart, kRideStart + 7000),
                                                       gpsTrack("dataset", kRideStart, kRideStart),
                                                       gpsTrack("bare", std::nullopt, kRideStart)});
    TelemetryStreams streams;
    streams.gps = makeSharedList<TelemetryRawSample>({{0, {45, 7}, std::nullopt}});
    project.gpsTelemetryByAssetId.set(
        "dataset", std::make_shared<const Json>(TelemetryDataset::create(12.5, 30, std::move(streams))->toJson()));
    // Loaded directly, because the fixture's load has no parameter for telemetry.
    state.loadProject(project);

    EXPECT_EQ(state.gpsSourceDurationMs(*testing::stagingClip("a", "span", 0, 0, 100)), 7000.0);
    // A span of zero doesn't count as a duration, so the dataset's 12.5 seconds are used, turned
    // into milliseconds.
    EXPECT_EQ(state.gpsSourceDurationMs(*testing::stagingClip("b", "dataset", 0, 0, 100)), 12500.0);
    // With neither a span nor a dataset, the clip's own source end is the best known length: 300,
    // not the 260 ms it shows. The same holds below for an asset that isn't in the project.
    EXPECT_EQ(state.gpsSourceDurationMs(*testing::stagingClip("c", "bare", 0, 40, 300)), 300.0);
    EXPECT_EQ(state.gpsSourceDurationMs(*testing::stagingClip("d", "missing", 0, 40, 800)), 800.0);
}

}  // namespace
}  // namespace orvelle
