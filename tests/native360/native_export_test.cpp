#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <string>
#include <vector>

#include "export_clips.h"
#include "green_footage_clips.h"
#include "lens_clips.h"
#include "media/video_source_reader.h"
#include "native360/bridge_fixture.h"
#include "native_preview/lens_reader.h"
#include "native_preview/native_export_job.h"
#include "native_preview/native_job_handlers.h"
#include "native_preview/native_preview_queue.h"
#include "projection_reference.h"
#include "support/bad_media_files.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/luma_psnr.h"
#include "support/media_probe.h"

namespace orvelle::runner {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using ::orvelle::testing::ExportClips;
using ::orvelle::testing::LensClips;
using ::orvelle::testing::TempFolder;

constexpr int kExportWaitMs = 120000;

TEST(NativeExportTiming, FrameCountsAndSafeTimesFollowTheRange) {
    struct CountCase {
        int32_t fps;
        double durationMs;
        double expected;
    };
    const CountCase counts[] = {{30, 0.0, 1.0},     {30, 1000.0, 30.0}, {30, 1001.0, 31.0},
                                {30, 2000.0, 60.0}, {1, 0.5, 1.0},      {240, 1e12, 240e9}};
    for (const CountCase& c : counts) {
        EXPECT_EQ(ExportFrameCountOf(c.fps, c.durationMs), c.expected) << c.fps << " " << c.durationMs;
    }
    // Without a duration the range is one frame long.
    EXPECT_NEAR(ExportSourceEndMs(1000.0, 0.0, 1, 30), 1033.333, 1e-3);

    struct SafeCase {
        double sourceInMs;
        double durationMs;
        int32_t frame;
        double expected;
    };
    const SafeCase safeTimes[] = {
        {1000.0, 2000.0, 0, 1000.0},
        {1000.0, 2000.0, 30, 2000.0},
        {1000.0, 2000.0, 57, 2900.0},
        {1000.0, 2000.0, 58, 2933.0},
        {1000.0, 2000.0, 59, 2933.0},
        // A range shorter than the margin: every frame asks for its start.
        {400.0, 50.0, 0, 400.0},
        {400.0, 50.0, 1, 400.0},
    };
    for (const SafeCase& c : safeTimes) {
        const int32_t frames = static_cast<int32_t>(ExportFrameCountOf(30, c.durationMs));
        const double end = ExportSourceEndMs(c.sourceInMs, c.durationMs, frames, 30);
        EXPECT_NEAR(ExportSafeTimeMs(c.sourceInMs + c.frame * 1000.0 / 30, c.sourceInMs, end), c.expected, 1e-9)
            << c.sourceInMs << "+" << c.durationMs << " frame " << c.frame;
    }
}

TEST(NativeExportTiming, ProgressTimingLinesAndViewportsFollowTheFrames) {
    auto dueFrames = [](int32_t frameCount, bool (*due)(int32_t, int32_t)) {
        std::vector<int32_t> frames;
        for (int32_t next = 1; next <= frameCount; ++next) {
            if (due(next, frameCount)) {
                frames.push_back(next);
            }
        }
        return frames;
    };
    EXPECT_EQ(dueFrames(61, ExportProgressDue), (std::vector<int32_t>{1, 30, 60, 61}));
    EXPECT_EQ(dueFrames(1, ExportProgressDue), (std::vector<int32_t>{1}));
    EXPECT_EQ(dueFrames(300, ExportTimingLineDue), (std::vector<int32_t>{300}));
    EXPECT_EQ(dueFrames(301, ExportTimingLineDue), (std::vector<int32_t>{300, 301}));

    const std::vector<PreviewViewport> samples{{10.0, 0.0, 0.0, 90.0}, {20.0, 0.0, 0.0, 90.0}, {30.0, 5.0, 0.0, 80.0}};
    EXPECT_EQ(ExportViewportAt(samples, 0), samples[0]);
    for (int32_t frame = 2; frame < 10; ++frame) {
        EXPECT_EQ(ExportViewportAt(samples, frame), samples[2]) << frame;
    }
    EXPECT_EQ(ExportViewportAt({}, 4), PreviewViewport{});
}

EncodableMap GreyRangeArguments(const std::string& source, const std::string& kind) {
    return EncodableMap{{"sourcePath", source}, {"sourceKind", kind},   {"width", int32_t{64}}, {"height", int32_t{32}},
                        {"fps", int32_t{30}},   {"sourceInMs", 1000.0}, {"durationMs", 2000.0}};
}

// The program's export and still jobs behind the real bridge, with the application's end of the
// channel collecting the progress events.
struct NativeExportTest : ::orvelle::testing::NativeBridgeFixture {
    TempFolder outputs;
    std::string output = outputs.stdPath(QStringLiteral("base.mp4"));
    NativeJobOptions options;
    std::vector<ExportProgressEvent> progress;

