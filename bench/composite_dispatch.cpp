// The preview's composite of one transition frame: two NV12 1920 x 1080 layers wiped into a
// 1920 x 1080 output on Mesa's software rasteriser, waited for in full (goal: under 12 ms, the
// composite's share of a 60 Hz frame), and the same at 3840 x 2160 (no goal, for scale); and the present of that
// output, read back into a texture registrar buffer and published (goal: under 4 ms). LP_NUM_THREADS is 8 unless the
// caller set it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>

#include <GLES3/gl31.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "channels/texture_registrar.h"
#include "channels/ui_thread_poster.h"
#include "compositor/composite_pipeline.h"
#include "compositor/composition_output_texture.h"
#include "gpu/egl_device.h"

using namespace orvelle;

namespace {

// Two benchmarks time the two halves of showing a frame: drawing layers into an output texture,
// and handing a finished output to the texture registrar. Each makes its own EGL device and makes
// it current before any GL call, then builds its textures outside the timed loop. A failed setup
// step marks the run as skipped and returns, so a machine without a usable device reports an error
// instead of a time. main() sets the rasteriser's thread count before either can create a context.
constexpr int kBenchWidth = 1920;
constexpr int kBenchHeight = 1080;

// Needs a current context and leaves the new texture bound; the caller must delete it. The single
// immutable level makes the texture complete for sampling although no filter is set.
GLuint benchPlane(GLenum internal, GLenum format, int width, int height, int channels, uint8_t seed) {
    std::vector<uint8_t> texels(static_cast<size_t>(width * height * channels));
    for (size_t i = 0; i < texels.size(); ++i) {
        // The pattern repeats every 251 bytes and the cast wraps past 255: seed 90 with a
        // remainder of 250 gives 340, stored as 84.
        texels[i] = static_cast<uint8_t>(seed + i * 7 % 251);
    }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, internal, width, height);
    // The rows are tightly packed. The default alignment of 4 would expect padding after any row
    // whose byte length is not a multiple of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, texels.data());
    return texture;
}

runner::DrawLayer benchNv12Layer(int width, int height, uint8_t seed) {
    runner::DrawLayer layer;
    layer.frame.texture = benchPlane(GL_R8, GL_RED, width, height, 1, seed);
    // NV12 chroma is one interleaved pair per 2 x 2 luma block, so 1920 x 1080 luma goes with 960
    // x 540 two-channel texels. Width and height must be even.
    layer.frame.chromaTexture = benchPlane(GL_RG8, GL_RG, width / 2, height / 2, 2, seed);
    layer.frame.width = layer.frame.textureWidth = width;
    layer.frame.height = layer.frame.textureHeight = height;
    return layer;
}

void compositeTwoNv12Layers(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    int32_t result = 0;
    const auto device = runner::gpu::EglDevice::Create(result);
    if (device == nullptr || device->MakeCurrent() != 0) {
        state.SkipWithError("no EGL device");
        return;
    }
    runner::CompositeResources resources;
    runner::PreviewFailure failure;
    if (!runner::CreateCompositePipeline(resources, failure, [](std::string_view) {})) {
        state.SkipWithError("no composite pipeline");
        return;
    }
    const std::vector<runner::DrawLayer> layers{benchNv12Layer(width, height, 10), benchNv12Layer(width, height, 90)};
    GLuint output = 0;
    glGenTextures(1, &output);
    glBindTexture(GL_TEXTURE_2D, output);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    // The wipe stays at one fixed point, so every pass composites the same frame.
    runner::TransitionState wipe;
    wipe.mode = 1;
    wipe.incomingIndex = 1;
    wipe.edge = 0.5f;
    wipe.feather = 0.0625f;
    for (auto _ : state) {
        if (!runner::DispatchComposite(resources, layers, output, width, height, wipe)) {
            // The loop must be left after SkipWithError; break rather than return lets the
            // deletions below still run.
            state.SkipWithError("composite failed");
            break;
        }
        // GL calls may return before the drawing is done. Without this wait the loop would time
        // little more than submission.
        glFinish();
    }
    // Zero stands for no goal, as in the 3840 x 2160 run.
    state.counters["goal_ms"] = width == kBenchWidth ? 12.0 : 0.0;
    for (const runner::DrawLayer& layer : layers) {
        glDeleteTextures(1, &layer.frame.texture);
        glDeleteTextures(1, &layer.frame.chromaTexture);
    }
    glDeleteTextures(1, &output);
    // All GL objects go while the context is still current, hence before ReleaseCurrent().
    runner::DeleteCompositePipeline(resources);
    device->ReleaseCurrent();
}
// Real time is used because the software rasteriser works on its own threads, which this thread's
// CPU time would miss.
BENCHMARK(compositeTwoNv12Layers)
    ->Args({kBenchWidth, kBenchHeight})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void presentOutputReadBack(benchmark::State& state) {
    int32_t result = 0;
    const std::shared_ptr<runner::gpu::EglDevice> device = runner::gpu::EglDevice::Create(result);
    if (device == nullptr || device->MakeCurrent() != 0) {
        state.SkipWithError("no EGL device");
        return;
    }
    QObject uiContext;
    channels::UiThreadPoster poster(&uiContext);
    channels::TextureRegistrar registrar(poster);
    runner::CompositionOutputTexture output(kBenchWidth, kBenchHeight);
    runner::PreviewFailure failure;
    // The order matters: the output is initialised first, and || stops before registering a
    // texture if that fails.
    if (!output.Initialize(device, failure) || !output.AttachTexture(registrar, registrar.registerTexture(), failure)) {
        state.SkipWithError("no output texture");
        return;
    }
    // A composited picture, so the read-back waits for nothing but itself.
    const std::vector<uint8_t> picture(static_cast<size_t>(kBenchWidth) * kBenchHeight * 4, 128);
    glBindTexture(GL_TEXTURE_2D, output.outputTexture());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kBenchWidth, kBenchHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    // Finishes the upload of about 8.3 MB here, so the first timed present does not pay for it.
    glFinish();
    for (auto _ : state) {
        if (!output.PresentOutput()) {
            state.SkipWithError("present failed");
            break;
        }
    }
    state.counters["goal_ms"] = 4.0;
    device->ReleaseCurrent();
}
BENCHMARK(presentOutputReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The application object only provides the event queue: exec() is never called, so no event loop
// runs around the benchmarks.
int main(int argc, char** argv) {
    ::setenv("LP_NUM_THREADS", "8", 0);
    // The registrar's frame notices are posted to the Qt event queue.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
