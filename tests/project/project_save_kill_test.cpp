#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <chrono>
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

// The versions a killed child reported as written, in order.
std::vector<long> reportedVersions(QProcess& child) {
    std::vector<long> versions;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        bool number = false;
        const long version = line.trimmed().toLong(&number);
        if (number) {
            versions.push_back(version);
        }
    }
    return versions;
}

// The version of a project read back, after checking that every telemetry entry of both sidecars
// belongs to the same version as the document.
long consistentVersion(const ProjectReadResult& read) {
    const long version = QString::fromStdString(read.project->name).mid(1).toLong();
    EXPECT_EQ(read.project->telemetryByAssetId.size(), 8u);
    EXPECT_EQ(read.project->gpsTelemetryByAssetId.size(), 1u);
    for (const auto* map : {&read.project->telemetryByAssetId, &read.project->gpsTelemetryByAssetId}) {
        for (const auto& [assetId, telemetry] : *map) {
            EXPECT_EQ(telemetry->at("version").get<long>(), version) << assetId;
        }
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
    std::uniform_int_distribution<int> delayMs(0, 160);

    long onDisk = -1;
    for (int round = 0; round < 24; ++round) {
        QProcess child;
        child.start(builtProgram("project_save_child"), {main, QString::number(onDisk + 1)});
        ASSERT_TRUE(child.waitForStarted(10000));
        while (!child.canReadLine()) {
            ASSERT_TRUE(child.waitForReadyRead(10000)) << "the child never got ready";
        }
        ASSERT_EQ(child.readLine().trimmed(), "ready");
        if (round == 0) {
            // Let the first child finish one write, so every kill has a version to keep.
            while (!child.canReadLine()) {
                ASSERT_TRUE(child.waitForReadyRead(20000)) << child.readAllStandardError().toStdString();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardError().toStdString();

        const std::vector<long> reported = reportedVersions(child);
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

    // The next write clears what the killed writes left in the data folder.
    ProjectWriteRequest request = orvelle::testing::writeRequest(
        main, readStoredProject(main).project->copyWith({.telemetryByAssetId = TelemetryJsonMap()}), false, false);
    writeStoredProject(request);
    EXPECT_LE(fileNames(folder.file("projects/kill-test.data")).size(), 4);
    for (const QString& name : fileNames(folder.file("projects"))) {
        EXPECT_FALSE(name.endsWith(".tmp")) << name.toStdString();
    }
}
