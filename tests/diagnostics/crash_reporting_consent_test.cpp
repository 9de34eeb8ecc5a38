#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "diagnostics/crash_reporting_fixtures.h"
#include "diagnostics/model/crash_reporting_files.h"
#include "support/process_support.h"

using orvelle::testing::ReportingRig;
using orvelle::testing::writeTextFile;

namespace {

struct ConsentCase {
    const char* name;
    // Prepares the consent path in the rig's folder.
    std::function<void(ReportingRig&)> prepare;
    bool enabled;
};

void leaveQueuedWork(ReportingRig& rig) {
    writeTextFile(rig.path(QStringLiteral("diagnostic-queue/0123456789abcdef0123456789abcdef.json")),
                  R"({"event_id":"0123456789abcdef0123456789abcdef"})");
    writeTextFile(rig.path(QStringLiteral("native-crash-checkpoint.json")), R"({"version":1,"since":"2026-12-01T00:00:00.000Z"})");
}

}  // namespace

// What the stored consent makes of a start: reporting on (and started, with native capture armed)
// or off with its queue, checkpoint and native folder gone.
TEST(CrashReportingConsent, storedConsentDecidesTheStart) {
    const std::vector<ConsentCase> cases{
        {"missing file", [](ReportingRig&) {}, true},
        {"missing folder",
         [](ReportingRig& rig) {
             // The folder of the consent file does not exist: reporting is on, as at a first start.
             rig.reporting = std::make_unique<orvelle::CrashReporting>([&] {
                 orvelle::CrashReportingOptions options;
                 options.reportingFolder = rig.path(QStringLiteral("not/there"));
                 options.messenger = &rig.channels.messenger;
                 return options;
             }());
         },
         true},
        {"switched off",
         [](ReportingRig& rig) {
             writeTextFile(rig.path(QStringLiteral("crash-reporting.json")), R"({"version":1,"enabled":false})");
         },
         false},
        {"version 2",
         [](ReportingRig& rig) {
             writeTextFile(rig.path(QStringLiteral("crash-reporting.json")), R"({"version":2,"enabled":true})");
         },
         false},
        {"enabled as text",
         [](ReportingRig& rig) {
             writeTextFile(rig.path(QStringLiteral("crash-reporting.json")), R"({"version":1,"enabled":"yes"})");
         },
         false},
        {"unreadable (a folder in its place)",
         [](ReportingRig& rig) { QDir().mkpath(rig.path(QStringLiteral("crash-reporting.json"))); }, false},
    };
    for (const ConsentCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ReportingRig rig;
        leaveQueuedWork(rig);
        testCase.prepare(rig);
        orvelle::testing::awaitFuture(rig.reporting->initialize());

        EXPECT_EQ(rig.reporting->enabled(), testCase.enabled);
        EXPECT_EQ(rig.reporting->started(), testCase.enabled);
        const QString folder = rig.reporting->reportingFolder();
        // Off: what was queued is purged and the checkpoint deleted; on: both stay.
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/native-crash-checkpoint.json")),
                  testCase.enabled && folder == rig.folder.path());
        EXPECT_EQ(rig.native.calls("start").size(), testCase.enabled ? 1u : 0u);
        EXPECT_EQ(rig.native.calls("stop").size(), testCase.enabled ? 0u : 1u);
        if (!testCase.enabled) {
            EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/diagnostic-queue")));
            EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/native-diagnostics")));
        } else {
            const orvelle::channels::MethodCall start = rig.native.calls("start").front();
            const auto* directory = start.arguments.find("directory");
            ASSERT_NE(directory, nullptr);
            EXPECT_EQ(*directory,
                      orvelle::channels::EncodableValue(rig.reporting->nativeDiagnosticsDirectory().toStdString()));
        }
    }
}

