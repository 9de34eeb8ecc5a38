#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/model/media_stream_probe.h"
#include "project/model/audio_asset.h"
#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/timeline_builders.h"
#include "timeline_panel/model/audio_waveform_slice.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/paint/audio_clip_box_painter.h"

namespace orvelle {
namespace {

using namespace testing;

AudioTrack::Ptr rowTrack(const std::string& id, const std::string& name) {
    auto made = std::make_shared<AudioTrack>();
    made->id = id;
    made->name = name;
    return made;
}

AudioClip::Ptr rowClip(const std::string& id, const std::string& trackId, double startMs, double durationMs,
                       double sourceStartMs = 0.0, const std::string& assetId = "sound") {
    auto made = std::make_shared<AudioClip>(*audioClip(id, startMs, durationMs, trackId));
    made->assetId = assetId;
    made->sourceStartMs = sourceStartMs;
    return made;
}

// Two audio tracks under one video clip at 0.1 px per ms (10 ms a pixel); the asset is 20 s long.
// Track "a": "left" 0–2 s, "mid" 4–6 s, "right" 8–10 s; track "b": "far" at 20 s (the project
// drops tracks without clips, except those a move empties).
class AudioClipGestures : public ::testing::Test {
protected:
    AudioClipGestures() {
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "sound";
        asset->sourcePath = "/audio/sound.wav";
        asset->durationMs = 20000;
        Project loaded;
        loaded.audioAssets = makeSharedList<AudioAsset::Ptr>({asset});
        loaded.timeline = timelineOf({videoClip("v", 0, 30000)})
                              ->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>(
                                              {rowTrack("a", "Audio 1"), rowTrack("b", "Audio 2")}),
                                          .audioClips = makeSharedList<AudioClip::Ptr>(
                                              {rowClip("left", "a", 0, 2000), rowClip("mid", "a", 4000, 2000, 1000),
                                               rowClip("right", "a", 8000, 2000), rowClip("far", "b", 20000, 1000)})});
        project.loadProject(loaded);
        project.setPlayheadMs(25000);
    }
    TimelineLayout layout() const {
        return TimelineLayout(project.timeline(), {.projectPxPerMs = 0.1, .maxWidthPx = 1200});
    }
    double rowY(std::size_t row) const { return layout().audioRowTop(row) + 20.0; }
    AudioClip::Ptr clip(const std::string& id) const { return project.audioClipById(id); }
    // Presses "mid", drags it by `dx` px on row `row` and releases.
    void dragMid(double dx, double stackY) {
        panel.pressAudioClip(clip("mid"));
        panel.moveAudioClip(dx, stackY, layout());
        panel.releaseAudioClip();
    }

    ProjectState project{nullptr};
    TimelinePanelState panel{project};
};

TEST_F(AudioClipGestures, AMoveIsPushedBackFromItsNeighbours) {
    struct Case {
        const char* name;
        double dx;
        double expectedStartMs;
    };
    // Right into "right": its end stops at 8 s. Left into "left": its start stops at 2 s. A move
    // too far for the gap between the neighbours stays where it began.
    for (const Case& c : {Case{"right into a neighbour", 300, 6000}, Case{"left into a neighbour", -300, 2000},
                          Case{"small step", 50, 4500}}) {
        dragMid(c.dx, rowY(0));
        EXPECT_DOUBLE_EQ(clip("mid")->timelineStartMs, c.expectedStartMs) << c.name;
        EXPECT_EQ(clip("mid")->trackId, "a") << c.name;
        project.undo();
        EXPECT_DOUBLE_EQ(clip("mid")->timelineStartMs, 4000) << c.name;
    }
    // A neighbour on the right that starts before the clip's length leaves no room: the start it
    // had when the drag began.
    project.setAudioTimeline({rowClip("early", "b", 500, 2000), clip("left"), clip("mid"), clip("right"), clip("far")},
                             project.timeline()->audioTracks);
    panel.pressAudioClip(clip("left"));
    panel.moveAudioClip(60, rowY(1), layout());
    EXPECT_EQ(clip("left")->trackId, "b");
    EXPECT_DOUBLE_EQ(clip("left")->timelineStartMs, 0);
    panel.releaseAudioClip();
}

