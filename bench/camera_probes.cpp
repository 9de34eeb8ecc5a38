// Camera-file probes on files in the page cache: the GoPro MAX probe of a recording with a 32 MiB
// moov box, the spherical-metadata probe of a 1 GiB file (head and tail only), the Insta360 probe
// of a recording whose moov and inst boxes pass the probe's read caps, and the trailer reader on
// 100,000 GPS samples.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "insta360/model/insta360_container_probe.h"
#include "insta360/model/insta360_trailer_parser.h"
#include "spherical/model/gopro_max_container_probe.h"
#include "spherical/model/spherical_container_probe.h"
#include "support/mp4_box_builder.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Created on the first call and shared by the benchmarks below; the directory and its files are
// deleted when the static is destroyed at program exit.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The library may call a benchmark function several times while it settles the iteration count, so
// a file already there is reused. The name alone decides: a second call with other bytes under the
// same name gets the first file back, so each content needs its own name.
QString writeOnce(const QString& name, const std::string& bytes, qint64 sparseSize = 0) {
    const QString path = folder().filePath(name);
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        if (sparseSize > 0) {
            // This sets the total size, not an amount to add; the stretch past the written bytes
            // reads as zeros.
            file.resize(sparseSize);
        }
    }
    return path;
}

const TrackFields kLens{.handler = "vide", .format = "avc1", .width = 4096, .height = 1344, .duration = 600000};

void goProMaxProbeOf32MiBMoov(benchmark::State& state) {
    // The filler alone is 32 << 20 = 33,554,432 bytes, and the GoPro text follows it as the last
    // bytes inside moov, without a box header of its own.
    const std::string moov =
        box("moov", trackBox(kLens) + trackBox(kLens) + box("free", std::string(32 << 20, '\1')) + "GoPro gpmd");
    const QString path =
        writeOnce(QStringLiteral("GS010001.360"), ftypBox() + moov + box("mdat", std::string(1 << 20, 'm')));
    for (auto _ : state) {
        benchmark::DoNotOptimize(GoProMaxContainerProbe::probeFile(path));
    }
}
BENCHMARK(goProMaxProbeOf32MiBMoov)->Unit(benchmark::kMillisecond);

void sphericalProbeOf1GiBFile(benchmark::State& state) {
    const std::string head = ftypBox() + box("moov", trackBox({.width = 4000, .height = 2000}));
    // The metadata sits in the last bytes, which a sparse file of 1 GiB keeps as written here.
    const QString path = writeOnce(QStringLiteral("stitched.mp4"), head, qint64{1} << 30);
    {
        // ReadWrite keeps the existing contents, where WriteOnly alone would truncate the file and
        // lose the head and the size. The enclosing block closes the file, and so flushes it,
        // before the probe is timed.
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        const std::string xml =
            "<GSpherical:Spherical>true</GSpherical:Spherical><GSpherical:Stitched>true</GSpherical:Stitched>"
            "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>";
        // Offset 1,073,737,728; the text is shorter than 4096 bytes, so the file stays exactly 1
        // GiB, and a repeated call overwrites the same bytes.
        file.seek((qint64{1} << 30) - 4096);
        file.write(xml.data(), static_cast<qint64>(xml.size()));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SphericalContainerProbe::probeFile(path));
    }
}
BENCHMARK(sphericalProbeOf1GiBFile)->Unit(benchmark::kMillisecond);

void insta360ProbeAtItsReadCaps(benchmark::State& state) {
    const TrackFields sound{.handler = "soun", .format = "mp4a", .duration = 600000};
    std::string tracks;
    for (int i = 0; i < 4; ++i) {
        // Four rounds give eight tracks, picture and sound in turn, with 4 × 2 MiB = 8 MiB of
        // filler spread between them.
        tracks += trackBox(kLens) + trackBox(sound) + box("free", std::string(2 << 20, '\2'));
    }
    const std::string inst = box("inst", std::string(3 << 20, '\3'));
    const QString path =
        writeOnce(QStringLiteral("VID_20240101_120000_00_001.insv"), ftypBox() + box("moov", tracks) + inst);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Insta360ContainerProbe::probeFile(path));
    }
}
BENCHMARK(insta360ProbeAtItsReadCaps)->Unit(benchmark::kMillisecond);

void trailerOf100kGpsSamples(benchmark::State& state) {
    std::string body;
    body.reserve(53 * 100'000);
    for (uint32_t i = 0; i < 100'000; ++i) {
        // Ten samples a second, in rising order: i = 25 gives 1,700,000,002 s and 500 ms. The
        // milliseconds never pass 900, so the cast loses nothing.
        body += gpsSample({.seconds = 1'700'000'000 + i / 10, .milliseconds = static_cast<uint16_t>(i % 10 * 100)});
    }
    const QString path = writeOnce(QStringLiteral("VID_20240101_130000_00_001.insv"),
                                   ftypBox() + box("moov", "") + instBox({{0x300, "imu"}, {0x700, body}}, true));
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so freeing the samples counts in the
        // time too.
        const auto parsed = Insta360TrailerParser::parse(path);
        benchmark::DoNotOptimize(parsed.samples.data());
    }
}
BENCHMARK(trailerOf100kGpsSamples)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
