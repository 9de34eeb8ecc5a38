// GPX import and the embedded-GPS asset: the parse of a long ride's GPX file, its telemetry
// document, a file of self-closing points (the scan must stay linear), and importing the GPS of an
// hour of camera telemetry as a GPS asset on the UI thread with the memory the project then holds
// beyond the dataset.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "gps/model/gpx_parser.h"
#include "state/model/project_state.h"

using namespace orvelle;

namespace {

void appendNumber(std::string& text, double value, int decimals) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    text.append(buffer, result.ptr);
}

// A 100,000-point ride at 1 Hz with elevation and a speed extension, about 15 MB.
const std::string& longRideGpx() {
    static const std::string text = [] {
        std::string gpx = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                          "\n<gpx version=\"1.1\" creator=\"Bench Logger\" "
                          "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\">\n"
                          "<trk><name>Long ride</name><trkseg>\n";
        for (int index = 0; index < 100000; ++index) {
            const double angle = index / 600.0;
            gpx += " <trkpt lat=\"";
            appendNumber(gpx, 45.5 + 0.02 * std::sin(angle), 7);
            gpx += "\" lon=\"";
            appendNumber(gpx, 7.25 + 0.03 * std::cos(angle), 7);
            gpx += "\"><ele>";
            appendNumber(gpx, 850.0 + 40.0 * std::sin(angle / 3.0), 3);
            char time[40];
            std::snprintf(time, sizeof(time), "2024-05-%02dT%02d:%02d:%02dZ", 1 + index / 86400, (index / 3600) % 24,
                          (index / 60) % 60, index % 60);
            gpx += "</ele><time>";
            gpx += time;
            gpx += "</time><extensions><gpxtpx:speed>";
            appendNumber(gpx, 8.0 + 2.0 * std::sin(index / 30.0), 3);
            gpx += "</gpxtpx:speed></extensions></trkpt>\n";
        }
        gpx += "</trkseg></trk>\n</gpx>\n";
        return gpx;
    }();
    return text;
}

void parseLongRideGpx(benchmark::State& state) {
    const std::string& text = longRideGpx();
    std::size_t points = 0;
    for (auto _ : state) {
        const GpxParseResult result = GpxParser::parse(text);
        points = result.points->size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["points"] = static_cast<double>(points);
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
BENCHMARK(parseLongRideGpx)->Unit(benchmark::kMillisecond);

void telemetryJsonOfLongRide(benchmark::State& state) {
    const GpxParseResult result = GpxParser::parse(longRideGpx());
    for (auto _ : state) {
        benchmark::DoNotOptimize(result.toTelemetryJson());
    }
}
BENCHMARK(telemetryJsonOfLongRide)->Unit(benchmark::kMillisecond);

// 20 MB of self-closing points and nothing else: none has a time, and none may make the scan read
// the rest of the file again.
void parseSelfClosingPoints(benchmark::State& state) {
    std::string text = "<gpx><trk><trkseg>\n";
    while (text.size() < 20'000'000) {
        text += "<trkpt lat=\"45.1234567\" lon=\"7.1234567\"/>\n";
    }
    text += "</trkseg></trk></gpx>\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(GpxParser::parse(text).points->size());
    }
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(parseSelfClosingPoints)->Unit(benchmark::kMillisecond);

// The bench hour of camera telemetry as held in memory: GPS at 18 Hz and the four motion streams
// thinned to 90,001 samples each.
std::shared_ptr<const TelemetryDataset> oneHourDataset() {
    constexpr int kSeconds = 3600;
    constexpr int kGpsHz = 18;
    constexpr int kMotionSamples = 90001;
    std::vector<TelemetryRawSample> gps;
    gps.reserve(kSeconds * kGpsHz);
    for (int index = 0; index < kSeconds * kGpsHz; ++index) {
        const double seconds = static_cast<double>(index) / kGpsHz;
        const double angle = seconds / 120.0;
        gps.push_back(
            {seconds * 1000.0,
             {45.5 + 0.01 * std::sin(angle), 7.25 + 0.014 * std::cos(angle), 850.0 + 40.0 * std::sin(angle / 3.0),
              9.3 + 0.2 * std::sin(seconds), 9.31 + 0.2 * std::sin(seconds), 0, 0, 1.2, 3},
             1.7e12 + std::floor(seconds * 1000.0)});
    }
    const auto motion = [&](double base) {
        std::vector<TelemetryRawSample> samples;
        samples.reserve(kMotionSamples);
        for (int index = 0; index < kMotionSamples; ++index) {
            const double seconds = index * (static_cast<double>(kSeconds) / (kMotionSamples - 1));
            samples.push_back({seconds * 1000.0,
                               {base * 0.1 + 0.05 * std::sin(seconds * 7.0),
                                base * 0.2 + 0.03 * std::cos(seconds * 5.0), base + 0.02 * std::sin(seconds * 3.0)},
                               std::nullopt});
        }
        return makeSharedList(std::move(samples));
    };
    TelemetryStreams streams{makeSharedList(std::move(gps)), motion(9.81), motion(0.1), motion(1.0), motion(40.0)};
    return TelemetryDataset::create(kSeconds, 59.94, std::move(streams));
}

// Goal: at most 5 ms on the UI thread, and a project holding at most twice the dataset's records
// (the import that built the dataset's JSON there: 2.0 s and 113 MiB). The anchor, measured in the
// same run: that JSON built from the same dataset.
void importEmbeddedGpsOfOneHour(benchmark::State& state) {
    malloc_trim(0);
    const std::size_t beforeDataset = mallinfo2().uordblks;
    const auto dataset = oneHourDataset();
    const double datasetMiB = static_cast<double>(mallinfo2().uordblks - beforeDataset) / (1024.0 * 1024.0);
    const auto anchorStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(dataset->toJson());
    const double anchorMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - anchorStart).count();
    auto video = std::make_shared<MediaAsset>();
    video->assetId = "video";
    video->filePath = "/media/GX010001.MP4";
    double heldMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const std::size_t before = mallinfo2().uordblks;
        auto project = std::make_unique<ProjectState>(nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(project->importEmbeddedVideoGps(dataset, *video));
        state.PauseTiming();
        heldMiB = static_cast<double>(mallinfo2().uordblks - before) / (1024.0 * 1024.0);
        project.reset();
        state.ResumeTiming();
    }
    state.counters["held_MiB"] = heldMiB;
    state.counters["goal_ms"] = 5;
    state.counters["anchor_json_ms"] = anchorMs;
    state.counters["dataset_MiB"] = datasetMiB;
    state.counters["goal_held_MiB"] = 2 * datasetMiB;
    state.counters["gps_samples"] = static_cast<double>(dataset->gps()->size());
}
BENCHMARK(importEmbeddedGpsOfOneHour)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
