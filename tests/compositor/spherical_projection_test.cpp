// The 360 projections on llvmpipe against their CPU references, on sources ffmpeg's v360 made from
// a test pattern (equirectangular, dual fisheye as two tracks, packed EAC rows as two tracks),
// against v360's own views of the same masters, the spherical provider's lens readers, cache
// and retirement, and its held views drawn by the CPU on llvmpipe as the GL pass draws them.
#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compositor/spherical_frame_provider.h"
#include "compositor/spherical_projection.h"
#include "gl_texture_readback.h"
#include "gpu/egl_device.h"
#include "media/gpu_frame.h"
#include "media/video_source_reader.h"
#include "spherical_reference.h"
#include "support/event_loop.h"
#include "support/ffmpeg_clip.h"
#include "support/luma_psnr.h"
#include "support/media_probe.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

namespace orvelle::runner {
namespace {

using testing::ReferenceLayer;
using testing::ReferenceProjection;

// Sources made once with ffmpeg's own 360 filter.
struct SphericalClips {
    orvelle::testing::TempFolder folder;
    std::string equirect;
    std::string fisheyeTwoTracks;
    std::string fisheyeFront;
    std::string fisheyeBack;
    std::string eacTwoTracks;

    static const SphericalClips& get() {
        static const SphericalClips clips;
        return clips;
    }

private:
    SphericalClips() {
        const std::string pattern = "-f lavfi -i testsrc2=s=512x256:r=30:d=0.5 ";
        const std::string encode = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p ";
        const std::string lenses =
            "v360=input=e:output=dfisheye:w=256:h=128,split[a][b];"
            "[a]crop=iw/2:ih:0:0[f];[b]crop=iw/2:ih:iw/2:0[r]";
        equirect = make("equirect.mp4", pattern + "-vf v360=input=e:output=e" + encode);
        fisheyeTwoTracks =
            make("fisheye.mkv", pattern + "-filter_complex \"" + lenses + "\" -map [f] -map [r]" + encode);
        const std::string dual = "v360=input=e:output=dfisheye:w=256:h=128,";
        fisheyeFront = make("front.mp4", pattern + "-vf " + dual + "crop=iw/2:ih:0:0" + encode);
        fisheyeBack = make("back.mp4", pattern + "-vf " + dual + "crop=iw/2:ih:iw/2:0" + encode);
        eacTwoTracks = make("eac.mkv", pattern +
                                           "-filter_complex \"v360=input=e:output=eac:w=288:h=192,split[a][b];"
                                           "[a]crop=iw:ih/2:0:0[t];[b]crop=iw:ih/2:0:ih/2[u]\" -map [t] -map [u]" +
                                           encode);
    }
    std::string make(const char* name, const std::string& arguments) {
        const std::string path = folder.stdPath(QString::fromUtf8(name));
        const std::string command = "ffmpeg -v error -y " + arguments + " '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
};

Nv12Picture FirstPicture(const std::string& path, int32_t track) {
    VideoOpenResult opened = VideoSourceReader::Open(path, track, 0);
    EXPECT_TRUE(opened.reader) << path;
    if (!opened.reader) {
        return {};
    }
    for (int attempt = 0; attempt < 50; ++attempt) {
        VideoRead read = opened.reader->Read();
        if (read.kind == VideoReadKind::picture) {
            return std::move(read.picture);
        }
    }
    ADD_FAILURE() << "no picture in " << path;
    return {};
}

// Two back-to-back 204-degree fisheye tracks of `side` x `side` that v360 sees in `stitched`,
// nearly lossless when `fine`.
std::string DualLensMasterOf(const orvelle::testing::TempFolder& folder, const char* name, const std::string& stitched,
                             int side, bool fine) {
    const std::string size = "w=" + std::to_string(side) + ":h=" + std::to_string(side);
    const std::string lenses = "[0:v]split=2[a][b];[a]v360=input=e:output=fisheye:h_fov=204:v_fov=204:" + size +
                               "[front];[b]v360=input=e:output=fisheye:h_fov=204:v_fov=204:" + size + ":yaw=180[back]";
    std::vector<const char*> arguments = {"-i",      stitched.c_str(), "-filter_complex", lenses.c_str(), "-map",
                                          "[front]", "-map",           "[back]",          "-c:v",         "libx264",
                                          "-preset", "ultrafast",      "-pix_fmt",        "yuv420p"};
    if (fine) {
        arguments.insert(arguments.end(), {"-qp", "4"});
    }
    return orvelle::testing::makeFfmpegClip(folder, name, arguments);
}

ReferenceLayer ReferenceOf(const Nv12Picture& picture) {
    ReferenceLayer layer;
    layer.image = {picture.width, picture.height, 1, picture.luma};
    layer.chroma = {picture.chromaWidth(), picture.chromaHeight(), 2, picture.chroma};
    return layer;
}

struct SphericalProjectionTest : ::testing::Test {
    void SetUp() override {
        int32_t result = 0;
        device = gpu::EglDevice::Create(result);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(device->MakeCurrent(), 0);
    }
    void TearDown() override {
        for (GpuFrame& frame : frames) {
            frame.DeleteTextures();
        }
        if (device != nullptr) {
            device->ReleaseCurrent();
        }
    }

