#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "core/json_text.h"
#include "diagnostics/model/ui_responsiveness_monitor.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

namespace {

// Short thresholds so a test blocks its UI thread for a fraction of a second; the gap stays
// long, so a loaded machine that delays the watcher's ticks does not discard the ping.
orvelle::ResponsivenessThresholds shortThresholds(int64_t stallMs, int64_t hangMs) {
    return {.tickMs = 20, .gapMs = 5000, .stallMs = stallMs, .hangMs = hangMs};
}

struct MonitorRig {
    explicit MonitorRig(orvelle::ResponsivenessThresholds thresholds) {
        orvelle::UiResponsivenessMonitorOptions options;
        options.onStall = [this](int64_t stallMs) { stalls.push_back(stallMs); };
        options.contextProvider = [] { return orvelle::FailureTags{{"playback_state", "playing"}, {"path", "/x"}}; };
        options.hangEventTemplate = orvelle::Json{{"level", "error"}, {"tags", {{"hang_state", "unrecovered"}}}};
        options.queueDirectory = folder.file(QStringLiteral("diagnostic-queue"));
        options.thresholds = thresholds;
        monitor = std::make_unique<orvelle::UiResponsivenessMonitor>(std::move(options));
        monitor->setPaused(false);
        monitor->updateActivity({{"active_activity", "export"}});
        monitor->startWatcher();
    }

    QStringList hangFiles() const {
        return QDir(folder.file(QStringLiteral("diagnostic-queue"))).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    // Waits until the watcher has pinged and been answered `count` more times.
    void letItPing(int count) {
        const int until = monitor->pingsAnswered() + count;
        ASSERT_TRUE(orvelle::testing::waitUntil([&] { return monitor->pingsAnswered() >= until; }));
    }

    orvelle::testing::TempFolder folder;
    std::vector<int64_t> stalls;
    std::unique_ptr<orvelle::UiResponsivenessMonitor> monitor;
};

// Blocks the UI thread until `done`, as a stuck handler would.
void blockUiThreadUntil(const std::function<bool()>& done, int64_t atMostMs = 20000) {
    QElapsedTimer blocked;
    blocked.start();
    while (!done() && blocked.elapsed() < atMostMs) {
    }
}

}  // namespace

TEST(UiResponsivenessMonitor, aBlockedUiThreadGivesOneStall) {
    MonitorRig rig(shortThresholds(300, 60000));
    rig.letItPing(2);  // so the context of an answer is known
    QElapsedTimer blocked;
    blocked.start();
    blockUiThreadUntil([&] { return blocked.elapsed() >= 700; });
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return !rig.stalls.empty(); }));
    rig.letItPing(3);  // later pings are answered in time and add nothing
    ASSERT_EQ(rig.stalls.size(), 1u);
    EXPECT_GE(rig.stalls[0], 300);
    EXPECT_EQ(rig.monitor->lastStallTags(),
              (orvelle::FailureTags{{"active_activity", "export"}, {"playback_state", "playing"}}));
    EXPECT_TRUE(rig.hangFiles().isEmpty());
}

TEST(UiResponsivenessMonitor, aLongerBlockWritesOneHangReport) {
    MonitorRig rig(shortThresholds(300, 600));
    rig.letItPing(2);  // so the context of an answer is known
    blockUiThreadUntil([&] { return !rig.hangFiles().isEmpty(); });
    ASSERT_EQ(rig.hangFiles().size(), 1);
    rig.letItPing(3);
    EXPECT_TRUE(rig.stalls.empty()) << "the late answer of a reported hang adds nothing";
    ASSERT_EQ(rig.hangFiles().size(), 1);

    QFile file(rig.folder.file(QStringLiteral("diagnostic-queue/")) + rig.hangFiles().front());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const orvelle::Json report = orvelle::parseJsonText(file.readAll().toStdString());
    EXPECT_EQ(report["event_id"].get<std::string>() + ".json", rig.hangFiles().front().toStdString());
    EXPECT_EQ(report["tags"]["hang_state"], "unrecovered");
    EXPECT_GE(std::stoll(report["tags"]["stall_duration_ms"].get<std::string>()), 600);
    EXPECT_EQ(report["tags"]["playback_state"], "playing");
    EXPECT_FALSE(report["tags"].contains("path"));
    EXPECT_EQ(report["tags"]["active_activity"], "export");
    EXPECT_TRUE(report["tags"].contains("activity_age_ms"));
}

TEST(UiResponsivenessMonitor, stoppingRightAfterStartingEndsTheWatcher) {
    MonitorRig rig(shortThresholds(300, 600));
    rig.monitor->stopWatcher();
    EXPECT_FALSE(rig.monitor->watching());
    EXPECT_FALSE(rig.monitor->connected());
    rig.monitor->startWatcher();
    ASSERT_TRUE(orvelle::testing::waitUntil([&] { return rig.monitor->connected(); }));
    rig.monitor->stopWatcher();
    EXPECT_FALSE(rig.monitor->watching());
}