TEST_F(AudioClipGestures, TheZoneBelowTheLastTrackMakesOneTrackThatOneUndoRemoves) {
    const std::size_t undoBefore = project.undoStack().size();
    const double below = layout().audioRowTop(2) + 10.0;
    panel.pressAudioClip(clip("mid"));
    panel.moveAudioClip(10, below, layout());
    // The clip is now on the new last track; further moves at the same height find it there.
    panel.moveAudioClip(10, below, layout());
    panel.moveAudioClip(10, below, layout());
    ASSERT_EQ(project.timeline()->audioTracks->size(), 3u);
    EXPECT_EQ(project.timeline()->audioTracks->back()->name, "Audio 3");
    EXPECT_EQ(clip("mid")->trackId, project.timeline()->audioTracks->back()->id);
    EXPECT_DOUBLE_EQ(clip("mid")->timelineStartMs, 4300);
    panel.releaseAudioClip();
    EXPECT_FALSE(panel.audioDragOrigin());
    EXPECT_EQ(project.undoStack().size(), undoBefore + 1);
    project.undo();
    EXPECT_EQ(project.timeline()->audioTracks->size(), 2u);
    EXPECT_EQ(clip("mid")->trackId, "a");
    EXPECT_DOUBLE_EQ(clip("mid")->timelineStartMs, 4000);

    // The only clip of the last track: the track it leaves stays, so the rows do not shift under
    // the pointer and the following moves keep the one new track.
    panel.pressAudioClip(clip("far"));
    panel.moveAudioClip(10, below, layout());
    const std::string opened = clip("far")->trackId;
    panel.moveAudioClip(10, below, layout());
    panel.moveAudioClip(10, below, layout());
    panel.releaseAudioClip();
    EXPECT_EQ(clip("far")->trackId, opened);
    ASSERT_EQ(project.timeline()->audioTracks->size(), 3u);
    EXPECT_EQ(project.timeline()->audioTracks->at(1)->id, "b");
    EXPECT_EQ(project.timeline()->audioTracks->back()->id, opened);
}

TEST_F(AudioClipGestures, AGestureWhoseDragStateWasClearedStillClosesItsTransaction) {
    panel.pressAudioClip(clip("mid"));
    panel.clearDragState();
    panel.releaseAudioClip();
    EXPECT_FALSE(project.isEditTransactionOpen());
    panel.beginAudioClipTrim(clip("mid"));
    panel.updateAudioClipTrimEnd(-50, 0.1);
    panel.clearDragState();
    panel.finishAudioClipTrim(true);
    EXPECT_FALSE(project.isEditTransactionOpen());
}

TEST_F(AudioClipGestures, OffTheAudioRowsTheClipKeepsItsTrackAndFollowsInTime) {
    panel.pressAudioClip(clip("right"));
    panel.moveAudioClip(500, 0.0, layout());
    EXPECT_EQ(clip("right")->trackId, "a");
    EXPECT_DOUBLE_EQ(clip("right")->timelineStartMs, 13000);
    panel.releaseAudioClip();
    // A press and release without a move on the selected clip records nothing.
    const std::size_t undoBefore = project.undoStack().size();
    panel.pressAudioClip(clip("right"));
    panel.releaseAudioClip();
    EXPECT_EQ(project.undoStack().size(), undoBefore);
}

TEST_F(AudioClipGestures, TrimsStopAtTheSourceAndAtFiftyMilliseconds) {
    struct Case {
        const char* name;
        bool endHandle;
        double dx;
        double startMs;
        double sourceStartMs;
        double durationMs;
    };
    // "mid" plays source 1–3 s at 4–6 s of an asset of 20 s.
    for (const Case& c : {
             Case{"start before source 0", false, -500, 3000, 0, 3000},
             Case{"start up to 50 ms before the end", false, 500, 5950, 2950, 50},
             Case{"end past the asset", true, 5000, 4000, 1000, 19000},
             Case{"end down to 50 ms", true, -500, 4000, 1000, 50},
         }) {
        panel.beginAudioClipTrim(clip("mid"));
        // The neighbours are far enough that the trimmed clip may overlap them; the project
        // re-places it on release, so the bounds are read before.
        project.setAudioTimeline({clip("mid"), clip("far")}, project.timeline()->audioTracks,
                                 {.persistentEdit = false});
        c.endHandle ? panel.updateAudioClipTrimEnd(c.dx, 0.1) : panel.updateAudioClipTrimStart(c.dx, 0.1);
        const AudioClip::Ptr trimmed = clip("mid");
        EXPECT_DOUBLE_EQ(trimmed->timelineStartMs, c.startMs) << c.name;
        EXPECT_DOUBLE_EQ(trimmed->sourceStartMs, c.sourceStartMs) << c.name;
        EXPECT_DOUBLE_EQ(trimmed->durationMs, c.durationMs) << c.name;
        panel.finishAudioClipTrim(c.endHandle);
        project.undo();
        ASSERT_TRUE(clip("mid")) << c.name;
        EXPECT_DOUBLE_EQ(clip("mid")->durationMs, 2000) << c.name;
    }
}

