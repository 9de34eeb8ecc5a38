// The extraction tool on a ten-minute recording (the shared drone recording joined 50 times with
// ffmpeg, telemetry track kept): CPU time and peak memory of the whole Node.js run, as a user's
// extraction pays them. The document goes to /dev/null. Goal: at most 1 s of CPU and 64 MiB (the
// camera maker's C parser takes 0.18 s on the same recording; the tool took 2.3-2.5 s and 83-85 MB
// before its decoder kept numbers per payload). The peak is the tool's own VmHWM, written by a
// preloaded hook as it exits: wait4's figure after posix_spawn would carry this program's own.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "telemetry/model/telemetry_tool_locations.h"

extern char** environ;

namespace {

constexpr int kCopies = 50;  // 50 × 12.08 s

struct ChildUsage {
    int exitCode = -1;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

ChildUsage run(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ChildUsage usage;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return usage;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage resources{};
    while (::wait4(pid, &status, 0, &resources) < 0 && errno == EINTR) {
    }
    usage.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usage.cpuSeconds = static_cast<double>(resources.ru_utime.tv_sec + resources.ru_stime.tv_sec) +
                       static_cast<double>(resources.ru_utime.tv_usec + resources.ru_stime.tv_usec) / 1e6;
    return usage;
}

// Runs node with a preloaded hook that writes the process's own VmHWM (KiB) into `peakFile`.
ChildUsage runNode(const std::vector<std::string>& arguments, const QString& hookFile, const QString& peakFile) {
    std::vector<std::string> command = {"node", "--require", hookFile.toStdString()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildUsage usage = run(command);
    QFile peak(peakFile);
    if (peak.open(QIODevice::ReadOnly)) {
        usage.peakMiB = peak.readAll().trimmed().toDouble() / 1024.0;
    }
    return usage;
}

QString sharedRecording() {
    const QString configured = qEnvironmentVariable("ORVELLE_SHARED_FIXTURES");
    for (const QString& root : {configured, QStringLiteral("/work/shared/fixtures")}) {
        const QString candidate = QDir(root).filePath(QStringLiteral("gopro/karma.mp4"));
        if (!root.isEmpty() && QFileInfo::exists(candidate)) {
            return candidate;
        }
    }
    return {};
}

void extractTenMinuteRecording(benchmark::State& state) {
    const QString recording = sharedRecording();
    if (recording.isEmpty()) {
        state.SkipWithError("the shared camera recordings are not on this machine");
        return;
    }
    QTemporaryDir folder;
    const std::string list = folder.filePath(QStringLiteral("list.txt")).toStdString();
    {
        std::ofstream out(list);
        for (int copy = 0; copy < kCopies; ++copy) {
            out << "file '" << recording.toStdString() << "'\n";
        }
    }
    const std::string joined = folder.filePath(QStringLiteral("ten_minutes.mp4")).toStdString();
    if (run({"ffmpeg", "-v",   "error", "-y",   "-f",  "concat", "-safe", "0",        "-i",   list,  "-map",
             "0:v",    "-map", "0:a",   "-map", "0:3", "-c",     "copy",  "-tag:d:0", "gpmd", joined})
            .exitCode != 0) {
        state.SkipWithError("ffmpeg could not join the recording");
        return;
    }
    const std::string script = orvelle::resolveCliScript(QCoreApplication::applicationDirPath()).toStdString();
    const QString peakFile = folder.filePath(QStringLiteral("peak"));
    const QString hookFile = folder.filePath(QStringLiteral("peak.cjs"));
    {
        std::ofstream hook(hookFile.toStdString());
        hook << "'use strict';\nconst fs = require('fs');\nprocess.on('exit', () => {\n"
                "  const match = /VmHWM:\\s*(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'latin1'));\n"
                "  fs.writeFileSync(process.env.ORVELLE_BENCH_PEAK_FILE, match ? match[1] : '0');\n});\n";
    }
    qputenv("ORVELLE_BENCH_PEAK_FILE", peakFile.toLocal8Bit());
    double cpuSeconds = 0;
    double peakMiB = 0;
    for (auto _ : state) {
        const ChildUsage usage = runNode({script, joined}, hookFile, peakFile);
        if (usage.exitCode != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
        cpuSeconds = std::max(cpuSeconds, usage.cpuSeconds);
        peakMiB = std::max(peakMiB, usage.peakMiB);
    }
    state.counters["cpu_s"] = cpuSeconds;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["goal_cpu_s"] = 1.0;
    state.counters["goal_peak_MiB"] = 64;
    state.counters["anchor_c_parser_cpu_s"] = 0.18;
}
BENCHMARK(extractTenMinuteRecording)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The program's folder locates the script, as for the studio.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
