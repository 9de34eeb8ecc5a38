#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <csignal>

#include "channels/export_folder_record.h"
#include "core/json.h"
#include "support/event_loop.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "util/model/cache_maintenance.h"

using orvelle::testing::waitUntil;

namespace {

// The stage in the program's session record, or an empty text while there is none.
std::string recordedStage(const QString& folder) {
    const QStringList records = QDir(folder).entryList({QStringLiteral("session-*.json")}, QDir::Files);
    if (records.size() != 1) {
        return {};
    }
    QFile record(QDir(folder).filePath(records.front()));
    if (!record.open(QIODevice::ReadOnly)) {
        return {};
    }
    const orvelle::Json line = orvelle::Json::parse(record.readAll().toStdString(), nullptr, false);
    return line.is_object() && line.contains("stage") ? line["stage"].get<std::string>() : std::string();
}

// Whether the process ignores `signalNumber`, from the SigIgn mask in /proc/<pid>/status.
bool ignoresSignal(qint64 processId, int signalNumber) {
    QFile status(QStringLiteral("/proc/%1/status").arg(processId));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:")) {
            const unsigned long long mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return (mask >> (signalNumber - 1)) & 1U;
        }
    }
    return false;
}

}  // namespace

TEST(ProgramRun, ACleanRunRecordsRunningThenCleanExitAndExitsWithZero) {
    orvelle::testing::ScopedUserFolders folders;
    const QString diagnostics = folders.local() + QStringLiteral("/Orvelle/diagnostics");

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ignored signals are inherited: start the program with the default action, as a shell would.
    program.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
    program.start(orvelle::testing::builtProgram(QStringLiteral("orvelle")), {QStringLiteral("--unknown-flag")});
    ASSERT_TRUE(program.waitForStarted(20000));
    const qint64 processId = program.processId();

    EXPECT_TRUE(waitUntil([&] { return recordedStage(diagnostics) == "running"; }, 30000));
    const QStringList records = QDir(diagnostics).entryList({QStringLiteral("session-*")}, QDir::Files);
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(records.front().endsWith(QStringLiteral("-%1.json").arg(processId))) << records.front().toStdString();
    // A write to a pipe whose reader has gone is an error, never the end of the program.
    EXPECT_TRUE(ignoresSignal(processId, SIGPIPE));

    // The system's request to end the program closes the window as the user would.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(recordedStage(diagnostics), "clean_exit");
    EXPECT_EQ(QDir(diagnostics).entryList(QDir::Files), records);  // no temporary file left
}

namespace {

// A long generated equirectangular clip for the export harness runs (few, small frames, so it is
// made quickly).
QString makeHarnessSource(const orvelle::testing::TempFolder& media) {
    const QString source = media.file(QStringLiteral("equirect.mp4"));
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("testsrc2=s=256x128:r=5:d=600"), QStringLiteral("-c:v"),
                           QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                           QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), source}),
        0);
    return source;
}

// Starts the export harness on the whole of `source`, far more frames than it writes before the
// test stops it, and waits until it has started exporting; what the program printed so far.
QByteArray startLongExportHarness(QProcess& program, const QString& source, const QString& output) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
    program.start(
        orvelle::testing::builtProgram(QStringLiteral("orvelle")),
        {QStringLiteral("--native-export-smoke=") + source, QStringLiteral("--native-export-smoke-equirect"),
         QStringLiteral("--native-export-smoke-output=") + output,
         QStringLiteral("--native-export-smoke-duration-ms=599000"), QStringLiteral("--native-export-smoke-width=64"),
         QStringLiteral("--native-export-smoke-height=32")});
    EXPECT_TRUE(program.waitForStarted(20000));
    QByteArray printed;
    EXPECT_TRUE(waitUntil(
        [&] {
            printed += program.readAll();
            return printed.contains("Native export smoke progress: 0.0%");
        },
        60000))
        << printed.toStdString();
    return printed;
}

}  // namespace

// An export harness ended by the system (SIGTERM) or the terminal (SIGINT) while it exports says
// it failed and exits non-zero: a script that runs it must never read an interrupted run as a pass.
TEST(ProgramRun, AnInterruptedExportHarnessSaysSoAndExitsNonZero) {
    orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::TempFolder media;
    const QString source = makeHarnessSource(media);
    const QString output = media.file(QStringLiteral("out.mp4"));
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QProcess program;
        QByteArray printed = startLongExportHarness(program, source, output);
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        ASSERT_TRUE(program.waitForFinished(60000));
        printed += program.readAll();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(program.exitCode(), 0);
        EXPECT_TRUE(printed.contains("Native export smoke failed: the run was interrupted before the export ended."))
            << printed.toStdString();
        EXPECT_EQ(QDir(media.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("equirect.mp4")});
    }
}

// A SIGKILL mid-export leaves the export's temporary sibling beside the output; the folder was
// recorded by the export, so cache maintenance sweeps the sibling once it is a day old, and
// nothing else there.
TEST(ProgramRun, AKilledExportsSiblingIsSweptADayLater) {
    orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::TempFolder media;
    const QString source = makeHarnessSource(media);
    const QString output = media.file(QStringLiteral("out.mp4"));
    QProcess program;
    startLongExportHarness(program, source, output);
    program.kill();
    ASSERT_TRUE(program.waitForFinished(60000));
    const QStringList left =
        QDir(media.path()).entryList({QStringLiteral(".orvelle-out.mp4-*.tmp")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(orvelle::channels::recordedExportFolders().contains(QDir::cleanPath(media.path())));

    const int64_t inADayUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                 (std::chrono::system_clock::now() + std::chrono::hours(25)).time_since_epoch())
                                 .count();
    orvelle::CacheMaintenance today;
    orvelle::testing::awaitFuture(today.trimAll());
    EXPECT_EQ(QDir(media.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    orvelle::CacheMaintenance tomorrow([inADayUs] { return inADayUs; });
    orvelle::testing::awaitFuture(tomorrow.trimAll());
    EXPECT_EQ(QDir(media.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("equirect.mp4")});
}
