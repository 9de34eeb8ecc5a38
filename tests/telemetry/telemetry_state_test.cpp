/*
 * Runs the telemetry state against a fake extraction tool in a real child process, with files in
 * temporary folders. A test writes a clip and a side file that tells the fake tool what to print,
 * how long to sleep and how to exit; it then starts loads and waits for their futures. What
 * happened is read from several places: the state itself, the cache folder, the tool's run log,
 * the queued analytics events and the recorded crash reports. Counting tool runs is how the tests
 * tell a cache hit or a shared run from a new extraction. Several tests depend on one slow job
 * holding up the queue while later calls are made.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"
#include "telemetry/model/telemetry_cache.h"
#include "telemetry/model/telemetry_failures.h"
#include "telemetry/model/telemetry_state.h"
#include "telemetry/model/telemetry_tool_locations.h"
#include "telemetry_test_data.h"
#include "util/model/cache_maintenance.h"
#include "util/model/subprocess_registry.h"

using namespace orvelle;
using namespace std::chrono_literals;
using orvelle::testing::awaitFuture;
using orvelle::testing::processAlive;
using orvelle::testing::readPidFile;
using orvelle::testing::RecordingCrashReporting;
using orvelle::testing::ScopedEnvironment;
using orvelle::testing::ScopedUserFolders;
using orvelle::testing::waitUntil;
using orvelle::testing::writeTextFile;

namespace {

// Two GPS samples at 40 m/s.
const char* const kDataset =
    R"({"video":{"duration":1,"frameRate":30},"streams":{"gps":[{"cts":0,"value":[47,8,500,40]},{"cts":1000,"value":[47.0004,8,500,40]}]}})";
// Has one accelerometer sample and no GPS, so a test can tell from the installed dataset which of
// two loads delivered it.
const char* const kOtherDataset = R"({"video":{"duration":2},"streams":{"accl":[{"cts":0,"value":[0,9.8,0]}]}})";

// Gives each test its own folders, environment, analytics queue and state. GoogleTest builds a new
// fixture object for each test, so run log, cache and events start empty and the counts in the
// tests are absolute.
class TelemetryStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the API at the local machine, so that no analytics request of a test run goes out
        // to a real server.
        environment.set("ORVELLE_API_BASE_URL", QStringLiteral("http://127.0.0.1:9"));
        environment.set(kNodeBinaryVariable, orvelle::testing::builtProgram(QStringLiteral("fake_node")));
        const QString script = folder.file(QStringLiteral("tool/extract_telemetry.cjs"));
        QDir().mkpath(QFileInfo(script).absolutePath());
        // The script may be empty because the runtime that would execute it is the fake program;
        // the file has to be there to be found.
        writeTextFile(script, "");
        environment.set(kTelemetryCliVariable, script);
        environment.set("FAKE_NODE_LOG", log());
        // A value inherited from the shell or the build machine would reach the child process and
        // change what the fake tool does, so the settings start out unset.
        for (const char* name : {"FAKE_NODE_STDOUT", "FAKE_NODE_STDERR", "FAKE_NODE_EXIT_CODE", "FAKE_NODE_SLEEP_MS",
                                 "FAKE_NODE_PID_FILE", "FAKE_NODE_GRANDCHILD_PID_FILE", "FFMPEG_BINARY_PATH"}) {
            environment.unset(name);
        }

        DesktopAnalyticsOptions options;
        options.flushDelay = 1h;  // events stay queued where the tests read them
        analytics = std::make_unique<DesktopAnalytics>(clients, options);
        awaitFuture(analytics->initialize());
        state = std::make_unique<TelemetryState>(*analytics, reporting, registry, maintenance,
                                                 folder.file(QStringLiteral("bin")));
    }

    // The state is null when SetUp stopped before creating it. One test disposes the state itself,
    // so this can be the second call to dispose on the same object.
    void TearDown() override {
        if (state) {
            state->dispose();
        }
    }

    QString log() const { return folder.file(QStringLiteral("runs.log")); }

    // A video file whose fake tool run writes `output`, with further NAME=VALUE settings.
    QString video(const QString& name, const std::string& output, const std::vector<std::string>& settings = {}) {
        // The file name goes into the bytes, so two clips differ in content as well as in path.
        // The settings go one to a line into a side file named after the clip plus ".fake", which
        // lets clips in one test behave differently. Calling this again with the same name
        // replaces both files.
        const QString path = folder.file(name);
        writeTextFile(path, "video bytes of " + name.toStdString());
        std::string fake = "FAKE_NODE_STDOUT=" + output + "\n";
        for (const std::string& setting : settings) {
            fake += setting + "\n";
        }
        writeTextFile(path + QStringLiteral(".fake"), fake);
        return path;
    }

    // Counts the lines of the log that are exactly "run". The log does not exist before the first
    // run, which reads as 0 and not as an error.
    int toolRuns() const {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly)) {
            return 0;
        }
        return static_cast<int>(file.readAll().split('\n').count("run"));
    }

    // Keeps the order of the queue, so `back()` in the tests is the latest event of that name.
    // Nothing is removed, so events of earlier loads in the same test are still counted.
    std::vector<Json> events(const std::string& name) const {
        std::vector<Json> found;
        for (const Json& event : analytics->queuedEvents()) {
            if (event.value("event", std::string()) == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    static Json propertiesOf(const Json& event) { return event.value("properties", Json::object()); }

    // The order of these members matters. C++ destroys them from last to first, so the state goes
    // before the analytics, reporting, registry and maintenance objects it was constructed with.
    ScopedUserFolders user;
    orvelle::testing::TempFolder folder;
    ScopedEnvironment environment;
    HttpClientFactory clients{QString()};
    std::unique_ptr<DesktopAnalytics> analytics;
    RecordingCrashReporting reporting;
    SubprocessRegistry registry{reporting};
    CacheMaintenance maintenance;
    std::unique_ptr<TelemetryState> state;
};

// Sets access and modification time to whole seconds without changing the content, which makes the
// clip a new version to the cache. The assertion ends only this helper, not the test that called
// it.
void touch(const QString& path, long seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

}  // namespace

TEST_F(TelemetryStateTest, CacheMissThenHitThenRebuildOfADamagedFileThenMissForATouchedVideo) {
    const QString clip = video(QStringLiteral("GX010001.MP4"), kDataset);
    touch(clip, 1700000000);
    // The key has to be computed after the touch above, since it depends on the modification time.
    // The path therefore names the cache file of this first version for the rest of the test.
    const QString cacheFile = state->cache().fileFor(*telemetryCacheKeyFor(clip));

    TelemetryLoadResult first = awaitFuture(state->loadDatasetWithCache(clip, WorkCancellation()));
    EXPECT_FALSE(first.cacheHit);
    ASSERT_NE(first.dataset, nullptr);
    EXPECT_EQ(first.dataset->gps()->size(), 2u);
    QFile written(cacheFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The cache holds the tool's output byte for byte, not a document written again from the
    // parsed dataset.
    EXPECT_EQ(written.readAll().toStdString(), kDataset);
    written.close();

    TelemetryLoadResult second = awaitFuture(state->loadDatasetWithCache(clip, WorkCancellation()));
    EXPECT_TRUE(second.cacheHit);
    EXPECT_EQ(second.dataset->gps()->size(), 2u);
    EXPECT_EQ(toolRuns(), 1);

    // An empty file under the right key must count as a miss and be replaced by a new extraction,
    // not reported as an invalid dataset.
    ASSERT_TRUE(QFile::resize(cacheFile, 0));
    TelemetryLoadResult rebuilt = awaitFuture(state->loadDatasetWithCache(clip, WorkCancellation()));
    EXPECT_FALSE(rebuilt.cacheHit);
    EXPECT_EQ(rebuilt.dataset->gps()->size(), 2u);
    EXPECT_EQ(toolRuns(), 2);

    touch(clip, 1700000100);
    EXPECT_FALSE(awaitFuture(state->loadDatasetWithCache(clip, WorkCancellation())).cacheHit);
    EXPECT_EQ(toolRuns(), 3);
    // The new time gives a new key, so the file of the first version stays beside the new one.
    // Once the loads are done, that first file must no longer be marked as retained, or
    // maintenance could not remove it.
    EXPECT_EQ(QDir(state->cache().folder()).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(maintenance.isRetained(cacheFile));
}

TEST_F(TelemetryStateTest, AFailedExtractionLeavesNothingUnderTheCacheKey) {
    // The tool prints the start of a document and then exits with 1, so there is partial output
    // that could wrongly end up in the cache.
    const QString clip = video(QStringLiteral("GX010002.MP4"), "{\"video\":{\"dur",
                               {"FAKE_NODE_EXIT_CODE=1", "FAKE_NODE_STDERR={\"error\":true,\"reason\":\"diskFull\"}"});
    EXPECT_THROW(awaitFuture(state->loadDatasetWithCache(clip, WorkCancellation())), TelemetryProcessFailure);
    EXPECT_TRUE(QDir(state->cache().folder()).entryList(QDir::Files).isEmpty());

    // Fixed tool, same video version: extracted again, not read from a half-written file.
    video(QStringLiteral("GX010002.MP4"), kDataset);
    touch(clip, 1700000000);
    EXPECT_FALSE(awaitFuture(state->loadDatasetWithCache(clip, WorkCancellation())).cacheHit);
    // The failed run counts as well: one run that failed and one that worked.
    EXPECT_EQ(toolRuns(), 2);
}

TEST_F(TelemetryStateTest, AVideoWithoutKeyIsExtractedThroughATemporaryFolderAndNotCached) {
    // The clip does not exist, so it has no side file to steer the fake tool; the output is set
    // through the environment instead.
    environment.set("FAKE_NODE_STDOUT", QString::fromLatin1(kDataset));
    const TelemetryLoadResult result =
        awaitFuture(state->loadDatasetWithCache(folder.file(QStringLiteral("gone.mp4")), WorkCancellation()));
    EXPECT_FALSE(result.cacheHit);
    EXPECT_EQ(result.dataset->gps()->size(), 2u);
    // Passes when the cache folder was never created and also when it exists but is empty.
    EXPECT_FALSE(QFileInfo::exists(state->cache().folder()) && !QDir(state->cache().folder()).isEmpty());
}

TEST_F(TelemetryStateTest, TwoLoadsOfOnePathShareOneRunAndOnlyTheLatestCallerInstalls) {
    const QString clip = video(QStringLiteral("GX010003.MP4"), kDataset);
    int notifications = 0;
    QObject::connect(state.get(), &TelemetryState::changed, [&] { ++notifications; });

    // Both calls are made before either future is awaited, so the second finds the first still
    // pending and joins its run.
    QFuture<void> first = state->extractForVideo(clip);
    QFuture<void> second = state->extractForVideo(clip);
    EXPECT_EQ(state->status(), TelemetryLoadStatus::extracting);
    awaitFuture(first);
    awaitFuture(second);

    EXPECT_EQ(toolRuns(), 1);
    EXPECT_EQ(state->status(), TelemetryLoadStatus::ready);
    ASSERT_NE(state->dataset(), nullptr);
    // A load by path installs its dataset without making an asset active.
    EXPECT_EQ(state->activeAssetId(), std::nullopt);
    EXPECT_EQ(notifications, 3);  // two starts, one result
    // Each request reports its start, but only the latest one installs the result, so there is a
    // single completed event. The extension is reported in lower case and without its dot, though
    // the file is named .MP4.
    EXPECT_EQ(events("telemetry_extraction_started").size(), 2u);
    EXPECT_EQ(propertiesOf(events("telemetry_extraction_started")[0])["file_extension"], "mp4");
    const auto completed = events("telemetry_extraction_completed");
    ASSERT_EQ(completed.size(), 1u);
    const Json properties = propertiesOf(completed[0]);
    EXPECT_EQ(properties["has_gps"], true);
    EXPECT_EQ(properties["telemetry_cache_hit"], false);
    EXPECT_EQ(properties["extraction_duration_bucket"], "<5s");
    // The top speed of 40 m/s is 144 km/h, which is rounded up to the next multiple of 5.
    EXPECT_DOUBLE_EQ(state->autoMaxSpeedFor(SpeedometerUnit::kph), 145.0);
}

TEST_F(TelemetryStateTest, ANewerPathCancelsTheOlderLoadWhetherItRunsOrWaits) {
    const QString pidFile = folder.file(QStringLiteral("slow.pid"));
    // Sleeps for a minute and would print a broken document. If the cancellation did not reach it,
    // the test would show that as a late exit or a failure event.
    const QString slow = video(QStringLiteral("slow.mp4"), "{\"vid",
                               {"FAKE_NODE_SLEEP_MS=60000", "FAKE_NODE_PID_FILE=" + pidFile.toStdString()});
    const QString waiting = video(QStringLiteral("waiting.mp4"), kDataset);
    const QString last = video(QStringLiteral("last.mp4"), kOtherDataset);

    // A running asset load keeps the queue busy while the next two loads by path wait.
    QFuture<bool> assetLoad = state->extractForAsset(QStringLiteral("asset-slow"), slow);
    // A process id in the file proves that the tool is running, so the two loads below really have
    // to wait behind it.
    const pid_t tool = readPidFile(pidFile);
    ASSERT_GT(tool, 0);
    QFuture<void> cancelledBeforeStart = state->extractForVideo(waiting);
    QFuture<void> wanted = state->extractForVideo(last);

    // Forgetting the asset kills its tool; the waiting path never starts; the last one runs.
    state->forgetAsset(QStringLiteral("asset-slow"));
    // The limit of 10 s is far below the tool's sleep of 60 s, so the process can only be gone in
    // time if it was killed.
    EXPECT_TRUE(waitUntil([&] { return !processAlive(tool); }, 10000));
    EXPECT_FALSE(awaitFuture(assetLoad));
    awaitFuture(cancelledBeforeStart);
    awaitFuture(wanted);
    // The slow clip and the last one. The load for the waiting clip was overtaken before its turn
    // came, and its future still has to finish or the wait above would hang.
    EXPECT_EQ(toolRuns(), 2);
    ASSERT_NE(state->dataset(), nullptr);
    EXPECT_EQ(state->dataset()->accl()->size(), 1u);
    EXPECT_EQ(state->status(), TelemetryLoadStatus::ready);
    // Being cancelled is not a failure: neither analytics nor crash reporting may hear of it.
    EXPECT_TRUE(events("telemetry_extraction_failed").empty());
    EXPECT_TRUE(reporting.reports.empty());
    // The killed run left no cache file behind.
    EXPECT_FALSE(QFileInfo::exists(state->cache().fileFor(*telemetryCacheKeyFor(slow))));
}

TEST_F(TelemetryStateTest, TwoAssetsOfOneVideoHoldTheSameDataset) {
    const QString clip = video(QStringLiteral("GX010004.MP4"), kDataset);
    QFuture<bool> first = state->extractForAsset(QStringLiteral("a1"), clip);
    QFuture<bool> second = state->extractForAsset(QStringLiteral("a2"), clip);
    // The result tells whether the dataset came from the cache, not whether the load worked. Both
    // calls give false here although both assets then hold a dataset; the later request for "a3"
    // gives true.
    EXPECT_FALSE(awaitFuture(first));
    EXPECT_FALSE(awaitFuture(second));
    EXPECT_EQ(toolRuns(), 1);
    ASSERT_NE(state->cachedDatasetFor(QStringLiteral("a1")), nullptr);
    // Compares the pointers, so the two assets must share one object and not hold equal copies.
    EXPECT_EQ(state->cachedDatasetFor(QStringLiteral("a1")), state->cachedDatasetFor(QStringLiteral("a2")));
    EXPECT_EQ(state->dataset(), nullptr);  // holding is not activating

    EXPECT_TRUE(state->activateCachedDataset(QStringLiteral("a2"), true));
    EXPECT_EQ(state->activeAssetId(), QStringLiteral("a2"));
    EXPECT_EQ(state->status(), TelemetryLoadStatus::ready);
    EXPECT_FALSE(state->activateCachedDataset(QStringLiteral("unknown"), true));

    // A second request is read from the cache.
    EXPECT_TRUE(awaitFuture(state->extractForAsset(QStringLiteral("a3"), clip)));
    // The answer follows the order of the ids asked for and leaves out an id without a dataset, so
    // callers cannot match the two lists by index.
    const auto held = state->datasetsForAssetIds({QStringLiteral("a3"), QStringLiteral("none"), QStringLiteral("a1")});
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].first, QStringLiteral("a3"));
    EXPECT_EQ(held[1].first, QStringLiteral("a1"));

    // Forgetting the active asset also empties the current dataset and returns the status to idle.
    // "a1" shares the same dataset and must keep it.
    state->forgetAsset(QStringLiteral("a2"));
    EXPECT_EQ(state->dataset(), nullptr);
    EXPECT_EQ(state->status(), TelemetryLoadStatus::idle);
    EXPECT_FALSE(state->hasCachedDataset(QStringLiteral("a2")));
    EXPECT_TRUE(state->hasCachedDataset(QStringLiteral("a1")));
}

TEST_F(TelemetryStateTest, FailuresSetTheirTextReportOnlyRealFailuresAndTheQueueGoesOn) {
    struct Row {
        const char* name;
        std::vector<std::string> settings;
        std::string errorMessage;
        std::string errorType;
        bool reported;
    };
    // A video without telemetry is an ordinary outcome: the user sees a text of its own and
    // analytics records the failure, but no crash report is made. A tool that breaks off with exit
    // code 2 gives the general text and one report.
    const Row rows[] = {
        {"no telemetry",
         {"FAKE_NODE_EXIT_CODE=1", "FAKE_NODE_STDERR={\"error\":true,\"code\":\"no_telemetry\"}"},
         "No embedded telemetry found in this video.",
         "extractor_failed",
         false},
        {"tool failure",
         {"FAKE_NODE_EXIT_CODE=2", "FAKE_NODE_STDERR={\"error\":true,\"reason\":\"diskFull\",\"stage\":\"serialize\"}"},
         kTelemetryExtractionFailedMessage,
         "extractor_failed",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reports pile up in the shared fixture, so they are emptied for each row. The event
        // queue is not emptied, which is why the check below reads the last failed event.
        reporting.reports.clear();
        const QString clip =
            video(QString::fromLatin1(row.name).replace(' ', '_') + QStringLiteral(".mp4"), "", row.settings);
        QFuture<void> failing = state->extractForVideo(clip);
        awaitFuture(failing);
        EXPECT_EQ(state->status(), TelemetryLoadStatus::failed);
        EXPECT_EQ(state->errorMessage(), QString::fromStdString(row.errorMessage));
        EXPECT_EQ(state->dataset(), nullptr);
        EXPECT_EQ(propertiesOf(events("telemetry_extraction_failed").back())["error_type"], row.errorType);
        ASSERT_EQ(reporting.reports.size(), row.reported ? 1u : 0u);
        if (row.reported) {
            EXPECT_EQ(reporting.reports[0].operation, FailureOperation::telemetryExtract);
            EXPECT_EQ(reporting.reports[0].exitCode, 2);
        }
    }
    // The queue goes on after failed jobs.
    awaitFuture(state->extractForVideo(video(QStringLiteral("good.mp4"), kDataset)));
    EXPECT_EQ(state->status(), TelemetryLoadStatus::ready);

    // A runtime that is not there: the location error, with its prefix.
    const QString missing = folder.file(QStringLiteral("no/node"));
    // Changing the variable after the state was created still takes effect, so the runtime is
    // located anew for a load and not once at the start. The clip itself is fine, which leaves the
    // missing runtime as the only cause.
    environment.set(kNodeBinaryVariable, missing);
    awaitFuture(state->extractForVideo(video(QStringLiteral("other.mp4"), kDataset)));
    EXPECT_EQ(state->errorMessage(),
              QStringLiteral("Exception: ORVELLE_NODE_BINARY is set but file does not exist: ") + missing);
    EXPECT_EQ(propertiesOf(events("telemetry_extraction_failed").back())["error_type"], "node_missing_or_failed");
}

TEST_F(TelemetryStateTest, AResultThatArrivesAfterClearingIsDropped) {
    // The 300 ms keep the tool busy while the test clears the state, so the result, if any comes,
    // comes too late.
    const QString clip = video(QStringLiteral("GX010005.MP4"), kDataset, {"FAKE_NODE_SLEEP_MS=300"});
    QFuture<void> load = state->extractForVideo(clip);
    EXPECT_EQ(state->status(), TelemetryLoadStatus::extracting);
    state->clearAll();
    EXPECT_EQ(state->status(), TelemetryLoadStatus::idle);
    // The future must still finish after the clearing. Status and dataset are then checked again,
    // because a late result would show only now.
    awaitFuture(load);
    EXPECT_EQ(state->status(), TelemetryLoadStatus::idle);
    EXPECT_EQ(state->dataset(), nullptr);
    EXPECT_TRUE(events("telemetry_extraction_completed").empty());
    EXPECT_TRUE(events("telemetry_extraction_failed").empty());
}

TEST_F(TelemetryStateTest, RestoreInstallsParsableDatasetsAndKeepsNewerLoads) {
    // An empty project finishes with 0 restored datasets.
    EXPECT_EQ(awaitFuture(state->restoreProjectTelemetry(JsonMap())), 0);

    // The restore waits behind a running extraction; meanwhile asset "b" is loaded again.
    const QString clip = video(QStringLiteral("GX010006.MP4"), kOtherDataset, {"FAKE_NODE_SLEEP_MS=200"});
    QFuture<bool> running = state->extractForAsset(QStringLiteral("x"), clip);
    JsonMap stored;
    stored["a"] = Json::parse(kDataset);
    stored["b"] = Json::parse(kDataset);
    // A time that is text cannot be parsed. This one entry is left out, and the others must still
    // be restored.
    stored["broken"] = Json::parse(R"({"streams":{"gps":[{"cts":"soon"}]}})");
    stored["repaired"] = Json::parse(
        R"({"streams":{"gps":[{"cts":0,"value":[47,8,500,1]}]},"repaired":{"gps":[{"cts":0,"value":[47,8,500,1]}]}})");
    QFuture<int64_t> restore = state->restoreProjectTelemetry(stored);
    // Starting a load makes "b" newer than the restore that was asked for just before. The stored
    // dataset must not overwrite it, so "b" stays without one here, as the new load never
    // delivers.
    state->beginLoad(QStringLiteral("b"));

    // Four datasets were stored; "a" and "repaired" are installed, "b" was overtaken and "broken"
    // does not parse.
    EXPECT_EQ(awaitFuture(restore), 2);
    awaitFuture(running);
    EXPECT_TRUE(state->hasCachedDataset(QStringLiteral("a")));
    EXPECT_FALSE(state->hasCachedDataset(QStringLiteral("b")));
    EXPECT_FALSE(state->hasCachedDataset(QStringLiteral("broken")));
    EXPECT_TRUE(state->hasCachedDataset(QStringLiteral("repaired")));
    // Restoring a dataset that carries repaired GPS also switches the mode to repaired, without a
    // call to setDataMode.
    EXPECT_EQ(state->dataMode(), TelemetryDataMode::repaired);

    // Clearing cancels a restore that has not run yet.
    QFuture<bool> busy = state->extractForAsset(
        QStringLiteral("y"), video(QStringLiteral("busy.mp4"), kDataset, {"FAKE_NODE_SLEEP_MS=200"}));
    QFuture<int64_t> cancelled = state->restoreProjectTelemetry(stored);
    // Clearing drops what the first restore installed and also calls off the one still waiting
    // behind the busy job, which then reports 0. Otherwise "a" would come back after the clearing.
    state->clearAll();
    EXPECT_EQ(awaitFuture(cancelled), 0);
    awaitFuture(busy);
    EXPECT_FALSE(state->hasCachedDataset(QStringLiteral("a")));
}

TEST_F(TelemetryStateTest, DataModeNeedsRepairedDataAndReportsChanges) {
    // Without repaired data the request is ignored: the mode stays original and no change is
    // reported.
    state->setDataMode(TelemetryDataMode::repaired);
    EXPECT_EQ(state->dataMode(), TelemetryDataMode::original);
    EXPECT_TRUE(events("telemetry_mode_changed").empty());
    EXPECT_EQ(state->currentTrackPoints()->size(), 0u);
    // With no track loaded the speedometer still needs an end to its scale, so each unit falls
    // back to a fixed value of its own.
    EXPECT_DOUBLE_EQ(state->autoMaxSpeedFor(SpeedometerUnit::kph), 130.0);
    EXPECT_DOUBLE_EQ(state->autoMaxSpeedFor(SpeedometerUnit::mph), 80.0);
    EXPECT_FALSE(state->hasTelemetryData());
}

TEST_F(TelemetryStateTest, RepairSwapsTheRepairedDatasetInForTheActiveAsset) {
    state->repairTelemetry();  // nothing loaded: nothing happens
    EXPECT_TRUE(events("telemetry_repair_started").empty());

    // A straight track at 10 m/s with one sample thrown 5 km off.
    std::string gps;
    for (int index = 0; index < 40; ++index) {
        // A step of 0.00009 degrees is about 10 m, which agrees with the speed reading of 10. The
        // extra 0.05 degrees at sample 20 are about 5.5 km and affect that sample only.
        const double latitude = 47.0 + index * 0.00009 + (index == 20 ? 0.05 : 0.0);
        gps += std::string(index ? "," : "") + "{\"cts\":" + std::to_string(index * 1000) + ",\"value\":[" +
               std::to_string(latitude) + ",8,500,10]}";
    }
    const QString clip = video(QStringLiteral("GX010007.MP4"), "{\"streams\":{\"gps\":[" + gps + "]}}");
    awaitFuture(state->extractForAsset(QStringLiteral("asset"), clip));
    ASSERT_TRUE(state->activateCachedDataset(QStringLiteral("asset"), true));
    // Kept so that the test can see the repair put a new dataset in place of this one.
    const TelemetryDatasetPtr original = state->dataset();

    // The repair is finished when the call returns, so the checks follow without waiting for
    // anything.
    state->repairTelemetry();
    EXPECT_FALSE(state->isRepairing());
    EXPECT_EQ(state->repairError(), std::nullopt);
    ASSERT_TRUE(state->hasRepaired());
    EXPECT_NE(state->dataset(), original);
    // The dataset held for the asset must be swapped together with the current one; otherwise
    // activating the asset again would bring back the unrepaired data.
    EXPECT_EQ(state->cachedDatasetFor(QStringLiteral("asset")), state->dataset());
    EXPECT_EQ(state->dataMode(), TelemetryDataMode::repaired);
    ASSERT_TRUE(state->repairSummary().has_value());
    // At least one, because a spike can also cost the sample after it, as the step back is just as
    // large as the step out.
    EXPECT_GE(state->repairSummary()->hardOutlierSamplesRemoved, 1);
    EXPECT_EQ(events("telemetry_repair_started").size(), 1u);
    const auto completed = events("telemetry_repair_completed");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(propertiesOf(completed[0])["telemetry_mode"], "repaired");
    EXPECT_EQ(propertiesOf(completed[0])["has_repaired_telemetry"], true);

    state->setDataMode(TelemetryDataMode::original);
    EXPECT_EQ(state->dataMode(), TelemetryDataMode::original);
    EXPECT_EQ(propertiesOf(events("telemetry_mode_changed").back())["telemetry_mode"], "original");
}

TEST_F(TelemetryStateTest, StillWantedChecksEndWithForgettingClearingAndDisposal) {
    auto wanted = state->stillWantedCheck(QStringLiteral("k"));
    // A second check for the same key does not end the first; both stay true until the key is
    // forgotten.
    auto again = state->stillWantedCheck(QStringLiteral("k"));
    EXPECT_TRUE(wanted());
    EXPECT_TRUE(again());
    state->forgetAsset(QStringLiteral("k"));
    EXPECT_FALSE(wanted());
    // Forgetting ends only the checks handed out before it, so the key can be used again at once.
    auto fresh = state->stillWantedCheck(QStringLiteral("k"));
    EXPECT_TRUE(fresh());
    state->clearAll();
    EXPECT_FALSE(fresh());

    auto token = state->beginLoad(QStringLiteral("asset"));
    EXPECT_TRUE(state->isCurrentLoad(QStringLiteral("asset"), token));
    // A token counts only for the asset it was made for: the one from "other" is refused for
    // "asset". Starting that other load leaves the first token valid.
    EXPECT_FALSE(state->isCurrentLoad(QStringLiteral("asset"), state->beginLoad(QStringLiteral("other"))));
    auto last = state->stillWantedCheck(QStringLiteral("z"));
    state->dispose();
    EXPECT_TRUE(state->disposed());
    EXPECT_FALSE(last());
    EXPECT_FALSE(state->isCurrentLoad(QStringLiteral("asset"), token));
    // After disposal a new extraction is not started; its future finishes with false instead of
    // staying open.
    EXPECT_FALSE(awaitFuture(state->extractForAsset(QStringLiteral("asset"), QStringLiteral("x.mp4"))));
}

TEST(TelemetryStateTexts, DurationBucketsErrorTypesAndSpeedScales) {
    // The durations are in microseconds and a limit belongs to the bucket above it: 4999999 is
    // still below 5 s, 5000000 is already in "5-10s". From one minute on there is a single bucket.
    const std::pair<int64_t, std::string> buckets[] = {
        {0, "<5s"},           {4999999, "<5s"},   {5000000, "5-10s"},   {10000000, "10-30s"},
        {59900000, "30-60s"}, {60000000, "60s+"}, {3600000000, "60s+"},
    };
    for (const auto& [durationUs, bucket] : buckets) {
        EXPECT_EQ(TelemetryState::durationBucket(durationUs), bucket) << durationUs;
    }
    // The type is worked out from the message text alone, so rewording one of these messages can
    // change what analytics records. An empty message and a missing one both give "unknown".
    const std::pair<std::optional<QString>, std::string> types[] = {
        {QStringLiteral("Exception: ORVELLE_NODE_BINARY is set but file does not exist: /x"), "node_missing_or_failed"},
        {QStringLiteral("FFmpeg telemetry export failed with exit code 1"), "ffmpeg_failed"},
        {QStringLiteral("Invalid telemetry JSON payload."), "invalid_json"},
        {QStringLiteral("Raw telemetry export produced an empty file."), "empty_payload"},
        {QString::fromLatin1(kTelemetryExtractionFailedMessage), "extractor_failed"},
        {QString(), "unknown"},
        {std::nullopt, "unknown"},
    };
    for (const auto& [message, type] : types) {
        EXPECT_EQ(TelemetryState::telemetryErrorType(message), type);
    }
}

TEST_F(TelemetryStateTest, AutomaticFullScaleFollowsTheTopSpeedOfTheActiveTrack) {
    struct Case {
        const char* speedMps;
        SpeedometerUnit unit;
        double fullScale;
    };
    // The rows cover the four ways to reach a full scale. 50 m/s * 3.6 is exactly 180 and is not
    // raised further; 10 m/s is 36 km/h, far below the lowest scale of 130; 40 m/s is 89.5 mph,
    // rounded up to 90; 200 m/s is 720 km/h, cut to 500.
    const Case cases[] = {
        {"50", SpeedometerUnit::kph, 180.0},   // 180 km/h, already a multiple of 5
        {"10", SpeedometerUnit::kph, 130.0},   // raised to the km/h floor
        {"40", SpeedometerUnit::mph, 90.0},    // 89.5 mph rounded up
        {"200", SpeedometerUnit::kph, 500.0},  // 720 km/h clamped
    };
    JsonMap stored;
    // The speed text serves both as asset id and as the speed of the first sample. The second
    // sample reads only 1 m/s, so the scale must follow the highest reading and not the last one.
    for (const Case& testCase : cases) {
        stored[testCase.speedMps] = Json::parse(std::string(R"({"streams":{"gps":[{"cts":0,"value":[47,8,500,)") +
                                                testCase.speedMps + R"(]},{"cts":1000,"value":[47,8.0001,500,1]}]}})");
    }
    // All four datasets must be in place before the loop, since activating an asset that has none
    // gives false.
    EXPECT_EQ(awaitFuture(state->restoreProjectTelemetry(stored)), 4);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.speedMps);
        ASSERT_TRUE(state->activateCachedDataset(QString::fromLatin1(testCase.speedMps), false));
        EXPECT_DOUBLE_EQ(state->autoMaxSpeedFor(testCase.unit), testCase.fullScale);
    }
}
