#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/iso_date_time.h"
#include "support/bad_media_files.h"
#include "support/mp4_box_builder.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "workspace/model/video_file_probe.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

constexpr int32_t kOne = 0x10000;

struct Track {
    std::string handler = "vide";
    int tkhdVersion = 0;
    int32_t a = kOne;
    int32_t b = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t timescale = 1000;
    uint64_t duration = 0;
    bool withMdhd = true;
    bool withTkhd = true;
};

std::string trak(const Track& t) {
    const std::string header = t.withTkhd ? tkhdBox(t.tkhdVersion, t.a, t.b, t.width, t.height) : std::string();
    const std::string mdhd = t.withMdhd ? mdhdBox(0, t.timescale, t.duration) : std::string();
    return box("trak", header + box("mdia", mdhd + hdlrBox(t.handler) + box("minf", box("stbl", ""))));
}

QString writeFile(const TempFolder& folder, const QString& name, const std::string& bytes) {
    QFile file(folder.file(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return file.fileName();
}

QString makeClip(const TempFolder& folder, const QString& name, const QStringList& arguments) {
    const QString path = folder.file(name);
    QStringList all{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                    QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc=size=320x240:rate=10:duration=2")};
    all << arguments << path;
    EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), all), 0);
    return path;
}

// The clip copied with a rotation tag, which this FFmpeg writes into the track header only when
// it copies the stream, and a creation time.
QString rotatedCopy(const QString& source, const QString& target) {
    const QStringList arguments{QStringLiteral("-v"),
                                QStringLiteral("error"),
                                QStringLiteral("-y"),
                                QStringLiteral("-i"),
                                source,
                                QStringLiteral("-c"),
                                QStringLiteral("copy"),
                                QStringLiteral("-metadata:s:v:0"),
                                QStringLiteral("rotate=90"),
                                QStringLiteral("-metadata"),
                                QStringLiteral("creation_time=2024-05-01T12:00:00Z"),
                                target};
    EXPECT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")), arguments), 0);
    return target;
}

VideoProbeResult probe(const QString& path, bool playing) {
    QObject context;
    return awaitFuture(probeVideoFile(&context, VideoProbeRunner{}, path, playing), 30000);
}

}  // namespace

// A FIFO named like a video is not handed to FFmpeg, which would wait on it for its whole limit
// (here an hour): the probe settles at once with nothing known.
TEST(VideoFileProbe, AFifoIsNotDescribed) {
    const BadMediaFiles& bad = BadMediaFiles::get();
    VideoProbeRunner runner;
    runner.timeLimit = std::chrono::hours(1);
    for (const std::string& path : {bad.fifo, bad.directory}) {
        QObject context;
        EXPECT_EQ(awaitFuture(probeVideoFile(&context, runner, QString::fromStdString(path), false), 30000),
                  VideoProbeResult{});
    }
}

// A file with its header first, cut short: the probe reports how much of it plays, not the length
// the header (and FFmpeg's description) promise; whole files keep their length.
TEST(VideoFileProbe, ACutFileReportsThePlayableDuration) {
    TempFolder folder;
    const QString whole = folder.file(QStringLiteral("whole.mp4"));
    ASSERT_EQ(QProcess::execute(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc2=s=320x240:r=30:d=10"), QStringLiteral("-c:v"),
                                 QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                 QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-pix_fmt"),
                                 QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                                 whole}),
              0);
    QFile file(whole);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const QString cut = writeFile(folder, QStringLiteral("cut.mp4"), bytes.left(bytes.size() / 10).toStdString());
    const QString headerOnly = writeFile(folder, QStringLiteral("header.mp4"),
                                         bytes.left(bytes.indexOf("mdat") + 4).toStdString());
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        EXPECT_NEAR(probe(whole, playing).durationMs, 10000.0, 50.0);
        const VideoProbeResult cutResult = probe(cut, playing);
        EXPECT_GT(cutResult.durationMs, 100.0);
        EXPECT_LT(cutResult.durationMs, 2500.0);
        EXPECT_EQ(cutResult.width, 320);
        EXPECT_EQ(probe(headerOnly, playing).durationMs, 0.0);
    }
}

