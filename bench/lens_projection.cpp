// The 360 preview's reading and drawing at camera sizes, on Mesa's software rasteriser:
// - a forward read of a 1920 x 1080 30 fps H.264 clip by a lens reader (goal: under 8 ms a frame);
// - one preview frame of the main 360 preview, 960 x 540, from two fresh 2880 x 2880 lens pictures
//   (a 5.7K dual-lens recording): upload, projection, read-back and green test (goal: under 16 ms,
//   one 60 Hz tick), and the same into a 1920 x 1080 output; each under a moving view (every frame a
//   view drawn for the first time, its lenses looked up as they are sampled) and a fixed one (the
//   view's table read); the read-back of such a frame alone; the tile lists a moving view's first
//   draw works out on the calling thread;
// - the export's CPU remap of a dual-lens view at 1920 x 1080, under a fixed and a moving view;
// - one main preview frame as the preview draws a view that holds on a software rasteriser (the
//   CPU remap from the view's table into the read-back: no upload, pass or read-back), from the
//   two 2880 x 2880 lenses and from the 3840 x 1920 equirectangular picture (goal: under 16 ms);
// - the CPU table of such a held view, built on two threads, for each source;
// - one preview frame from a 3840 x 1920 equirectangular picture (4K) at 960 x 540 and 1920 x 1080;
// - the green test alone on a 960 x 540 read-back (goal: under 0.2 ms).
// In playback the pictures alternate between two decoded frames, so every frame is uploaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "media/video_source_reader.h"
#include "native_preview/dual_lens_tiles.h"
#include "native_preview/green_corrupt_readback.h"
#include "native_preview/lens_reader.h"
#include "native_preview/preview_texture.h"
#include "native_preview/spherical_cpu_remap.h"
#include "testsrc_clip.h"
#include "machine_load.h"

using namespace orvelle::runner;

namespace {

// A picture with some structure (a smooth pattern shifted by `phase`), its colours away from green.
LensGpuFrame lensBenchFrame(int32_t width, int32_t height, int phase) {
    auto picture = std::make_shared<Nv12Picture>();
    picture->width = width;
    picture->height = height;
    picture->luma.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            picture->luma[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(60 + ((x + y + phase) / 16) % 128);
        }
    }
    picture->chroma.resize(static_cast<size_t>(picture->chromaWidth()) * 2 *
                           static_cast<size_t>(picture->chromaHeight()));
    for (size_t i = 0; i < picture->chroma.size(); i += 2) {
        picture->chroma[i] = static_cast<uint8_t>(110 + (i / 64) % 40);
        picture->chroma[i + 1] = 170;
    }
    LensGpuFrame frame;
    frame.frameWidth = frame.textureWidth = width;
    frame.frameHeight = frame.textureHeight = height;
    frame.textureFormat = kLensFrameFormatNv12;
    frame.texture = std::move(picture);
    return frame;
}

void forwardRead1080p(benchmark::State& state) {
    const std::string clip = orvelle::bench::testsrcClip("forward_1080p.mp4", "1920x1080", 10);
    PreviewTexture texture;
    LensReader reader(texture.Device());
    if (clip.empty() || !reader.Open(clip, 0) || !reader.usesGpu() || reader.outputWidth() != 1920) {
        state.SkipWithError("no 1080p clip or no GPU reader");
        return;
    }
    LensGpuFrame frame;
    double targetMs = 0.0;
    int64_t frames = 0;
    for (auto _ : state) {
        if (targetMs > 9900.0) {
            state.PauseTiming();
            reader.Seek(0.0);
            targetMs = 0.0;
            frame.Reset();
            reader.ReadGpuFrameAt(0.0, frame, true, false, 1.0, true);
            state.ResumeTiming();
        }
        targetMs += 1000.0 / 30.0;
        if (!reader.ReadGpuFrameAt(targetMs, frame, true, false, 1.0, false)) {
            state.SkipWithError("read failed");
            return;
        }
        ++frames;
    }
    state.SetItemsProcessed(frames);
}

