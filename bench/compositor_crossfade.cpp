// The compositor's real-time goal: one session on Mesa's llvmpipe (LP_NUM_THREADS=8 unless set),
// output 1920 x 1080, host clock, timer pacing, playing two 1080p30 H.264 clips of different
// patterns under one 40 s crossDissolve from 0, so both layers are decoded, uploaded and blended on
// every frame (1,200 source frames). Prints the session's frame statistics, p50/p99 of pump,
// dispatch, the present's start (a flush) and its collect at the next tick (the wait for the
// composite and the read-back), and the late frames: a drawn layer more than one frame behind the
// clock's source time, or a tick that started more than 25 ms after the one before. Goal: real
// time with at most 1 late frame in 1,000 and no held tick after the first second. The machine's
// load over the last minute is printed beside the figures: on a shared machine they are the
// load's as much as the compositor's.
//
// dualLens360: the studio's 360 playback, one session at the preview's 1280 x 720 playing a 30 fps
// dual-lens master (two 960 x 960 fisheye tracks) under a held view for 10 s. Prints the pictures
// presented, the distinct source frames among them a second (goal 30: each frame of the source
// once), the source frames skipped, and the per-tick split as above. Run it on pinned cores
// (taskset -c) to stand for the program on three.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <QCoreApplication>
#include <QDir>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "compositor/compose_frame.h"
#include "compositor/decoding_frame_providers.h"
#include "compositor/gpu_composition_session.h"
#include "compositor/main_thread_work_queue.h"
#include "machine_load.h"
#include "media/audio_device.h"

using namespace orvelle;
using namespace orvelle::runner;

