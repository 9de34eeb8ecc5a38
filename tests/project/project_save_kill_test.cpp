#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "project/model/project_storage.h"
#include "project_storage_test_support.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

using namespace orvelle;
using orvelle::testing::builtProgram;
using orvelle::testing::fileNames;
using orvelle::testing::TempFolder;

namespace {

// What a saving child printed: "writing <N>" as the file work of version N starts, "<N>" once that
// write is complete. Lines read while waiting are kept, so the kill loses none.
class ChildLines {
public:
    explicit ChildLines(QProcess& child) : child_(child) {}

    // Waits for the next line, at most `timeoutMs` for each piece of output; false when none came.
    bool next(int timeoutMs) {
        while (!child_.canReadLine()) {
            if (!child_.waitForReadyRead(timeoutMs)) {
                return false;
            }
        }
        lines_.push_back(child_.readLine().trimmed());
        return true;
    }

    // Waits for the start of the next write.
    bool nextWriteStart(int timeoutMs) {
        while (next(timeoutMs)) {
            if (lines_.back().startsWith("writing ")) {
                return true;
            }
        }
        return false;
    }

    // Once the child has ended: the rest of what it printed.
    void readRest() {
        for (const QByteArray& line : child_.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty()) {
                lines_.push_back(line.trimmed());
            }
        }
    }

    // The versions the child reported as written, in order.
    std::vector<long> finishedVersions() const {
        std::vector<long> versions;
        for (const QByteArray& line : lines_) {
            bool number = false;
            const long version = line.toLong(&number);
            if (number) {
                versions.push_back(version);
            }
        }
        return versions;
    }

    // The last thing the child did was to start a write: it died inside it.
    bool endedInsideWrite() const { return !lines_.empty() && lines_.back().startsWith("writing "); }

private:
    QProcess& child_;
    std::vector<QByteArray> lines_;
};

// The version of a project read back, after checking that every telemetry entry of both sidecars
// belongs to the same version as the document.
long consistentVersion(const ProjectReadResult& read) {
    const long version = QString::fromStdString(read.project->name).mid(1).toLong();
    EXPECT_EQ(read.project->telemetryByAssetId.size(), 8u);
    EXPECT_EQ(read.project->gpsTelemetryByAssetId.size(), 1u);
    for (const auto& [assetId, telemetry] : read.project->telemetryByAssetId) {
        EXPECT_EQ(telemetry->toJson().at("version").get<long>(), version) << assetId;
    }
    // The GPS entry was written from a dataset: its duration is the version.
    for (const auto& [assetId, telemetry] : read.project->gpsTelemetryByAssetId) {
        EXPECT_EQ(telemetry->toJson().at("video").at("duration").get<long>(), version) << assetId;
    }
    return version;
}

}  // namespace

// A child process saves a large project over and over and is killed at random moments: whatever
// moment the kill hits, the project on disk reads back as either the last version the child
// finished or the one it was writing, whole, with its own sidecars, from the main file.
TEST(ProjectSaveKill, TheProjectOnDiskIsAlwaysTheOldOrTheNewVersion) {
    TempFolder folder;
    const QString main = folder.file("projects/kill-test.json");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    constexpr int kRounds = 24;
    long onDisk = -1;
    long writeMs = 0;
    int killsInsideWrite = 0;
    for (int round = 0; round < kRounds; ++round) {
        QProcess child;
        child.start(builtProgram("project_save_child"), {main, QString::number(onDisk + 1)});
        ASSERT_TRUE(child.waitForStarted(10000));
        ChildLines lines(child);
        // The child builds its project first (seconds in a sanitizer build); kills are timed from
        // the start of its file work, so that they fall inside a write.
        ASSERT_TRUE(lines.nextWriteStart(30000))
            << "the child never wrote: " << child.readAllStandardError().toStdString();
        if (round == 0) {
            // Let the first child finish one write, so every kill has a version to keep, and time
            // it: later kills come at random moments within that long after a write starts.
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(lines.next(60000)) << child.readAllStandardError().toStdString();
            writeMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                          .count();
            ASSERT_TRUE(lines.nextWriteStart(60000)) << child.readAllStandardError().toStdString();
        }
        std::uniform_int_distribution<long> delayMs(0, writeMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();
        lines.readRest();
        killsInsideWrite += lines.endedInsideWrite() ? 1 : 0;

        const std::vector<long> reported = lines.finishedVersions();
        const long finished = reported.empty() ? onDisk : reported.back();
        ASSERT_GE(finished, 0);
        ProjectReadResult read;
        ASSERT_NO_THROW(read = readStoredProject(main)) << "round " << round;
        EXPECT_FALSE(read.readFromBackup) << "round " << round;
        const long version = consistentVersion(read);
        EXPECT_TRUE(version == finished || version == finished + 1)
            << "round " << round << ": read v" << version << ", last finished v" << finished;
        onDisk = version;
    }
    std::printf("%d of %d kills landed inside a write (one write took %ld ms)\n", killsInsideWrite, kRounds, writeMs);
    ::testing::Test::RecordProperty("killsInsideWrite", killsInsideWrite);
    EXPECT_GT(killsInsideWrite, 0) << "no kill hit the file work, so nothing was tested";

    // The next write clears what the killed writes left in the data folder.
    ProjectWriteRequest request = orvelle::testing::writeRequest(
        main, readStoredProject(main).project->copyWith({.telemetryByAssetId = TelemetryJsonMap()}), false, false);
    writeStoredProject(request);
    EXPECT_LE(fileNames(folder.file("projects/kill-test.data")).size(), 4);
    for (const QString& name : fileNames(folder.file("projects"))) {
        EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
    }
}
