/*
 * Drives a real ProjectState through clip edits (delete, trim, move, split) and checks where
 * clips, overlays and attachments end up. A fixture loads a small timeline, and tests compare
 * start times, removed ids, undo steps and signal counts; whole-timeline checks compare its JSON
 * text. Trims follow a fixed path: previews change only the dragged clip, then a commit receives a
 * copy of the clip from before the drag and settles the rest. Times are milliseconds, and track 0
 * is the main track, which edits keep packed, while upper tracks may have gaps.
 */
#include <gtest/gtest.h>

#include <QFuture>

#include <cmath>
#include <functional>
#include <map>

#include "core/json_write.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"
#include "timeline/model/video_clip_edits.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

class VideoClipEdits : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&state, &ProjectState::changed, [this] { ++notifications; });
        QObject::connect(&state, &ProjectState::rippleCascadeChanged, [this] { ++cascades; });
        ProjectWorkspaceHooks hooks;
        hooks.reloadTimelinePlaylistForEditedClips = [this] {
            ++playbackReloads;
            return QtFuture::makeReadyFuture();
        };
        state.setWorkspaceHooks(hooks);
    }

    void load(std::vector<VideoClip::Ptr> video, std::vector<OverlayClip::Ptr> overlays = {},
              std::vector<AudioClip::Ptr> audio = {},
              std::vector<MediaAsset::Ptr> assets = {mediaAsset("asset-1", 1920, 1080)}) {
        Project project;
        project.assets = makeSharedList(std::move(assets));
        project.timeline = timelineOf(std::move(video), std::move(overlays))
                               ->copyWith({.audioClips = makeSharedList(std::move(audio))});
        state.loadProject(project);
        // Only this counter restarts at a load. cascades and playbackReloads run on through the
        // whole test, so a test that loads several times must expect running totals.
        notifications = 0;
    }

    std::string timelineText() const { return dumpJson(state.timeline()->toJson()); }

    // Null when the id is gone, which is how tests check a removal; startOf() dereferences the
    // result and so needs a clip that exists.
    VideoClip::Ptr clip(const std::string& id) const { return state.videoClipById(id); }
    double startOf(const std::string& id) const { return clip(id)->timelineStartMs; }

    OverlayClip::Ptr overlay(const std::string& id) const {
        for (const auto& item : *state.timeline()->overlayClips) {
            if (item->clipId == id) {
                return item;
            }
        }
        return nullptr;
    }

    ProjectState state{nullptr};
    int notifications = 0;
    int cascades = 0;
    int playbackReloads = 0;
};

// Copies the built clip, because the link has to be set before the clip is shared as an
// AudioClip::Ptr.
AudioClip::Ptr linkedAudio(const std::string& id, double startMs, const std::string& videoClipId) {
    auto clip = std::make_shared<AudioClip>(*audioClip(id, startMs, 1000));
    clip->linkedVideoClipId = videoClipId;
    return clip;
}

}  // namespace

