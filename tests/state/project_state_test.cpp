/*
 * Checks the parts of ProjectState that a user interface listens to: playhead, zoom, previews,
 * names and text overlays, together with the signals each change sends. The fixture counts the
 * general changed signal, while QSignalSpy objects watch the narrower ones. Much of it is about
 * silence: a value that is equal, too close to the old one or unusable must not notify, save or
 * add an undo step. State carries over from one step to the next within a test, so the order of
 * the calls matters. A separate table test covers the recording number taken from camera file
 * names.
 */
#include <gtest/gtest.h>

#include <QFuture>
#include <QSignalSpy>

#include <limits>

#include "project/model/recording_key.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

class ProjectStateTest : public ::testing::Test {
protected:
    // Connected before the test body runs, so the counter also includes changes made while a test
    // sets itself up.
    void SetUp() override {
        QObject::connect(&state, &ProjectState::changed, [this] { ++notifications; });
    }

    // Returns a difference, so earlier notifications do not matter. Only signals delivered before
    // the action returns are counted.
    int notificationsDuring(const std::function<void()>& action) {
        const int before = notifications;
        action();
        return notifications - before;
    }

    ProjectState state{nullptr};
    int notifications = 0;
};

}  // namespace

TEST_F(ProjectStateTest, StartsAsAnUntitledEmptyProject) {
    EXPECT_EQ(state.name(), "Untitled Project");
    EXPECT_EQ(state.projectId().size(), 36u);
    // A second state built on the spot must get a different id, so the id is not a constant.
    EXPECT_NE(ProjectState(nullptr).projectId(), state.projectId());
    EXPECT_TRUE(state.timeline()->isEmpty());
    EXPECT_EQ(state.timeline()->overlayTrackCount, 1);
    EXPECT_EQ(state.canvas(), nullptr);
    EXPECT_EQ(state.timelinePxPerMs(), 0.04);
    EXPECT_FALSE(state.timelineZoomExplicit());
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.resolver().playlistDurationMs(), 0.0);
}

TEST_F(ProjectStateTest, PlayheadMovesOnlyTheLivePlayhead) {
    QSignalSpy live(&state, &ProjectState::livePlayheadMsChanged);
    // A plain playhead move sends only the live playhead signal. The general one stays silent, so
    // its listeners do not run at every playback step.
    EXPECT_EQ(notificationsDuring([&] { state.setPlayheadMs(1200); }), 0);
    EXPECT_EQ(state.livePlayheadMs(), 1200.0);
    EXPECT_EQ(live.count(), 1);

    state.setPlayheadMs(1200.4);  // under 0.5 ms: no move
    EXPECT_EQ(state.playheadMs(), 1200.0);
    EXPECT_EQ(live.count(), 1);
    // Negative times are clamped to 0, for the playhead here and for the preview playhead further
    // down.
    state.setPlayheadMs(-5);
    EXPECT_EQ(state.playheadMs(), 0.0);

    // A set preview playhead is cleared by any playhead move, with a notification.
    EXPECT_EQ(notificationsDuring([&] { state.setPreviewPlayheadMs(300); }), 1);
    // The 0.3 ms step is too small to count as a change of the preview.
    EXPECT_EQ(notificationsDuring([&] { state.setPreviewPlayheadMs(300.3); }), 0);
    // The playhead is at 0, so 0.4 is too small to move it, yet the call still clears the preview
    // playhead. The single notification comes from that clearing.
    EXPECT_EQ(notificationsDuring([&] { state.setPlayheadMs(0.4); }), 1);
    EXPECT_FALSE(state.previewPlayheadMs().has_value());
    EXPECT_EQ(state.playheadMs(), 0.0);

    EXPECT_EQ(notificationsDuring([&] { state.setPreviewPlayheadMs(std::nullopt); }), 0);
    // The preview was unset before, so going to the clamped 0 is a change and notifies.
    EXPECT_EQ(notificationsDuring([&] { state.setPreviewPlayheadMs(-3); }), 1);
    EXPECT_EQ(state.previewPlayheadMs(), 0.0);
}

TEST_F(ProjectStateTest, UnchangedValuesNotifyNobody) {
    QSignalSpy saves(&state, &ProjectState::saveRevisionChanged);
    EXPECT_EQ(notificationsDuring([&] { state.rename("Untitled Project"); }), 0);
    EXPECT_EQ(notificationsDuring([&] { state.setPlaying(false); }), 0);
    EXPECT_EQ(saves.count(), 0);

    // A rename asks for a save but adds no undo step.
    EXPECT_EQ(notificationsDuring([&] { state.rename("Ridge run"); }), 1);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(notificationsDuring([&] { state.setPlaying(true); }), 1);

    EXPECT_EQ(notificationsDuring([&] { state.setTransitionDurationPreview("t1", 800); }), 1);
    // The same preview again is silent, so a drag that repeats its value costs nothing. Passing
    // nullopt for both clears it and notifies once.
    EXPECT_EQ(notificationsDuring([&] { state.setTransitionDurationPreview("t1", 800); }), 0);
    EXPECT_EQ(notificationsDuring([&] { state.setTransitionDurationPreview(std::nullopt, std::nullopt); }), 1);

    QSignalSpy drags(&state, &ProjectState::viewportDragActiveChanged);
    state.setViewportDragActive(true);
    // The second call repeats the value, so only the first sends the signal.
    state.setViewportDragActive(true);
    EXPECT_EQ(drags.count(), 1);

    state.beginScrubbing();
    EXPECT_TRUE(state.scrubbing());
    state.endScrubbing();
    EXPECT_FALSE(state.scrubbing());
}