    void start() {
        InstallNativeJobHandlers(handlers, options);
        build();
        application->channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "exportProgress") {
                ExportProgressEvent event;
                event.outputPath = *call.arguments.find("outputPath")->getIf<std::string>();
                event.progress = *call.arguments.find("progress")->getIf<double>();
                event.mode = *call.arguments.find("mode")->getIf<std::string>();
                progress.push_back(event);
            }
            result->success();
        });
    }

    MethodReply exportVideo(EncodableMap arguments) {
        arguments.emplace("outputPath", output);
        std::optional<MethodReply> reply;
        application->channel.invokeMethod("exportBaseVideo", std::move(arguments),
                                          [&](const MethodReply& r) { reply = r; });
        EXPECT_TRUE(::orvelle::testing::waitUntil([&] { return reply.has_value(); }, kExportWaitMs));
        // The last event is queued before the reply; let the queue's drain deliver it.
        if (reply.has_value() && reply->isSuccess()) {
            ::orvelle::testing::waitUntil([&] { return !progress.empty() && progress.back().progress == 1.0; }, 2000);
        }
        return reply.value_or(MethodReply::missingHandler("none"));
    }

    // Starts a ten-minute export of the two-lens clip and waits until it runs (its temporary file
    // written, two progress events in); `reply` gets its answer.
    void startLongExport(std::optional<MethodReply>& reply) {
        start();
        EncodableMap arguments = GreyRangeArguments(ExportClips::get().twoLenses, "");
        arguments["durationMs"] = 600000.0;
        arguments.emplace("outputPath", output);
        application->channel.invokeMethod("exportBaseVideo", arguments, [&](const MethodReply& r) { reply = r; });
        ASSERT_TRUE(::orvelle::testing::waitUntil([&] { return progress.size() >= 2; }, kExportWaitMs));
        EXPECT_EQ(outputEntries().size(), 1);  // the temporary file
    }

    QStringList outputEntries() const {
        return QDir(outputs.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }
};

// Every output frame of the grey clips shows the source frame its safe time reads.
void ExpectFramesOfTheRange(const QString& output, int32_t frameCount) {
    const std::vector<double> luma = ::orvelle::testing::MeanLumaPerFrame(output, 64, 32);
    ASSERT_EQ(luma.size(), static_cast<size_t>(frameCount));
    const double end = ExportSourceEndMs(1000.0, 2000.0, frameCount, 30);
    for (int32_t frame = 0; frame < frameCount; ++frame) {
        const double safe = ExportSafeTimeMs(1000.0 + frame * 1000.0 / 30, 1000.0, end);
        EXPECT_EQ(ExportClips::FrameOfExportedLuma(luma[static_cast<size_t>(frame)]), std::lround(safe * 30.0 / 1000.0))
            << "frame " << frame << " luma " << luma[static_cast<size_t>(frame)];
    }
}