// Main track: a [0, 5000), b [5000, 8000), c [8000, 10000); up covers [9000, 10000) on track 1. b
// is the only clip of asset-2, so deleting it shows the gap, the overlays and the asset list
// changing in one step.
TEST_F(VideoClipEdits, DeletingAMainTrackClipClosesTheGapPrunesItsAssetAndUndoes) {
    load({videoClip("a", 0, 5000, 0, 0, "asset-1"), videoClip("b", 5000, 3000, 0, 0, "asset-2"),
          videoClip("c", 8000, 2000, 0, 0, "asset-1"), videoClip("up", 9000, 1000, 1, 0, "asset-1")},
         {overlayClip("onB", 0, 5500, 7500), overlayClip("onC", 1, 8200, 8800)}, {},
         {mediaAsset("asset-1", 1920, 1080), mediaAsset("asset-2", 1920, 1080)});
    const std::string before = timelineText();

    // The returned list names pruned assets and does not signal success: it is empty for an
    // unknown id, and also for a delete whose asset is still in use, as at the end of this test.
    EXPECT_TRUE(state.deleteVideoClip("nope").empty());
    EXPECT_EQ(timelineText(), before);
    EXPECT_FALSE(state.canUndo());

    // The preview names what the delete will take, and changes nothing.
    EXPECT_EQ(state.previewDeleteCascade("b")->removedOverlayIds, std::vector<std::string>{"onB"});
    EXPECT_EQ(state.previewDeleteCascade("nope"), RippleCascade::empty());
    EXPECT_EQ(timelineText(), before);
    EXPECT_EQ(cascades, 0);

    const auto pruned = state.deleteVideoClip("b");
    ASSERT_EQ(pruned.size(), 1u);
    EXPECT_EQ(pruned[0]->assetId, "asset-2");
    EXPECT_EQ(state.assets()->size(), 1u);
    EXPECT_EQ(clip("b"), nullptr);
    EXPECT_DOUBLE_EQ(startOf("c"), 5000);
    // The 3000 ms gap closes on the main track only. The upper clip keeps its time, although c now
    // ends at 7000, before it starts.
    EXPECT_DOUBLE_EQ(startOf("up"), 9000);
    EXPECT_EQ(overlay("onB"), nullptr);
    EXPECT_DOUBLE_EQ(overlay("onC")->timelineStartMs, 5200);
    EXPECT_EQ(cascades, 1);
    EXPECT_EQ(state.rippleCascade()->summaryText(), "Also removed 1 overlay that only covered the removed footage.");
    // Clip, ripple, overlay and asset pruning form one step, so a single undo must bring back both
    // the timeline and the second asset.
    EXPECT_EQ(state.undoStack().size(), 1u);

    state.undo();
    EXPECT_EQ(timelineText(), before);
    EXPECT_EQ(state.assets()->size(), 2u);
    state.redo();
    EXPECT_EQ(clip("b"), nullptr);
    EXPECT_EQ(state.assets()->size(), 1u);

    // Deleting one of two clips of an asset keeps the asset.
    EXPECT_TRUE(state.deleteVideoClip("c").empty());
}

// u1 is alone on track 1, so deleting it empties that track and u2 drops from track 2 to 1. The
// audio clip linked to u1 goes with it, while the unlinked music stays.
TEST_F(VideoClipEdits, DeletingAnUpperClipMovesNothingAndRenumbersTracks) {
    load({videoClip("a", 0, 5000), videoClip("u1", 1000, 1000, 1), videoClip("u2", 2000, 1000, 2)},
         {overlayClip("over", 0, 1000, 2000)}, {linkedAudio("voice", 1000, "u1"), audioClip("music", 0, 4000)});
    EXPECT_TRUE(state.deleteVideoClip("u1").empty());
    EXPECT_EQ(clip("u2")->trackIndex, 1);
    EXPECT_DOUBLE_EQ(startOf("u2"), 2000);
    EXPECT_DOUBLE_EQ(overlay("over")->timelineStartMs, 1000);
    ASSERT_EQ(state.timeline()->audioClips->size(), 1u);
    EXPECT_EQ(state.timeline()->audioClips->front()->id, "music");
    EXPECT_EQ(state.rippleCascade()->removedAudioClipIds, std::vector<std::string>{"voice"});
}

