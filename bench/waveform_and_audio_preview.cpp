// The timeline's audio on one core. A steady-play `sync` pass with 8 audible clips whose players
// are where they should be, so no player command is sent (goal: under 50 µs). The peak loop over
// an hour of 8 kHz decoder output, 57.6 MB fed in the pipe's 64 KiB chunks (goal: 300 MB/s or
// better). `peaksFor` of a key already loaded (goal: under 5 µs).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/model/timeline_audio_players.h"
#include "audio/model/waveform_cache.h"
#include "audio/model/waveform_cache_file.h"
#include "audio/model/waveform_peak_accumulator.h"
#include "diagnostics/model/crash_reporting.h"
#include "pin_to_one_core.h"
#include "qt_core_bench_main.h"
#include "util/model/ffmpeg_resolver.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;

namespace {

constexpr int kSteadyClips = 8;

// A player that is always exactly where it was last told to be plus the play time since, and
// counts the commands it gets.
class SteadyPlayer final : public AudioClipPlayer {
public:
    SteadyPlayer(int64_t& commands, const int64_t& nowMs) : commands_(commands), nowMs_(nowMs) {}

    void open(const QString&, double startMs) override { place(startMs); }
    void setVolume(double) override { ++commands_; }
    void seek(double positionMs) override { place(positionMs); }
    void play() override {
        ++commands_;
        playing_ = true;
        place(*positionMs());
    }
    void pause() override { ++commands_; }
    std::optional<double> positionMs() const override {
        return atMs_ + (playing_ ? static_cast<double>(nowMs_ - placedAtMs_) : 0.0);
    }

private:
    void place(double positionMs) {
        ++commands_;
        atMs_ = positionMs;
        placedAtMs_ = nowMs_;
    }