TEST_F(NativeExportTest, EachKindExportsInItsModeFrameByFrame) {
    const ExportClips& clips = ExportClips::get();
    struct Case {
        std::string source;
        std::string pairedLens;
        std::string kind;
        std::string mode;
    };
    const Case cases[] = {
        {clips.twoLenses, "", "originalInsv", "d3d_nv12"},
        {clips.oneLens, clips.otherLens, "lrvProxy", "d3d_nv12"},
        // A companion that does not exist: the rear lens is the source's second stream.
        {clips.twoLenses, outputs.stdPath(QStringLiteral("gone.insv")), "", "d3d_nv12"},
        {clips.twoLenses, "", "goproMaxRaw", "cpu_bgra"},
        {clips.equirect, "", "stitchedEquirectangular", "cpu_bgra"},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.source);
        progress.clear();
        EncodableMap arguments = GreyRangeArguments(c.source, c.kind);
        arguments.emplace("pairedLensPath", c.pairedLens);
        const MethodReply reply = exportVideo(arguments);
        ASSERT_TRUE(reply.isSuccess()) << reply.errorCode << ": " << reply.errorMessage;
        EXPECT_EQ(
            progress,
            (std::vector<ExportProgressEvent>{
                {output, 0.0, c.mode}, {output, 1.0 / 60, c.mode}, {output, 0.5, c.mode}, {output, 1.0, c.mode}}));
        const QString path = QString::fromStdString(output);
        EXPECT_EQ(
            ::orvelle::testing::probeStream(path, QStringLiteral("stream=codec_name,width,height,nb_read_frames")),
            QStringLiteral("h264,64,32,60"));
        EXPECT_NEAR(::orvelle::testing::probeStream(path, QStringLiteral("stream=duration")).toDouble(), 2.0, 1e-3);
        ExpectFramesOfTheRange(path, 60);
        EXPECT_EQ(outputEntries(), QStringList{QStringLiteral("base.mp4")});
    }
}

// Black, white and two greys keep their levels from the decoded source through the projection to
// the file, whichever range the source was stored in and whichever way the writer is fed: a
// projection that read limited-range pictures as full range would lift black to a grey, and a
// full-range source passed on unconverted would darken its dark grey.
TEST_F(NativeExportTest, BlackAndWhiteKeepTheirLevelsThroughTheExport) {
    const ExportClips& clips = ExportClips::get();
    struct Case {
        std::string source;
        std::string kind;
        std::string mode;
    };
    const Case cases[] = {
        {clips.levelsEquirect, "stitchedEquirectangular", "cpu_bgra"},
        {clips.levelsEquirectFullRange, "stitchedEquirectangular", "cpu_bgra"},
        {clips.levelsTwoLenses, "", "d3d_nv12"},
        {clips.levelsTwoLensesFullRange, "", "d3d_nv12"},
    };
    constexpr int kWidth = 64;
    constexpr int kHeight = 32;
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        progress.clear();
        const MethodReply reply = exportVideo(EncodableMap{{"sourcePath", c.source},
                                                           {"sourceKind", c.kind},
                                                           {"width", int32_t{kWidth}},
                                                           {"height", int32_t{kHeight}},
                                                           {"durationMs", 100.0}});
        ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.front().mode, c.mode);
        const QString path = QString::fromStdString(output);
        EXPECT_EQ(::orvelle::testing::probeStream(path, QStringLiteral("stream=color_range,color_space")),
                  QStringLiteral("tv,bt709"));
        // The first frame's stored luma: the view looks at the middle of the four quarters, so each
        // corner of the picture shows its own.
        const QByteArray frame =
            ::orvelle::testing::firstFrameBytes(path, QStringLiteral("yuv420p")).left(kWidth * kHeight);
        ASSERT_EQ(frame.size(), kWidth * kHeight);
        auto cornerMean = [&](bool right, bool bottom) {
            double sum = 0.0;
            const int left = right ? kWidth * 3 / 4 : 0;
            const int top = bottom ? kHeight * 3 / 4 : 0;
            for (int y = top; y < top + kHeight / 4; ++y) {
                for (int x = left; x < left + kWidth / 4; ++x) {
                    sum += static_cast<uint8_t>(frame[y * kWidth + x]);
                }
            }
            return sum / (kWidth / 4 * kHeight / 4);
        };
        EXPECT_NEAR(cornerMean(false, false), 16.0, 2.0) << "black";
        EXPECT_NEAR(cornerMean(false, true), 50.0, 2.0) << "dark grey";
        EXPECT_NEAR(cornerMean(true, false), 235.0, 2.0) << "white";
        EXPECT_NEAR(cornerMean(true, true), 200.0, 2.0) << "light grey";
    }
}

