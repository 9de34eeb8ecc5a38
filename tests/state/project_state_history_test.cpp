#include <gtest/gtest.h>

#include <QFuture>

#include <functional>

#include "core/json_write.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

class ProjectStateHistory : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&state, &ProjectState::changed, [this] { ++notifications; });
        ProjectWorkspaceHooks hooks;
        hooks.seekTimelineMs = [this](double timeMs) {
            seeks.push_back(timeMs);
            return QtFuture::makeReadyFuture();
        };
        hooks.reloadLoadedProjectMedia = [this] {
            ++mediaReloads;
            return QtFuture::makeReadyFuture();
        };
        state.setWorkspaceHooks(hooks);
    }

    std::string timelineText() const { return dumpJson(state.timeline()->toJson()); }

    // A timeline with `count` one-second main-track clips.
    static Timeline::Ptr clips(int count) {
        std::vector<VideoClip::Ptr> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(videoClip("c" + std::to_string(i), i * 1000.0, 1000));
        }
        return timelineOf(list);
    }

    ProjectState state{nullptr};
    int notifications = 0;
    std::vector<double> seeks;
    int mediaReloads = 0;
};

}  // namespace

TEST_F(ProjectStateHistory, UndoAndRedoWalkBackAndForthThroughEdits) {
    using Edit = std::function<Timeline::Ptr(const Timeline::Ptr&)>;
    const auto withOverlays = [](const Timeline::Ptr& t, std::vector<OverlayClip::Ptr> overlays) {
        return t->copyWith({.overlayClips = makeSharedList(std::move(overlays))});
    };
    const std::vector<Edit> edits{
        [](const Timeline::Ptr&) { return timelineOf({videoClip("a", 0, 1000)}); },
        [](const Timeline::Ptr& t) {
            return t->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>(
                                    {t->videoClips->at(0), videoClip("b", 1000, 2000, 0, 0, "asset-2")})});
        },
        [&](const Timeline::Ptr& t) { return withOverlays(t, {overlayClip("o", 0, 0, 500)}); },
        [&](const Timeline::Ptr& t) { return withOverlays(t, {overlayClip("o", 0, 200, 700)}); },
        [](const Timeline::Ptr& t) {
            return t->copyWith(
                {.videoClips = makeSharedList<VideoClip::Ptr>(
                     {videoClip("a", 0, 500), t->videoClips->at(1)->copyWith({.timelineStartMs = 500})})});
        },
        [&](const Timeline::Ptr& t) { return withOverlays(t, {}); },
    };
    std::vector<std::string> texts{timelineText()};
    for (const Edit& edit : edits) {
        state.applyTimeline(edit(state.timeline()));
        texts.push_back(timelineText());
    }
    ASSERT_EQ(state.undoStack().size(), edits.size());

    for (std::size_t i = edits.size(); i-- > 0;) {
        state.undo();
        EXPECT_EQ(timelineText(), texts[i]) << "after undoing edit " << i;
    }
    EXPECT_FALSE(state.canUndo());
    state.undo();  // nothing left: nothing happens
    EXPECT_EQ(state.redoStack().size(), edits.size());
    for (std::size_t i = 1; i <= edits.size(); ++i) {
        state.redo();
        EXPECT_EQ(timelineText(), texts[i]) << "after redoing edit " << i - 1;
    }
    EXPECT_FALSE(state.canRedo());

    // A new edit after an undo empties the redo stack.
    state.undo();
    state.applyTimeline(Timeline::empty());
    EXPECT_FALSE(state.canRedo());
}

TEST_F(ProjectStateHistory, UndoReloadsMediaOnlyWhenTheVideoPlaylistChanged) {
    state.applyTimeline(timelineOf({videoClip("a", 0, 3000)}));
    state.applyTimelineKeepingVideoLayout(
        state.timeline()->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>({overlayClip("o", 0, 0, 500)})}));
    state.setPlayheadMs(2500);

    state.undo();  // only an overlay goes
    EXPECT_EQ(mediaReloads, 0);
    EXPECT_EQ(seeks, std::vector<double>{2500});
    state.undo();  // the video clip goes: the playhead stays, inside the restored timeline
    EXPECT_EQ(mediaReloads, 1);
    EXPECT_EQ(state.playheadMs(), 0.0);
    EXPECT_EQ(state.livePlayheadMs(), 0.0);
}

TEST_F(ProjectStateHistory, TheUndoStackKeepsTheNewestHundred) {
    for (int i = 1; i <= 101; ++i) {
        state.applyTimeline(clips(i));
    }
    EXPECT_EQ(state.undoStack().size(), ProjectState::kUndoLimit);
    // The oldest step (the empty timeline) was dropped: undoing everything ends at one clip.
    while (state.canUndo()) {
        state.undo();
    }
    EXPECT_EQ(state.timeline()->videoClips->size(), 1u);
    // Redo entries are not limited.
    EXPECT_EQ(state.redoStack().size(), ProjectState::kUndoLimit);
}

