// Children launched through the registry: forked on its launcher thread, never on the UI thread,
// and held to the registry's rules (tags, kills, shutdown, failure reports).
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "core/state_error.h"
#include "diagnostics/model/failure_errors.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "fake_ffmpeg_options.h"
#include "util/model/child_process_failure.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::fakeFfmpeg;
using orvelle::testing::fakeFfmpegOptions;
using orvelle::testing::sleepingFakeFfmpeg;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::TempFolder;
using orvelle::testing::waitUntil;

namespace {

// The threads that forked, as the registry reports them.
struct LaunchForkThreads {
    // The direct connection runs the lambda on whichever thread emits childForking, so
    // currentThread() is the forking thread itself. A queued connection would run it on the
    // registry's thread and hide where the fork happened. The lambda holds this, so the object
    // must stay alive while launches can still fork.
    explicit LaunchForkThreads(SubprocessRegistry& registry) {
        QObject::connect(
            &registry, &SubprocessRegistry::childForking, &registry,
            [this] {
                // The launcher thread appends here while the test thread may be reading through
                // seen().
                const std::lock_guard lock(mutex);
                threads.push_back(QThread::currentThread());
            },
            Qt::DirectConnection);
    }
    // Answers a copy taken under the lock, so a test can index or iterate over it while further
    // forks are being recorded.
    std::vector<QThread*> seen() {
        const std::lock_guard lock(mutex);
        return threads;
    }
    std::mutex mutex;
    std::vector<QThread*> threads;
};

// What a launch ended with: its exit code, or the error it failed with.
struct LaunchResult {
    // Empty when the launch failed; error is then set. After an exit it is the other way round.
    std::optional<int> exitCode;
    std::exception_ptr error;
};

// Turns the launch's future into a value, so a test can accept either ending. Whatever awaitFuture
// throws is kept unsorted in error, and the caller rethrows it to check its type.
LaunchResult launchResultOf(const SubprocessRegistry::Launched& launched) {
    try {
        return {awaitFuture(launched.exitCode, 15000), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

}  // namespace

// Each case gets its own registry and recorder, so the single fork and the report count belong to
// that case's one child.
TEST(SubprocessLaunch, ForksOffTheUiThreadAndReportsOnlyUnexpectedExitsUnderTheTag) {
    struct Case {
        SubprocessTag tag;
        int exitCode;
        bool reportFailure;
        std::optional<FailureOperation> reported;
    };
    // Telemetry has an operation of its own, while filmstrip exits are reported as childOther.
    // Exit code 0 is no failure even with reporting on, and exit code 4 stays unreported because
    // its options turn reporting off.
    const std::vector<Case> cases = {
        {SubprocessTag::telemetry, 2, true, FailureOperation::childTelemetry},
        {SubprocessTag::filmstrip, 3, true, FailureOperation::childOther},
        {SubprocessTag::filmstrip, 0, true, std::nullopt},
        {SubprocessTag::filmstrip, 4, false, std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingCrashReporting reporting;
        SubprocessRegistry registry(reporting);
        LaunchForkThreads forks(registry);
        TempFolder folder;
        // The 200 ms sleep keeps the child from ending before the first isRegistered check. The
        // log name is relative, so the log is found in the folder below only if the working
        // directory reached the child.
        SubprocessStartOptions options =
            fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_EXIT_CODE"), QString::number(c.exitCode)},
                         {QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QStringLiteral("200")},
                         {QStringLiteral("FAKE_FFMPEG_LOG"), QStringLiteral("args.log")}},
                        c.reportFailure);
        options.workingDirectory = folder.path();
        // A shell would split this name at the space and the semicolon and run touch, leaving a
        // file x in the working folder. Both the log and the missing x are checked below.
        const QStringList arguments = {QStringLiteral("-i"), QStringLiteral("a b;$(touch x).mp4")};
        const SubprocessRegistry::Launched launched = registry.launch(fakeFfmpeg(), arguments, c.tag, options);
        EXPECT_TRUE(registry.isRegistered(launched.id));
        EXPECT_EQ(awaitFuture(launched.exitCode, 15000), c.exitCode);
        // The id must already be gone when the exit code is answered, so a caller that sees the
        // exit never finds the child still registered.
        EXPECT_FALSE(registry.isRegistered(launched.id));

        // An assertion, because the next line indexes the first entry.
        ASSERT_EQ(forks.seen().size(), 1u);
        EXPECT_NE(forks.seen()[0], QThread::currentThread()) << "forked on the UI thread";
        // The arguments, environment and working folder reach the child without a shell.
        QFile log(folder.file(QStringLiteral("args.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        // The fake writes its arguments joined by tabs and ends with a newline: two arguments give
        // one tab, and the space inside the second one survives.
        EXPECT_EQ(log.readAll(), QByteArray("-i\ta b;$(touch x).mp4\n"));
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("x"))));
        if (c.reported) {
            ASSERT_EQ(reporting.reports.size(), 1u) << c.exitCode;
            EXPECT_EQ(reporting.reports[0].operation, *c.reported);
            EXPECT_EQ(reporting.reports[0].exitCode, c.exitCode);
            // The report carries the failure as an exception pointer, so its type shows only when
            // it is rethrown.
            EXPECT_THROW(std::rethrow_exception(reporting.reports[0].error), ChildProcessFailure);
        } else {
            EXPECT_TRUE(reporting.reports.empty()) << c.exitCode;
        }
    }
}

// launch() itself returns normally for a program that cannot start; the failure comes through the
// exitCode future, which is why the call stands outside the try block.
TEST(SubprocessLaunch, AFailedStartReachesTheCallerWithItsErrorAndRecordsNothing) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    TempFolder folder;
    // QFile creates the file without execute permission. Its content is a valid script, so the
    // missing permission is the one reason it cannot start.
    const QString notExecutable = folder.file(QStringLiteral("ffmpeg"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    // The first path lies in a folder that does not exist, the second file exists but may not be
    // executed, and the third is a bare name looked up in PATH without a match.
    const std::vector<std::pair<QString, int64_t>> cases = {
        {folder.file(QStringLiteral("missing/ffmpeg")), ENOENT},
        {notExecutable, EACCES},
        {QStringLiteral("orvelle-no-such-program"), ENOENT},
    };
    for (const auto& [program, osError] : cases) {
        const SubprocessRegistry::Launched launched = registry.launch(program, {}, SubprocessTag::filmstrip);
        const LaunchResult outcome = launchResultOf(launched);
        ASSERT_FALSE(outcome.exitCode) << program.toStdString();
        try {
            std::rethrow_exception(outcome.error);
        } catch (const ProcessStartError& failure) {
            EXPECT_EQ(failure.osError(), osError) << program.toStdString();
            EXPECT_NE(std::string(failure.what()).find(program.toStdString()), std::string::npos);
        } catch (...) {
            // Any other error type fails this case without ending the loop, so the remaining
            // programs are still tried.
            ADD_FAILURE() << "not a start failure: " << program.toStdString();
        }
        EXPECT_FALSE(registry.isRegistered(launched.id));
    }
    EXPECT_TRUE(reporting.reports.empty());
}

// Two children with different tags run side by side, so a kill by tag can be seen to take one and
// spare the other.
TEST(SubprocessLaunch, KillsTakeTheLaunchedChildWithItsTreeAndOnlyThoseOfTheTag) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    TempFolder folder;
    const QString grandchildFile = folder.file(QStringLiteral("grandchild.pid"));
    // The 30 second sleep outlasts the waits in this test, so the child ends by the kill and not
    // by itself. It also starts a grandchild, whose pid goes to the file.
    const SubprocessRegistry::Launched filmstrip =
        registry.launch(fakeFfmpeg(), {}, SubprocessTag::filmstrip,
                        fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QStringLiteral("30000")},
                                     {QStringLiteral("FAKE_FFMPEG_GRANDCHILD_PID_FILE"), grandchildFile}}));
    const SubprocessRegistry::Launched media =
        registry.launch(fakeFfmpeg(), {}, SubprocessTag::media,
                        sleepingFakeFfmpeg());
    // The kill is asked for before the launcher has necessarily forked: it still takes the child.
    awaitFuture(registry.killAll(SubprocessTag::filmstrip));
    EXPECT_FALSE(registry.isRegistered(filmstrip.id));
    EXPECT_TRUE(registry.isRegistered(media.id));
    // A child ended by a signal answers the negated signal number: SIGKILL is 9, hence -9.
    EXPECT_EQ(awaitFuture(filmstrip.exitCode), -9);
    // The kill can land before the child has started its grandchild or written the pid, so a
    // missing pid is accepted and the check below is skipped.
    const pid_t grandchild = orvelle::testing::readPidFile(grandchildFile, 2000);
    if (grandchild > 0) {
        // The grandchild is not a direct child of this process, so nothing here waits for its end;
        // it has to be polled.
        EXPECT_TRUE(waitUntil([&] { return !orvelle::testing::processAlive(grandchild); }, 5000));
    }
    EXPECT_FALSE(media.exitCode.isFinished());

    awaitFuture(registry.kill(media.id));
    EXPECT_EQ(awaitFuture(media.exitCode), -9);
    EXPECT_TRUE(orvelle::testing::liveChildProcesses("fake_ffmpeg").empty());
    // Both children ended with a non-zero code, but by a requested kill, which is not an
    // unexpected exit.
    EXPECT_TRUE(reporting.reports.empty());
}