void dualLensPreviewFrame(benchmark::State& state) {
    const auto outputWidth = static_cast<int32_t>(state.range(0));
    const auto outputHeight = outputWidth * 9 / 16;
    PreviewTexture texture({}, outputWidth, outputHeight, false);
    const LensGpuFrame fronts[2] = {lensBenchFrame(2880, 2880, 0), lensBenchFrame(2880, 2880, 7)};
    const LensGpuFrame backs[2] = {lensBenchFrame(2880, 2880, 3), lensBenchFrame(2880, 2880, 11)};
    const LensCalibration calibration;
    if (!texture.RenderGpu(fronts[0], backs[0], {10, 5, 0, 100}, calibration)) {
        state.SkipWithError("the dual-lens render failed");
        return;
    }
    size_t i = 0;
    const std::clock_t cpuBefore = std::clock();
    for (auto _ : state) {
        ++i;
        const size_t picture = state.range(1) != 0 ? i % 2 : 0;
        // A moving view is a new view every frame, drawn without a table; a fixed one reads its table.
        const double yaw = state.range(2) != 0 ? 10.0 + static_cast<double>(i % 30) : 10.0;
        if (!texture.RenderGpu(fronts[picture], backs[picture], {yaw, 5, 0, 100}, calibration)) {
            state.SkipWithError("the dual-lens render failed");
            return;
        }
    }
    // The whole process's CPU a frame, the rasteriser's threads included (the CPU column is the
    // calling thread's: the uploads, the read-back's copy, the green test): on a loaded machine
    // the work a frame costs, apart from the time it waits for a core.
    state.counters["process_cpu_ms"] = static_cast<double>(std::clock() - cpuBefore) * 1000.0 /
                                       static_cast<double>(CLOCKS_PER_SEC) /
                                       static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["goal_ms"] = 16.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}

// What a moving view's first draw works out on the calling thread before it draws: which lenses each
// tile needs and, for the tiles of one lens, whether its interpolated coordinates stay within their
// bound. Argument: the output width (16:9), from two 2880 x 2880 lenses.
void dualLensTilesOfAMovingView(benchmark::State& state) {
    const auto width = static_cast<int32_t>(state.range(0));
    size_t i = 0;
    size_t interpolated = 0;
    for (auto _ : state) {
        ++i;
        Uniforms uniforms = ViewportUniforms({10.0 + static_cast<double>(i % 30), 5, 0, 100}, width, width * 9 / 16);
        ApplyLensCalibration(uniforms, LensCalibration{}, true);
        const DualLensTiles tiles = DualLensTilesOf(uniforms, 2880, 2880, 2880, 2880);
        interpolated += tiles.frontInterpolated.size() + tiles.backInterpolated.size();
    }
    state.counters["interpolated_tiles"] =
        static_cast<double>(interpolated) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}

// The read-back alone of a drawn dual-lens preview frame: what a pixel buffer object could take
// off the frame's time. On Mesa's software rasteriser a compute pass has run by the time its call
// returns, so this is the copy of the picture's bytes and nothing the frame waits for.
void dualLensPreviewReadBack(benchmark::State& state) {
    const auto outputWidth = static_cast<int32_t>(state.range(0));
    PreviewTexture texture({}, outputWidth, outputWidth * 9 / 16, false);
    if (!texture.RenderGpu(lensBenchFrame(2880, 2880, 0), lensBenchFrame(2880, 2880, 3), {10, 5, 0, 100},
                           LensCalibration{})) {
        state.SkipWithError("the dual-lens render failed");
        return;
    }
    for (auto _ : state) {
        if (!texture.ReadBackOutput()) {
            state.SkipWithError("the read-back failed");
            return;
        }
    }
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}

// The export's dual-lens remap on the CPU (a software rasteriser's path) at 1920 x 1080 from two
// 1440 x 1440 lenses, on three threads: a fixed view reads its tables, a moving one rebuilds them
// every frame.
void dualLensCpuRemap1080p(benchmark::State& state) {
    const LensGpuFrame front = lensBenchFrame(1440, 1440, 0);
    const LensGpuFrame back = lensBenchFrame(1440, 1440, 3);
    SphericalCpuRemap remap;
    Nv12Picture out;
    size_t i = 0;
    for (auto _ : state) {
        ++i;
        const double yaw = state.range(0) != 0 ? 10.0 + static_cast<double>(i % 30) : 10.0;
        Uniforms uniforms = ViewportUniforms({yaw, 5, 0, 90}, 1920, 1080);
        ApplyLensCalibration(uniforms, LensCalibration{}, true);
        remap.Prepare(CpuRemapProjection::dualLens, CpuRemapOutput::nv12, {uniforms, 1440, 1440, 1440, 1440}, 3);
        remap.Render(*front.texture, back.texture.get(), out, 3);
        benchmark::DoNotOptimize(out.luma.data());
    }
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}