TEST_F(NativeExportTest, RefusalsAndFailuresLeaveNoFile) {
    const ExportClips& clips = ExportClips::get();
    struct Case {
        EncodableMap arguments;
        std::string code;
        std::string message;
    };
    EncodableMap tooLong = GreyRangeArguments(clips.twoLenses, "");
    tooLong["fps"] = int32_t{100000};  // lowered to 240
    tooLong["durationMs"] = 1e12;
    EncodableMap missingCompanion = GreyRangeArguments(clips.oneLens, "");
    missingCompanion.emplace("pairedLensPath", outputs.stdPath(QStringLiteral("gone.insv")));
    EncodableMap pastTheCut = GreyRangeArguments(clips.truncated, "stitchedEquirectangular");
    pastTheCut["sourceInMs"] = 3000.0;
    pastTheCut["durationMs"] = 300.0;
    // The cut file's header promises 3.6 s; its pictures end near 1.2 s, well before this range.
    EncodableMap runsOut = GreyRangeArguments(clips.truncated, "stitchedEquirectangular");
    runsOut["sourceInMs"] = 0.0;
    runsOut["durationMs"] = 3000.0;
    // The clips end at 3.6 s; a range to 3.75 s reads five frames past the last one, a tail too
    // short for a lens to look stalled, which must not be filled with the last frame.
    EncodableMap pastTheEndOfTwoLenses = GreyRangeArguments(clips.twoLenses, "");
    pastTheEndOfTwoLenses["sourceInMs"] = 3000.0;
    pastTheEndOfTwoLenses["durationMs"] = 750.0;
    EncodableMap pastTheEndOfEquirect = GreyRangeArguments(clips.equirect, "stitchedEquirectangular");
    pastTheEndOfEquirect["sourceInMs"] = 3000.0;
    pastTheEndOfEquirect["durationMs"] = 750.0;
    const std::vector<Case> cases{
        {tooLong, "missing_export_args", "Native Insta360 export arguments are out of range."},
        {GreyRangeArguments(LensClips::get().soundOnly, ""), "decode_unavailable",
         "No video stream for the Insta360 front lens was found in the file."},
        {GreyRangeArguments(clips.oneLens, ""), "decode_unavailable",
         "No video stream for the Insta360 rear lens was found in the file."},
        {missingCompanion, "decode_unavailable", "No video stream for the Insta360 rear lens was found in the file."},
        {pastTheCut, "decode_failed", "Could not decode an Insta360 export frame."},
        {runsOut, "decode_failed", "Could not decode an Insta360 export frame."},
        {pastTheEndOfTwoLenses, "decode_failed", "Could not decode an Insta360 export frame."},
        {pastTheEndOfEquirect, "decode_failed", "Could not decode an Insta360 export frame."},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const MethodReply reply = exportVideo(c.arguments);
        EXPECT_EQ(reply.kind, MethodReply::Kind::error);
        EXPECT_EQ(reply.errorCode, c.code);
        EXPECT_EQ(reply.errorMessage, c.message);
        EXPECT_TRUE(outputEntries().isEmpty()) << outputEntries().join(QLatin1Char(' ')).toStdString();
    }
}

// Green footage exports like any other; only a source that decodes to empty surfaces fails, and
// it leaves no file.
TEST_F(NativeExportTest, GreenFootageExportsAndAnEmptyDecodeFails) {
    const ::orvelle::testing::GreenFootageClips& clips = ::orvelle::testing::GreenFootageClips::get();
    start();
    for (const std::string& source :
         {clips.grass, clips.forest, clips.skyOverMeadow, clips.brightGreen, clips.zeroed}) {
        SCOPED_TRACE(source);
        EncodableMap arguments = GreyRangeArguments(source, "stitchedEquirectangular");
        arguments["sourceInMs"] = 0.0;
        arguments["durationMs"] = 500.0;
        const MethodReply reply = exportVideo(arguments);
        if (source == clips.zeroed) {
            EXPECT_EQ(reply.errorCode, "render_failed");
            EXPECT_EQ(reply.errorMessage, "Could not render the spherical export frame.");
            EXPECT_TRUE(outputEntries().isEmpty());
            continue;
        }
        ASSERT_TRUE(reply.isSuccess()) << reply.errorCode << ": " << reply.errorMessage;
        EXPECT_EQ(
            ::orvelle::testing::probeStream(QString::fromStdString(output), QStringLiteral("stream=nb_read_frames")),
            QStringLiteral("15"));
        QFile::remove(QString::fromStdString(output));
    }
}

