/*
 * Checks the path from a crash record on disk to a report, and what becomes of the file
 * afterwards. One test crashes a real child program and follows its record through a full start of
 * reporting. The others call importNativeCrashFiles() directly, with steps that stand in for the
 * queue, the enabled switch and the clock. What enqueue returns matters: true means the record was
 * taken and may be deleted, false leaves it for later. File times are set by hand, because both
 * the age limit and the trim go by them.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <utime.h>

#include "diagnostics/crash_reporting_fixtures.h"
#include "diagnostics/model/native_crash_files.h"
#include "support/process_support.h"
#include "support/test_paths.h"

using orvelle::testing::ReportingRig;
using orvelle::testing::writeTextFile;

namespace {

// Sets access and modification time to the same whole second. lutimes() acts on a link itself, not
// on its target.
void setModifiedSeconds(const QString& path, int64_t epochSeconds) {
    const struct timeval times[2] = {{static_cast<time_t>(epochSeconds), 0}, {static_cast<time_t>(epochSeconds), 0}};
    ::lutimes(QFile::encodeName(path).constData(), times);
}

}  // namespace

// A real program crashes with capture armed; the next start of reporting turns its record into one
// sanitised native report that reaches the service, deletes the record and arms capture again.
TEST(NativeCrashImport, aRealCrashIsReportedAtTheNextStart) {
    ReportingRig rig;
    const QString folder = rig.reporting->nativeDiagnosticsDirectory();
    // The folder has to exist before the child starts, as the child is to write its record there.
    QDir().mkpath(folder);
    QProcess child;
    child.start(orvelle::testing::builtProgram(QStringLiteral("crash_catcher_child")), {folder, QStringLiteral("segv")});
    ASSERT_TRUE(child.waitForStarted());
    // Read while the child is running, because QProcess reports 0 once it has ended. The record's
    // file name is built from this number.
    const qint64 pid = child.processId();
    // Minus one waits without a time limit.
    ASSERT_TRUE(child.waitForFinished(-1));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString record = QStringLiteral("%1/native-%2.json").arg(folder).arg(pid);
    ASSERT_TRUE(QFileInfo::exists(record));

    orvelle::testing::awaitFuture(rig.reporting->initialize());
    // Both conditions are needed: one request has arrived and nothing is left in progress, so the
    // checks below see the final state.
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.settled() && rig.server.requestCount() == 1; }));

    EXPECT_FALSE(QFileInfo::exists(record));
    const orvelle::Json event = rig.receivedEvents().at(0);
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "orvelle@0.1.0+7");
    EXPECT_EQ(event["tags"]["capture_layer"], "native_stack");
    // The child was asked for a segmentation fault, signal 11 on Linux, which is b in hex.
    EXPECT_EQ(event["tags"]["native_code"], "0000000b");
    EXPECT_EQ(event["tags"]["desktop_os"], "linux");
    EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
    EXPECT_FALSE(event["exception"]["values"][0]["stacktrace"]["frames"].empty());
    EXPECT_FALSE(event["debug_meta"]["images"].empty());
    // Native capture was started exactly once, so the import did not arm it a second time.
    ASSERT_EQ(rig.native.calls("start").size(), 1u);
}

// A folder of 120 entries while the queue is full: the walk examines only the first 100 listed,
// the records stay for a later start, and the trim keeps the 49 newest records and temporaries
// of the whole folder.
TEST(NativeCrashImport, walkIsBoundedAndTrimKeepsTheNewest) {
    orvelle::testing::TempFolder temp;
    const QString folder = temp.file(QStringLiteral("native-diagnostics"));
    const int64_t nowSeconds = QDateTime::currentSecsSinceEpoch();
    // Record 1000 is an hour old and each later one is a minute older, so a higher number means an
    // older file. The oldest is under three hours old, far from the age limit, so the trim alone
    // decides what goes.
    for (int index = 0; index < 115; ++index) {
        const QString path = folder + QStringLiteral("/native-%1.json").arg(1000 + index);
        writeTextFile(path, R"({"code":"0000000b"})");
        setModifiedSeconds(path, nowSeconds - 3600 - index * 60);
    }
    // At one minute old, the temporaries are newer than all the records and take the first five
    // places in the trim.
    for (int index = 0; index < 5; ++index) {
        const QString path = folder + QStringLiteral("/native-%1.json.tmp").arg(2000 + index);
        writeTextFile(path, "{");
        setModifiedSeconds(path, nowSeconds - 60);
    }

    int offered = 0;
    orvelle::NativeCrashImportSteps steps;
    steps.enqueue = [&](const orvelle::Json&) {
        ++offered;
        return false;  // the queue is full
    };
    steps.stillEnabled = [] { return true; };
    steps.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    ASSERT_TRUE(orvelle::importNativeCrashFiles(folder, steps));

    // The folder may be listed in any order. Up to five of the 100 entries examined can be
    // temporaries, which are not offered, so the count lies between 95 and 100.
    EXPECT_LE(offered, 100);
    EXPECT_GE(offered, 95);
    const QStringList left = QDir(folder).entryList(QDir::Files);
    EXPECT_EQ(left.size(), 49);
    for (int index = 0; index < 5; ++index) {
        EXPECT_TRUE(left.contains(QStringLiteral("native-%1.json.tmp").arg(2000 + index)));
    }
    // Of the 49 places, five go to the temporaries and 44 to records, which are 1000 to 1043.
    // Record 1044 is the first to be deleted.
    EXPECT_TRUE(left.contains(QStringLiteral("native-1000.json")));
    EXPECT_TRUE(left.contains(QStringLiteral("native-1043.json")));
    EXPECT_FALSE(left.contains(QStringLiteral("native-1044.json")));
}

// A link named like a record is neither read nor deleted, and what it points to stays.
TEST(NativeCrashImport, aLinkNamedLikeARecordIsSkipped) {
    orvelle::testing::TempFolder temp;
    const QString folder = temp.file(QStringLiteral("native-diagnostics"));
    const QString outside = temp.file(QStringLiteral("outside.json"));
    writeTextFile(outside, R"({"code":"00000006"})");
    QDir().mkpath(folder);
    ASSERT_TRUE(QFile::link(outside, folder + "/native-1.json"));
    int offered = 0;
    orvelle::NativeCrashImportSteps steps;
    // Accepts whatever it is offered, so a link that was followed would be counted here.
    steps.enqueue = [&](const orvelle::Json&) { return ++offered > 0; };
    steps.stillEnabled = [] { return true; };
    steps.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    EXPECT_TRUE(orvelle::importNativeCrashFiles(folder, steps));
    EXPECT_EQ(offered, 0);
    // Asks about the link itself, whereas QFileInfo::exists() would follow it to the target.
    EXPECT_TRUE(QFileInfo(folder + "/native-1.json").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));
}

// The size and age limits at their edges: exactly 256 KiB and exactly 14 days are imported.
TEST(NativeCrashImport, sizeAndAgeLimitsAtTheirEdges) {
    struct Case {
        const char* name;
        std::size_t bytes;
        int64_t ageSeconds;
        bool imported;
    };
    // 262144 is 256 times 1024. The second and third cases each break one limit by a single unit
    // and stay well inside the other.
    const std::vector<Case> cases{
        {"largest, oldest", 262144, 14 * 86400, true},
        {"a byte more", 262145, 3600, false},
        {"a second older", 1000, 14 * 86400 + 1, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        orvelle::testing::TempFolder temp;
        const QString record = temp.file(QStringLiteral("native-42.json"));
        std::string text = R"({"code":"0000000b","padding":")";
        // Pads the record to the exact size, with two bytes kept for the closing quote and brace.
        // The opening text is 30 bytes, so 1000 bytes need 968 letters. The subtraction is
        // unsigned, so a case must ask for at least 32 bytes.
        text += std::string(testCase.bytes - text.size() - 2, 'p') + "\"}";
        writeTextFile(record, text);
        const int64_t nowSeconds = QDateTime::currentSecsSinceEpoch();
        setModifiedSeconds(record, nowSeconds - testCase.ageSeconds);
        int queued = 0;
        orvelle::NativeCrashImportSteps steps;
        steps.enqueue = [&](const orvelle::Json&) { return ++queued > 0; };
        steps.stillEnabled = [] { return true; };
        // The clock is frozen at the second used for the file time. A running clock could move on
        // and push the record of exactly 14 days over the limit.
        steps.nowMs = [nowSeconds] { return nowSeconds * 1000; };
        EXPECT_TRUE(orvelle::importNativeCrashFiles(temp.path(), steps));
        EXPECT_EQ(queued, testCase.imported ? 1 : 0);
        EXPECT_FALSE(QFileInfo::exists(record));  // queued and deleted, or deleted unread
    }
}