TEST_F(VideoClipEdits, TrimDragInATransactionIsOneUndoStepAndASubThresholdDragNone) {
    load({videoClip("a", 0, 4000), videoClip("b", 4000, 4000), videoClip("up", 5000, 1000, 1)},
         {overlayClip("onB", 0, 6200, 7200), overlayClip("onUp", 1, 5200, 5800)});
    const std::string before = timelineText();
    // Copied by value before the first preview, because previews change the clip in the state and
    // the commit needs the untouched one to measure against.
    const VideoClip dragStart = *clip("a");

    // A drag that ends 0.3 ms from where it began restores the clip exactly and saves nothing.
    const int64_t saves = state.saveRevision();
    state.beginEditTransaction();
    state.previewVideoClipTrimEnd("a", 3000);
    // a ends at 4000, so this is a change of 0.3 ms. A stored 4000.3 would show up in the text
    // comparison below, so the old end must be put back.
    state.previewVideoClipTrimEnd("a", 4000.3);
    state.commitVideoClipTrimEnd("a", dragStart);
    state.endEditTransaction();
    EXPECT_EQ(timelineText(), before);
    EXPECT_FALSE(state.canUndo());
    EXPECT_EQ(state.saveRevision(), saves);

    // Lengthening a's end by 2000 moves every later clip on every track by 2000; items over the
    // moved main-track footage follow, items over the moved upper clip keep their times.
    state.beginEditTransaction();
    // Three previews, but only the last counts: the commit measures 6000 against the 4000 in
    // dragStart, not against 5200.
    for (double outMs : {4500.0, 5200.0, 6000.0}) {
        state.previewVideoClipTrimEnd("a", outMs);
    }
    EXPECT_DOUBLE_EQ(startOf("b"), 4000) << "previews move no other clip";
    state.commitVideoClipTrimEnd("a", dragStart);
    state.endEditTransaction();
    EXPECT_DOUBLE_EQ(clip("a")->sourceOutMs, 6000);
    EXPECT_DOUBLE_EQ(startOf("b"), 6000);
    // An upper clip does follow here, unlike after a delete on the main track: 5000 + 2000.
    EXPECT_DOUBLE_EQ(startOf("up"), 7000);
    EXPECT_DOUBLE_EQ(overlay("onB")->timelineStartMs, 8200);
    EXPECT_DOUBLE_EQ(overlay("onUp")->timelineStartMs, 5200);
    EXPECT_EQ(state.undoStack().size(), 1u);
    EXPECT_GT(state.saveRevision(), saves);
    // One reload for the one real edit; neither the previews nor the sub-threshold drag asks for
    // any.
    EXPECT_EQ(playbackReloads, 1);

    const std::string after = timelineText();
    state.undo();
    EXPECT_EQ(timelineText(), before);
    state.redo();
    EXPECT_EQ(timelineText(), after);
}

TEST_F(VideoClipEdits, UpperTrackTrimsStopAtNeighboursSourceAndMinimumLength) {
    // Asset of 60 s; "u" uses source [1000, 3000) at [5000, 7000); "next" starts at 8000, "prev" ends at 4000.
    load({videoClip("main", 0, 20000), videoClip("prev", 2000, 2000, 1), videoClip("u", 5000, 2000, 1, 1000),
          videoClip("next", 8000, 1000, 1)});
    const VideoClip u = *clip("u");
    struct Row {
        const char* name;
        bool end;
        double dragMs;
        double inMs, outMs, startMs;
    };
    // The rows hold the limited result. End: 3000 ms are free from 5000 to 8000, so out is 1000 +
    // 3000 = 4000, and at the least 1000 + 50. Start: moving left by 1000 reaches both prev's end
    // at 4000 and source time 0; to the right it stops at in = 3000 - 50 = 2950, which puts the
    // start at 5000 + 1950 = 6950.
    const std::vector<Row> rows{
        {"end stops at the next clip", true, 50000, 1000, 4000, 5000},
        {"end keeps 50 ms", true, 0, 1000, 1050, 5000},
        {"start stops at the previous clip", false, 0, 0, 3000, 4000},
        {"start keeps 50 ms", false, 2990, 2950, 3000, 6950},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        load({videoClip("main", 0, 20000), videoClip("prev", 2000, 2000, 1), videoClip("u", 5000, 2000, 1, 1000),
              videoClip("next", 8000, 1000, 1)});
        if (row.end) {
            state.previewVideoClipTrimEnd("u", row.dragMs);
            state.commitVideoClipTrimEnd("u", u);
        } else {
            // The start moves by as much as the in-point, which keeps the right edge fixed: a drag
            // to 2990 asks for 5000 + 2990 - 1000 = 6990, before the limit brings it to 6950.
            state.previewVideoClipTrimStart("u", FollowingClips::stay, row.dragMs, 5000 + row.dragMs - 1000);
            state.commitVideoClipTrimStart("u", u);
        }
        EXPECT_DOUBLE_EQ(clip("u")->sourceInMs, row.inMs);
        EXPECT_DOUBLE_EQ(clip("u")->sourceOutMs, row.outMs);
        EXPECT_DOUBLE_EQ(startOf("u"), row.startMs);
        EXPECT_DOUBLE_EQ(startOf("next"), 8000);
    }

    // The asset's end bounds an end trim too.
    load({videoClip("main", 0, 20000), videoClip("u", 5000, 2000, 1, 57000)});
    const VideoClip late = *clip("u");
    state.previewVideoClipTrimEnd("u", 90000);
    state.commitVideoClipTrimEnd("u", late);
    EXPECT_DOUBLE_EQ(clip("u")->sourceOutMs, 60000);
}