// An export source that does not open says what is wrong with its file, naming the kind of source.
TEST_F(NativeExportTest, OpenFailuresNameTheFaultAndTheSourceKind) {
    const ::orvelle::testing::BadMediaFiles& bad = ::orvelle::testing::BadMediaFiles::get();
    struct Case {
        std::string source;
        std::string kind;
        std::string code;
        std::string message;
    };
    const std::vector<Case> cases{
        {bad.missing, "", "missing_source", "Native Insta360 export source does not exist."},
        {bad.fifo, "stitchedEquirectangular", "missing_source",
         "Native export source for the 360 equirectangular video is not a regular file."},
        {bad.directory, "goproMaxRaw", "missing_source",
         "Native export source for the GoPro MAX front lens is not a regular file."},
        {bad.zeroBytes, "", "decode_unavailable", "No video stream for the Insta360 front lens was found in the file."},
        {bad.text, "goproMaxRaw", "decode_unavailable",
         "No video stream for the GoPro MAX front lens was found in the file."},
        {bad.soundOnly, "stitchedEquirectangular", "decode_unavailable",
         "No video stream for the 360 equirectangular video was found in the file."},
        {bad.cutBeforeIndex, "stitchedEquirectangular", "decode_failed",
         "The file of the 360 equirectangular video is damaged and cannot be decoded."},
        {bad.tooWide, "", "decode_unavailable",
         "The picture of the Insta360 front lens is larger than 8192 pixels a side."},
        {ExportClips::get().equirect, "goproMaxRaw", "decode_unavailable",
         "No video stream for the GoPro MAX rear lens was found in the file."},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " " + c.kind);
        const MethodReply reply = exportVideo(GreyRangeArguments(c.source, c.kind));
        EXPECT_EQ(reply.errorCode, c.code);
        EXPECT_EQ(reply.errorMessage, c.message);
        EXPECT_TRUE(outputEntries().isEmpty());
    }
}

TEST_F(NativeExportTest, ARejectedFirstFrameRestartsTheFileFedFromMemory) {
    options.exportWriteFault = [](const std::string& mode, int64_t index) {
        return mode == "d3d_nv12" && index == 0 ? -22 : 0;
    };
    start();
    const MethodReply reply = exportVideo(GreyRangeArguments(ExportClips::get().twoLenses, ""));
    ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
    EXPECT_EQ(progress, (std::vector<ExportProgressEvent>{{output, 0.0, "d3d_nv12"},
                                                          {output, 0.0, "cpu_bgra"},
                                                          {output, 1.0 / 60, "cpu_bgra"},
                                                          {output, 0.5, "cpu_bgra"},
                                                          {output, 1.0, "cpu_bgra"}}));
    ExpectFramesOfTheRange(QString::fromStdString(output), 60);
    EXPECT_EQ(outputEntries(), QStringList{QStringLiteral("base.mp4")});
}

TEST_F(NativeExportTest, AWriteFailureMidFileLeavesNoFile) {
    options.exportWriteFault = [](const std::string&, int64_t index) { return index == 5 ? -5 : 0; };
    start();
    const MethodReply reply = exportVideo(GreyRangeArguments(ExportClips::get().twoLenses, ""));
    EXPECT_EQ(reply.errorCode, "writer_failed");
    EXPECT_EQ(reply.errorMessage, "Could not write OpenGL ES NV12 encoded frame: HRESULT 0xfffffffb");
    EXPECT_TRUE(outputEntries().isEmpty());
}

// A job still running at shutdown is stopped and waited for: nothing is left at the output, not
// even the temporary file, and no success arrives.
TEST_F(NativeExportTest, ShutdownStopsARunningExport) {
    std::optional<MethodReply> reply;
    ASSERT_NO_FATAL_FAILURE(startLongExport(reply));
    bridge->shutDown();
    EXPECT_TRUE(outputEntries().isEmpty());
    ::orvelle::testing::waitUntil([&] { return reply.has_value(); }, 500);
    EXPECT_FALSE(reply.has_value() && reply->isSuccess());
}

