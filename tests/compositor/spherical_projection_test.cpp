// The 360 projections on llvmpipe against their CPU references, on sources ffmpeg's v360 made from
// a test pattern (equirectangular, dual fisheye as two tracks, packed EAC rows as two tracks), and
// the spherical provider's lens readers, cache and retirement.
#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <QDir>
#include <QImage>

#include <algorithm>
#include <chrono>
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

    std::unique_ptr<gpu::EglDevice> device;
    std::vector<GpuFrame> frames;
};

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
        SphericalProgram program;
        std::string compileLog;
        ASSERT_TRUE(CreateSphericalProgram(c.projection, program, compileLog)) << compileLog;
        GLuint output = 0;
        glGenTextures(1, &output);
        glBindTexture(GL_TEXTURE_2D, output);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kWidth, kHeight);
        glBindTexture(GL_TEXTURE_2D, 0);
        const SphericalUniforms uniforms =
            BuildSphericalUniforms(c.viewport, back.has_value(), front.width, front.height, kWidth, kHeight);
        ASSERT_TRUE(DispatchSphericalProjection(program, uniforms, front, back ? &*back : nullptr, output));
        const std::vector<uint8_t> gpu = orvelle::testing::ReadTextureRgba(output, kWidth, kHeight);
        glDeleteTextures(1, &output);
        DeleteSphericalProgram(program);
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

}  // namespace
}  // namespace orvelle::runner
