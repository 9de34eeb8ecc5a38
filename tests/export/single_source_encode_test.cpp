/*
 * Checks the FFmpeg encode of a single source at three depths: the filter graph and argument list
 * as plain text, real encodes whose output is probed and sampled, and the step from one encoder to
 * the next. The fixture supplies a context that does not cancel, and request() turns encode
 * arguments into a composite request that answers any frame index with the same bytes. An encoding
 * test therefore picks the arguments, a frame count and one overlay frame, waits on the future
 * under a time limit, and reads the result back from the temporary folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <stdexcept>
#include <string>
#include <vector>

#include "export/model/audio_mix_steps.h"
#include "export/model/overlay_frame_pixels.h"
#include "export/model/single_source_encode.h"
#include "export/model/single_source_frames.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::TempFolder;

namespace {

QString ffmpeg() {
    return orvelle::testing::ffmpegOnPath();
}

QString probe(const QString& path, const QString& entries, const QString& stream = QStringLiteral("v:0")) {
    return orvelle::testing::probeStream(path, entries, stream);
}

// The rgb24 layout is three bytes a pixel, which is what pixelAt counts on.
QByteArray firstFrameRgb(const QString& path) {
    return orvelle::testing::firstFrameBytes(path, QStringLiteral("rgb24"));
}

struct Rgb {
    int r, g, b;
};

// Rows are tightly packed: at a width of 240, pixel (72, 116) starts at (116 * 240 + 72) * 3 =
// 83736. There is no bounds check, so the caller compares the buffer's size first. The bytes go
// through unsigned char because a plain char may be signed, and 0xff would then read as -1.
Rgb pixelAt(const QByteArray& rgb, int width, int x, int y) {
    const qsizetype at = (qsizetype{y} * width + x) * 3;
    return {static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
            static_cast<unsigned char>(rgb[at + 2])};
}

std::vector<std::string> libx264() {
    return {"-c:v", "libx264", "-preset", "ultrafast"};
}

// Declaration order matters: registry is built from reporting, and context points at registry, so
// each is declared after what it uses and destroyed before it.
class SingleSourceEncode : public ::testing::Test {
protected:
    SingleSourceEncode() : registry(reporting) {
        context.registry = &registry;
        context.throwIfCanceled = [] {};
    }

    // The frame must hold exactly one yuva420p picture of the region: 4 bytes for 1 x 1 (one each
    // of Y, U, V and A), or 2048 + 512 + 512 + 2048 = 5120 for 64 x 32. The lambda keeps its own
    // QByteArray, so frames can be asked for after this call has returned.
    CompositeEncodeRequest request(const SingleSourceEncodeArguments& args, int64_t frames, QByteArray frame) {
        CompositeEncodeRequest made;
        made.arguments = buildSingleSourceArgs(args);
        made.ffmpegPath = ffmpeg();
        made.frameBytes = frame.size();
        made.frameCount = frames;
        made.renderFrame = [frame](int64_t) { return QtFuture::makeReadyFuture(frame); };
        return made;
    }

    TempFolder folder;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry;
    ExportStepContext context;
};

}  // namespace

TEST(SingleSourceGraph, TurnsTheVideoUprightBeforeScaling) {
    // The target size is that of the upright picture, so the turn has to come before the scale. In
    // FFmpeg transpose=1 is a clockwise quarter turn and transpose=2 a counterclockwise one.
    const std::vector<std::pair<int64_t, std::string>> cases{
        {0, "[0:v]setpts=PTS-STARTPTS,scale=1920:1082[base];"},
        {90, "[0:v]setpts=PTS-STARTPTS,transpose=1,scale=1920:1082[base];"},
        {180, "[0:v]setpts=PTS-STARTPTS,hflip,vflip,scale=1920:1082[base];"},
        {270, "[0:v]setpts=PTS-STARTPTS,transpose=2,scale=1920:1082[base];"},
    };
    for (const auto& [rotation, chain] : cases) {
        EXPECT_EQ(singleSourcePlainBaseChain(rotation, 1920, 1082), chain) << rotation;
    }
    EXPECT_EQ(buildSingleSourceFilterGraph("[0:v]null[base];", 480, 270),
              "[0:v]null[base];[1:v]format=yuva420p[ovl];[base][ovl]overlay=x=480:y=270:format=yuv420,setsar=1[out]");
    SingleSourceEncodeArguments args;
    args.videoPath = QStringLiteral("/v/clip.mp4");
    args.filterGraph = "G";
    args.videoArgs = libx264();
    args.workVideoPath = QStringLiteral("/w/video.mp4");
    // Order is part of the contract, since FFmpeg applies options to the next file named. Raw
    // video has no header, so its format, rate and size stand before pipe:0. Without -noautorotate
    // FFmpeg would turn the picture as well as the graph. The question mark in 0:a:0? lets a
    // source without sound through. The 1x1 size and the rate of 30 are defaults, as args sets
    // neither.
    EXPECT_EQ(buildSingleSourceArgs(args), (QStringList{"-y",
                                                        "-noautorotate",
                                                        "-i",
                                                        "file:/v/clip.mp4",
                                                        "-f",
                                                        "rawvideo",
                                                        "-pix_fmt",
                                                        "yuva420p",
                                                        "-framerate",
                                                        "30",
                                                        "-video_size",
                                                        "1x1",
                                                        "-i",
                                                        "pipe:0",
                                                        "-filter_complex",
                                                        "G",
                                                        "-map",
                                                        "[out]",
                                                        "-map",
                                                        "0:a:0?",
                                                        "-c:a",
                                                        "copy",
                                                        "-c:v",
                                                        "libx264",
                                                        "-preset",
                                                        "ultrafast",
                                                        "-pix_fmt",
                                                        "yuv420p",
                                                        "-map_metadata",
                                                        "-1",
                                                        "-map_chapters",
                                                        "-1",
                                                        "-movflags",
                                                        "+faststart",
                                                        "file:/w/video.mp4"}));
    args.audioMixedLater = true;
    EXPECT_TRUE(buildSingleSourceArgs(args).contains(QStringLiteral("-an")));
}

TEST_F(SingleSourceEncode, ARotatedVideoGetsItsDisplayedSizeAndTheOverlayOnlyInsideTheRegion) {
    // 320 x 240 stored, shown turned by 90 degrees: 240 x 320 out, a red 64 x 32 region at (40, 100).
    SingleSourceEncodeArguments args;
    args.videoPath = orvelle::testing::mediaFixture(QStringLiteral("rotated_90.mp4"));
    args.regionWidth = 64;
    args.regionHeight = 32;
    args.filterGraph = buildSingleSourceFilterGraph(singleSourcePlainBaseChain(90, 240, 320), 40, 100);
    args.videoArgs = libx264();
    args.workVideoPath = folder.file(QStringLiteral("video.mp4"));
    QByteArray red;
    // Opaque red, 64 * 32 * 4 = 8192 bytes. The length 4 must be given because the literal
    // contains zero bytes, at the first of which a plain append would stop.
    for (int i = 0; i < 64 * 32; ++i) {
        red.append("\xff\x00\x00\xff", 4);
    }
    red = yuvaFromPremultipliedRgba(reinterpret_cast<const unsigned char*>(red.constData()), 64 * 4, 64, 32);
    awaitFuture(encodeComposite(context, request(args, 30, red)), 60000);
    EXPECT_EQ(probe(args.workVideoPath, QStringLiteral("stream=width,height")), QStringLiteral("240,320"));
    const QByteArray frame = firstFrameRgb(args.workVideoPath);
    ASSERT_EQ(frame.size(), 240 * 320 * 3);
    // The centre of the region, (72, 116). The second sample at y = 140 lies eight rows past the
    // region's bottom edge at 132, far enough for chroma blur not to reach it. The limits are
    // loose because the colours have been through YUV and a lossy encode.
    const Rgb inside = pixelAt(frame, 240, 40 + 32, 100 + 16);
    EXPECT_GT(inside.r, 200);
    EXPECT_LT(inside.g, 60);
    const Rgb below = pixelAt(frame, 240, 40 + 32, 100 + 40);
    EXPECT_FALSE(below.r > 200 && below.g < 60 && below.b < 60);
}

TEST_F(SingleSourceEncode, OneSecondOfVideoWithThreeOfTelemetryGivesOneSecondWithSound) {
    // The dataset's video lasts 1 s, its samples 3 s: the frames follow the video.
    std::vector<TelemetryRawSample> samples;
    for (int ms = 0; ms <= 3000; ms += 100) {
        samples.push_back({static_cast<double>(ms), {0.0, 0.0, 9.8}, std::nullopt});
    }
    TelemetryStreams streams;
    streams.accl = makeSharedList(std::move(samples));
    const auto dataset = TelemetryDataset::create(1.0, 30.0, streams);
    // Guards the premise: unless the telemetry outlasts the video, 30 frames would not show which
    // of the two sets the length. Three seconds at 30 fps would give 90.
    ASSERT_GE(dataset->effectiveDurationSeconds(), 3.0);
    const double seconds = singleSourceDurationSeconds(dataset.get(), nullptr);
    const int64_t frames = singleSourceFrameCount(seconds, singleSourceFps(dataset.get(), nullptr));
    EXPECT_EQ(frames, 30);

    // No overlay: a 1 x 1 region of one transparent pixel, and the sound mixed afterwards.
    // One second of picture and sound, as the dataset says.
    const QString source = folder.file(QStringLiteral("one_second.mp4"));
    QProcess::execute(
        ffmpeg(),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("testsrc2=s=320x240:r=30:d=1"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=440:d=1:sample_rate=48000"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
         QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), source});
    ASSERT_TRUE(QFile::exists(source));
    SingleSourceEncodeArguments args;
    args.videoPath = source;
    args.filterGraph = buildSingleSourceFilterGraph(singleSourcePlainBaseChain(0, 320, 240), 0, 0);
    // The work video is written without sound, so the audio found in the destination further down
    // can only have come from the mix.
    args.audioMixedLater = true;
    args.videoArgs = libx264();
    args.workVideoPath = folder.file(QStringLiteral("video.mp4"));
    awaitFuture(encodeComposite(context, request(args, frames, QByteArray(4, '\0'))), 60000);
    EXPECT_EQ(probe(args.workVideoPath, QStringLiteral("stream=nb_frames")), QStringLiteral("30"));

    // With no audio assets, no media assets and an empty timeline, the source file is the one
    // place the sound can come from. The length is passed in milliseconds, here 1000.
    const auto plan = buildCompositeAudioMixPlan(emptySharedList<AudioAsset::Ptr>(), emptySharedList<MediaAsset::Ptr>(),
                                                 Timeline(), seconds * 1000.0, {true, source.toStdString()});
    const QString destination = folder.file(QStringLiteral("out.mp4"));
    awaitFuture(mixAudioAndPublish(
                    context, folder.path(), ffmpeg(), [] {}, destination, plan, args.workVideoPath,
                    [](const QString& completed, const QString& target) {
                        QFile::rename(completed, target);
                        return QtFuture::makeReadyFuture();
                    }),
                60000);
    // AAC is coded in blocks of 1024 samples, about 21 ms at 48 kHz, so the duration need not be
    // exactly one second.
    EXPECT_NEAR(probe(destination, QStringLiteral("stream=duration"), QStringLiteral("a:0")).toDouble(), 1.0, 0.05);
    EXPECT_NEAR(probe(destination, QStringLiteral("stream=duration")).toDouble(), 1.0, 0.05);
}

TEST_F(SingleSourceEncode, TheLadderMovesPastAFailingHardwareEncoderOnly) {
    SingleSourceEncodeArguments args;
    args.videoPath = orvelle::testing::mediaFixture(QStringLiteral("testsrc_sine.mp4"));
    args.filterGraph = buildSingleSourceFilterGraph(singleSourcePlainBaseChain(0, 160, 120), 0, 0);
    args.audioMixedLater = true;
    args.workVideoPath = folder.file(QStringLiteral("video.mp4"));
    // Each attempt writes to the same work path, so a retry depends on the -y in the arguments to
    // replace what a failed attempt left.
    const auto encodeWith = [&](const CompositeCodecPlan& plan) {
        SingleSourceEncodeArguments withPlan = args;
        withPlan.videoArgs = plan.videoArgs;
        return encodeComposite(context, request(withPlan, 10, QByteArray(4, '\0')));
    };
    // The last value marks a hardware encoder, and it decides whether a failure moves on to the
    // next plan. The test counts on h264_nvenc failing on the machine it runs on.
    const CompositeCodecPlan nvenc{"h264_nvenc", {"-c:v", "h264_nvenc"}, true};
    const CompositeCodecPlan software{"libx264", libx264(), false};
    const CompositeCodecPlan brokenSoftware{"libx264", {"-c:v", "libx264", "-preset", "no-such-preset"}, false};

    QStringList retried;
    const auto beforeRetry = [&](const CompositeCodecPlan& failed, const QString&) {
        retried << QString::fromStdString(failed.encoder);
    };
    const EncoderLadderResult done =
        awaitFuture(runEncoderLadder(context, {nvenc, software}, encodeWith, beforeRetry), 60000);
    EXPECT_EQ(done.plan.encoder, "libx264");
    // The callback is handed the plan that failed, not the one about to run, and is called once
    // for the single step down.
    EXPECT_EQ(retried, QStringList{QStringLiteral("h264_nvenc")});
    EXPECT_EQ(probe(args.workVideoPath, QStringLiteral("stream=codec_name")), QStringLiteral("h264"));

    struct Case {
        std::vector<CompositeCodecPlan> plans;
        std::string messageStart;
    };
    // A ladder that runs out of plans and one that had none end in the same message. A failing
    // software encoder ends it at once with FFmpeg's failure, although a working plan follows: bad
    // settings or input should not be hidden by a retry.
    const std::vector<Case> cases{
        {{nvenc}, "Could not start a compatible H.264 encoder."},
        {{}, "Could not start a compatible H.264 encoder."},
        {{brokenSoftware, software}, "FFmpeg composite failed"},
    };
    for (const Case& c : cases) {
        try {
            awaitFuture(runEncoderLadder(context, c.plans, encodeWith, beforeRetry), 60000);
            // Reached only when the ladder succeeds. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << c.messageStart;
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(c.messageStart)) << error.what();
        }
    }
}
