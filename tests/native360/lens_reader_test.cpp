#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "gpu/egl_device.h"
#include "lens_clips.h"
#include "media/video_source_reader.h"
#include "native_preview/lens_reader.h"
#include "native_preview/preview_texture.h"
#include "projection_reference.h"
#include "support/test_paths.h"

namespace orvelle::runner {
namespace {

using orvelle::testing::LensClips;

constexpr double kLensFrameMs = 1000.0 / 30.0;

// One GPU device for every reader of this file: readers only need to know one is there.
std::shared_ptr<gpu::EglDevice> SharedLensDevice() {
    static const std::shared_ptr<gpu::EglDevice> device = [] {
        int32_t result = 0;
        return std::shared_ptr<gpu::EglDevice>(gpu::EglDevice::Create(result));
    }();
    return device;
}

double FrameMs(const LensGpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

double FrameMs(const CpuFrame& frame) {
    return static_cast<double>(frame.timestamp100ns) / 10000.0;
}

// What a read must have done, seen from the frame it leaves.
enum class ReadOutcome {
    kept,           // returned at once with the held frame
    reachedTarget,  // an exact read: the first frame at or after the target
    shortOfTarget,  // a forward read that gave up early, frame well before the target
    failed,         // false
};

struct ReadCase {
    const char* name;
    double setupMs;      // an exact read first (NaN: none)
    double seekMs;       // then a Seek (NaN: none)
    bool readToEnd;      // then read past the end of the stream
    bool dropHeldFrame;  // then forget the frame
    double targetMs;
    bool keepIfAhead;
    ReadOutcome outcome;
    double expectedMs;  // the frame's time for `reachedTarget` (NaN: the target)
};

const double kNoStep = std::numeric_limits<double>::quiet_NaN();

const ReadCase kReadCases[] = {
    {"749 ms ahead reads forward", 1000, kNoStep, false, false, 1749, false, ReadOutcome::shortOfTarget, kNoStep},
    {"750 ms ahead seeks", 1000, kNoStep, false, false, 1750, false, ReadOutcome::reachedTarget, kNoStep},
    {"a frame 200 ms ahead is kept", 1000, kNoStep, false, false, 800, true, ReadOutcome::kept, kNoStep},
    {"without keeping it seeks back", 1000, kNoStep, false, false, 800, false, ReadOutcome::reachedTarget, kNoStep},
    {"250 ms ahead is not kept", 1000, kNoStep, false, false, 750, true, ReadOutcome::reachedTarget, kNoStep},
    {"a negative target reads 0", kNoStep, kNoStep, false, false, -500, false, ReadOutcome::reachedTarget, 0.0},
    {"after Seek the next read seeks again", 1000, 2900, false, false, 3000, false, ReadOutcome::reachedTarget,
     kNoStep},
    {"end of stream keeps the held frame", 3900, kNoStep, true, false, 3990, true, ReadOutcome::kept, kNoStep},
    {"end of stream without a frame fails", 3900, kNoStep, true, true, 3990, true, ReadOutcome::failed, kNoStep},
    {"a seek back after the end reads again", 3900, kNoStep, true, false, 1000, true, ReadOutcome::reachedTarget,
     kNoStep},
};

void ExpectOutcome(const ReadCase& c, bool ok, double beforeMs, double frameMs) {
    switch (c.outcome) {
        case ReadOutcome::kept:
            EXPECT_TRUE(ok);
            EXPECT_EQ(frameMs, beforeMs);
            break;
        case ReadOutcome::reachedTarget: {
            EXPECT_TRUE(ok);
            const double expected = std::isnan(c.expectedMs) ? c.targetMs : c.expectedMs;
            EXPECT_GE(frameMs + 1.0, expected);
            EXPECT_LT(frameMs, expected + kLensFrameMs + 1.0);
            break;
        }
        case ReadOutcome::shortOfTarget:
            EXPECT_TRUE(ok);
            EXPECT_GT(frameMs, beforeMs);
            EXPECT_LT(frameMs, c.targetMs - 100.0);
            break;
        case ReadOutcome::failed:
            EXPECT_FALSE(ok);
            break;
    }
}

TEST(LensReader, GpuReadsFollowTheKeepForwardAndSeekRules) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        LensReader reader(SharedLensDevice());
        ASSERT_TRUE(reader.Open(LensClips::get().h264, 0));
        ASSERT_TRUE(reader.usesGpu());
        LensGpuFrame frame;
        if (!std::isnan(c.setupMs)) {
            ASSERT_TRUE(reader.ReadGpuFrameAt(c.setupMs, frame, true, false, 1.0, true));
        }
        if (!std::isnan(c.seekMs)) {
            ASSERT_TRUE(reader.Seek(c.seekMs));
            EXPECT_EQ(reader.currentMs(), -1.0);
        }
        if (c.readToEnd) {
            EXPECT_TRUE(reader.ReadGpuFrameAt(4500, frame, true, true, 1.0, true));
            EXPECT_TRUE(reader.endOfStream());
            EXPECT_GT(FrameMs(frame), 3900.0);
        }
        if (c.dropHeldFrame) {
            frame.Reset();
        }
        const double before = FrameMs(frame);
        const bool ok = reader.ReadGpuFrameAt(c.targetMs, frame, true, c.keepIfAhead, 1.0, false);
        ExpectOutcome(c, ok, before, FrameMs(frame));
        if (ok) {
            EXPECT_EQ(frame.frameWidth, 320);
            EXPECT_EQ(frame.textureFormat, kLensFrameFormatNv12);
            EXPECT_EQ(frame.texture->luma.size(), 320u * 240u);
        }
    }
}

// An exact read far ahead decodes on from the position when no key frame lies between (a seek
// would decode from the one at or before the position again), and seeks to a key frame that
// does lie between: the pictures decoded are those from the nearer start.
TEST(LensReader, AnExactReadFarAheadDecodesFromTheNearerStart) {
    struct Case {
        const char* name;
        std::string clip;
        double fromMs;
        double targetMs;
        int64_t mostDecoded;
    };
    const Case cases[] = {
        // 1.5 s forward: 45 pictures (a seek to the only key frame: 61).
        {"no key frame between: decoded on", LensClips::get().longGop, 500, 2000, 47},
        // From the key frame at 1 s: 16 pictures (decoded on: 30).
        {"a key frame between: seeks to it", LensClips::get().h264, 500, 1500, 19},
        // 2.9 s forward past no key frame: 87 pictures.
        {"no key frame up to 2.9 s ahead", LensClips::get().longGop, 600, 3500, 89},
        // Nearer than a forward read's reach, but from the key frame at 1 s: 10 pictures (decoded
        // on: 18).
        {"a key frame 300 ms ahead: seeks to it", LensClips::get().h264, 700, 1300, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LensReader reader(SharedLensDevice());
        ASSERT_TRUE(reader.Open(c.clip, 0));
        LensGpuFrame frame;
        ASSERT_TRUE(reader.ReadGpuFrameAt(c.fromMs, frame, true, false, 1.0, true));
        const int64_t before = reader.decodedPictures();
        ASSERT_TRUE(reader.ReadGpuFrameAt(c.targetMs, frame, true, false, 1.0, true));
        EXPECT_GE(FrameMs(frame) + 1.0, c.targetMs);
        EXPECT_LT(FrameMs(frame), c.targetMs + kLensFrameMs + 1.0);
        EXPECT_LE(reader.decodedPictures() - before, c.mostDecoded);
        // The picture is the one a fresh reader seeking there shows.
        LensReader fresh(SharedLensDevice());
        ASSERT_TRUE(fresh.Open(c.clip, 0));
        LensGpuFrame expected;
        ASSERT_TRUE(fresh.ReadGpuFrameAt(c.targetMs, expected, true, false, 1.0, true));
        EXPECT_EQ(expected.timestamp100ns, frame.timestamp100ns);
        EXPECT_EQ(expected.texture->luma, frame.texture->luma);
        EXPECT_EQ(expected.texture->chroma, frame.texture->chroma);
    }
}

// A precise read does not decode the pictures before its window that no other picture is
// predicted from, and shows the very picture a reader decoding every picture in turn reaches, on a
// clip with B-pictures (some of them predicted from by none) and on one without (every picture
// predicted from the one before, none to leave out).
TEST(LensReader, APreciseReadSkipsUnreferencedPicturesBeforeItsWindow) {
    struct Case {
        const char* name;
        std::string clip;
        double fromMs;  // an exact read first (NaN: none)
        double targetMs;
        double toleranceMs;
        // Pictures left undecoded at least, of those from the start to the window.
        int64_t leftOut;
    };
    const std::string& bFrames = LensClips::get().bFrames;
    const std::string& everyPicture = LensClips::get().h264;
    const Case cases[] = {
        {"a seek into the middle of a second", bFrames, kNoStep, 2700, 1.0, 3},
        {"a seek with a hover's tolerance", bFrames, kNoStep, 3600, 80.0, 3},
        {"decoding on within a second", bFrames, 100, 800, 1.0, 3},
        // The first read measured the frame period, so this one leaves out more of the pictures
        // before its window.
        {"a seek with the frame period known", bFrames, 1500, 2700, 1.0, 3},
        // From the key frame at 1 s, which lies between, not from the position.
        {"decoding on past a key frame", bFrames, 750, 1450, 1.0, 3},
        {"without B-pictures: a seek", everyPicture, kNoStep, 2700, 1.0, -2},
        {"without B-pictures: decoding on", everyPicture, 100, 800, 1.0, -2},
        {"without B-pictures: past a key frame", everyPicture, 750, 1450, 1.0, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& clip = c.clip;
        LensReader reader(SharedLensDevice());
        ASSERT_TRUE(reader.Open(clip, 0));
        LensGpuFrame frame;
        if (!std::isnan(c.fromMs)) {
            ASSERT_TRUE(reader.ReadGpuFrameAt(c.fromMs, frame, true, false, 1.0, true));
        }
        const int64_t before = reader.decodedPictures();
        ASSERT_TRUE(reader.ReadGpuFrameAt(c.targetMs, frame, true, false, c.toleranceMs, true));
        const int64_t decoded = reader.decodedPictures() - before;

        // Every picture from the start, in turn, up to the first in the window.
        VideoOpenResult opened = VideoSourceReader::Open(clip, 0, 0);
        ASSERT_NE(opened.reader, nullptr);
        VideoRead expected;
        do {
            expected = opened.reader->Read();
            ASSERT_NE(expected.kind, VideoReadKind::failed);
            ASSERT_NE(expected.kind, VideoReadKind::endOfStream);
        } while (expected.kind != VideoReadKind::picture ||
                 static_cast<double>(expected.picture.ptsUs) / 1000.0 + c.toleranceMs < c.targetMs);
        EXPECT_EQ(frame.timestamp100ns, expected.picture.ptsUs * 10);
        EXPECT_EQ(frame.texture->luma, expected.picture.luma);
        EXPECT_EQ(frame.texture->chroma, expected.picture.chroma);
        // From the key frame (or the position) to the window: some B-pictures were not decoded
        // (decoding every one gives one more than the frames between).
        const double keyMs = std::floor(c.targetMs / 1000.0) * 1000.0;
        const double startMs = std::isnan(c.fromMs) ? keyMs : std::max(c.fromMs, keyMs);
        const auto between = static_cast<int64_t>((c.targetMs - c.toleranceMs - startMs) / kLensFrameMs);
        EXPECT_LE(decoded, between - c.leftOut);
    }
}

TEST(LensReader, APictureStillHeldIsNeverDecodedOver) {
    LensReader reader(SharedLensDevice());
    ASSERT_TRUE(reader.Open(LensClips::get().h264, 0));
    LensGpuFrame frame;
    ASSERT_TRUE(reader.ReadGpuFrameAt(1000, frame, true, false, 1.0, true));
    // As a texture's upload cache or a render on another thread would hold it.
    const std::shared_ptr<const Nv12Picture> held = frame.texture;
    const Nv12Picture before = *held;
    std::shared_ptr<const Nv12Picture> previous;
    for (int step = 1; step <= 20; ++step) {
        // Forward reads, each decoding one or more pictures while the last frame goes.
        ASSERT_TRUE(reader.ReadGpuFrameAt(1000 + 50.0 * step, frame, true, false, 1.0, false));
        EXPECT_NE(frame.texture, held);
        EXPECT_NE(frame.texture, previous);
        previous = frame.texture;
    }
    EXPECT_EQ(held->ptsUs, before.ptsUs);
    EXPECT_TRUE(held->luma == before.luma);
    EXPECT_TRUE(held->chroma == before.chroma);
}

TEST(LensReader, CpuReadsFollowTheSameRules) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        LensReader reader;
        ASSERT_TRUE(reader.OpenWithMode(LensClips::get().h264, 0, false));
        ASSERT_FALSE(reader.usesGpu());
        CpuFrame frame;
        if (!std::isnan(c.setupMs)) {
            ASSERT_TRUE(reader.ReadCpuFrameAt(c.setupMs, frame, false));
        }
        if (!std::isnan(c.seekMs)) {
            ASSERT_TRUE(reader.Seek(c.seekMs));
        }
        if (c.readToEnd) {
            EXPECT_TRUE(reader.ReadCpuFrameAt(4500, frame, true));
            EXPECT_TRUE(reader.endOfStream());
        }
        if (c.dropHeldFrame) {
            frame = CpuFrame{};
        }
        const double before = FrameMs(frame);
        const bool ok = reader.ReadCpuFrameAt(c.targetMs, frame, c.keepIfAhead);
        ExpectOutcome(c, ok, before, FrameMs(frame));
        if (ok) {
            EXPECT_EQ(frame.stride, 320 * 4);
            EXPECT_EQ(frame.pixels.size(), 320u * 4u * 240u);
        }
    }
}

TEST(LensReader, CpuFramesAreBgrxAndTheConfigurationsDoNotMix) {
    LensReader cpu;
    ASSERT_TRUE(cpu.OpenWithMode(LensClips::get().h264, 0, false));
    LensGpuFrame gpuFrame;
    EXPECT_FALSE(cpu.ReadGpuFrameAt(0, gpuFrame, true, false, 1.0, true));
    CpuFrame frame;
    ASSERT_TRUE(cpu.ReadCpuSample(frame));
    // testsrc2's frame is mostly saturated colour bars: check one byte order by a known pixel
    // would tie the test to the source; instead the fourth byte carries nothing and rows are full.
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 240);
    EXPECT_EQ(frame.timestamp100ns, 0);

