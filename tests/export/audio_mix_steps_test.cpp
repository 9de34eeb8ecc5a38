/*
 * Runs the audio steps of an export against real ffmpeg processes and judges them by the files and
 * failures they leave. The fixture generates small media files once for the suite and gives each
 * test its own folder, process registry and cancel flag. Most tests build a mix plan from layers,
 * run it through a step and wait for the future, which either finishes or throws the step's
 * failure. Loudness is measured by a second ffmpeg run over the result. The cancel test uses a
 * fake ffmpeg instead, which stays alive long enough to be killed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/atomic_file_write.h"
#include "export/model/audio_mix_arguments.h"
#include "export/model/audio_mix_steps.h"
#include "export/model/export_failures.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::TempFolder;

namespace {

// A type of its own, so a test can tell a cancel from an FfmpegFailure.
class TestCanceled : public std::runtime_error {
public:
    TestCanceled() : std::runtime_error("canceled") {}
};

QString realFfmpeg() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Runs the real ffmpeg to its end; answers its error output.
QString runFfmpeg(const QStringList& arguments) {
    // The exit code is not looked at. Callers judge by the file made or by the text, since ffmpeg
    // writes its log and filter statistics to standard error. Without -nostdin it could read from
    // the terminal the tests run in.
    QProcess process;
    process.start(realFfmpeg(), QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin")} + arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardError());
}

void generate(const QString& lavfi, const QString& path, const QStringList& codec = {}) {
    runFfmpeg(
        QStringList{QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), lavfi} +
        codec + QStringList{path});
    // A fatal check leaves only this function, so a caller goes on even when the file was not
    // made.
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
}

// The RMS level in dB of [startSeconds, endSeconds) of the file's sound, both channels together.
double rmsDb(const QString& path, double startSeconds, double endSeconds) {
    // The trim limits the measurement to the window. With the per-channel figures off, the one RMS
    // line is the overall level, so the first match is the right one. The null output decodes the
    // sound without writing a file.
    const QString text = runFfmpeg(
        {QStringLiteral("-i"), path, QStringLiteral("-af"),
         QStringLiteral("atrim=start=%1:end=%2,astats=measure_perchannel=none").arg(startSeconds).arg(endSeconds),
         QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("RMS level dB: (-?[0-9.]+|-inf)")).match(text);
    if (!match.hasMatch()) {
        ADD_FAILURE() << text.toStdString();
        // Not a number fails each comparison made with it, so a missing measurement cannot pass as
        // a level.
        return std::numeric_limits<double>::quiet_NaN();
    }
    return match.captured(1) == QStringLiteral("-inf") ? -std::numeric_limits<double>::infinity()
                                                       : match.captured(1).toDouble();
}

QStringList streamKinds(const QString& path) {
    QProcess probe;
    // csv=p=0 drops the section names, which leaves one bare word per stream, in the order of the
    // streams in the file.
    probe.start(QStandardPaths::findExecutable(QStringLiteral("ffprobe")),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_type"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    probe.waitForFinished(30000);
    return QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Qt takes the temporary path from TMPDIR on Unix, so the answer follows
// usePrivateTemporaryFolder. Being a set, two listings can be compared whatever order the folder
// gives.
std::set<QString> mixFilesInTemp() {
    const QStringList names =
        QDir(QDir::tempPath()).entryList({QStringLiteral("orvelle_audio_mix_*")}, QDir::Files | QDir::System);
    return {names.begin(), names.end()};
}

AudioMixLayer layerOf(const QString& path, double durationSeconds, double delaySeconds = 0.0, double volume = 1.0) {
    AudioMixLayer layer;
    layer.inputPath = path.toStdString();
    layer.durationSeconds = durationSeconds;
    layer.delaySeconds = delaySeconds;
    layer.volume = volume;
    return layer;
}

class AudioMixRun : public ::testing::Test {
protected:
    // The registry is built from reporting, which is declared before it and so already exists.
    AudioMixRun() : registry(reporting) {
        context.registry = &registry;
        // Reads the flag at the time of the call, so a test can set canceled while a step is
        // running.
        context.throwIfCanceled = [this] {
            if (canceled) {
                throw TestCanceled();
            }
        };
    }

    static void SetUpTestSuite() {
        // Shared by the whole suite, as each file costs an ffmpeg run. Tests must leave these
        // files as they are and write to their own folder.
        media = new TempFolder();
        // A 440 Hz tone at amplitude 0.05 (room for a gain of 4), and silence, as exact PCM.
        generate(QStringLiteral("aevalsrc=0.05*sin(2*PI*440*t):d=4:s=48000"), media->file("tone.wav"));
        // Half as long as the tone, so a mix of both can be measured while the silence plays and
        // after it ends.
        generate(QStringLiteral("aevalsrc=0:d=2:s=48000"), media->file("silence.wav"));
        // One expression for each channel, separated by bars, makes a true four-channel file.
        generate(QStringLiteral("aevalsrc=0.1*sin(2*PI*440*t)|0.1*sin(2*PI*440*t)|0.1*sin(2*PI*550*t)|"
                                "0.1*sin(2*PI*660*t):d=2:s=48000:c=quad"),
                 media->file("quad.wav"));
        // A picture stream without any sound. The space in the name shows that paths reach ffmpeg
        // and the failure text whole.
        generate(QStringLiteral("testsrc2=s=160x90:r=30:d=1"), media->file("silent clip.mp4"),
                 {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                  QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        QFile notes(media->file("notes.txt"));
        notes.open(QIODevice::WriteOnly);
        notes.write("not media at all\n");
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
    }

    // Mixes `plan` into a file of the test folder with the real ffmpeg.
    // A temporary folder of this test's own, so runs in parallel never see each other's mix files.
    void usePrivateTemporaryFolder() {
        // The folder has to exist before TMPDIR points to it, or temporary files could not be made
        // there.
        QDir().mkpath(folder.file(QStringLiteral("tmp")));
        environment.set("TMPDIR", folder.file(QStringLiteral("tmp")));
    }

    QString mix(const CompositeAudioMixPlan& plan, const QString& name) {
        const QString output = folder.file(name);
        // A failed step throws out of the wait, so the test ends here instead of measuring a file
        // that was not made.
        awaitFuture(
            runAudioFfmpegStep(context, realFfmpeg(), buildAudioMixArgs(plan, output), QStringLiteral("audio mix")),
            60000);
        return output;
    }

    static inline TempFolder* media = nullptr;
    TempFolder folder;
    ScopedEnvironment environment;
    RecordingCrashReporting reporting;
    // Has to stay below reporting, since members are built in the order they are declared.
    SubprocessRegistry registry;
    ExportStepContext context;
    bool canceled = false;
};

}  // namespace

TEST_F(AudioMixRun, EachLayerPlaysAtItsOwnGain) {
    const QString tone = media->file("tone.wav");
    // Every level below is compared with this mix, which goes through the same steps at gain 1, so
    // what encoding does to the level cancels out.
    const double reference = rmsDb(mix({{layerOf(tone, 4.0)}, 4.0}, "reference.m4a"), 0.5, 1.5);
    // Stops here if the reference is silent or could not be measured, as no difference from it
    // would mean anything.
    ASSERT_TRUE(std::isfinite(reference));

    // Track at 3, clip at 2: capped at 4, through the plan builder.
    auto track = std::make_shared<AudioTrack>();
    track->id = "t";
    track->volume = 3.0;
    auto clip = std::make_shared<AudioClip>();
    // The ids tie the clip to its track and its asset, and have to match those set on the two
    // objects.
    clip->trackId = "t";
    clip->assetId = "tone";
    clip->durationMs = 4000;
    clip->volume = 2.0;
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "tone";
    asset->sourcePath = tone.toStdString();
    auto timeline = std::make_shared<Timeline>();
    timeline->audioTracks = makeSharedList<AudioTrack::Ptr>({track});
    timeline->audioClips = makeSharedList<AudioClip::Ptr>({clip});
    // 3 x 2 would be a gain of 6. Held to 4 it is 20 * log10(4) = 12.04 dB above the reference,
    // where 6 would give 15.56.
    const CompositeAudioMixPlan capped = buildCompositeAudioMixPlan(
        makeSharedList<AudioAsset::Ptr>({asset}), emptySharedList<MediaAsset::Ptr>(), *timeline, 4000);

    struct Case {
        const char* name;
        CompositeAudioMixPlan plan;
        double startSeconds;
        double expectedDb;  // above the reference
    };
    // Doubling the amplitude adds 20 * log10(2) = 6.02 dB and halving it takes the same away. The
    // window starting at 2.5 s lies wholly after the 2 s silence has ended.
    const std::vector<Case> cases{
        // A silent second layer neither halves the first nor lets it jump once it ends.
        {"while a silent layer plays", {{layerOf(tone, 4.0), layerOf(media->file("silence.wav"), 2.0)}, 4.0}, 0.5, 0.0},
        {"after the silent layer ended",
         {{layerOf(tone, 4.0), layerOf(media->file("silence.wav"), 2.0)}, 4.0},
         2.5,
         0.0},
        {"two equal layers add up", {{layerOf(tone, 4.0), layerOf(tone, 4.0)}, 4.0}, 0.5, 6.02},
        {"volume 0.5", {{layerOf(tone, 4.0, 0.0, 0.5)}, 4.0}, 0.5, -6.02},
        {"2 x 3 capped at 4", capped, 0.5, 12.04},
    };
    int index = 0;
    for (const Case& c : cases) {
        const QString output = mix(c.plan, QStringLiteral("case%1.m4a").arg(index++));
        EXPECT_NEAR(rmsDb(output, c.startSeconds, c.startSeconds + 1.0) - reference, c.expectedDb, 0.5) << c.name;
    }
}

TEST_F(AudioMixRun, AFourChannelClipIsSilentUntilItsDelay) {
    const QString output = mix({{layerOf(media->file("quad.wav"), 1.0, 1.0)}, 2.0}, QStringLiteral("quad.m4a"));
    // A delay that missed one of the four channels would let its tone sound in this first second.
    // The window stops short of 1 s, where the clip begins.
    EXPECT_LT(rmsDb(output, 0.05, 0.9), -60.0);
    // A sine of amplitude 0.1 has an RMS level of about -23 dB, so -40 leaves room for what mixing
    // to fewer channels does to it.
    EXPECT_GT(rmsDb(output, 1.2, 1.8), -40.0);
}

TEST_F(AudioMixRun, PreflightDropsOptionalLayersWithoutSoundAndFailsRequiredOnes) {
    const QString tone = media->file("tone.wav");
    AudioMixLayer silentVideo = layerOf(media->file("silent clip.mp4"), 1.0);
    // Without this the same file is an error, as the first case below shows.
    silentVideo.optional = true;
    AudioMixLayer music = layerOf(tone, 2.0);
    AudioMixLayer sameMusicLater = layerOf(tone, 1.0, 3.0);
    const CompositeAudioMixPlan kept =
        awaitFuture(preflightAudioMix({{silentVideo, music, sameMusicLater}, 5.0}, realFfmpeg(), context), 30000);
    // The two layers that share a file both stay, in their order, and dropping one layer does not
    // shorten the plan.
    EXPECT_EQ(kept.layers, (std::vector<AudioMixLayer>{music, sameMusicLater}));
    EXPECT_EQ(kept.durationSeconds, 5.0);

    struct Case {
        QString file;
        const char* text;
    };
    const std::vector<Case> cases{
        {QStringLiteral("silent clip.mp4"), "Export media inspection failed for \u201csilent clip.mp4\u201d. "},
        {QStringLiteral("notes.txt"), "Export media inspection failed for \u201cnotes.txt\u201d. "},
    };
    for (const Case& c : cases) {
        try {
            awaitFuture(preflightAudioMix({{music, layerOf(media->file(c.file), 1.0)}, 5.0}, realFfmpeg(), context),
                        30000);
            // Reached when the preflight accepts the file; without it such a run would pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const FfmpegFailure& failure) {
            EXPECT_EQ(failure.stage(), FailureStage::probe);
            EXPECT_EQ(failure.reason(), FailureReason::invalidInput);
            EXPECT_EQ(failure.exitCode(), 1);
            EXPECT_EQ(failure.inputName(), c.file);
            EXPECT_EQ(failure.inputPath(), media->file(c.file));
            // Only the start and the end of the message are fixed, so the explanation between them
            // may change.
            EXPECT_TRUE(std::string(failure.what()).starts_with(c.text)) << failure.what();
            EXPECT_TRUE(std::string(failure.what()).ends_with("then relink it and retry.")) << failure.what();
        }
    }
    // A cancel between layers stops the preflight.
    canceled = true;
    EXPECT_THROW(awaitFuture(preflightAudioMix({{music}, 1.0}, realFfmpeg(), context)), TestCanceled);
}

TEST_F(AudioMixRun, MixedAndMuxedVideoIsPublishedAndTheMixFileRemoved) {
    const QString video = folder.file(QStringLiteral("video.mp4"));
    generate(QStringLiteral("testsrc2=s=160x90:r=30:d=1"), video,
             {QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
              QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    QStringList published;
    // Records which file is handed over, then moves it to the destination as a real publish would.
    const PublishExportFile publish = [&](const QString& completed, const QString& destination) {
        published << completed;
        renameFile(completed, destination);
        return QtFuture::makeReadyFuture();
    };
    bool announced = false;
    // Set before the first listing, so both listings are of the same folder.
    usePrivateTemporaryFolder();
    const std::set<QString> before = mixFilesInTemp();
    const QString destination = folder.file(QStringLiteral("out.mp4"));
    awaitFuture(mixAudioAndPublish(
                    context, folder.path(), realFfmpeg(), [&] { announced = true; }, destination,
                    {{layerOf(media->file("tone.wav"), 1.0)}, 1.0}, video, publish),
                60000);
    EXPECT_TRUE(announced);
    // The muxed file is handed over from the work folder under its own name, not the encoded
    // video.
    EXPECT_EQ(published, QStringList{folder.file(QStringLiteral("completed.mp4"))});
    EXPECT_EQ(streamKinds(destination), (QStringList{QStringLiteral("video"), QStringLiteral("audio")}));
    EXPECT_EQ(mixFilesInTemp(), before);

    // Without layers the encoded video itself is published.
    published.clear();
    // Relies on the first run having left the encoded video in place. This run hands over that
    // very file, and publish moves it away.
    awaitFuture(mixAudioAndPublish(
        context, folder.path(), realFfmpeg(), [] {}, folder.file("plain.mp4"), {{}, 1.0}, video, publish));
    EXPECT_EQ(published, QStringList{video});
}

TEST_F(AudioMixRun, FailedStepsCarryTheirStageAndReason) {
    const QString missing = folder.file(QStringLiteral("gone.wav"));
    struct Case {
        QStringList arguments;
        QString label;
        FailureStage stage;
        FailureReason reason;
    };
    const std::vector<Case> cases{
        {buildAudioMixArgs({{layerOf(missing, 1.0)}, 1.0}, folder.file("mix.m4a")), QStringLiteral("audio mix"),
         FailureStage::audioMix, FailureReason::fileNotFound},
        {buildAudioMuxArgs(media->file("notes.txt"), media->file("tone.wav"), folder.file("completed.mp4")),
         QStringLiteral("audio mux"), FailureStage::audioMux, FailureReason::invalidInput},
    };
    // The label passed to the step matches the stage the failure has to report. The first case
    // names an input that does not exist, the second gives plain text where the mux expects a
    // video.
    for (const Case& c : cases) {
        try {
            awaitFuture(runAudioFfmpegStep(context, realFfmpeg(), c.arguments, c.label), 30000);
            ADD_FAILURE() << c.label.toStdString();
        } catch (const FfmpegFailure& failure) {
            EXPECT_EQ(failure.stage(), c.stage);
            EXPECT_EQ(failure.reason(), c.reason);
            EXPECT_NE(failure.exitCode(), 0);
        }
    }
    // A failed mix still removes its temporary file, and the failure comes through unchanged.
    usePrivateTemporaryFolder();
    const std::set<QString> before = mixFilesInTemp();
    // The layer's file is missing, so the mix step fails after the temporary folder has been
    // listed, and both listings must still agree.
    EXPECT_THROW(awaitFuture(mixAudioAndPublish(
                                 context, folder.path(), realFfmpeg(), [] {}, folder.file("never.mp4"),
                                 {{layerOf(missing, 1.0)}, 1.0}, folder.file("video.mp4"),
                                 [](const QString&, const QString&) { return QtFuture::makeReadyFuture(); }),
                             30000),
                 FfmpegFailure);
    EXPECT_EQ(mixFilesInTemp(), before);
}

TEST_F(AudioMixRun, ACancelDuringAStepWinsOverItsExitCode) {
    // Hides the fixture's member of the same name, so the variables below are set through this
    // object, which is gone when the test body ends.
    ScopedEnvironment environment;
    const QString pidFile = folder.file(QStringLiteral("pid"));
    environment.set("FAKE_FFMPEG_PID_FILE", pidFile);
    // Far longer than the test needs, so the program cannot end by itself before it is killed.
    environment.set("FAKE_FFMPEG_SLEEP_MS", QStringLiteral("20000"));
    QFuture<void> step = runAudioFfmpegStep(context, orvelle::testing::builtProgram(QStringLiteral("fake_ffmpeg")),
                                            {QStringLiteral("-y")}, QStringLiteral("audio mux"));
    // A process id in the file proves that the program is running, so the cancel below really
    // falls in the middle of the step.
    ASSERT_GT(orvelle::testing::readPidFile(pidFile), 0);
    // Set before the kill. The killed program ends with a failure of its own, and the step must
    // find the flag already up to report a cancel instead.
    canceled = true;
    registry.killAll(SubprocessTag::export_);
    EXPECT_THROW(awaitFuture(step), TestCanceled);

    // A cancel before the step starts nothing.
    QFile::remove(pidFile);
    // canceled is still true. The pid file was removed and its variable is still set, so a program
    // started by mistake would leave the file behind.
    EXPECT_THROW(awaitFuture(runAudioFfmpegStep(context, orvelle::testing::builtProgram(QStringLiteral("fake_ffmpeg")),
                                                {}, QStringLiteral("audio mix"))),
                 TestCanceled);
    EXPECT_FALSE(QFile::exists(pidFile));
}
