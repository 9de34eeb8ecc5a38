// One hour of telemetry from disk: GPS at 18 Hz, the four motion streams at 200 Hz, written once
// into a temporary folder. Measures the streaming parse (time and the memory it adds at its peak),
// the repair of the hour's GPS and the health check.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <charconv>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "telemetry/model/telemetry_dataset_file.h"
#include "telemetry/model/telemetry_dataset_writer.h"
#include "telemetry/model/telemetry_health.h"
#include "telemetry/model/telemetry_repair.h"

namespace {

// These give 64,800 GPS entries and 720,000 entries for each of the four motion streams, 2,880,000
// in all. Raising one of them lengthens the setup as well as the parse.
constexpr int kSeconds = 3600;
constexpr int kGpsHz = 18;
constexpr int kMotionHz = 200;

// to_chars writes the shortest text that reads back as the same double, whatever the locale. Such
// text needs at most 24 characters, so the buffer cannot run out. No terminator is written, hence
// the append by range.
void appendNumber(std::string& text, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    text.append(buffer, result.ptr);
}

// A drive in circles with a little noise: plausible numbers with full precision, as a camera writes them.
std::string gpsEntry(int index) {
    const double seconds = static_cast<double>(index) / kGpsHz;
    // In radians, so one circle takes 120 * 2 * pi, about 754 s, and the hour holds nearly five of
    // them.
    const double angle = seconds / 120.0;
    std::string text = "{\"cts\":";
    appendNumber(text, seconds * 1000.0);
    text += ",\"value\":[";
    // The index term adds 0 to 6e-7 degrees in a repeating pattern of seven, so the noise is the
    // same on each run.
    appendNumber(text, 45.5 + 0.01 * std::sin(angle) + 1e-7 * (index % 7));
    text += ',';
    appendNumber(text, 7.25 + 0.014 * std::cos(angle));
    text += ',';
    appendNumber(text, 850.0 + 40.0 * std::sin(angle / 3.0));
    text += ',';
    appendNumber(text, 9.3 + 0.2 * std::sin(seconds));
    text += ',';
    appendNumber(text, 9.31 + 0.2 * std::sin(seconds));
    text += ",0,0,1.2,3],\"date\":";
    // The date is cut to whole milliseconds while cts keeps its fraction: index 1 gives 55.555...
    // for cts but adds 55 to the date.
    appendNumber(text, 1.7e12 + std::floor(seconds * 1000.0));
    text += '}';
    return text;
}

// The base sets the level of all three axes and the sines add a small ripple. With base 9.81 the
// third axis stays between 9.79 and 9.83. Unlike a GPS entry, it carries no date.
std::string motionEntry(int index, double base) {
    const double seconds = static_cast<double>(index) / kMotionHz;
    std::string text = "{\"cts\":";
    appendNumber(text, seconds * 1000.0);
    text += ",\"value\":[";
    appendNumber(text, base * 0.1 + 0.05 * std::sin(seconds * 7.0));
    text += ',';
    appendNumber(text, base * 0.2 + 0.03 * std::cos(seconds * 5.0));
    text += ',';
    appendNumber(text, base + 0.02 * std::sin(seconds * 3.0));
    text += "]}";
    return text;
}

// The document, written once per run of the benchmark program.
class HourFile {
public:
    HourFile() {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        path_ = folder_.filePath(QStringLiteral("one_hour.json"));
        std::ofstream out(path_.toStdString(), std::ios::binary);
        out << "{\"video\":{\"duration\":" << kSeconds << ",\"frameRate\":59.94},\"streams\":{\"gps\":[";
        for (int index = 0; index < kSeconds * kGpsHz; ++index) {
            // The comma goes before each entry but the first, as JSON allows none after the last.
            out << (index > 0 ? "," : "") << gpsEntry(index);
        }
        const std::pair<const char*, double> motion[] = {{"accl", 9.81}, {"gyro", 0.1}, {"grav", 1.0}, {"magn", 40.0}};
        for (const auto& [name, base] : motion) {
            // Each name first closes the array before it, beginning with the GPS array opened
            // above. The last array is therefore still open after the loop, and the final "]}}"
            // closes it, the streams and the document.
            out << "],\"" << name << "\":[";
            for (int index = 0; index < kSeconds * kMotionHz; ++index) {
                out << (index > 0 ? "," : "") << motionEntry(index, base);
            }
        }
        out << "]}}";
        if (!out) {
            throw std::runtime_error("cannot write the benchmark document");
        }
        // Closing flushes the buffered tail; a size read before this could come out too small.
        out.close();
        sizeBytes_ = static_cast<double>(QFileInfo(path_).size());
    }
    const QString& path() const { return path_; }
    double sizeBytes() const { return sizeBytes_; }

private:
    // QTemporaryDir deletes the folder when destroyed, so path() is of use only while this object
    // lives.
    QTemporaryDir folder_;
    QString path_;
    double sizeBytes_ = 0;
};

const HourFile& hourFile() {
    // Written on the first call and kept until the program exits. Benchmarks call this ahead of
    // their timed loops, so the writing is not measured.
    static const HourFile file;
    return file;
}

// Resident and peak resident memory of this process in KiB.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the field match in full. For a line such as "VmRSS:   123456 kB", stol skips
    // the blanks, stops at the unit and gives 123456. A field that is not found gives 0.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return 0;
}

