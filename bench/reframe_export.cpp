// The 360 reframe of a one-hour clip at 60 fps with 500 keyframes, as the export samples it: the
// v360 sendcmd script (216,000 instants) and the native exporter's per-frame viewports; and the
// flat reframe crop script of a two-hour clip at 30 fps.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "export/model/export_filter_builders.h"
#include "insta360/model/reframe_export.h"

using namespace orvelle;

namespace {

constexpr double kHourMs = 3'600'000.0;
constexpr int kKeyframes = 500;
constexpr int kFps = 60;

// Keyframes every 7.2 s turning through every direction (across +-180), tilting, rolling and
// zooming, with smooth, linear and held stretches mixed; stored out of order.
VideoClip::Ptr oneHourClip() {
    std::vector<ReframeKeyframe::Ptr> keyframes;
    for (int i = 0; i < kKeyframes; ++i) {
        ReframeKeyframe keyframe;
        keyframe.sourceTimeMs = 1000.0 + i * (kHourMs / kKeyframes);
        keyframe.viewport.yawDeg = i * 47.0;
        keyframe.viewport.pitchDeg = (i % 7) * 10.0 - 30.0;
        keyframe.viewport.rollDeg = (i % 5) * 6.0 - 12.0;
        keyframe.viewport.fovDeg = 70.0 + (i % 4) * 15.0;
        keyframe.interpolation = i % 3 == 0 ? "linear" : "smooth";
        keyframe.lockAfter = i % 11 == 0;
        keyframes.push_back(std::make_shared<const ReframeKeyframe>(keyframe));
    }
    std::swap(keyframes[3], keyframes[400]);
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->keyframes = makeSharedList(std::move(keyframes));
    auto clip = std::make_shared<VideoClip>();
    clip->clipId = "clip-1";
    clip->sourceInMs = 1000.0;
    clip->sourceOutMs = 1000.0 + kHourMs;
    clip->insta360 = settings;
    return clip;
}

void sendCmdScriptOfOneHour(benchmark::State& state) {
    const auto clip = oneHourClip();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto script =
            buildV360ReframeSendCmd(*clip->insta360, clip->durationMs(), clip->sourceInMs, kFps, 16.0 / 9.0);
        bytes = script ? script->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["script_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(sendCmdScriptOfOneHour)->Unit(benchmark::kMillisecond);

void viewportSamplesOfOneHour(benchmark::State& state) {
    const auto clip = oneHourClip();
    for (auto _ : state) {
        const auto samples = buildExportViewportSamples(*clip, kFps);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(viewportSamplesOfOneHour)->Unit(benchmark::kMillisecond);

// Two hours at 30 fps (216,000 samples), keyframes every 10 s zooming in and out and panning, so
// every frame changes the crop.
void flatCropScriptOfTwoHours(benchmark::State& state) {
    constexpr double kTwoHoursMs = 2.0 * kHourMs;
    FlatClipReframeSettings flat;
    flat.enabled = true;
    for (int i = 0; i <= 720; ++i) {
        FlatReframeKeyframe keyframe;
        keyframe.sourceTimeMs = i * 10'000.0;
        const double size = i % 2 == 0 ? 1.0 : 0.3;
        const double corner = (1.0 - size) * ((i % 4) / 3.0);
        keyframe.viewport.cropRect = {corner, corner, size, size};
        keyframe.interpolation = "linear";
        flat.keyframes.push_back(keyframe);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto script = buildFlatCropSendCmd(2160, 3840, ClipFraming{}, flat, kTwoHoursMs, 30, 0.0, 1080, 1920);
        bytes = script ? script->script.size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["script_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(flatCropScriptOfTwoHours)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
