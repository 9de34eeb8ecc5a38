// The timeline panel's paint on the large edit (1,000 video and 2,000 overlay clips, with audio
// and GPS) into an offscreen 1,600 × 420 image on one core: a full paint of the panel (toolbar
// and body), and a playhead or hover marker move, which repaints only the line's old and new
// strip.
// Also one step of a video clip trim and of a move on that edit, as the pointer drives them, and
// one step of an overlay clip move (snap, free start on its row, the preview shown).
// And a whole paint of 200 audio clips on four tracks, each with a waveform of 240 peaks, and a
// playhead move over a one-hour 360 clip's reframe lane of 500 keyframes.
// Goals: the full paint (every clip with its own painter) under 8 ms; the audio rows under 8 ms; a playhead or marker
// move under 1 ms; a video trim or move step under 0.3 ms; an overlay move step under 0.5 ms. Rows print "goal_ms".
#include <QApplication>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <benchmark/benchmark.h>

#include "audio/model/waveform_peaks_source.h"
#include "large_edit_timeline.h"
#include "project/model/audio_asset.h"
#include "painter_bench_main.h"
#include "state/model/project_state.h"
#include "timeline_panel/model/timeline_layout.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_reframe_lanes.h"
#include "timeline_panel/view/timeline_track_view.h"

using namespace orvelle;

namespace {

constexpr double kBenchPlayheadMs = 1'000'000;

// A shown panel over the large edit, its body scrolled so the playhead is in the middle of the
// view.
struct PaintedTimeline {
    // `manualFrames`: work the panel leaves for after the frame waits in `frameWork` until
    // runFrameWork(), so a step can measure what its frame does too.
    explicit PaintedTimeline(bool manualFrames = false)
        : panel(project, manualFrames ? TimelinePanelState::Services{.afterThisFrame =
                                                                         [this](QObject*, std::function<void()> task) {
                                                                             frameWork.push_back(std::move(task));
                                                                         }}
                                      : TimelinePanelState::Services{}) {
        project.applyTimeline(largeEditTimeline(), {.recordHistory = false});
        project.setTimelinePxPerMs(0.05);
        project.setTimelinePxPerMs(0.04);
        project.setPlayheadMs(kBenchPlayheadMs);
        shown.resize(1600, 420);
        shown.show();
        QCoreApplication::processEvents();
        panel.setHorizontalScrollOffset(kBenchPlayheadMs * 0.04 + 116 - 800);
        QCoreApplication::processEvents();
        runFrameWork();
    }
    void runFrameWork() {
        while (!frameWork.empty()) {
            auto tasks = std::exchange(frameWork, {});
            for (auto& task : tasks) task();
        }
    }

    std::vector<std::function<void()>> frameWork;
    ProjectState project{nullptr};
    TimelinePanelState panel;
    TimelinePanel shown{project, panel};
    TimelineTrackView& view = *shown.trackView();
    QImage image{1600, 420, QImage::Format_ARGB32_Premultiplied};
};

void fullPaint(benchmark::State& state) {
    PaintedTimeline timeline;
    for (auto _ : state) {
        timeline.shown.render(&timeline.image);
        benchmark::DoNotOptimize(timeline.image.constBits());
    }
    state.counters["goal_ms"] = 8;
}
BENCHMARK(fullPaint)->Unit(benchmark::kMillisecond);

// A whole paint zoomed out, as a user's zoom-out clicks leave the panel: at 0.04, 0.01 and
// 0.001 px per ms (the argument in 1e-5 px per ms), and with the whole edit in view (0: the
// project's least zoom, which the panel raises to its own minimum).
void fullPaintAtZoom(benchmark::State& state) {
    PaintedTimeline timeline;
    const double pxPerMs = static_cast<double>(state.range(0)) * 1e-5;
    timeline.project.setTimelinePxPerMs(pxPerMs > 0.0 ? pxPerMs : 1e-9);
    QCoreApplication::processEvents();
    timeline.panel.setHorizontalScrollOffset(
        std::max(0.0, kBenchPlayheadMs * timeline.view.layout().pxPerMs() + 116 - 800));
    QCoreApplication::processEvents();
    // The setup the row claims: the zoom asked for, or the whole edit within the view.
    const double shownPxPerMs = timeline.view.layout().pxPerMs();
    if (pxPerMs > 0.0 ? std::abs(shownPxPerMs - pxPerMs) > 1e-12
                      : timeline.view.layout().xForMs(timeline.view.layout().endMs()) > timeline.view.viewport()->width()) {
        state.SkipWithError("the panel is not at the zoom the row measures");
        return;
    }
    for (auto _ : state) {
        timeline.shown.render(&timeline.image);
        benchmark::DoNotOptimize(timeline.image.constBits());
    }
    state.counters["px_per_ms"] = shownPxPerMs;
    state.counters["goal_ms"] = 8;
}
BENCHMARK(fullPaintAtZoom)->Arg(4000)->Arg(1000)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond);