    int64_t& commands_;
    const int64_t& nowMs_;
    double atMs_ = 0.0;
    int64_t placedAtMs_ = 0;
    bool playing_ = false;
};

Timeline::Ptr eightClipTimeline(AudioAssetList& assets) {
    auto timeline = std::make_shared<Timeline>();
    std::vector<AudioTrack::Ptr> tracks;
    std::vector<AudioClip::Ptr> clips;
    std::vector<AudioAsset::Ptr> assetList;
    for (int i = 0; i < kSteadyClips; ++i) {
        auto track = std::make_shared<AudioTrack>();
        track->id = "track-" + std::to_string(i);
        tracks.push_back(track);
        auto asset = std::make_shared<AudioAsset>();
        asset->id = "asset-" + std::to_string(i);
        asset->sourcePath = "/media/clip-" + std::to_string(i) + ".wav";
        assetList.push_back(asset);
        // Plus clips on each track that are not under the playhead, as a real edit has.
        for (int piece = 0; piece < 4; ++piece) {
            auto clip = std::make_shared<AudioClip>();
            clip->id = "clip-" + std::to_string(i) + "-" + std::to_string(piece);
            clip->trackId = track->id;
            clip->assetId = asset->id;
            // Long enough that no run of the loop reaches a clip's end.
            clip->timelineStartMs = piece * 1.0e9;
            clip->durationMs = 1.0e9;
            clip->volume = 0.5 + 0.05 * i;
            clip->fadeInMs = 1000;
            clip->fadeOutMs = 1000;
            clips.push_back(clip);
        }
    }
    timeline->audioTracks = makeSharedList(std::move(tracks));
    timeline->audioClips = makeSharedList(std::move(clips));
    assets = makeSharedList(std::move(assetList));
    return timeline;
}

void steadyPlaySyncOfEightClips(benchmark::State& state) {
    pinToOneCore();
    int64_t commands = 0;
    int64_t nowMs = 0;
    TimelineAudioPlayers players({.makePlayer = [&]() -> std::unique_ptr<AudioClipPlayer> {
                                      return std::make_unique<SteadyPlayer>(commands, nowMs);
                                  },
                                  .nowMs = [&] { return nowMs; }});
    AudioAssetList assets;
    const Timeline::Ptr timeline = eightClipTimeline(assets);
    double positionMs = 1000000.0;
    players.sync(timeline, assets, positionMs, true, false);
    if (players.playerClipIds().size() != static_cast<std::size_t>(kSteadyClips) || players.syncing()) {
        state.SkipWithError("the eight clips did not get their players at once");
        return;
    }
    const int64_t setUpCommands = commands;
    for (auto _ : state) {
        // The workspace syncs every 250 ms of play; the players have moved on with the clock.
        nowMs += 250;
        positionMs += 250.0;
        benchmark::DoNotOptimize(players.sync(timeline, assets, positionMs, true, false));
    }
    if (commands != setUpCommands) {
        state.SkipWithError("steady play sent player commands");
        return;
    }
    state.counters["player_commands"] = static_cast<double>(commands - setUpCommands);
    state.counters["goal_us"] = 50.0;
}
BENCHMARK(steadyPlaySyncOfEightClips)->Unit(benchmark::kMicrosecond);

void peakLoopOverAnHour(benchmark::State& state) {
    pinToOneCore();
    constexpr int64_t kHourSamples = int64_t{3600} * kWaveformSampleRate;
    constexpr std::size_t kChunkBytes = 65536;
    // A loud, changing signal, so no bucket is a run of zeros.
    std::vector<char> chunk(kChunkBytes);
    for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
        const auto sample = static_cast<uint16_t>(static_cast<int16_t>((i * 7919) % 65536 - 32768));
        chunk[i] = static_cast<char>(sample & 0xFF);
        chunk[i + 1] = static_cast<char>(sample >> 8);
    }
    const std::size_t totalBytes = static_cast<std::size_t>(kHourSamples) * 2;
    for (auto _ : state) {
        WaveformPeakAccumulator accumulator(kHourSamples);
        std::size_t fed = 0;
        // An odd split now and then, as pipe reads do.
        for (bool odd = false; fed < totalBytes; odd = !odd) {
            const std::size_t size = std::min(kChunkBytes - (odd ? 1 : 0), totalBytes - fed);
            accumulator.add(chunk.data(), size);
            fed += size;
        }
        if (accumulator.sampleCount() != kHourSamples) {
            state.SkipWithError("not every sample was counted");
            return;
        }
        benchmark::DoNotOptimize(accumulator.peaks());
    }
    state.SetBytesProcessed(static_cast<int64_t>(totalBytes) * state.iterations());
    state.counters["goal_MBps"] = 300.0;
}
BENCHMARK(peakLoopOverAnHour)->Unit(benchmark::kMillisecond);

void peaksForLoadedKey(benchmark::State& state) {
    pinToOneCore();
    QTemporaryDir folder;
    CrashReporting reporting;
    SubprocessRegistry registry(reporting);
    WaveformCache cache(registry, std::make_shared<FfmpegResolver>(folder.path()),
                        WaveformCache::Settings{.folder = folder.path()});
    AudioAsset asset;
    asset.id = "tone";
    asset.sourcePath = "/media/tone.wav";
    asset.durationMs = 60000;
    asset.fileSizeBytes = 960044;
    asset.fileMtimeMs = 1714557600000;
    const std::vector<double> stored = placeholderWaveform(7);
    {
        QFile file(cache.cacheFilePath(waveformCacheKey(asset)));
        if (!file.open(QIODevice::WriteOnly) || file.write(waveformCacheFileText(stored)) < 0) {
            state.SkipWithError("the cache file could not be written");
            return;
        }
    }
    QFuture<std::vector<double>> first = cache.peaksFor(asset);
    while (!first.isFinished()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (first.result() != stored) {
        state.SkipWithError("the stored peaks were not loaded");
        return;
    }
    for (auto _ : state) {
        QFuture<std::vector<double>> answer = cache.peaksFor(asset);
        if (!answer.isFinished()) {
            state.SkipWithError("a loaded key was not answered at once");
            return;
        }
        benchmark::DoNotOptimize(answer.result().data());
    }
    state.counters["goal_us"] = 5.0;
}
BENCHMARK(peaksForLoadedKey)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