// b covers [3000, 5000) from source 1000. An in-point of 400 adds 600 ms, which the preview shows
// on the left, at 3000 - 600 = 2400. The commit puts b back at 3000, so the 600 ms come out at its
// end, now 5600.
TEST_F(VideoClipEdits, LengtheningAMainClipAtItsStartPushesFollowersAndGrowsAnchoredOverlays) {
    load({videoClip("a", 0, 3000), videoClip("b", 3000, 2000, 0, 1000), videoClip("up", 4000, 500, 1)},
         {overlayClip("atB", 0, 3000, 4000), overlayClip("inB", 1, 4000, 4500)});
    const VideoClip dragStart = *clip("b");
    state.beginEditTransaction();
    state.previewVideoClipTrimStart("b", FollowingClips::push, 400, 2400);
    state.commitVideoClipTrimStart("b", dragStart);
    state.endEditTransaction();
    EXPECT_DOUBLE_EQ(startOf("b"), 3000);
    EXPECT_DOUBLE_EQ(clip("b")->sourceInMs, 400);
    EXPECT_DOUBLE_EQ(startOf("up"), 4000) << "a clip on another track never overlaps b";
    EXPECT_DOUBLE_EQ(overlay("atB")->timelineStartMs, 3000);
    // atB starts exactly where b starts, so it is anchored there and its end takes up the 600 ms.
    EXPECT_DOUBLE_EQ(overlay("atB")->timelineEndMs, 4600);
    EXPECT_DOUBLE_EQ(overlay("inB")->timelineStartMs, 4000) << "it lies on the upper clip, which stays";
    EXPECT_EQ(state.undoStack().size(), 1u);

    // Shortening it at its start pulls everything after its old end back.
    load({videoClip("a", 0, 3000), videoClip("b", 3000, 2000), videoClip("c", 5000, 1000)});
    const VideoClip shorten = *clip("b");
    // The preview moves the left edge to 3500. The commit closes that gap by returning b to 3000,
    // now 1500 long, so c follows from 5000 to 4500.
    state.previewVideoClipTrimStart("b", FollowingClips::stay, 500, 3500);
    state.commitVideoClipTrimStart("b", shorten);
    EXPECT_DOUBLE_EQ(startOf("b"), 3000);
    EXPECT_DOUBLE_EQ(startOf("c"), 4500);
}

