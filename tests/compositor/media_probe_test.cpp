// The media probe on clips the real ffmpeg makes: what a file reports, what is not a video file,
// and the channel's answers coming back from the probe workers.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QObject>

#include <atomic>
#include <optional>
#include <string>

#include "compositor/composition_preview.h"
#include "compositor/media_probe.h"
#include "runner/application_side.h"
#include "support/ffmpeg_clip.h"
#include "support/test_folders.h"

using namespace orvelle::channels;
using namespace orvelle::runner;
using orvelle::testing::makeFfmpegClip;

namespace {

struct ProbeClips {
    orvelle::testing::TempFolder folder;
    std::string ntsc;         // 320x240 at 30000/1001, 2 s
    std::string portrait;     // ntsc re-muxed with a phone's portrait matrix: turned 90 clockwise
    std::string turnedBack;   // ntsc re-muxed with the opposite matrix: turned 270 clockwise
    std::string soundOnly;    // AAC only
    std::string videoSecond;  // AAC first, then 160x120 video at 25 fps

    ProbeClips() {
        ntsc = makeFfmpegClip(folder, "ntsc.mp4",
                              {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001:duration=2", "-c:v",
                               "libx264", "-pix_fmt", "yuv420p"});
        // Debian's ffmpeg writes the display matrix from the tag only when the stream is copied, and
        // takes the tag's angle counterclockwise there: its "rotate=-90" writes the matrix a phone
        // writes for a portrait recording (a = 0, b = 1), which ffmpeg itself shows turned clockwise.
        portrait =
            makeFfmpegClip(folder, "portrait.mp4", {"-i", ntsc.c_str(), "-c", "copy", "-metadata:s:v:0", "rotate=-90"});
        turnedBack =
            makeFfmpegClip(folder, "turned.mp4", {"-i", ntsc.c_str(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
        soundOnly = makeFfmpegClip(folder, "sound.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
        videoSecond = makeFfmpegClip(
            folder, "second.mp4",
            {"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1",
             "-map", "0:a", "-map", "1:v", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"});
    }
};

const ProbeClips& probeClips() {
    static const ProbeClips clips;
    return clips;
}

int32_t probeIntEntry(const EncodableMap& map, const char* key) {
    const int32_t* value = map.at(key).getIf<int32_t>();
    return value ? *value : -1;
}

double probeRealEntry(const EncodableMap& map, const char* key) {
    const double* value = map.at(key).getIf<double>();
    return value ? *value : -1.0;
}

}  // namespace

TEST(MediaProbe, ReportsTheFirstVideoStreamOfAFile) {
    const ProbeClips& clips = probeClips();
    struct Case {
        std::string path;
        int32_t width;
        int32_t height;
        int32_t rotation;
        double frameRate;
        double durationMs;  // within 100 ms: the container's length includes the audio's padding
    };
    const Case cases[] = {
        {clips.ntsc, 320, 240, 0, 30000.0 / 1001.0, 2000.0},
        // Reported as the file stores it: never swapped for the rotation.
        {clips.portrait, 320, 240, 90, 30000.0 / 1001.0, 2000.0},
        {clips.turnedBack, 320, 240, 270, 30000.0 / 1001.0, 2000.0},
        {clips.videoSecond, 160, 120, 0, 25.0, 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<EncodableMap> facts = ProbeMediaFile(c.path);
        ASSERT_TRUE(facts.has_value());
        EXPECT_EQ(facts->size(), 5u);
        EXPECT_EQ(probeIntEntry(*facts, "width"), c.width);
        EXPECT_EQ(probeIntEntry(*facts, "height"), c.height);
        EXPECT_EQ(probeIntEntry(*facts, "containerRotation"), c.rotation);
        EXPECT_NEAR(probeRealEntry(*facts, "frameRate"), c.frameRate, 1e-9);
        EXPECT_NEAR(probeRealEntry(*facts, "durationMs"), c.durationMs, 100.0);
    }
}

TEST(MediaProbe, AnythingButAReadableVideoFileGivesNothing) {
    const ProbeClips& clips = probeClips();
    const std::string notMedia = clips.folder.stdPath(QStringLiteral("notes.mp4"));
    {
        QFile file(QString::fromStdString(notMedia));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie at all, just some text that fills a few bytes");
    }
    for (const std::string& path :
         {clips.soundOnly, clips.folder.stdPath(), clips.folder.stdPath(QStringLiteral("missing.mp4")), std::string(),
          notMedia,
          // A URL is never fetched: the path names a local file.
          std::string("http://127.0.0.1:9/clip.mp4"), "concat:" + clips.ntsc + "|" + clips.ntsc}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ProbeMediaFile(path), std::nullopt);
    }
    // A probe told to give up before it starts reads nothing.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(ProbeMediaFile(clips.ntsc, &cancelled), std::nullopt);
}

TEST(MediaProbe, TheChannelAnswersFromTheWorkers) {
    const ProbeClips& clips = probeClips();
    QObject uiContext;
    orvelle::testing::ApplicationSide application{&uiContext, CompositionPreview::channelName};
    CompositionPreview preview(WindowServiceContext{application.messenger, application.poster},
                               CompositionPreviewOptions());

    const MethodReply found = application.call("probeMedia", EncodableMap{{"path", clips.portrait}});
    ASSERT_EQ(found.kind, MethodReply::Kind::success);
    ASSERT_NE(found.value.getIf<EncodableMap>(), nullptr);
    EXPECT_EQ(*found.value.find("containerRotation"), EncodableValue(int32_t{90}));

    const MethodReply missing = application.call("probeMedia", EncodableMap{{"path", clips.folder.stdPath()}});
    EXPECT_EQ(missing.kind, MethodReply::Kind::success);
    EXPECT_TRUE(missing.value.isNull());

    for (const EncodableValue& arguments :
         {EncodableValue(), EncodableValue(EncodableMap{{"path", int32_t{3}}}), EncodableValue(EncodableMap{})}) {
        const MethodReply refused = application.call("probeMedia", arguments);
        EXPECT_EQ(refused.kind, MethodReply::Kind::error);
        EXPECT_EQ(refused.errorCode, "bad_args");
        EXPECT_EQ(refused.errorMessage, "path required");
    }

    // Many probes at once all come back, through the few workers.
    int answered = 0;
    for (int i = 0; i < 12; ++i) {
        application.channel.invokeMethod("probeMedia", EncodableMap{{"path", clips.ntsc}},
                                         [&](const MethodReply& reply) { answered += reply.isSuccess() ? 1 : 0; });
    }
    EXPECT_TRUE(orvelle::testing::waitUntil([&] { return answered == 12; }));
    preview.shutDown();
}
