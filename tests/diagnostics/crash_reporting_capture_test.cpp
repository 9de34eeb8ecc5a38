#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <set>
#include <string>

#include "core/file_system_error.h"
#include "core/work_cancelled.h"
#include "diagnostics/crash_reporting_fixtures.h"
#include "support/process_support.h"

using orvelle::FailureOperation;
using orvelle::testing::ReportingRig;

namespace {

// Starts reporting in `rig` and waits for its first upload pass to end.
void startReporting(ReportingRig& rig) {
    orvelle::testing::awaitFuture(rig.reporting->initialize());
    ASSERT_TRUE(rig.reporting->started());
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.settled(); }));
}

std::exception_ptr diskError(int64_t osError = 28) {
    return std::make_exception_ptr(orvelle::FileSystemError("disk full under /home/someone", "/home/someone/x", osError));
}

// Captures, then waits until the capture has reached the service or been dropped.
void captureAndSettle(ReportingRig& rig, std::exception_ptr error, const orvelle::FailureTags& tags = {}) {
    rig.reporting->captureFailure(std::move(error), std::string(), FailureOperation::projectSave, tags);
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.settled(); }));
}

orvelle::FailureTags clipCount(int count) {
    return {{"video_clip_count", std::to_string(count)}};
}

}  // namespace

// A caught failure reaches the service as one sanitised event: its operation and classification
// as tags, the process's memory, the stack of the catch, and no message or path.
TEST(CrashReportingCapture, aCaughtFailureReachesTheServiceSanitised) {
    ReportingRig rig;
    startReporting(rig);
    auto endExport = rig.reporting->beginActivity(orvelle::DiagnosticActivity::export_);
    captureAndSettle(rig, diskError(), clipCount(3));
    endExport();

    const auto events = rig.receivedEvents();
    ASSERT_EQ(events.size(), 1u);
    const orvelle::Json& event = events[0];
    const orvelle::Json& tags = event["tags"];
    EXPECT_EQ(tags["failure_operation"], "projectSave");
    EXPECT_EQ(tags["failure_reason"], "fileSystemFailed");
    EXPECT_EQ(tags["os_error_code"], "28");
    EXPECT_EQ(tags["video_clip_count"], "3");
    EXPECT_EQ(tags["active_activity"], "export");
    EXPECT_EQ(tags["capture_layer"], "application");
    EXPECT_TRUE(tags.contains("process_rss_mb"));
    EXPECT_EQ(event["release"].get<std::string>().rfind("orvelle@", 0), 0u);
    const orvelle::Json& value = event["exception"]["values"][0];
    EXPECT_EQ(value["type"], "orvelle::FileSystemError");
    EXPECT_EQ(value["value"], "A file system operation failed; see the OS error code.");
    EXPECT_EQ(value["mechanism"]["type"], "operation");
    EXPECT_FALSE(value["stacktrace"]["frames"].empty());
    EXPECT_EQ(event.dump().find("/home/someone"), std::string::npos);
}

// The per-process limits: one error object is one report, five of a kind at most, fifty in all,
// and the eleventh capture while ten are in flight is dropped without counting.
TEST(CrashReportingCapture, limitsHoldPerErrorPerKindAndPerProcess) {
    ReportingRig rig;
    startReporting(rig);

    const std::exception_ptr same = diskError();
    rig.reporting->captureFailure(same, std::string(), FailureOperation::projectSave);
    captureAndSettle(rig, same);
    EXPECT_EQ(rig.server.requestCount(), 1u) << "the same error object reported twice";

    for (int index = 0; index < 6; ++index) {
        captureAndSettle(rig, diskError(), clipCount(7));
    }
    EXPECT_EQ(rig.server.requestCount(), 6u) << "six of one kind: five sent";

    // Fifteen distinct captures at once: ten are in flight, five are dropped and count nowhere.
    for (int index = 0; index < 15; ++index) {
        rig.reporting->captureFailure(diskError(), std::string(), FailureOperation::projectSave, clipCount(100 + index));
    }
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.settled(); }));
    EXPECT_EQ(rig.server.requestCount(), 16u);

    for (int index = 0; index < 34; ++index) {
        captureAndSettle(rig, diskError(), clipCount(200 + index));
    }
    EXPECT_EQ(rig.server.requestCount(), 50u);
    captureAndSettle(rig, diskError(), clipCount(999));
    EXPECT_EQ(rig.server.requestCount(), 50u) << "the 51st event of a run";
}