    ProviderFrame Upload(const Nv12Picture& picture) {
        GpuFrame frame = GpuFrame::Create(picture.width, picture.height);
        frame.Upload(picture);
        frames.push_back(frame);
        ProviderFrame provided;
        provided.texture = frame.luma;
        provided.chromaTexture = frame.chroma;
        provided.width = provided.textureWidth = picture.width;
        provided.height = provided.textureHeight = picture.height;
        return provided;
    }

    // `projection` of `front` (and `back`) with `uniforms`, drawn and read back as RGBA rows.
    std::vector<uint8_t> Project(SphericalProjection projection, const SphericalUniforms& uniforms,
                                 const ProviderFrame& front, const ProviderFrame* back, int width, int height) {
        SphericalProgram program;
        std::string compileLog;
        EXPECT_TRUE(CreateSphericalProgram(projection, program, compileLog)) << compileLog;
        GLuint output = 0;
        glGenTextures(1, &output);
        glBindTexture(GL_TEXTURE_2D, output);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_TRUE(DispatchSphericalProjection(program, uniforms, front, back, output));
        std::vector<uint8_t> rgba = orvelle::testing::ReadTextureRgba(output, width, height);
        glDeleteTextures(1, &output);
        DeleteSphericalProgram(program);
        return rgba;
    }

