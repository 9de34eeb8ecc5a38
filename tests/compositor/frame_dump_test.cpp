// The frame dump through the channel, on a real session on Mesa's llvmpipe: the PNG holds the
// output picture as the engine shows it (top row on top, alpha kept), and every way a dump can
// fail leaves nothing half-written behind.
#include <gtest/gtest.h>

#include <GLES3/gl31.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "channels/texture_registrar.h"
#include "compositor/composition_output_texture.h"
#include "compositor/composition_preview.h"
#include "compositor/frame_dump.h"
#include "compositor/gpu_composition_session.h"
#include "media/audio_device.h"
#include "runner/application_side.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle::channels;
using namespace orvelle::runner;
using orvelle::testing::waitUntil;

namespace {

constexpr int kDumpWidth = 64;
constexpr int kDumpHeight = 36;

// Fills the output texture: its first texel row (the picture's top) opaque red, the rest blue at
// half alpha.
void DrawTopRowRed(CompositionOutputTexture& output) {
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output.outputTexture(), 0);
    glClearColor(0.0f, 0.0f, 1.0f, 128.0f / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, output.width(), 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glFinish();
}

struct FrameDumpTest : ::testing::Test {
    QObject uiContext;
    orvelle::testing::ApplicationSide application{&uiContext, CompositionPreview::channelName};
    TextureRegistrar registrar{application.poster};
    orvelle::testing::TempFolder folder;
    std::atomic<bool> presenting{false};
    std::atomic<bool> stalled{false};
    // Set by the frame step once it is inside the stall, so a request made after it cannot land in a
    // pass that has already looked.
    std::atomic<bool> inStall{false};
    std::atomic<int> passes{0};
    // Whether the last pass found a request waiting.
    std::atomic<bool> lastPassServed{false};
    std::unique_ptr<CompositionPreview> preview;

    FrameDumpTest() {
        GpuCompositionSessionOptions options;
        options.openAudioDevice = [] { return std::unique_ptr<AudioDevice>(); };
        options.selectVBlank = [](const std::string&) { return std::unique_ptr<VBlankSource>(); };
        options.log = [](std::string_view) {};
        options.frameStep = [this](GpuCompositionSession& session) {
            while (stalled) {
                inStall = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            inStall = false;
            if (presenting) {
                DrawTopRowRed(session.output());
                session.output().PresentOutput();
            }
            bool requested = false;
            {
                const std::lock_guard lock(session.frameDump().mutex);
                requested = session.frameDump().dumpRequested;
            }
            ServiceFrameDump(session);
            lastPassServed = requested;
            ++passes;
        };
        CompositionPreviewOptions previewOptions;
        previewOptions.sessions = std::make_unique<GpuCompositionSessionFactory>(registrar, std::move(options));
        previewOptions.log = [](std::string_view) {};
        preview = std::make_unique<CompositionPreview>(WindowServiceContext{application.messenger, application.poster},
                                                       std::move(previewOptions));
    }
    ~FrameDumpTest() override {
        stalled = false;
        preview->shutDown();
    }

    MethodReply dump(const QString& path) {
        return application.call("debugDumpFrame", EncodableMap{{"path", path.toStdString()}});
    }
    void open() {
        const MethodReply opened =
            application.call("open", EncodableMap{{"planJson", R"({"revision":1,"sources":[],"segments":[]})"},
                                                  {"outputWidth", kDumpWidth},
                                                  {"outputHeight", kDumpHeight}});
        ASSERT_TRUE(opened.isSuccess()) << opened.errorCode << " " << opened.errorMessage;
    }
};

bool dumpIsError(const MethodReply& reply, const char* code, const char* message) {
    return reply.kind == MethodReply::Kind::error && reply.errorCode == code && reply.errorMessage == message;
}

}  // namespace

TEST_F(FrameDumpTest, ThePngHoldsTheOutputPictureTopRowOnTop) {
    const QString target = folder.file(QStringLiteral("frame.png"));
    EXPECT_TRUE(dumpIsError(dump(target), "bad_args", "path required"));  // no session yet
    open();
    EXPECT_TRUE(dumpIsError(dump(QString()), "bad_args", "path required"));
    EXPECT_TRUE(dumpIsError(dump(target), "no_frame", "No published frame"));

    presenting = true;
    MethodReply written;
    ASSERT_TRUE(waitUntil([&] {
        written = dump(target);
        return written.isSuccess();
    }));
    EXPECT_EQ(written.value, EncodableValue(target.toStdString()));
    const QImage image(target);
    ASSERT_EQ(image.size(), QSize(kDumpWidth, kDumpHeight));
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    image.save(::orvelle::testing::testOutputFolder(QStringLiteral("compositor")) + QStringLiteral("/frame_dump.png"));
    EXPECT_EQ(pixels.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(pixels.pixelColor(kDumpWidth - 1, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(pixels.pixelColor(kDumpWidth / 2, 1), QColor(0, 0, 255, 128));
    EXPECT_EQ(pixels.pixelColor(kDumpWidth - 1, kDumpHeight - 1), QColor(0, 0, 255, 128));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
}

TEST_F(FrameDumpTest, AFailedDumpLeavesNothingBehind) {
    open();
    presenting = true;
    const QString target = folder.file(QStringLiteral("frame.png"));
    ASSERT_TRUE(waitUntil([&] { return dump(target).isSuccess(); }));
    const qint64 goodSize = QFileInfo(target).size();

    // A folder that does not exist, and a target that is a folder: the encoder or the final rename
    // fails, and neither a partial file nor a damaged earlier dump remains.
    const QString missingFolder = folder.file(QStringLiteral("nowhere/frame.png"));
    EXPECT_TRUE(dumpIsError(dump(missingFolder), "dump_failed", "PNG write failed"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken.png")));
    EXPECT_TRUE(dumpIsError(dump(folder.file(QStringLiteral("taken.png"))), "dump_failed", "PNG write failed"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              (QStringList{QStringLiteral("frame.png"), QStringLiteral("taken.png")}));
    EXPECT_EQ(QFileInfo(target).size(), goodSize);

    // A picture smaller than its size says is refused before any file is touched.
    EXPECT_FALSE(WritePngFile(folder.stdPath(QStringLiteral("short.png")), std::vector<uint8_t>(15), 2, 2));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("short.png"))));
}

TEST_F(FrameDumpTest, AStalledRenderThreadIsAnsweredAfterOneSecondAndNotServedLate) {
    open();
    presenting = true;
    const QString target = folder.file(QStringLiteral("frame.png"));
    ASSERT_TRUE(waitUntil([&] { return dump(target).isSuccess(); }));
    QFile::remove(target);

    stalled = true;
    ASSERT_TRUE(waitUntil([&] { return inStall.load(); }));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(dumpIsError(dump(target), "dump_failed", "PNG write failed"));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(990));
    EXPECT_FALSE(QFileInfo::exists(target));

    // The withdrawn request is not served by the passes that follow.
    const int stalledAt = passes;
    stalled = false;
    ASSERT_TRUE(waitUntil([&] { return passes >= stalledAt + 3; }));
    EXPECT_FALSE(lastPassServed);
}
