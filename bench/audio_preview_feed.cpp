// The preview's sound. The feed: one device buffer of 1,920 frames (40 ms at 48 kHz) mixed from two
// layers of a 1,000-segment plan with their audio queued, as the device's real-time thread asks
// for it (goal: under 150 µs a buffer). The decoding: a 44.1 kHz stereo AAC track decoded, folded
// and resampled to 48 kHz on one core, as a source's worker does it (goal: 50 times real time).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compositor/audio_master_clock.h"
#include "media/audio_file_decoder.h"
#include "media/audio_resample.h"
#include "media/null_audio_device.h"
#include "pin_to_one_core.h"

using namespace orvelle;
using namespace orvelle::runner;

namespace {

constexpr int64_t kFeedSegments = 1000;
constexpr int64_t kFeedSegmentUs = 1000000;
// Each layer's source loops over its first minute, one segment a second.
constexpr int64_t kFeedSourceLoopSegments = 60;

QTemporaryDir& mediaFolder() {
    static QTemporaryDir folder;
    return folder;
}

std::string makeMedia(const std::string& name, const std::string& arguments) {
    const std::string path = mediaFolder().filePath(QString::fromStdString(name)).toStdString();
    const std::string command = "ffmpeg -v error -y " + arguments + " '" + path + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", name.c_str());
        std::abort();
    }
    return path;
}

CompositionPlanPtr feedPlan(const std::string& first, const std::string& second) {
    auto plan = std::make_shared<CompositionPlanModel>();
    for (const auto& [id, path] : {std::pair{std::string("a"), first}, std::pair{std::string("b"), second}}) {
        PlanSource source;
        source.sourceId = id;
        source.filePath = path;
        source.sourceKind = "flat";
        plan->sources.emplace(id, source);
    }
    for (int64_t k = 0; k < kFeedSegments; ++k) {
        PlanSegment segment{.startUs = k * kFeedSegmentUs, .endUs = (k + 1) * kFeedSegmentUs, .videoLayers = {}};
        for (const char* id : {"a", "b"}) {
            PlanVideoLayer layer;
            layer.layerId = std::string(id) + std::to_string(k);
            layer.sourceId = id;
            layer.timelineStartUs = segment.startUs;
            layer.timelineEndUs = segment.endUs;
            layer.sourceStartUs = (k % kFeedSourceLoopSegments) * kFeedSegmentUs;
            // The upper layer fades in over its segment, so every frame interpolates.
            if (id[0] == 'b') {
                layer.opacity = {{segment.startUs, 0.2}, {segment.endUs, 0.9}};
            }
            segment.videoLayers.push_back(layer);
        }
        plan->segments.push_back(segment);
    }
    return plan;
}

void fillDeviceBufferOfTwoLayers(benchmark::State& state) {
    const std::string first = makeMedia("a.wav", "-f lavfi -i sine=f=440:d=60:sample_rate=48000 -ac 2");
    const std::string second = makeMedia("b.wav", "-f lavfi -i sine=f=660:d=60:sample_rate=48000 -ac 2");
    auto device = std::make_unique<NullAudioDevice>(NullAudioDevice::Options{});
    AudioMasterClock clock(feedPlan(first, second), std::move(device), [](std::string_view) {});
    const auto providers = clock.providers();
    // Halfway through the plan, so finding the segment walks 480 of them.
    const int64_t startUs = 480 * kFeedSegmentUs;
    for (const auto& [id, provider] : *providers) {
        provider->RequestPrime(0, true);
    }
    const auto settle = [&] {
        for (const auto& [id, provider] : *providers) {
            provider->WaitUntilSettled(std::chrono::seconds(10));
        }
    };
    settle();
    clock.play(startUs, 1.0);
    std::vector<float> buffer(1920 * 2);
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        state.ResumeTiming();
        clock.FillDeviceBuffer(buffer.data(), 1920);
        benchmark::DoNotOptimize(buffer.data());
    }
    orvelle::channels::EncodableMap stats;
    clock.AppendAudioStats(stats);
    state.counters["underrun_frames"] = static_cast<double>(std::get<int64_t>(stats.at("audioUnderrunFrames")));
    state.counters["goal_us"] = 150.0;
}
// 40 s of play: the sources stay within their first minute.
BENCHMARK(fillDeviceBufferOfTwoLayers)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void decodeAacTrackTo48k(benchmark::State& state) {
    pinToOneCore();
    const double seconds = 120.0;
    const std::string track = makeMedia("track.m4a", "-f lavfi -i sine=f=440:d=120:sample_rate=44100 -ac 2 -c:a aac -b:a 160k");
    for (auto _ : state) {
        AudioOpenFailure failure = AudioOpenFailure::openFailed;
        const std::unique_ptr<AudioFileDecoder> decoder = AudioFileDecoder::Open(track, failure);
        if (!decoder || !decoder->Seek(0)) {
            state.SkipWithError("the track did not open");
            return;
        }
        LinearStereoResampler resampler;
        std::vector<float> stereo;
        std::vector<float> resampled;
        std::size_t frames = 0;
        for (DecodedAudio block = decoder->Read(); !block.endOfStream; block = decoder->Read()) {
            stereo.clear();
            resampled.clear();
            AppendStereoFrames(block.samples.data(), block.samples.size() / static_cast<std::size_t>(decoder->channels()),
                               decoder->channels(), stereo);
            resampler.Resample(stereo, decoder->sampleRate(), 48000.0, resampled);
            frames += resampled.size() / 2;
        }
        benchmark::DoNotOptimize(frames);
    }
    // Seconds of sound per second of CPU.
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["goal_x"] = 50.0;
}
BENCHMARK(decodeAacTrackTo48k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