TEST_F(VideoClipEdits, AStartTrimPushesOnlyItsOwnTrackSoAnUpperClipTearsNoHole) {
    // An upper clip reaching past the main clip's end used to carry the main track past its own end.
    load({videoClip("a", 0, 5000, 0, 1000), videoClip("b", 5000, 5000), videoClip("u", 4000, 8000, 1),
          videoClip("v", 12500, 1000, 1)});
    const VideoClip dragStart = *clip("a");
    state.previewVideoClipTrimStart("a", FollowingClips::push, 0, -1000);
    EXPECT_DOUBLE_EQ(startOf("b"), 5000) << "the preview grows a to the left, over nothing";
    state.commitVideoClipTrimStart("a", dragStart);
    EXPECT_DOUBLE_EQ(startOf("a"), 0);
    EXPECT_DOUBLE_EQ(clip("a")->durationMs(), 6000);
    EXPECT_DOUBLE_EQ(startOf("b"), 6000) << "pushed by the extension: the main track stays whole";
    EXPECT_DOUBLE_EQ(startOf("u"), 4000);
    EXPECT_DOUBLE_EQ(startOf("v"), 12500);

    // A push that moves nothing hands back the very list it was given, so the comparison below is
    // one of pointers.
    const VideoClipList same = state.timeline()->videoClips;
    EXPECT_EQ(pushFollowingVideoClips("u", same), same) << "nothing follows u on its track into an overlap";
    // u now ends at 13000. v at 12500 moves by 500 and then ends at 14000, so w moves by 1000,
    // from 13000 to 14000: the push passes along the track, each clip moving only by its own
    // overlap.
    const VideoClipList grown = makeSharedList(std::vector<VideoClip::Ptr>{
        clip("a"), clip("b"), videoClip("u", 4000, 9000, 1), clip("v"), videoClip("w", 13000, 500, 1)});
    const VideoClipList pushed = pushFollowingVideoClips("u", grown);
    EXPECT_DOUBLE_EQ((*pushed)[1]->timelineStartMs, 6000) << "the main track is not u's track";
    EXPECT_DOUBLE_EQ((*pushed)[3]->timelineStartMs, 13000);
    EXPECT_DOUBLE_EQ((*pushed)[4]->timelineStartMs, 14000) << "only as far as the clip before it ends";
}

// A refused move returns false and leaves no undo step: the only main clip may not leave track 0,
// and an unknown id or a NaN time is turned down.
TEST_F(VideoClipEdits, MovesKeepTheLastMainClipAndPackTheMainTrack) {
    load({videoClip("only", 0, 3000)});
    EXPECT_FALSE(state.moveVideoClip("only", 1, 0));
    EXPECT_FALSE(state.moveVideoClip("nope", 0, 0));
    EXPECT_FALSE(state.canUndo());

    load({videoClip("a", 0, 3000), videoClip("b", 3000, 2000), videoClip("c", 5000, 1000)});
    EXPECT_FALSE(state.moveVideoClip("a", 0, std::nan("")));
    EXPECT_TRUE(state.moveVideoClip("a", 1, 100));
    EXPECT_EQ(clip("a")->trackIndex, 1);
    EXPECT_DOUBLE_EQ(startOf("b"), 0);
    EXPECT_DOUBLE_EQ(startOf("c"), 2000);
    EXPECT_EQ(playbackReloads, 1);
    EXPECT_EQ(state.undoStack().size(), 1u);

    // On the main track a move reorders: dropped after c, b goes last.
    EXPECT_TRUE(state.moveVideoClip("b", 0, 2500));
    // b [0, 2000) was dropped at 2500, past the start of c [2000, 3000). That time only picks the
    // order; packing then sets the starts, so b lands at 1000 and not at 2500.
    EXPECT_DOUBLE_EQ(startOf("c"), 0);
    EXPECT_DOUBLE_EQ(startOf("b"), 1000);
}

// On track 1 the taken ranges are [1000, 3000) and [4000, 4500), so a 1000 ms clip can start at 0,
// at 3000, or anywhere from 4500 on.
TEST_F(VideoClipEdits, FreeSlotTakesTheNearestFreeStartEarlierOnTies) {
    load({videoClip("main", 0, 10000), videoClip("block", 1000, 2000, 1), videoClip("block2", 4000, 500, 1)});
    const auto probe = videoClip("probe", 0, 1000, 1);
    // 0 and 3000 are both 1500 away; the earlier wins.
    EXPECT_DOUBLE_EQ(state.freeSlotStartMs(*probe, 1, 1500), 0);
    EXPECT_DOUBLE_EQ(state.freeSlotStartMs(*probe, 1, 2900), 3000);
    // 3000 is 800 away and 4500 only 700.
    EXPECT_DOUBLE_EQ(state.freeSlotStartMs(*probe, 1, 3800), 4500);
    EXPECT_DOUBLE_EQ(state.freeSlotStartMs(*probe, 2, 1500), 1500);
    EXPECT_DOUBLE_EQ(state.freeSlotStartMs(*probe, 1, -50), 0);
}