TEST(VideoFileProbe, MoovTracksGiveTheVideoTracksValues) {
    const Track video{.width = 1920, .height = 1080, .duration = 5000};
    const Track audio{.handler = "soun", .duration = 6000};
    struct Case {
        const char* name;
        std::string payload;
        Mp4MoovMetadata expected;
    };
    const Case cases[] = {
        {"audio after video",
         trak(Track{.a = 0, .b = kOne, .width = 1920, .height = 1080, .duration = 5000}) + trak(audio),
         {5000.0, 1920, 1080, 90}},
        {"two video tracks: the last",
         trak(video) + trak(Track{.width = 640, .height = 480, .duration = 3000}),
         {3000.0, 640, 480, 0}},
        {"video without mdhd: longest track",
         trak(Track{.width = 1280, .height = 720, .withMdhd = false}) + trak(audio),
         {6000.0, 1280, 720, 0}},
        {"tkhd version 1",
         trak(Track{.tkhdVersion = 1, .a = -kOne, .b = 0, .width = 3840, .height = 2160, .duration = 1000}),
         {1000.0, 3840, 2160, 180}},
        {"mdhd timescale 0", trak(Track{.width = 320, .height = 240, .timescale = 0, .duration = 900}),
         {0.0, 320, 240, 0}},
        {"64-bit trak and a size-0 last box",
         box64("trak", tkhdBox(0, kOne, 0, 800, 600) + box("mdia", mdhdBox(0, 1000, 2500) + hdlrBox("vide"))) +
             be32(0) + "free" + std::string(20, '\0'),
         {2500.0, 800, 600, 0}},
        {"audio-only: fallback size from no track, longest duration", trak(audio), {6000.0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string payload = box("mvhd", std::string(100, '\0')) + c.payload;
        EXPECT_EQ(parseMoovMetadata(payload), c.expected) << c.name;
    }
}

TEST(VideoFileProbe, ShortTrackHeadersGiveNoSizeOrFailTheRead) {
    // Matrix present, size fields cut off: 0 x 0 with the rotation kept.
    const std::string noSize = box("trak", tkhdBox(0, 0, kOne, 1920, 1080, 8) +
                                               box("mdia", mdhdBox(0, 1000, 4000) + hdlrBox("vide")));
    EXPECT_EQ(parseMoovMetadata(noSize), (Mp4MoovMetadata{4000.0, 0, 0, 90}));
    // Cut inside the matrix: the whole container read fails.
    const std::string noMatrix = box("trak", tkhdBox(0, 0, kOne, 1920, 1080, 50) + box("mdia", hdlrBox("vide")));
    EXPECT_THROW(parseMoovMetadata(noMatrix), MoovReadError);
    EXPECT_THROW(readTrackHeaderFromMoov(noMatrix), MoovReadError);
}

TEST(VideoFileProbe, TrackHeaderRotationTakesTheFirstVideoTrack) {
    const std::string rotated90 = trak(Track{.a = 0, .b = kOne});
    const std::string rotated270 = trak(Track{.a = 0, .b = -kOne});
    const std::string audio180 = trak(Track{.handler = "soun", .a = -kOne, .b = 0});
    EXPECT_EQ(readTrackHeaderFromMoov(audio180 + rotated90 + rotated270), 90);
    EXPECT_EQ(readTrackHeaderFromMoov(audio180), 180);
    EXPECT_EQ(readTrackHeaderFromMoov(trak(Track{.withTkhd = false}) + rotated270), 270);
    EXPECT_EQ(readTrackHeaderFromMoov(""), 0);
}

TEST(VideoFileProbe, ReadsTheMoovPayloadAndRefusesWhatTheFileCannotHold) {
    TempFolder folder;
    const std::string payload = box("mvhd", std::string(100, '\0')) + trak(Track{.width = 64, .height = 48});
    const std::string mdat = box("mdat", std::string(4000, 'x'));
    EXPECT_EQ(readMoovBox(writeFile(folder, "plain.mp4", ftypBox() + mdat + box("moov", payload))), payload);
    EXPECT_EQ(readMoovBox(writeFile(folder, "wide.mp4", ftypBox() + box64("moov", payload) + mdat)), payload);
    EXPECT_EQ(readMoovBox(writeFile(folder, "last.mp4", ftypBox() + mdat + be32(0) + "moov" + payload)), payload);
    EXPECT_EQ(readMoovBox(writeFile(folder, "none.mp4", ftypBox() + mdat)), std::nullopt);
    // A moov claiming 4 GiB in a small file is never allocated.
    EXPECT_EQ(readMoovBox(writeFile(folder, "claims.mp4", ftypBox() + be32(0xFFFFFFF0u) + "moov" + payload)),
              std::nullopt);
    // A real moov above the cap (a sparse file) is refused too.
    const QString huge = writeFile(folder, "huge.mp4", ftypBox() + be32(0) + "moov");
    QFile hugeFile(huge);
    ASSERT_TRUE(hugeFile.resize(static_cast<qint64>(kMaxMoovBytes) + 4096));
    EXPECT_EQ(readMoovBox(huge), std::nullopt);
    EXPECT_EQ(readMoovBox(folder.file(QStringLiteral("missing.mp4"))), std::nullopt);
}

namespace {

// `depth` boxes of `type`, each the only child of the one around it, around `innermost`; built
// from the sizes, so a deep file costs no more than its bytes.
std::string nestedBoxes(std::string_view type, int depth, std::string_view innermost) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(depth) * 8 + innermost.size());
    for (int level = 0; level < depth; ++level) {
        bytes += be32(static_cast<uint32_t>(8 * (depth - level) + innermost.size()));
        bytes += type;
    }
    bytes += innermost;
    return bytes;
}

}  // namespace