    std::unique_ptr<gpu::EglDevice> device;
    std::vector<GpuFrame> frames;
};

// The stored (limited-range) luma of RGBA rows the projections wrote from limited-range pictures.
QByteArray StoredLuma(const std::vector<uint8_t>& rgba) {
    QByteArray luma(static_cast<qsizetype>(rgba.size() / 4), Qt::Uninitialized);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const double full = 0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2];
        luma[static_cast<qsizetype>(i / 4)] = static_cast<char>(std::lround(16.0 + full * 219.0 / 255.0));
    }
    return luma;
}

TEST_F(SphericalProjectionTest, EachProjectionMatchesItsCpuReference) {
    const SphericalClips& clips = SphericalClips::get();
    constexpr int kWidth = 192;
    constexpr int kHeight = 108;
    struct Case {
        const char* name;
        SphericalProjection projection;
        std::string frontPath;
        int32_t frontTrack;
        std::string backPath;  // empty: none
        int32_t backTrack;
        PlanViewport viewport;
    };
    const Case cases[] = {
        {"equirectangular ahead", SphericalProjection::equirectangular, clips.equirect, 0, "", 0, {0, 0, 0, 90}},
        {"equirectangular turned, wide",
         SphericalProjection::equirectangular,
         clips.equirect,
         0,
         "",
         0,
         {120, -30, 10, 150}},
        {"dual fisheye across the seam",
         SphericalProjection::dualFisheye,
         clips.fisheyeTwoTracks,
         0,
         clips.fisheyeTwoTracks,
         1,
         {90, 10, 0, 100}},
        {"dual fisheye front lens alone",
         SphericalProjection::dualFisheye,
         clips.fisheyeFront,
         0,
         "",
         0,
         {60, 0, 0, 120}},
        {"packed EAC", SphericalProjection::packedEac, clips.eacTwoTracks, 0, clips.eacTwoTracks, 1, {30, 20, 0, 110}},
        {"packed EAC looking down",
         SphericalProjection::packedEac,
         clips.eacTwoTracks,
         0,
         clips.eacTwoTracks,
         1,
         {-100, -70, 0, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Nv12Picture frontPicture = FirstPicture(c.frontPath, c.frontTrack);
        const Nv12Picture backPicture = c.backPath.empty() ? Nv12Picture{} : FirstPicture(c.backPath, c.backTrack);
        const ProviderFrame front = Upload(frontPicture);
        std::optional<ProviderFrame> back;
        if (!c.backPath.empty()) {
            back = Upload(backPicture);
        }
        const SphericalUniforms uniforms =
            BuildSphericalUniforms(c.viewport, back.has_value(), front.width, front.height, kWidth, kHeight);
        const std::vector<uint8_t> gpu =
            Project(c.projection, uniforms, front, back ? &*back : nullptr, kWidth, kHeight);
        const std::vector<uint8_t> cpu =
            ReferenceProjection(c.projection, uniforms, ReferenceOf(frontPicture),
                                backPicture.width > 0 ? ReferenceOf(backPicture) : ReferenceOf(frontPicture));
        ASSERT_EQ(gpu.size(), cpu.size());
        // Pixels on a face, lens or seam edge may land on the other side in single precision.
        int off = 0;
        int lit = 0;
        for (std::size_t i = 0; i < gpu.size(); i += 4) {
            bool differs = false;
            for (std::size_t k = 0; k < 3; ++k) {
                differs = differs || std::abs(gpu[i + k] - cpu[i + k]) > 3;
            }
            off += differs ? 1 : 0;
            lit += gpu[i] + gpu[i + 1] + gpu[i + 2] > 30 ? 1 : 0;
        }
        EXPECT_LT(off, kWidth * kHeight / 200) << off << " pixels differ";
        EXPECT_GT(lit, kWidth * kHeight / 2);
        const QImage image(gpu.data(), kWidth, kHeight, QImage::Format_RGBA8888);
        image.save(::orvelle::testing::testOutputFolder(QStringLiteral("compositor")) +
                   QStringLiteral("/projection-%1.png").arg(static_cast<int>(&c - cases)));
    }
}

// A view is FFmpeg's own v360 of the same view from the same master, within the encoder's loss and
// with no shift: an independent reference, where the CPU reference repeats the shader's formula and
// would repeat any slip in it. The masters are a still sphere of fine grey waves (a shift of a
// pixel costs many dB there): stitched, and as v360's pair of 204-degree equidistant fisheyes on
// two tracks, the back lens facing backwards. Views straight ahead and straight back keep the seam
// out of the picture (v360 cuts where the projection blends).
TEST_F(SphericalProjectionTest, AViewMatchesFfmpegsOwnProjectionWithoutAShift) {
    constexpr int kWidth = 640;
    constexpr int kHeight = 360;
    const orvelle::testing::TempFolder masters;
    const char* waves =
        "nullsrc=s=1024x512:r=30:d=0.1,format=yuv420p,"
        "geq=lum='128+50*sin(2*PI*X/23)*cos(2*PI*Y/19)+40*sin(2*PI*(X/61+Y/37))':cb=128:cr=128";
    const std::string stitched = orvelle::testing::makeFfmpegClip(
        masters, "waves_equirect.mp4",
        {"-f", "lavfi", "-i", waves, "-c:v", "libx264", "-preset", "ultrafast", "-qp", "4", "-pix_fmt", "yuv420p"});
    const std::string dual = DualLensMasterOf(masters, "waves_dual.mkv", stitched, 384, true);
    // v360's lenses as a calibration: radius half the picture at 102 degrees from the axis, the back
    // lens turned half a turn without a tilt.
    const DualLensCalibration calibration{0.5, 102.0, 0.1, 0.0};
    // The vertical field of view that goes with a 90-degree horizontal one at 16:9.
    const std::string flatView = "output=flat:h_fov=90:v_fov=58.7155:w=640:h=360";
    struct Case {
        const char* name;
        SphericalProjection projection;
        std::string path;
        // v360 of the master's first frame for the views ahead and behind; its dual-fisheye input
        // takes every lens as 180 degrees, so each lens is projected alone by its fisheye input.
        std::string ahead;
        std::string behind;
        double floorDb;  // 42 dB measured for the lenses, 47 and 38 for the stitched views
    };
    const std::string lens = "v360=input=fisheye:ih_fov=204:iv_fov=204:" + flatView;
    const Case cases[] = {
        {"dual fisheye", SphericalProjection::dualFisheye, dual, "[0:v:0]" + lens, "[0:v:1]" + lens, 35.0},
        {"equirectangular", SphericalProjection::equirectangular, stitched, "[0:v:0]v360=input=e:" + flatView,
         "[0:v:0]v360=input=e:yaw=180:" + flatView, 35.0},
    };
    for (const Case& c : cases) {
        const bool twoLenses = c.projection == SphericalProjection::dualFisheye;
        const Nv12Picture frontPicture = FirstPicture(c.path, 0);
        const ProviderFrame front = Upload(frontPicture);
        std::optional<ProviderFrame> back;
        if (twoLenses) {
            back = Upload(FirstPicture(c.path, 1));
        }
        for (const double yaw : {0.0, 180.0}) {
            SCOPED_TRACE(std::string(c.name) + " yaw " + std::to_string(yaw));
            const SphericalUniforms uniforms = BuildSphericalUniforms(
                PlanViewport{yaw, 0, 0, 90}, twoLenses, front.width, front.height, kWidth, kHeight, calibration);
            const std::vector<uint8_t> rgba =
                Project(c.projection, uniforms, front, back ? &*back : nullptr, kWidth, kHeight);
            const QImage image(rgba.data(), kWidth, kHeight, QImage::Format_RGBA8888);
            image.save(::orvelle::testing::testOutputFolder(QStringLiteral("compositor")) +
                       QStringLiteral("/v360-%1-%2.png").arg(twoLenses ? "dual" : "equirect").arg(yaw));
            const QByteArray actual = StoredLuma(rgba);
            const std::string reference = orvelle::testing::makeFfmpegClip(
                masters, yaw == 0.0 ? "reference_ahead.nut" : "reference_behind.nut",
                {"-i", c.path.c_str(), "-filter_complex", (yaw == 0.0 ? c.ahead : c.behind).c_str(), "-frames:v", "1",
                 "-c:v", "rawvideo", "-pix_fmt", "yuv420p"});
            const QByteArray expected =
                orvelle::testing::firstFrameBytes(QString::fromStdString(reference), QStringLiteral("yuv420p"))
                    .left(qsizetype{kWidth} * kHeight);
            ASSERT_EQ(expected.size(), actual.size());
            const double psnr = orvelle::testing::lumaPsnrAtShift(actual, expected, kWidth, kHeight, 0, 0);
            EXPECT_GE(psnr, c.floorDb);
            // No moved picture fits better than the picture where it is.
            for (int dy = -3; dy <= 3; ++dy) {
                for (int dx = -3; dx <= 3; ++dx) {
                    if (dx != 0 || dy != 0) {
                        EXPECT_LT(orvelle::testing::lumaPsnrAtShift(actual, expected, kWidth, kHeight, dx, dy), psnr)
                            << "shift " << dx << "," << dy << " against " << psnr << " dB";
                    }
                }
            }
        }
    }
}

TEST_F(SphericalProjectionTest, TheProviderPicksItsLensesCachesItsPictureAndRetiresBothReaders) {
    const SphericalClips& clips = SphericalClips::get();
    struct Lenses {
        const char* kind;
        std::string path;
        std::string paired;
        bool back;
    };
    const Lenses lenses[] = {
        {"insta360DualFisheye", clips.fisheyeFront, clips.fisheyeBack, true},
        {"insta360DualFisheye", clips.fisheyeTwoTracks, "", true},
        {"insta360DualFisheye", clips.fisheyeFront, "", false},
        {"goproMaxRaw", clips.eacTwoTracks, "", true},
        {"stitchedEquirectangular", clips.fisheyeTwoTracks, "", false},
    };
    for (const Lenses& l : lenses) {
        PlanSource source;
        source.sourceId = "s";
        source.sourceKind = l.kind;
        source.filePath = l.path;
        source.pairedLensPath = l.paired;
        SphericalFrameProvider provider(source, {});
        EXPECT_EQ(provider.hasBackReader(), l.back) << l.kind << " " << l.path;
        EXPECT_EQ(provider.debugString().find("back{none}") != std::string::npos, !l.back);
    }

    // Both lens workers log: the lines are kept under a lock.
    std::mutex linesMutex;
    std::vector<std::string> lines;
    PlanSource source;
    source.sourceId = "s";
    source.sourceKind = "insta360DualFisheye";
    source.filePath = clips.fisheyeTwoTracks;
    SphericalFrameProvider provider(source, [&](std::string_view line) {
        const std::lock_guard lock(linesMutex);
        lines.emplace_back(line);
    });
    provider.setViewport(PlanViewport{10.0, 0, 0, 90});
    provider.prime(0, 1'300'000, true);
    std::optional<ProviderFrame> frame;
    ASSERT_TRUE(orvelle::testing::waitUntil([&] {
        provider.pump();
        frame = provider.frameFor(0);
        return frame.has_value();
    })) << provider.debugString();
    EXPECT_TRUE(frame->isRgba);
    EXPECT_EQ(frame->width, 1920);
    EXPECT_EQ(frame->textureHeight, 1080);
    // The same lens frame and view: the cached picture, no new render.
    EXPECT_EQ(provider.frameFor(0)->serial, frame->serial) << provider.debugString();
    provider.setViewport(PlanViewport{10.0000001, 0, 0, 90});
    EXPECT_EQ(provider.frameFor(0)->serial, frame->serial);
    provider.setViewport(PlanViewport{10.1, 0, 0, 90});
    const std::optional<ProviderFrame> turned = provider.frameFor(0);
    ASSERT_TRUE(turned);
    EXPECT_NE(turned->serial, frame->serial);
    EXPECT_NE(turned->texture, frame->texture);
    EXPECT_NE(provider.debugString().find("cached=0"), std::string::npos);
    // A smaller picture is a new one of that size, 16:9; asked again, the cached one.
    provider.setPictureWidth(1280);
    const std::optional<ProviderFrame> smaller = provider.frameFor(0);
    ASSERT_TRUE(smaller);
    EXPECT_NE(smaller->serial, turned->serial);
    EXPECT_EQ(smaller->width, 1280);
    EXPECT_EQ(smaller->textureHeight, 720);
    provider.setPictureWidth(1280);
    EXPECT_EQ(provider.frameFor(0)->serial, smaller->serial);
    const std::vector<uint8_t> drawn = orvelle::testing::ReadTextureRgba(smaller->texture, 1280, 720);
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [](uint8_t value) { return value != 0 && value != 255; }));

    // Both lens readers retire together, once their primes are done.
    ASSERT_TRUE(orvelle::testing::waitUntil([&] {
        provider.pump();
        const std::string state = provider.debugString();
        return state.find("pending=-1") != std::string::npos && state.rfind("pending=-1") != state.find("pending=-1");
    })) << provider.debugString();
    ASSERT_TRUE(provider.retireReader());
    EXPECT_FALSE(provider.retireReader());
    EXPECT_NE(provider.debugString().find("cached=-1"), std::string::npos);
    provider.shutdown();
    provider.releaseTextures();
    const std::lock_guard lock(linesMutex);
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find("failed") != std::string::npos; }));
}