// Cancellations, and every capture made before reporting started, are not reported.
TEST(CrashReportingCapture, cancellationsAndEarlyCapturesAreIgnored) {
    ReportingRig rig;
    rig.reporting->captureFailure(diskError(), std::string(), FailureOperation::projectSave);
    startReporting(rig);
    captureAndSettle(rig, std::make_exception_ptr(orvelle::WorkCancelled()));
    EXPECT_EQ(rig.server.requestCount(), 0u);
    EXPECT_EQ(rig.reporting->transport()->queue().pendingFiles().size(), 0u);
}

// The card's test report: its id once queued, the "not sent" text once it is dropped (the sixth
// of its kind), and nothing at all while reporting is off.
TEST(CrashReportingCapture, testReportTellsWhatHappened) {
    ReportingRig rig;
    orvelle::testing::awaitFuture(rig.reporting->sendTestReport());
    EXPECT_FALSE(rig.reporting->statusMessage().has_value()) << "not started";

    startReporting(rig);
    // Six presses of the button: five of a kind are sent, the sixth is dropped as a duplicate.
    std::vector<QString> statuses;
    for (int index = 0; index < 6; ++index) {
        orvelle::testing::awaitFuture(rig.reporting->sendTestReport());
        statuses.push_back(rig.reporting->statusMessage().value_or(QString()));
    }
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.settled(); }));
    const auto events = rig.receivedEvents();
    ASSERT_EQ(events.size(), 5u);
    std::set<std::string> sentIds;
    for (const orvelle::Json& event : events) {
        sentIds.insert(event["event_id"].get<std::string>());
        EXPECT_EQ(event["exception"]["values"][0]["value"], "[message omitted for privacy]");
    }
    for (int index = 0; index < 5; ++index) {
        const QString& status = statuses[index];
        EXPECT_TRUE(status.startsWith(QStringLiteral("Report ID: "))) << status.toStdString();
        EXPECT_TRUE(status.endsWith(QStringLiteral(". Saved for delivery; check Sentry to confirm receipt.")));
        EXPECT_TRUE(sentIds.count(status.mid(11, 32).toStdString()));
    }
    EXPECT_EQ(statuses[5], QStringLiteral("Report was not sent. Check your connection or try after restarting."));
    EXPECT_FALSE(rig.reporting->busy());
}

// A stalled UI thread reaches the service as one stall report with the context of the answer
// before the stall. The stall has no stack of its own: the report carries none, rather than the
// stack of the handler that noticed the late answer.
TEST(CrashReportingCapture, aUiStallIsReportedWithItsContextAndNoStack) {
    orvelle::CrashReportingOptions options;
    // Short thresholds, so the test blocks its UI thread for a fraction of a second; the gap
    // stays long, so a loaded machine that delays the watcher's ticks does not discard the ping.
    options.watcher = {.tickMs = 20, .gapMs = 5000, .stallMs = 300, .hangMs = 60000};
    ReportingRig rig(std::move(options));
    const int owner = 0;
    rig.reporting->setDiagnosticContextProvider(&owner, [] {
        return orvelle::CrashReporting::DiagnosticContext{{"playback_state", "playing"}, {"video_clip_count", "2"}};
    });
    startReporting(rig);
    rig.reporting->onFirstFrame();
    ASSERT_NE(rig.reporting->monitor(), nullptr);
    // Two answers, so the watcher knows the context before the stall.
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.reporting->monitor()->pingsAnswered() >= 2; }));

    QElapsedTimer blocked;
    blocked.start();
    while (blocked.elapsed() < 1000) {
    }
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.server.requestCount() >= 1 && rig.settled(); }));

    // A loaded machine may slow the UI thread past the short threshold once more: every report
    // is a stall, and the block's is among them.
    const auto events = rig.receivedEvents();
    ASSERT_FALSE(events.empty());
    bool blockReported = false;
    for (const orvelle::Json& event : events) {
        const orvelle::Json& tags = event["tags"];
        EXPECT_EQ(tags["failure_operation"], "uiUnresponsive");
        EXPECT_EQ(tags["playback_state"], "playing");
        EXPECT_EQ(tags["video_clip_count"], "2");
        blockReported = blockReported || std::stoll(tags["stall_duration_ms"].get<std::string>()) >= 500;
        const orvelle::Json& value = event["exception"]["values"][0];
        EXPECT_EQ(value["type"], "orvelle::UiUnresponsive");
        EXPECT_EQ(value["mechanism"]["type"], "operation");
        EXPECT_TRUE(value.value("stacktrace", orvelle::Json::object()).value("frames", orvelle::Json::array()).empty())
            << value.dump();
    }
    EXPECT_TRUE(blockReported);
}
