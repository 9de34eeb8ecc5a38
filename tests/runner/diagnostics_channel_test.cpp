#include <gtest/gtest.h>

#include <QDir>
#include <QObject>

#include "main/diagnostics_channel.h"
#include "main/native_crash_capture.h"
#include "runner/application_side.h"
#include "support/test_folders.h"

using namespace orvelle::channels;
using orvelle::runner::DiagnosticsChannel;
using orvelle::runner::nativeCrashCaptureInstalled;

namespace {

// The application's side of the channel, played by the test. Capture is always stopped again, so
// the test program's own signal handling is left as it was.
struct DiagnosticsChannelTest : ::testing::Test {
    QObject uiContext;
    orvelle::testing::ApplicationSide application{&uiContext, "orvelle/diagnostics"};
    DiagnosticsChannel diagnostics{application.messenger};
    orvelle::testing::TempFolder folder;

    ~DiagnosticsChannelTest() override { orvelle::runner::stopNativeCrashCapture(); }

    MethodReply call(const std::string& method, EncodableValue arguments = {}) {
        return application.call(method, std::move(arguments));
    }

    EncodableMap startArguments(std::string directory, std::string release = "orvelle@0.1.0+0",
                                std::string environment = "prod") {
        return {{"directory", std::move(directory)},
                {"release", std::move(release)},
                {"environment", std::move(environment)}};
    }
};

bool isBool(const MethodReply& reply, bool expected) {
    const bool* value = reply.value.getIf<bool>();
    return reply.kind == MethodReply::Kind::success && value && *value == expected;
}

}  // namespace

TEST_F(DiagnosticsChannelTest, StartInstallsCaptureOnceAndStopRemovesIt) {
    const std::string directory = folder.stdPath(QStringLiteral("native-diagnostics"));
    EXPECT_TRUE(isBool(call("start", startArguments(directory, "orvelle@0.1.0+0", std::string(31, 'e'))), true));
    EXPECT_TRUE(nativeCrashCaptureInstalled());
    EXPECT_TRUE(QDir(QString::fromStdString(directory)).exists());

    // Installed already: true, whatever the new arguments (even ones that would fail).
    EXPECT_TRUE(isBool(call("start", startArguments("", "", std::string(40, 'e'))), true));

    const MethodReply stopped = call("stop", EncodableValue(int32_t{1}));
    EXPECT_EQ(stopped.kind, MethodReply::Kind::success);
    EXPECT_TRUE(stopped.value.isNull());
    EXPECT_FALSE(nativeCrashCaptureInstalled());
    EXPECT_EQ(call("stop").kind, MethodReply::Kind::success);  // stopping twice is fine
}

TEST_F(DiagnosticsChannelTest, StartRejectsTextsOverTheirLimits) {
    const std::string directory = folder.stdPath(QStringLiteral("native-diagnostics"));
    struct Case {
        EncodableValue arguments;
        bool installs;
    };
    const Case cases[] = {
        {startArguments(directory, "r", std::string(32, 'e')), false},
        {startArguments(directory, std::string(128, 'r'), "prod"), false},
        {startArguments(directory, std::string(127, 'r'), "prod"), true},
        {startArguments("/" + std::string(32000, 'd'), "r", "prod"), false},
        // At the limit capture proceeds, though no folder that long can be made.
        {startArguments("/" + std::string(31999, 'd'), "r", "prod"), true},
        // Without a folder there is nowhere to write a record.
        {EncodableMap{{"directory", int32_t{3}}}, false},
        {startArguments("\xff/native"), false},
        // Missing or malformed release and environment are only empty.
        {EncodableMap{{"directory", directory}}, true},
        {startArguments(directory, "\xc3", "\xff"), true},
    };
    for (const Case& item : cases) {
        EXPECT_TRUE(isBool(call("start", item.arguments), item.installs));
        EXPECT_EQ(nativeCrashCaptureInstalled(), item.installs);
        call("stop");
    }
}

TEST_F(DiagnosticsChannelTest, OtherCallsAreNotImplemented) {
    EXPECT_EQ(call("start", EncodableList{EncodableValue(folder.stdPath())}).kind, MethodReply::Kind::notImplemented);
    EXPECT_EQ(call("start").kind, MethodReply::Kind::notImplemented);
    EXPECT_EQ(call("restart", EncodableMap{}).kind, MethodReply::Kind::notImplemented);
    EXPECT_FALSE(nativeCrashCaptureInstalled());
}
