/*
 * Tests the export controller from a start request to its final status, message and analytics
 * event, with a scripted panel in place of the real one. The base fixture loads projects and waits
 * out the encoder probe. Its tests call startExport and replace the export paths with callbacks
 * that count runs or hold the work open. A second fixture skips the start and hands concludeExport
 * a future that ends in a value, an error or a cancel. The fake panel's fields are both input and
 * record: a test sets the answers before a call and reads what was shown afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <set>

#include "analytics/model/desktop_analytics.h"
#include "export/model/export_failures.h"
#include "export_studio_fixture.h"
#include "export/model/export_media_recovery.h"
#include "export/model/export_output.h"
#include "export/model/export_process.h"
#include "export/model/overlay_export_controller.h"
#include "main/model/http_client_factory.h"
#include "project/model/missing_media.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "support/timeline_builders.h"
#include "updates/model/update_feature_gate.h"
#include "util/model/future_outcome.h"
#include "util/model/started_promise.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using namespace std::chrono_literals;
using orvelle::testing::awaitFuture;
using orvelle::testing::FakeUpdates;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::TempFolder;

namespace {

// The export panel as the controller sees it, answering with scripted values.
class FakeContext : public ExportContext {
public:
    explicit FakeContext(ExportModels models) : models_(models) {}

    bool isMounted() const override { return mounted; }
    ExportModels models() const override { return models_; }
    void showSnackBar(const QString& message, std::optional<ExportSnackBarAction> action) override {
        snackBars.push_back({message, std::move(action)});
    }
    QFuture<std::optional<QString>> chooseFolder(const QString& confirmLabel) override {
        // The label is recorded before the answer is given, so an empty list proves that the
        // chooser was not reached.
        confirmLabels.push_back(confirmLabel);
        // The future is already finished when it is returned. With no folderAnswer set it holds
        // nullopt, which stands for a dismissed chooser.
        return QtFuture::makeReadyFuture(folderAnswer);
    }
    QFuture<Project::Ptr> showRelinkDialog(Project::Ptr project, std::set<std::string> unreadablePaths) override {
        // The arguments are stored before the relink callback runs, so a test can inspect what the
        // dialog was given whatever the callback answers.
        dialogProjects.push_back(project);
        dialogUnreadable.push_back(unreadablePaths);
        // Without a relink callback the answer is a null project, which stands for a dialog closed
        // without a result.
        return QtFuture::makeReadyFuture(relink ? relink(project) : Project::Ptr());
    }

    struct SnackBar {
        QString message;
        std::optional<ExportSnackBarAction> action;
    };
    // Tests flip this to false to play a panel that has gone away, even from inside a relink
    // callback while the dialog counts as open.
    bool mounted = true;
    std::vector<SnackBar> snackBars;
    std::vector<QString> confirmLabels;
    std::optional<QString> folderAnswer;
    // Runs at the moment the dialog is shown, so its body can also change the project or the panel
    // to imitate events during the wait.
    std::function<Project::Ptr(const Project::Ptr&)> relink;
    std::vector<Project::Ptr> dialogProjects;
    std::vector<std::set<std::string>> dialogUnreadable;

private:
    ExportModels models_;
};

// Gives each test a fresh project state, controller and fake panel on top of the studio and
// analytics of the base fixture.
class ExportControllerTest : public orvelle::testing::ExportStudioTest {
protected:
    ExportControllerTest() {
        project_ = std::make_unique<ProjectState>(nullptr);
        controller_ = std::make_unique<OverlayExportController>(*analytics_, crash_, registry_);
        // The models are built by dereferencing project_, so the project state has to be created
        // before the context.
        context_ = std::make_shared<FakeContext>(ExportModels{*studio_, *project_, nullptr, updates_});
        // Constructing the controller starts an encoder probe. Waiting for its end here keeps that
        // background work out of the test bodies.
        EXPECT_TRUE(orvelle::testing::waitUntil([&] { return !controller_->probingEncoders(); }, 15000));
    }

    // Creates a real file in the test's folder and returns its path. The QFile closes when it goes
    // out of scope, so the bytes are on disk before the caller uses the path. Use
    // media_.file(name) alone for a path that must not exist.
    QString file(const QString& name, const QByteArray& bytes = "media") {
        QFile out(media_.file(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return media_.file(name);
    }

    // A project with one video clip on "asset-1" at `videoPath`, sound taken from that video, and
    // music on a second track.
    void loadProject(const QString& videoPath, const QString& musicPath, bool musicMuted = false,
                     bool musicTrackMuted = false) {
        Project project;
        project.projectId = "project-1";
        // Copies the builder's asset so that its path can be set.
        auto video = std::make_shared<MediaAsset>(*orvelle::testing::mediaAsset("asset-1", 1920, 1080));
        video->filePath = videoPath.toStdString();
        project.assets = makeSharedList<MediaAsset::Ptr>({video});

        auto voice = std::make_shared<AudioAsset>();
        voice->id = "audio-voice";
        voice->sourcePath = videoPath.toStdString();
        // This link marks the sound as taken from asset-1, and it is why a relink of the video
        // moves this sound but leaves audio-music alone.
        voice->sourceVideoAssetId = "asset-1";
        auto music = std::make_shared<AudioAsset>();
        music->id = "audio-music";
        music->sourcePath = musicPath.toStdString();
        project.audioAssets = makeSharedList<AudioAsset::Ptr>({voice, music});

        auto voiceTrack = std::make_shared<AudioTrack>();
        voiceTrack->id = "track-voice";
        auto musicTrack = std::make_shared<AudioTrack>();
        musicTrack->id = "track-music";
        // Muting exists at two levels, the whole track here and the single clip below. The
        // recovery test sets them one at a time because either one is enough to make the file
        // unneeded.
        musicTrack->muted = musicTrackMuted;
        auto voiceClip =
            std::make_shared<AudioClip>(*orvelle::testing::audioClip("clip-voice", 0, 1000, "track-voice"));
        voiceClip->assetId = "audio-voice";
        auto musicClip =
            std::make_shared<AudioClip>(*orvelle::testing::audioClip("clip-music", 0, 1000, "track-music"));
        musicClip->assetId = "audio-music";
        musicClip->muted = musicMuted;
        project.timeline = orvelle::testing::timelineOf({orvelle::testing::videoClip("clip-1", 0, 1000)})
                               ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({voiceTrack, musicTrack}),
                                           .audioClips = makeSharedList<AudioClip::Ptr>({voiceClip, musicClip})});
        project_->loadProject(project);
    }

    // The recovery project's video pointed at `path`.
    // (As the relink dialog does it: the sound taken from the video follows.)
    static Project::Ptr relinkedTo(const Project::Ptr& project, const QString& path) {
        // Works on a copy of the first asset, so the project passed in keeps its old path and can
        // be compared or reused later.
        auto video = std::make_shared<MediaAsset>(*project->assets->front());
        video->filePath = path.toStdString();
        // The size and time are made-up values that differ from those of the small files on disk.
        // Finding 4242 on the sound later proves that it was copied from the relinked video and
        // not read from the file.
        video->fileSizeBytes = 4242;
        video->fileMtimeMs = 1234567;
        return replaceVideoAsset(*project, video);
    }

    // Declaration order matters from here down. The registry takes crash_, and the controller
    // takes both, so they come first and are destroyed last.
    TempFolder media_;
    RecordingCrashReporting crash_;
    SubprocessRegistry registry_{crash_};
    FakeUpdates updates_;
    std::unique_ptr<ProjectState> project_;
    std::unique_ptr<OverlayExportController> controller_;
    std::shared_ptr<FakeContext> context_;
};

}  // namespace

// Three starts in a row are refused at different guards: no video, a blocked feature gate, and the
// same gate with its own reason text. The counters at the end show that none of them reached the
// folder chooser or the export path.
TEST_F(ExportControllerTest, SingleSourceGuardsStopBeforeAskingForAFolder) {
    int exports = 0;
    controller_->setExportPaths({.singleSource = [&](auto, auto) {
        ++exports;
        return QtFuture::makeReadyFuture();
    }});

    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(context_->snackBars.back().message, QStringLiteral("Load a video before exporting."));
    ASSERT_EQ(eventsNamed("export_blocked").size(), 1u);
    EXPECT_EQ(eventsNamed("export_blocked")[0]["blocked_reason"], "missing_video");

    studio_->selectVideo(file(QStringLiteral("ride.mp4")));
    // A video is loaded by now, so the gate is what stops this second start.
    updates_.gate.blocked = true;
    awaitFuture(controller_->startExport(context_));
    const auto& gateBar = context_->snackBars.back();
    EXPECT_EQ(gateBar.message,
              QStringLiteral("Composite export is disabled for this app version. Please update Orvelle."));
    ASSERT_TRUE(gateBar.action);
    EXPECT_EQ(gateBar.action->label, QStringLiteral("Install now"));
    // Calls the action directly, as a click on the snackbar button would.
    gateBar.action->onAction();
    EXPECT_EQ(updates_.installs, 1);
    EXPECT_EQ(eventsNamed("export_blocked").back()["blocked_reason"], "feature_gate");
    EXPECT_EQ(eventsNamed("export_blocked").back()["export_mode"], "composite");

    // A reason set on the gate replaces the default sentence about the disabled composite export.
    updates_.gate.reason = QStringLiteral("Update to 2.1 to export.");
    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(context_->snackBars.back().message, QStringLiteral("Update to 2.1 to export."));
    EXPECT_TRUE(context_->confirmLabels.empty());
    EXPECT_EQ(exports, 0);
    EXPECT_FALSE(controller_->exporting());
}

// Covers both ways a chooser can give no folder: nullopt at first, then an empty string.
TEST_F(ExportControllerTest, ADismissedChooserLeavesTheLastResultAndLogsNothing) {
    int exports = 0;
    controller_->setExportPaths({.singleSource = [&](auto, auto) {
        ++exports;
        return QtFuture::makeReadyFuture();
    }});
    studio_->selectVideo(file(QStringLiteral("ride.mp4")));
    // Seeds an old error. If a start reset the studio before the folder was known, this text would
    // be lost and the check below would fail.
    studio_->failExport(QStringLiteral("earlier failure"));
    const std::size_t eventsBefore = analytics_->queuedEvents().size();

    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(context_->confirmLabels, std::vector<QString>{QStringLiteral("Select Export Folder")});
    EXPECT_EQ(studio_->exportError(), QStringLiteral("earlier failure"));
    EXPECT_EQ(analytics_->queuedEvents().size(), eventsBefore);
    EXPECT_EQ(exports, 0);

    // The optional now holds a value, a null QString, so a check for nullopt alone would let this
    // start through.
    context_->folderAnswer = QString();
    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(exports, 0) << "an empty path counts as no answer";
}

// Holds the first export open with an unfinished promise, tries a second start meanwhile, and then
// checks the one request that arrived.
TEST_F(ExportControllerTest, OneExportAtATimeAndTheRequestTheSingleSourcePathGets) {
    std::vector<SingleSourceExportRequest> requests;
    auto running = startedPromise<void>();
    controller_->setExportPaths({.singleSource = [&](auto, SingleSourceExportRequest request) {
        requests.push_back(std::move(request));
        return running->future();
    }});
    const QString video = file(QStringLiteral("ride.mp4"));
    studio_->selectVideo(video);
    context_->folderAnswer = media_.path();

    const QFuture<void> first = controller_->startExport(context_);
    // The busy state is set before startExport returns, so there is no gap in which another start
    // could slip in.
    EXPECT_TRUE(controller_->exporting());
    const QFuture<void> second = controller_->startExport(context_);
    EXPECT_TRUE(second.isFinished()) << "a second start is ignored";
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return !requests.empty(); }));
    // Lets queued work run before counting, so that a late second request would be seen and not
    // missed.
    orvelle::testing::drainEvents();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].videoPath, video);
    EXPECT_EQ(requests[0].folder, media_.path());
    EXPECT_EQ(requests[0].overlays.size(), studio_->videoSurfaceOverlays().size());
    EXPECT_FALSE(requests[0].dataset);

    // Finishing the path's future is what ends the export. The controller stays busy until then.
    running->finish();
    awaitFuture(first);
    EXPECT_FALSE(controller_->exporting());

    // The controller itself is idle again here, and only the studio reports a running export. The
    // request count staying at 1 shows that this second guard works alone.
    studio_->startExport(QStringLiteral("someone else's export"));
    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(requests.size(), 1u) << "the studio's running export blocks a start too";
}

// Checks which path is chosen when both a loaded video and timeline clips are present, and that
// missing media stops the start before that path runs.
TEST_F(ExportControllerTest, TimelineClipsTakeTheTimelinePathAfterTheRecovery) {
    int timelineRuns = 0;
    int singleRuns = 0;
    controller_->setExportPaths({.timelineComposite =
                                     [&](auto) {
                                         ++timelineRuns;
                                         return QtFuture::makeReadyFuture();
                                     },
                                 .singleSource =
                                     [&](auto, auto) {
                                         ++singleRuns;
                                         return QtFuture::makeReadyFuture();
                                     }});
    // A single video is loaded as well, so singleRuns staying at 0 shows that the timeline clips
    // take precedence.
    studio_->selectVideo(file(QStringLiteral("loaded.mp4")));
    loadProject(file(QStringLiteral("clip.mp4")), file(QStringLiteral("music.m4a")));
    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(timelineRuns, 1);
    EXPECT_EQ(singleRuns, 0);
    EXPECT_TRUE(context_->dialogProjects.empty()) << "nothing missing, no dialog";

    // This path is never written to disk, so the recovery opens the dialog. No relink callback is
    // set, and the null answer cancels the start.
    loadProject(media_.file(QStringLiteral("gone.mp4")), file(QStringLiteral("music.m4a")));
    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(context_->dialogProjects.size(), 1u);
    EXPECT_EQ(timelineRuns, 1) << "the dialog closed without a project: no export, no message";
    EXPECT_FALSE(controller_->recoveringMedia());
}

// Calls the recovery directly, without the controller, and goes through its three results: ready,
// cancelled and projectChanged.
TEST_F(ExportControllerTest, MediaRecoveryOutcomes) {
    const QString music = file(QStringLiteral("music.m4a"));
    const QString moved = file(QStringLiteral("moved.mp4"), "relinked video");
    // Runs one recovery to its end. The unreadable paths go to the recovery itself, while the
    // dialog callback passes an empty set, so dialogUnreadable says nothing in this test.
    const auto recover = [&](std::set<std::string> unreadable = {}) {
        return awaitFuture(runExportMediaRecovery(
            studio_->aviationSettings(), [this] { return context_->mounted; }, *project_,
            [this](Project::Ptr project) { return context_->showRelinkDialog(project, {}); }, std::move(unreadable)));
    };

    // Only a muted clip's (or a muted track's) file is missing: nothing to relink.
    loadProject(file(QStringLiteral("clip.mp4")), media_.file(QStringLiteral("gone.m4a")), true);
    EXPECT_EQ(recover(), ExportMediaRecovery::ready);
    loadProject(file(QStringLiteral("clip.mp4")), media_.file(QStringLiteral("gone.m4a")), false, true);
    EXPECT_EQ(recover(), ExportMediaRecovery::ready);
    EXPECT_TRUE(context_->dialogProjects.empty());

    // The video is gone; the dialog relinks it and the sound taken from it follows.
    const QString gone = media_.file(QStringLiteral("gone.mp4"));
    loadProject(gone, music);
    // Read after loading, so that the later comparison counts the relink alone.
    const int64_t revision = project_->saveRevision();
    context_->relink = [&](const Project::Ptr& project) { return relinkedTo(project, moved); };
    EXPECT_EQ(recover(), ExportMediaRecovery::ready);
    ASSERT_EQ(context_->dialogProjects.size(), 1u);
    const Project::Ptr shown = context_->dialogProjects[0];
    EXPECT_EQ(shown->projectId, "project-1");
    EXPECT_EQ(shown->audioAssets->size(), 2u);
    EXPECT_FALSE(shown->canvas);
    EXPECT_EQ(project_->assetById("asset-1")->filePath, moved.toStdString());
    const AudioAsset::Ptr voice = project_->audioAssetById("audio-voice");
    EXPECT_EQ(voice->sourcePath, moved.toStdString());
    EXPECT_EQ(voice->fileSizeBytes, 4242);
    EXPECT_EQ(voice->fileMtimeMs, 1234567);
    EXPECT_EQ(project_->audioAssetById("audio-music")->sourcePath, music.toStdString());
    // The video and its sound both changed, yet the revision rises by exactly one, because the
    // relink is applied as a single change.
    EXPECT_EQ(project_->saveRevision(), revision + 1);

    // A relinked project without the extracted sound (say its clip is muted): the sound still
    // follows its video; the other assets stay as they are.
    loadProject(gone, music);
    // dialogProjects[0] is the recovery project recorded by the first relink and still has the old
    // video path. The copy is needed because its audio list is emptied next.
    auto videoOnly = std::make_shared<Project>(*relinkedTo(context_->dialogProjects[0], moved));
    videoOnly->audioAssets = emptySharedList<AudioAsset::Ptr>();
    // The revision passed in must match the current one. With one less, the call returns false,
    // and the same project is then accepted with the current revision.
    EXPECT_FALSE(project_->applyRelinkedMedia(*videoOnly, project_->saveRevision() - 1)) << "an older revision";
    EXPECT_TRUE(project_->applyRelinkedMedia(*videoOnly, project_->saveRevision()));
    EXPECT_EQ(project_->audioAssetById("audio-voice")->sourcePath, moved.toStdString());
    EXPECT_EQ(project_->audioAssetById("audio-voice")->fileSizeBytes, 4242);
    EXPECT_EQ(project_->audioAssetById("audio-music")->sourcePath, music.toStdString());

    // One way the dialog can go wrong. The relink callback plays what happens while the dialog is
    // open, and expected is the result the recovery must give.
    struct Case {
        const char* what;
        std::function<Project::Ptr(const Project::Ptr&)> relink;
        ExportMediaRecovery expected;
    };
    const std::vector<Case> cases{
        {"closed without a project", [](const Project::Ptr&) { return Project::Ptr(); },
         ExportMediaRecovery::cancelled},
        {"still missing after the dialog", [&](const Project::Ptr& project) { return relinkedTo(project, gone + "2"); },
         ExportMediaRecovery::cancelled},
        {"edited while the dialog is open",
         [&](const Project::Ptr& project) {
             // The revision moves on between the opening of the dialog and its answer, so a good
             // file choice is still refused rather than written over the edit.
             project_->bumpSaveRevision();
             return relinkedTo(project, moved);
         },
         ExportMediaRecovery::projectChanged},
        {"screen gone while the dialog is open",
         [&](const Project::Ptr& project) {
             context_->mounted = false;
             return relinkedTo(project, moved);
         },
         ExportMediaRecovery::projectChanged},
        {"a dialog answering for another project",
         [&](const Project::Ptr& project) {
             auto other = relinkedTo(project, moved);
             std::const_pointer_cast<Project>(other)->projectId = "project-2";
             return other;
         },
         ExportMediaRecovery::projectChanged},
    };
    for (const Case& item : cases) {
        // Every case starts from the same missing video, and mounted is set again because one of
        // the cases turns it off.
        loadProject(gone, music);
        context_->mounted = true;
        context_->relink = item.relink;
        EXPECT_EQ(recover(), item.expected) << item.what;
        EXPECT_EQ(project_->assetById("asset-1")->filePath, gone.toStdString()) << item.what << ": nothing applied";
    }

    // Paths the export could not read: listed although they exist, and only while still used.
    context_->mounted = true;
    context_->relink = [&](const Project::Ptr& project) { return relinkedTo(project, moved); };
    const QString present = file(QStringLiteral("present.mp4"));
    loadProject(present, music);
    // The file exists, so its place in the unreadable set is what opens the dialog. The relink
    // then moves the project to the new file.
    EXPECT_EQ(recover({present.toStdString()}), ExportMediaRecovery::ready);
    // No asset uses this path, so there is nothing left to relink and the recovery reports a
    // changed project.
    EXPECT_EQ(recover({"/no/longer/used.mp4"}), ExportMediaRecovery::projectChanged);
}

// Takes the projectChanged result through startExport: the user gets a message, whereas closing
// the dialog ends silently.
TEST_F(ExportControllerTest, AProjectChangedDuringTheRecoverySaysSo) {
    controller_->setExportPaths({.timelineComposite = [&](auto) {
        ADD_FAILURE() << "no export after a changed project";
        return QtFuture::makeReadyFuture();
    }});
    loadProject(media_.file(QStringLiteral("gone.mp4")), file(QStringLiteral("music.m4a")));
    context_->relink = [&](const Project::Ptr& project) {
        // Bumping the revision inside the callback imitates an edit made while the dialog is open.
        project_->bumpSaveRevision();
        return relinkedTo(project, file(QStringLiteral("moved.mp4")));
    };
    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(context_->snackBars.back().message, QStringLiteral("The project changed. Please try exporting again."));
}

// Follows a failed export's source from the stored record through the relink to a second run, then
// shows that a record goes stale once the project's revision moves on.
TEST_F(ExportControllerTest, RelinkAndRetryWorksOnlyForTheFailedExportsProject) {
    int timelineRuns = 0;
    controller_->setExportPaths({.timelineComposite = [&](auto) {
        ++timelineRuns;
        return QtFuture::makeReadyFuture();
    }});
    // The file is present on disk, so a plain existence check would not find it. The pending
    // record has to name it.
    const QString unreadable = file(QStringLiteral("half_copied.mp4"));
    loadProject(unreadable, file(QStringLiteral("music.m4a")));
    EXPECT_FALSE(controller_->canRelinkFailedSource(*project_));
    // The record ties the path to a project and to its save revision, so that a retry can tell
    // whether it still fits what is open.
    controller_->setPendingSourceRelink(
        PendingSourceRelink{unreadable.toStdString(), project_->projectId(), project_->saveRevision()});
    EXPECT_TRUE(controller_->canRelinkFailedSource(*project_));

    const QString fixed = file(QStringLiteral("fixed.mp4"));
    context_->relink = [&](const Project::Ptr& project) { return relinkedTo(project, fixed); };
    awaitFuture(controller_->relinkAndRetry(context_));
    ASSERT_EQ(context_->dialogUnreadable.size(), 1u);
    // The recorded path reaches the dialog as unreadable, which lets the dialog treat an existing
    // file as one to replace.
    EXPECT_EQ(context_->dialogUnreadable[0], std::set<std::string>{unreadable.toStdString()});
    EXPECT_EQ(project_->assetById("asset-1")->filePath, fixed.toStdString());
    EXPECT_EQ(timelineRuns, 1) << "the export runs again";
    EXPECT_FALSE(controller_->pendingSourceRelink()) << "a new start clears the record";
    EXPECT_FALSE(controller_->relinking());

    // This record fits the project at first. The bump on the next line is all that makes it stale.
    controller_->setPendingSourceRelink(
        PendingSourceRelink{fixed.toStdString(), project_->projectId(), project_->saveRevision()});
    project_->bumpSaveRevision();
    EXPECT_FALSE(controller_->canRelinkFailedSource(*project_)) << "the project was saved since";
    // Calling the retry in spite of the stale record has no effect, so the run count stays at 1.
    awaitFuture(controller_->relinkAndRetry(context_));
    EXPECT_EQ(timelineRuns, 1);
}

// The outcome of one export whose guarded work ends with `work`.
class ExportOutcomeTest : public ExportControllerTest {
protected:
    // Sets up an export as if its path had begun: studio status, one temporary file and a work
    // folder holding video.mp4. It then gives the work to concludeExport. All of this exists
    // before the return, so a test may use run_ while the work is still pending.
    QFuture<void> conclude(QFuture<ExportCompletion> work) {
        studio_->startExport(QStringLiteral("Preparing composite export..."));
        run_ = std::make_shared<ExportRunRecord>();
        run_->temporaryFiles << file(QStringLiteral("orvelle_reframe_1.cmd"));
        run_->output = awaitFuture(ExportOutput::createIn(recovery_.path()));
        QFile video(run_->output->workFilePath(QStringLiteral("video.mp4")));
        EXPECT_TRUE(video.open(QIODevice::WriteOnly));
        return controller_->concludeExport(context_, Json{{"export_mode", "composite"}}, run_, std::move(work));
    }

    template <typename Error>
    static QFuture<ExportCompletion> failing(Error error) {
        QPromise<ExportCompletion> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(std::move(error)));
        promise.finish();
        return promise.future();
    }

    TempFolder recovery_;
    std::shared_ptr<ExportRunRecord> run_;
};

// Runs four outcomes on one controller: a success, two failures and a cancel. Counts of snackbars
// and crash reports therefore add up across the steps.
TEST_F(ExportOutcomeTest, SuccessFailureAndCancelEachEndTheStatusOnce) {
    ExportCompletion completion;
    completion.writtenPaths = {QStringLiteral("/out/ride_composite_1080p.mp4")};
    completion.folder = QStringLiteral("/out");
    completion.completedProperties = Json{{"export_mode", "composite"}, {"codec", "libx264"}};
    completion.snackBarText = QStringLiteral("Composite export complete.");
    awaitFuture(conclude(QtFuture::makeReadyFuture(completion)));
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export complete"));
    EXPECT_DOUBLE_EQ(studio_->exportProgressValue(), 1.0);
    EXPECT_EQ(studio_->exportedFiles(), completion.writtenPaths);
    EXPECT_EQ(eventsNamed("export_completed").back()["codec"], "libx264");
    EXPECT_EQ(context_->snackBars.back().message, completion.snackBarText);
    EXPECT_TRUE(QFileInfo::exists(run_->temporaryFiles[0])) << "a success leaves them for the sweep";
    EXPECT_FALSE(QFileInfo::exists(run_->output->workFolder()));

    // The panel is gone before this failure ends, yet the studio status, the event and the crash
    // report must still be written.
    context_->mounted = false;
    awaitFuture(conclude(failing(
        FfmpegFailure(QStringLiteral("ride.mp4"), std::nullopt, 1, FailureStage::probe, FailureReason::invalidInput))));
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export failed"));
    EXPECT_TRUE(studio_->exportError()->startsWith(QStringLiteral("Export media inspection failed")));
    const Json failed = eventsNamed("export_failed").back();
    EXPECT_EQ(failed["error_type"], "export_failed");
    EXPECT_EQ(failed["recoverable"], true);
    ASSERT_EQ(crash_.reports.size(), 1u);
    EXPECT_EQ(crash_.reports[0].operation, FailureOperation::exportVideo);
    EXPECT_FALSE(QFileInfo::exists(run_->temporaryFiles[0]));
    // The one snackbar is from the success above.
    EXPECT_EQ(context_->snackBars.size(), 1u) << "no snackbar once the panel is gone";

    context_->mounted = true;
    awaitFuture(conclude(failing(std::runtime_error("Could not start a compatible H.264 encoder."))));
    // A plain std::exception is shown with "Exception: " before its text, and the snackbar puts
    // "Export failed: " in front of that.
    EXPECT_EQ(studio_->exportError(), QStringLiteral("Exception: Could not start a compatible H.264 encoder."));
    EXPECT_EQ(context_->snackBars.back().message,
              QStringLiteral("Export failed: Exception: Could not start a compatible H.264 encoder."));

    awaitFuture(conclude(failing(ExportCanceled())));
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
    EXPECT_EQ(studio_->exportProgressValue(), 0.0);
    EXPECT_EQ(context_->snackBars.back().message, QStringLiteral("Export canceled."));
    EXPECT_EQ(eventsNamed("export_cancelled").size(), 1u);
    // The two reports come from the probe failure and the encoder failure. The cancel adds none.
    EXPECT_EQ(crash_.reports.size(), 2u) << "a cancel is no failure";
    EXPECT_FALSE(controller_->isCancelRequested());
}

// The work is left pending so that the finished video can be put in the work folder before
// publishing fails. The clean-up then has to spare that file.
TEST_F(ExportOutcomeTest, AFailedPublicationKeepsItsVideoInTheWorkFolder) {
    auto work = startedPromise<ExportCompletion>();
    const QFuture<void> done = conclude(work->future());
    const QString kept = run_->output->workFilePath(QStringLiteral("completed.mp4"));
    QFile finished(kept);
    ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
    finished.write("finished video");
    // Closing flushes the contents, so the file is complete before publication is tried.
    finished.close();
    try {
        // The target's parent folder does not exist, so the publication throws. The exception is
        // passed unchanged into the work future, as a real export's failure would be.
        run_->output->publishNow({}, kept, media_.file(QStringLiteral("missing-folder/out.mp4")));
    } catch (...) {
        work->setException(std::current_exception());
    }
    work->finish();
    awaitFuture(done);
    // The error text names the kept file, so the user can find the finished video.
    EXPECT_TRUE(studio_->exportError()->contains(kept));
    // conclude also put video.mp4 in this folder. Its absence shows that the clean-up still ran
    // and kept just the finished video.
    EXPECT_EQ(QDir(run_->output->workFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("completed.mp4")});
    EXPECT_EQ(eventsNamed("export_failed").back()["error_type"], "export_failed");
}

// Uses a real ffmpeg process, so the test covers the whole chain from the cancel request through
// the process's end to the final status and clean-up.
TEST_F(ExportControllerTest, CancelKillsTheRunningFfmpegAndEndsAsCanceled) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    TempFolder recovery;
    const QString temporary = file(QStringLiteral("orvelle_reframe_cancel.cmd"));
    std::shared_ptr<QProcess> process;
    std::shared_ptr<ExportRunRecord> run;

    controller_->setExportPaths({.singleSource = [&](std::shared_ptr<ExportContext> context, auto) {
        studio_->startExport(QStringLiteral("Preparing composite export..."));
        // Clears any earlier request as the work begins, so that an old cancel cannot end this
        // export.
        controller_->clearCancelRequest();
        run = std::make_shared<ExportRunRecord>();
        run->temporaryFiles << temporary;
        auto work = startedPromise<ExportCompletion>();
        // The steps are chained: the output folder first, then the process, then its finished
        // signal. The shared promise is captured by value because it must outlive this callback,
        // while the test's locals are captured by reference and stay alive until the export has
        // been awaited.
        whenFutureEnds<std::shared_ptr<ExportOutput>>(
            ExportOutput::createIn(recovery.path()), controller_.get(), [&, work](auto created) {
                run->output = takeFutureValue(created);
                // 600 seconds at 30 frames per second make 18000 generated frames, which gives the
                // cancel a busy process to interrupt. The null output writes no file.
                const QStringList arguments{
                    "-hide_banner", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
                    "-t",           "600",      "-f", "null",  "-"};
                whenFutureEnds<std::shared_ptr<QProcess>>(
                    startExportProcess(registry_, ffmpeg, arguments), controller_.get(), [&, work](auto started) {
                        process = takeFutureValue(started);
                        QObject::connect(process.get(), &QProcess::finished, controller_.get(), [&, work] {
                            // The cancel flag, not the exit code, decides the outcome, because a
                            // killed process would otherwise look like a failed one.
                            if (controller_->isCancelRequested()) {
                                work->setException(std::make_exception_ptr(ExportCanceled()));
                            }
                            work->finish();
                        });
                    });
            });
        // Called before the folder or the process is ready. The run record is shared, so the
        // output stored in it later is still there for the clean-up when the work ends.
        return controller_->concludeExport(std::move(context), Json::object(), run, work->future());
    }});
    studio_->selectVideo(file(QStringLiteral("ride.mp4")));
    context_->folderAnswer = media_.path();

    const QFuture<void> exported = controller_->startExport(context_);
    // Waits for the process to be registered. An earlier cancel would not test the killing of a
    // running process.
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return process && registry_.isRegistered(process.get()); }, 10000));
    reportExportProgress(*studio_, QStringLiteral("Rendering overlays and encoding..."), 0.5, 0.985, 0.03);
    controller_->requestCancel();
    awaitFuture(exported, 15000);
    ASSERT_TRUE(exported.isFinished());
    EXPECT_EQ(studio_->exportStatus(), QStringLiteral("Export canceled"));
    EXPECT_EQ(context_->snackBars.back().message, QStringLiteral("Export canceled."));
    EXPECT_TRUE(crash_.reports.empty()) << "no crash report for a cancel";
    EXPECT_EQ(eventsNamed("export_cancel_requested").size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_FALSE(QFileInfo::exists(run->output->workFolder()));
    EXPECT_FALSE(controller_->isCancelRequested());
    EXPECT_FALSE(controller_->exporting());
}

// The start-up probe remembers its answer for the session, but a cancel that kills a preflight
// still running says nothing about that encoder: the next export probes it again.
TEST_F(ExportControllerTest, APreflightACancelKilledIsProbedAgainNotRememberedAsFailed) {
    const QString fake = orvelle::testing::builtProgram(QStringLiteral("fake_ffmpeg"));
    const QString log = media_.file(QStringLiteral("runs.log"));
    environment_.set("FFMPEG_BINARY_PATH", fake);
    environment_.set("FAKE_FFMPEG_LOG", log);
    environment_.set("FAKE_FFMPEG_ENCODERS", QStringLiteral(" V....D h264_nvenc  NVIDIA\n"));
    environment_.set("FAKE_FFMPEG_HANG_ENCODERS", QStringLiteral("h264_nvenc"));
    // Counts how often the encoder's name appears in the fake program's log. Before the first run
    // the log cannot be opened, and that counts as 0.
    const auto preflightsStarted = [&] {
        QFile runs(log);
        return runs.open(QIODevice::ReadOnly) ? runs.readAll().count("h264_nvenc") : 0;
    };
    // A second controller is needed because the fixture's own one finished its probe before these
    // variables were set. Its constructor starts the probe against the fake program.
    OverlayExportController controller(*analytics_, crash_, registry_);
    // The logged run is now hanging, so the cancel below is sure to meet an unfinished preflight.
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return preflightsStarted() == 1; }, 15000));
    controller.requestCancel();
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return !controller.probingEncoders(); }, 15000));

    // Without the hang the next preflight can finish and give a real answer.
    environment_.unset("FAKE_FFMPEG_HANG_ENCODERS");
    EXPECT_EQ(awaitFuture(controller.encoderCapabilities(fake)), (FfmpegCapabilities{true, false, false}));
    // The same question again must be answered from memory, so the count below stays at 2: the
    // killed run and one repeat.
    EXPECT_EQ(awaitFuture(controller.encoderCapabilities(fake)), (FfmpegCapabilities{true, false, false}));
    EXPECT_EQ(preflightsStarted(), 2) << "probed again once, then remembered";
    EXPECT_EQ(controller.capabilityCache().probesStarted(), 2);
}

// A cancel with nothing running still sets the flag and logs its event. The next export must start
// all the same.
TEST_F(ExportControllerTest, ACancelWhileIdleOnlyLogs) {
    controller_->requestCancel();
    EXPECT_EQ(eventsNamed("export_cancel_requested").size(), 1u);
    EXPECT_THROW(controller_->throwIfCanceled(), ExportCanceled);
    int exports = 0;
    controller_->setExportPaths({.singleSource = [&](auto, auto) {
        controller_->clearCancelRequest();  // each path clears the flag as its work begins
        ++exports;
        return QtFuture::makeReadyFuture();
    }});
    studio_->selectVideo(file(QStringLiteral("ride.mp4")));
    context_->folderAnswer = media_.path();
    // The flag is still set at this point. The export runs because the start does not refuse on
    // it, and the path clears it.
    awaitFuture(controller_->startExport(context_));
    EXPECT_EQ(exports, 1);
    EXPECT_NO_THROW(controller_->throwIfCanceled());
}
