/*
 * Tests how the hardware H.264 encoders of an ffmpeg program are found: probeFfmpegCapabilities
 * lists the encoders and tries the ones it recognises with a tiny encode, and
 * preflightHardwareEncoder is that trial alone. Apart from the first test and the paths that lead
 * to no program, the runs go to fake_ffmpeg, scripted through environment variables that have to
 * be set before the probe starts it. The fake logs its arguments, which shows what was started,
 * while DebugLines captures the reasons given for skipping an encoder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>

#include "diagnostics/model/failure_errors.h"
#include "export/model/ffmpeg_capabilities.h"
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

// Collects the debug lines written while it lives.
class DebugLines {
public:
    // The list is static and outlives the object, so it is emptied first or lines of an earlier
    // test would count. It has to be static because Qt takes a plain function pointer, and a
    // lambda converts to one only without captures.
    DebugLines() {
        lines().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtDebugMsg) {
                lines().append(message);
            }
        });
    }
    ~DebugLines() { qInstallMessageHandler(previous_); }

    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }

private:
    QtMessageHandler previous_;
};

// A file that cannot be opened gives an empty list, so a log that was never created reads as "no
// runs".
QStringList logLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class EncoderProbe : public ::testing::Test {
protected:
    // Members are built in declaration order, so reporting has to stay above registry, which takes
    // it in its constructor.
    EncoderProbe() : registry(reporting) { environment.set("FAKE_FFMPEG_LOG", log()); }

    QString fake() const { return orvelle::testing::builtProgram(QStringLiteral("fake_ffmpeg")); }
    QString log() const { return folder.file(QStringLiteral("runs.log")); }

    TempFolder folder;
    ScopedEnvironment environment;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry;
};

}  // namespace

TEST_F(EncoderProbe, TheRealFfmpegOffersNoHardwareEncoderHereButEncodesWithLibx264) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    ASSERT_FALSE(ffmpeg.isEmpty());
    EXPECT_EQ(awaitFuture(probeFfmpegCapabilities(registry, ffmpeg)), FfmpegCapabilities{});
    // libx264 needs no hardware, so its passing shows that the preflight command works with this
    // ffmpeg and that a refusal comes from the encoder.
    EXPECT_TRUE(awaitFuture(preflightHardwareEncoder(registry, ffmpeg, QStringLiteral("libx264"))));
    EXPECT_TRUE(reporting.reports.empty());  // preflights never report their exits
}

TEST_F(EncoderProbe, OnlyWholeWordListingsArePreflightedAndOnlyPassingOnesCount) {
    // H264_NVENC must match despite its capitals, and h264_qsv matches but is scripted to fail
    // below. The last name holds h264_amf only inside a longer word, so it must not be tried.
    environment.set("FAKE_FFMPEG_ENCODERS",
                    QStringLiteral(" V....D libx264   H.264\n V....D H264_NVENC  NVIDIA\n V..... h264_qsv  Intel\n"
                                   " V..... xh264_amf_test  not an encoder name\n"));
    environment.set("FAKE_FFMPEG_FAIL_ENCODERS", QStringLiteral("h264_qsv"));
    DebugLines debug;
    EXPECT_EQ(awaitFuture(probeFfmpegCapabilities(registry, fake())), (FfmpegCapabilities{true, false, false}));

    QStringList runs = logLines(log());
    // One listing and two preflights. The listing comes first because the preflights depend on its
    // output; those two may be logged in either order, hence the sort.
    ASSERT_EQ(runs.size(), 3);
    EXPECT_EQ(runs.takeFirst(), QStringLiteral("-hide_banner\t-encoders"));
    runs.sort();
    // The log separates arguments with tabs. The trial encodes one generated black frame and
    // discards the result, so it needs no input or output file.
    EXPECT_EQ(runs[0], QStringLiteral("-hide_banner\t-loglevel\terror\t-f\tlavfi\t-i\tcolor=c=black:s=64x64:r=1:d=0.1\t"
                                      "-frames:v\t1\t-an\t-c:v\th264_nvenc\t-f\tnull\t-"));
    EXPECT_TRUE(runs[1].contains(QStringLiteral("\t-c:v\th264_qsv\t")));
    EXPECT_TRUE(debug.lines().contains(QStringLiteral("Skipping FFmpeg hardware H.264 encoder h264_qsv; preflight failed")));
    EXPECT_TRUE(reporting.reports.empty());
}

TEST_F(EncoderProbe, EveryRunOfTheProbeYieldsTheProcessorToTheProgram) {
    // The listing and both preflights run while the program starts; each is to give way to it.
    environment.set("FAKE_FFMPEG_ENCODERS", QStringLiteral(" V....D h264_nvenc  NVIDIA\n V..... h264_qsv  Intel\n"));
    const QString niceness = folder.file(QStringLiteral("niceness.log"));
    environment.set("FAKE_FFMPEG_NICENESS_LOG", niceness);
    awaitFuture(probeFfmpegCapabilities(registry, fake()));
    // Niceness is relative to this process and stops at 19, the weakest priority: a sum of 25
    // would be expected as 19.
    const QString expected = QString::number(std::min(19, ::getpriority(PRIO_PROCESS, 0) + kEncoderProbeNiceness));
    EXPECT_EQ(logLines(niceness), QStringList(3, expected));
}

TEST_F(EncoderProbe, WithoutHardwareEncodersNoPreflightStarts) {
    environment.set("FAKE_FFMPEG_ENCODERS", QStringLiteral(" V....D libx264   H.264\n"));
    EXPECT_EQ(awaitFuture(probeFfmpegCapabilities(registry, fake())), FfmpegCapabilities{});
    EXPECT_EQ(logLines(log()).size(), 1);
}

TEST_F(EncoderProbe, AListingThatCannotRunFailsTheProbe) {
    // A listing that cannot start throws, whereas a preflight that cannot start answers false.
    EXPECT_THROW(awaitFuture(probeFfmpegCapabilities(registry, folder.file(QStringLiteral("missing/ffmpeg")))),
                 ProcessStartError);
}

TEST_F(EncoderProbe, AFailedPreflightLogsTheLast300CharactersOfItsErrorOutput) {
    environment.set("FAKE_FFMPEG_FAIL_ENCODERS", QStringLiteral("h264_amf"));
    // The surrounding white space must go before the cut: counting the final newline would leave
    // only 299 of the b's.
    environment.set("FAKE_FFMPEG_STDERR",
                    QStringLiteral("\n  ") + QString(700, QLatin1Char('a')) + QString(300, QLatin1Char('b')) + "\n");
    DebugLines debug;
    EXPECT_FALSE(awaitFuture(preflightHardwareEncoder(registry, fake(), QStringLiteral("h264_amf"))));
    EXPECT_EQ(debug.lines(), QStringList{QStringLiteral("Skipping FFmpeg hardware H.264 encoder h264_amf; preflight failed: ") +
                                         QString(300, QLatin1Char('b'))});
}

TEST_F(EncoderProbe, AHungPreflightIsCutOffAfterItsTimeOut) {
    environment.set("FAKE_FFMPEG_HANG_ENCODERS", QStringLiteral("h264_nvenc"));
    DebugLines debug;
    // The 300 replaces the default time-out to keep the test short. The hung run wrote no error
    // text, so the message ends without a colon and details.
    EXPECT_FALSE(awaitFuture(preflightHardwareEncoder(registry, fake(), QStringLiteral("h264_nvenc"), 300)));
    EXPECT_EQ(debug.lines(),
              QStringList{QStringLiteral("Skipping FFmpeg hardware H.264 encoder h264_nvenc; preflight failed")});
    // The cut-off may come before the slow start of a sanitizer build has got anywhere, so the
    // preflight is looked for among this process's children rather than through a pid it wrote.
    EXPECT_TRUE(
        orvelle::testing::waitUntil([] { return orvelle::testing::liveChildProcesses("fake_ffmpeg").empty(); }));
    EXPECT_TRUE(reporting.reports.empty());
}

TEST_F(EncoderProbe, PreflightsAnswerFalseWhenTheyCannotRun) {
    DebugLines debug;
    EXPECT_FALSE(awaitFuture(
        preflightHardwareEncoder(registry, folder.file(QStringLiteral("missing/ffmpeg")), QStringLiteral("h264_qsv"))));
    ASSERT_EQ(debug.lines().size(), 1);
    EXPECT_TRUE(
        debug.lines()[0].startsWith(QStringLiteral("Skipping FFmpeg hardware H.264 encoder h264_qsv; preflight error: ")));

    // After the shutdown a preflight still answers false, but silently: the debug line count stays
    // at the one from the missing program.
    awaitFuture(registry.shutdown());
    EXPECT_FALSE(awaitFuture(preflightHardwareEncoder(registry, fake(), QStringLiteral("h264_qsv"))));
    EXPECT_TRUE(logLines(log()).isEmpty());  // nothing was started
    EXPECT_EQ(debug.lines().size(), 1);
}
