/*
 * Drives overlay edits through a real ProjectState and checks what reaches the timeline, the undo
 * stack, the selection and the save revision. A test loads a project, which starts it with an
 * empty history, calls the edit methods, then looks clips up again by id to see the stored result
 * rather than the one it passed in. The cases fix how long and where a new clip lands, how trims
 * and moves treat neighbours on the same row, and which calls count as no edit. AI text previews
 * live in the same timeline but must stay out of history and saved data until they are committed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json_write.h"
#include "editors/model/stopwatch_marker_at_playhead.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Fixture with one ProjectState per test. Tests with a case table call load once per row, so a row
// never sees the clips of the row before it.
class OverlayClipEdits : public ::testing::Test {
protected:
    // Replaces the whole project. The undo counts in the tests start from zero after each call, so
    // an expected size of 1 means exactly one edit since the load.
    void load(std::vector<VideoClip::Ptr> video, std::vector<OverlayClip::Ptr> overlays = {}) {
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({mediaAsset("asset-1", 1920, 1080)});
        project.timeline = timelineOf(std::move(video), std::move(overlays));
        state.loadProject(project);
    }

    // Looks in the current timeline on each call, so the result reflects the latest edit, undo or
    // redo. A null result is how the tests see that a clip is gone.
    OverlayClip::Ptr overlay(const std::string& id) const { return overlayClipWithId(*state.timeline(), id); }

    ProjectState state{nullptr};
};

// With no end given, the length depends on the kind of overlay and on the video. A stopwatch at
// 10,000 takes the 80,000 ms left, but with only 40 ms left it falls back to a minute. A gauge at
// 100,000 would end at 160,000 and is cut to the video end at 120,000.
TEST_F(OverlayClipEdits, NewClipLengthsFollowTheVideo) {
    struct Case {
        const char* name;
        double videoMs;  // 0: no video
        std::string overlayId;
        double startMs;
        // Empty asks for the default length. A given end that is too near the start is corrected
        // by kind: text grows to its one-second minimum, while a gauge takes the default minute,
        // so 5,000 to 5,030 becomes 5,000 to 65,000.
        std::optional<double> endMs;
        double expectedStartMs;
        double expectedEndMs;
    };
    // The 20-minute and 2-minute rows belong together: they show that a gauge's default length
    // grows with a long video but is still a minute on a short one.
    const Case cases[] = {
        {"stopwatch runs to the video end", 90000, "stopwatch", 10000, std::nullopt, 10000, 90000},
        {"stopwatch near the video end lasts a minute", 90000, "stopwatch", 89960, std::nullopt, 89960, 149960},
        {"gauge without video", 0, "speedometer", 0, std::nullopt, 0, 60000},
        {"gauge on a 20-minute video", 1200000, "speedometer", 0, std::nullopt, 0, 300000},
        {"gauge on a 2-minute video", 120000, "speedometer", 0, std::nullopt, 0, 60000},
        {"gauge cut at the video end", 120000, "speedometer", 100000, std::nullopt, 100000, 120000},
        {"text of 300 ms lasts a second", 90000, "textOverlay", 5000, 5300, 5000, 6000},
        {"gauge of 30 ms lasts a minute", 90000, "speedometer", 5000, 5030, 5000, 65000},
    };
    // The reload in each round is what lets the undo count be checked against 1 for every row.
    for (const auto& c : cases) {
        load(c.videoMs > 0 ? std::vector{videoClip("v", 0, c.videoMs)} : std::vector<VideoClip::Ptr>{});
        const auto clip = state.addOverlayClip(c.overlayId, nullptr, 0, c.startMs, {.timelineEndMs = c.endMs});
        EXPECT_DOUBLE_EQ(clip->timelineStartMs, c.expectedStartMs) << c.name;
        EXPECT_DOUBLE_EQ(clip->timelineEndMs, c.expectedEndMs) << c.name;
        // Compares pointers, not contents: the returned clip must be the very object stored in the
        // timeline.
        EXPECT_EQ(overlay(clip->clipId), clip) << c.name;
        EXPECT_EQ(state.undoStack().size(), 1u) << c.name;
        // An ordinary add leaves the selection alone, unlike an AI preview, which selects itself.
        EXPECT_FALSE(state.selectedOverlayClipId()) << c.name;
    }
}

// The clips go on rows 0, 1 and 2 although all start at 0, so none of them has to be shifted to a
// free start.
TEST_F(OverlayClipEdits, DefaultsOfStopwatchAndText) {
    load({videoClip("v", 0, 90000)});
    const auto stopwatch = state.addOverlayClip("stopwatch", nullptr, 0, 0);
    EXPECT_EQ(stopwatch->offset, (OverlayOffset{0.06, 0.2}));
    EXPECT_DOUBLE_EQ(stopwatch->size.w, 0.18);
    // Sizes are fractions of the frame, so the 16/9 factor makes the stopwatch square on a 1920 by
    // 1080 picture: 0.18 of 1920 and 0.32 of 1080 are both 345.6 pixels.
    EXPECT_DOUBLE_EQ(stopwatch->size.h, 0.18 * 16 / 9);
    // Stops the test here if the kind-specific data is absent, since the next line dereferences
    // it.
    ASSERT_TRUE(stopwatch->stopwatch);
    EXPECT_EQ(stopwatch->stopwatch->design(), StopwatchDesign::compact);

    const auto text = state.addOverlayClip("textOverlay", nullptr, 1, 0);
    ASSERT_TRUE(text->text);
    EXPECT_EQ(text->text->content(), "Your text");
    EXPECT_EQ(text->offset, (OverlayOffset{0.25, 0.72}));
    EXPECT_EQ(text->size, (OverlaySize{0.5, 0.18}));

    // A later text takes the last look written to a clip, with the default content.
    const auto styled = TextOverlayData::defaultOverlay()->copyWith(
        {.content = "Hello", .presetId = std::optional<std::string>("bold")});
    // This write is what makes the bold preset the remembered look. Its content, "Hello", must not
    // be carried over to the next text clip.
    state.updateOverlayText(text->clipId, styled);
    // The explicit offset has to win over the default of 0.25 and 0.72 seen on the first text.
    const auto next = state.addOverlayClip("textOverlay", nullptr, 2, 0, {.offset = OverlayOffset{0.1, 0.1}});
    EXPECT_EQ(next->text->content(), "Your text");
    EXPECT_EQ(next->text->presetId(), "bold");
    EXPECT_EQ(next->offset, (OverlayOffset{0.1, 0.1}));
}

// Two ways out of a collision: take another row when the caller prefers a free track, or stay on
// the row and shift the start.
TEST_F(OverlayClipEdits, FreeTracksAndFreeStarts) {
    struct Case {
        const char* name;
        std::vector<OverlayClip::Ptr> clips;
        int64_t expectedTrack;
    };
    // The wanted span is 1,000 to 3,000. In the second row of the table it meets "a" and "b",
    // while "c" begins only at 5,000, so row 2 is free. When all existing rows are busy the answer
    // is the next new one.
    const Case cases[] = {
        {"empty list", {}, 0},
        {"tracks 0 and 1 busy",
         {overlayClip("a", 0, 0, 9000), overlayClip("b", 1, 500, 2000), overlayClip("c", 2, 5000, 9000)},
         2},
        {"every track to 3 busy",
         {overlayClip("a", 0, 0, 9000), overlayClip("b", 1, 0, 9000), overlayClip("c", 2, 0, 9000),
          overlayClip("d", 3, 0, 9000)},
         4},
    };
    // The add asks for row 7, yet the first free row counted from 0 is expected, so
    // preferFreeTrack overrides the requested index.
    for (const auto& c : cases) {
        load({videoClip("v", 0, 90000)}, c.clips);
        const auto clip =
            state.addOverlayClip("speedometer", nullptr, 7, 1000, {.timelineEndMs = 3000, .preferFreeTrack = true});
        EXPECT_EQ(clip->trackIndex, c.expectedTrack) << c.name;
    }

    // No video is loaded here, so only the block at 4,000 to 8,000 limits the search.
    load({}, {overlayClip("block", 0, 4000, 8000)});
    // Candidates 0, 5000, 2000, 8000: 2000 and 8000 are equally near, the earlier candidate wins.
    EXPECT_DOUBLE_EQ(state.freeOverlayStartMs("", 0, 2000, 5000), 2000);
    // Naming a clip takes it out of the obstacles, so a clip can be placed over its own old
    // position. The asked start of 5,000 is then free as it stands.
    EXPECT_DOUBLE_EQ(state.freeOverlayStartMs("block", 0, 2000, 5000), 5000);
    // The same search as above, now through the add: the length of 2,000 is kept and the start
    // moves from 5,000 to 2,000, which ends the clip exactly where the block begins.
    const auto added = state.addOverlayClip("speedometer", nullptr, 0, 5000, {.timelineEndMs = 7000});
    EXPECT_DOUBLE_EQ(added->timelineStartMs, 2000);
    EXPECT_DOUBLE_EQ(added->timelineEndMs, 4000);
}

// Over a 2-minute video (a gauge then lasts a minute) a new overlay always lies over the picture:
// the free-start rule holds while its answer lies within the video, a row busy until the video's
// end sends the overlay to the first row free at the asked time, and a time at or after the end
// brings the overlay back to end with the video.
TEST_F(OverlayClipEdits, NewClipsStayOverThePicture) {
    // The case table gives the asked position and the expected landing place. expectedTrack
    // differs from the asked row 0 only where that row offers no usable start within the video.
    struct Case {
        const char* name;
        std::vector<OverlayClip::Ptr> clips;
        std::string overlayId;
        double startMs;
        std::optional<double> endMs;
        bool preferFreeTrack;
        int64_t expectedTrack;
        double expectedStartMs;
        double expectedEndMs;
    };
    // The shifts keep the clip's length. A 20,000 ms gauge asked at 50,000 in front of a row busy
    // from 40,000 goes back to 20,000. Asked at 20,000 on a row busy until 30,000, it goes forward
    // to 30,000. Past the end, the start is the video end less the length: 120,000 - 60,000 =
    // 60,000, or 115,000 for a clip of 5,000 ms.
    const Case cases[] = {
        {"at 0:00 on a row holding a whole-video gauge", {overlayClip("whole", 0, 0, 120000)}, "speedometer", 0,
         std::nullopt, false, 1, 0, 60000},
        {"two rows busy to the end", {overlayClip("a", 0, 0, 120000), overlayClip("b", 1, 30000, 120000)},
         "speedometer", 40000, std::nullopt, false, 2, 40000, 100000},
        {"an earlier free stretch of the row", {overlayClip("late", 0, 40000, 120000)}, "speedometer", 50000, 70000,
         false, 0, 20000, 40000},
        {"a later free stretch inside the video", {overlayClip("early", 0, 0, 30000)}, "speedometer", 20000, 40000,
         false, 0, 30000, 50000},
        {"past the video's end", {}, "speedometer", 150000, std::nullopt, false, 0, 60000, 120000},
        {"at the video's end on the picture", {overlayClip("whole", 0, 0, 120000)}, "speedometer", 120000,
         std::nullopt, true, 1, 60000, 120000},
        {"a stopwatch at the video's end", {}, "stopwatch", 120000, std::nullopt, false, 0, 60000, 120000},
        {"an own end past the video's end", {}, "speedometer", 130000, 135000, false, 0, 115000, 120000},
    };
    for (const auto& c : cases) {
        load({videoClip("v", 0, 120000)}, c.clips);
        const auto clip = state.addOverlayClip(c.overlayId, nullptr, 0, c.startMs,
                                               {.timelineEndMs = c.endMs, .preferFreeTrack = c.preferFreeTrack});
        // The checks below read through the pointer, so a refused add must end the test here.
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->trackIndex, c.expectedTrack) << c.name;
        EXPECT_DOUBLE_EQ(clip->timelineStartMs, c.expectedStartMs) << c.name;
        EXPECT_DOUBLE_EQ(clip->timelineEndMs, c.expectedEndMs) << c.name;
        EXPECT_EQ(overlay(clip->clipId), clip) << c.name;
        // The track count has to cover the row the clip landed on: a clip sent to row 2 needs
        // three tracks.
        EXPECT_EQ(state.timeline()->overlayTrackCount, std::max<int64_t>(c.expectedTrack + 1, 1)) << c.name;
    }
}

// A design change also rescales the clip, and changing back must restore the old size, so
// switching designs to and fro does not make the overlay grow or shrink.
TEST_F(OverlayClipEdits, StopwatchDesignChangesResizeTheStrip) {
    // Copied so that the size can be set to a known square before loading.
    auto clip = std::make_shared<OverlayClip>(*overlayClip("sw", 0, 0, 5000, "stopwatch"));
    clip->size = {0.2, 0.2 * 16 / 9};
    load({videoClip("v", 0, 90000)}, {clip});
    const auto strip = std::make_shared<const StopwatchOverlayData>()->copyWith({.design = StopwatchDesign::strip});
    state.updateStopwatchOverlay("sw", strip, "design");
    // The strip is 1.5 times as wide as the compact design, 0.2 becoming 0.3, and 2.6 times as
    // wide as it is high in pixels: on 1920 by 1080 that is 576 by about 221.5.
    EXPECT_DOUBLE_EQ(overlay("sw")->size.w, 0.3);
    EXPECT_DOUBLE_EQ(overlay("sw")->size.h, 0.3 * 16 / 9 / 2.6);
    state.updateStopwatchOverlay("sw", strip, "design");
    EXPECT_EQ(state.undoStack().size(), 1u) << "the same settings change nothing";
    // Width 0.3 divided by 1.5 gives 0.2 again. The checks below allow a tiny tolerance because
    // the round trip through both factors can lose the last bits of a double.
    state.updateStopwatchOverlay("sw", strip->copyWith({.design = StopwatchDesign::compact}), "design");
    EXPECT_NEAR(overlay("sw")->size.w, 0.2, 1e-12);
    EXPECT_NEAR(overlay("sw")->size.h, 0.2 * 16 / 9, 1e-12);
    // Two real changes give two undo steps, although both pass the same "design" argument.
    EXPECT_EQ(state.undoStack().size(), 2u);
}

// The minimum in these cases is the 1,000 ms of a text clip. A trim that breaks it is widened if
// there is room and dropped as a whole if there is not.
TEST_F(OverlayClipEdits, TrimsKeepTheMinimumOrAreRefused) {
    auto text = std::make_shared<OverlayClip>(*overlayClip("t", 0, 1000, 5000, "textOverlay"));
    text->text = TextOverlayData::defaultOverlay();
    load({videoClip("v", 0, 90000)}, {text, overlayClip("next", 0, 6000, 9000), overlayClip("prev", 0, 0, 500)});
    // An end at 1,400 would leave 400 ms, so it moves out to 2,000, one second after the start at
    // 1,000.
    state.commitOverlayClipTrim("t", std::nullopt, 1400);
    EXPECT_DOUBLE_EQ(overlay("t")->timelineEndMs, 2000);
    // The start stops at the previous clip's end.
    state.commitOverlayClipTrim("t", 100, std::nullopt);
    EXPECT_DOUBLE_EQ(overlay("t")->timelineStartMs, 500);
    // Both corrected trims count as edits, because each changed the clip even though neither used
    // the asked time.
    EXPECT_EQ(state.undoStack().size(), 2u);

    // A next clip closer than the minimum length refuses the trim.
    load({videoClip("v", 0, 90000)}, {text, overlayClip("next", 0, 5300, 9000)});
    // From 4,600 to the next clip at 5,300 there are only 700 ms, less than the 1,000 ms the text
    // needs, so neither edge may move.
    state.commitOverlayClipTrim("t", 4600, std::nullopt);
    EXPECT_DOUBLE_EQ(overlay("t")->timelineStartMs, 1000);
    EXPECT_DOUBLE_EQ(overlay("t")->timelineEndMs, 5000);
    // A refused trim must not leave an empty undo step behind.
    EXPECT_FALSE(state.canUndo());
}

TEST_F(OverlayClipEdits, MovesLandOnFreeStarts) {
    load({videoClip("v", 0, 90000)},
         {overlayClip("a", 0, 0, 2000), overlayClip("b", 1, 3000, 6000), overlayClip("c", 0, 50000, 51000)});
    // At 4,000 on row 1 the 2,000 ms clip would overlap "b", which covers 3,000 to 6,000. Starting
    // at 1,000 would fit in front but is 3,000 away, while 6,000 behind it is only 2,000 away and
    // wins.
    state.moveOverlayClip("a", 4000, 1);
    EXPECT_EQ(overlay("a")->trackIndex, 1);
    EXPECT_DOUBLE_EQ(overlay("a")->timelineStartMs, 6000);
    EXPECT_DOUBLE_EQ(overlay("a")->timelineEndMs, 8000);
    // An empty track keeps the clip on its row, so this asks for the place it already has.
    state.moveOverlayClip("a", 6000, std::nullopt);
    EXPECT_EQ(state.undoStack().size(), 1u) << "an unchanged move is no edit";
    // An unknown id is ignored rather than treated as an error.
    state.moveOverlayClip("missing", 0, 0);
    EXPECT_EQ(state.undoStack().size(), 1u);
}

// NaN compares false with every number, so it can slip through an ordinary range check. Both
// infinities and NaN must be refused by each edit that takes a time.
TEST_F(OverlayClipEdits, ArgumentsThatAreNoNumberChangeNothing) {
    load({videoClip("v", 0, 90000)}, {overlayClip("a", 0, 1000, 3000)});
    // The serialized text is compared instead of single fields, so a bad value written to any
    // saved property of the timeline would show up.
    const std::string before = dumpJson(state.timeline()->toJson());
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        // Adds the value to failure messages, since all three share the same checks.
        SCOPED_TRACE(bad);
        state.commitOverlayClipTrim("a", std::nullopt, bad);
        state.commitOverlayClipTrim("a", bad, std::nullopt);
        state.moveOverlayClip("a", bad, std::nullopt);
        // Adding reports the refusal with a null clip. Trims and moves return nothing to test
        // here, so the unchanged timeline is their evidence.
        EXPECT_EQ(state.addOverlayClip("speedometer", nullptr, 0, bad), nullptr);
        EXPECT_EQ(state.addOverlayClip("speedometer", nullptr, 0, 0, {.timelineEndMs = bad}), nullptr);
        EXPECT_EQ(state.addAiTextPreviewOverlay(nullptr, "k", bad), nullptr);
    }
    EXPECT_EQ(dumpJson(state.timeline()->toJson()), before);
    EXPECT_FALSE(state.canUndo());
}

// Follows one draft through adding, editing, committing, undo and redo. The gauge fills row 0 for
// the whole video, which forces the preview onto row 1.
TEST_F(OverlayClipEdits, AiPreviewIsTransientUntilCommitted) {
    load({videoClip("v", 0, 60000)}, {overlayClip("gauge", 0, 0, 60000)});
    // Baseline for the save revision, which may rise only when the draft is committed.
    const int64_t savedAtLoad = state.saveRevision();
    const auto text = TextOverlayData::defaultOverlay();
    const auto preview = state.addAiTextPreviewOverlay(text, "draft-1", 59000);
    // 500 ms in, 500 ms out and 2 s between, moved back to fit before the video end.
    EXPECT_DOUBLE_EQ(preview->timelineStartMs, 57000);
    EXPECT_DOUBLE_EQ(preview->timelineEndMs, 60000);
    EXPECT_EQ(preview->trackIndex, 1);
    EXPECT_TRUE(state.isAiPreviewOverlayClip(preview->clipId));
    EXPECT_EQ(state.selectedOverlayClipId(), preview->clipId);
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.saveRevision(), savedAtLoad);
    // The live timeline holds the gauge and the preview, but the version meant for saving must
    // leave the preview out.
    EXPECT_EQ(state.persistableTimeline()->overlayClips->size(), 1u);

    const auto edited = text->copyWith({.content = "Draft two"});
    // Needs no clip id: the edit goes to the pending preview, and no undo step is made.
    state.updateAiTextPreview(edited);
    EXPECT_EQ(overlay(preview->clipId)->text->content(), "Draft two");
    EXPECT_FALSE(state.canUndo());

    // A key that does not match the pending draft commits nothing, so a late answer for another
    // draft cannot make this one permanent.
    state.commitAiTextPreview("other-draft", edited);
    EXPECT_TRUE(state.aiPreviewKey());
    const auto saved = edited->copyWith({.sourceAiMediaId = std::optional<std::string>("media-9")});
    // The matching key turns the preview into an ordinary clip under the same clip id, with the
    // data passed here.
    state.commitAiTextPreview("draft-1", saved);
    EXPECT_FALSE(state.aiPreviewKey());
    EXPECT_TRUE(state.aiPreviewClipIds().empty());
    EXPECT_EQ(overlay(preview->clipId)->text->sourceAiMediaId(), "media-9");
    EXPECT_EQ(overlay(preview->clipId)->text->content(), "Draft two");
    // Adding, editing and committing appear in history as one step.
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_GT(state.saveRevision(), savedAtLoad);

    // The state before that step has no preview in it, so undo removes the clip completely instead
    // of bringing the draft back.
    state.undo();
    EXPECT_FALSE(overlay(preview->clipId));
    state.redo();
    ASSERT_TRUE(overlay(preview->clipId));
    // Redo returns a normal clip, not a preview, which is why it now counts among the saved
    // overlays.
    EXPECT_FALSE(state.isAiPreviewOverlayClip(preview->clipId));
    EXPECT_EQ(state.persistableTimeline()->overlayClips->size(), 2u);
}

// Covers three ways for a draft to vanish: replaced by another, removed like any clip, and
// discarded. None may touch the history, and the first two are also checked against the save
// revision.
TEST_F(OverlayClipEdits, DiscardedAndRemovedPreviewsLeaveNoTrace) {
    load({videoClip("v", 0, 60000)});
    const int64_t savedAtLoad = state.saveRevision();
    const auto first = state.addAiTextPreviewOverlay(TextOverlayData::defaultOverlay(), "k", 0);
    const auto second = state.addAiTextPreviewOverlay(TextOverlayData::defaultOverlay(), "k2", 0);
    EXPECT_FALSE(overlay(first->clipId)) << "a new preview replaces the old one";
    // The general remove call has to recognise a preview and clear the pending key too, or the
    // state would still point to a draft whose clip is gone.
    state.removeOverlayClip(second->clipId);
    EXPECT_FALSE(state.aiPreviewKey());
    EXPECT_TRUE(state.timeline()->overlayClips->empty());
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.saveRevision(), savedAtLoad);

    state.addAiTextPreviewOverlay(TextOverlayData::defaultOverlay(), "k3", 0);
    state.discardAiTextPreviews();
    EXPECT_TRUE(state.timeline()->overlayClips->empty());
    // The preview selected itself when added, so discarding it must drop that selection as well.
    EXPECT_FALSE(state.selectedOverlayClipId());
    EXPECT_FALSE(state.canUndo());
}

// The "map" clip sits between the two speedometer clips in the list, so removal has to go by kind
// across rows and not by position.
TEST_F(OverlayClipEdits, RemoveOverlayTakesEveryClipOfItsKind) {
    load({videoClip("v", 0, 60000)},
         {overlayClip("s1", 0, 0, 1000), overlayClip("m", 0, 2000, 3000, "map"), overlayClip("s2", 1, 0, 1000)});
    state.selectOverlayClip("s2");
    state.removeOverlay("speedometer");
    ASSERT_EQ(state.timeline()->overlayClips->size(), 1u);
    EXPECT_EQ(state.timeline()->overlayClips->front()->clipId, "m");
    // The selected clip was among those removed, and a selection must not outlive its clip.
    EXPECT_FALSE(state.selectedOverlayClipId());
    // Nothing of this kind is left, so the second call adds no undo step.
    state.removeOverlay("speedometer");
    EXPECT_EQ(state.undoStack().size(), 1u);
}

}  // namespace
