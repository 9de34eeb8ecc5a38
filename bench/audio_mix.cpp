// The export's audio mix of 50 two-second clips cut from one ten-minute recording, the whole
// FFmpeg run as an export pays it (goal: under 5 s). The second run drops the input seeks, so
// every input is decoded from its beginning to its end: the figure before them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>
#include <string>

#include <sys/resource.h>

#include "core/number_format.h"
#include "export/model/audio_mix_arguments.h"
#include "qt_core_bench_main.h"

namespace {

using namespace orvelle;

constexpr int kClips = 50;
constexpr double kRecordingSeconds = 600.0;
constexpr double kClipSeconds = 2.0;

QString ffmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

int runFfmpeg(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(ffmpeg(), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                        QStringLiteral("error"), QStringLiteral("-nostdin")} +
                                arguments);
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// One recording of ten minutes (stereo AAC, as a camera writes it), made once.
const QString& recording() {
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = folder.filePath(QStringLiteral("ten_minutes.m4a"));
        if (runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=f=440:d=600:sample_rate=48000"), QStringLiteral("-ac"), QStringLiteral("2"),
                       QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("128k"),
                       QStringLiteral("-y"), file}) != 0) {
            throw std::runtime_error("could not make the recording");
        }
        return file;
    }();
    return path;
}

// Clips spread over the whole recording, back to back on the timeline, each fading in and out.
CompositeAudioMixPlan fiftyClips() {
    CompositeAudioMixPlan plan;
    for (int i = 0; i < kClips; ++i) {
        AudioMixLayer layer;
        layer.inputPath = recording().toStdString();
        layer.startSeconds = (kRecordingSeconds - kClipSeconds) * (i * 37 % kClips) / kClips + 0.5;
        layer.durationSeconds = kClipSeconds;
        layer.delaySeconds = i * kClipSeconds;
        layer.fadeInSeconds = 0.1;
        layer.fadeOutSeconds = 0.1;
        plan.layers.push_back(layer);
    }
    plan.durationSeconds = kClips * kClipSeconds;
    return plan;
}

// The same mix with every input opened at its beginning and read to its end, the graph trimming
// at the layers' own times.
QStringList unseekedArguments(const CompositeAudioMixPlan& plan, const QString& output) {
    QStringList arguments{QStringLiteral("-y")};
    std::string graph;
    for (size_t i = 0; i < plan.layers.size(); ++i) {
        const AudioMixLayer& layer = plan.layers[i];
        arguments << QStringLiteral("-i") << QString::fromStdString(layer.inputPath);
        const std::string label = std::to_string(i);
        graph += "[" + label + ":a:0]atrim=start=" + formatFixed(layer.startSeconds, 6) +
                 ":end=" + formatFixed(layer.startSeconds + layer.durationSeconds, 6) +
                 ",asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.100000,afade=t=out:st=1.900000:d=0.100000,adelay=delays=" +
                 formatFixed(layer.delaySeconds * 1000.0, 0) + ":all=1[a" + label + "];";
    }
    for (size_t i = 0; i < plan.layers.size(); ++i) {
        graph += "[a" + std::to_string(i) + "]";
    }
    graph += "amix=inputs=" + std::to_string(plan.layers.size()) +
             ":duration=longest:dropout_transition=0:normalize=0,aresample=48000:async=1:first_pts=0,"
             "aformat=sample_fmts=fltp:channel_layouts=stereo[aout]";
    arguments << QStringLiteral("-filter_complex") << QString::fromStdString(graph) << QStringLiteral("-map")
              << QStringLiteral("[aout]") << QStringLiteral("-t")
              << QString::fromStdString(formatFixed(plan.durationSeconds, 6)) << QStringLiteral("-c:a")
              << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("192k") << output;
    return arguments;
}

double childCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runMix(benchmark::State& state, bool seek) {
    QTemporaryDir output;
    const QString mix = output.filePath(QStringLiteral("mix.m4a"));
    const QStringList arguments = seek ? buildAudioMixArgs(fiftyClips(), mix) : unseekedArguments(fiftyClips(), mix);
    const double cpuBefore = childCpuSeconds();
    for (auto _ : state) {
        if (runFfmpeg(arguments) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    // FFmpeg's own CPU time per run, which the load of a shared machine inflates less than the wall.
    state.counters["ffmpeg_cpu_s"] = (childCpuSeconds() - cpuBefore) / static_cast<double>(state.iterations());
}

void mixFiftyClipsOfTenMinutes(benchmark::State& state) {
    runMix(state, true);
}
BENCHMARK(mixFiftyClipsOfTenMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void mixFiftyClipsDecodedFromTheStart(benchmark::State& state) {
    runMix(state, false);
}
BENCHMARK(mixFiftyClipsDecodedFromTheStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return orvelle::bench::runQtCoreBenchmarks(argc, argv);
}
