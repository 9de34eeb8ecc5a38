/*
 * Checks the loudness step applied to a recorded take, with FFmpeg run for real on generated WAV
 * files. A helper writes a quiet tone, the normalizer replaces the file in place, and FFmpeg's own
 * meter or a byte comparison judges the result. The failure cases put a fake FFmpeg in its place,
 * steered through environment variables, which can exit with an error, hang or start a child
 * process. In those cases the raw take must survive byte for byte or at least still exist. The
 * real take has to be generated before the environment is changed, since generating it needs the
 * real program.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <map>

#include "audio/model/recording_audio_normalizer.h"
#include "support/media_probe.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "util/model/ffmpeg_resolver.h"

using namespace orvelle;
using namespace orvelle::testing;
using namespace std::chrono_literals;

namespace {

// A 440 Hz tone peaking at -30 dBFS, as the recorder writes a take.
QString makeQuietTake(const TempFolder& folder, int seconds = 6) {
    const QString path = folder.file(QStringLiteral("recording_1700000000000.wav"));
    // The amplitude 0.0316 is 10 to the power of -30/20, which puts the peak at -30 dBFS.
    const int exitCode = QProcess::execute(
        ffmpegOnPath(),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=0.0316*sin(2*PI*440*t):s=48000:d=") + QString::number(seconds), QStringLiteral("-ac"),
         QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), path});
    EXPECT_EQ(exitCode, 0);
    return path;
}

// The integrated loudness FFmpeg's EBU R128 meter reads from the file.
double integratedLoudness(const QString& path) {
    QProcess process;
    // The sound is decoded into the null output, so no file is written. The meter's report goes to
    // the log on standard error, which is why that stream is read below.
    process.start(ffmpegOnPath(), {QStringLiteral("-nostats"), QStringLiteral("-hide_banner"), QStringLiteral("-i"),
                                   path, QStringLiteral("-af"), QStringLiteral("ebur128"), QStringLiteral("-f"),
                                   QStringLiteral("null"), QStringLiteral("-")});
    process.waitForFinished(60000);
    const QString log = QString::fromUtf8(process.readAllStandardError());
    // The heading is part of the pattern because the meter also logs running "I:" values on the
    // way; only the closing summary has the heading in front.
    const QRegularExpression summary(QStringLiteral("Integrated loudness:\\s*I:\\s*(-?[0-9.]+) LUFS"));
    const QRegularExpressionMatch match = summary.match(log);
    EXPECT_TRUE(match.hasMatch()) << log.toStdString();
    return match.captured(1).toDouble();
}

// A file that cannot be opened gives an empty array, so a take that went missing fails the
// comparison with its raw bytes.
QByteArray takeBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeSiblingBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Hidden files have to be asked for: the normalizer's output name begins with a dot and would
// otherwise escape the check for leftovers.
QStringList folderEntries(const TempFolder& folder) {
    return QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(RecordingAudioNormalizer, BringsAQuietTakeToMinus16LufsInPlaceAndClearsStaleSiblings) {
    TempFolder folder;
    const QString take = makeQuietTake(folder);
    // Makes sure that the take starts out quiet. A sine's mean power lies 3 dB below its peak, so
    // this one measures at about -33 LUFS, far from the target.
    ASSERT_LT(integratedLoudness(take), -30.0);
    // Left by a run that died: neither may become the committed audio, and both go.
    writeSiblingBytes(RecordingAudioNormalizer::normalizedPath(take), "stale output");
    writeSiblingBytes(RecordingAudioNormalizer::originalPath(take), "stale backup");
    EXPECT_EQ(RecordingAudioNormalizer::normalizedPath(take),
              folder.file(QStringLiteral(".normalized_recording_1700000000000.wav")));

    const RecordingAudioNormalizer normalizer(std::make_shared<FfmpegResolver>());
    awaitFuture(normalizer.normalize(take), 60000);

    // The complete listing is compared, so both stale siblings and any working file of this run
    // must be gone.
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("recording_1700000000000.wav")});
    // The filter may change the loudness only; codec, sample rate and channel count must stay as
    // the recorder wrote them.
    EXPECT_EQ(probeStream(take, QStringLiteral("stream=codec_name,sample_rate,channels"), QStringLiteral("a:0")),
              QStringLiteral("pcm_s16le,48000,1"));
    EXPECT_NEAR(integratedLoudness(take), -16.0, 1.0);
}

TEST(RecordingAudioNormalizer, WithoutFfmpegOrWhenItFailsOrHangsTheRawTakeStays) {
    const QString fake = builtProgram(QStringLiteral("fake_ffmpeg"));
    TempFolder emptyProgramFolder;
    const struct {
        const char* name;
        std::optional<QString> ffmpeg;  // none: nothing to find
        std::map<const char*, QString> environment;
    } cases[] = {
        {"no ffmpeg", std::nullopt, {}},
        {"exits 1", fake, {{"FAKE_FFMPEG_EXIT_CODE", QStringLiteral("1")}}},
        {"hangs", fake, {{"FAKE_FFMPEG_SLEEP_MS", QStringLiteral("60000")}}},
    };
    for (const auto& [name, ffmpeg, variables] : cases) {
        SCOPED_TRACE(name);
        TempFolder folder;
        // Has to come before PATH is changed below, because the tone is made with the FFmpeg found
        // on it.
        const QString take = makeQuietTake(folder, 1);
        const QByteArray raw = takeBytes(take);
        writeSiblingBytes(RecordingAudioNormalizer::normalizedPath(take), "stale output");
        ScopedEnvironment environment;
        // Points the search path at an empty folder, so an FFmpeg installed on the machine cannot
        // step in for the case without one.
        environment.set("PATH", emptyProgramFolder.path());
        if (ffmpeg) {
            environment.set("FFMPEG_BINARY_PATH", *ffmpeg);
        } else {
            environment.unset("FFMPEG_BINARY_PATH");
        }
        const QString pidFile = folder.file(QStringLiteral("pid"));
        environment.set("FAKE_FFMPEG_PID_FILE", pidFile);
        for (const auto& [variable, value] : variables) {
            environment.set(variable, value);
        }
        // The limit is the base plus the take's second: the hanging fake is killed then.
        const RecordingAudioNormalizer normalizer(std::make_shared<FfmpegResolver>(emptyProgramFolder.path()), 200ms);
        // The limit is 200 ms plus 1 s for the take, so the hanging case should end after about
        // 1.2 s. The 30 s here are only a ceiling for the test, well below the fake's sleep of 60
        // s.
        awaitFuture(normalizer.normalize(take), 30000);
        EXPECT_EQ(takeBytes(take), raw);
        // The fake's pid file lies in the same folder and would spoil the listing. In the case
        // without FFmpeg it was never written, and the failed removal does no harm.
        QFile::remove(pidFile);
        // Without FFmpeg nothing runs, so nothing is cleared either; a run clears its output.
        QStringList left{QStringLiteral("recording_1700000000000.wav")};
        if (!ffmpeg) {
            // Goes in front because the listing is sorted by name and a dot sorts before a letter.
            left.prepend(QStringLiteral(".normalized_recording_1700000000000.wav"));
        }
        EXPECT_EQ(folderEntries(folder), left);
    }
}

// Killing only the direct child would leave its own children running. The fake starts one and both
// write down their pids, so the test can watch the two of them end.
TEST(RecordingAudioNormalizer, KillsAHangingFfmpegsGroupAtTheLimit) {
    TempFolder folder;
    const QString take = makeQuietTake(folder, 1);
    ScopedEnvironment environment;
    environment.set("FFMPEG_BINARY_PATH", builtProgram(QStringLiteral("fake_ffmpeg")));
    environment.set("FAKE_FFMPEG_SLEEP_MS", QStringLiteral("60000"));
    const QString pidFile = folder.file(QStringLiteral("pid"));
    const QString grandchildFile = folder.file(QStringLiteral("grandchild"));
    environment.set("FAKE_FFMPEG_PID_FILE", pidFile);
    environment.set("FAKE_FFMPEG_GRANDCHILD_PID_FILE", grandchildFile);
    const RecordingAudioNormalizer normalizer(std::make_shared<FfmpegResolver>(), 100ms);
    // The future is kept and not awaited yet, because the pids have to be read while the processes
    // are still hanging. The limit of 100 ms plus 1 s for the take leaves them time to write the
    // files.
    const QFuture<void> done = normalizer.normalize(take);
    const pid_t child = readPidFile(pidFile);
    const pid_t grandchild = readPidFile(grandchildFile);
    // Both pids have to be real before the wait below can mean anything: it asks whether these two
    // processes are gone.
    ASSERT_GT(child, 0);
    ASSERT_GT(grandchild, 0);
    awaitFuture(done, 30000);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(child) && !processAlive(grandchild); }));
    EXPECT_TRUE(QFileInfo::exists(take));
}