// The application's cancel stops a running export between frames: the export answers that it was
// cancelled and removes its temporary file; a cancel of a path no export writes finds nothing.
TEST_F(NativeExportTest, ACancelStopsARunningExportAndLeavesNoFile) {
    std::optional<MethodReply> reply;
    ASSERT_NO_FATAL_FAILURE(startLongExport(reply));
    std::optional<MethodReply> elsewhere;
    application->channel.invokeMethod("cancelExport",
                                      EncodableMap{{"outputPath", outputs.stdPath(QStringLiteral("other.mp4"))}},
                                      [&](const MethodReply& r) { elsewhere = r; });
    std::optional<MethodReply> cancelled;
    application->channel.invokeMethod("cancelExport", EncodableMap{{"outputPath", output}},
                                      [&](const MethodReply& r) { cancelled = r; });
    ASSERT_TRUE(::orvelle::testing::waitUntil(
        [&] { return reply.has_value() && cancelled.has_value() && elsewhere.has_value(); }, kExportWaitMs));
    EXPECT_EQ(elsewhere->value, EncodableValue(false));
    EXPECT_EQ(cancelled->value, EncodableValue(true));
    EXPECT_EQ(reply->kind, MethodReply::Kind::error);
    EXPECT_EQ(reply->errorCode, kExportCancelledCode);
    EXPECT_TRUE(outputEntries().isEmpty()) << outputEntries().join(QLatin1Char(' ')).toStdString();
}

// Each output frame is the projection of its source frame through its own sample's view: the
// GPU-fed dual-lens path and the CPU-fed stitched path, against the projection's CPU reference.
TEST_F(NativeExportTest, FramesMatchTheProjectionAtTheirSamplesView) {
    constexpr int32_t kWidth = 192;
    constexpr int32_t kHeight = 108;
    const std::vector<PreviewViewport> views{
        {0.0, 0.0, 0.0, 90.0}, {50.0, 15.0, 0.0, 80.0}, {160.0, -10.0, 5.0, 100.0}};
    EncodableList samples;
    for (const PreviewViewport& view : views) {
        samples.emplace_back(EncodableMap{
            {"yawDeg", view.yawDeg}, {"pitchDeg", view.pitchDeg}, {"rollDeg", view.rollDeg}, {"fovDeg", view.fovDeg}});
    }
    struct Case {
        std::string source;
        std::string kind;
        testing::ReferenceProjection projection;
    };
    const Case cases[] = {
        {LensClips::get().dualLens, "", testing::ReferenceProjection::dualFisheye},
        {LensClips::get().equirect, "stitchedEquirectangular", testing::ReferenceProjection::equirect}};
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const MethodReply reply = exportVideo(EncodableMap{{"sourcePath", c.source},
                                                           {"sourceKind", c.kind},
                                                           {"width", kWidth},
                                                           {"height", kHeight},
                                                           {"fps", int32_t{30}},
                                                           {"sourceInMs", 100.0},
                                                           {"durationMs", 100.0},
                                                           {"viewportSamples", samples}});
        ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
        const QByteArray frames =
            ::orvelle::testing::allFrameBytes(QString::fromStdString(output), QStringLiteral("rgba"));
        const qsizetype frameBytes = qsizetype{kWidth} * kHeight * 4;
        ASSERT_EQ(frames.size(), frameBytes * 3);

        LensReader front;
        LensReader back;
        ASSERT_TRUE(front.Open(c.source, 0));
        const bool dual = c.projection == testing::ReferenceProjection::dualFisheye;
        ASSERT_TRUE(!dual || back.Open(c.source, 1));
        for (int32_t frame = 0; frame < 3; ++frame) {
            const double sourceMs = 100.0 + frame * 1000.0 / 30;
            LensGpuFrame frontFrame;
            LensGpuFrame backFrame;
            ASSERT_TRUE(front.ReadGpuFrameAt(sourceMs, frontFrame, true, false, 1.0, true));
            ASSERT_TRUE(!dual || back.ReadGpuFrameAt(sourceMs, backFrame, true, false, 1.0, true));
            // The reference picture of this frame's lens pictures through `view`.
            auto referenceThrough = [&](const PreviewViewport& view) {
                Uniforms uniforms = ViewportUniforms(view, kWidth, kHeight);
                uniforms.sourceVisibleWidth = static_cast<float>(frontFrame.frameWidth);
                uniforms.sourceVisibleHeight = static_cast<float>(frontFrame.frameHeight);
                if (dual) {
                    ApplyLensCalibration(uniforms, LensCalibration{}, true);
                }
                return testing::ReferenceProjectionImage(c.projection, uniforms, *frontFrame.texture,
                                                         dual ? *backFrame.texture : *frontFrame.texture);
            };
            const std::vector<uint8_t> expected = referenceThrough(views[static_cast<size_t>(frame)]);
            const std::vector<uint8_t> actual(frames.begin() + frame * frameBytes,
                                              frames.begin() + (frame + 1) * frameBytes);
            const std::string name = "export_" + std::string(dual ? "dual" : "equirect") + "_" + std::to_string(frame);
            testing::KeepPictureForViewing(actual, kWidth, kHeight, name.c_str());
            testing::KeepPictureForViewing(expected, kWidth, kHeight, (name + "_expected").c_str());
            // testsrc2's sharp edges go through 4:2:0 and the encoder: most pixels stay close.
            const testing::PictureDistance distance = testing::ComparePictures(actual, expected, 24);
            EXPECT_GE(distance.matchingShare, 0.88) << "frame " << frame;
            if (frame == 2) {
                // The test tells views apart: the first sample's picture is far from frame 2's.
                const std::vector<uint8_t> otherView = referenceThrough(views[0]);
                EXPECT_LT(testing::ComparePictures(actual, otherView, 24).matchingShare, 0.6);
            }
        }
    }
}