void playheadMove(benchmark::State& state) {
    PaintedTimeline timeline;
    double playheadMs = kBenchPlayheadMs;
    for (auto _ : state) {
        const QRect before = timeline.view.hitRegion("timeline-playhead-handle");
        playheadMs += 40.0;
        if (playheadMs > kBenchPlayheadMs + 10'000) playheadMs = kBenchPlayheadMs;
        timeline.project.setPlayheadMs(playheadMs);
        const QRect after = timeline.view.hitRegion("timeline-playhead-handle");
        timeline.view.viewport()->render(&timeline.image, before.topLeft(), QRegion(before | after));
        benchmark::DoNotOptimize(timeline.image.constBits());
    }
    state.counters["goal_ms"] = 1;
}
BENCHMARK(playheadMove)->Unit(benchmark::kMillisecond);

void hoverMarkerMove(benchmark::State& state) {
    PaintedTimeline timeline;
    const double left = timeline.panel.horizontalScroll().offset;
    double x = left + 800;
    for (auto _ : state) {
        const QRect before = timeline.view.hitRegion("timeline-hover-marker");
        x = x > left + 1200 ? left + 400 : x + 3.0;
        timeline.panel.handleHover(x, timeline.view.layout().pxPerMs(), false);
        const QRect after = timeline.view.hitRegion("timeline-hover-marker");
        timeline.view.viewport()->render(&timeline.image, after.topLeft(), QRegion(before | after));
        benchmark::DoNotOptimize(timeline.image.constBits());
    }
    state.counters["goal_ms"] = 1;
}
BENCHMARK(hoverMarkerMove)->Unit(benchmark::kMillisecond);

// A playhead move over a one-hour 360 clip carrying 500 keyframes, its reframe lane across the
// view: the move and the repaint it asks for, as the program's event loop runs them (goal: 1 ms).
void playheadMoveOverReframeLane(benchmark::State& state) {
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->enabled = true;
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (int i = 0; i < 500; ++i) {
        auto keyframe = std::make_shared<ReframeKeyframe>();
        keyframe->sourceTimeMs = 7200.0 * i;
        keyframe->viewport.yawDeg = i % 90;
        keyframes.push_back(keyframe);
    }
    settings->keyframes = makeSharedList<ReframeKeyframe::Ptr>(std::move(keyframes));
    auto clip = std::make_shared<VideoClip>();
    clip->clipId = "hour";
    clip->assetId = "asset";
    clip->sourceOutMs = 3'600'000;
    clip->insta360 = settings;
    ProjectState project(nullptr);
    project.applyTimeline(Timeline::empty()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>({clip})}),
                          {.recordHistory = false});
    project.setTimelinePxPerMs(0.05);
    project.setTimelinePxPerMs(0.04);
    project.setPlayheadMs(kBenchPlayheadMs);
    TimelinePanelState panel(project);
    TimelinePanel shown(project, panel);
    shown.resize(1600, 420);
    shown.show();
    QCoreApplication::processEvents();
    panel.setHorizontalScrollOffset(kBenchPlayheadMs * 0.04 + 116 - 800);
    QCoreApplication::processEvents();
    if (!shown.trackView()->reframeLanes()->railFor("hour")) {
        state.SkipWithError("the clip shows no reframe lane");
        return;
    }
    double playheadMs = kBenchPlayheadMs;
    for (auto _ : state) {
        playheadMs += 40.0;
        if (playheadMs > kBenchPlayheadMs + 10'000) playheadMs = kBenchPlayheadMs;
        project.setPlayheadMs(playheadMs);
        QCoreApplication::processEvents();
    }
    state.counters["goal_ms"] = 1;
}
BENCHMARK(playheadMoveOverReframeLane)->Unit(benchmark::kMillisecond);

// The clip under the middle of the view.
VideoClip::Ptr benchClipUnderPlayhead(const ProjectState& project) {
    for (const auto& clip : *project.timeline()->videoClips) {
        if (clip->trackIndex == 0 && clip->timelineStartMs <= kBenchPlayheadMs &&
            clip->timelineStartMs + clip->durationMs() > kBenchPlayheadMs) {
            return clip;
        }
    }
    return project.timeline()->videoClips->front();
}

void videoTrimStep(benchmark::State& state) {
    PaintedTimeline timeline;
    timeline.panel.beginVideoClipTrim(benchClipUnderPlayhead(timeline.project));
    double dx = -3.0;
    for (auto _ : state) {
        timeline.panel.updateVideoClipTrimEnd(dx, 0.04);
        dx = -dx;
    }
    state.counters["goal_ms"] = 0.3;
}
BENCHMARK(videoTrimStep)->Unit(benchmark::kMillisecond);

