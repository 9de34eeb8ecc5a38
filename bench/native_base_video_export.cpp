// The 360 exports of a 20 s recording at 1080p30 on Mesa's software rasteriser, each against a plain
// FFmpeg run of the same projection with the same encoder settings, right before it in the same
// process (so on the same cores: pin the whole run with taskset, and both sides share the pinning):
// - the base video alone, the native job as the program runs it, of the dual-lens recording (two
//   1440 x 1440 H.264 fisheye streams) against `hstack,v360=dfisheye:flat`, and of a stitched
//   2880 x 1440 recording against `v360=e:flat`, both with the native writer's libx264 settings.
//   Goal: at most 1.5 times the plain run. The summary adds where the job's time went;
// - the studio's whole timeline export of the dual-lens recording with three gauges, the studio
//   and the native host over one in-process channel, against the plain projection with the
//   export's own libx264 arguments and no overlays. Goal: at most 1.8 times the plain run; the
//   summary adds the native share (the pre-render's part of the export's time).
// Each summary line prints the figures beside the goal, the number of cores the run may use and
// the machine's load.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <sched.h>

#include <atomic>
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
#include "media/mp4_writer.h"
#include "native_preview/native_export_job.h"
#include "native_preview/program_native_preview.h"
#include "state/model/project_state.h"
#include "export_bench_support.h"
#include "machine_load.h"

namespace {

using namespace orvelle;
using bench::runFfmpeg;
using bench::wait;

constexpr int kSeconds = 20;
constexpr int kLensSide = 1440;
constexpr int kOutputHeight = 1080;
constexpr int kOutputWidth = 1920;
constexpr double kGoal = 1.8;
constexpr double kBaseVideoGoal = 1.5;
const char* const kGauges[] = {"airspeed", "attitude", "altitude"};
constexpr double kGaugeLeft[] = {0.05, 0.4, 0.75};
// The lenses' field of view as the default calibration sees it (2 x its 102-degree edge).
constexpr const char* kLensFov = "ih_fov=204:iv_fov=204";
// v360's vertical field of view that goes with the export's 90-degree horizontal one at 16:9.
constexpr const char* kFlatView = "h_fov=90:v_fov=58.7155:w=1920:h=1080";

enum class BaseVideoFeed { asTheProgramChooses, memory };

// The cores this process may run on (the taskset pinning both sides share).
int allowedCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    return sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 0;
}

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

    // FFmpeg's own projection `graph` of `source` into a 1080p30 file with the native writer's
    // encoder settings (libx264 at its preset and average bitrate, as many threads as it likes).
    double plainBaseVideoSeconds(const QString& source, const QString& graph) {
        const int64_t bitrate = runner::Mp4Writer::AverageBitrate(kOutputWidth, kOutputHeight, 30);
        QElapsedTimer timer;
        timer.start();
        runFfmpeg({"-i", source, "-filter_complex", graph, "-an", "-c:v", "libx264", "-preset",
                   runner::Mp4Writer::kPreset, "-b:v", QString::number(bitrate), "-r", "30", "-pix_fmt", "yuv420p",
                   "-f", "mp4", models_.freshOutput()});
        return static_cast<double>(timer.nsecsElapsed()) / 1e9;
    }

    // The native job alone on this thread, as the program's job thread runs it, with a fixed view;
    // its seconds and where they went. `feed` memory: a dual-lens export's NV12 feed refuses its
    // first frame, so the file restarts fed from memory and the writer's swscale converts to NV12
    // on the encode thread instead of the GPU pass.
    double baseVideoSeconds(const QString& source, const std::string& kind, BaseVideoFeed feed,
                            runner::ExportStageTimes& times) {
        std::string failure = "no reply";
        runner::NativeExportJob job;
        job.result = std::make_unique<channels::MethodResult>([&](const channels::MethodReply& reply) {
            failure = reply.isSuccess() ? "" : reply.errorCode + ": " + reply.errorMessage;
        });
        job.arguments.sourcePath = source.toStdString();
        job.arguments.sourceKind = kind;
        job.arguments.outputPath = models_.freshOutput().toStdString();
        job.arguments.width = kOutputWidth;
        job.arguments.height = kOutputHeight;
        job.arguments.fps = 30;
        job.arguments.durationMs = kSeconds * 1000.0;
        job.frameCount = static_cast<int32_t>(runner::ExportFrameCountOf(30, job.arguments.durationMs));
        job.stageTimes = std::make_shared<runner::ExportStageTimes>();
        if (feed == BaseVideoFeed::memory) {
            job.options.exportWriteFault = [](const std::string& mode, int64_t index) {
                return mode == "d3d_nv12" && index == 0 ? -22 : 0;
            };
        }
        const std::atomic<bool> running{false};
        QElapsedTimer timer;
        timer.start();
        runner::RunNativeExportJob(job, running);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        job.result.reset();
        if (!failure.empty()) {
            throw std::runtime_error("the base video export failed: " + failure);
        }
        times = *job.stageTimes;
        return seconds;
    }

    const QString& recording() const { return recording_; }
    const QString& stitchedRecording() {
        if (stitched_.isEmpty()) {
            stitched_ = models_.folder.filePath(QStringLiteral("stitched.mp4"));
            runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=s=2880x1440:r=30:d=%1").arg(kSeconds), "-c:v",
                       "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p", "-f", "mp4", stitched_});
        }
        return stitched_;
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
    QString stitched_;
    double nativeSeconds_ = 0.0;
};