// Argument: 1 for the dual-lens pair, 0 for the equirectangular picture. The view's table is
// built before the timing starts, as it is while a view holds.
void heldViewPreviewFrameOnCpu(benchmark::State& state) {
    const bool dual = state.range(0) != 0;
    PreviewTexture texture({}, 960, 540, false);
    texture.DrawHeldViewsOnCpu();
    const LensGpuFrame fronts[2] = {dual ? lensBenchFrame(2880, 2880, 0) : lensBenchFrame(3840, 1920, 0),
                                    dual ? lensBenchFrame(2880, 2880, 7) : lensBenchFrame(3840, 1920, 5)};
    const LensGpuFrame backs[2] = {dual ? lensBenchFrame(2880, 2880, 3) : LensGpuFrame{},
                                   dual ? lensBenchFrame(2880, 2880, 11) : LensGpuFrame{}};
    const PreviewViewport view{10, 5, 0, 100};
    const auto render = [&](size_t picture) {
        return dual ? texture.RenderGpu(fronts[picture], backs[picture], view, LensCalibration{})
                    : texture.RenderEquirectGpu(fronts[picture], view);
    };
    if (!texture.SoftwareRasteriser()) {
        state.SkipWithError("not a software rasteriser: the preview draws on the GPU");
        return;
    }
    // The table is built on a thread of its own while GL draws.
    while (!texture.drewOnCpu()) {
        if (!render(0)) {
            state.SkipWithError("the render failed");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        ++i;
        if (!render(i % 2) || !texture.drewOnCpu()) {
            state.SkipWithError("the held view left the CPU remap");
            return;
        }
    }
    state.counters["goal_ms"] = 16.0;
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}

// The table a view that holds gets (what the preview starts building once the view has held for two
// renders, on a thread of its own beside the GL draws): 960 x 540 from the two 2880 x 2880 lenses
// (argument 1) or the 3840 x 1920 equirectangular picture (0), each a new view, on two threads.
void heldViewTableBuild(benchmark::State& state) {
    const bool dual = state.range(0) != 0;
    const int32_t frontWidth = dual ? 2880 : 3840;
    const int32_t frontHeight = dual ? 2880 : 1920;
    SphericalCpuRemap remap;
    size_t i = 0;
    for (auto _ : state) {
        ++i;
        Uniforms uniforms = ViewportUniforms({10.0 + static_cast<double>(i % 30), 5, 0, 100}, 960, 540);
        if (dual) {
            ApplyLensCalibration(uniforms, LensCalibration{}, true);
        }
        const CpuRemapProjection projection = dual ? CpuRemapProjection::dualLens : CpuRemapProjection::equirect;
        remap.Prepare(projection, CpuRemapOutput::rgba, {uniforms, frontWidth, frontHeight, frontWidth, frontHeight},
                      2);
    }
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
}

void equirectPreviewFrame(benchmark::State& state) {
    const auto outputWidth = static_cast<int32_t>(state.range(0));
    const auto outputHeight = outputWidth * 9 / 16;
    PreviewTexture texture({}, outputWidth, outputHeight, false);
    const LensGpuFrame frames[2] = {lensBenchFrame(3840, 1920, 0), lensBenchFrame(3840, 1920, 5)};
    if (!texture.RenderEquirectGpu(frames[0], {})) {
        state.SkipWithError("the equirectangular render failed");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        ++i;
        const size_t picture = state.range(1) != 0 ? i % 2 : 0;
        if (!texture.RenderEquirectGpu(frames[picture], {static_cast<double>(i % 360), 0, 0, 90})) {
            state.SkipWithError("the equirectangular render failed");
            return;
        }
    }
}

void greenTest960x540(benchmark::State& state) {
    std::vector<uint8_t> readback(960u * 540u * 4u);
    // A grey ramp: every pixel is sampled and averaged, none counts as green.
    for (size_t i = 0; i < readback.size(); ++i) {
        readback[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>((i / 4 * 13) % 200);
    }
    bool refused = false;
    for (auto _ : state) {
        refused = IsGreenCorruptPixels(readback, 960, 540);
        benchmark::DoNotOptimize(refused);
    }
    if (refused) {
        state.SkipWithError("the test picture was refused: it would have logged every time");
    }
}

}  // namespace

BENCHMARK(forwardRead1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
// Arguments: the output width, and whether each frame is a new picture (1, playback) or the same
// one under a moving viewport (0, a drag while paused: no upload).
BENCHMARK(dualLensPreviewFrame)
    ->Args({960, 1, 1})
    ->Args({960, 0, 1})
    ->Args({1920, 1, 1})
    ->Args({960, 1, 0})
    ->Args({1920, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(dualLensTilesOfAMovingView)->Arg(960)->Arg(1920)->Unit(benchmark::kMicrosecond);
BENCHMARK(dualLensPreviewReadBack)->Arg(960)->Arg(1920)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(dualLensCpuRemap1080p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(heldViewPreviewFrameOnCpu)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(heldViewTableBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(equirectPreviewFrame)
    ->Args({960, 1})
    ->Args({960, 0})
    ->Args({1920, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(greenTest960x540)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
