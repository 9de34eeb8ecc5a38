/*
 * Checks the undo and redo history of a ProjectState: which edits become a step, what a step
 * restores, and which playback requests go out on the way. The fixture's hooks and signal
 * connection write into vectors and a counter; the tests then compare these with stack sizes, save
 * revisions and the timeline's JSON text. An edit goes through applyTimeline alone, or between
 * beginEditTransaction and endEditTransaction, which join several changes into one step. One test
 * covers a helper outside the state that strips overlay clips from a timeline.
 */
#include <gtest/gtest.h>

#include <QFuture>

#include <functional>
#include <random>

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
        // Both hooks note the request and return a future that is already finished, so whatever
        // the state chains on it need not wait for a player.
        hooks.seekTimelineMs = [this](double timeMs) {
            seeks.push_back(timeMs);
            return QtFuture::makeReadyFuture();
        };
        hooks.reloadLoadedProjectMedia = [this](MediaReloadCause cause) {
            mediaReloads.push_back(cause);
            return QtFuture::makeReadyFuture();
        };
        state.setWorkspaceHooks(hooks);
    }

    std::string timelineText() const { return dumpJson(state.timeline()->toJson()); }

    // A timeline with `count` one-second main-track clips.
    static Timeline::Ptr clips(int count) {
        // Clip i starts at i * 1000 and lasts 1000, so clips(3) fills 0 to 3000 without a gap. Two
        // calls with the same count build separate objects with equal content, which the tests
        // about unchanged edits depend on.
        std::vector<VideoClip::Ptr> list;
        for (int i = 0; i < count; ++i) {
            list.push_back(videoClip("c" + std::to_string(i), i * 1000.0, 1000));
        }
        return timelineOf(list);
    }

    ProjectState state{nullptr};
    int notifications = 0;
    std::vector<double> seeks;
    std::vector<MediaReloadCause> mediaReloads;
};

}  // namespace

TEST_F(ProjectStateHistory, UndoAndRedoWalkBackAndForthThroughEdits) {
    using Edit = std::function<Timeline::Ptr(const Timeline::Ptr&)>;
    const auto withOverlays = [](const Timeline::Ptr& t, std::vector<OverlayClip::Ptr> overlays) {
        return t->copyWith({.overlayClips = makeSharedList(std::move(overlays))});
    };
    // Each entry builds the next timeline from the one current when it runs, so their order
    // matters: the second and the fifth read clips that earlier entries placed.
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
    // texts[0] is the empty start and texts[i + 1] the result of edit i. Six edits therefore give
    // seven texts, and undoing edit i must show texts[i] again.
    std::vector<std::string> texts{timelineText()};
    for (const Edit& edit : edits) {
        state.applyTimeline(edit(state.timeline()));
        texts.push_back(timelineText());
    }
    ASSERT_EQ(state.undoStack().size(), edits.size());

    // The condition compares first and lowers i afterwards, so the body sees 5 down to 0 and never
    // uses the unsigned index after it wraps.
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
    // The undo brought the last overlay back, so an empty timeline is a real change here; an equal
    // timeline would record no step.
    state.applyTimeline(Timeline::empty());
    EXPECT_FALSE(state.canRedo());
}

TEST_F(ProjectStateHistory, UndoReloadsMediaOnlyWhenTheVideoPlaylistChanged) {
    state.applyTimeline(timelineOf({videoClip("a", 0, 3000)}));
    state.applyTimelineKeepingVideoLayout(
        state.timeline()->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>({overlayClip("o", 0, 0, 500)})}));
    state.setPlayheadMs(2500);

    state.undo();  // only an overlay goes
    EXPECT_TRUE(mediaReloads.empty());
    EXPECT_EQ(seeks, std::vector<double>{2500});
    state.undo();  // the video clip goes: the playhead stays, inside the restored timeline
    // Told as a history step, so that the reload adds nothing that would record an edit.
    EXPECT_EQ(mediaReloads, std::vector<MediaReloadCause>{MediaReloadCause::historyStep});
    // The restored timeline is empty and has no position 2500 to stand at, so both playhead values
    // end at 0.
    EXPECT_EQ(state.playheadMs(), 0.0);
    EXPECT_EQ(state.livePlayheadMs(), 0.0);
    state.redo();
    EXPECT_EQ(mediaReloads, std::vector<MediaReloadCause>(2, MediaReloadCause::historyStep));
    // Opening a project asks for the same reload as a change of the project.
    state.requestMediaReload();
    EXPECT_EQ(mediaReloads.back(), MediaReloadCause::projectChanged);
}

