// The base video export of a 360 recording at 1920 x 1080, 30 fps, on Mesa's software rasteriser
// and libx264 ("veryfast", the export's bitrate), each measured beside plain ffmpeg doing the same
// projection with its v360 filter at a fixed view, with the same encoder settings, in the same run:
// - a dual-lens recording (10 s, two 1440 x 1440 H.264 streams of 204-degree fisheye pictures),
//   exported with a slow pan, against `hstack,v360=dfisheye:flat` (goal: ratio at most 1.0);
// - a stitched 2880 x 1440 recording against `v360=e:flat` (goal: ratio at most 1.0);
// - the peak resident memory of a 60 s export against a 10 s one, each in a process of its own
//   (goal: within 10 %);
// - 40 stills 1 s apart at 228 x 128 (goal: under 3 s).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "channels/method_result.h"
#include "media/mp4_writer.h"
#include "native_preview/native_export_job.h"
#include "native_preview/stills_job.h"

extern char** environ;

namespace {

namespace channels = orvelle::channels;
namespace runner = orvelle::runner;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kFps = 30;
// v360's vertical field of view that goes with a 90-degree horizontal one at 16:9.
constexpr const char* kFlatView = "h_fov=90:v_fov=58.7155:w=1920:h=1080";
constexpr const char* kRssChildFlag = "--export-rss-child=";

const QTemporaryDir& BenchFolder() {
    static const QTemporaryDir folder;
    return folder;
}

std::string BenchPath(const std::string& name) {
    return BenchFolder().path().toStdString() + "/" + name;
}

bool RunShell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// Two 1440 x 1440 fisheye streams (front, and back facing backwards) that v360 makes from one
// testsrc2 sphere, made once per run; then the same looped to 60 s for the long export.
const std::string& DualLensClip() {
    static const std::string path = [] {
        const std::string clip = BenchPath("dual_1440.mp4");
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc2=s=2880x1440:r=30:d=10 -filter_complex "
            "\"[0:v]split=2[a][b];"
            "[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=1440:h=1440[front];"
            "[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=1440:h=1440:yaw=180[back]\" "
            "-map \"[front]\" -map \"[back]\" -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p '" +
            clip + "'";
        return RunShell(command) ? clip : std::string();
    }();
    return path;
}

const std::string& LongDualLensClip() {
    static const std::string path = [] {
        const std::string clip = BenchPath("dual_1440_60s.mp4");
        return !DualLensClip().empty() && RunShell("ffmpeg -v error -y -stream_loop 5 -i '" + DualLensClip() +
                                                   "' -map 0 -c copy '" + clip + "'")
                   ? clip
                   : std::string();
    }();
    return path;
}

const std::string& StitchedClip() {
    static const std::string path = [] {
        const std::string clip = BenchPath("equirect_2880.mp4");
        return RunShell(
                   "ffmpeg -v error -y -f lavfi -i testsrc2=s=2880x1440:r=30:d=10 -c:v libx264 -preset "
                   "veryfast -g 30 -pix_fmt yuv420p '" +
                   clip + "'")
                   ? clip
                   : std::string();
    }();
    return path;
}

// A slow pan: 3 degrees of yaw a second, one sample per frame.
std::vector<runner::PreviewViewport> SlowPan(int32_t frames) {
    std::vector<runner::PreviewViewport> samples;
    for (int32_t frame = 0; frame < frames; ++frame) {
        samples.push_back({frame * 3.0 / kFps, 0.0, 0.0, 90.0});
    }
    return samples;
}

// One export on this thread, as the job thread runs it; the reply's error text, empty on success.
std::string ExportOnce(const std::string& source, const std::string& kind, double durationMs,
                       const std::string& output) {
    std::string failure = "no reply";
    runner::NativeExportJob job;
    job.result = std::make_unique<channels::MethodResult>([&](const channels::MethodReply& reply) {
        failure = reply.isSuccess() ? "" : reply.errorCode + ": " + reply.errorMessage;
    });
    job.arguments.sourcePath = source;
    job.arguments.sourceKind = kind;
    job.arguments.outputPath = output;
    job.arguments.width = kWidth;
    job.arguments.height = kHeight;
    job.arguments.fps = kFps;
    job.arguments.durationMs = durationMs;
    job.frameCount = static_cast<int32_t>(runner::ExportFrameCountOf(kFps, durationMs));
    job.arguments.viewportSamples = SlowPan(job.frameCount);
    const std::atomic<bool> running{false};
    runner::RunNativeExportJob(job, running);
    job.result.reset();
    return failure;
}

double SecondsOf(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The export against ffmpeg's own projection of the same source, one after the other.
void ExportBesideFfmpeg(benchmark::State& state, const std::string& source, const std::string& kind,
                        const std::string& v360Graph) {
    if (source.empty()) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    const std::string bitrate = std::to_string(runner::Mp4Writer::AverageBitrate(kWidth, kHeight, kFps));
    const std::string anchor = "ffmpeg -v error -y -i '" + source + "' -filter_complex \"" + v360Graph +
                               "\" -c:v libx264 -preset veryfast -b:v " + bitrate + " -r 30 -f mp4 '" +
                               BenchPath("anchor.mp4") + "'";
    double nativeSeconds = 0.0;
    double ffmpegSeconds = 0.0;
    for (auto _ : state) {
        std::string failure;
        bool ok = false;
        nativeSeconds += SecondsOf(
            [&] {
                failure = ExportOnce(source, kind, 10000.0, BenchPath("native.mp4"));
                return failure.empty();
            },
            ok);
        if (!ok) {
            state.SkipWithError(("the export failed: " + failure).c_str());
            return;
        }
        ffmpegSeconds += SecondsOf([&] { return RunShell(anchor); }, ok);
        if (!ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["native_s"] = nativeSeconds / iterations;
    state.counters["ffmpeg_s"] = ffmpegSeconds / iterations;
    state.counters["ratio"] = nativeSeconds / ffmpegSeconds;
    state.counters["native_fps"] = 300.0 * iterations / nativeSeconds;
    state.counters["goal_ratio"] = 1.0;
}

void dualLensExportBesideFfmpeg(benchmark::State& state) {
    ExportBesideFfmpeg(
        state, DualLensClip(), "originalInsv",
        std::string("[0:v:0][0:v:1]hstack,v360=input=dfisheye:output=flat:ih_fov=204:iv_fov=204:") + kFlatView);
}
BENCHMARK(dualLensExportBesideFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void stitchedExportBesideFfmpeg(benchmark::State& state) {
    ExportBesideFfmpeg(state, StitchedClip(), "stitchedEquirectangular",
                       std::string("[0:v:0]v360=input=e:output=flat:") + kFlatView);
}
BENCHMARK(stitchedExportBesideFfmpeg)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peak resident memory (KiB) of a process of its own that exports `seconds` of the source.
long PeakKibOfExportProcess(const std::string& source, int seconds) {
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return -1;
    }
    const std::string flag = std::string(kRssChildFlag) + std::to_string(seconds);
    std::vector<char*> arguments{self, const_cast<char*>(flag.c_str()), const_cast<char*>(source.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self, nullptr, nullptr, arguments.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return usage.ru_maxrss;
}

void peakMemoryOfALongExport(benchmark::State& state) {
    if (LongDualLensClip().empty()) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    long shortPeak = 0;
    long longPeak = 0;
    for (auto _ : state) {
        shortPeak = PeakKibOfExportProcess(LongDualLensClip(), 10);
        longPeak = PeakKibOfExportProcess(LongDualLensClip(), 60);
    }
    if (shortPeak <= 0 || longPeak <= 0) {
        state.SkipWithError("an export process failed");
        return;
    }
    state.counters["peak_10s_MiB"] = static_cast<double>(shortPeak) / 1024.0;
    state.counters["peak_60s_MiB"] = static_cast<double>(longPeak) / 1024.0;
    state.counters["growth"] = static_cast<double>(longPeak) / static_cast<double>(shortPeak) - 1.0;
    state.counters["goal_growth"] = 0.10;
}
BENCHMARK(peakMemoryOfALongExport)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void fortyStillsOneSecondApart(benchmark::State& state) {
    if (LongDualLensClip().empty()) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    int written = 0;
    for (auto _ : state) {
        written = 0;
        runner::StillsJob job;
        job.result = std::make_unique<channels::MethodResult>([&](const channels::MethodReply& reply) {
            if (const auto* results = reply.value.find("results")) {
                for (const channels::EncodableValue& result : *results->getIf<channels::EncodableList>()) {
                    written += result.getIf<bool>() != nullptr && *result.getIf<bool>() ? 1 : 0;
                }
            }
        });
        job.arguments.sourcePath = LongDualLensClip();
        for (int still = 0; still < 40; ++still) {
            job.arguments.frames.push_back({BenchPath("still_" + std::to_string(still) + ".jpg"),
                                            still * 1000.0,
                                            0.0,
                                            {still * 9.0, 0.0, 0.0, 90.0}});
        }
        const std::atomic<bool> running{false};
        runner::RunStillsJob(job, running);
    }
    if (written != 40) {
        state.SkipWithError("not every still was written");
    }
    state.counters["goal_s"] = 3.0;
}
BENCHMARK(fortyStillsOneSecondApart)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// The child of peakMemoryOfALongExport: one export, then exit.
int RunRssChild(const char* seconds, const char* source) {
    const std::string failure = ExportOnce(source, "originalInsv", std::atof(seconds) * 1000.0, BenchPath("rss.mp4"));
    return failure.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strncmp(argv[1], kRssChildFlag, std::strlen(kRssChildFlag)) == 0) {
        QCoreApplication application(argc, argv);
        return RunRssChild(argv[1] + std::strlen(kRssChildFlag), argv[2]);
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