namespace {

constexpr int64_t kCrossfadeUs = 40'000'000;
constexpr int64_t kClipUs = 45'000'000;

// A clip made once per machine with the real ffmpeg from `arguments` (inputs, filters and maps)
// and kept for later runs.
std::string benchClip(const std::string& name, const std::string& arguments) {
    const QString folder = QDir::temp().filePath(QStringLiteral("orvelle-bench-crossfade"));
    QDir().mkpath(folder);
    const std::string path = folder.toStdString() + "/" + name;
    if (!std::ifstream(path).good()) {
        const std::string partial = path + ".part.mp4";
        const std::string command = "ffmpeg -v error -y " + arguments +
                                    " -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -f mp4 '" + partial +
                                    "' && mv '" + partial + "' '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
    }
    return path;
}

std::string crossfadeClip(const std::string& name, const std::string& pattern) {
    return benchClip(name, "-f lavfi -i " + pattern + "=s=1920x1080:r=30:d=45");
}

PlanVideoLayer crossfadeLayer(const std::string& id, const std::string& sourceId, int32_t zIndex, double from,
                              double to) {
    PlanVideoLayer layer;
    layer.layerId = id;
    layer.sourceId = sourceId;
    layer.zIndex = zIndex;
    layer.timelineEndUs = kClipUs;
    layer.sourceEndUs = kClipUs;
    layer.opacity = {{0, from}, {kCrossfadeUs, to}};
    return layer;
}

// The cores this process may run on (fewer than the machine's under taskset).
int usableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 0;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

struct Observed {
    std::mutex mutex;
    std::vector<PresentedFrame> frames;
};

struct PlaybackRun {
    channels::EncodableMap afterFirstSecond;
    channels::EncodableMap stats;
    std::vector<PresentedFrame> frames;
    double loadBefore = 0.0;
};

// Opens a session of `plan` at `width` x `height`, shows it paused at 0 for two seconds, as the
// editor opens a clip before playing it, then plays it for `playUs`; false with the state skipped.
bool playSession(benchmark::State& state, const std::shared_ptr<CompositionPlanModel>& plan, int32_t width,
                 int32_t height, int64_t playUs, PlaybackRun& run) {
    QObject uiContext;
    channels::UiThreadPoster poster(&uiContext);
    channels::TextureRegistrar registrar(poster);
    auto queue = std::make_shared<MainThreadWorkQueue>();
    auto observed = std::make_shared<Observed>();
    GpuCompositionSessionOptions options;
    options.providers = std::make_shared<DecodingFrameProviders>([](std::string_view) {});
    options.openAudioDevice = [] { return std::unique_ptr<AudioDevice>(); };
    options.selectVBlank = [](const std::string&) { return std::unique_ptr<VBlankSource>(); };
    options.log = [](std::string_view) {};
    ComposeFrameHooks hooks;
    hooks.observePresented = [observed](const PresentedFrame& frame) {
        const std::lock_guard lock(observed->mutex);
        observed->frames.push_back(frame);
    };
    options.frameStep = MakeComposeFrameStep(hooks);

    CompositionSessionRequest request;
    request.sessionId = 1;
    request.plan = plan;
    request.outputWidth = width;
    request.outputHeight = height;
    request.queue = queue;
    request.publishPosition = [](int64_t, bool) {};
    PreviewFailure failure;
    std::unique_ptr<CompositionSession> session =
        GpuCompositionSessionFactory(registrar, options).Create(request, failure);
    if (!session) {
        state.SkipWithError(("session failed at " + failure.stage).c_str());
        queue->Shutdown();
        return false;
    }
    session->Seek(0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    {
        const std::lock_guard lock(observed->mutex);
        observed->frames.clear();
    }
    run.loadBefore = bench::oneMinuteLoad();
    session->Play(0, 1.0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    run.afterFirstSecond = session->DebugStats();
    std::this_thread::sleep_for(std::chrono::milliseconds(playUs / 1000 - 1000));
    session->Pause();
    run.stats = session->DebugStats();
    session->Dispose();
    {
        const std::lock_guard lock(observed->mutex);
        run.frames = observed->frames;
    }
    queue->Shutdown();
    return true;
}

void crossfade1080p(benchmark::State& state) {
    const std::string outgoing = crossfadeClip("testsrc2.mp4", "testsrc2");
    const std::string incoming = crossfadeClip("testsrc.mp4", "testsrc");
    if (outgoing.empty() || incoming.empty()) {
        state.SkipWithError("ffmpeg could not make the clips");
        return;
    }
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = 1;
    plan->timelineEndUs = kClipUs;
    for (const auto& [id, path] : {std::pair{std::string("a"), outgoing}, std::pair{std::string("b"), incoming}}) {
        PlanSource source;
        source.sourceId = id;
        source.filePath = path;
        source.sourceKind = "flat";
        source.frameRate = 30.0;
        plan->sources[id] = source;
    }
    PlanSegment segment;
    segment.endUs = kClipUs;
    segment.videoLayers = {crossfadeLayer("la", "a", 0, 1.0, 0.0), crossfadeLayer("lb", "b", 1, 0.0, 1.0)};
    plan->segments.push_back(segment);
    PlanTransition transition;
    transition.kind = "crossDissolve";
    transition.outgoingLayerId = "la";
    transition.incomingLayerId = "lb";
    transition.endUs = kCrossfadeUs;
    plan->transitions.push_back(transition);

    for (auto _ : state) {
        PlaybackRun run;
        if (!playSession(state, plan, 1920, 1080, kCrossfadeUs, run)) {
            break;
        }
        const double loadBefore = run.loadBefore;
        const channels::EncodableMap& afterFirstSecond = run.afterFirstSecond;
        const channels::EncodableMap& stats = run.stats;
        const auto value = [](const channels::EncodableMap& map, const char* key) { return map.at(key); };
        const int32_t rendered = std::get<int32_t>(value(stats, "renderedFrames"));
        const int32_t held = std::get<int32_t>(value(stats, "heldFrameTicks"));
        const int32_t heldAfterFirstSecond = held - std::get<int32_t>(value(afterFirstSecond, "heldFrameTicks"));
        std::vector<double> pump;
        std::vector<double> dispatch;
        std::vector<double> readBack;
        std::vector<double> collect;
        int late = 0;
        int frames = 0;
        {
            for (const PresentedFrame& frame : run.frames) {
                if (frame.timelineUs >= kCrossfadeUs) {
                    continue;
                }
                ++frames;
                pump.push_back(frame.pumpSeconds * 1000.0);
                dispatch.push_back(frame.dispatchSeconds * 1000.0);
                readBack.push_back(frame.presentSeconds * 1000.0);
                collect.push_back(frame.collectSeconds * 1000.0);
                bool isLate = frame.previousTickStartSeconds >= 0.0 &&
                              frame.tickStartSeconds - frame.previousTickStartSeconds > 0.025;
                for (const PresentedFrame::Layer& layer : frame.layers) {
                    isLate = isLate || layer.sourceUs - layer.ptsUs > layer.frameDurationUs;
                }
                late += isLate ? 1 : 0;
            }
        }
        std::printf("renderedFrames=%d heldFrameTicks=%d heldAfterFirstSecond=%d maxSteadyIntervalMs=%.1f\n", rendered,
                    held, heldAfterFirstSecond, std::get<double>(value(stats, "maxSteadyIntervalMs")));
        std::printf("presentedDurationHistogram=%s\n",
                    std::get<std::string>(value(stats, "presentedDurationHistogram")).c_str());
        std::printf("pump p50=%.2fms p99=%.2fms dispatch p50=%.2fms p99=%.2fms read-back start p50=%.2fms "
                    "p99=%.2fms collect p50=%.2fms p99=%.2fms\n",
                    percentile(pump, 0.5), percentile(pump, 0.99), percentile(dispatch, 0.5),
                    percentile(dispatch, 0.99), percentile(readBack, 0.5), percentile(readBack, 0.99),
                    percentile(collect, 0.5), percentile(collect, 0.99));
        const double latePerThousand = frames > 0 ? 1000.0 * late / frames : 0.0;
        const double loadAfter = bench::oneMinuteLoad();
        std::printf("presented=%d of %lld late=%d (%.2f per 1000, goal at most 1 per 1000: %s) under a load of "
                    "%.1f to %.1f on %d cores\n",
                    frames, static_cast<long long>(kCrossfadeUs / 1000 * 60 / 1000), late, latePerThousand,
                    latePerThousand <= 1.0 ? "met" : "missed", loadBefore, loadAfter,
                    usableCores());
        state.counters["presented"] = frames;
        state.counters["late"] = late;
        state.counters["latePerThousand"] = latePerThousand;
        state.counters["latePerThousandGoal"] = 1.0;
        state.counters["heldAfterFirstSecond"] = heldAfterFirstSecond;
        state.counters["maxSteadyIntervalMs"] = std::get<double>(value(stats, "maxSteadyIntervalMs"));
        state.counters["readBackP99Ms"] = percentile(readBack, 0.99);
        state.counters["collectP99Ms"] = percentile(collect, 0.99);
        state.counters["load"] = loadAfter;
    }
}
BENCHMARK(crossfade1080p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr int64_t kDualLensPlayUs = 10'000'000;
constexpr int64_t kDualLensClipUs = 14'000'000;

void dualLens360(benchmark::State& state) {
    // A moving test pattern seen by two back-to-back 204-degree fisheye lenses, one track each.
    const std::string master = benchClip(
        "dual_lens_960.insv",
        "-f lavfi -i testsrc2=s=1920x960:r=30:d=14,scroll=h=0.0015 -filter_complex "
        "\"[0]split[a][b];[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=960:h=960[front];"
        "[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=960:h=960:yaw=180[back]\" -map [front] -map [back]");
    if (master.empty()) {
        state.SkipWithError("ffmpeg could not make the master");
        return;
    }
    auto plan = std::make_shared<CompositionPlanModel>();
    plan->revision = 1;
    plan->timelineEndUs = kDualLensClipUs;
    PlanSource source;
    source.sourceId = "m";
    source.filePath = master;
    source.sourceKind = "insta360DualFisheye";
    source.frameRate = 30.0;
    plan->sources["m"] = source;
    PlanVideoLayer layer;
    layer.layerId = "l";
    layer.sourceId = "m";
    layer.timelineEndUs = kDualLensClipUs;
    layer.sourceEndUs = kDualLensClipUs;
    layer.sphericalViewport = PlanSphericalViewport{true, PlanViewport{30.0, -10.0, 0.0, 100.0}, {}};
    PlanSegment segment;
    segment.endUs = kDualLensClipUs;
    segment.videoLayers = {layer};
    plan->segments.push_back(segment);

    for (auto _ : state) {
        PlaybackRun run;
        if (!playSession(state, plan, 1280, 720, kDualLensPlayUs, run)) {
            break;
        }
        std::vector<double> pump;
        std::vector<double> dispatch;
        std::vector<double> readBack;
        int presented = 0;
        int distinct = 0;
        int skipped = 0;
        int64_t lastPtsUs = -1;
        constexpr int64_t kFrameUs = 1'000'000 / 30;
        for (const PresentedFrame& frame : run.frames) {
            if (frame.timelineUs >= kDualLensPlayUs || frame.layers.empty()) {
                continue;
            }
            ++presented;
            pump.push_back(frame.pumpSeconds * 1000.0);
            dispatch.push_back(frame.dispatchSeconds * 1000.0);
            readBack.push_back(frame.presentSeconds * 1000.0);
            const int64_t ptsUs = frame.layers.front().ptsUs;
            if (ptsUs != lastPtsUs) {
                ++distinct;
                if (lastPtsUs >= 0 && ptsUs > lastPtsUs) {
                    // Frames are 33,333 us apart: a gap of n frames rounds to n.
                    skipped += static_cast<int>((ptsUs - lastPtsUs + kFrameUs / 2) / kFrameUs) - 1;
                }
                lastPtsUs = ptsUs;
            }
        }
        const double seconds = static_cast<double>(kDualLensPlayUs) / 1e6;
        const double perSecond = distinct / seconds;
        std::printf(
            "pump p50=%.2fms p99=%.2fms dispatch p50=%.2fms p99=%.2fms read-back start p50=%.2fms "
            "p99=%.2fms\n",
            percentile(pump, 0.5), percentile(pump, 0.99), percentile(dispatch, 0.5), percentile(dispatch, 0.99),
            percentile(readBack, 0.5), percentile(readBack, 0.99));
        std::printf(
            "presented=%d distinct source frames=%d (%.1f a second, goal 30: %s) skipped=%d in %.0f s under a "
            "load of %.1f to %.1f on %d cores\n",
            presented, distinct, perSecond, perSecond >= 29.5 ? "met" : "missed", skipped, seconds, run.loadBefore,
            bench::oneMinuteLoad(), usableCores());
        state.counters["distinctPerSecond"] = perSecond;
        state.counters["distinctPerSecondGoal"] = 30.0;
        state.counters["skipped"] = skipped;
        state.counters["load"] = bench::oneMinuteLoad();
    }
}
BENCHMARK(dualLens360)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // llvmpipe reads its thread count when the first context is made.
    setenv("LP_NUM_THREADS", "8", 0);
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
