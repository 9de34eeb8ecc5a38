/*
 * Starts real child processes through the registry and checks how they are tracked, killed and
 * reported. Most tests run a fake ffmpeg whose exit code, sleep, log and pid files are set by
 * environment variables. start() answers a future with the shared QProcess, waitForExitCode()
 * follows that handle to its end, and the recorder given to the registry collects the failure
 * reports. The recorder is declared before the registry so that it outlives it. A killed child
 * answers -9, the negated SIGKILL, which tells a kill apart from an exit of its own.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "core/state_error.h"
#include "diagnostics/model/failure_errors.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "util/model/child_process.h"
#include "util/model/child_process_failure.h"
#include "util/model/subprocess_registry.h"
#include "support/process_support.h"
#include "support/manual_delays.h"
#include "fake_ffmpeg_options.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::fakeFfmpeg;
using orvelle::testing::fakeFfmpegOptions;
using orvelle::testing::ManualDelays;
using orvelle::testing::sleepingFakeFfmpeg;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

using Handle = std::shared_ptr<QProcess>;


}  // namespace

TEST(SubprocessRegistry, OnlyUnexpectedNonZeroExitsAreReportedUnderTheTagsOperation) {
    struct Case {
        SubprocessTag tag;
        int exitCode;
        bool reportFailure;
        std::optional<FailureOperation> reported;
    };
    // Three tags map to three different operations. The last two rows keep the export tag and
    // change one condition each: exit code 0 with reporting on, then exit code 4 with reporting
    // off.
    const std::vector<Case> cases = {
        {SubprocessTag::export_, 3, true, FailureOperation::childExport},
        {SubprocessTag::telemetry, 2, true, FailureOperation::childTelemetry},
        {SubprocessTag::waveform, 1, true, FailureOperation::childWaveform},
        {SubprocessTag::export_, 0, true, std::nullopt},
        {SubprocessTag::export_, 4, false, std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingCrashReporting reporting;
        SubprocessRegistry registry(reporting);
        const Handle process = awaitFuture(registry.start(
            fakeFfmpeg(), {}, c.tag,
            fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_EXIT_CODE"), QString::number(c.exitCode)}}, c.reportFailure)));
        // The child does not sleep, so it may have ended and left the registry before this line
        // runs. Either state is correct.
        EXPECT_TRUE(registry.isRegistered(process.get()) || process->state() == QProcess::NotRunning);
        QFuture<int> exit = waitForExitCode(process);
        // Starts as true, so it can turn false only if the continuation ran and found the process
        // gone from the registry.
        bool registeredWhenCallerSawExit = true;
        // The continuation runs in the registry's thread and may come after awaitFuture has
        // returned, hence the wait below. It stands for a caller reacting to the exit: by then the
        // process must be unregistered.
        exit.then(&registry, [&](int) { registeredWhenCallerSawExit = registry.isRegistered(process.get()); });
        EXPECT_EQ(awaitFuture(exit), c.exitCode);
        waitUntil([&] { return !registeredWhenCallerSawExit; }, 2000);
        EXPECT_FALSE(registeredWhenCallerSawExit);
        if (c.reported) {
            ASSERT_EQ(reporting.reports.size(), 1u) << c.exitCode;
            EXPECT_EQ(reporting.reports[0].operation, *c.reported);
            EXPECT_EQ(reporting.reports[0].exitCode, c.exitCode);
            EXPECT_THROW(std::rethrow_exception(reporting.reports[0].error), ChildProcessFailure);
        } else {
            EXPECT_TRUE(reporting.reports.empty()) << c.exitCode;
        }
    }
}

TEST(SubprocessRegistry, KillAllKillsOnlyTheTagsProcessesAndReportsNothing) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    // Two children share the export tag and one has another, so killAll must take more than the
    // first match and still stop at the tag.
    const Handle firstExport = awaitFuture(registry.start(fakeFfmpeg(), {}, SubprocessTag::export_, sleepingFakeFfmpeg()));
    const Handle secondExport = awaitFuture(registry.start(fakeFfmpeg(), {}, SubprocessTag::export_, sleepingFakeFfmpeg()));
    const Handle telemetry = awaitFuture(registry.start(fakeFfmpeg(), {}, SubprocessTag::telemetry, sleepingFakeFfmpeg()));

    awaitFuture(registry.killAll(SubprocessTag::waveform));  // no process has it: nothing happens
    EXPECT_TRUE(registry.isRegistered(firstExport.get()));
    EXPECT_EQ(firstExport->state(), QProcess::Running);

    awaitFuture(registry.killAll(SubprocessTag::export_));
    EXPECT_EQ(awaitFuture(waitForExitCode(firstExport)), -9);
    EXPECT_EQ(awaitFuture(waitForExitCode(secondExport)), -9);
    EXPECT_FALSE(registry.isRegistered(firstExport.get()));
    EXPECT_FALSE(registry.isRegistered(secondExport.get()));
    EXPECT_TRUE(registry.isRegistered(telemetry.get()));
    EXPECT_EQ(telemetry->state(), QProcess::Running);

    // The surviving child is killed by its handle, which covers the single kill and leaves nothing
    // running after the test.
    awaitFuture(registry.kill(telemetry.get()));
    EXPECT_EQ(awaitFuture(waitForExitCode(telemetry)), -9);
    // A report might still be queued; running the waiting events first keeps the empty check from
    // passing too early.
    orvelle::testing::drainEvents();
    EXPECT_TRUE(reporting.reports.empty());
}

TEST(SubprocessRegistry, AKillWhileTheStartIsUnderWayStillKillsTheChild) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    // No event runs between the start and the kill: the start's confirmation is still queued.
    QFuture<Handle> started = registry.start(fakeFfmpeg(), {}, SubprocessTag::export_, sleepingFakeFfmpeg());
    // The registry must know the child from the moment start() is called. If it were registered
    // only on confirmation, this kill would find nothing and the child would sleep on.
    QFuture<void> killed = registry.killAll(SubprocessTag::export_);
    // The start still succeeds and hands over its process; the caller learns of the kill from the
    // exit code.
    const Handle process = awaitFuture(started);
    awaitFuture(killed);
    EXPECT_EQ(awaitFuture(waitForExitCode(process)), -9);
    EXPECT_FALSE(registry.isRegistered(process.get()));
    orvelle::testing::drainEvents();
    EXPECT_TRUE(reporting.reports.empty());
}

TEST(SubprocessRegistry, TreeKillLeavesNoGrandchildAlive) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    TempFolder folder;
    const QString pidFile = folder.file(QStringLiteral("grandchild.pid"));
    // The child starts a grandchild and then sleeps 30 seconds, so both are alive when the kill is
    // made.
    const Handle process = awaitFuture(
        registry.start(fakeFfmpeg(), {}, SubprocessTag::telemetry,
                       fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_GRANDCHILD_PID_FILE"), pidFile},
                                        {QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QStringLiteral("30000")}})));
    // The start has been confirmed and nothing kills the child yet, so the pid must turn up.
    // Without it the later check would prove nothing.
    const pid_t grandchild = orvelle::testing::readPidFile(pidFile);
    ASSERT_GT(grandchild, 0);
    ASSERT_TRUE(orvelle::testing::processAlive(grandchild));

    awaitFuture(registry.kill(process.get()));
    EXPECT_EQ(process->state(), QProcess::NotRunning);  // the child has been reaped when kill answers
    // The registry reaps the child it started, but the grandchild is reaped elsewhere and may
    // linger for a moment, so this polls.
    EXPECT_TRUE(waitUntil([&] { return !orvelle::testing::processAlive(grandchild); }, 5000));
    EXPECT_TRUE(reporting.reports.empty());
}

// After unregister() the caller alone is responsible for the process, although it still runs.
TEST(SubprocessRegistry, AnUnregisteredProcessIsNeitherKilledNorReported) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    // The 300 ms sleep leaves time for both kills while the child is alive. Exit code 5 would be
    // reported for a registered child, so the empty reports show that the registry let go of it.
    const Handle process = awaitFuture(registry.start(
        fakeFfmpeg(), {}, SubprocessTag::export_,
        fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QStringLiteral("300")},
                         {QStringLiteral("FAKE_FFMPEG_EXIT_CODE"), QStringLiteral("5")}})));
    registry.unregister(process.get());
    awaitFuture(registry.kill(process.get()));
    awaitFuture(registry.killAll());
    // Code 5 and not -9: neither the kill by handle nor the one without a tag reached the child.
    EXPECT_EQ(awaitFuture(waitForExitCode(process)), 5);
    orvelle::testing::drainEvents();
    EXPECT_TRUE(reporting.reports.empty());
}

TEST(SubprocessRegistry, StartFailuresReachTheCallerAndRegisterNothing) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    TempFolder folder;
    // Written below as a valid script but without execute permission, so the start fails with
    // EACCES and not for its content.
    const QString notExecutable = folder.file(QStringLiteral("ffmpeg"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();

    // The expected values are the errno codes of the failed start: a missing folder and a name not
    // found in PATH both give ENOENT.
    const std::vector<std::pair<QString, int64_t>> cases = {
        {folder.file(QStringLiteral("missing/ffmpeg")), ENOENT},
        {notExecutable, EACCES},
        {QStringLiteral("orvelle-no-such-program"), ENOENT},
    };
    for (const auto& [program, osError] : cases) {
        QFuture<Handle> started = registry.start(program, {}, SubprocessTag::export_);
        try {
            // The start's future rethrows the failure here. Just ProcessStartError is caught, so
            // an error of another type fails the test.
            awaitFuture(started);
            ADD_FAILURE() << "started " << program.toStdString();
        } catch (const ProcessStartError& failure) {
            EXPECT_EQ(failure.osError(), osError) << program.toStdString();
            EXPECT_NE(std::string(failure.what()).find(program.toStdString()), std::string::npos);
        }
    }
    // With nothing registered this has no child to wait for and must still finish.
    awaitFuture(registry.killAll());
    EXPECT_TRUE(reporting.reports.empty());
}

TEST(SubprocessRegistry, ArgumentsEnvironmentAndWorkingFolderReachTheChildWithoutAShell) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    TempFolder folder;
    // A relative log name, resolved by the child: it ends up in the temporary folder only if the
    // working directory was applied.
    SubprocessStartOptions options = fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_LOG"), QStringLiteral("args.log")}});
    options.workingDirectory = folder.path();
    // The middle argument would run touch in a shell. The empty last one checks that empty
    // arguments are passed on and not dropped.
    const QStringList arguments = {QStringLiteral("-i"), QStringLiteral("a b;$(touch x).mp4"), QString()};
    const Handle process = awaitFuture(registry.start(fakeFfmpeg(), arguments, SubprocessTag::waveform, options));
    EXPECT_EQ(awaitFuture(waitForExitCode(process)), 0);

    QFile log(folder.file(QStringLiteral("args.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Three arguments give two tabs; the tab right before the newline is the empty third argument.
    EXPECT_EQ(log.readAll(), QByteArray("-i\ta b;$(touch x).mp4\t\n"));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("x"))));
}

// A child fed large frames gets a larger input pipe: 900 000 bytes all go into the pipe of a child
// that never reads them (the default 64 KiB pipe would keep all but 64 KiB waiting in QProcess).
TEST(SubprocessRegistry, AGrownInputPipeTakesAFrameTheChildHasNotReadYet) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    SubprocessStartOptions options;
    // 1 << 20 is 1 048 576 bytes, more than the 900 000 of the frame, so the whole frame fits
    // without a single read by the child.
    options.stdinPipeBytes = 1 << 20;
    // sleep never reads its standard input, so the pipe can be filled but is not emptied.
    const Handle process =
        awaitFuture(registry.start(QStringLiteral("sleep"), {QStringLiteral("60")}, SubprocessTag::export_, options));
    const QByteArray frame(900000, 'x');
    // write() just queues the bytes inside QProcess and so succeeds with any pipe size. The proof
    // is bytesToWrite() falling to 0, which happens as the event loop moves the bytes into the
    // pipe.
    ASSERT_EQ(process->write(frame), frame.size());
    EXPECT_TRUE(waitUntil([&] { return process->bytesToWrite() == 0; }));
    awaitFuture(registry.killAll());
    EXPECT_TRUE(reporting.reports.empty());
}

// The pause between the two kill passes is held by the test, so the state in the middle of a
// shutdown can be examined without racing a timer.
TEST(SubprocessRegistry, ShutdownKillsPausesKillsAgainAndThenRefusesStarts) {
    RecordingCrashReporting reporting;
    ManualDelays delay;
    SubprocessRegistry registry(reporting, delay.delay());
    const Handle running = awaitFuture(registry.start(fakeFfmpeg(), {}, SubprocessTag::export_, sleepingFakeFfmpeg()));

    // A child whose start completes while the shutdown runs.
    const Handle late = makeChildProcess();
    // Started directly, without the registry, since registry.start() would refuse it once the
    // shutdown has begun.
    late->setProgram(fakeFfmpeg());
    // setProcessEnvironment replaces the whole environment, so the inherited one is copied before
    // the sleep is added.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QStringLiteral("30000"));
    late->setProcessEnvironment(environment);
    late->start();
    ASSERT_TRUE(late->waitForStarted());

    QFuture<void> shutdown = registry.shutdown();
    EXPECT_TRUE(registry.isShuttingDown());
    // The first kill pass comes before the pause: this child is dead although the delay has not
    // been fired.
    EXPECT_EQ(awaitFuture(waitForExitCode(running)), -9);
    ASSERT_TRUE(waitUntil([&] { return !delay.pending.empty(); }));
    EXPECT_EQ(delay.pending.size(), 1u);
    // One pause of 300 is pending, and the shutdown stays unfinished until the test fires it.
    EXPECT_EQ(delay.count(300), 1);
    EXPECT_FALSE(shutdown.isFinished());

    // Registering during a shutdown does not add the process but kills it, so a child that started
    // too late does not survive.
    registry.registerProcess(late, SubprocessTag::export_);
    EXPECT_FALSE(registry.isRegistered(late.get()));
    EXPECT_EQ(awaitFuture(waitForExitCode(late)), -9);

    try {
        awaitFuture(registry.start(fakeFfmpeg(), {}, SubprocessTag::export_));
        ADD_FAILURE() << "a start during shutdown succeeded";
    } catch (const StateError& failure) {
        EXPECT_STREQ(failure.what(), "Cannot start subprocess while app is shutting down");
    }

    // Ends the pause; the shutdown can now make its second pass and finish.
    EXPECT_EQ(delay.fire(300), 1);
    awaitFuture(shutdown);
    EXPECT_TRUE(shutdown.isFinished());

    awaitFuture(registry.shutdown());  // a second shutdown only kills: no new pause
    EXPECT_TRUE(delay.pending.empty());
    EXPECT_TRUE(reporting.reports.empty());
}

// The hook must run while the registry still accepts work, and its failure must not keep the
// children from being killed.
TEST(SubprocessRegistry, ShutdownSubprocessesRunsTheHookFirstAndIgnoresItsFailure) {
    struct Case {
        const char* name;
        bool throwsAtOnce;
    };
    // A hook can fail in two ways: by throwing before it returns a future, or by returning a
    // future that holds the exception. Both must be ignored.
    for (const Case c : {Case{"throws", true}, Case{"fails later", false}}) {
        RecordingCrashReporting reporting;
        SubprocessRegistry registry(reporting);
        const Handle running = awaitFuture(registry.start(fakeFfmpeg(), {}, SubprocessTag::export_, sleepingFakeFfmpeg()));
        // Starts as true, so false afterwards shows both that the hook ran and that the shutdown
        // had not begun by then.
        bool shuttingDownDuringHook = true;
        QElapsedTimer elapsed;
        // No manual delay is given here, so the real 300 ms pause runs; the check for 290 allows a
        // little timer tolerance.
        elapsed.start();
        QFuture<void> done = shutdownSubprocesses(registry, [&]() -> QFuture<void> {
            shuttingDownDuringHook = registry.isShuttingDown();
            if (c.throwsAtOnce) {
                throw std::runtime_error("cancel failed");
            }
            return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("cancel failed")));
        });
        awaitFuture(done);
        EXPECT_FALSE(shuttingDownDuringHook) << c.name;
        EXPECT_TRUE(registry.isShuttingDown()) << c.name;
        EXPECT_GE(elapsed.elapsed(), 290) << c.name;  // the pause between the two kill passes
        EXPECT_EQ(awaitFuture(waitForExitCode(running)), -9) << c.name;
    }
}
