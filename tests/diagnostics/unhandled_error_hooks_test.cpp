#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "channels/event_error_handler.h"
#include "core/file_system_error.h"
#include "core/json_text.h"
#include "diagnostics/crash_reporting_fixtures.h"
#include "support/process_support.h"
#include "support/test_paths.h"

using orvelle::testing::ReportingRig;

namespace {

std::vector<orvelle::Json> queuedEvents(const QString& folder) {
    std::vector<orvelle::Json> events;
    const QDir queue(folder + QStringLiteral("/diagnostic-queue"));
    for (const QString& name : queue.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(queue.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            events.push_back(orvelle::parseJsonText(file.readAll().toStdString()));
        }
    }
    return events;
}

void expectUnhandledReport(const orvelle::Json& event) {
    const orvelle::Json& value = event["exception"]["values"][0];
    EXPECT_EQ(value["type"], "orvelle::FileSystemError");
    EXPECT_EQ(value["mechanism"]["type"], "ui_framework");
    EXPECT_EQ(value["mechanism"]["handled"], false);
    EXPECT_EQ(event["tags"]["os_error_code"], "13");
    EXPECT_FALSE(event["tags"].contains("failure_operation"));
    EXPECT_EQ(event.dump().find("/home/someone"), std::string::npos);
}

}  // namespace

// The program's own application object catches what an event handler lets escape: reported,
// and the loop goes on. An exception nobody catches is reported before the process ends.
TEST(UnhandledErrorHooks, escapedErrorsOfARealProgramAreReported) {
    for (const char* mode : {"event", "uncaught"}) {
        SCOPED_TRACE(mode);
        orvelle::testing::TempFolder folder;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(orvelle::testing::builtProgram(QStringLiteral("unhandled_error_child")),
                    {folder.path(), QString::fromLatin1(mode)});
        ASSERT_TRUE(child.waitForFinished(-1));
        if (std::string(mode) == "event") {
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0);
        } else {
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);  // the previous handler still ends it
        }
        const auto events = queuedEvents(folder.path());
        ASSERT_EQ(events.size(), 1u);
        expectUnhandledReport(events[0]);
    }
}

// Switching reporting off takes the event hook back only while it is still the installed one:
// a handler installed after it stays.
TEST(UnhandledErrorHooks, uninstallingLeavesALaterHandlerAlone) {
    ReportingRig rig;
    orvelle::testing::awaitFuture(rig.reporting->initialize());
    ASSERT_TRUE(rig.reporting->started());
    const auto ours = orvelle::channels::eventErrorHandler();
    ASSERT_TRUE(ours);
    orvelle::channels::handleEventError(
        std::make_exception_ptr(orvelle::FileSystemError("escaped", "/home/someone/file", 13)));
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.server.requestCount() == 1 && rig.settled(); }));
    expectUnhandledReport(rig.receivedEvents().at(0));

    int laterCalls = 0;
    const auto later = std::make_shared<const orvelle::channels::EventErrorHandler>(
        [&](std::exception_ptr) { ++laterCalls; });
    const auto replaced = orvelle::channels::exchangeEventErrorHandler(later);
    EXPECT_EQ(replaced, ours);
    orvelle::testing::awaitFuture(rig.reporting->setEnabled(false));
    EXPECT_EQ(orvelle::channels::eventErrorHandler(), later);
    orvelle::channels::exchangeEventErrorHandler(nullptr);

    // Back on, the hooks are installed again; off, the slot is as it was before them.
    orvelle::testing::awaitFuture(rig.reporting->setEnabled(true));
    EXPECT_TRUE(orvelle::channels::eventErrorHandler());
    orvelle::testing::awaitFuture(rig.reporting->setEnabled(false));
    EXPECT_FALSE(orvelle::channels::eventErrorHandler());
    EXPECT_EQ(laterCalls, 0);
}