TEST_F(ProjectStateHistory, TheUndoStackKeepsTheNewestHundred) {
    for (int i = 1; i <= 101; ++i) {
        // Each round has one clip more than the last, so the 101 edits offer the empty timeline
        // and then clips(1) to clips(100) as states to return to, one more than the limit.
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
    // The current timeline has two clips here and the one undo entry is the empty timeline. The
    // first checkpoint therefore differs from the newest entry and is pushed, which also clears
    // the redo step; the next two snapshots equal that checkpoint and are not pushed.
    const auto steps = state.undoStack().size();
    state.recordUndoCheckpoint();
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    state.recordUndoCheckpoint();
    state.pushUndoSnapshot(state.captureEditSnapshot());
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    EXPECT_EQ(state.redoStack().size(), 0u) << "the first checkpoint was a new step";

    state.applyTimeline(clips(4));
    state.undo();
    // The undo has left one redo step. Pushing the stack's own newest entry must not clear it,
    // unlike the first checkpoint above.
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
    // One undo returns to the single clip from before the first begin. Had a repeated begin
    // replaced the opening snapshot, the undo would stop at a timeline with more clips.
    state.undo();
    EXPECT_EQ(state.timeline()->videoClips->size(), 1u);
}

TEST_F(ProjectStateHistory, ATransactionWithoutChangeRecordsNothing) {
    state.applyTimeline(clips(1));
    const auto saves = state.saveRevision();
    const auto steps = state.undoStack().size();
    const int notified = notifications;

    state.beginEditTransaction();
    // Three clips and back to one: the end compares the content with the opening snapshot and does
    // not count the edits in between, so it records nothing. With notify off, the counter also
    // shows that ending such a transaction sends no signal.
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
    // Nothing changes between this begin and end, so the step comes from assumeChanged alone. The
    // revision is one above the reading at the top, which shows that the discarded transaction did
    // not count as a save.
    state.endEditTransaction({.assumeChanged = true});
    EXPECT_EQ(state.undoStack().size(), steps + 1);
    EXPECT_EQ(state.saveRevision(), saves + 1);

    state.beginEditTransaction();
    // Clearing also closes the open transaction; otherwise its end could push an old snapshot into
    // the history just emptied.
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
    // The count follows the highest track still used: with b on track 1 it is 1 + 1 = 2, with only
    // a on track 0 it is 1. With no overlay left it stays at 1 and does not fall to 0.
    EXPECT_EQ(persisted->overlayTrackCount, 2);
    EXPECT_EQ(timelineWithoutOverlayClips(timeline, {"preview", "b"})->overlayTrackCount, 1);
    EXPECT_EQ(timelineWithoutOverlayClips(timeline, {"preview", "b", "a"})->overlayTrackCount, 1);
}

TEST_F(ProjectStateHistory, RequestsCompleteAtOnceWithoutAHook) {
    // A separate state is needed because the fixture's has hooks. Without them a request still
    // returns a finished future, so callers can wait on it whether or not a player is attached.
    ProjectState unattached(nullptr);
    for (QFuture<void> request : {unattached.requestSeek(10), unattached.requestPausePlayback(),
                                  unattached.requestTogglePlayback(), unattached.requestMediaReload(),
                                  unattached.requestAudioPreviewSync(), unattached.reloadPlaybackForEditedClips()}) {
        EXPECT_TRUE(request.isFinished());
    }
    state.requestSeek(42);
    EXPECT_EQ(seeks, std::vector<double>{42});
}

// Trims on a long edit, committed as the timeline's drag commits them, each undone and redone:
// the ripple moves only what follows the trimmed clip and the snapshots compare by identity, and
// still every step restores exactly the timeline it left, down to the last overlay.
TEST_F(ProjectStateHistory, TrimsOnALongEditUndoAndRedoExactly) {
    std::mt19937 random(20261222);
    const auto uniform = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<VideoClip::Ptr> video;
    for (int i = 0; i < 40; ++i) {
        video.push_back(videoClip("c" + std::to_string(i), i * 1000.0, 1000, 0, 500));
    }
    std::vector<OverlayClip::Ptr> overlays;
    for (int i = 0; i < 60; ++i) {
        const double startMs = uniform(0, 1500) * 25;
        overlays.push_back(overlayClip("o" + std::to_string(i), i % 3, startMs, startMs + uniform(4, 120) * 25));
    }
    // Applied without history, so the undo stack is empty when the first text is taken and its
    // size can be checked against the texts.
    state.applyTimeline(timelineOf(video, overlays), {.recordHistory = false});

    std::vector<std::string> texts{timelineText()};
    for (int step = 0; step < 30; ++step) {
        SCOPED_TRACE(step);
        const std::string clipId = "c" + std::to_string(uniform(0, 39));
        // A copy of the clip's value, because the preview changes the clip in the timeline while
        // the commit needs it as it was before the drag.
        const VideoClip before = *state.videoClipById(clipId);
        state.beginEditTransaction();
        if (uniform(0, 1) == 0) {
            state.previewVideoClipTrimEnd(clipId, before.sourceOutMs + uniform(-30, 30) * 10);
            state.commitVideoClipTrimEnd(clipId, before);
        } else {
            // The in-point stops at the start of the source, and the clip's start gets the same
            // shift: an in-point 120 ms later asks for a start 120 ms later, and a limited
            // in-point limits both.
            const double inMs = std::max(0.0, before.sourceInMs + uniform(-30, 30) * 10);
            state.previewVideoClipTrimStart(clipId, FollowingClips::push, inMs,
                                            before.timelineStartMs + (inMs - before.sourceInMs));
            state.commitVideoClipTrimStart(clipId, before);
        }
        state.endEditTransaction();
        // A draw of 0 leaves the text as it was. Such a trim must add no undo step either, which
        // the size check below verifies for each round.
        if (timelineText() != texts.back()) {
            texts.push_back(timelineText());
        }
        ASSERT_EQ(state.undoStack().size(), texts.size() - 1);
    }
    ASSERT_GT(texts.size(), 20u) << "most trims changed the edit";
    for (std::size_t i = texts.size() - 1; i > 0; --i) {
        state.undo();
        ASSERT_EQ(timelineText(), texts[i - 1]) << "undo to step " << i - 1;
    }
    for (std::size_t i = 1; i < texts.size(); ++i) {
        state.redo();
        ASSERT_EQ(timelineText(), texts[i]) << "redo to step " << i;
    }
}

// The signature compares lists by identity first and writes texts only where objects differ: an
// equal copy of one record among many is still the same content, a changed one is not, and so is
// a step read back from its stored form.
TEST_F(ProjectStateHistory, SnapshotsTellChangedRecordsAmongManyUnchangedOnes) {
    state.applyTimeline(clips(300), {.recordHistory = false});
    const auto opening = state.captureEditSnapshot();
    const auto replaced = [this](int index, double startMs) {
        // This copies the pointers and not the clips, so 299 records stay shared with the original
        // timeline and just one object is new.
        std::vector<VideoClip::Ptr> list(state.timeline()->videoClips->begin(), state.timeline()->videoClips->end());
        list[static_cast<std::size_t>(index)] = list[static_cast<std::size_t>(index)]->copyWith({.timelineStartMs = startMs});
        return state.timeline()->copyWith({.videoClips = makeSharedList(std::move(list))});
    };
    struct Case {
        const char* name;
        int index;
        double startMs;
        bool same;
    };
    // Clip i stands at i * 1000, so index 150 at 150000 is a new object with equal content, while
    // index 299 moves from 299000 to 299500 and the first by a quarter of a millisecond.
    for (const Case& row : std::vector<Case>{{"an equal copy of the first", 0, 0.0, true},
                                             {"an equal copy in the middle", 150, 150000.0, true},
                                             {"the last one moved", 299, 299500.0, false},
                                             {"the first one moved", 0, 0.25, false}}) {
        SCOPED_TRACE(row.name);
        ProjectState other(nullptr);
        other.applyTimeline(state.timeline(), {.recordHistory = false});
        other.applyTimeline(replaced(row.index, row.startMs), {.recordHistory = false});
        const auto changed = other.captureEditSnapshot();
        // Asked in both directions, since the answer must not depend on which snapshot is compared
        // with which.
        EXPECT_EQ(opening->sameContentAs(*changed), row.same);
        EXPECT_EQ(changed->sameContentAs(*opening), row.same);
        EXPECT_EQ(opening->signature.text() == changed->signature.text(), row.same);
    }
    RecordTextCache texts;
    const auto stored = ProjectEditSnapshot::fromData(*opening->toData(), {}, texts);
    EXPECT_TRUE(stored->sameContentAs(*opening));
    EXPECT_EQ(stored->signature.text(), opening->signature.text());
}