// Which launches win the race differs from run to run, so the test checks what holds for both
// endings instead of a fixed number of forks.
TEST(SubprocessLaunch, AShutdownWithLaunchesInFlightLeavesNoChildAndRefusesLaterOnes) {
    RecordingCrashReporting reporting;
    SubprocessRegistry registry(reporting);
    LaunchForkThreads forks(registry);
    TempFolder folder;
    // Launches whose forks race the shutdown: each is either refused or killed, never left.
    std::vector<SubprocessRegistry::Launched> launches;
    for (int i = 0; i < 12; ++i) {
        launches.push_back(registry.launch(
            fakeFfmpeg(), {}, SubprocessTag::filmstrip,
            fakeFfmpegOptions({{QStringLiteral("FAKE_FFMPEG_SLEEP_MS"), QStringLiteral("30000")},
                         {QStringLiteral("FAKE_FFMPEG_PID_FILE"), folder.file(QStringLiteral("%1.pid").arg(i))}})));
    }
    // Let a few of them fork before the shutdown begins.
    waitUntil([&] { return forks.seen().size() >= 3; }, 5000);
    // The shutting-down state must be set when shutdown() returns, before its future finishes;
    // otherwise a launch made in between could slip through.
    QFuture<void> shutdown = registry.shutdown();
    EXPECT_TRUE(registry.isShuttingDown());
    awaitFuture(shutdown, 15000);

    for (std::size_t i = 0; i < launches.size(); ++i) {
        const LaunchResult outcome = launchResultOf(launches[i]);
        // An exit code means the child did fork, and with a 30 second sleep it can end this early
        // only by the kill. No exit code means the launch was refused with a StateError.
        if (outcome.exitCode) {
            EXPECT_EQ(*outcome.exitCode, -9) << i;
        } else {
            EXPECT_THROW(std::rethrow_exception(outcome.error), StateError) << i;
        }
        EXPECT_FALSE(registry.isRegistered(launches[i].id));
    }
    EXPECT_TRUE(orvelle::testing::liveChildProcesses("fake_ffmpeg").empty());

    // The shutdown has finished, so the number of forks is settled. The late launch must leave it
    // unchanged, which shows it was refused before forking and not killed afterwards.
    const std::size_t forked = forks.seen().size();
    const SubprocessRegistry::Launched late = registry.launch(fakeFfmpeg(), {}, SubprocessTag::filmstrip);
    try {
        awaitFuture(late.exitCode);
        ADD_FAILURE() << "a launch during shutdown ran";
    } catch (const StateError& failure) {
        EXPECT_STREQ(failure.what(), "Cannot start subprocess while app is shutting down");
    }
    EXPECT_EQ(forks.seen().size(), forked);
    for (QThread* thread : forks.seen()) EXPECT_NE(thread, QThread::currentThread());
    EXPECT_TRUE(reporting.reports.empty());
}

// The inner scope destroys the registry while its child still sleeps, with no kill or shutdown
// called first.
TEST(SubprocessLaunch, ARegistryThatGoesTakesItsLaunchedChildrenWithIt) {
    TempFolder folder;
    {
        RecordingCrashReporting reporting;
        SubprocessRegistry registry(reporting);
        const SubprocessRegistry::Launched launched =
            registry.launch(fakeFfmpeg(), {}, SubprocessTag::filmstrip,
                            sleepingFakeFfmpeg());
        // Without this wait the final check could pass simply because the child had not been
        // forked yet.
        ASSERT_TRUE(waitUntil([] { return !orvelle::testing::liveChildProcesses("fake_ffmpeg").empty(); }));
    }
    EXPECT_TRUE(waitUntil([] { return orvelle::testing::liveChildProcesses("fake_ffmpeg").empty(); }, 5000));
}
