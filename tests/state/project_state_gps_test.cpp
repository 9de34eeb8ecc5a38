/*
 * Tests how a project state matches GPS tracks to the video clips on a timeline, imports the GPS
 * data embedded in videos, and keeps track telemetry through undo, redo, save and reopen. Each
 * test loads a small project through the fixture, which zeroes the change counter, then calls the
 * state and checks the resulting assets, undo steps, revision numbers and notifications. Analytics
 * events travel over HTTP to a local test server, so tests that read them have to wait first. Many
 * checks compare pointers, because reusing the same dataset object is what shows that nothing was
 * parsed again.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <future>
#include <memory>

#include "analytics/model/desktop_analytics.h"
#include "gps/model/gps_telemetry_match.h"
#include "main/model/http_client_factory.h"
#include "map/model/map_cache_registry.h"
#include "project/model/project_library_state.h"
#include "project/model/project_storage.h"
#include "state/model/project_state.h"
#include "support/process_support.h"
#include "telemetry/model/telemetry_document.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"

namespace orvelle {
namespace {

using namespace std::chrono_literals;

// Base time for the whole file, in epoch milliseconds. Tracks, samples and recordings are written
// as offsets from it, so expected overlaps can be worked out from the offsets alone.
constexpr int64_t kRecordingStart = 1714557600000;

MediaAsset::Ptr video(const std::string& assetId, const std::string& path, std::optional<int64_t> recordingStart) {
    // The builder's asset is copied so that the recording start can be set before the asset is
    // handed out.
    auto asset = std::make_shared<MediaAsset>(*testing::mediaAsset(assetId, 1920, 1080, 0, path));
    asset->recordingStartEpochMs = recordingStart;
    return asset;
}

// Either end may be left out, which gives a track without a complete time range; nothing here
// checks that the start comes before the end.
GpsAsset::Ptr track(const std::string& assetId, std::optional<int64_t> startEpochMs,
                    std::optional<int64_t> endEpochMs) {
    auto asset = std::make_shared<GpsAsset>();
    asset->assetId = assetId;
    asset->filePath = "/tracks/" + assetId + ".gpx";
    asset->startEpochMs = startEpochMs;
    asset->endEpochMs = endEpochMs;
    return asset;
}

// `cts` is the time within the recording in milliseconds, while `date` is an absolute epoch time
// in milliseconds. In `value` the latitude comes first and the longitude second, as the bounds
// checked below show.
TelemetryRawSample gpsSample(double cts, std::vector<double> value, std::optional<double> date) {
    return TelemetryRawSample{cts, std::move(value), date};
}

// The duration is in seconds although the sample times are in milliseconds: a duration of 60 gives
// a 60000 ms span when the dates can't supply one.
std::shared_ptr<const TelemetryDataset> datasetWithGps(double durationSeconds, std::vector<TelemetryRawSample> gps) {
    TelemetryStreams streams;
    streams.gps = makeSharedList(std::move(gps));
    return TelemetryDataset::create(durationSeconds, 30.0, std::move(streams));
}

// A project state over the real analytics model, which sends its batches to a real HTTP server
// on 127.0.0.1 standing in for the web service.
class ProjectStateGpsTest : public ::testing::Test {
protected:
    ProjectStateGpsTest() {
        // The base URL has to be in the environment before the analytics object is created and
        // initialized, so that its batches go to the test server.
        environment.set("ORVELLE_API_BASE_URL", server.baseUrl());
        DesktopAnalyticsOptions options;
        // A short delay keeps the tests that wait for an event quick.
        options.flushDelay = 20ms;
        analytics = std::make_unique<DesktopAnalytics>(clients, options);
        const QFuture<void> initialized = analytics->initialize();
        EXPECT_TRUE(testing::waitUntil([&] { return initialized.isFinished(); }));
        state = std::make_unique<ProjectState>(analytics.get());
        // Counts change signals, so a test can show that a compound edit notifies once and a
        // rejected one not at all.
        QObject::connect(state.get(), &ProjectState::changed, [this] { ++notifications; });
    }

    // v1 and v2 with known recording starts, v3 without; clips in timeline order c1 (v1), c2 (v2),
    // c3 (v3), c4 (v1 again, later in its recording).
    void loadRides(std::vector<GpsAsset::Ptr> gpsAssets) {
        Project project;
        project.projectId = "rides";
        project.assets = makeSharedList<MediaAsset::Ptr>({video("v1", "/media/GX010001.MP4", kRecordingStart),
                                                          video("v2", "/media/GX010002.MP4", kRecordingStart + 100000),
                                                          video("v3", "/media/old.mp4", std::nullopt)});
        // The clips are listed out of order on purpose: matches must follow the start times 0,
        // 30000, 60000 and 70000, not the order of this list.
        project.timeline = testing::timelineOf(
            {testing::videoClip("c4", 60000, 10000, 0, 40000, "v1"), testing::videoClip("c2", 30000, 30000, 0, 0, "v2"),
             testing::videoClip("c1", 0, 30000, 0, 0, "v1"), testing::videoClip("c3", 70000, 5000, 0, 0, "v3")});
        project.gpsAssets = makeSharedList(std::move(gpsAssets));
        state->loadProject(project);
        // Loading may itself emit changes, so counting restarts here and tests see only their own
        // edits.
        notifications = 0;
    }

    // The events the server has received with that name, in order.
    std::vector<Json> receivedEvents(const std::string& name) const {
        std::vector<Json> found;
        for (const auto& request : server.requests()) {
            // With exceptions turned off, a body that isn't valid JSON gives a discarded value,
            // which the object check then skips.
            const Json batch = Json::parse(request.body, nullptr, false);
            if (!batch.is_object()) {
                continue;
            }
            for (const Json& event : batch.value("events", Json::array())) {
                if (event.value("event", std::string()) == name) {
                    found.push_back(event);
                }
            }
        }
        return found;
    }

    // Declaration order matters, as members are destroyed in reverse: the state goes before the
    // analytics object it points to, and that goes before the client factory, the server and the
    // environment it was set up with.
    testing::ScopedUserFolders folders;
    testing::ScopedEnvironment environment;
    testing::TestHttpServer server;
    HttpClientFactory clients{testing::sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    std::unique_ptr<DesktopAnalytics> analytics;
    std::unique_ptr<ProjectState> state;
    int notifications = 0;
};

// Writes each match as "track:clip", for example "g2:c4", so that one comparison checks both the
// pairs and their order.
std::vector<std::string> clipIdsOf(const std::vector<GpsTelemetryMatch>& matches) {
    std::vector<std::string> ids;
    for (const auto& match : matches) {
        ids.push_back(match.gpsAsset->assetId + ":" + match.videoClip->clipId);
    }
    return ids;
}

TEST_F(ProjectStateGpsTest, MatchesFollowTimelineOrderAndGroupByGpsAsset) {
    // On the offsets from the base time, c1 covers 0 to 30000, c4 covers 40000 to 50000 and c2,
    // from the later recording, 100000 to 130000. g1 spans all three, g2 touches only c4, and the
    // other two tracks have no usable range.
    loadRides({track("g1", kRecordingStart - 1000, kRecordingStart + 200000),
               track("open", kRecordingStart, std::nullopt),
               track("g2", kRecordingStart + 45000, kRecordingStart + 46000),
               track("reversed", kRecordingStart + 1000, kRecordingStart)});

    EXPECT_EQ(state->gpsAssetById("g2"), state->gpsAssets()->at(2));
    EXPECT_EQ(state->gpsAssetById("missing"), nullptr);

    EXPECT_EQ(clipIdsOf(state->gpsMatchesForGpsAsset("g1")), (std::vector<std::string>{"g1:c1", "g1:c2", "g1:c4"}));
    EXPECT_TRUE(state->gpsMatchesForGpsAsset("open").empty());
    EXPECT_TRUE(state->gpsMatchesForGpsAsset("reversed").empty());
    EXPECT_TRUE(state->gpsMatchesForGpsAsset("missing").empty());

    // Grouping comes first: both g1 matches precede the g2 match, and timeline order applies
    // within each group.
    EXPECT_EQ(clipIdsOf(state->gpsMatchesForVideoAsset("v1")), (std::vector<std::string>{"g1:c1", "g1:c4", "g2:c4"}));
    const auto matches = state->gpsMatchesForVideoAsset("v1");
    // g2 starts 45000 ms into v1, so the overlap begins there and not at the clip's own start of
    // 40000. It ends with the track, 1000 ms after the track's start.
    EXPECT_EQ(matches[2].videoSourceInMs, 45000.0);  // c4 shows 40000 to 50000 of v1
    EXPECT_EQ(matches[2].gpsSourceOutMs, 1000.0);
    EXPECT_TRUE(state->gpsMatchesForVideoAsset("v3").empty());  // no recording start
    EXPECT_TRUE(state->gpsMatchesForVideoAsset("missing").empty());
}

TEST_F(ProjectStateGpsTest, ImportingOneVideosGpsTwiceKeepsOneAssetInItsPlaceWithItsId) {
    loadRides({track("g1", kRecordingStart, kRecordingStart + 1000)});
    const double date = static_cast<double>(kRecordingStart);
    // The fractional dates pin down the rounding: 0.4 goes down to the base time and 2000.5 goes
    // up to 2001. The middle sample still counts towards the sample count, but its longitude of
    // 7.0 must not lower the minimum of 7.25.
    const auto first = datasetWithGps(0, {gpsSample(0, {45.5, 7.25, 800, 3}, date + 0.4),
                                          gpsSample(1000, {95.0, 7.0, 800, 3}, std::nullopt),  // not a position
                                          gpsSample(2000, {45.25, 7.5, 800, 3}, date + 2000.5)});
    const int64_t revision = state->gpsTelemetryRevision();

    const GpsAsset::Ptr made = state->importEmbeddedVideoGps(first, *state->assetById("v1"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(state->undoStack().size(), 1u);
    ASSERT_EQ(state->gpsAssets()->size(), 2u);
    EXPECT_EQ(state->gpsAssets()->at(1), made);
    EXPECT_EQ(made->creator, "Embedded video telemetry");
    EXPECT_EQ(made->displayName, "GPS from GX010001");
    EXPECT_EQ(made->filePath, "/media/GX010001.MP4");
    // The key is made from the video's asset id, not from its file path.
    EXPECT_EQ(made->telemetrySidecarKey, "embedded-video-gps:v1");
    EXPECT_EQ(made->startEpochMs, kRecordingStart);
    EXPECT_EQ(made->endEpochMs, kRecordingStart + 2001);
    EXPECT_EQ(made->sampleCount, 3);
    EXPECT_EQ(made->minLat, 45.25);
    EXPECT_EQ(made->maxLat, 45.5);
    EXPECT_EQ(made->minLon, 7.25);
    EXPECT_EQ(made->maxLon, 7.5);
    EXPECT_EQ(made->fileSizeBytes, 0);
    // Revisions are compared with the value taken before the import, so the test doesn't depend on
    // where the counter starts.
    EXPECT_EQ(state->gpsTelemetryRevision(), revision + 1);
    EXPECT_EQ(state->gpsTelemetryByAssetId().find(made->assetId)->dataset(), first);
    EXPECT_EQ(state->telemetryDatasetFor(made->assetId), first);  // kept, not parsed again

    // Another track after it, then the same video's telemetry again, without any valid position.
    state->addGpsAsset({.endEpochMs = 2, .filePath = "/tracks/later.gpx", .startEpochMs = 1});
    // A latitude of 200 and an empty value leave nothing to compute bounds from, yet both samples
    // are dated, so the time range still moves.
    const auto again = datasetWithGps(0, {gpsSample(0, {200, 7}, date + 5000), gpsSample(500, {}, date + 9000)});
    const auto undoSteps = state->undoStack().size();
    const auto telemetryBefore = state->gpsTelemetryByAssetId().find(made->assetId);

    const GpsAsset::Ptr refreshed = state->importEmbeddedVideoGps(again, *state->assetById("v1"));
    ASSERT_NE(refreshed, nullptr);
    ASSERT_EQ(state->gpsAssets()->size(), 3u);
    // The later track now sits behind it, so index 1 shows a replacement in place; removing and
    // appending would have put it last.
    EXPECT_EQ(state->gpsAssets()->at(1), refreshed);
    EXPECT_EQ(refreshed->assetId, made->assetId);
    EXPECT_EQ(refreshed->startEpochMs, kRecordingStart + 5000);
    EXPECT_EQ(refreshed->endEpochMs, kRecordingStart + 9000);
    EXPECT_EQ(refreshed->sampleCount, 2);
    EXPECT_EQ(refreshed->minLat, 45.25);  // the old bounds stay
    EXPECT_EQ(refreshed->maxLon, 7.5);
    EXPECT_EQ(state->undoStack().size(), undoSteps);  // a refresh is no undo step
    // One step for each of the two imports: the track added in between carried no telemetry and
    // didn't move the revision.
    EXPECT_EQ(state->gpsTelemetryRevision(), revision + 2);
    // The telemetry entry is replaced by a new object and not changed in place, so holders of the
    // old one can tell them apart.
    EXPECT_NE(state->gpsTelemetryByAssetId().find(made->assetId), telemetryBefore);
    EXPECT_EQ(state->telemetryDatasetFor(made->assetId), again);
}

// An hour's dataset document is seconds of work: the UI thread's import, the undo and redo of it
// and building the project to save never parse or write one; only the save worker writes it, into
// the GPS sidecar, in the form every version reads.
TEST_F(ProjectStateGpsTest, OnlyTheSaveWorkerWritesTheDocumentOfEmbeddedGps) {
    loadRides({});
    const double date = static_cast<double>(kRecordingStart);
    const auto dataset = datasetWithGps(2.5, {gpsSample(0, {45.5, 7.25, 800.5, 3, 3.1}, date),
                                              gpsSample(1000, {45.25, 7.5, 801, 3.5, 3.6}, date + 1000),
                                              gpsSample(2000.5, {45.125, 7.75, 802, 4, 4.1}, date + 2000)});
    // The counters belong to the calling thread, so work done by the save worker doesn't show up
    // in them. Taking the snapshot after the dataset is built leaves its creation out of the
    // comparison.
    const TelemetryDocumentWork before = telemetryDocumentWorkOfThisThread();

    const GpsAsset::Ptr made = state->importEmbeddedVideoGps(dataset, *state->assetById("v1"));
    ASSERT_NE(made, nullptr);
    state->undo();
    EXPECT_EQ(state->gpsAssetById(made->assetId), nullptr);
    state->redo();
    // Pointer equality: redo has to bring back the very dataset that was imported, not an equal
    // copy.
    EXPECT_EQ(state->telemetryDatasetFor(made->assetId), dataset);
    const Project::Ptr project = state->buildProject(std::make_shared<const AviationOverlaySettings>());

    testing::TempFolder folder;
    testing::RecordingCrashReporting crashReporting;
    MapCacheRegistry mapCache;
    ProjectLibraryState library(crashReporting, mapCache, folder.file("projects"));
    const auto saved = library.saveProject(project, {.includeGpsTelemetry = true});
    ASSERT_TRUE(testing::waitUntil([&] { return saved.isFinished(); }, 20000));
    ASSERT_TRUE(saved.result().has_value());

    const TelemetryDocumentWork after = telemetryDocumentWorkOfThisThread();
    EXPECT_EQ(after.written, before.written);
    EXPECT_EQ(after.parsed, before.parsed);

    // Reopened: the worker that reads the file reads the dataset too, and the UI thread's
    // project uses that one instead of parsing the document again.
    const QString path = library.repository().projectFilePath("rides");
    // `std::launch::async` forces a separate thread. Under the default policy the read could run
    // inside `get()` on this thread, and its parsing would then count against the check at the
    // end.
    const ProjectReadResult read = std::async(std::launch::async, [&] { return readStoredProject(path); }).get();
    const auto stored = read.project->gpsTelemetryByAssetId.find(made->assetId);
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(stored->document(), nullptr);
    ASSERT_NE(stored->dataset(), nullptr);
    // `toJson()` runs on this thread, so this comparison has to stay below the check of the
    // written count; only the parsed count is checked again afterwards.
    EXPECT_EQ(*stored->document(), dataset->toJson());
    // The half millisecond must survive the trip through the file.
    EXPECT_EQ(stored->dataset()->gps()->back().cts, 2000.5);
    ProjectState reopened(nullptr);
    reopened.loadProject(*read.project);
    EXPECT_EQ(reopened.telemetryDatasetFor(made->assetId), stored->dataset());
    reopened.undo();
    reopened.redo();
    EXPECT_EQ(reopened.telemetryDatasetFor(made->assetId), stored->dataset());
    EXPECT_EQ(telemetryDocumentWorkOfThisThread().parsed, before.parsed);
}

TEST_F(ProjectStateGpsTest, EmbeddedGpsNeedsDatedSamplesWithATimeSpan) {
    loadRides({});
    const double date = static_cast<double>(kRecordingStart);
    // Every sample carries one date; the telemetry lasts 60 s.
    const GpsAsset::Ptr sameDate = state->importEmbeddedVideoGps(
        datasetWithGps(60, {gpsSample(0, {45, 7}, date), gpsSample(1000, {45, 7}, date)}), *state->assetById("v2"));
    ASSERT_NE(sameDate, nullptr);
    EXPECT_EQ(sameDate->startEpochMs, kRecordingStart);
    // The dates span nothing, so the end comes from the telemetry's duration: 60 s after the
    // start.
    EXPECT_EQ(sameDate->endEpochMs, kRecordingStart + 60000);

    const int64_t revision = state->gpsTelemetryRevision();
    notifications = 0;
    // These are imported for v1, which has no GPS asset yet, so a null result together with an
    // unchanged list shows that none was created.
    const std::shared_ptr<const TelemetryDataset> useless[] = {
        datasetWithGps(60, {}),                                                         // no GPS
        datasetWithGps(60, {gpsSample(0, {45, 7}, std::nullopt)}),                      // no date
        datasetWithGps(0, {gpsSample(0, {45, 7}, date), gpsSample(0, {45, 7}, date)}),  // no span
    };
    for (const auto& dataset : useless) {
        EXPECT_EQ(state->importEmbeddedVideoGps(dataset, *state->assetById("v1")), nullptr);
    }
    EXPECT_EQ(state->gpsAssets()->size(), 1u);
    EXPECT_EQ(state->gpsTelemetryRevision(), revision);
    EXPECT_EQ(notifications, 0);
}

TEST_F(ProjectStateGpsTest, AddingAnAssetWithAStagingClipIsOneUndoStepAndOneEvent) {
    loadRides({track("g1", kRecordingStart, kRecordingStart + 1000)});
    QSignalSpy saves(state.get(), &ProjectState::saveRevisionChanged);

    // Designated initializers must follow the order in which the struct declares its members, so
    // new fields can't be added here in an arbitrary place.
    const GpsAsset::Ptr added = state->addGpsAsset({.createStagingClip = true,
                                                    .creator = "Trail Logger",
                                                    .displayName = "Morning ride",
                                                    .endEpochMs = kRecordingStart + 90000,
                                                    .filePath = "/tracks/morning.gpx",
                                                    .durationMs = 90000,
                                                    .sampleCount = 91,
                                                    .startEpochMs = kRecordingStart,
                                                    .fileMtimeMs = 1234,
                                                    .fileSizeBytes = 5678,
                                                    .timelineStartMs = 2500,
                                                    .telemetry = std::make_shared<const Json>(Json::object())});
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->assetId.size(), 36u);
    EXPECT_EQ(added->fileSizeBytes, 5678);
    EXPECT_EQ(added->fileMtimeMs, 1234);
    EXPECT_EQ(state->gpsAssets()->back(), added);
    EXPECT_NE(state->gpsTelemetryByAssetId().find(added->assetId), nullptr);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(saves.count(), 1);
    ASSERT_EQ(state->timeline()->gpsStagingClips->size(), 1u);
    const GpsStagingClip& clip = *state->timeline()->gpsStagingClips->front();
    EXPECT_EQ(clip.assetId, added->assetId);
    EXPECT_EQ(clip.timelineStartMs, 2500.0);
    EXPECT_EQ(clip.sourceInMs, 0.0);
    // The clip covers the whole track, from 0 to its duration of 90000 ms.
    EXPECT_EQ(clip.sourceOutMs, 90000.0);
    EXPECT_EQ(state->undoStack().size(), 1u);

    // The event arrives asynchronously, after the flush delay and an HTTP request. Once one is
    // there, the exact count below rules out a duplicate in what has been received.
    ASSERT_TRUE(testing::waitUntil([&] { return !receivedEvents("gps_asset_added").empty(); }));
    const std::vector<Json> sent = receivedEvents("gps_asset_added");
    ASSERT_EQ(sent.size(), 1u);
    // The count includes the new asset: g1 from the loaded project plus this one.
    EXPECT_EQ(sent[0]["properties"]["gps_asset_count"], 2);
    EXPECT_EQ(sent[0]["properties"]["sample_count"], 91);

    // One undo takes the asset and its clip away together; the track stays held, so a redo (even
    // after a save and reopen) brings the asset back with it.
    state->undo();
    EXPECT_EQ(state->gpsAssets()->size(), 1u);
    EXPECT_TRUE(state->timeline()->gpsStagingClips->empty());
    state->redo();
    // The same asset object returns, so its id still finds the telemetry checked below.
    EXPECT_EQ(state->gpsAssets()->back(), added);
    EXPECT_EQ(state->timeline()->gpsStagingClips->size(), 1u);
    EXPECT_NE(state->gpsTelemetryByAssetId().find(added->assetId), nullptr);

    // Without a staging clip no event is sent.
    state->addGpsAsset({.filePath = "/tracks/plain.gpx"});
    EXPECT_EQ(state->undoStack().size(), 2u);
    // An event still waiting in the queue would go uncounted, so the queue is flushed and given
    // time to empty before the server's total is read.
    analytics->flush();
    testing::waitUntil([&] { return analytics->queuedEvents().empty(); });
    EXPECT_EQ(receivedEvents("gps_asset_added").size(), 1u);
}

TEST_F(ProjectStateGpsTest, ASaveKeepsOnlyTheTrackTelemetryThatTheHistoryCanStillShow) {
    loadRides({});
    const auto telemetry = std::make_shared<const Json>(Json::object());
    const GpsAsset::Ptr first = state->addGpsAsset({.filePath = "/tracks/first.gpx", .telemetry = telemetry});
    // Builds the project in memory as a save would and looks the track up by its asset id, so no
    // file is needed.
    const auto saved = [&](const GpsAsset::Ptr& asset) {
        return state->buildProject(nullptr)->gpsTelemetryByAssetId.find(asset->assetId) != nullptr;
    };
    state->undo();
    EXPECT_TRUE(saved(first)) << "the redo step still lists the track";
    // A new edit drops the redo step: nothing can bring the first track back.
    const GpsAsset::Ptr second = state->addGpsAsset({.filePath = "/tracks/second.gpx", .telemetry = telemetry});
    // Both tracks were added with the same telemetry object, so what decides is whether the
    // history can still reach the asset, not whether the data is in use elsewhere.
    EXPECT_FALSE(saved(first));
    EXPECT_TRUE(saved(second));
}

}  // namespace
}  // namespace orvelle
