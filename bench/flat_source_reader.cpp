// The preview's flat video provider on a 1920 x 1080 30 fps H.264 clip: software decoding plus the
// upload into its texture pair (goal: at least 120 frames/s, four times real time), the upload
// alone, which is pump's share of the render thread (goal: at most 2 ms a frame on Mesa's software
// rasteriser), and a reprime to mid-GOP (goal: at most 150 ms). A paused seek 9 s after the key
// frame of a 3840 x 2160 clip whose key frames lie 10 s apart: from the prime until the render
// thread holds the asked frame, all 270 pictures before it decoded on the way. A paused click 740 ms
// ahead of a parked 1080p picture, inside the read-ahead: until its own frame is in hand, and how
// many pictures were handed out on the way (goal: one). Then playing through
// 100 one-second clips, counting the decoders still open, the threads and the resident memory at
// the end, without (arg 0) and with (arg 1) the retirement of passed sources while playing.
#include <benchmark/benchmark.h>

#include <GLES3/gl31.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "compositor/flat_source_reader_provider.h"
#include "compositor/source_look_ahead.h"
#include "gpu/egl_device.h"
#include "machine_load.h"
#include "media/gpu_frame.h"
#include "media/process_cores.h"
#include "media/video_source_reader.h"
#include "testsrc_clip.h"

using namespace orvelle::runner;

namespace {

std::unique_ptr<gpu::EglDevice> benchDevice(benchmark::State& state) {
    int32_t result = 0;
    auto device = gpu::EglDevice::Create(result);
    if (device == nullptr || device->MakeCurrent() != 0) {
        state.SkipWithError("no EGL device");
        return nullptr;
    }
    return device;
}

void decodeAndUpload1080p(benchmark::State& state) {
    const auto device = benchDevice(state);
    const std::string clip = orvelle::bench::testsrcClip("hd.mp4", "1920x1080", 4);
    VideoOpenResult opened = VideoSourceReader::Open(clip, 0, 0);
    if (!device || !opened.reader) {
        state.SkipWithError("no clip");
        return;
    }
    GpuFrame frame = GpuFrame::Create(1920, 1080);
    int64_t frames = 0;
    for (auto _ : state) {
        VideoRead read = opened.reader->Read();
        if (read.kind == VideoReadKind::endOfStream) {
            opened.reader->Seek(0);
            continue;
        }
        if (read.kind == VideoReadKind::picture) {
            frame.Upload(read.picture);
            ++frames;
        }
    }
    glFinish();
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    frame.DeleteTextures();
    device->ReleaseCurrent();
}

void upload1080p(benchmark::State& state) {
    const auto device = benchDevice(state);
    const std::string clip = orvelle::bench::testsrcClip("hd.mp4", "1920x1080", 4);
    VideoOpenResult opened = VideoSourceReader::Open(clip, 0, 0);
    if (!device || !opened.reader) {
        state.SkipWithError("no clip");
        return;
    }
    VideoRead read = opened.reader->Read();
    while (read.kind == VideoReadKind::gap) {
        read = opened.reader->Read();
    }
    GpuFrame frame = GpuFrame::Create(1920, 1080);
    for (auto _ : state) {
        frame.Upload(read.picture);
        glFinish();
    }
    frame.DeleteTextures();
    device->ReleaseCurrent();
}

void reprimeMidGop1080p(benchmark::State& state) {
    const std::string clip = orvelle::bench::testsrcClip("hd.mp4", "1920x1080", 4);
    VideoOpenResult opened = VideoSourceReader::Open(clip, 0, 0);
    if (!opened.reader) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        // Frame 45: the seek lands on the keyframe at 30 and decodes the fifteen before it.
        opened.reader->Seek(1'500'000);
        for (VideoRead read = opened.reader->Read(); read.kind != VideoReadKind::endOfStream;
             read = opened.reader->Read()) {
            if (read.kind == VideoReadKind::picture && read.picture.ptsUs >= 1'500'000 - 16'666) {
                break;
            }
        }
    }
}