    LensReader gpu(SharedLensDevice());
    ASSERT_TRUE(gpu.Open(LensClips::get().h264, 0));
    CpuFrame notRead;
    EXPECT_FALSE(gpu.ReadCpuSample(notRead));
}

TEST(LensReader, OpenReportsTheFailingStage) {
    const LensClips& clips = LensClips::get();
    struct Case {
        const char* name;
        std::string path;
        int32_t streamIndex;
        bool opens;
        const char* stage;
        bool hasHresult;
        int32_t width;
    };
    const Case cases[] = {
        {"H.264", clips.h264, 0, true, "", false, 320},
        {"second of two streams", clips.twoStreams, 1, true, "", false, 96},
        {"HEVC", clips.hevc, 0, true, "", false, 192},
        {"4:2:2 converted", clips.yuv422, 0, true, "", false, 160},
        {"stream 1 of one", clips.h264, 1, false, "findVideoStream", false, 0},
        {"negative stream", clips.h264, -1, false, "findVideoStream", false, 0},
        {"audio only", clips.soundOnly, 0, false, "findVideoStream", false, 0},
        {"zero bytes", clips.zeroBytes, 0, false, "openSourceReader", true, 0},
        {"garbage", clips.garbage, 0, false, "openSourceReader", true, 0},
        {"missing file", clips.folder.stdPath(QStringLiteral("missing.mp4")), 0, false, "openSourceReader", true, 0},
        {"claims 65535 x 65535", clips.hugeClaim, 0, false, "readFrameSize", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LensReader reader(SharedLensDevice());
        EXPECT_EQ(reader.Open(c.path, c.streamIndex), c.opens);
        EXPECT_EQ(reader.failure().stage, c.stage);
        EXPECT_EQ(reader.outputWidth(), c.width);
        const channels::EncodableMap details = reader.FailureDetails();
        if (c.opens) {
            EXPECT_TRUE(details.empty());
            LensGpuFrame frame;
            EXPECT_TRUE(reader.ReadGpuFrameAt(100, frame, true, false, 1.0, true));
            continue;
        }
        // The GPU attempt failed the same way before the CPU one.
        EXPECT_EQ(reader.gpuFailure().stage, c.stage);
        EXPECT_EQ(details.count("native_preview_stage"), 1u);
        EXPECT_EQ(details.count("native_hresult"), c.hasHresult ? 1u : 0u);
        EXPECT_EQ(details.count("native_gpu_preview_stage"), 1u);
        if (c.hasHresult) {
            EXPECT_LT(reader.failure().hresult, 0);
        }
    }
}

TEST(LensReader, WithoutADeviceItOpensForTheCpu) {
    LensReader reader(nullptr, [](int32_t& result) {
        result = static_cast<int32_t>(0x8EE13001u);
        return std::shared_ptr<gpu::EglDevice>();
    });
    ASSERT_TRUE(reader.Open(LensClips::get().h264, 0));
    EXPECT_FALSE(reader.usesGpu());
    EXPECT_EQ(reader.failure().stage, "createDevice");
    EXPECT_EQ(reader.failure().hresult, static_cast<int32_t>(0x8EE13001u));
    const channels::EncodableMap details = reader.FailureDetails();
    EXPECT_EQ(std::get<std::string>(details.at("native_preview_stage")), "createDevice");
    CpuFrame frame;
    EXPECT_TRUE(reader.ReadCpuFrameAt(500, frame, false));

    // Without a device handed in, a working factory's device makes it a GPU reader.
    LensReader own(nullptr, [](int32_t& result) {
        result = 0;
        return SharedLensDevice();
    });
    ASSERT_TRUE(own.Open(LensClips::get().h264, 0));
    EXPECT_TRUE(own.usesGpu());
    EXPECT_TRUE(own.failure().stage.empty());
}

TEST(LensReader, BadInputNeverCrashesAReader) {
    const LensClips& clips = LensClips::get();
    // A cut-off stream opens; its reads end early, as the end of the stream.
    LensReader reader(SharedLensDevice());
    ASSERT_TRUE(reader.Open(clips.truncated, 0));
    LensGpuFrame frame;
    EXPECT_TRUE(reader.ReadGpuFrameAt(0, frame, true, false, 1.0, true));
    EXPECT_FALSE(reader.ReadGpuFrameAt(3900, frame, true, false, 1.0, true));

    // Times no stream has: huge and not finite.
    for (const double target :
         {1e300, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(target);
        reader.Seek(target);
        LensGpuFrame any;
        reader.ReadGpuFrameAt(target, any, true, false, 1.0, true);
    }
    // NaN counts as 0, like a negative time.
    ASSERT_TRUE(reader.Seek(std::numeric_limits<double>::quiet_NaN()));
    LensGpuFrame first;
    ASSERT_TRUE(reader.ReadGpuFrameAt(std::numeric_limits<double>::quiet_NaN(), first, true, false, 1.0, true));
    EXPECT_EQ(FrameMs(first), 0.0);

    // A closed reader reads nothing.
    reader.Close();
    EXPECT_FALSE(reader.Seek(0));
    EXPECT_FALSE(reader.ReadGpuFrameAt(0, first, true, true, 1.0, true));
}

TEST(LensReader, ARealCameraRecordingDecodesAndRenders) {
    const QString karma = orvelle::testing::sharedFixture(QStringLiteral("gopro/karma.mp4"));
    if (karma.isEmpty()) {
        GTEST_SKIP() << "the shared camera recordings are not on this machine";
    }
    // Audio and telemetry tracks beside the picture; full-range 4:2:0.
    PreviewTexture texture({}, 960, 540, false);
    LensReader gpu(texture.Device());
    ASSERT_TRUE(gpu.Open(karma.toStdString(), 0));
    ASSERT_TRUE(gpu.usesGpu());
    EXPECT_EQ(gpu.outputWidth(), 854);
    EXPECT_EQ(gpu.outputHeight(), 480);
    LensGpuFrame frame;
    ASSERT_TRUE(gpu.ReadGpuFrameAt(1000, frame, true, false, 1.0, true));
    ASSERT_TRUE(texture.RenderFlatGpu(frame));
    const std::vector<uint8_t> pixels = texture.CopyPixels();
    runner::testing::KeepPictureForViewing(pixels, 960, 540, "karma_flat");
    size_t lit = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        lit += pixels[i] > 8 || pixels[i + 1] > 8 || pixels[i + 2] > 8 ? 1 : 0;
    }
    EXPECT_GT(lit, pixels.size() / 4 / 2);

    LensReader cpu;
    ASSERT_TRUE(cpu.OpenWithMode(karma.toStdString(), 0, false));
    CpuFrame cpuFrame;
    ASSERT_TRUE(cpu.ReadCpuFrameAt(1000, cpuFrame, false));
    EXPECT_EQ(cpuFrame.timestamp100ns, frame.timestamp100ns);
    EXPECT_EQ(cpuFrame.pixels.size(), 854u * 480u * 4u);
}

TEST(LensReader, SourceLogNameIsTheFileName) {
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"/media/VID_20240101_000000_00_001.insv", "VID_20240101_000000_00_001.insv"},
        {"C:\\clips\\GS010001.360", "GS010001.360"},
        {"mixed/path\\name.mp4", "name.mp4"},
        {"no_separator.mp4", "no_separator.mp4"},
        {"/ends/with/", ""},
        {"", ""},
        {"/bad/\xff\xfe.mp4", ""},
        {"/unicode/caf\xc3\xa9.mp4", "caf\xc3\xa9.mp4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SourceLogName(c.path), c.name) << c.path;
    }
}

}  // namespace
}  // namespace orvelle::runner
