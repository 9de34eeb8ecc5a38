/*
 * Checks the ProjectState operations behind a timeline panel: splitting clips, selecting one thing
 * at a time, finding touching clips and hiding overlay rows. The split tests load a project, cut
 * at a timeline time, and compare both halves, the new selection and the state after undo. A
 * refused cut must return false and leave timeline and history untouched. The last two tests use a
 * bare state with an applied timeline and count change notifications, since a needless or missing
 * one would not show in the values.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "editors/model/stopwatch_marker_at_playhead.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/cut_target.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Comparisons with this value are false, so a margin check has to be built so that a false
// comparison refuses the cut.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class Splits : public ::testing::Test {
protected:
    // Puts all audio clips on the single track "track-1" and gives an empty history, which the
    // canUndo checks depend on.
    void load(std::vector<VideoClip::Ptr> video, std::vector<OverlayClip::Ptr> overlays = {},
              std::vector<AudioClip::Ptr> audio = {}) {
        auto track = std::make_shared<AudioTrack>();
        track->id = "track-1";
        track->name = "Audio 1";
        Project project;
        project.projectId = "splits";
        // The timeline builder takes only video and overlay clips, so the audio lists are added
        // through copyWith.
        project.timeline = timelineOf(std::move(video), std::move(overlays))
                               ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({track}),
                                           .audioClips = makeSharedList(std::move(audio))});
        state.loadProject(project);
    }

    OverlayClip::Ptr overlay(const std::string& id) const { return overlayClipWithId(*state.timeline(), id); }

    ProjectState state{nullptr};
};

// Both sides of an audio cut must be longer than 50 ms. For a clip of 1,000 ms this refuses 50 and
// 950 and accepts 51.
TEST_F(Splits, AudioClipAtFiftyOneMillisecondsAndUndo) {
    auto faded = std::make_shared<AudioClip>(*audioClip("a", 0, 1000));
    faded->fadeInMs = 100;
    faded->fadeOutMs = 200;
    faded->sourceStartMs = 300;
    load({videoClip("v", 0, 5000)}, {}, {faded});
    state.selectVideoClip("v");
    // Kept so that the check after the refused cuts can compare pointers: the timeline must be the
    // same object, not an equal copy.
    const auto timelineBefore = state.timeline();

    // The two margin limits, the clip's end, a time before its start and a value that is no
    // number.
    for (const double refused : {50.0, 950.0, 1000.0, -1.0, kNaN}) {
        EXPECT_FALSE(state.splitAudioClip("a", refused)) << refused;
    }
    EXPECT_FALSE(state.splitAudioClip("missing", 500));
    EXPECT_EQ(state.timeline(), timelineBefore);
    EXPECT_FALSE(state.canUndo());

    ASSERT_TRUE(state.splitAudioClip("a", 51));
    // Refers into the current timeline, so it is read only before the undo below. After that the
    // test fetches the list again.
    const auto& clips = *state.timeline()->audioClips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0]->id, "a");
    EXPECT_DOUBLE_EQ(clips[0]->durationMs, 51);
    EXPECT_EQ(clips[0]->fadeInMs, 100);
    const AudioClip& right = *clips[1];
    EXPECT_DOUBLE_EQ(right.timelineStartMs, 51);
    EXPECT_DOUBLE_EQ(right.durationMs, 949);
    // The source position moves with the cut, 300 + 51 = 351, so the tail goes on with the sound
    // exactly where the head stops.
    EXPECT_DOUBLE_EQ(right.sourceStartMs, 351);
    // The cut lies in the middle of the sound, so a fade-in on the tail would make an audible dip.
    // The fade-out belongs to the original end and goes with the tail.
    EXPECT_EQ(right.fadeInMs, 0);
    EXPECT_EQ(right.fadeOutMs, 200);
    EXPECT_EQ(right.trackId, "track-1") << "the tail overlaps nothing: same track";
    // The new right half becomes the selection and brings its track with it, replacing the
    // selected video clip.
    EXPECT_EQ(state.selectedAudioClipId(), right.id);
    EXPECT_EQ(state.selectedAudioTrackId(), "track-1");
    EXPECT_FALSE(state.selectedClipId());

    state.undo();
    ASSERT_EQ(state.timeline()->audioClips->size(), 1u);
    EXPECT_DOUBLE_EQ(state.timeline()->audioClips->front()->durationMs, 1000);
    EXPECT_EQ(state.selectedClipId(), "v") << "undo brings back the selection the split replaced";
    EXPECT_FALSE(state.selectedAudioClipId());
}

// Text needs 1,000 ms on each side and a gauge more than 50 ms. For 3,000 ms clips this allows a
// text cut from 1,001 to 1,999 and a gauge cut from 51 to 2,949.
TEST_F(Splits, OverlayMarginsByKind) {
    auto text = std::make_shared<OverlayClip>(*overlayClip("text", 0, 0, 3000, "textOverlay"));
    text->text = TextOverlayData::defaultOverlay();
    struct Case {
        OverlayClip::Ptr clip;
        double timeMs;
        bool splits;
    };
    // Each limit appears twice, once refused and once one millisecond inside, so a change from a
    // strict to a non-strict comparison fails here.
    const Case cases[] = {
        {text, 1000, false},
        {text, 1001, true},
        {text, 1999, true},
        {text, 2000, false},
        {overlayClip("gauge", 0, 0, 3000), 50, false},
        {overlayClip("gauge", 0, 0, 3000), 51, true},
        {overlayClip("gauge", 0, 0, 3000), 2949, true},
        {overlayClip("gauge", 0, 0, 3000), 2950, false},
        {overlayClip("gauge", 0, 0, 3000), kNaN, false},
    };
    for (const Case& c : cases) {
        // Reloading gives each row an uncut clip and no history, so canUndo tells about this one
        // cut only.
        load({videoClip("v", 0, 5000)}, {c.clip});
        EXPECT_EQ(state.splitOverlayClip(c.clip->clipId, c.timeMs), c.splits) << c.clip->clipId << " " << c.timeMs;
        EXPECT_EQ(state.timeline()->overlayClips->size(), c.splits ? 2u : 1u);
        EXPECT_EQ(state.canUndo(), c.splits);
    }
}

// Marker times count from the clip's start. The tail starts later, so its markers must be shifted
// back for the stopwatch to show the same time at the same moment of the video.
TEST_F(Splits, StopwatchMarkersKeepTheirTimesAndUndoRestoresTheSelection) {
    auto stopwatch = std::make_shared<OverlayClip>(*overlayClip("watch", 0, 1000, 5000, "stopwatch"));
    stopwatch->stopwatch = std::make_shared<const StopwatchOverlayData>()->copyWith(
        {.markers = std::vector<StopwatchMarker>{{500, StopwatchAction::start}, {3000, StopwatchAction::stop}}});
    load({videoClip("v", 0, 6000)}, {stopwatch, overlayClip("other", 1, 0, 6000)});
    // Selects a clip that is not the one being cut, so the undo check can tell a restored
    // selection from a merely kept one.
    state.selectOverlayClip("other");

    ASSERT_TRUE(state.splitOverlayClip("watch", 2000));
    const auto& clips = *state.timeline()->overlayClips;
    const OverlayClip::Ptr left = overlay("watch");
    // The new half is appended to the list, after "other", and not inserted next to the clip it
    // came from.
    const OverlayClip::Ptr right = clips.back();
    EXPECT_DOUBLE_EQ(left->timelineEndMs, 2000);
    // The head keeps its start, so its markers stay as they were, even the stop at 3,000 that now
    // lies beyond its end.
    EXPECT_EQ(left->stopwatch->markers()[0].timeMs, 500);
    EXPECT_DOUBLE_EQ(right->timelineStartMs, 2000);
    EXPECT_DOUBLE_EQ(right->timelineEndMs, 5000);
    EXPECT_EQ(right->trackIndex, 0);
    // Clip-relative: 1,000 + 500 and 1,000 + 3,000 from the new start at 2,000.
    EXPECT_EQ(right->stopwatch->markers()[0].timeMs, -500);
    // A marker may lie before the clip: the start at -500 has to be kept, because without it the
    // tail would not know that the stopwatch is already running.
    EXPECT_EQ(right->stopwatch->markers()[1].timeMs, 2000);
    EXPECT_EQ(state.selectedOverlayClipId(), right->clipId);

    state.undo();
    EXPECT_EQ(state.timeline()->overlayClips->size(), 2u);
    EXPECT_EQ(state.selectedOverlayClipId(), "other");
}

TEST_F(Splits, AiPreviewClipSplitsWithoutHistory) {
    load({videoClip("v", 0, 60000)});
    const auto preview = state.addAiTextPreviewOverlay(TextOverlayData::defaultOverlay(), "draft", 0);
    ASSERT_TRUE(preview);
    const int64_t saves = state.saveRevision();
    // The middle leaves equal room on both sides, which keeps the cut clear of the text margin.
    const double middle = (preview->timelineStartMs + preview->timelineEndMs) / 2;
    ASSERT_TRUE(state.splitOverlayClip(preview->clipId, middle));
    const OverlayClip::Ptr right = state.timeline()->overlayClips->back();
    // The tail must be marked as a preview too, or half of an uncommitted draft would count as a
    // lasting clip and be saved.
    EXPECT_TRUE(state.isAiPreviewOverlayClip(right->clipId));
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.saveRevision(), saves);
}

// applySplit must pass on the project's own answer. The panel's earlier check can be more
// generous, and the clip in the target can be out of date by the time the cut is made.
TEST_F(Splits, ApplySplitReportsWhatTheProjectDid) {
    auto text = std::make_shared<OverlayClip>(*overlayClip("text", 0, 0, 3000, "textOverlay"));
    text->text = TextOverlayData::defaultOverlay();
    load({videoClip("v", 0, 5000, 0, 1000)}, {text}, {audioClip("a", 0, 1000)});

    // The panel allows a text cut 500 ms in; the project keeps 1,000 ms on each side.
    ASSERT_TRUE(canSplitTarget(CutTarget{CutOverlayTarget{text}}, 500));
    // The panel said yes to this cut a moment ago, so a true result here would claim a split that
    // never happened.
    EXPECT_FALSE(applySplit(state, CutOverlayTarget{text}, 500));
    EXPECT_FALSE(applySplit(state, CutAudioTarget{audioClip("a", 0, 1000)}, 50)) << "too near the start";
    EXPECT_FALSE(applySplit(state, CutVideoTarget{videoClip("gone", 0, 5000)}, 2000)) << "no such clip any more";
    EXPECT_FALSE(state.canUndo());

    // Held on purpose across the first cut: afterwards this object still describes a clip of 5,000
    // ms while the project's "v" ends at 2,000.
    const VideoClip::Ptr video = state.videoClipById("v");
    EXPECT_TRUE(applySplit(state, CutVideoTarget{video}, 2000));
    EXPECT_EQ(state.timeline()->videoClips->size(), 2u);
    EXPECT_FALSE(state.splitVideoClip(*state.videoClipById("v"), 30)) << "within 50 ms of the source in-point";
    // 3,000 lies inside the stale clip in the target but outside the stored one, so the limits
    // must come from the project, found by id.
    EXPECT_FALSE(applySplit(state, CutVideoTarget{video}, 3000)) << "the clip now ends at 2,000";
    EXPECT_TRUE(applySplit(state, CutAudioTarget{state.audioClipById("a")}, 500));
}

// Video, overlay, GPS, audio clip and transition selections exclude each other. The selected audio
// track stands apart and survives changes of the others.
TEST(Selections, EachKindClearsTheOthersAndKeepsTheAudioTrack) {
    ProjectState state{nullptr};
    auto track = std::make_shared<AudioTrack>();
    track->id = "t1";
    auto other = std::make_shared<AudioTrack>();
    other->id = "t2";
    state.applyTimeline(
        timelineOf({videoClip("v", 0, 1000), videoClip("w", 1000, 1000)}, {overlayClip("o", 0, 0, 500)})
            ->copyWith({.gpsStagingClips = makeSharedList<GpsStagingClip::Ptr>({stagingClip("g", "gps", 0, 0, 500)}),
                        .audioTracks = makeSharedList<AudioTrack::Ptr>({track, other}),
                        .audioClips = makeSharedList<AudioClip::Ptr>(
                            {audioClip("a", 0, 500, "t1"), audioClip("b", 0, 500, "t2")})}));
    // Counts the changed signal, so that selections without any effect can be told from real ones.
    int notifications = 0;
    QObject::connect(&state, &ProjectState::changed, [&notifications] { ++notifications; });
    // Reads all five exclusive selections at once, so each comparison also proves that the other
    // four are empty. The order is video, overlay, GPS, audio, transition.
    const auto selected = [&state] {
        return std::vector<std::optional<std::string>>{state.selectedClipId(), state.selectedOverlayClipId(),
                                                       state.selectedGpsClipId(), state.selectedAudioClipId(),
                                                       state.selectedTransitionId()};
    };
    const std::optional<std::string> none;

    state.selectAudioTrack("t2");
    state.selectVideoClip("v");
    EXPECT_EQ(selected(), (std::vector{std::optional<std::string>("v"), none, none, none, none}));
    state.selectGpsStagingClip("g");
    EXPECT_EQ(selected(), (std::vector{none, none, std::optional<std::string>("g"), none, none}));
    state.selectTransition("fade");
    EXPECT_EQ(selected(), (std::vector{none, none, none, none, std::optional<std::string>("fade")}));
    EXPECT_EQ(state.selectedAudioTrackId(), "t2") << "the audio track stays";
    state.selectAudioClip("a");
    EXPECT_EQ(selected(), (std::vector{none, none, none, std::optional<std::string>("a"), none}));
    EXPECT_EQ(state.selectedAudioTrackId(), "t1") << "an audio clip brings its track";
    state.selectAudioTrack("t2");
    EXPECT_EQ(state.selectedAudioClipId(), "a") << "a track leaves the clip selected";
    // One notification for each of the six selections so far. Picking audio clip "a" changed both
    // clip and track but still counts once.
    EXPECT_EQ(notifications, 6);

    // Selecting what is selected changes nothing and notifies nobody...
    state.selectAudioClip("a");
    // That neither call notifies also shows that picking the selected clip "a" again does not
    // bring its track "t1" back.
    state.selectAudioTrack("t2");
    state.selectTransition("fade");
    // Of these two calls only the first changes something, which takes the count from 6 to 7.
    state.selectTransition("fade");
    EXPECT_EQ(notifications, 7);
    // ...except a video clip, which also drops a selected transition.
    state.selectVideoClip("w");
    state.selectTransition("fade");
    // The transition was picked after "w", so this call has something to clear and must notify.
    // With the two selections before it the count goes from 7 to 10.
    state.selectVideoClip("w");
    EXPECT_EQ(selected(), (std::vector{std::optional<std::string>("w"), none, none, none, none}));
    EXPECT_EQ(notifications, 10);
    // With no transition left to drop, repeating a video selection is as silent as for the other
    // kinds.
    state.selectVideoClip("w");
    EXPECT_EQ(notifications, 10);
    state.selectAudioClip(std::nullopt);
    EXPECT_EQ(notifications, 10) << "no audio clip was selected";
}

// Clips touch when the gap between them is tiny, here 0.5 ms, and they share a track. Clip "u"
// starts only 0.2 ms from the end of "a", so nothing but its track keeps the two apart.
TEST(PanelLookups, AdjacentClipsAndHiddenRows) {
    ProjectState state{nullptr};
    state.applyTimeline(timelineOf({videoClip("a", 0, 1000), videoClip("b", 1000.5, 1000), videoClip("c", 3000, 1000),
                                    videoClip("u", 999.8, 500, 1)},
                                   {overlayClip("o", 0, 0, 500), overlayClip("p", 1, 0, 500)}));
    // Turns a missing neighbour into a readable word, so a failed comparison prints clip ids
    // instead of pointers.
    const auto idOf = [](const VideoClip::Ptr& clip) { return clip ? clip->clipId : std::string("none"); };
    EXPECT_EQ(idOf(state.nextAdjacentVideoClip(*state.videoClipById("a"))), "b") << "0.5 ms apart still touch";
    EXPECT_EQ(idOf(state.previousAdjacentVideoClip(*state.videoClipById("b"))), "a");
    EXPECT_EQ(idOf(state.nextAdjacentVideoClip(*state.videoClipById("b"))), "none") << "a gap";
    EXPECT_EQ(idOf(state.previousAdjacentVideoClip(*state.videoClipById("u"))), "none") << "other tracks do not count";

    int notifications = 0;
    QObject::connect(&state, &ProjectState::changed, [&notifications] { ++notifications; });
    // Hiding a row is part of what gets saved, so unlike a selection each toggle must raise the
    // save revision.
    const int64_t saves = state.saveRevision();
    state.toggleOverlayTrackHidden(1);
    EXPECT_FALSE(state.isOverlayTrackVisible(1));
    EXPECT_TRUE(state.isOverlayTrackVisible(0));
    state.toggleOverlayTrackHidden(1);
    EXPECT_TRUE(state.isOverlayTrackVisible(1));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(state.saveRevision(), saves + 2);
    // Only the second toggle is taken back, so the row is hidden again and not visible as it was
    // at the start.
    state.undo();
    EXPECT_FALSE(state.isOverlayTrackVisible(1)) << "each toggle is one undo step";
}

}  // namespace
