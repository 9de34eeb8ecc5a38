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

// A clip made once per machine with the real ffmpeg and kept for later runs.
std::string crossfadeClip(const std::string& name, const std::string& pattern) {
    const QString folder = QDir::temp().filePath(QStringLiteral("orvelle-bench-crossfade"));
    QDir().mkpath(folder);
    const std::string path = folder.toStdString() + "/" + name;
    if (!std::ifstream(path).good()) {
        const std::string partial = path + ".part.mp4";
        const std::string command = "ffmpeg -v error -y -f lavfi -i " + pattern +
                                    "=s=1920x1080:r=30:d=45 -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p '" +
                                    partial + "' && mv '" + partial + "' '" + path + "'";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
    }
    return path;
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

    for (auto _ : state) {
        CompositionSessionRequest request;
        request.sessionId = 1;
        request.plan = plan;
        request.outputWidth = 1920;
        request.outputHeight = 1080;
        request.queue = queue;
        request.publishPosition = [](int64_t, bool) {};
        PreviewFailure failure;
        std::unique_ptr<CompositionSession> session =
            GpuCompositionSessionFactory(registrar, options).Create(request, failure);
        if (!session) {
            state.SkipWithError(("session failed at " + failure.stage).c_str());
            break;
        }
        // Primed and shown paused first, as the editor opens a clip before playing it.
        session->Seek(0);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        {
            const std::lock_guard lock(observed->mutex);
            observed->frames.clear();
        }
        const double loadBefore = bench::oneMinuteLoad();
        session->Play(0, 1.0);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const channels::EncodableMap afterFirstSecond = session->DebugStats();
        std::this_thread::sleep_for(std::chrono::milliseconds(kCrossfadeUs / 1000 - 1000));
        session->Pause();
        const channels::EncodableMap stats = session->DebugStats();
        session->Dispose();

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
            const std::lock_guard lock(observed->mutex);
            for (const PresentedFrame& frame : observed->frames) {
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
    queue->Shutdown();
}
BENCHMARK(crossfade1080p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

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
