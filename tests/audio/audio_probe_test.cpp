/*
 * Checks how audio properties are read from media files and how paths are sorted into audio, video
 * and other kinds, by extension alone or by looking at the streams. Tests make small media with
 * makeMedia and give the probe either the installed programs or a ProgramFolder, whose scripts
 * stand in front of ffmpeg and ffprobe, then wait for the returned future. ProgramFolder changes
 * the PATH that realFfmpeg searches, so media has to be made before one is constructed. The marker
 * file written by the ffmpeg script tells whether a result came from ffprobe's JSON or from the
 * ffmpeg banner.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#include "audio/model/audio_probe.h"
#include "audio/model/media_stream_probe.h"
#include "core/media_path_kinds.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "util/model/ffmpeg_resolver.h"

using namespace orvelle;
using namespace orvelle::testing;
using namespace std::chrono_literals;

namespace {

// Searches PATH anew on each call, so the answer depends on the environment at that moment; it is
// empty when no ffmpeg is found.
QString realFfmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Makes a file with the real ffmpeg from lavfi sources.
QString makeMedia(const TempFolder& folder, const QString& name, const QStringList& arguments) {
    // The extension in the name picks the container, since ffmpeg derives the output format from
    // it.
    const QString path = folder.file(name);
    QStringList all{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")};
    // The output path goes last: ffmpeg applies the options before it to that output.
    all << arguments << path;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failure the path is still returned and the test goes on.
    EXPECT_EQ(QProcess::execute(realFfmpeg(), all), 0) << name.toStdString();
    return path;
}

// Input arguments for a mono tone of 1.25 s; callers append output options with <<. The extra text
// is joined to the lavfi source description itself, so it can only extend the filter, not add an
// argument.
QStringList sine(const QString& extra = {}) {
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=f=440:d=1.25:sample_rate=44100") + extra};
}

// The assertion leaves only this helper, so a caller continues after a file that could not be
// opened. The mode is set explicitly because a newly written file is not executable.
void writeScript(const QString& path, const QByteArray& body) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body);
    // Closing writes out the buffered bytes, and Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    ::chmod(path.toLocal8Bit().constData(), 0755);
}

// A program folder holding an "ffmpeg" that notes each start in a marker file and runs the real
// one, and optionally a fake "ffprobe"; PATH holds only this folder.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::optional<QByteArray>& ffprobeBody) {
        // The real path is looked up here, before PATH is replaced below. Looked up later, it
        // would be this very script, which would then exec itself without end.
        writeScript(folder_.file(QStringLiteral("ffmpeg")),
                    "echo run >> '" + marker().toUtf8() + "'\nexec '" + realFfmpeg().toUtf8() + "' \"$@\"\n");
        // With no body there is no ffprobe in the folder at all, which differs from one that
        // exists and fails.
        if (ffprobeBody) {
            writeScript(folder_.file(QStringLiteral("ffprobe")), *ffprobeBody);
        }
        environment_.set("FFMPEG_BINARY_PATH", folder_.file(QStringLiteral("ffmpeg")));
        // From here on a bare program name is found only in this folder, so the scripts must call
        // tools by full path, as in /bin/cat.
        environment_.set("PATH", folder_.path());
        // Built last, when the scripts and both variables are already in place.
        resolver_ = std::make_shared<FfmpegResolver>(folder_.path());
    }

    QString marker() const { return folder_.file(QStringLiteral("ffmpeg-runs")); }
    // The script appends to the marker before it starts the real program, so the file exists as
    // soon as ffmpeg was started once, whatever became of that run.
    bool ffmpegRan() const { return QFile::exists(marker()); }
    QString file(const QString& name) const { return folder_.file(name); }
    const std::shared_ptr<FfmpegResolver>& resolver() const { return resolver_; }

private:
    // Declared first and so destroyed last: the folder outlives the resolver and the environment
    // that point into it.
    TempFolder folder_;
    ScopedEnvironment environment_;
    std::shared_ptr<FfmpegResolver> resolver_;
};

// A script body that prints the JSON unchanged. Quoting the EOF word stops the shell from
// expanding dollar signs and backslashes, and the newline before the closing EOF is needed because
// the end mark must stand alone on its line.
QByteArray cannedJson(const QByteArray& json) {
    return "/bin/cat <<'EOF'\n" + json + "\nEOF\n";
}

TEST(AudioProbe, ReadsRealFilesWithTheRealPrograms) {
    TempFolder media;
    const auto resolver = std::make_shared<FfmpegResolver>();
    // Fatal, because without ffprobe the rows below would not test reading through ffprobe.
    ASSERT_TRUE(resolver->resolveFfprobe());
    const AudioProbe probe(resolver);
    struct Case {
        QString path;
        AudioProbeResult expected;
    };
    // A duration of 0 in a row with audio means "check it loosely" below. The PCM row can be
    // exact: 1.25 s at 44100 Hz is 55125 whole samples, or 1250 ms. The webm row expects 48000
    // although the tone is 44100, since Opus is coded at 48 kHz. A file with only a picture and a
    // missing file both give the empty result.
    const std::vector<Case> cases = {
        {makeMedia(media, QStringLiteral("mono.wav"), sine() << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le")),
         {true, 1250, 44100, 1}},
        {makeMedia(
             media, QStringLiteral("voice.mov"),
             sine() << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-c:a") << QStringLiteral("aac")),
         {true, 0, 44100, 2}},
        {makeMedia(media, QStringLiteral("take.webm"), sine() << QStringLiteral("-c:a") << QStringLiteral("libopus")),
         {true, 0, 48000, 1}},
        {makeMedia(media, QStringLiteral("my.take.v2.MP3"),
                   sine() << QStringLiteral("-c:a") << QStringLiteral("libmp3lame")),
         {true, 0, 44100, 1}},
        {makeMedia(media, QStringLiteral("picture.mp4"),
                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                    QStringLiteral("testsrc2=s=64x64:d=1"), QStringLiteral("-c:v"), QStringLiteral("libx264")}),
         kNoAudioProbeResult},
        {media.file(QStringLiteral("missing.wav")), kNoAudioProbeResult},
    };
    for (const auto& c : cases) {
        const AudioProbeResult result = awaitFuture(probe.probe(c.path));
        EXPECT_EQ(result.hasAudio, c.expected.hasAudio) << c.path.toStdString();
        EXPECT_EQ(result.sampleRate, c.expected.sampleRate) << c.path.toStdString();
        EXPECT_EQ(result.channelCount, c.expected.channelCount) << c.path.toStdString();
        if (c.expected.durationMs > 0) {
            EXPECT_EQ(result.durationMs, c.expected.durationMs) << c.path.toStdString();
        } else if (c.expected.hasAudio) {
            // Encoders pad: within a frame or two of the 1.25 s written.
            EXPECT_NEAR(static_cast<double>(result.durationMs), 1250.0, 80.0) << c.path.toStdString();
        }
    }
}

TEST(AudioProbe, AFifoIsNeverOpened) {
    TempFolder folder;
    // The name ends in .wav, so the extension alone gives no reason to turn it down. Nothing ever
    // writes to this pipe, and a plain open for reading would block until a writer came.
    const QString fifo = folder.file(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const AudioProbe probe(std::make_shared<FfmpegResolver>());
    EXPECT_EQ(awaitFuture(probe.probe(fifo), 5000), kNoAudioProbeResult);
}

TEST(AudioProbe, FallsBackToTheBannerWithoutFfprobe) {
    TempFolder media;
    const QString path =
        makeMedia(media, QStringLiteral("mono.wav"), sine() << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le"));
    // Made after the media: otherwise the logging script would have encoded the file, and the
    // marker would exist before the probe ran.
    ProgramFolder programs(std::nullopt);
    const AudioProbeResult result = awaitFuture(AudioProbe(programs.resolver()).probe(path));
    // The banner gives the duration only: rate and layout are the defaults.
    EXPECT_EQ(result, (AudioProbeResult{true, 1250, 48000, 2}));
    // Shows that the duration came by way of ffmpeg.
    EXPECT_TRUE(programs.ffmpegRan());
}

// Each case runs a scripted ffprobe against the same real 1250 ms file, so a duration of 1250 can
// only come from the banner, never from the JSON.
TEST(AudioProbe, ReadsFfprobeJsonAsTheFormatAllows) {
    TempFolder media;
    const QString path =
        makeMedia(media, QStringLiteral("mono.wav"), sine() << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le"));
    struct Case {
        const char* name;
        QByteArray script;
        AudioProbeResult expected;
        bool bannerExpected;
    };
    // An unusable format duration ("N/A", 0, "nan") gives way to the stream's: "12.5" becomes
    // 12500 and 2.0004 becomes 2000. A missing or unreadable rate becomes 48000, missing channels
    // become 2, and 6.7 channels are cut to 6. A JSON object without a usable stream is a final
    // "no audio"; only output that is no object, or a failed run, leads to the banner.
    const Case cases[] = {
        {"text rate, one channel, format duration",
         cannedJson(R"({"streams":[{"index":0,"sample_rate":"44100","channels":1}],"format":{"duration":"3.25"}})"),
         {true, 3250, 44100, 1},
         false},
        {"N/A format duration takes the stream's",
         cannedJson(
             R"({"streams":[{"sample_rate":"22050","channels":2,"duration":"12.5"}],"format":{"duration":"N/A"}})"),
         {true, 12500, 22050, 2},
         false},
        {"zero format duration, numeric stream duration",
         cannedJson(R"({"streams":[{"duration":2.0004}],"format":{"duration":0}})"),
         {true, 2000, 48000, 2},
         false},
        {"infinite duration is none",
         cannedJson(R"({"streams":[{"duration":"inf"}],"format":{"duration":"nan"}})"),
         {true, 0, 48000, 2},
         false},
        {"text sample rate that is no number",
         cannedJson(R"({"streams":[{"sample_rate":"fast","channels":6.7}]})"),
         {true, 0, 48000, 6},
         false},
        {"empty stream list", cannedJson(R"({"streams":[]})"), kNoAudioProbeResult, false},
        {"first stream not an object", cannedJson(R"({"streams":[7]})"), kNoAudioProbeResult, false},
        {"not an object tries the banner", cannedJson("[1,2]"), {true, 1250, 48000, 2}, true},
        {"failing ffprobe tries the banner", "exit 1\n", {true, 1250, 48000, 2}, true},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so that the marker of one cannot count for the next.
        ProgramFolder programs(c.script);
        EXPECT_EQ(awaitFuture(AudioProbe(programs.resolver()).probe(path)), c.expected) << c.name;
        EXPECT_EQ(programs.ffmpegRan(), c.bannerExpected) << c.name;
    }
}

TEST(AudioProbe, AStuckFfprobeIsKilledAndLeavesTheBannerNoTime) {
    TempFolder media;
    const QString path =
        makeMedia(media, QStringLiteral("mono.wav"), sine() << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le"));
    // exec keeps the process id, so the number written by the shell is that of the sleeping
    // program itself. The sleep is far longer than the two seconds given to the probe.
    ProgramFolder programs(QByteArray("echo $$ > \"$(/usr/bin/dirname \"$0\")/ffprobe.pid\"\nexec /bin/sleep 60\n"));
    const AudioProbeResult result = awaitFuture(AudioProbe(programs.resolver(), 2s).probe(path), 20000);
    // The probe has one deadline: the banner does not get a second one after it.
    EXPECT_EQ(result, kNoAudioProbeResult);
    EXPECT_FALSE(programs.ffmpegRan());
    // On a loaded machine the deadline can end the stand-in before it wrote its pid.
    const pid_t stuck = readPidFile(programs.file(QStringLiteral("ffprobe.pid")));
    if (stuck > 0) {
        // Polled, since the process may take a moment to disappear after the result is delivered.
        EXPECT_TRUE(waitUntil([&] { return !processAlive(stuck); }));
    }
}

TEST(AudioProbe, TextParsers) {
    // 1 h is 3600000 ms, 2 min is 120000 and 3.45 s is 3450, together 3723450.
    EXPECT_EQ(parseFfmpegDurationMs(QStringLiteral("  Duration: 01:02:03.45, start: 0")), 3723450);
    EXPECT_EQ(parseFfmpegDurationMs(QStringLiteral("  Duration: N/A, bitrate: N/A")), 0);
    EXPECT_EQ(parseFfmpegDurationMs(QStringLiteral("nothing")), 0);
    // The audio stream line alone is enough for hasAudio; an unknown duration stays 0.
    EXPECT_EQ(parseFfmpegAudioBanner(QStringLiteral("Duration: N/A\n  Stream #0:0: Audio: pcm_s16le")),
              (AudioProbeResult{true, 0, 48000, 2}));

    // Numbers are cut toward zero, so -2.9 gives -2 and not -3, while text has to be a whole
    // integer: "4.5" is refused rather than cut. Booleans and null do not count as numbers.
    EXPECT_EQ(ffprobeIntValue(Json(44100)), 44100);
    EXPECT_EQ(ffprobeIntValue(Json("44100")), 44100);
    EXPECT_EQ(ffprobeIntValue(Json(-2.9)), -2);
    EXPECT_EQ(ffprobeIntValue(Json("4.5")), std::nullopt);
    EXPECT_EQ(ffprobeIntValue(Json("")), std::nullopt);
    EXPECT_EQ(ffprobeIntValue(Json(nullptr)), std::nullopt);
    EXPECT_EQ(ffprobeIntValue(Json(true)), std::nullopt);

    // An attached picture is not counted as video, so a song with cover art stays audio only. The
    // sample also carries stream ids, a language tag and a CRLF line end, which must not disturb
    // the match.
    const MediaStreamProbeResult cover =
        parseMediaStreamProbeOutput(QStringLiteral("  Stream #0:0[0x1](und): Audio: aac (LC), 44100 Hz\r\n"
                                                   "  Stream #0:1[0x0]: Video: png, 32x32 (attached pic)\n"));
    EXPECT_EQ(cover, (MediaStreamProbeResult{true, false}));
    EXPECT_EQ(parseMediaStreamProbeOutput(QStringLiteral("Stream #0:0: Video: h264, 64x64")),
              (MediaStreamProbeResult{false, true}));
}

TEST(MediaPathKinds, AudioAndVideoExtensions) {
    struct Case {
        const char* path;
        bool audio;
        bool video;
    };
    // Only the text after the last dot of the last path part counts, in either case:
    // "/takes.wav/readme" has no extension and "my.take.v2.MP3" is audio. MOV is both audio and
    // video, which is why such files need a probe to be told apart.
    const Case cases[] = {
        {"/takes/my.take.v2.MP3", true, false}, {"/takes.wav/readme", false, false}, {"/m/clip.MOV", true, true},
        {"/m/clip.m4v", false, true},           {"/m/a.webm", true, false},          {"/m/noext", false, false},
        {"/m/GS010001.insv", false, true},      {"/m/x.360", false, true},           {"/m/trailing.", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isSupportedAudioPath(c.path), c.audio) << c.path;
        EXPECT_EQ(isSupportedVideoPath(c.path), c.video) << c.path;
    }
}

TEST(MediaStreamProbe, ClassifiesDroppedPathsByProbingOnlyMp4AndMov) {
    TempFolder media;
    const QString soundOnly =
        makeMedia(media, QStringLiteral("voice.mov"), sine() << QStringLiteral("-c:a") << QStringLiteral("aac"));
    const QString withPicture =
        makeMedia(media, QStringLiteral("ride.mov"),
                  {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                   QStringLiteral("testsrc2=s=64x64:d=1"), QStringLiteral("-c:v"), QStringLiteral("libx264")});
    // A tone plus a single PNG frame marked as attached picture: the file does hold a video
    // stream, yet must be classed as audio only.
    const QString cover = makeMedia(media, QStringLiteral("song.mp4"),
                                    {QStringLiteral("-f"),
                                     QStringLiteral("lavfi"),
                                     QStringLiteral("-i"),
                                     QStringLiteral("sine=d=1"),
                                     QStringLiteral("-f"),
                                     QStringLiteral("lavfi"),
                                     QStringLiteral("-i"),
                                     QStringLiteral("color=c=red:s=32x32:d=0.04"),
                                     QStringLiteral("-map"),
                                     QStringLiteral("0"),
                                     QStringLiteral("-map"),
                                     QStringLiteral("1"),
                                     QStringLiteral("-frames:v"),
                                     QStringLiteral("1"),
                                     QStringLiteral("-c:a"),
                                     QStringLiteral("aac"),
                                     QStringLiteral("-c:v"),
                                     QStringLiteral("png"),
                                     QStringLiteral("-disposition:v:0"),
                                     QStringLiteral("attached_pic")});
    const MediaStreamProbe probe(std::make_shared<FfmpegResolver>());
    EXPECT_TRUE(awaitFuture(probe.isAudioOnlyMediaFile(soundOnly)));
    EXPECT_TRUE(awaitFuture(probe.isAudioOnlyMediaFile(cover)));
    EXPECT_FALSE(awaitFuture(probe.isAudioOnlyMediaFile(withPicture)));

    // The .m4v and .webm paths do not exist, so probing them could find no streams; they still
    // land in their lists, which shows that the extension decided. Within each list the input
    // order is kept.
    const ImportPathClassification sorted = awaitFuture(
        probe.classifyImportPathsByProbe({"/tracks/ride.GPX", soundOnly.toStdString(), withPicture.toStdString(),
                                          "/notes/plan.txt", "/never/probed.m4v", "/missing/voice.webm"}));
    EXPECT_EQ(sorted.gpsPaths, std::vector<std::string>{"/tracks/ride.GPX"});
    EXPECT_EQ(sorted.audioPaths, (std::vector<std::string>{soundOnly.toStdString(), "/missing/voice.webm"}));
    EXPECT_EQ(sorted.videoPaths, (std::vector<std::string>{withPicture.toStdString(), "/never/probed.m4v"}));
    EXPECT_EQ(sorted.unsupportedPaths, std::vector<std::string>{"/notes/plan.txt"});
}

}  // namespace
