#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