void videoMoveStep(benchmark::State& state) {
    PaintedTimeline timeline;
    timeline.panel.beginVideoClipMove(benchClipUnderPlayhead(timeline.project), timeline.view.layout());
    timeline.panel.updateVideoClipMove(6.0, 0.0, 200.0, 0.04);
    double dx = -3.0;
    for (auto _ : state) {
        timeline.panel.updateVideoClipMove(dx, 0.0, 200.0, 0.04);
        dx = -dx;
    }
    state.counters["goal_ms"] = 0.3;
}
BENCHMARK(videoMoveStep)->Unit(benchmark::kMillisecond);

// The overlay clip under the playhead on the top row.
OverlayClip::Ptr benchOverlayUnderPlayhead(const ProjectState& project) {
    OverlayClip::Ptr found = project.timeline()->overlayClips->front();
    for (const auto& clip : *project.timeline()->overlayClips) {
        if (clip->timelineStartMs <= kBenchPlayheadMs && clip->timelineEndMs > kBenchPlayheadMs &&
            clip->trackIndex >= found->trackIndex) {
            found = clip;
        }
    }
    return found;
}

void overlayMoveStep(benchmark::State& state) {
    PaintedTimeline timeline(true);
    const OverlayClip::Ptr clip = benchOverlayUnderPlayhead(timeline.project);
    // The view lays itself out again on project changes: its layout is read at each step.
    const double stackY = timeline.view.layout().overlayRowTop(clip->trackIndex) + 20.0;
    timeline.panel.beginOverlayClipMove(clip);
    double dx = -3.0;
    for (auto _ : state) {
        timeline.panel.updateOverlayClipMove(dx, stackY, timeline.view.layout());
        timeline.runFrameWork();
        dx = -dx;
    }
    state.counters["goal_ms"] = 0.5;
}
BENCHMARK(overlayMoveStep)->Unit(benchmark::kMillisecond);

// 240 peaks for every asset, answered at once as the waveform cache answers a cached asset.
class BenchWaveformPeaks : public WaveformPeaksSource {
public:
    QFuture<std::vector<double>> peaksFor(const AudioAsset& asset) override {
        std::vector<double> peaks(240);
        const double phase = static_cast<double>(asset.id.size() + asset.durationMs % 7);
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            peaks[i] = 0.5 + 0.5 * std::sin(phase + static_cast<double>(i) / 7.0);
        }
        return QtFuture::makeReadyFuture(std::move(peaks));
    }
};

// 200 audio clips of 1 s, 1.2 s apart, on four tracks under one video clip, each playing an asset
// of its own so that its box shows all 240 peaks; the whole minute in view.
Timeline::Ptr benchAudioRowsTimeline(std::vector<AudioAsset::Ptr>& assets) {
    std::vector<AudioTrack::Ptr> tracks;
    std::vector<AudioClip::Ptr> clips;
    for (int t = 0; t < 4; ++t) {
        auto track = std::make_shared<AudioTrack>();
        track->id = "track-" + std::to_string(t);
        track->name = "Audio " + std::to_string(t + 1);
        tracks.push_back(track);
        for (int i = 0; i < 50; ++i) {
            auto asset = std::make_shared<AudioAsset>();
            asset->id = "sound-" + std::to_string(t) + "-" + std::to_string(i);
            asset->sourcePath = "/audio/" + asset->id + ".wav";
            asset->durationMs = 1000;
            assets.push_back(asset);
            auto clip = std::make_shared<AudioClip>();
            clip->id = "clip-" + std::to_string(t) + "-" + std::to_string(i);
            clip->trackId = track->id;
            clip->assetId = asset->id;
            clip->timelineStartMs = 1200.0 * i;
            clip->durationMs = 1000;
            clips.push_back(clip);
        }
    }
    auto video = std::make_shared<VideoClip>();
    video->clipId = "footage";
    video->assetId = "asset";
    video->sourceOutMs = 60000;
    return Timeline::empty()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>({video}),
                                        .audioTracks = makeSharedList(std::move(tracks)),
                                        .audioClips = makeSharedList(std::move(clips))});
}

void audioRowsPaint(benchmark::State& state) {
    std::vector<AudioAsset::Ptr> assets;
    Project loaded;
    loaded.timeline = benchAudioRowsTimeline(assets);
    loaded.audioAssets = makeSharedList(std::move(assets));
    ProjectState project(nullptr);
    project.loadProject(loaded);
    project.setTimelinePxPerMs(0.05);
    project.setTimelinePxPerMs(0.024);
    BenchWaveformPeaks peaks;
    TimelinePanel shown(project, nullptr, TimelinePanel::SnackbarLookup());
    shown.setWaveformPeaksSource(&peaks);
    shown.resize(1600, 420);
    shown.show();
    QCoreApplication::processEvents();
    QImage image(1600, 420, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        shown.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["goal_ms"] = 8;
}
BENCHMARK(audioRowsPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::runPainterBenchmarks<QApplication>(argc, argv);
}
