#pragma once

#include <QFuture>
#include <QProcess>
#include <QStringList>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "diagnostics/model/crash_reporting.h"
#include "support/event_loop.h"

namespace orvelle::testing {

// Where a search for a free X display number starts: apart for each test process, so X servers
// that several tests start at the same moment do not all try the same number.
int firstFreeDisplayToTry();

// Starts the shell script `script` under a new X server of its own (xvfb-run, a 1920x1080 screen,
// the xcb platform), with `arguments` as its $1, $2, ...; its error output goes to the test's.
void startScriptUnderX(QProcess& run, const char* script, const QStringList& arguments);

// What awaitFuture throws when the future did not finish in time. Deliberately not derived from
// std::exception, so an EXPECT_THROW for the export's own failures cannot mistake it for one.
struct AwaitTimedOut {
    int timeoutMs;
};

// Crash reporting that keeps what it was asked to report.
class RecordingCrashReporting : public CrashReporting {
public:
    struct Report {
        std::exception_ptr error;
        FailureOperation operation;
        std::optional<int64_t> exitCode;
        FailureTags contextTags;
    };

    void captureFailure(std::exception_ptr error, const std::string&, FailureOperation operation,
                        const FailureTags& contextTags, std::optional<int64_t>,
                        std::optional<int64_t> exitCode) override {
        reports.push_back({error, operation, exitCode, contextTags});
    }

    std::vector<Report> reports;
};

// Runs the event loop until `future` finishes and answers its value (or throws its failure).
// After `timeoutMs` without an end it throws AwaitTimedOut, which fails the test, instead of
// blocking on a future that may never finish.
template <typename T>
T awaitFuture(QFuture<T> future, int timeoutMs = 15000) {
    if (!waitUntil([&] { return future.isFinished(); }, timeoutMs)) {
        throw AwaitTimedOut{timeoutMs};
    }
    if constexpr (std::is_void_v<T>) {
        future.waitForFinished();
    } else {
        return future.result();
    }
}

// True while `pid` names a process that has not ended (a zombie counts as ended).
bool processAlive(pid_t pid);

// The children of this process that have not ended and run the program named `name` (as the
// kernel shortens it: at most 15 characters).
std::vector<pid_t> liveChildProcesses(const std::string& name);

// The pid a fake_ffmpeg run wrote to `file`, once the file exists (0 after `timeoutMs`).
pid_t readPidFile(const QString& file, int timeoutMs = 10000);

}  // namespace orvelle::testing