// The clip covers [2000, 12000). A cut at 50 or at 9950 leaves exactly 50 ms on one side, which is
// not enough, while 50.5 is.
TEST_F(VideoClipEdits, SplitsNeedMoreThan50MsOnEachSide) {
    struct Row {
        double cutMs;
        bool splits;
    };
    for (const Row row : {Row{50, false}, Row{50.5, true}, Row{9950, false}, Row{std::nan(""), false}}) {
        SCOPED_TRACE(row.cutMs);
        load({videoClip("a", 2000, 10000)});
        state.splitVideoClip(*clip("a"), 2000 + row.cutMs);
        ASSERT_EQ(state.timeline()->videoClips->size(), row.splits ? 2u : 1u);
        // A refused split must leave no undo step. The 9950 row comes after one that did split, so
        // it also relies on load() emptying the undo history.
        EXPECT_EQ(state.canUndo(), row.splits);
        if (row.splits) {
            const auto& right = state.timeline()->videoClips->back();
            EXPECT_NE(right->clipId, "a");
            EXPECT_DOUBLE_EQ(right->timelineStartMs, 2000 + row.cutMs);
            EXPECT_DOUBLE_EQ(right->sourceInMs, row.cutMs);
            EXPECT_DOUBLE_EQ(clip("a")->sourceOutMs, row.cutMs);
            EXPECT_DOUBLE_EQ(startOf("a"), 2000);
        }
    }
}