TEST_F(ProjectStateTest, ZoomIsClampedAndMarkedExplicit) {
    QSignalSpy zooms(&state, &ProjectState::zoomRevisionChanged);
    // A change of 5e-7 from the initial 0.04 is treated as none, so the zoom does not count as
    // explicitly chosen either.
    state.setTimelinePxPerMs(0.04 + 5e-7);
    EXPECT_EQ(zooms.count(), 0);
    EXPECT_FALSE(state.timelineZoomExplicit());

    struct Case {
        double requested, stored;
    };
    // Requests end up between 1e-9 and 2.0: 5 is stored as 2.0, and 0 and -1 as 1e-9, which keeps
    // the scale above zero.
    for (const Case c : {Case{5, 2.0}, Case{0.1, 0.1}, Case{0, 1e-9}, Case{-1, 1e-9}}) {
        // Going back to 0.5 first makes each request a real change, even when two rows in a row
        // store the same value.
        state.setTimelinePxPerMs(0.5);
        state.setTimelinePxPerMs(c.requested);
        EXPECT_EQ(state.timelinePxPerMs(), c.stored) << c.requested;
    }
    EXPECT_TRUE(state.timelineZoomExplicit());
    EXPECT_EQ(state.zoomRevision(), zooms.count());
}

TEST_F(ProjectStateTest, ActiveSampleHoldsTheLastFrameAtAClipEnd) {
    // Clip "a" covers timeline 0 to 1000 and starts 200 ms into its source, so timeline 500 is
    // source 700. Clip "b" covers 3000 to 4000, which leaves a gap between them.
    state.applyTimeline(timelineOf({videoClip("a", 0, 1000, 0, 200), videoClip("b", 3000, 1000)}));
    EXPECT_EQ(state.activeSampleAt(500).sourceTimeMs, 700.0);
    // Just past the end of "a" the sample sticks to the end of its source, 200 + 1000 = 1200. At
    // 1500, well inside the gap, there is no sample.
    const ActiveSample atEnd = state.activeSampleAt(1000.3);
    ASSERT_FALSE(atEnd.isEmpty());
    EXPECT_EQ(atEnd.clip->clipId, "a");
    EXPECT_EQ(atEnd.sourceTimeMs, 1200.0);
    EXPECT_TRUE(state.activeSampleAt(1500).isEmpty());
    // 4000 is exactly the end of "b" and still belongs to it.
    EXPECT_EQ(state.activeSampleAt(4000).clip->clipId, "b");

    state.setPlayheadMs(500);
    state.setPreviewPlayheadMs(3500);
    // The preview playhead at 3500 takes precedence over the playhead at 500.
    EXPECT_EQ(state.activeSampleAtEffectivePlayhead().clip->clipId, "b");
}

TEST_F(ProjectStateTest, OverlayLivePreviewFollowsTheDragAndClearsItself) {
    state.applyTimeline(timelineOf({}, {overlayClip("o", 0, 1000, 2000), overlayClip("p", 0, 3000, 4000)}));
    QSignalSpy revisions(&state, &ProjectState::overlayDragPreviewRevisionChanged);

    state.setOverlayLivePreview("missing", 0, 10);
    // Within 0.3 ms of the clip's own start and end, so this is not a drag yet and no preview
    // begins.
    state.setOverlayLivePreview("o", 1000.3, 2000.2);
    state.setOverlayLivePreview("o", std::numeric_limits<double>::quiet_NaN(), 2600);
    state.setOverlayLivePreview("o", 1600, std::numeric_limits<double>::infinity());
    state.clearOverlayLivePreview();
    EXPECT_EQ(revisions.count(), 0) << "nothing to clear, nothing that is no number";
    EXPECT_FALSE(state.overlayDragPreviewClips().has_value());

    state.setOverlayLivePreview("o", 1600, 2600);
    ASSERT_TRUE(state.overlayDragPreviewClips().has_value());
    // Refers to the list of the current preview, so it is read only before the next preview call.
    const auto& live = **state.overlayDragPreviewClips();
    EXPECT_EQ(live[0]->timelineStartMs, 1600.0);
    EXPECT_EQ(live[0]->timelineEndMs, 2600.0);
    // The same pointer as in the timeline: only the dragged clip is copied for the preview.
    EXPECT_EQ(live[1], state.timeline()->overlayClips->at(1));
    EXPECT_EQ(state.timeline()->overlayClips->at(0)->timelineStartMs, 1000.0) << "the timeline is not edited";

    state.setOverlayLivePreview("o", 1000, 2000);  // back where it started
    EXPECT_FALSE(state.overlayDragPreviewClips().has_value());
    // One revision for the preview and one for its disappearance. The next preview and its
    // clearing add two more, which gives the 4 below.
    EXPECT_EQ(revisions.count(), 2);

    state.setOverlayLivePreview("o", 1200, 2200);
    state.clearOverlayLivePreview();
    EXPECT_FALSE(state.overlayDragPreviewClips().has_value());
    EXPECT_EQ(state.overlayDragPreviewRevision(), 4);
}