// One world for every case, as the recordings take a while to make; let go of before the
// application ends.
std::unique_ptr<NativeExportWorld>& sharedWorld() {
    static std::unique_ptr<NativeExportWorld> shared;
    return shared;
}

NativeExportWorld& world() {
    if (!sharedWorld()) {
        sharedWorld() = std::make_unique<NativeExportWorld>();
    }
    return *sharedWorld();
}

double secondsOf(int64_t microseconds) {
    return static_cast<double>(microseconds) / 1e6;
}

void baseVideoAgainstPlainFfmpeg(benchmark::State& state, const char* name, bool stitched,
                                 BaseVideoFeed feed = BaseVideoFeed::asTheProgramChooses) {
    NativeExportWorld& shared = world();
    const QString source = stitched ? shared.stitchedRecording() : shared.recording();
    const QString graph = stitched ? QStringLiteral("[0:v:0]v360=input=e:output=flat:%1").arg(QLatin1String(kFlatView))
                                   : QStringLiteral("[0:v:0][0:v:1]hstack,v360=input=dfisheye:output=flat:%1:%2")
                                         .arg(QLatin1String(kLensFov), QLatin1String(kFlatView));
    for (auto _ : state) {
        const double plain = shared.plainBaseVideoSeconds(source, graph);
        runner::ExportStageTimes times;
        const double exported =
            shared.baseVideoSeconds(source, stitched ? "stitchedEquirectangular" : "originalInsv", feed, times);
        const double ratio = exported / plain;
        state.counters["plain_s"] = plain;
        state.counters["export_s"] = exported;
        state.counters["ratio"] = ratio;
        state.counters["goal_ratio"] = kBaseVideoGoal;
        state.SetIterationTime(exported);
        std::printf(
            "summary case=%s_%ds cores=%d load=%.1f plain_s=%.2f export_s=%.2f ratio=%.3f goal<=%.2f %s "
            "split decode_wait_s=%.2f project_s=%.2f readback_s=%.2f encode_s=%.2f (on its own thread) "
            "encode_wait_s=%.2f\n",
            name, kSeconds, allowedCores(), bench::oneMinuteLoad(), plain, exported, ratio, kBaseVideoGoal,
            ratio <= kBaseVideoGoal ? "met" : "MISSED", secondsOf(times.decodeWaitUs), secondsOf(times.projectUs),
            secondsOf(times.readbackUs), secondsOf(times.encodeUs), secondsOf(times.encodeWaitUs));
        std::fflush(stdout);
    }
}

void dualLensBaseVideoAgainstPlainFfmpeg(benchmark::State& state) {
    baseVideoAgainstPlainFfmpeg(state, "dual_lens_base_video", false);
}
BENCHMARK(dualLensBaseVideoAgainstPlainFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The GPU's NV12 pass against the encoder's own conversion on its thread (see baseVideoSeconds).
void dualLensBaseVideoFedFromMemoryAgainstPlainFfmpeg(benchmark::State& state) {
    baseVideoAgainstPlainFfmpeg(state, "dual_lens_base_video_memory_feed", false, BaseVideoFeed::memory);
}
BENCHMARK(dualLensBaseVideoFedFromMemoryAgainstPlainFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void stitchedBaseVideoAgainstPlainFfmpeg(benchmark::State& state) {
    baseVideoAgainstPlainFfmpeg(state, "stitched_base_video", true);
}
BENCHMARK(stitchedBaseVideoAgainstPlainFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void dualLensTimelineExportAgainstPlainFfmpeg(benchmark::State& state) {
    NativeExportWorld& shared = world();
    for (auto _ : state) {
        const double plain = shared.plainSeconds();
        double native = 0.0;
        const double exported = shared.exportSeconds(native);
        const double ratio = exported / plain;
        state.counters["plain_s"] = plain;
        state.counters["export_s"] = exported;
        state.counters["native_s"] = native;
        state.counters["ratio"] = ratio;
        state.counters["native_share"] = native / exported;
        state.counters["goal_ratio"] = kGoal;
        state.SetIterationTime(exported);
        std::printf(
            "summary case=dual_lens_timeline_%ds cores=%d load=%.1f plain_s=%.2f export_s=%.2f native_s=%.2f "
            "native_share=%.3f ratio=%.3f goal<=%.2f %s\n",
            kSeconds, allowedCores(), bench::oneMinuteLoad(), plain, exported, native, native / exported, ratio, kGoal,
            ratio <= kGoal ? "met" : "MISSED");
        std::fflush(stdout);
    }
}
BENCHMARK(dualLensTimelineExportAgainstPlainFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runExportBenchmarks(argc, argv, [] { sharedWorld().reset(); });
}
