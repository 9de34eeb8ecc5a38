/*
 * Checks how ProjectState takes in a stored Project and gives one back: loading, building, saving,
 * reopening, and undo through a history that came from a document. Tests put a Project together by
 * hand, load it, and compare the state's getters, revisions and signal counts. The round trips use
 * a second ProjectState, so that what it shows can have come from the document alone. A recurring
 * concern is GPS telemetry, which is held once for the project while undo steps list the GPS
 * assets that need it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/json_write.h"
#include "project/model/project_storage.h"
#include "state/model/project_state.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_document.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

GpsAsset::Ptr gpsAsset(const std::string& assetId) {
    auto asset = std::make_shared<GpsAsset>();
    asset->assetId = assetId;
    asset->filePath = "/tracks/" + assetId + ".gpx";
    return asset;
}

// The step leaves selections, hidden tracks and GPS assets at their defaults; tests that need
// those build a step themselves or change this one.
ProjectEditSnapshotData::Ptr storedStep(double playheadMs, Timeline::Ptr timeline = Timeline::empty()) {
    auto step = std::make_shared<ProjectEditSnapshotData>();
    step->playheadMs = playheadMs;
    step->timeline = std::move(timeline);
    return step;
}

// Returned as a pointer to a changeable Project, so a test can add a history, a zoom or telemetry
// before loading it. No canvas is set, which leaves the state to derive one from the clips'
// assets.
std::shared_ptr<Project> projectWith(Timeline::Ptr timeline, std::vector<MediaAsset::Ptr> assets = {}) {
    auto project = std::make_shared<Project>();
    project->projectId = "project-1";
    project->name = "Coast ride";
    project->timeline = std::move(timeline);
    project->assets = makeSharedList(std::move(assets));
    return project;
}

// The counter runs from SetUp on and loading adds to it, so tests take its value first and compare
// the difference.
class ProjectStateDocument : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&state, &ProjectState::changed, [this] { ++notifications; });
    }

    // Comparing the JSON text compares the whole content of two timelines, whichever objects they
    // share.
    std::string timelineText(const ProjectState& from) const { return dumpJson(from.timeline()->toJson()); }

    ProjectState state{nullptr};
    int notifications = 0;
};

}  // namespace

TEST_F(ProjectStateDocument, LoadingReplacesTheStateWithoutRecordingOrSaving) {
    // Gives the state a clip, an undo entry, a playhead and a zoom of its own, so that the load
    // has something to replace.
    state.applyTimeline(timelineOf({videoClip("old", 0, 1000)}));
    state.setPlayheadMs(700);
    state.setTimelinePxPerMs(0.5);
    // Created after the edits above, so it counts save requests made by the load and nothing
    // earlier.
    QSignalSpy saves(&state, &ProjectState::saveRevisionChanged);
    const int notified = notifications;
    const auto gpsRevision = state.gpsTelemetryRevision();

    // Two clips of one track overlap: the later one goes up a track.
    const auto project = projectWith(timelineOf({videoClip("a", 0, 5000), videoClip("b", 2000, 4000)}),
                                     {mediaAsset("asset-1", 1920, 1080, 90)});
    state.loadProject(*project);
    EXPECT_EQ(state.projectId(), "project-1");
    EXPECT_EQ(state.name(), "Coast ride");
    // "a" covers 0 to 5,000 and "b" 2,000 to 6,000. Both are stored on track 0, where clips may
    // not overlap, so "b" is raised to track 1.
    EXPECT_EQ(state.videoClipById("b")->trackIndex, 1);
    EXPECT_EQ(state.playheadMs(), 0.0);
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(saves.count(), 0);
    // The whole load gives a single notification, however many parts of the state it replaces.
    EXPECT_EQ(notifications, notified + 1);
    EXPECT_EQ(state.gpsTelemetryRevision(), gpsRevision + 1);
    // No stored canvas: the first clip's asset gives one.
    ASSERT_NE(state.canvas(), nullptr);
    // The asset is 1920 by 1080 turned by 90 degrees, so it is shown upright and 16:9 becomes
    // 9:16.
    EXPECT_EQ(state.canvas()->aspectWidth, 9);
    EXPECT_EQ(state.canvas()->aspectHeight, 16);
    EXPECT_EQ(state.effectiveCanvas(), state.canvas());
}

TEST_F(ProjectStateDocument, StoredZoomIsClampedAndMarksTheZoomExplicit) {
    struct Case {
        std::optional<double> stored;
        double zoom;
        bool explicitZoom;
    };
    // Without a stored zoom the default 0.04 applies and the zoom doesn't count as chosen. 5.0 is
    // cut to the upper limit 2.0 and still counts as chosen; 0.1 is in range and kept.
    for (const Case c : {Case{std::nullopt, 0.04, false}, Case{5.0, 2.0, true}, Case{0.1, 0.1, true}}) {
        auto project = projectWith(Timeline::empty());
        project->timelinePxPerMs = c.stored;
        state.loadProject(*project);
        EXPECT_EQ(state.timelinePxPerMs(), c.zoom);
        EXPECT_EQ(state.timelineZoomExplicit(), c.explicitZoom);
    }
}

TEST_F(ProjectStateDocument, LoadingKeepsTheNewestHundredStoredSteps) {
    std::vector<ProjectEditSnapshotData::Ptr> steps;
    for (int i = 0; i < 150; ++i) {
        // Playhead and clip length both carry the step's number, so later checks can tell which
        // steps were kept.
        steps.push_back(storedStep(i, timelineOf({videoClip("c", 0, 1000.0 + i)})));
    }
    auto history = std::make_shared<ProjectEditHistory>();
    history->undoStack = makeSharedList(std::move(steps));
    history->redoStack = makeSharedList<ProjectEditSnapshotData::Ptr>({storedStep(1)});
    auto project = projectWith(Timeline::empty());
    project->editHistory = history;
    state.loadProject(*project);
    ASSERT_EQ(state.undoStack().size(), 100u);
    // Of steps 0 to 149 the oldest 50 are dropped, so the stack now begins with step 50. Dropping
    // from the other end would lose the steps a user reaches first.
    EXPECT_EQ(state.undoStack().front()->playheadMs, 50.0);
    EXPECT_EQ(state.redoStack().size(), 1u);
    state.undo();
    // Undo takes the newest step, number 149, whose clip lasts 1,000 + 149 ms.
    EXPECT_EQ(state.timeline()->videoClips->at(0)->durationMs(), 1149.0);
}

TEST_F(ProjectStateDocument, BuiltDocumentsReopenWithTheirHistory) {
    state.loadProject(*projectWith(timelineOf({videoClip("a", 0, 1000)}), {mediaAsset("asset-1", 3840, 2160)}));
    state.applyTimeline(timelineOf({videoClip("a", 0, 1000)}, {overlayClip("o", 0, 0, 400)}));
    state.applyTimeline(timelineOf({videoClip("a", 0, 2000)}, {overlayClip("o", 0, 0, 400)}));
    // After two edits and one undo, both stacks hold one entry, so the round trip below covers
    // undo and redo alike.
    state.undo();
    state.setTimelinePxPerMs(0.25);

    const auto built = state.buildProject(std::make_shared<const AviationOverlaySettings>());
    EXPECT_EQ(built->schemaVersion, 7);
    EXPECT_EQ(built->timelinePxPerMs, 0.25);
    EXPECT_EQ(built->editHistory->undoStack->size(), 1u);
    EXPECT_EQ(built->editHistory->redoStack->size(), 1u);
    EXPECT_TRUE(built->telemetryByAssetId.empty());
    EXPECT_EQ(built->canvas->referenceWidth, 3840);

    ProjectState reopened(nullptr);
    // Goes through JSON text rather than handing over the built object, so anything toJson or
    // fromJson drops shows up as a difference.
    reopened.loadProject(*Project::fromJson(Json::parse(dumpJson(built->toJson()))));
    EXPECT_EQ(timelineText(reopened), timelineText(state));
    EXPECT_EQ(reopened.canvas()->referenceWidth, 3840);
    EXPECT_TRUE(reopened.timelineZoomExplicit());
    // Both states redo their own entry. Equal timelines afterwards mean the redo step was stored
    // in full, not just the current timeline.
    reopened.redo();
    state.redo();
    EXPECT_EQ(timelineText(reopened), timelineText(state));
    // Two undo steps lead back past the redone edit and the overlay to the timeline first loaded,
    // with one clip and no overlay.
    reopened.undo();
    reopened.undo();
    EXPECT_EQ(reopened.timeline()->videoClips->size(), 1u);
    EXPECT_TRUE(reopened.timeline()->overlayClips->empty());
    EXPECT_FALSE(reopened.canUndo());
}

TEST_F(ProjectStateDocument, UndoRestoresTheStoredSelectionsThatStillExist) {
    auto step = std::make_shared<ProjectEditSnapshotData>();
    step->timeline = timelineOf({videoClip("a", 0, 1000)}, {overlayClip("o", 0, 0, 500)});
    step->playheadMs = 900;
    step->selectedClipId = "a";
    // No such overlay exists in the step's timeline. Restoring the id as stored would leave a
    // selection that points at nothing.
    step->selectedOverlayClipId = "gone";
    step->hiddenOverlayTracks = {0};
    auto history = std::make_shared<ProjectEditHistory>();
    history->undoStack = makeSharedList<ProjectEditSnapshotData::Ptr>({step});
    auto project = projectWith(timelineOf({videoClip("a", 0, 3000)}));
    project->editHistory = history;
    state.loadProject(*project);
    EXPECT_FALSE(state.selectedClipId().has_value());
    state.setPlayheadMs(2000);

    state.undo();
    EXPECT_EQ(state.selectedClipId(), "a");
    EXPECT_FALSE(state.selectedOverlayClipId().has_value());
    EXPECT_EQ(state.hiddenOverlayTracks(), std::set<int64_t>{0});
    // The step's stored 900 isn't used. The current playhead of 2,000 is kept and cut to the
    // restored timeline, which ends at 1,000.
    EXPECT_EQ(state.playheadMs(), 1000.0) << "kept, within the restored timeline";
    state.redo();
    // Redo brings back the state from before the undo, in which nothing was selected or hidden.
    EXPECT_FALSE(state.selectedClipId().has_value());
    EXPECT_TRUE(state.hiddenOverlayTracks().empty());
}

TEST_F(ProjectStateDocument, ThumbnailComesFromTheFirstClipThatHasOne) {
    auto first = mediaAsset("first", 100, 100)->copyWith({.thumbnailPath = "/thumbs/first.png"});
    auto second = mediaAsset("second", 100, 100)->copyWith({.thumbnailPath = "/thumbs/second.png"});
    // "late" stands first in the list but starts at 5,000, and "early" starts at 0. The expected
    // thumbnail belongs to "early", so time on the timeline decides, not list order.
    state.loadProject(*projectWith(
        timelineOf({videoClip("late", 5000, 100, 0, 0, "first"), videoClip("early", 0, 100, 0, 0, "second")}),
        {first, second}));
    EXPECT_EQ(state.buildProject(nullptr)->thumbnailPath, "/thumbs/second.png");
    // With no clips the project's assets are searched in their order; "bare" has no thumbnail and
    // is passed over.
    state.loadProject(*projectWith(Timeline::empty(), {mediaAsset("bare", 1, 1), first}));
    EXPECT_EQ(state.buildProject(nullptr)->thumbnailPath, "/thumbs/first.png");
    state.loadProject(*projectWith(Timeline::empty()));
    EXPECT_EQ(state.buildProject(nullptr)->thumbnailPath, std::nullopt);
}

TEST_F(ProjectStateDocument, UndoIntoAStoredStepKeepsTheGpsTelemetry) {
    // The file keeps GPS telemetry once, for the project; its stored steps carry none.
    auto step = storedStep(0);
    // The pointer gives read access only, but storedStep made the object itself as changeable, so
    // writing through the cast is well defined.
    auto mutableStep = std::const_pointer_cast<ProjectEditSnapshotData>(step);
    // The step lists the asset as well. Without it the undo would remove g1, and the test would no
    // longer be about the telemetry of an asset that stays.
    mutableStep->gpsAssets = makeSharedList<GpsAsset::Ptr>({gpsAsset("g1")});
    auto history = std::make_shared<ProjectEditHistory>();
    history->undoStack = makeSharedList<ProjectEditSnapshotData::Ptr>({step});
    auto project = projectWith(timelineOf({videoClip("a", 0, 1000)}));
    project->gpsAssets = makeSharedList<GpsAsset::Ptr>({gpsAsset("g1")});
    project->gpsTelemetryByAssetId.set("g1",
                                       std::make_shared<const Json>(Json::parse(R"({"video": {"duration": 12}})")));
    history->redoStack = emptySharedList<ProjectEditSnapshotData::Ptr>();
    project->editHistory = history;
    state.loadProject(*project);

    state.undo();
    // The step's timeline is empty, which proves the undo really replaced the loaded one before
    // the telemetry is checked.
    EXPECT_TRUE(state.timeline()->isEmpty());
    ASSERT_NE(state.gpsTelemetryByAssetId().find("g1"), nullptr);
    EXPECT_EQ(state.buildProject(nullptr)->gpsTelemetryByAssetId.size(), 1u);
    const auto dataset = state.telemetryDatasetFor("g1");
    ASSERT_NE(dataset, nullptr);
    EXPECT_EQ(dataset->durationSeconds(), 12.0);
    EXPECT_EQ(state.telemetryDatasetFor("g1"), dataset) << "parsed once, then cached";
    EXPECT_EQ(state.telemetryDatasetFor("unknown"), nullptr);
}

TEST_F(ProjectStateDocument, UndoOfAGpsImportSavedAndReopenedRedoesWithItsTrack) {
    // The project as a GPS import left it: the track and its telemetry, and the step before.
    auto history = std::make_shared<ProjectEditHistory>();
    // The step before the import lists no GPS asset. After the undo, just the redo step still
    // refers to g1, and that is the case a save could easily miss.
    history->undoStack =
        makeSharedList<ProjectEditSnapshotData::Ptr>({storedStep(0, timelineOf({videoClip("a", 0, 1000)}))});
    history->redoStack = emptySharedList<ProjectEditSnapshotData::Ptr>();
    auto project = projectWith(timelineOf({videoClip("a", 0, 1000)}));
    project->aviation = std::make_shared<const AviationOverlaySettings>();
    project->gpsAssets = makeSharedList<GpsAsset::Ptr>({gpsAsset("g1")});
    project->gpsTelemetryByAssetId.set("g1",
                                       std::make_shared<const Json>(Json::parse(R"({"video": {"duration": 12}})")));
    project->editHistory = history;
    state.loadProject(*project);

    state.undo();
    ASSERT_TRUE(state.gpsAssets()->empty());
    TempFolder folder;
    const QString mainPath = folder.file(QStringLiteral("project-1.json"));
    ProjectWriteRequest save;
    save.path = mainPath;
    save.project = state.buildProject(std::make_shared<const AviationOverlaySettings>());
    // Asks for the telemetry to be written along with the project. The redo after reopening needs
    // it, although no current asset uses it at the time of saving.
    save.includeGpsTelemetry = true;
    writeStoredProject(save);

    ProjectState reopened(nullptr);
    reopened.loadProject(*readStoredProject(mainPath).project);
    ASSERT_TRUE(reopened.canRedo());
    reopened.redo();
    ASSERT_EQ(reopened.gpsAssets()->size(), 1u);
    const auto dataset = reopened.telemetryDatasetFor("g1");
    ASSERT_NE(dataset, nullptr) << "the redone GPS asset lost its track";
    EXPECT_EQ(dataset->durationSeconds(), 12.0);
}

TEST_F(ProjectStateDocument, UnreadableGpsTelemetryIsNoTelemetry) {
    auto project = projectWith(Timeline::empty());
    // Valid JSON, but "streams" is a number, so no dataset can be made from it. The text must
    // survive all the same.
    project->gpsTelemetryByAssetId.set("g1", std::make_shared<const Json>(Json::parse(R"({"streams": 3})")));
    // The opening worker's reading leaves it a document, which a save writes back as it was.
    project->gpsTelemetryByAssetId = project->gpsTelemetryByAssetId.withDatasetsRead();
    const auto held = project->gpsTelemetryByAssetId.find("g1");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->dataset(), nullptr);
    EXPECT_EQ(*held->document(), Json::parse(R"({"streams": 3})"));
    state.loadProject(*project);
    // The counter belongs to the current thread and is read after the load, so the difference
    // below covers the two lookups alone. The first tries to parse and fails; the second must
    // remember the failure.
    const TelemetryDocumentWork before = telemetryDocumentWorkOfThisThread();
    EXPECT_EQ(state.telemetryDatasetFor("g1"), nullptr);
    EXPECT_EQ(state.telemetryDatasetFor("g1"), nullptr);
    EXPECT_EQ(telemetryDocumentWorkOfThisThread().parsed, before.parsed + 1) << "tried once, not on every call";
}

TEST_F(ProjectStateDocument, ANewProjectForgetsEverything) {
    auto project = projectWith(timelineOf({videoClip("a", 0, 1000)}), {mediaAsset("asset-1", 1920, 1080)});
    project->gpsTelemetryByAssetId.set("g1", std::make_shared<const Json>(Json::object()));
    project->timelinePxPerMs = 0.3;
    state.loadProject(*project);
    state.applyTimeline(Timeline::empty());
    state.setPlayheadMs(300);
    const auto gpsRevision = state.gpsTelemetryRevision();
    const int notified = notifications;

    state.resetToNewProject();
    EXPECT_NE(state.projectId(), "project-1");
    EXPECT_EQ(state.name(), "Untitled Project");
    EXPECT_TRUE(state.assets()->empty());
    EXPECT_TRUE(state.gpsTelemetryByAssetId().empty());
    // The revision moves on rather than going back to its starting value, so whoever compares it
    // with an older one notices that the telemetry has gone.
    EXPECT_EQ(state.gpsTelemetryRevision(), gpsRevision + 1);
    EXPECT_EQ(state.canvas(), nullptr);
    EXPECT_EQ(state.timelinePxPerMs(), 0.04);
    EXPECT_FALSE(state.timelineZoomExplicit());
    EXPECT_EQ(state.playheadMs(), 0.0);
    EXPECT_EQ(state.livePlayheadMs(), 0.0);
    EXPECT_FALSE(state.canUndo());
    EXPECT_TRUE(state.timeline()->isEmpty());
    EXPECT_EQ(notifications, notified + 1);
    // canvas() is null in an empty project, yet effectiveCanvas() still returns a canvas, so
    // callers of the latter needn't handle null here.
    EXPECT_EQ(state.effectiveCanvas()->presetId, "source");
}

TEST_F(ProjectStateDocument, ClipsShareASourceThroughTheirRecordingNumber) {
    // The last four digits of a name are the recording, the two before them the chapter. "a" and
    // "b" are chapters 01 and 02 of recording 0123 and share a source; "c" is chapter 01 of
    // recording 0124. The asset of "d" isn't in the project, so it shares with nobody.
    state.loadProject(*projectWith(
        timelineOf({videoClip("a", 0, 100, 0, 0, "chapter-1"), videoClip("b", 100, 100, 0, 0, "chapter-2"),
                    videoClip("c", 200, 100, 0, 0, "other"), videoClip("d", 300, 100, 0, 0, "missing")}),
        {mediaAsset("chapter-1", 1, 1, 0, "/f/GX010123.MP4"), mediaAsset("chapter-2", 1, 1, 0, "/f/GX020123.MP4"),
         mediaAsset("other", 1, 1, 0, "/f/GX010124.MP4")}));
    const auto clip = [this](const char* id) { return state.videoClipById(id); };
    EXPECT_TRUE(state.clipsShareSource(*clip("a"), *clip("b")));
    EXPECT_FALSE(state.clipsShareSource(*clip("a"), *clip("c")));
    EXPECT_FALSE(state.clipsShareSource(*clip("a"), *clip("d")));
}

// Track indexes of any size in a stored project: kept within the cap where they are read, and
// overlapping clips there still go onto tracks of their own.
TEST(ProjectStateTrackIndexes, HugeIndexesAreCappedAndStillSeparated) {
    // Both video clips carry the largest 64-bit index and overlap. If that index were kept,
    // raising one of them by a track would overflow.
    const auto project = Project::fromJson(Json::parse(
        R"({"projectId":"p","timeline":{"videoClips":[{"sourceOutMs":1,"trackIndex":9223372036854775807},)"
        R"({"sourceOutMs":1,"trackIndex":9223372036854775807}],)"
        R"("overlayClips":[{"clipId":"o","overlayId":"x","timelineEndMs":5,"trackIndex":9223372036854775807}]}})"));
    ProjectState state{nullptr};
    state.loadProject(*project);
    const auto& clips = *state.timeline()->videoClips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_NE(clips[0]->trackIndex, clips[1]->trackIndex);
    // Both indexes are first cut to the cap, then one clip is moved off the shared track. That can
    // take it one above the cap, hence the + 1; the lone overlay below gets no such allowance.
    EXPECT_LE(std::max(clips[0]->trackIndex, clips[1]->trackIndex), kMaxTrackIndex + 1);
    EXPECT_LE(state.timeline()->overlayClips->at(0)->trackIndex, kMaxTrackIndex);
}