// Pumps and asks like the paused render loop until the frame for `timeUs` is in hand; false when
// none came within a minute.
bool pumpUntilShown(FlatSourceReaderProvider& provider, int64_t timeUs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        provider.pump();
        const std::optional<ProviderFrame> shown = provider.frameFor(timeUs);
        if (shown && shown->ptsUs >= timeUs - provider.frameDurationUs() / 2) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// Ticks like the paused render loop at `timeUs` until the provider has decoded as far ahead as it
// goes (eight frames queued); false when it never got there within a minute.
bool pumpUntilDecodedAhead(FlatSourceReaderProvider& provider, int64_t timeUs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        provider.pump();
        provider.frameFor(timeUs);
        if (provider.debugString().find(" count=8 ") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// A seek bench's counters per seek, the machine it ran on, and the provider's end.
void endSeekBench(benchmark::State& state, FlatSourceReaderProvider& provider, gpu::EglDevice& device, bool shown,
                  int64_t decoded, int64_t uploaded) {
    const double seeks = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["decoded_per_seek"] = static_cast<double>(decoded) / seeks;
    state.counters["uploaded_per_seek"] = static_cast<double>(uploaded) / seeks;
    if (!shown) {
        state.SkipWithError("the asked frame never came");
    }
    state.counters["cores"] = ProcessCoreCount();
    state.counters["load_1min"] = orvelle::bench::oneMinuteLoad();
    provider.shutdown();
    provider.releaseTextures();
    device.ReleaseCurrent();
}

void pausedSeekNineSecondsInto4kGop(benchmark::State& state) {
    const auto device = benchDevice(state);
    const std::string clip = orvelle::bench::testsrcClip("uhd_long_gop.mp4", "3840x2160", 10, 300);
    if (!device || clip.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    constexpr int64_t kWindowUs = 1'300'000;
    constexpr int64_t kNearKeyFrameUs = 200'000;
    constexpr int64_t kTargetUs = 9'000'000;
    FlatSourceReaderProvider provider("uhd", clip, 0, 30.0, nullptr);
    bool shown = true;
    int64_t decoded = 0;
    int64_t uploaded = 0;
    for (auto _ : state) {
        // From a picture near the key frame, shown for a while (the provider has decoded ahead),
        // as a paused user who then drags the playhead far along.
        state.PauseTiming();
        provider.prime(kNearKeyFrameUs, kWindowUs, true);
        shown = pumpUntilShown(provider, kNearKeyFrameUs) && pumpUntilDecodedAhead(provider, kNearKeyFrameUs);
        const int64_t decodedBefore = provider.picturesDecoded();
        const int64_t uploadedBefore = provider.picturesUploaded();
        state.ResumeTiming();
        provider.prime(kTargetUs, kWindowUs, true);
        shown = shown && pumpUntilShown(provider, kTargetUs);
        if (!shown) {
            break;
        }
        decoded += provider.picturesDecoded() - decodedBefore;
        uploaded += provider.picturesUploaded() - uploadedBefore;
    }
    endSeekBench(state, provider, *device, shown, decoded, uploaded);
}

// Parked at 1.2 s, paused, with the read-ahead filled (to 1.466 s), a click 740 ms ahead on the
// 1080p clip (key frames each second): from the prime until the click's own frame is in hand.
// Arg 1 tells the provider the clock stands, as the session does; arg 0 leaves it playing, which
// is how every provider ran a paused seek before (the decoder's catch-up handed out picture by
// picture). `shown_per_seek`: pictures handed out from the click until its own, that one counted.
void pausedClickJustAhead1080p(benchmark::State& state) {
    const auto device = benchDevice(state);
    const std::string clip = orvelle::bench::testsrcClip("hd.mp4", "1920x1080", 4);
    if (!device || clip.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    constexpr int64_t kWindowUs = 1'300'000;
    constexpr int64_t kParkedUs = 1'200'000;
    constexpr int64_t kClickUs = 1'940'000;
    FlatSourceReaderProvider provider("hd", clip, 0, 30.0, nullptr);
    provider.setPlaying(state.range(0) == 0);
    bool shown = true;
    int64_t handedOut = 0;
    int64_t decoded = 0;
    int64_t uploaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        provider.prime(kParkedUs, kWindowUs, true);
        shown = pumpUntilShown(provider, kParkedUs) && pumpUntilDecodedAhead(provider, kParkedUs);
        const int64_t decodedBefore = provider.picturesDecoded();
        const int64_t uploadedBefore = provider.picturesUploaded();
        std::optional<int64_t> last = provider.frameFor(kParkedUs)->ptsUs;
        state.ResumeTiming();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool reached = false;
        while (shown && !reached && std::chrono::steady_clock::now() < deadline) {
            // One paused tick: the frame step primes, pumps and asks.
            provider.prime(kClickUs, kWindowUs, true);
            provider.pump();
            const std::optional<ProviderFrame> frame = provider.frameFor(kClickUs);
            if (frame && frame->ptsUs != last) {
                ++handedOut;
                last = frame->ptsUs;
            }
            reached = frame && frame->ptsUs >= kClickUs - provider.frameDurationUs() / 2;
            if (!reached) {
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        shown = shown && reached;
        if (!shown) {
            break;
        }
        decoded += provider.picturesDecoded() - decodedBefore;
        uploaded += provider.picturesUploaded() - uploadedBefore;
    }
    state.counters["shown_per_seek"] =
        static_cast<double>(handedOut) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    endSeekBench(state, provider, *device, shown, decoded, uploaded);
}

long procStatusValue(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::atol(line.c_str() + key.size() + 1);
        }
    }
    return 0;
}

void playThroughHundredClips(benchmark::State& state) {
    const bool retireWhilePlaying = state.range(0) != 0;
    const auto device = benchDevice(state);
    const std::string clip = orvelle::bench::testsrcClip("short.mp4", "640x360", 1);
    if (!device || clip.empty()) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        CompositionPlanModel plan;
        ProviderMap providers;
        for (int i = 0; i < 100; ++i) {
            const std::string id = "clip" + std::to_string(1000 + i);
            PlanVideoLayer layer;
            layer.sourceId = id;
            layer.timelineStartUs = i * 1'000'000LL;
            layer.timelineEndUs = (i + 1) * 1'000'000LL;
            plan.segments.push_back(PlanSegment{layer.timelineStartUs, layer.timelineEndUs, {layer}});
            providers[id] = std::make_shared<FlatSourceReaderProvider>(id, clip, 0, 30.0, nullptr);
        }
        SourceRetirement retirement;
        const auto shown = std::make_shared<const ProviderMap>(providers);
        double now = 0.0;
        for (int64_t t = 0; t < 100'000'000; t += 250'000, now += 0.25) {
            PrimeLookAhead(plan, t, false, providers);
            if (retireWhilePlaying) {
                RetireIdleSources(retirement, plan, t, true, now, shown);
            }
            for (const auto& [id, provider] : providers) {
                provider->pump();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        int open = 0;
        for (const auto& [id, provider] : providers) {
            open += provider->readerOpen() ? 1 : 0;
        }
        state.counters["open readers"] = open;
        state.counters["threads"] = static_cast<double>(procStatusValue("Threads"));
        state.counters["RSS MiB"] = static_cast<double>(procStatusValue("VmRSS")) / 1024.0;
        for (const auto& [id, provider] : providers) {
            provider->pump();
            provider->shutdown();
        }
    }
    device->ReleaseCurrent();
}

}  // namespace

BENCHMARK(decodeAndUpload1080p)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(upload1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(reprimeMidGop1080p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(pausedSeekNineSecondsInto4kGop)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(pausedClickJustAhead1080p)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(playThroughHundredClips)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