TEST_F(VideoClipEdits, TransitionsFollowTheSideOfTheSplitTheyTouch) {
    // p [0, 2000) -> a [2000, 6000) -> n [6000, 8000), crossfades of 1000 ms at both cuts.
    struct Row {
        const char* name;
        double splitMs;
        // For a fade-in, which has no outgoing clip, the map holds the incoming one. A transition
        // missing from the map is expected to be dropped.
        std::map<std::string, std::string> outgoing;  // transition id -> outgoing clip ("right" = the new part)
    };
    // A split at 5600 leaves a right part of 400 ms, and one at 2400 a left part of 400 ms, too
    // short for the 1000 ms crossfade on that side. The fades that touch a single clip stay even
    // there.
    const std::vector<Row> rows{
        {"middle", 4000, {{"into", "p"}, {"outOf", "right"}, {"fadeOut", "right"}, {"fadeIn", "a"}}},
        {"near the end drops the crossfade out", 5600, {{"into", "p"}, {"fadeOut", "right"}, {"fadeIn", "a"}}},
        {"near the start drops the crossfade in", 2400, {{"outOf", "right"}, {"fadeOut", "right"}, {"fadeIn", "a"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        load({videoClip("p", 0, 2000), videoClip("a", 2000, 4000), videoClip("n", 6000, 2000)});
        const auto second = [](const std::string& id, TimelineTransitionKind kind, std::optional<std::string> from,
                               std::optional<std::string> to) {
            return transition(id, kind, std::move(from), std::move(to))->copyWith({.durationMs = 1000});
        };
        state.applyTimeline(
            state.timeline()->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>(
                                            {second("into", TimelineTransitionKind::crossDissolve, "p", "a"),
                                             second("outOf", TimelineTransitionKind::crossDissolve, "a", "n"),
                                             second("fadeOut", TimelineTransitionKind::fadeOut, "a", std::nullopt),
                                             second("fadeIn", TimelineTransitionKind::fadeIn, std::nullopt, "a")})}));
        state.splitVideoClip(*clip("a"), row.splitMs);
        // The split appends the new part to the end of the clip list, after n, although it comes
        // before n in time. List order is therefore not time order here.
        const std::string rightId = state.timeline()->videoClips->back()->clipId;
        std::map<std::string, std::string> outgoing;
        for (const auto& t : *state.timeline()->transitions) {
            outgoing[t->transitionId] =
                t->outgoingClipId == rightId ? "right" : t->outgoingClipId.value_or(t->incomingClipId.value_or(""));
        }
        EXPECT_EQ(outgoing, row.outgoing);
    }
}

TEST(VideoClipSplit, AttachmentsAreCutAtTheSplit) {
    auto clip = std::make_shared<VideoClip>(*videoClip("a", 0, 10000));
    // 360 keyframes at 1000, 4999.7 and 8000 (yaw 0, -, 80): the one 0.3 ms from the cut goes.
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (const auto& [timeMs, yaw] : std::vector<std::pair<double, double>>{{1000, 0}, {4999.7, 50}, {8000, 80}}) {
        SphericalViewport view;
        view.yawDeg = yaw;
        keyframes.push_back(std::make_shared<const ReframeKeyframe>(ReframeKeyframe{timeMs, view, "linear", false}));
    }
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->keyframes = makeSharedList(keyframes);
    const auto [left360, right360] = splitInsta360ReframeAt(settings, 5000);
    // Left keeps 1000 and gains the cut; right gains the cut and keeps 8000. With 4999.7 kept as
    // well, left would hold two keyframes at almost the same time.
    ASSERT_EQ(left360->keyframes->size(), 2u);
    ASSERT_EQ(right360->keyframes->size(), 2u);
    // Both halves share one keyframe object at the cut, so the view cannot differ between them
    // there.
    EXPECT_EQ(left360->keyframes->back(), right360->keyframes->front());
    EXPECT_DOUBLE_EQ(left360->keyframes->back()->sourceTimeMs, 5000);
    EXPECT_EQ(left360->defaultViewport, left360->keyframes->back()->viewport);
    EXPECT_EQ(right360->defaultViewport, left360->defaultViewport);

    // A flat keyframe 30 ms before the cut stands for the cut on the left only.
    FlatClipReframeSettings flat;
    flat.keyframes = {{1000, {}, "smooth", false}, {4970, {{0.1, 0.1, 0.5, 0.5}, 0}, "smooth", false}};
    clip->flatReframe = flat;
    const auto [leftFlat, rightFlat] = splitFlatReframeAtCut(*clip, 5000);
    // 4970 is near enough that left gets no extra keyframe at 5000. Right has no original keyframe
    // after the cut, so it holds just the new one.
    ASSERT_EQ(leftFlat->keyframes.size(), 2u);
    ASSERT_EQ(rightFlat->keyframes.size(), 1u);
    EXPECT_DOUBLE_EQ(rightFlat->keyframes[0].sourceTimeMs, 5000);

    // A binding across the cut becomes two with the same id; the right one's GPS start advances
    // as far as its video start.
    auto binding = std::make_shared<ExternalTelemetryBinding>();
    binding->bindingId = "bind";
    binding->videoSourceInMs = 2000;
    binding->videoSourceOutMs = 9000;
    binding->gpsSourceInMs = 100000;
    binding->gpsSourceOutMs = 107000;
    clip->externalTelemetryBindings = makeSharedList<ExternalTelemetryBinding::Ptr>({binding});
    // The cut lies 3000 ms into the binding's video range, so the GPS range is cut at 100000 +
    // 3000 = 103000, where the two halves meet.
    const auto [leftBindings, rightBindings] = splitTelemetryBindingsAt(*clip, 5000);
    ASSERT_EQ(leftBindings->size(), 1u);
    ASSERT_EQ(rightBindings->size(), 1u);
    EXPECT_DOUBLE_EQ(leftBindings->front()->videoSourceOutMs, 5000);
    EXPECT_DOUBLE_EQ(leftBindings->front()->gpsSourceOutMs, 103000);
    EXPECT_EQ(rightBindings->front()->bindingId, "bind");
    EXPECT_DOUBLE_EQ(rightBindings->front()->videoSourceInMs, 5000);
    EXPECT_DOUBLE_EQ(rightBindings->front()->gpsSourceInMs, 103000);
    EXPECT_DOUBLE_EQ(rightBindings->front()->gpsSourceOutMs, 107000);
}

// Leaving b out of the clip list takes the overlay above it along. Both calls yield the same
// cascade, and a listener must hear of each, so the second may not be suppressed as unchanged.
TEST_F(VideoClipEdits, EveryNonEmptyCascadeIsPublishedEvenWhenEqual) {
    load({videoClip("a", 0, 3000), videoClip("b", 3000, 3000)}, {overlayClip("onB", 0, 3500, 4500)});
    const auto newClips = makeSharedList<VideoClip::Ptr>({clip("a")});
    state.applyRippleToTimeline(newClips);
    state.applyRippleToTimeline(newClips);
    EXPECT_EQ(cascades, 2);
    // The timeline's own clips remove nothing. An empty cascade is not published, and the last
    // real one stays readable.
    state.applyRippleToTimeline(state.timeline()->videoClips);
    EXPECT_EQ(cascades, 2);
    EXPECT_EQ(state.rippleCascade()->removedOverlayIds, std::vector<std::string>{"onB"});
}

// An edit that shortens the timeline never leaves the playhead past the new end, over nothing;
// one that keeps the playhead's place inside the timeline leaves it where it was.
TEST_F(VideoClipEdits, APlayheadPastTheShortenedTimelineComesToItsEnd) {
    struct Case {
        const char* name;
        bool withUpperClip;  // "up" on track 1 over [6000, 9000), which then ends the timeline
        double playheadMs;
        std::function<void(ProjectState&)> edit;
        double expectedMs;
    };
    // Trimming 1000 off b's 4000 ms ends the timeline at 7000, so a playhead at 7800 is past the
    // end already during the preview. The mid-drag check has 7800 fixed, so the case that uses
    // this edit must start there.
    const auto trimStartOfB = [](ProjectState& project) {
        const VideoClip before = *project.videoClipById("b");
        project.beginEditTransaction();
        project.previewVideoClipTrimStart("b", FollowingClips::stay, 1000, before.timelineStartMs);
        // The gesture's own steps leave the playhead alone: the drag may still come back.
        EXPECT_DOUBLE_EQ(project.playheadMs(), 7800) << "mid-drag";
        project.commitVideoClipTrimStart("b", before);
        project.endEditTransaction();
    };
    // a is [0, 4000) and b [4000, 8000). Deleting a pulls b to 0, which ends the timeline at 4000,
    // just as deleting b does. When every clip goes, the playhead steps from 5000 to 4000 with b
    // and to 0 with a.
    const Case cases[] = {
        {"deleting the clip that ends the timeline", false, 7000, [](ProjectState& p) { p.deleteVideoClip("b"); },
         4000},
        {"deleting an earlier clip pulls the end in", false, 7500, [](ProjectState& p) { p.deleteVideoClip("a"); },
         4000},
        {"a playhead still inside stays", false, 3000, [](ProjectState& p) { p.deleteVideoClip("b"); }, 3000},
        {"the last clip's left edge trimmed in", false, 7800, trimStartOfB, 7000},
        {"the upper clip that ended the timeline deleted", true, 8500,
         [](ProjectState& p) { p.deleteVideoClip("up"); }, 8000},
        {"every clip deleted", true, 5000,
         [](ProjectState& p) {
             p.deleteVideoClip("up");
             p.deleteVideoClip("b");
             p.deleteVideoClip("a");
         },
         0},
    };
    for (const Case& c : cases) {
        std::vector<VideoClip::Ptr> clips{videoClip("a", 0, 4000), videoClip("b", 4000, 4000)};
        if (c.withUpperClip) clips.push_back(videoClip("up", 6000, 3000, 1));
        load(clips);
        state.setPlayheadMs(c.playheadMs);
        c.edit(state);
        EXPECT_DOUBLE_EQ(state.playheadMs(), c.expectedMs) << c.name;
        EXPECT_DOUBLE_EQ(state.livePlayheadMs(), c.expectedMs) << c.name;
    }

    // Undo brings the clip back; the playhead stays where the edit left it.
    load({videoClip("a", 0, 4000), videoClip("b", 4000, 4000)});
    state.setPlayheadMs(7000);
    state.deleteVideoClip("b");
    state.undo();
    EXPECT_NE(clip("b"), nullptr);
    // 4000 and not the 7000 from before the delete: undo does not restore the playhead.
    EXPECT_DOUBLE_EQ(state.playheadMs(), 4000);
}