// A crafted file nests boxes far deeper than any recorder does: the probe reads it as a damaged
// container (no values from it, FFmpeg's description still asked) instead of running out of
// stack on the thread that walks it. Nesting within what real files use still reads.
TEST(VideoFileProbe, DeeplyNestedBoxesAreDamageNotACrash) {
    const std::string header = tkhdBox(0, 0, kOne, 640, 480);
    const std::string shallow =
        box("trak", header + nestedBoxes("mdia", 20, mdhdBox(0, 1000, 3000) + hdlrBox("vide")));
    EXPECT_EQ(parseMoovMetadata(shallow), (Mp4MoovMetadata{3000.0, 640, 480, 90}));
    EXPECT_EQ(readTrackHeaderFromMoov(shallow), 90);

    for (const int depth : {40, 20'000}) {
        SCOPED_TRACE(depth);
        const std::string deep = box("mvhd", std::string(100, '\0')) +
                                 box("trak", header + nestedBoxes("mdia", depth, hdlrBox("vide")));
        EXPECT_THROW(parseMoovMetadata(deep), MoovReadError);
        EXPECT_THROW(readTrackHeaderFromMoov(deep), MoovReadError);
    }

    // The 160 KB file that took the studio down on "Open Video".
    TempFolder folder;
    const std::string payload =
        box("mvhd", std::string(100, '\0')) + box("trak", header + nestedBoxes("mdia", 20'000, ""));
    const QString path = writeFile(folder, "deep.mp4", ftypBox() + box("moov", payload) + box("mdat", "x"));
    EXPECT_EQ(readMoovBox(path), payload);
    const VideoProbeResult probed = probe(path, false);
    EXPECT_EQ(probed.durationMs, 0.0);
    EXPECT_EQ(probed.width, 0);
    EXPECT_EQ(probed.rotation, 0);
}

TEST(VideoFileProbe, ProbeTextParsers) {
    struct RotationCase {
        const char* text;
        int expected;
    };
    const RotationCase rotations[] = {
        {"  Metadata:\n    rotate          : 90\n", 90},
        {"    Side data:\n      displaymatrix: rotation of -90.00 degrees\n", 90},
        {"    Side data:\n      displaymatrix: rotation of 90.00 degrees\n", 270},
        {"    note: rotation of 90.00 degrees\n", 0},
        {"  Stream #0:0: Video: h264, 1920x1080\n", 0},
    };
    for (const RotationCase& c : rotations) {
        EXPECT_EQ(snapToQuarterTurn(parseRotationFromProbeText(QString::fromLatin1(c.text))), c.expected) << c.text;
    }
    const std::pair<double, int> snaps[] = {{45, 90}, {135, 180}, {315, 0}, {-90, 270}, {720, 0}, {NAN, 0}};
    for (const auto& [degrees, expected] : snaps) {
        EXPECT_EQ(snapToQuarterTurn(degrees), expected) << degrees;
    }

    const int64_t may1 = 1714564800000;  // 2024-05-01T12:00:00Z
    const struct {
        const char* value;
        std::optional<int64_t> expected;
    } stamps[] = {
        {"2024-05-01T12:00:00.000000Z", may1},
        {"2024:05:01 12:00:00", isoDateTimeToEpochMs("2024-05-01 12:00:00")},
        {"1714564800", may1},
        {"1714564800000", may1},
        {"123", std::nullopt},
        {"  ", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"9999-01-01T00:00:00Z", std::nullopt},
    };
    for (const auto& c : stamps) {
        EXPECT_EQ(parseProbeTimestamp(QString::fromLatin1(c.value)), c.expected) << c.value;
    }
    const QString both = QStringLiteral(
        "    creation_time   : 2024-05-01T12:00:00.000000Z\n"
        "    com.apple.quicktime.creationdate: 2023-01-02T03:04:05+0100\n");
    EXPECT_EQ(parseCreationTimeFromProbeText(both), isoDateTimeToEpochMs("2023-01-02T03:04:05+01:00"));

    VideoProbeResult described;
    described.rotation = 180;
    applyProbeText(described, QStringLiteral("  Duration: 00:01:02.50, start: 0\n"
                                             "  Stream #0:0: Video: h264 (High), yuv420p, 1280x720 [SAR 1:1]\n"
                                             "    rotate          : 90\n"));
    EXPECT_EQ(described, (VideoProbeResult{62500.0, 1280, 720, 180, std::nullopt}));
    VideoProbeResult absurd;
    applyProbeText(absurd, QStringLiteral("  Duration: 99999999:00:00.00\n  Video: raw, 99999x99999\n"));
    EXPECT_EQ(absurd, VideoProbeResult{});
}

TEST(VideoFileProbe, RealClipsGiveRotationSizeDurationAndRecordingStart) {
    TempFolder folder;
    const QString rotated =
        rotatedCopy(makeClip(folder, QStringLiteral("plain.mp4"), {}), folder.file(QStringLiteral("rotated.mp4")));
    const VideoProbeResult rotatedResult = probe(rotated, false);
    EXPECT_EQ(rotatedResult.width, 320);
    EXPECT_EQ(rotatedResult.height, 240);
    // This FFmpeg stores the tag as a quarter turn the other way: the track header's matrix and its
    // own "rotation of 90.00 degrees" note both read as 270.
    EXPECT_EQ(rotatedResult.rotation, 270);
    EXPECT_NEAR(rotatedResult.durationMs, 2000.0, 100.0);
    EXPECT_EQ(rotatedResult.recordingStartEpochMs, std::optional<int64_t>(1714564800000));

    const QString quickTime = makeClip(
        folder, QStringLiteral("camera.mov"),
        {QStringLiteral("-movflags"), QStringLiteral("use_metadata_tags"), QStringLiteral("-metadata"),
         QStringLiteral("com.apple.quicktime.creationdate=2023-01-02T03:04:05+0100"), QStringLiteral("-metadata"),
         QStringLiteral("creation_time=2024-05-01T12:00:00Z")});
    EXPECT_EQ(probe(quickTime, false).recordingStartEpochMs, isoDateTimeToEpochMs("2023-01-02T03:04:05+01:00"));

    // While playing, a complete moov is enough: FFmpeg does not run, so no recording start.
    const VideoProbeResult whilePlaying = probe(rotated, true);
    EXPECT_EQ(whilePlaying.width, 320);
    EXPECT_EQ(whilePlaying.rotation, 270);
    EXPECT_EQ(whilePlaying.recordingStartEpochMs, std::nullopt);

    // A file that is not a video at all gives zeros and never fails.
    EXPECT_EQ(probe(writeFile(folder, "notes.mp4", "hello"), false), VideoProbeResult{});
}

// The rotation of a video loaded in the player: its track header when the moov reads, else
// FFmpeg's description, bounded in time; every failure (a moov too damaged to walk, a pipe that
// never gives a byte, no FFmpeg answer in time) is no rotation, never an escaped error or a hang.
TEST(VideoFileProbe, ContainerRotationComesFromTheMoovOrABoundedFfmpegAndFailsAsNoRotation) {
    TempFolder folder;
    QObject context;
    const auto detect = [&context](const QString& path, std::chrono::milliseconds limit) {
        VideoProbeRunner runner;
        runner.timeLimit = limit;
        return awaitFuture(detectContainerRotation(&context, runner, path), 30000);
    };
    const QString rotated =
        rotatedCopy(makeClip(folder, QStringLiteral("plain.mp4"), {}), folder.file(QStringLiteral("rotated.mp4")));
    EXPECT_EQ(detect(rotated, kRotationProbeTimeLimit), 270);

    // The moov walk fails on nesting no recorder writes; FFmpeg refuses the file as well.
    const std::string payload = box("mvhd", std::string(100, '\0')) +
                                box("trak", tkhdBox(0, 0, kOne, 64, 48) + nestedBoxes("mdia", 20'000, ""));
    EXPECT_EQ(detect(writeFile(folder, "deep.mp4", ftypBox() + box("moov", payload)), kRotationProbeTimeLimit), 0);

    // FFmpeg waits on a pipe nobody writes to: the time limit ends it.
    const QString pipe = folder.file(QStringLiteral("pipe.mp4"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(detect(pipe, std::chrono::milliseconds(300)), 0);
}