// The picture of `path`'s track at `ptsUs`.
Nv12Picture PictureAt(const std::string& path, int32_t track, int64_t ptsUs) {
    VideoOpenResult opened = VideoSourceReader::Open(path, track, 0);
    EXPECT_TRUE(opened.reader) << path;
    for (int attempt = 0; opened.reader && attempt < 400; ++attempt) {
        VideoRead read = opened.reader->Read();
        if (read.kind == VideoReadKind::picture && read.picture.ptsUs == ptsUs) {
            return std::move(read.picture);
        }
    }
    ADD_FAILURE() << "no picture at " << ptsUs << " in " << path;
    return {};
}

// On llvmpipe a held view goes over to the CPU's remap once its table is built: its picture is the
// GL pass's of the same lens pictures within the remap's 8-bit weights, and from then on each
// frame the clock reaches is drawn once, by the CPU, showing that frame.
TEST_F(SphericalProjectionTest, AHeldViewIsDrawnOnTheCpuLikeTheGlPassOnceAFrame) {
    // Ten seconds, so the clock never runs out of frames while the table is built.
    const orvelle::testing::TempFolder masters;
    const char* pattern = "testsrc2=s=512x256:r=30:d=10";
    const std::string equirect = orvelle::testing::makeFfmpegClip(
        masters, "long_equirect.mp4",
        {"-f", "lavfi", "-i", pattern, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    const std::string dual = DualLensMasterOf(masters, "long_dual.mkv", equirect, 192, false);
    constexpr int64_t kFrameUs = 33'333;
    struct Case {
        const char* kind;
        SphericalProjection projection;
        std::string path;
        PlanViewport viewport;
    };
    const Case cases[] = {
        {"insta360DualFisheye", SphericalProjection::dualFisheye, dual, {100.0, 10.0, 0.0, 120.0}},
        {"stitchedEquirectangular", SphericalProjection::equirectangular, equirect, {170.0, -20.0, 5.0, 100.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const bool twoLenses = c.projection == SphericalProjection::dualFisheye;
        PlanSource source;
        source.sourceId = "s";
        source.sourceKind = c.kind;
        source.filePath = c.path;
        source.frameRate = 30.0;
        SphericalFrameProvider provider(source, {});
        provider.setViewport(c.viewport);
        provider.prime(0, 1'300'000, true);
        // The clock runs a frame on at each new picture until the view's table is built and a
        // picture is drawn from it.
        int64_t timeUs = 0;
        uint64_t lastSerial = 0;
        std::optional<ProviderFrame> drawn;
        ASSERT_TRUE(orvelle::testing::waitUntil(
            [&] {
                provider.pump();
                const std::optional<ProviderFrame> frame = provider.frameFor(timeUs);
                if (!frame || frame->serial == lastSerial) {
                    return false;
                }
                lastSerial = frame->serial;
                if (provider.picturesDrawnOnCpu() > 0) {
                    drawn = frame;
                    return true;
                }
                timeUs += kFrameUs;
                provider.prime(timeUs, 1'300'000, true);
                return false;
            },
            60'000))
            << provider.debugString();
        ASSERT_EQ(provider.picturesDrawnOnCpu(), 1);

        const std::vector<uint8_t> cpu = orvelle::testing::ReadTextureRgba(drawn->texture, 1920, 1080);
        const Nv12Picture frontPicture = PictureAt(c.path, 0, drawn->ptsUs);
        const ProviderFrame front = Upload(frontPicture);
        std::optional<ProviderFrame> back;
        if (twoLenses) {
            back = Upload(PictureAt(c.path, 1, drawn->ptsUs));
        }
        const std::vector<uint8_t> gl = Project(
            c.projection,
            BuildSphericalUniforms(SanitizedViewport(c.viewport), twoLenses, frontPicture.width, frontPicture.height),
            front, back ? &*back : nullptr, 1920, 1080);
        ASSERT_EQ(cpu.size(), gl.size());
        // Pixels whose every channel is within 3 and within 16 levels of the pass's.
        std::size_t withinThree = 0;
        std::size_t withinSixteen = 0;
        double differenceSum = 0.0;
        for (std::size_t i = 0; i < cpu.size(); i += 4) {
            int largest = 0;
            for (std::size_t channel = i; channel < i + 4; ++channel) {
                const int difference = std::abs(int{cpu[channel]} - int{gl[channel]});
                largest = std::max(largest, difference);
                differenceSum += difference;
            }
            withinThree += largest <= 3 ? 1 : 0;
            withinSixteen += largest <= 16 ? 1 : 0;
        }
        // The remap weighs its taps and the seam in 256ths where llvmpipe's filter rounds its own
        // way, and finds its rays from the view's basis rather than the pass's angles: a few levels
        // anywhere, more only where a lens texel spreads over many pixels and the colour turns
        // fast within it (measured: 99.0 % within 3, 99.94 % within 15 for these lenses; mean
        // 0.14 levels).
        const double pixels = static_cast<double>(cpu.size() / 4);
        const double meanDifference = differenceSum / static_cast<double>(cpu.size());
        EXPECT_GE(withinThree / pixels, 0.985) << "mean difference " << meanDifference;
        EXPECT_GE(withinSixteen / pixels, 0.999) << "mean difference " << meanDifference;
        EXPECT_LT(meanDifference, 0.5);

        // Every frame after it, as the clock reaches it: drawn once, by the CPU, showing that frame.
        for (int frame = 1; frame <= 10; ++frame) {
            const int64_t frameUs = drawn->ptsUs + frame * kFrameUs;
            SCOPED_TRACE(frameUs);
            const int64_t drawnBefore = provider.picturesDrawnOnCpu();
            std::optional<ProviderFrame> shown;
            ASSERT_TRUE(orvelle::testing::waitUntil([&] {
                // As the session's tick does.
                provider.prime(frameUs, 1'300'000, true);
                provider.pump();
                shown = provider.frameFor(frameUs);
                return shown && shown->serial != lastSerial;
            })) << provider.debugString();
            lastSerial = shown->serial;
            EXPECT_LT(std::llabs(shown->ptsUs - frameUs), kFrameUs / 2);
            EXPECT_EQ(provider.picturesDrawnOnCpu(), drawnBefore + 1);
            EXPECT_EQ(provider.frameFor(frameUs)->serial, shown->serial);
        }
        provider.shutdown();
        provider.releaseTextures();
    }
}

}  // namespace
}  // namespace orvelle::runner