TEST(AudioWaveformSlices, ATenthOfTheAssetShowsATenthOfThePeaks) {
    std::vector<double> peaks(1000);
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<double>(i) / 1000.0;
    const auto clip = [](double sourceStartMs, double durationMs) {
        return *rowClip("c", "a", 0, durationMs, sourceStartMs);
    };
    const std::vector<double> slice = waveformPeaksForClip(peaks, 100000, clip(10000, 10000));
    ASSERT_EQ(slice.size(), 100u);
    EXPECT_DOUBLE_EQ(slice.front(), 0.1);
    EXPECT_DOUBLE_EQ(slice.back(), 0.199);
    // At least one peak, even for a clip past the asset's end; none for an asset under 1 ms, a
    // clip of no length or no peaks.
    EXPECT_EQ(waveformPeaksForClip(peaks, 100000, clip(200000, 10)).size(), 1u);
    EXPECT_TRUE(waveformPeaksForClip(peaks, 0, clip(0, 1000)).empty());
    EXPECT_TRUE(waveformPeaksForClip(peaks, 100000, clip(0, 0)).empty());
    EXPECT_TRUE(waveformPeaksForClip({}, 100000, clip(0, 1000)).empty());
}

TEST(AudioWaveformSlices, PeaksFromTheSourceAreMadeSafeToDraw) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(usableWaveformPeaks({-0.5, 0.25, 3.0, nan, inf}), (std::vector<double>{0.0, 0.25, 1.0, 0.0, 0.0}));
    EXPECT_FALSE(usableWaveformPeaks({}));
    EXPECT_FALSE(usableWaveformPeaks(std::vector<double>(kMaxWaveformPeaks + 1, 0.5)));
    EXPECT_TRUE(usableWaveformPeaks(std::vector<double>(kMaxWaveformPeaks, 0.5)));
}

TEST(AudioWaveformSlices, PlaceholderBarsFollowTheSeedAlone) {
    // The seed is the id's FNV-1a hash, the same on every run (qHash is seeded per process).
    EXPECT_EQ(audioWaveformSeed("clip-1"), 0x42f17a29LL);
    EXPECT_EQ(audioWaveformSeed("clip-1"), audioWaveformSeed(std::string("clip-") + "1"));
    bool differs = false;
    for (double x = 0; x < 400; x += 4) {
        const double share = AudioWaveformPlaceholderPainter::barHalfHeightShare(audioWaveformSeed("clip-1"), x);
        EXPECT_GE(share, 0.08);
        EXPECT_LT(share, 0.30);
        differs =
            differs || share != AudioWaveformPlaceholderPainter::barHalfHeightShare(audioWaveformSeed("clip-2"), x);
    }
    EXPECT_TRUE(differs);
    // Negative seeds keep the remainder non-negative.
    EXPECT_GE(AudioWaveformPlaceholderPainter::barHalfHeightShare(-123456789, 8), 0.08);
    // k = (0 + 4) * 9301 + 49297 = 86501: r = 86501 / 233280.
    EXPECT_DOUBLE_EQ(AudioWaveformPlaceholderPainter::barHalfHeightShare(0, 4), 0.08 + 0.22 * (86501.0 / 233280.0));
}

TEST(TimelineImportSorting, PathsSortByTheirEndings) {
    const ImportPathClassification sorted =
        classifyImportPaths({"clip.MOV", "track.GPX", "song.Flac", "notes.txt", "README", "D:\\cuts.old\\take",
                             "/cuts.old/take", "voice.m4a", "a.insv"});
    EXPECT_EQ(sorted.videoPaths, (std::vector<std::string>{"clip.MOV", "a.insv"}));
    EXPECT_EQ(sorted.gpsPaths, std::vector<std::string>{"track.GPX"});
    EXPECT_EQ(sorted.audioPaths, (std::vector<std::string>{"song.Flac", "voice.m4a"}));
    EXPECT_EQ(sorted.unsupportedPaths,
              (std::vector<std::string>{"notes.txt", "README", "D:\\cuts.old\\take", "/cuts.old/take"}));
}

TEST_F(AudioClipGestures, AudioDropZoneIsTheRowsAndTheSpareRowBelow) {
    const TimelineLayout rows = layout();
    const double top = rows.audioTracksTopY();
    for (const auto& [y, inside] : std::vector<std::pair<double, bool>>{
             {top - 0.5, false}, {top, true}, {top + 143.5, true}, {top + 144, false}}) {
        EXPECT_EQ(TimelinePanelState::isInAudioDropZone(rows, y), inside) << y;
    }
    EXPECT_FALSE(TimelinePanelState::isInAudioDropZone(rows, std::nullopt));
}

}  // namespace
}  // namespace orvelle
