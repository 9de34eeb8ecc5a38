// The timeline export of a 20 s dual-lens recording (two 1440 x 1440 H.264 fisheye streams) at
// 1080p30 with three gauges, the studio and the native host over one in-process channel, the
// native pre-render on Mesa's software rasteriser, against a plain FFmpeg run of the same
// projection (`hstack,v360=dfisheye:flat` at the export's size, with the export's own libx264
// arguments and no overlays) in the same process right before it. Goal: the export at most 2.0
// times the plain run. The counters hold the ratio and the native share (the pre-render's part of
// the export's time); one summary line gives both times, the ratio, the share and the goal.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "channels/channel_messenger.h"
#include "channels/ui_thread_poster.h"
#include "export/model/native_base_video_renderer.h"
#include "export/model/overlay_export_controller.h"
#include "export/paint/timeline_composite_export.h"
#include "main/window_service.h"
#include "native_preview/program_native_preview.h"
#include "state/model/project_state.h"
#include "export_bench_support.h"

namespace {

using namespace orvelle;
using bench::runFfmpeg;
using bench::wait;

constexpr int kSeconds = 20;
constexpr int kLensSide = 1440;
constexpr int kOutputHeight = 1080;
constexpr int kOutputWidth = 1920;
constexpr double kGoal = 2.0;
const char* const kGauges[] = {"airspeed", "attitude", "altitude"};
constexpr double kGaugeLeft[] = {0.05, 0.4, 0.75};
// The lenses' field of view as the default calibration sees it (2 x its 102-degree edge).
constexpr const char* kLensFov = "ih_fov=204:iv_fov=204";
// v360's vertical field of view that goes with the export's 90-degree horizontal one at 16:9.
constexpr const char* kFlatView = "h_fov=90:v_fov=58.7155:w=1920:h=1080";

// The studio's export models and the program's 360 bridge on one messenger, in a private user
// folder, with the recording.
class NativeExportWorld {
public:
    NativeExportWorld() {
        models_.studio->setExportResolution(kOutputHeight);
        bridge_ = runner::makeNativePreviewBridge(
            {messenger_, poster_, []() -> channels::TextureRegistrar* { return nullptr; }});
        // The renderer the studio plugs in, timed from its call to its end.
        RenderNativeBaseVideo render = nativeBaseVideoRenderer(messenger_);
        TimelineCompositeExportServices services;
        services.renderNativeBaseVideo = [this, render](const NativeBaseVideoJob& job) {
            auto timer = std::make_shared<QElapsedTimer>();
            timer->start();
            return render(job).then([this, timer](QString path) {
                nativeSeconds_ += static_cast<double>(timer->nsecsElapsed()) / 1e9;
                return path;
            });
        };
        models_.controller->setExportPaths(
            {.timelineComposite = timelineCompositeExportPath(*models_.controller, services)});
        makeRecording();
        loadProject();
    }

    ~NativeExportWorld() { bridge_->shutDown(); }

    // FFmpeg's own projection of the same range at the export's size and encoder, nothing drawn.
    double plainSeconds() {
        QStringList arguments{"-i", recording_, "-filter_complex",
                              QStringLiteral("[0:v:0][0:v:1]hstack,v360=input=dfisheye:output=flat:%1:%2")
                                  .arg(QLatin1String(kLensFov), QLatin1String(kFlatView)),
                              "-an"};
        arguments << bench::exportSoftwareVideoArguments(kOutputHeight, kOutputWidth);
        arguments << "-pix_fmt"
                  << "yuv420p" << models_.freshOutput();
        QElapsedTimer timer;
        timer.start();
        runFfmpeg(arguments);
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }

