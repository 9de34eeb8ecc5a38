// The container path of the workspace's video probe on a 1 GiB recording whose 8 MiB moov box
// sits after the media data, from the page cache (goal: under 10 ms): box headers up to the moov,
// the moov read whole, then its track walk.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "support/mp4_box_builder.h"
#include "workspace/model/video_file_probe.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

QString recordingWithMoovAtTheEnd() {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ride.mp4"));
    if (QFile::exists(path)) {
        return path;
    }
    const std::string video =
        box("trak", tkhdBox(0, 0x10000, 0, 3840, 2160) + box("mdia", mdhdBox(0, 1000, 600000) + hdlrBox("vide")));
    const std::string moov = box("moov", video + trackBox({.handler = "soun", .format = "mp4a", .duration = 600000}) +
                                             box("free", std::string((8 << 20) - 1024, '\1')));
    const qint64 total = qint64{1} << 30;
    const std::string head = ftypBox();
    const qint64 mdatSize = total - static_cast<qint64>(head.size() + moov.size());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(head.data(), static_cast<qint64>(head.size()));
    const std::string mdatHeader = be32(1) + "mdat" + be64(static_cast<uint64_t>(mdatSize));
    file.write(mdatHeader.data(), static_cast<qint64>(mdatHeader.size()));
    // The media data stays a hole: only the moov at the end is ever read.
    file.seek(total - static_cast<qint64>(moov.size()));
    file.write(moov.data(), static_cast<qint64>(moov.size()));
    return path;
}

void containerProbeOf1GiBWith8MiBMoov(benchmark::State& state) {
    const QString path = recordingWithMoovAtTheEnd();
    const auto payload = readMoovBox(path);
    if (!payload || payload->size() < (8u << 20) - 2048 || parseMoovMetadata(*payload).width != 3840) {
        state.SkipWithError("the recording's moov was not found whole");
        return;
    }
    for (auto _ : state) {
        const auto moov = readMoovBox(path);
        benchmark::DoNotOptimize(parseMoovMetadata(*moov));
    }
    state.counters["goal_ms"] = 10.0;
}
BENCHMARK(containerProbeOf1GiBWith8MiBMoov)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