void resetPeakMemory() {
    // Writing 5 makes Linux lower the recorded peak (VmHWM) to the current resident size. Without
    // it, an earlier and higher peak would hide what this parse adds. The stream flushes as it is
    // destroyed, so the reset is done on return.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

double threadCpuSeconds() {
    // Counts the calling thread alone; work done on other threads would not show in the result.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Goal: at most 0.5 s of CPU and 96 MiB above the resident set (the memory-mapped whole-text
// decoder it replaced: 2.0-3.2 s and 492 MiB).
void parseOneHourDataset(benchmark::State& state) {
    const HourFile& file = hourFile();
    double addedPeakMiB = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        // The order matters: reset the peak, note the resident size, parse, then read the peak.
        // With 102400 KiB before and a peak of 204800 KiB, the parse added 100 MiB.
        resetPeakMemory();
        const long before = statusKiB("VmRSS");
        const double started = threadCpuSeconds();
        const auto dataset = orvelle::parseTelemetryDatasetFromFile(file.path());
        // Keeps the worst iteration rather than the mean, so one slow parse is enough to miss the
        // goal. The clock is read before the status file is, which keeps that reading out of
        // cpu_s.
        cpuSeconds = std::max(cpuSeconds, threadCpuSeconds() - started);
        addedPeakMiB = std::max(addedPeakMiB, static_cast<double>(statusKiB("VmHWM") - before) / 1024.0);
        benchmark::DoNotOptimize(dataset->accl()->size());
    }
    state.counters["file_MiB"] = file.sizeBytes() / (1024.0 * 1024.0);
    state.counters["cpu_s"] = cpuSeconds;
    state.counters["goal_cpu_s"] = 0.5;
    state.counters["peak_added_MiB"] = addedPeakMiB;
    state.counters["goal_peak_added_MiB"] = 96;
    state.SetBytesProcessed(static_cast<int64_t>(file.sizeBytes()) * state.iterations());
}
// The iteration count is fixed at three, so the library does not search for one with repeated
// trial runs.
BENCHMARK(parseOneHourDataset)->Unit(benchmark::kMillisecond)->Iterations(3);

const std::shared_ptr<const orvelle::TelemetryDataset>& hourDataset() {
    // Parsed once and shared by the benchmarks below, which call this before their loops and so do
    // not measure the parse.
    static const auto dataset = orvelle::parseTelemetryDatasetFromFile(hourFile().path());
    return dataset;
}

void repairOneHourGps(benchmark::State& state) {
    const auto& dataset = hourDataset();
    for (auto _ : state) {
        // The repaired result is dropped in each iteration, so freeing it is part of the time. The
        // shared dataset is passed as const and serves the next iteration again.
        benchmark::DoNotOptimize(orvelle::repairTelemetryDataset(*dataset));
    }
    state.counters["gps_samples"] = static_cast<double>(dataset->gps()->size());
}
BENCHMARK(repairOneHourGps)->Unit(benchmark::kMillisecond);

void healthOfOneHour(benchmark::State& state) {
    const auto& dataset = hourDataset();
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvelle::healthSummary(*dataset));
    }
}
BENCHMARK(healthOfOneHour)->Unit(benchmark::kMillisecond);

void writeOneHourJson(benchmark::State& state) {
    const auto& dataset = hourDataset();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dataset->toJson());
    }
}
BENCHMARK(writeOneHourJson)->Unit(benchmark::kMillisecond);

// The same hour written as its document file (buffered, flushed to disk, renamed into place).
void writeOneHourFile(benchmark::State& state) {
    const auto& dataset = hourDataset();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("written.json"));
    // The path stays the same, so from the second iteration on each write replaces an existing
    // file.
    for (auto _ : state) {
        orvelle::writeTelemetryDatasetFile(path, *dataset);
    }
    state.counters["file_MiB"] = static_cast<double>(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(writeOneHourFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
