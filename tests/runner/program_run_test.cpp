#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

#include "core/json.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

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

// An export harness ended by the system (SIGTERM) or the terminal (SIGINT) while it exports says
// it failed and exits non-zero: a script that runs it must never read an interrupted run as a pass.
TEST(ProgramRun, AnInterruptedExportHarnessSaysSoAndExitsNonZero) {
    orvelle::testing::ScopedUserFolders folders;
    orvelle::testing::TempFolder media;
    const QString source = media.file(QStringLiteral("equirect.mp4"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("ffmpeg"),
                                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                 QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc2=s=256x128:r=30:d=2"), QStringLiteral("-c:v"),
                                 QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                 QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), source}),
              0);
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setChildProcessModifier([] { ::signal(SIGPIPE, SIG_DFL); });
        // Far more frames than can be written before the signal: the source's last frame holds.
        program.start(orvelle::testing::builtProgram(QStringLiteral("orvelle")),
                      {QStringLiteral("--native-export-smoke=") + source, QStringLiteral("--native-export-smoke-equirect"),
                       QStringLiteral("--native-export-smoke-output=") + media.file(QStringLiteral("out.mp4")),
                       QStringLiteral("--native-export-smoke-duration-ms=3600000"),
                       QStringLiteral("--native-export-smoke-width=64"), QStringLiteral("--native-export-smoke-height=32")});
        ASSERT_TRUE(program.waitForStarted(20000));
        QByteArray output;
        ASSERT_TRUE(waitUntil(
            [&] {
                output += program.readAll();
                return output.contains("Native export smoke progress: 0.0%");
            },
            60000))
            << output.toStdString();
        ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        ASSERT_TRUE(program.waitForFinished(60000));
        output += program.readAll();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(program.exitCode(), 0);
        EXPECT_TRUE(output.contains("Native export smoke failed: the run was interrupted before the export ended."))
            << output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(media.file(QStringLiteral("out.mp4"))));
    }
}