// Switching reporting off removes everything it keeps, disarms native capture and stores the
// choice; switching it back on starts it again.
TEST(CrashReportingConsent, switchingOffLeavesNothingBehind) {
    ReportingRig rig;
    rig.server.setHandler([](const auto&) { return orvelle::testing::TestHttpServer::Reply{.status = 500}; });
    orvelle::testing::awaitFuture(rig.reporting->initialize());
    ASSERT_TRUE(rig.reporting->started());
    rig.reporting->onFirstFrame();  // the monitor and the checkpoint follow the first frame
    ASSERT_TRUE(orvelle::testing::waitUntil(
        [&] { return QFileInfo::exists(rig.path(QStringLiteral("native-crash-checkpoint.json"))); }));
    leaveQueuedWork(rig);
    int notified = 0;
    QObject::connect(rig.reporting.get(), &orvelle::CrashReporting::changed, [&] { ++notified; });

    orvelle::testing::awaitFuture(rig.reporting->setEnabled(false));

    EXPECT_FALSE(rig.reporting->enabled());
    EXPECT_FALSE(rig.reporting->started());
    EXPECT_FALSE(rig.reporting->busy());
    EXPECT_FALSE(rig.reporting->statusMessage().has_value());
    EXPECT_EQ(rig.reporting->monitor(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(rig.path(QStringLiteral("diagnostic-queue"))));
    EXPECT_FALSE(QFileInfo::exists(rig.path(QStringLiteral("native-crash-checkpoint.json"))));
    EXPECT_FALSE(QFileInfo::exists(rig.path(QStringLiteral("native-diagnostics"))));
    EXPECT_EQ(rig.native.calls("stop").size(), 1u);
    EXPECT_EQ(notified, 2);  // busy, then done
    EXPECT_FALSE(orvelle::readCrashReportingConsent(rig.path(QStringLiteral("crash-reporting.json"))));

    orvelle::testing::awaitFuture(rig.reporting->setEnabled(true));
    EXPECT_TRUE(rig.reporting->started());
    EXPECT_NE(rig.reporting->monitor(), nullptr);  // the first frame was seen already
    EXPECT_EQ(rig.native.calls("start").size(), 2u);
    EXPECT_TRUE(orvelle::readCrashReportingConsent(rig.path(QStringLiteral("crash-reporting.json"))));
}

namespace {

std::string fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

}  // namespace

// The reporting folder is anyone's to write in: a link planted in place of the native crash
// folder, the checkpoint or the consent file's temporary is never followed, so nothing outside
// the folder is deleted or overwritten, and reporting still stores what it keeps there.
TEST(CrashReportingConsent, linksInTheReportingFolderAreNeverFollowed) {
    struct LinkCase {
        const char* name;
        const char* linkName;  // in the reporting folder, pointing at the outside folder or file
        bool toFolder;
        bool consentOnAtStart;
    };
    const std::vector<LinkCase> cases{
        {"native folder, starting switched off", "native-diagnostics", true, false},
        {"native folder, switching off", "native-diagnostics", true, true},
        {"checkpoint", "native-crash-checkpoint.json", false, true},
        {"consent file's temporary", "crash-reporting.json.tmp", false, true},
    };
    for (const LinkCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        orvelle::testing::TempFolder outside;
        const QString keptFile = outside.file(QStringLiteral("footage/ride.mp4"));
        writeTextFile(keptFile, "someone's footage");
        const QString target = testCase.toFolder ? outside.file(QStringLiteral("footage")) : keptFile;

        ReportingRig rig;
        if (!testCase.consentOnAtStart) {
            writeTextFile(rig.path(QStringLiteral("crash-reporting.json")), R"({"version":1,"enabled":false})");
        }
        ASSERT_TRUE(QFile::link(target, rig.path(QString::fromLatin1(testCase.linkName))));
        const int64_t startMs = QDateTime::currentMSecsSinceEpoch();
        orvelle::testing::awaitFuture(rig.reporting->initialize());
        if (testCase.consentOnAtStart) {
            ASSERT_TRUE(rig.reporting->started());
            rig.reporting->onFirstFrame();  // writes the checkpoint
            ASSERT_TRUE(orvelle::testing::waitUntil([&] {
                const auto since =
                    orvelle::readNativeCrashCheckpoint(rig.path(QStringLiteral("native-crash-checkpoint.json")));
                return since && *since >= startMs;
            }));
            orvelle::testing::awaitFuture(rig.reporting->setEnabled(false));
            EXPECT_FALSE(rig.reporting->statusMessage().has_value());
            EXPECT_FALSE(orvelle::readCrashReportingConsent(rig.path(QStringLiteral("crash-reporting.json"))));
        }
        EXPECT_FALSE(rig.reporting->started());
        EXPECT_EQ(fileText(keptFile), "someone's footage");
    }
}
