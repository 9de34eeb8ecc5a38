/*
 * Drives one ProjectState through edits of view keyframes on a 360 clip and of crops on a flat
 * clip, then reads the result back from its timeline. The fixture's load replaces the whole
 * project and can run several times in a test, so undo depths are measured after it. Edits address
 * a keyframe by an explicit time, by the selection or by the playhead, each with some tolerance in
 * milliseconds. The tests fix how near is near enough, which keyframe wins, and which calls must
 * leave both the keyframes and the undo stack alone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "timeline/model/viewport_evaluation.h"
#include "state/model/project_state.h"
#include "support/timeline_builders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// The yaw is stored as given, without normalising, so 190 reaches the edit under test out of
// range.
SphericalViewport yawed(double yawDeg) {
    SphericalViewport view;
    view.yawDeg = yawDeg;
    return view;
}

// A flat clip "f" on the main track and over it, on track 1, a 360 clip "c"; both cover timeline
// and source [0, 10000). The keyframes of "c" at the given times look `time / 100` degrees aside.
class ReframeEdits : public ::testing::Test {
protected:
    // Without flat settings the clip "f" has no flatReframe at all, which is a different case from
    // settings that hold keyframes but are disabled.
    void load(const std::vector<double>& keyframeTimesMs, std::optional<FlatClipReframeSettings> flat = std::nullopt,
              ClipFrameMode flatMode = ClipFrameMode::crop) {
        // The builder's asset is copied because the spherical info has to be set before the asset
        // goes into the project; the clips below are copied for the same reason.
        auto spherical = std::make_shared<MediaAsset>(*mediaAsset("sphere", 5760, 2880));
        spherical->spherical = SphericalAssetInfo{};
        auto settings = std::make_shared<Insta360ClipSettings>();
        std::vector<ReframeKeyframe::Ptr> keyframes;
        for (const double timeMs : keyframeTimesMs) {
            keyframes.push_back(
                std::make_shared<const ReframeKeyframe>(ReframeKeyframe{timeMs, yawed(timeMs / 100), "linear", false}));
        }
        settings->keyframes = makeSharedList(keyframes);
        auto sphereClip = std::make_shared<VideoClip>(*videoClip("c", 0, 10000, 1, 0, "sphere"));
        sphereClip->insta360 = settings;
        auto flatClip = std::make_shared<VideoClip>(*videoClip("f", 0, 10000, 0, 0, "flat"));
        flatClip->flatReframe = flat;
        flatClip->framing.mode = flatMode;
        Project project;
        project.assets = makeSharedList<MediaAsset::Ptr>({spherical, mediaAsset("flat", 1920, 1080)});
        project.timeline = timelineOf({sphereClip, flatClip});
        state.loadProject(project);
    }

    // Dereferences insta360, so it works for a clip that load gave those settings, not for "f".
    std::vector<double> keyframeTimes(const std::string& clipId = "c") const {
        std::vector<double> times;
        for (const auto& keyframe : *state.videoClipById(clipId)->insta360->keyframes) {
            times.push_back(keyframe->sourceTimeMs);
        }
        return times;
    }

    // Needs a load with flat settings; with the default nullopt there is no value to dereference.
    std::vector<double> flatKeyframeTimes() const {
        std::vector<double> times;
        for (const auto& keyframe : state.videoClipById("f")->flatReframe->keyframes) {
            times.push_back(keyframe.sourceTimeMs);
        }
        return times;
    }

    // Moves the playhead as a side effect, and it stays there for later calls. NAN stands for no
    // keyframe: it equals nothing, so an EXPECT_EQ on it fails instead of matching by accident.
    double atPlayhead(double playheadMs) {
        state.setPlayheadMs(playheadMs);
        const auto keyframe = state.reframeKeyframeAtPlayhead(*state.videoClipById("c"));
        return keyframe ? keyframe->sourceTimeMs : NAN;
    }

    ProjectState state{nullptr};
};

}  // namespace

TEST_F(ReframeEdits, KeyframeAtPlayheadPrefersANearbySelectionThenTheLastOneReached) {
    load({1000, 3000});
    // The last keyframe reached wins over the nearest: 3000 is only 500 ms away, yet 1000 is in
    // effect. At 2970 the next one is 30 ms ahead and already counts as reached.
    EXPECT_EQ(atPlayhead(2500), 1000);
    EXPECT_EQ(atPlayhead(2970), 3000) << "40 ms ahead still counts";
    EXPECT_EQ(atPlayhead(500), 1000) << "before every keyframe, the first";

    // The requested time need not be exact: 3010 picks the keyframe at 3000, and the selection
    // holds the keyframe's own time.
    state.selectReframeKeyframe("c", 3010, KeyframeSeek::stay);
    EXPECT_EQ(state.selectedKeyframeSourceMs(), 3000);
    EXPECT_EQ(state.selectedClipId(), "c");
    // The selected keyframe is kept from 70 ms before it. At 100 ms before it the selection no
    // longer counts, and the last keyframe reached, 1000, is returned.
    EXPECT_EQ(atPlayhead(2930), 3000);
    EXPECT_EQ(atPlayhead(2900), 1000);

    // Selecting with a seek moves the playhead onto the keyframe; no undo step.
    state.selectReframeKeyframe("c", 1000);
    EXPECT_DOUBLE_EQ(state.playheadMs(), 1000);
    EXPECT_FALSE(state.canUndo());
}

TEST_F(ReframeEdits, ViewportEditsAtAnExplicitTimeNeedAMatchingKeyframeOrNone) {
    struct Row {
        const char* name;
        std::vector<double> keyframes;
        double atMs;
        std::vector<double> after;
    };
    // A clip that has keyframes is never given another by such an edit, while a clip with none
    // gets its first. For example 3030 edits the keyframe at 3000, and 25000 becomes 10000, the
    // end of the source.
    const std::vector<Row> rows{
        {"between two keyframes: nothing", {1000, 3000}, 2000, {1000, 3000}},
        {"near a keyframe edits it", {1000, 3000}, 3030, {1000, 3000}},
        {"no keyframes: one at the time", {}, 2000, {2000}},
        {"no keyframes: clamped into the source", {}, 25000, {10000}},
        {"not a time: nothing", {}, NAN, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        load(row.keyframes);
        // Taken after the load, so the comparison below counts only the edit.
        const std::size_t undoDepth = state.undoStack().size();
        state.upsertReframeViewport("c", yawed(190), row.atMs);
        EXPECT_EQ(keyframeTimes(), row.after);
        // Editing an existing keyframe leaves the times as they were, so that row has to be
        // recognised by name. The std::string makes this a comparison of text and not of two
        // pointers.
        if (row.after != row.keyframes || row.name == std::string("near a keyframe edits it")) {
            EXPECT_EQ(state.undoStack().size(), undoDepth + 1);
            // Stored normalised: 190 degrees is -170.
            const auto edited = state.selectedReframeKeyframe(*state.videoClipById("c"));
            // The edit also leaves its keyframe selected, which is how it is found here.
            ASSERT_NE(edited, nullptr);
            EXPECT_DOUBLE_EQ(edited->viewport.yawDeg, -170);
        } else {
            EXPECT_EQ(state.undoStack().size(), undoDepth);
        }
    }
}

// Around the playhead at 1000, the keyframes at 950 and 1070 are 50 and 70 ms away and go
// together, while 1081 is 81 ms away and stays. One undo brings both back.
TEST_F(ReframeEdits, DeleteTakesEveryKeyframeWithin80Ms) {
    load({950, 1070, 1081, 5000});
    state.setPlayheadMs(1000);
    state.deleteReframeKeyframe("c");
    EXPECT_EQ(keyframeTimes(), (std::vector<double>{1081, 5000}));
    state.undo();
    EXPECT_EQ(keyframeTimes(), (std::vector<double>{950, 1070, 1081, 5000}));
}

TEST_F(ReframeEdits, MovesClampIntoTheSourceAndReplaceTheKeyframeLandedOn) {
    struct Row {
        double fromMs, toMs;
        bool moved;
        std::vector<double> after;
    };
    // Moving 1000 to 2990 lands 10 ms from 3000, so that keyframe is dropped and one remains. A
    // target of -500 becomes 0. With no keyframe at 2000, or with NAN as the target, the move
    // returns false and changes nothing.
    for (const Row& row : {Row{1000, 2990, true, {2990}}, Row{1000, -500, true, {0, 3000}},
                           Row{2000, 2500, false, {1000, 3000}}, Row{1000, NAN, false, {1000, 3000}}}) {
        SCOPED_TRACE(row.toMs);
        load({1000, 3000});
        EXPECT_EQ(state.moveReframeKeyframe("c", row.fromMs, row.toMs), row.moved);
        EXPECT_EQ(keyframeTimes(), row.after);
        if (row.moved) {
            // The selection follows the moved keyframe to its stored time, so it is the clamped 0
            // and not -500.
            EXPECT_EQ(state.selectedKeyframeSourceMs(), row.after.front() == 0 ? 0 : 2990);
        }
    }
}

TEST_F(ReframeEdits, ClearingKeepsTheViewAtThePlayheadAndResetSkipsTheDefaultView) {
    load({1000, 3000});
    state.setPlayheadMs(2000);
    // Read before clearing, since afterwards there are no keyframes to interpolate. The yaw is 10
    // degrees at 1000 and 30 at 3000, so the linear value halfway is 20.
    const SphericalViewport halfway = viewportAt(*state.videoClipById("c")->insta360, 2000);
    state.clearReframeKeyframes("c");
    EXPECT_TRUE(keyframeTimes().empty());
    EXPECT_EQ(state.videoClipById("c")->insta360->defaultViewport, halfway.normalized());
    EXPECT_DOUBLE_EQ(halfway.yawDeg, 20);

    // A keyframe already at the default view: nothing, not even an undo step.
    load({0});
    // The keyframe at 0 has a yaw of 0 / 100 = 0 degrees, which is already the default view. The
    // one at 1000 below looks 10 degrees aside, so there the reset has something to change.
    const std::size_t undoDepth = state.undoStack().size();
    state.setPlayheadMs(0);
    state.resetReframeAtPlayhead("c");
    EXPECT_EQ(state.undoStack().size(), undoDepth);
    load({1000});
    state.setPlayheadMs(1000);
    state.resetReframeAtPlayhead("c");
    EXPECT_EQ(state.videoClipById("c")->insta360->keyframes->front()->viewport, SphericalViewport{});
}

TEST_F(ReframeEdits, CropEditsOfFlatClips) {
    // A fitted clip without keyframes switches to crop with the rectangle fitted to the canvas.
    load({}, std::nullopt, ClipFrameMode::fit);
    state.setClipCropRect("f", NormalizedRect{0.1, 0.1, 0.5, 0.9});
    const ClipFraming framing = state.videoClipById("f")->framing;
    EXPECT_EQ(framing.mode, ClipFrameMode::crop);
    // The width is kept and the height cut from 0.9 to 0.5. On the 1920 by 1080 source that is 960
    // by 540 pixels, again 16:9.
    EXPECT_DOUBLE_EQ(framing.cropRect.width, 0.5);
    EXPECT_NEAR(framing.cropRect.height, 0.5, 1e-12);

    // With keyframes the keyframe in effect takes the rectangle and the framing stays.
    FlatClipReframeSettings keyframed;
    keyframed.keyframes = {{1000, {}, "smooth", false}, {4000, {}, "smooth", false}};
    load({}, keyframed);
    const ClipFraming before = state.videoClipById("f")->framing;
    // At 4500 the last keyframe reached is the one at 4000, index 1. It takes the rectangle and
    // becomes selected, and no keyframe is added at 4500.
    state.setPlayheadMs(4500);
    state.setClipCropRect("f", NormalizedRect{0.2, 0.2, 0.5, 0.5});
    EXPECT_EQ(state.videoClipById("f")->framing, before);
    EXPECT_DOUBLE_EQ(state.videoClipById("f")->flatReframe->keyframes[1].viewport.cropRect.left, 0.2);
    EXPECT_EQ(flatKeyframeTimes(), (std::vector<double>{1000, 4000}));
    EXPECT_EQ(state.selectedKeyframeSourceMs(), 4000);

    // Deleting and moving reach the flat keyframes too.
    state.moveReframeKeyframe("f", 4000, 6000);
    EXPECT_EQ(flatKeyframeTimes(), (std::vector<double>{1000, 6000}));
    // Playhead and selection are both put on 1000 before the delete, so the keyframe just moved to
    // 6000 is not its target.
    state.setPlayheadMs(1000);
    state.selectReframeKeyframe("f", 1000, KeyframeSeek::stay);
    state.deleteReframeKeyframe("f");
    EXPECT_EQ(flatKeyframeTimes(), (std::vector<double>{6000}));

    // Disabled keyframes: a reset goes back to the default crop.
    keyframed.enabled = false;
    // The keyframes are still present but disabled, so both the framing edit and the reset act on
    // the clip's own framing.
    load({}, keyframed);
    state.setClipFraming("f", ClipFraming{ClipFrameMode::crop, NormalizedRect{0.3, 0.3, 0.2, 0.2}});
    state.resetClipFraming("f");
    EXPECT_EQ(state.videoClipById("f")->framing.cropRect, NormalizedRect::full());
}
