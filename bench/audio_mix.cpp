// The export's audio mix of 50 two-second clips cut from one ten-minute recording, the whole
// FFmpeg run as an export pays it (goal: under 5 s). The second run drops the input seeks, so
// every input is decoded from its beginning: the figure before them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <stdexcept>

#include "export/model/audio_mix_arguments.h"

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

QStringList withoutSeeks(QStringList arguments) {
    for (qsizetype i = 0; i + 1 < arguments.size();) {
        if (arguments[i] == QStringLiteral("-ss") || arguments[i] == QStringLiteral("-itsoffset")) {
            arguments.remove(i, 2);
        } else {
            ++i;
        }
    }
    return arguments;
}

void runMix(benchmark::State& state, bool seek) {
    QTemporaryDir output;
    const QStringList arguments = buildAudioMixArgs(fiftyClips(), output.filePath(QStringLiteral("mix.m4a")));
    for (auto _ : state) {
        if (runFfmpeg(seek ? arguments : withoutSeeks(arguments)) != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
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
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