    // The whole export's seconds; `native` gets the pre-render's.
    double exportSeconds(double& native) {
        nativeSeconds_ = 0.0;
        const double seconds = models_.timedExport();
        native = nativeSeconds_;
        return seconds;
    }

private:
    // A 204-degree fisheye pair (front, and back facing backwards) made by v360 from one testsrc2
    // sphere, as the camera's two streams in one file.
    void makeRecording() {
        recording_ = models_.folder.filePath(QStringLiteral("VID_20260101_120000_00_001.insv"));
        runFfmpeg({"-f",
                   "lavfi",
                   "-i",
                   QStringLiteral("testsrc2=s=2880x1440:r=30:d=%1").arg(kSeconds),
                   "-filter_complex",
                   QStringLiteral("[0:v]split=2[a][b];"
                                  "[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=%1:h=%1[front];"
                                  "[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=%1:h=%1:yaw=180[back]")
                       .arg(kLensSide),
                   "-map",
                   "[front]",
                   "-map",
                   "[back]",
                   "-c:v",
                   "libx264",
                   "-preset",
                   "veryfast",
                   "-g",
                   "30",
                   "-pix_fmt",
                   "yuv420p",
                   "-f",
                   "mp4",
                   recording_});
    }

    void loadProject() {
        const double lengthMs = kSeconds * 1000.0;
        auto asset = std::make_shared<MediaAsset>();
        asset->assetId = "dual";
        asset->filePath = recording_.toStdString();
        asset->sourceWidth = kLensSide;
        asset->sourceHeight = kLensSide;
        asset->durationMs = lengthMs;
        asset->frameRate = 30;
        asset->hasAudioStream = false;
        auto facts = std::make_shared<Insta360AssetInfo>();
        facts->kind = Insta360SourceKind::sphericalInsv;
        facts->videoTrackCount = 2;
        asset->insta360 = facts;
        auto clip = std::make_shared<VideoClip>();
        clip->clipId = "dual";
        clip->assetId = "dual";
        clip->sourceOutMs = lengthMs;
        std::vector<OverlayClip::Ptr> gauges;
        for (size_t i = 0; i < std::size(kGauges); ++i) {
            auto gauge = std::make_shared<OverlayClip>();
            gauge->clipId = kGauges[i];
            gauge->overlayId = kGauges[i];
            gauge->trackIndex = static_cast<int64_t>(i);
            gauge->timelineEndMs = lengthMs;
            gauge->offset = {kGaugeLeft[i], 0.7};
            gauge->size = {0.15, 0.15};
            gauges.push_back(gauge);
        }
        Project project;
        project.projectId = "bench";
        project.assets = makeSharedList<MediaAsset::Ptr>({asset});
        project.timeline = Timeline::empty()->copyWith({.videoClips = makeSharedList<VideoClip::Ptr>({clip}),
                                                        .overlayClips = makeSharedList(gauges),
                                                        .overlayTrackCount = static_cast<int64_t>(gauges.size())});
        models_.project->loadProject(project);
        if (models_.project->timeline()->overlayClips->size() != gauges.size()) {
            throw std::runtime_error("the project lost gauges");
        }
    }

    bench::BenchExportStudio models_;
    QObject uiContext_;
    channels::UiThreadPoster poster_{&uiContext_};
    channels::ChannelMessenger messenger_{poster_};
    std::unique_ptr<runner::WindowService> bridge_;
    QString recording_;
    double nativeSeconds_ = 0.0;
};

void dualLensTimelineExportAgainstPlainFfmpeg(benchmark::State& state) {
    NativeExportWorld world;
    for (auto _ : state) {
        const double plain = world.plainSeconds();
        double native = 0.0;
        const double exported = world.exportSeconds(native);
        const double ratio = exported / plain;
        state.counters["plain_s"] = plain;
        state.counters["export_s"] = exported;
        state.counters["native_s"] = native;
        state.counters["ratio"] = ratio;
        state.counters["native_share"] = native / exported;
        state.counters["goal_ratio"] = kGoal;
        state.SetIterationTime(exported);
        std::printf(
            "summary case=dual_lens_timeline_%ds plain_s=%.2f export_s=%.2f native_s=%.2f native_share=%.3f "
            "ratio=%.3f goal<=%.2f %s\n",
            kSeconds, plain, exported, native, native / exported, ratio, kGoal, ratio <= kGoal ? "met" : "MISSED");
        std::fflush(stdout);
    }
}
BENCHMARK(dualLensTimelineExportAgainstPlainFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runExportBenchmarks(argc, argv);
}