// The stored luma of the first frame of `path`, as the file holds it (no range conversion).
QByteArray FirstFrameLumaPlane(const std::string& path, int width, int height) {
    return ::orvelle::testing::firstFrameBytes(QString::fromStdString(path), QStringLiteral("yuv420p"))
        .left(qsizetype{width} * height);
}

// The stored luma of the last frame of `path`.
QByteArray LastFrameLumaPlane(const std::string& path, int width, int height) {
    const qsizetype frameBytes = qsizetype{width} * height * 3 / 2;
    const QByteArray frames =
        ::orvelle::testing::allFrameBytes(QString::fromStdString(path), QStringLiteral("yuv420p"));
    return frames.size() < frameBytes ? QByteArray()
                                      : frames.mid(frames.size() - frameBytes, qsizetype{width} * height);
}

// An exported view is FFmpeg's own v360 of the same view from the same master, within the encoder's
// loss and with no shift: an independent reference, where the CPU reference would repeat any slip
// of the shader's formula. The masters are a still sphere of fine waves (a shift of a pixel costs
// many dB there): stitched, and as v360's pair of 204-degree equidistant fisheyes, the back lens
// facing backwards. Views straight ahead and straight back keep the seam out of the picture (v360
// cuts where the export blends).
TEST_F(NativeExportTest, AViewMatchesFfmpegsOwnProjectionWithoutAShift) {
    constexpr int32_t kWidth = 640;
    constexpr int32_t kHeight = 360;
    TempFolder masters;
    const char* waves =
        "nullsrc=s=1024x512:r=30:d=0.4,format=yuv420p,"
        "geq=lum='128+50*sin(2*PI*X/23)*cos(2*PI*Y/19)+40*sin(2*PI*(X/61+Y/37))':cb=128:cr=128";
    const std::string stitched = ::orvelle::testing::makeFfmpegClip(
        masters, "waves_equirect.mp4",
        {"-f", "lavfi", "-i", waves, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-pix_fmt", "yuv420p"});
    const std::string dual = ::orvelle::testing::makeFfmpegClip(
        masters, "waves_dual.mp4",
        {"-i", stitched.c_str(), "-filter_complex",
         "[0:v]split=2[a][b];"
         "[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=384:h=384[front];"
         "[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:w=384:h=384:yaw=180[back]",
         "-map", "[front]", "-map", "[back]", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-pix_fmt",
         "yuv420p"});
    // The vertical field of view that goes with a 90-degree horizontal one at 16:9.
    const QString flatView = QStringLiteral("output=flat:h_fov=90:v_fov=58.7155:w=640:h=360");
    struct Case {
        std::string source;
        std::string kind;
        // v360 of the master's first frame for the views ahead and behind
        QString ahead;
        QString behind;
        double floorDb;  // 42 dB measured for the lenses, 38 and 47 for the stitched views
    };
    // v360's lenses as a calibration: radius half the picture at 102 degrees from the axis, the
    // back lens turned half a turn without a tilt.
    const EncodableMap calibration{
        {"radiusScale", 0.5}, {"maxThetaDeg", 102.0}, {"seamBlendWidth", 0.1}, {"backRotationDeg", 0.0}};
    // v360's dual-fisheye input takes every lens as 180 degrees, whatever its ih_fov: each lens is
    // projected alone, through its own axis, by its fisheye input.
    const Case cases[] = {
        {dual, "", QStringLiteral("[0:v:0]v360=input=fisheye:ih_fov=204:iv_fov=204:") + flatView,
         QStringLiteral("[0:v:1]v360=input=fisheye:ih_fov=204:iv_fov=204:") + flatView, 35.0},
        {stitched, "stitchedEquirectangular", QStringLiteral("[0:v:0]v360=input=e:") + flatView,
         QStringLiteral("[0:v:0]v360=input=e:yaw=180:") + flatView, 35.0},
    };
    start();
    for (const Case& c : cases) {
        for (const double yaw : {0.0, 180.0}) {
            SCOPED_TRACE(c.kind + " yaw " + std::to_string(yaw));
            const EncodableList samples{
                EncodableMap{{"yawDeg", yaw}, {"pitchDeg", 0.0}, {"rollDeg", 0.0}, {"fovDeg", 90.0}}};
            const MethodReply reply = exportVideo(EncodableMap{{"sourcePath", c.source},
                                                               {"sourceKind", c.kind},
                                                               {"width", kWidth},
                                                               {"height", kHeight},
                                                               {"fps", int32_t{30}},
                                                               {"sourceInMs", 0.0},
                                                               {"durationMs", 333.0},
                                                               {"calibration", calibration},
                                                               {"viewportSamples", samples}});
            ASSERT_TRUE(reply.isSuccess()) << reply.errorMessage;
            const std::string reference = ::orvelle::testing::makeFfmpegClip(
                masters, yaw == 0.0 ? "reference_front.nut" : "reference_back.nut",
                {"-i", c.source.c_str(), "-filter_complex", (yaw == 0.0 ? c.ahead : c.behind).toUtf8().constData(),
                 "-frames:v", "1", "-c:v", "rawvideo", "-pix_fmt", "yuv420p"});
            const QByteArray expected = FirstFrameLumaPlane(reference, kWidth, kHeight);
            // The master stands still, so every frame is v360's first frame too. On a software
            // rasteriser the GL pass draws the first frames and the CPU remap the last, once the view
            // has held: each has its own copy of the lens formula, so both are held to v360.
            const struct {
                const char* drawnBy;
                QByteArray actual;
            } frames[] = {{"the GL pass (first frame)", FirstFrameLumaPlane(output, kWidth, kHeight)},
                          {"the held view (last frame)", LastFrameLumaPlane(output, kWidth, kHeight)}};
            for (const auto& frame : frames) {
                SCOPED_TRACE(frame.drawnBy);
                const QByteArray& actual = frame.actual;
                ASSERT_EQ(actual.size(), qsizetype{kWidth} * kHeight);
                ASSERT_EQ(expected.size(), actual.size());
                const double psnr = ::orvelle::testing::lumaPsnrAtShift(actual, expected, kWidth, kHeight, 0, 0);
                EXPECT_GE(psnr, c.floorDb);
                // No moved picture fits better than the picture where it is.
                for (int dy = -3; dy <= 3; ++dy) {
                    for (int dx = -3; dx <= 3; ++dx) {
                        if (dx != 0 || dy != 0) {
                            EXPECT_LT(::orvelle::testing::lumaPsnrAtShift(actual, expected, kWidth, kHeight, dx, dy),
                                      psnr)
                                << "shift " << dx << "," << dy << " against " << psnr << " dB";
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvelle::runner