TEST_F(ProjectStateTest, OverlayOnlyEditsKeepTheResolvedVideo) {
    state.applyTimeline(timelineOf({videoClip("a", 0, 1000)}));
    // The address is kept, not the contents, so the check below asks for the same segments object
    // and not merely equal segments.
    const auto* segments = &state.resolver().videoSegments();
    state.applyTimelineKeepingVideoLayout(
        state.timeline()->copyWith({.overlayClips = makeSharedList<OverlayClip::Ptr>({overlayClip("o", 3, 0, 500)})}));
    EXPECT_EQ(&state.resolver().videoSegments(), segments);
    EXPECT_EQ(state.timeline()->overlayClips->at(0)->trackIndex, 0) << "overlay rows are still normalised";
    // Keeping the segments must not leave the resolver on the previous timeline.
    EXPECT_EQ(state.resolver().timeline(), state.timeline());
}

TEST(RecordingKey, CameraFileNamesShareTheirRecordingNumber) {
    struct Case {
        const char* path;
        std::optional<std::string> key;
    };
    // The key is the last four digits, so GX010123 and gh020123 share 0123. Letter case, extension
    // and either kind of path separator do not matter. A digit too many, a letter among the digits
    // or a digit in the prefix gives no key.
    const Case cases[] = {
        {"/footage/GX010123.MP4", "0123"}, {"C:\\clips\\gh020123.mp4", "0123"}, {"GOPR0042.MP4", "0042"},
        {"gopr0042.lrv", "0042"},          {"/a/GX0101234.MP4", std::nullopt},  {"VID_20240101.mp4", std::nullopt},
        {"GX01012A.MP4", std::nullopt},    {"1X010123.MP4", std::nullopt},      {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordingKeyOfPath(c.path), c.key) << c.path;
    }
}

TEST_F(ProjectStateTest, OverlayTextEditsRememberTheLastText) {
    const auto textClip = overlayClip("t1", 0, 0, 2000, "textOverlay");
    // Applied without history, so the single undo step expected later can only come from the text
    // edit.
    state.applyTimeline(timelineOf({}, {textClip, overlayClip("speed", 0, 3000, 4000)}),
                        {.persistentEdit = false, .recordHistory = false});
    EXPECT_EQ(state.lastTextOverlayData(), nullptr);
    const OverlayClip::Ptr speedClip = state.timeline()->overlayClips->at(1);
    QSignalSpy saves(&state, &ProjectState::saveRevisionChanged);

    const auto summit = TextOverlayData::defaultOverlay()->copyWith({.content = "Summit"});
    EXPECT_EQ(notificationsDuring([&] { state.updateOverlayText("t1", summit); }), 1);
    EXPECT_EQ(state.timeline()->overlayClips->at(0)->text, summit);
    EXPECT_EQ(state.lastTextOverlayData(), summit);
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(saves.count(), 1);
    EXPECT_EQ(state.timeline()->overlayClips->at(1), speedClip);  // the other clip is untouched

    // An equal text (another object), an unknown clip and a null text change nothing.
    const auto sameWords = TextOverlayData::defaultOverlay()->copyWith({.content = "Summit"});
    const auto other = summit->copyWith({.content = "Valley"});
    // The unknown clip comes with a new text, which shows that a refused edit does not replace the
    // remembered one either.
    for (const auto& [clipId, text] : std::vector<std::pair<std::string, TextOverlayData::Ptr>>{
             {"t1", sameWords}, {"nope", other}, {"t1", nullptr}}) {
        EXPECT_EQ(notificationsDuring([&] { state.updateOverlayText(clipId, text); }), 0) << clipId;
    }
    EXPECT_EQ(state.lastTextOverlayData(), summit);
    EXPECT_EQ(state.timeline()->overlayClips->at(0)->text, summit);
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_EQ(saves.count(), 1);

    // Undo takes the clip's text back but not the remembered look, and neither opening another
    // project nor starting a new one forgets it.
    state.undo();
    EXPECT_EQ(state.timeline()->overlayClips->at(0)->text, nullptr);
    EXPECT_EQ(state.lastTextOverlayData(), summit);
    state.resetToNewProject();
    EXPECT_EQ(state.lastTextOverlayData(), summit);
    Project project;
    project.timeline = timelineOf({}, {textClip});
    state.loadProject(project);
    EXPECT_EQ(state.lastTextOverlayData(), summit);
}