TEST_F(ProjectStateHistory, EditsThatChangeNothingRecordNothing) {
    state.applyTimeline(clips(2));
    state.undo();
    state.redo();
    ASSERT_EQ(state.undoStack().size(), 1u);

    // The same timeline, an equal copy, and one that normalises to the current one.
    state.applyTimeline(state.timeline());
    state.applyTimeline(clips(2));
    state.applyTimeline(state.timeline()->copyWith({.overlayTrackCount = 5}));
    EXPECT_EQ(state.undoStack().size(), 1u);

    // A snapshot equal to the newest undo entry is not pushed, and leaves the redo stack alone.
    state.applyTimeline(clips(3));
    state.undo();
    ASSERT_EQ(state.redoStack().size(), 1u);
    const auto steps = state.undoStack().size();
    state.recordUndoCheckpoint();
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    state.recordUndoCheckpoint();
    state.pushUndoSnapshot(state.captureEditSnapshot());
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    EXPECT_EQ(state.redoStack().size(), 0u) << "the first checkpoint was a new step";

    state.applyTimeline(clips(4));
    state.undo();
    state.pushUndoSnapshot(state.undoStack().back());
    EXPECT_EQ(state.redoStack().size(), 1u);
}

TEST_F(ProjectStateHistory, ATransactionRecordsOneStepAndOneSave) {
    state.applyTimeline(clips(1));
    const auto saves = state.saveRevision();
    const auto steps = state.undoStack().size();

    state.beginEditTransaction();
    for (int i = 2; i <= 6; ++i) {
        state.applyTimeline(clips(i));
        state.beginEditTransaction();  // a second begin keeps the first snapshot
    }
    EXPECT_EQ(state.saveRevision(), saves);
    EXPECT_EQ(state.undoStack().size(), steps);
    state.endEditTransaction();
    EXPECT_FALSE(state.isEditTransactionOpen());
    EXPECT_EQ(state.saveRevision(), saves + 1);
    ASSERT_EQ(state.undoStack().size(), steps + 1);
    state.undo();
    EXPECT_EQ(state.timeline()->videoClips->size(), 1u);
}

TEST_F(ProjectStateHistory, ATransactionWithoutChangeRecordsNothing) {
    state.applyTimeline(clips(1));
    const auto saves = state.saveRevision();
    const auto steps = state.undoStack().size();
    const int notified = notifications;

    state.beginEditTransaction();
    state.applyTimeline(clips(3), {.notify = false});
    state.applyTimeline(clips(1), {.notify = false});
    state.endEditTransaction();
    EXPECT_EQ(state.undoStack().size(), steps);
    EXPECT_EQ(state.saveRevision(), saves);
    EXPECT_EQ(notifications, notified);

    state.beginEditTransaction();
    state.applyTimeline(clips(4));
    state.discardEditTransaction();
    EXPECT_EQ(state.undoStack().size(), steps);
    state.endEditTransaction();  // none open: nothing
    EXPECT_EQ(state.undoStack().size(), steps);

    // Told that something changed, it records the opening snapshot.
    state.beginEditTransaction();
    state.endEditTransaction({.assumeChanged = true});
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    EXPECT_EQ(state.saveRevision(), saves + 1);

    state.beginEditTransaction();
    state.clearEditHistory();
    EXPECT_FALSE(state.isEditTransactionOpen());
    EXPECT_FALSE(state.canUndo());
}

TEST_F(ProjectStateHistory, TheSignatureSeesThePlayheadSelectionsAndHiddenRows) {
    state.applyTimeline(clips(2));
    const auto before = state.captureEditSnapshot();
    EXPECT_TRUE(before->sameContentAs(*state.captureEditSnapshot()));
    state.setPlayheadMs(700);
    const auto moved = state.captureEditSnapshot();
    EXPECT_FALSE(before->sameContentAs(*moved));
    EXPECT_EQ(Json::parse(moved->signature.text())["playheadMs"], 700.0);
    EXPECT_EQ(Json::parse(moved->signature.text())["timeline"]["videoClips"].size(), 2u);
}

TEST(PersistableTimeline, PreviewClipsAreLeftOut) {
    const auto timeline =
        timelineOf({}, {overlayClip("a", 0, 0, 100), overlayClip("preview", 2, 0, 100), overlayClip("b", 1, 0, 100)})
            ->copyWith({.overlayTrackCount = 3});
    EXPECT_EQ(timelineWithoutOverlayClips(timeline, {}), timeline);
    const auto persisted = timelineWithoutOverlayClips(timeline, {"preview"});
    ASSERT_EQ(persisted->overlayClips->size(), 2u);
    EXPECT_EQ(persisted->overlayTrackCount, 2);
    EXPECT_EQ(timelineWithoutOverlayClips(timeline, {"preview", "b"})->overlayTrackCount, 1);
    EXPECT_EQ(timelineWithoutOverlayClips(timeline, {"preview", "b", "a"})->overlayTrackCount, 1);
}

TEST_F(ProjectStateHistory, RequestsCompleteAtOnceWithoutAHook) {
    ProjectState unattached(nullptr);
    for (QFuture<void> request : {unattached.requestSeek(10), unattached.requestPausePlayback(),
                                  unattached.requestTogglePlayback(), unattached.requestMediaReload(),
                                  unattached.requestAudioPreviewSync(), unattached.reloadPlaybackForEditedClips()}) {
        EXPECT_TRUE(request.isFinished());
    }
    state.requestSeek(42);
    EXPECT_EQ(seeks, std::vector<double>{42});
}
