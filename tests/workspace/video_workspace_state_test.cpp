/*
 * Tests what a VideoWorkspaceState does with edits, saves, exports, recording and full screen from
 * its wiring until its disposal. An edit goes into the ProjectState, the workspace schedules an
 * autosave for it, the autosave hands the project to the library, and most checks read it back
 * from there. Delays do not run out by themselves: they wait in `delays` until a test fires them
 * by their length, and first-frame work waits in `frames`. Answers that travel through the event
 * loop show up only after the futures are awaited and the events drained, so the order of those
 * calls matters. Workspaces made in one test share the fixture's objects, which is how one screen
 * taking over from another is tested.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "map/model/map_cache_registry.h"
#include "core/project_file_name.h"
#include "native_preview/model/method_channel_native_preview_backend.h"
#include "project/model/project_file_layout.h"
#include "project/model/project_library_state.h"
#include "project/project_storage_test_support.h"
#include "state/model/app_menu_state.h"
#include "state/model/project_state.h"
#include "support/scripted_native_channel.h"
#include "support/studio_state_fixture.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_help_actions.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Describes a 1920x1080 clip of 4000 ms. No file is created at `path`, so a project built from
// these facts can be saved and reopened, but nothing here could play or probe the clip.
ProbedVideoFacts clipFacts(const std::string& path) {
    ProbedVideoFacts facts;
    facts.filePath = path;
    facts.sourceWidth = 1920;
    facts.sourceHeight = 1080;
    facts.durationMs = 4000;
    return facts;
}

// Holds the objects a workspace is given pointers to. Each test keeps its workspace in a local
// variable, so it is destroyed at the end of the test body, before the fixture members it points
// to.
class WorkspaceLifecycle : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    // Builds a workspace in two steps: the services go into the constructor, then setDependencies
    // wires it to the shared objects. A test that needs a project state of its own passes
    // `project`, which must outlive the workspace; otherwise the fixture's `state` is used. A
    // second call wires a second workspace to the same objects.
    std::unique_ptr<VideoWorkspaceState> makeWorkspace(ProjectState* project = nullptr) {
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.telemetryHelpActions = &helpActions;
        services.messenger = &channels.messenger;
        services.dialogs = &dialogs;
        services.makePlayer = recordingPlayerFactory(player);
        auto workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies(
            {&studioFixture.studio(), nullptr, project ? project : &state, &library, &menu, nullptr, &recorder});
        return workspace;
    }

    // Counts the autosaves that were begun, not those that reached the disk: one that fails to
    // write is counted as well. Tests that care about the result read the project back from the
    // library.
    int autosaves() { return crash.begun[DiagnosticActivity::autosave]; }

    // The save the library is writing, and the workspace's answer to it, finished.
    void settleSaves() {
        // The flush has to come first, because the workspace can only be told the outcome of a
        // save once that save has ended.
        awaitFuture(library.flushQueuedSaves());
        drainEvents();
    }

    // The snack bars that told of a failed save.
    int saveFailureMessages() const {
        // Both the text and the display time must match, so other snack bars, such as the one for
        // a new project, are not counted. Only the start of the text is compared, since the reason
        // for the failure follows it.
        return static_cast<int>(std::count_if(dialogs.messages.begin(), dialogs.messages.end(), [](const auto& m) {
            return m.first.startsWith(QStringLiteral("Could not save the project: ")) &&
                   m.second == std::optional<int>(VideoWorkspaceState::kSaveFailureMessageMs);
        }));
    }

    // Reads the stored project, not the one in memory. A project that cannot be opened gives 0,
    // just like one without clips, so only a count above 0 proves that something was saved.
    std::size_t savedClipCount(const std::string& projectId) {
        const Project::Ptr opened = awaitFuture(library.openProject(projectId));
        return opened ? opened->timeline->videoClips->size() : 0;
    }

    // An empty name means that the project could not be opened, or that it was stored without a
    // name.
    std::string savedName(const std::string& projectId) {
        const Project::Ptr opened = awaitFuture(library.openProject(projectId));
        return opened ? opened->name : std::string();
    }

    FakeRecorder recorder;
    TelemetryHelpActionsSlot helpActions;
    // Base class members are constructed before this one, so `channels.messenger` already exists
    // when this initializer runs.
    ScriptedNativeChannel native{channels.messenger, MethodChannelNativePreviewBackend::kChannelName};
    ScriptedDialogs dialogs;
    // Stays null until the factory passed in makeWorkspace has made a player. The fixture does not
    // own it.
    RecordingPlayer* player = nullptr;
};

}  // namespace

TEST_F(WorkspaceLifecycle, EditsSaveOnce900MsAfterTheLastAndExportsDeferTheSave) {
    auto workspace = makeWorkspace();
    state.rename("One");
    state.rename("Two");
    state.rename("Three");
    // Each rename leaves its own delay behind, so three are waiting. Firing them must still begin
    // a single autosave, which means that a delay overtaken by a later edit does nothing when its
    // time comes.
    EXPECT_EQ(delays.count(VideoWorkspaceState::kAutosaveDelayMs), 3);
    delays.fire(VideoWorkspaceState::kAutosaveDelayMs);
    EXPECT_EQ(autosaves(), 1);
    EXPECT_EQ(savedName(state.projectId()), "Three");

    // During an export nothing is scheduled; the export's end saves the skipped edit.
    studioFixture.studio().startExport(QStringLiteral("Exporting"));
    // Clears out any autosave delay that is still waiting, so the count of 0 after the rename
    // speaks for the rename alone.
    delays.fire(VideoWorkspaceState::kAutosaveDelayMs);
    state.rename("During export");
    EXPECT_EQ(delays.count(VideoWorkspaceState::kAutosaveDelayMs), 0);
    studioFixture.studio().cancelExport();
    EXPECT_EQ(delays.fire(VideoWorkspaceState::kAutosaveDelayMs), 1);
    EXPECT_EQ(savedName(state.projectId()), "During export");

    // A changed overlay setting alone (a new settings object) is saved with the project.
    const int before = autosaves();
    studioFixture.studio().setAirspeedUnit(AviationAirspeedUnit::mph);
    EXPECT_EQ(delays.fire(VideoWorkspaceState::kAutosaveDelayMs), 1);
    EXPECT_EQ(autosaves(), before + 1);
}

// However an export ends, an edit it held back is saved then, without waiting for another edit.
TEST_F(WorkspaceLifecycle, EveryEndOfAnExportSavesTheEditItHeldBack) {
    const struct {
        const char* ending;
        std::function<void(StudioState&)> end;
    } endings[] = {
        {"complete",
         [](StudioState& s) { s.completeExport({QStringLiteral("/tmp/out.mp4")}, QStringLiteral("/tmp")); }},
        {"canceled", [](StudioState& s) { s.cancelExport(); }},
        {"failed", [](StudioState& s) { s.failExport(QStringLiteral("encoder stopped")); }},
    };
    // One workspace goes through all the endings. The count of 0 in each round therefore also
    // shows that the round before left no autosave delay waiting.
    auto workspace = makeWorkspace();
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.ending);
        studioFixture.studio().startExport(QStringLiteral("Exporting"));
        // Every round uses a different name, so a project stored in an earlier round cannot
        // satisfy the check at the end of this one.
        const std::string name = std::string("Renamed while ") + ending.ending;
        state.rename(name);
        EXPECT_EQ(delays.count(VideoWorkspaceState::kAutosaveDelayMs), 0);
        ending.end(studioFixture.studio());
        EXPECT_EQ(delays.fire(VideoWorkspaceState::kAutosaveDelayMs), 1);
        settleSaves();
        EXPECT_EQ(savedName(state.projectId()), name);
    }
}

TEST_F(WorkspaceLifecycle, DisposalRunsThePendingAutosaveAndKeepsANewerScreensRegistrations) {
    auto older = makeWorkspace();
    state.rename("Unsaved");
    ASSERT_TRUE(older->autosavePending());
    // Wired to the same project state and crash reporting, the newer workspace becomes the owner
    // of both registrations. When the older one is disposed of, it may only remove what it still
    // owns, or the screen now showing would lose its hooks.
    auto newer = makeWorkspace();
    // Set by hand so that the false expected below can only come from the disposal of the older
    // workspace.
    recorder.hooksSet = true;
    older->dispose();
    EXPECT_EQ(state.workspaceHooksOwner(), newer.get());
    EXPECT_EQ(crash.diagnosticContextOwner(), newer.get());
    EXPECT_FALSE(recorder.hooksSet);  // the recorder's slots are cleared in any case
    // The edit made just before the screen went is saved, not dropped.
    awaitFuture(library.flushQueuedSaves());
    EXPECT_EQ(savedName(state.projectId()), "Unsaved");
    // This workspace does own the registrations, so its disposal must leave none behind: no hooks
    // owner, no diagnostic context provider and no telemetry help actions.
    newer->dispose();
    EXPECT_EQ(state.workspaceHooksOwner(), nullptr);
    EXPECT_FALSE(crash.hasDiagnosticContextProvider());
    EXPECT_FALSE(helpActions.telemetryHelpActions().has_value());
}

TEST_F(WorkspaceLifecycle, RenameTakesTrimmedNonBlankNames) {
    auto workspace = makeWorkspace();
    const std::string original = state.name();
    // The answer that changes the name comes last, because the two before it expect the original
    // name. No answer and a blank answer both leave the name alone, while "  Alps trip  " is
    // stored as "Alps trip".
    for (const auto& [answer, expected] :
         std::vector<std::pair<std::optional<QString>, std::string>>{{std::nullopt, original},
                                                                     {QStringLiteral("   "), original},
                                                                     {QStringLiteral("  Alps trip  "), "Alps trip"}}) {
        dialogs.projectName = answer;
        menu.request(AppMenuAction::renameProject);
        drainEvents();
        EXPECT_EQ(state.name(), expected);
        // The request is used up whatever the answer was. If it stayed pending after a refused
        // name, the menu action would still look unhandled.
        EXPECT_FALSE(menu.pendingAction().has_value());
    }
}

TEST_F(WorkspaceLifecycle, NewProjectAsksOnlyForStartedWorkAndCancelKeepsEverything) {
    auto workspace = makeWorkspace();
    // Empty: reset at once, no question, no save.
    const std::string emptyId = state.projectId();
    awaitFuture(workspace->startNewProject());
    EXPECT_EQ(dialogs.confirmAsked, 0);
    EXPECT_EQ(autosaves(), 0);
    EXPECT_NE(state.projectId(), emptyId);

    state.importVideoAsset(clipFacts(folder.stdPath("a.mp4")));
    const std::string startedId = state.projectId();
    dialogs.confirmNew = false;
    awaitFuture(workspace->startNewProject());
    EXPECT_EQ(dialogs.confirmAsked, 1);
    // The delay scheduled by the import was never fired, so this one autosave comes from
    // startNewProject itself. It runs before the question is answered, which is why it is counted
    // even though the user said no.
    EXPECT_EQ(autosaves(), 1);
    EXPECT_EQ(state.projectId(), startedId);
    EXPECT_EQ(state.timeline()->videoClips->size(), 1u);

    dialogs.confirmNew = true;
    // Delays from the import have not been fired and may still be waiting here, so the check after
    // the reset compares with this count and not with 0.
    const int pendingSaves = delays.count(VideoWorkspaceState::kAutosaveDelayMs);
    awaitFuture(workspace->startNewProject());
    EXPECT_NE(state.projectId(), startedId);
    EXPECT_TRUE(state.timeline()->videoClips->empty());
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().first, QStringLiteral("New project created."));
    EXPECT_EQ(dialogs.messages.back().second, std::optional<int>(4000));
    EXPECT_EQ(workspace->savedGpsTelemetryRevision(), std::optional<int64_t>(state.gpsTelemetryRevision()));
    // The reset itself schedules no save.
    EXPECT_EQ(delays.count(VideoWorkspaceState::kAutosaveDelayMs), pendingSaves);
}

// A save that cannot be written is told once per run of failures; the question before a new
// project then says the changes would be lost instead of claiming they were saved.
TEST_F(WorkspaceLifecycle, AFailedSaveIsToldOnceAndNewProjectNoLongerClaimsItWasSaved) {
    auto workspace = makeWorkspace();
    state.importVideoAsset(clipFacts(folder.stdPath("a.mp4")));
    delays.fire(VideoWorkspaceState::kAutosaveDelayMs);
    settleSaves();
    const std::string projectId = state.projectId();
    EXPECT_EQ(savedClipCount(projectId), 1u);
    EXPECT_EQ(workspace->currentSaveFailure(), std::nullopt);

    BlockedProjectsFolder blocked(folder.file("projects"));
    // Without a folder that really refuses writes, the saves below would succeed and the failure
    // checks would test nothing.
    ASSERT_TRUE(blocked.blocked());
    state.importVideoAsset(clipFacts(folder.stdPath("b.mp4")));
    delays.fire(VideoWorkspaceState::kAutosaveDelayMs);
    settleSaves();
    EXPECT_EQ(saveFailureMessages(), 1);
    ASSERT_TRUE(workspace->currentSaveFailure().has_value());
    EXPECT_FALSE(workspace->currentSaveFailure()->isEmpty());
    // Every later edit tries again, without telling again.
    state.rename("Still failing");
    delays.fire(VideoWorkspaceState::kAutosaveDelayMs);
    settleSaves();
    EXPECT_EQ(saveFailureMessages(), 1);

    // Nobody edits: the save is tried again a while later, until the folder is back.
    EXPECT_GE(delays.fire(VideoWorkspaceState::kSaveRetryMs), 1);
    drainEvents();
    settleSaves();
    EXPECT_EQ(saveFailureMessages(), 1);
    EXPECT_EQ(delays.count(VideoWorkspaceState::kSaveRetryMs), 1) << "one retry waits, not one per failure";

    dialogs.confirmNew = false;
    awaitFuture(workspace->startNewProject());
    // Stops the test here if the question was not asked, because back() on an empty list is
    // undefined.
    ASSERT_EQ(dialogs.newProjectSaveFailures.size(), 1u);
    EXPECT_EQ(dialogs.newProjectSaveFailures.back(), workspace->currentSaveFailure());
    EXPECT_TRUE(dialogs.newProjectSaveFailures.back().has_value());
    EXPECT_EQ(state.projectId(), projectId);
    EXPECT_EQ(state.timeline()->videoClips->size(), 2u);

    // Writable again: the question's autosave stores both clips and the question says so.
    blocked.release();
    // `confirmNew` is still false, so the project stays open and its id stays the same. The answer
    // changes nothing here; what counts is the save made before the question, which now gets
    // through and clears the failure.
    awaitFuture(workspace->startNewProject());
    ASSERT_EQ(dialogs.newProjectSaveFailures.size(), 2u);
    EXPECT_EQ(dialogs.newProjectSaveFailures.back(), std::nullopt);
    EXPECT_EQ(workspace->currentSaveFailure(), std::nullopt);
    EXPECT_EQ(savedClipCount(projectId), 2u);
    EXPECT_EQ(savedName(projectId), "Still failing");

    // A save that got through ends the retries too.
    delays.fire(VideoWorkspaceState::kSaveRetryMs);
    drainEvents();
    settleSaves();
    EXPECT_EQ(delays.count(VideoWorkspaceState::kSaveRetryMs), 0);

    // A save that got through ends the run: the next failure is told again.
    BlockedProjectsFolder again(folder.file("projects"));
    ASSERT_TRUE(again.blocked());
    state.rename("Failing again");
    delays.fire(VideoWorkspaceState::kAutosaveDelayMs);
    settleSaves();
    // The total over the whole test: one message for the first run of failures and one for this
    // run. The successful save in between is what allows the second message.
    EXPECT_EQ(saveFailureMessages(), 2);
    again.release();
    EXPECT_GE(delays.fire(VideoWorkspaceState::kSaveRetryMs), 1);
    drainEvents();
    settleSaves();
    EXPECT_EQ(savedName(projectId), "Failing again") << "the retry alone stored the edit once the folder was back";
    EXPECT_EQ(workspace->currentSaveFailure(), std::nullopt);
}

// Opening another project after a failed save: the save is tried once more, and when it still
// fails the user is asked before the changes are let go.
TEST_F(WorkspaceLifecycle, OpeningAnotherProjectAfterAFailedSaveAsksFirst) {
    auto workspace = makeWorkspace();
    state.importVideoAsset(clipFacts(folder.stdPath("a.mp4")));
    awaitFuture(workspace->flushPendingAutosave());
    const std::string firstId = state.projectId();
    ASSERT_EQ(savedClipCount(firstId), 1u);
    // Only the first project has been saved so far, so front() is that project. It is picked now
    // because the second one joins the library later.
    dialogs.chosen = library.projects().front();
    dialogs.confirmNew = true;
    awaitFuture(workspace->startNewProject());
    state.importVideoAsset(clipFacts(folder.stdPath("b.mp4")));
    const std::string secondId = state.projectId();
    ASSERT_NE(secondId, firstId);

    BlockedProjectsFolder blocked(folder.file("projects"));
    ASSERT_TRUE(blocked.blocked());
    state.rename("Unsaved");
    awaitFuture(workspace->flushPendingAutosave());
    ASSERT_TRUE(workspace->currentSaveFailure().has_value());

    dialogs.confirmOpenUnsaved = false;
    // Opening another project must try exactly one more save before it asks, hence the comparison
    // with `before` + 1 below.
    const int before = autosaves();
    awaitFuture(workspace->openProjectFromLibrary());
    EXPECT_EQ(autosaves(), before + 1);
    ASSERT_EQ(dialogs.openSaveFailures.size(), 1u);
    EXPECT_EQ(dialogs.openSaveFailures.back(), workspace->currentSaveFailure().value_or(QString()));
    EXPECT_EQ(state.projectId(), secondId);
    EXPECT_EQ(state.name(), "Unsaved");

    // Writable again: leaving saves without asking, and the chosen project opens.
    blocked.release();
    awaitFuture(workspace->openProjectFromLibrary());
    // Still one question in total: the save made on leaving succeeded, so there was nothing to ask
    // about.
    EXPECT_EQ(dialogs.openSaveFailures.size(), 1u);
    EXPECT_EQ(state.projectId(), firstId);
    EXPECT_EQ(savedName(secondId), "Unsaved");
    EXPECT_EQ(savedClipCount(secondId), 1u);
}

TEST_F(WorkspaceLifecycle, TrackTelemetryNothingCanBringBackLeavesTheProjectFolder) {
    auto workspace = makeWorkspace();
    const QString mainPath =
        QDir(folder.file("projects"))
            .filePath(sanitizeProjectFileName(QString::fromStdString(state.projectId())) + QStringLiteral(".json"));
    const QString dataFolder = sidecarDataDirectory(mainPath);
    // Expects exactly one autosave delay, so each edit must have scheduled its own save and no
    // extra one. A failed ASSERT leaves only this lambda; the test body carries on after it.
    const auto save = [&] {
        ASSERT_EQ(delays.fire(VideoWorkspaceState::kAutosaveDelayMs), 1);
        awaitFuture(library.flushQueuedSaves());
    };
    // The track ids that a GPS sidecar holds.
    const auto heldBy = [&](const QString& name) {
        std::set<std::string> ids;
        const Json held = readJson(QDir(dataFolder).filePath(name));
        for (const auto& [id, telemetry] : held.items()) {
            ids.insert(id);
        }
        return ids;
    };
    // The ids the main file's GPS sidecar holds, and those of every GPS sidecar in the folder.
    const auto named = [&] {
        // The main file names its GPS sidecar in storage.gps. A value that is not a string means
        // that no sidecar is named, which reads as an empty set of tracks.
        const Json reference = readJson(mainPath).at("storage").at("gps");
        return reference.is_string() ? heldBy(QString::fromStdString(reference.get<std::string>()))
                                     : std::set<std::string>();
    };
    // Goes by the file ending and not by what the main file names, so it also finds sidecars that
    // the main file no longer refers to, such as one kept for the backup.
    const auto onDisk = [&] {
        std::set<std::string> ids;
        for (const QString& name : fileNames(dataFolder)) {
            if (name.endsWith(QStringLiteral(".gps-telemetry.json"))) {
                ids.merge(heldBy(name));
            }
        }
        return ids;
    };
    const auto telemetry = std::make_shared<const Json>(Json{{"tag", "track"}});
    const GpsAsset::Ptr first = state.addGpsAsset({.filePath = "/tracks/first.gpx", .telemetry = telemetry});
    save();
    EXPECT_EQ(named(), std::set<std::string>{first->assetId});

    // Undone, the import's redo step can still bring the track back, after a reopen too.
    state.undo();
    save();
    EXPECT_EQ(named(), std::set<std::string>{first->assetId});

    // An edit that leaves the GPS tracks alone drops the redo step: nothing names the track now.
    state.addOverlayClip("airspeed", nullptr, 0, 0);
    save();
    EXPECT_EQ(named(), std::set<std::string>()) << "the file still carries the track nothing can bring back";
    // The backup names the version before; once the next save moves it on, the file is gone.
    state.addOverlayClip("altitude", nullptr, 0, 0);
    save();
    EXPECT_EQ(onDisk(), std::set<std::string>());

    // A track that stays is written once, not again with every save.
    const GpsAsset::Ptr second = state.addGpsAsset({.filePath = "/tracks/second.gpx", .telemetry = telemetry});
    save();
    // The file names are compared before and after an edit that does not touch the tracks. Had the
    // save stored the same track again in a new file, the lists would differ.
    const QStringList written = fileNames(dataFolder);
    state.addOverlayClip("heading", nullptr, 0, 0);
    save();
    EXPECT_EQ(named(), std::set<std::string>{second->assetId});
    EXPECT_EQ(fileNames(dataFolder), written);
}

TEST_F(WorkspaceLifecycle, ReopensTheNewestProjectAfterTheFirstFrameOnlyWhenEmpty) {
    ASSERT_TRUE(awaitFuture(library.saveProject(storageTestProject("older", "Older", {"a"}))));
    {
        // The two projects are saved within moments of each other, so their file times could be
        // too close to tell apart. Moving this one back by 60 seconds makes the order certain.
        // setFileTime needs the file to be open.
        QFile file(folder.file("projects/older.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(awaitFuture(library.saveProject(storageTestProject("newer", "Newer", {"b"}))));

    // A separate project state with a clip in it, so the workspace finds started work and must not
    // reopen anything. It is declared before `keeps` and so outlives the workspace that points to
    // it.
    ProjectState started(nullptr);
    started.importVideoAsset(clipFacts(folder.stdPath("c.mp4")));
    const std::string startedId = started.projectId();
    auto keeps = makeWorkspace(&started);
    frames.runAll();
    drainEvents();
    awaitFuture(library.flushQueuedSaves());
    EXPECT_EQ(started.projectId(), startedId);
    keeps->dispose();

    auto workspace = makeWorkspace();
    EXPECT_NE(state.projectId(), "newer");  // nothing before the first frame
    frames.runAll();
    // The project is read asynchronously after the first frame, so the test waits for its id to
    // appear instead of checking at once.
    ASSERT_TRUE(waitUntil([&] { return state.projectId() == "newer"; }));
    EXPECT_EQ(state.name(), "Newer");
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(workspace->autosavePending());
}

// A clip added while the newest project is being read keeps the started project, and its edit is
// saved.
TEST_F(WorkspaceLifecycle, WorkStartedWhileTheNewestProjectIsReadIsNeverReplaced) {
    ASSERT_TRUE(awaitFuture(library.saveProject(storageTestProject("newer", "Newer", {"b"}))));
    auto workspace = makeWorkspace();
    const std::string startedId = state.projectId();
    // Not awaited yet on purpose: the project is empty when the call starts, and the import lands
    // before the read is answered. Emptiness at the start is therefore not enough; it has to hold
    // when the read project would be put in place.
    QFuture<void> reopening = workspace->reopenLatestProjectIfEmpty();
    state.importVideoAsset(clipFacts(folder.stdPath("c.mp4")));
    awaitFuture(reopening);
    EXPECT_EQ(state.projectId(), startedId);
    EXPECT_EQ(state.timeline()->videoClips->size(), 1u);
    EXPECT_TRUE(workspace->autosavePending());
}

// Closing the window while an export runs still saves the edit the export held back.
TEST_F(WorkspaceLifecycle, TheCloseFlushSavesAnEditHeldBackByAnExport) {
    auto workspace = makeWorkspace();
    studioFixture.studio().startExport(QStringLiteral("Exporting"));
    state.rename("During export");
    EXPECT_EQ(delays.count(VideoWorkspaceState::kAutosaveDelayMs), 0);
    // The export is still running and no delay is waiting, so the flush has to know about the
    // held-back edit by itself and save it despite the export.
    awaitFuture(workspace->flushPendingAutosave());
    awaitFuture(library.flushQueuedSaves());
    EXPECT_EQ(savedName(state.projectId()), "During export");
    studioFixture.studio().cancelExport();
}

// A trim the timeline committed silently while playback ran is saved by the close.
TEST_F(WorkspaceLifecycle, TheCloseFlushSavesATrimHeldBackDuringPlayback) {
    auto workspace = makeWorkspace();
    state.importVideoAsset(clipFacts(folder.stdPath("c.mp4")));
    // Stores the untrimmed clip first, so the trim is the only change left to save.
    awaitFuture(workspace->flushPendingAutosave());
    const VideoClip::Ptr clip = state.timeline()->videoClips->front();
    // Halves the clip: for one that spans the full 4000 ms from 0, the new end is 2000 ms.
    const double trimmedOutMs = clip->sourceInMs + clip->durationMs() / 2;
    // With both flags off, the project state neither notifies nor counts this as an edit to save.
    // holdDeferredEdit then records that a change is being held, which the flush must pick up.
    state.applyTimeline(state.timeline()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>(
                                                        {clip->copyWith({.sourceOutMs = trimmedOutMs})})}),
                        {.notify = false, .persistentEdit = false});
    state.holdDeferredEdit();
    EXPECT_FALSE(workspace->autosavePending());

    awaitFuture(workspace->flushPendingAutosave());
    awaitFuture(library.flushQueuedSaves());
    EXPECT_FALSE(state.deferredEditPending());
    const Project::Ptr saved = awaitFuture(library.openProject(state.projectId()));
    ASSERT_TRUE(saved && saved->timeline->videoClips->size() == 1);
    EXPECT_DOUBLE_EQ(saved->timeline->videoClips->front()->sourceOutMs, trimmedOutMs);
    EXPECT_FALSE(workspace->autosavePending()) << "the save it asked for was this one";
}

TEST_F(WorkspaceLifecycle, CalibrationIsSentOnceUnlessForced) {
    auto workspace = makeWorkspace();
    drainEvents();
    EXPECT_EQ(native.calls("setCalibration").size(), 1u);  // the first wiring sends the studio's
    workspace->applyNativeCalibration(studioFixture.studio().previewCalibration());
    drainEvents();
    EXPECT_EQ(native.calls("setCalibration").size(), 1u);
    workspace->applyNativeCalibration(studioFixture.studio().previewCalibration(), true);
    NativeSphericalPreviewCalibration other;
    other.radiusScale = 0.5;
    workspace->applyNativeCalibration(other);
    drainEvents();
    // One call from the wiring, one forced repeat and one for the changed radius scale make 3. The
    // unforced repeat of the same calibration adds none.
    EXPECT_EQ(native.calls("setCalibration").size(), 3u);
}

TEST_F(WorkspaceLifecycle, DiagnosticContextHasFiveKeysInOrder) {
    auto workspace = makeWorkspace();
    using Context = CrashReporting::DiagnosticContext;
    VideoWorkspaceServices bare;
    // Never given its dependencies, so the context must cope without a project or studio and
    // report paused, not exporting and zero clips.
    VideoWorkspaceState alone(bare);
    EXPECT_EQ(alone.diagnosticContext(), (Context{{"playback_state", "paused"},
                                                  {"export_active", "false"},
                                                  {"video_clip_count", "0"},
                                                  {"audio_clip_count", "0"},
                                                  {"overlay_clip_count", "0"}}));
    state.importVideoAsset(clipFacts(folder.stdPath("a.mp4")));
    state.importVideoAsset(clipFacts(folder.stdPath("b.mp4")));
    studioFixture.studio().startExport(QStringLiteral("Exporting"));
    // Read through crash reporting and not from the workspace, so this also checks that the wiring
    // registered the workspace as the provider.
    EXPECT_EQ(crash.diagnosticContext(), (Context{{"playback_state", "paused"},
                                                  {"export_active", "true"},
                                                  {"video_clip_count", "2"},
                                                  {"audio_clip_count", "0"},
                                                  {"overlay_clip_count", "0"}}));
}

TEST_F(WorkspaceLifecycle, RecordingPhaseSwitchesVideoSyncAndFullScreenClearsEditing) {
    auto workspace = makeWorkspace();
    EXPECT_TRUE(recorder.hooksSet);
    // Drops the properties set while the player was started, so that only those caused by the
    // phase changes are counted below.
    player->sets.clear();
    recorder.move(RecordingPhase::countdown);
    EXPECT_EQ(player->values[QStringLiteral("video-sync")], QStringLiteral("audio"));
    recorder.move(RecordingPhase::recording);
    recorder.move(RecordingPhase::idle);
    EXPECT_EQ(player->values[QStringLiteral("video-sync")], QStringLiteral("display-vdrop"));
    // Countdown and recording set one property each, and the return to idle sets 14, which makes
    // 16. The 14 is the length of the tuning list and has to change along with it.
    EXPECT_EQ(player->sets.size(), 2u + 14u);  // a switch per recording phase, then the whole tuning list

    workspace->setSelectedOverlayId(std::string("speed"));
    workspace->onWindowEnterFullScreen();
    EXPECT_TRUE(workspace->isFullscreen());
    EXPECT_FALSE(workspace->selectedOverlayId().has_value());
    // Set while in full screen, so the false at the end shows that leaving full screen clears the
    // hover as well.
    workspace->setFileDragHovering(true);
    workspace->onWindowLeaveFullScreen();
    EXPECT_FALSE(workspace->isFullscreen());
    EXPECT_FALSE(workspace->fileDragHovering());
}

TEST_F(WorkspaceLifecycle, WithoutTheNativeChannelThePreviewsAreUnavailableAtOnce) {
    // Built without makeWorkspace, which would supply a messenger. No events are drained before
    // the checks, so the answer must already be there when the constructor returns and must not
    // wait for a reply.
    VideoWorkspaceState workspace(testWorkspaceServices(crash, delays, frames));
    EXPECT_TRUE(workspace.nativeCapabilitiesLoaded());
    EXPECT_EQ(workspace.nativeCapabilities().backend, NativePreviewBackendKind::unavailable);
    workspace.dispose();
}
