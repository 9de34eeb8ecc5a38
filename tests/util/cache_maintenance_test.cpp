/*
 * Checks how cache folders are scanned and trimmed to a byte budget, on real files whose sizes and
 * ages are made up. A scan lists the files whose names fit a pattern, and a trim then deletes the
 * oldest first until the rest fits, passing over recent, pinned or since changed files. Some tests
 * call the scan and the deletion separately, to change the disk between the two; the others await
 * the future of a whole pass before they look at the folder. The last tests cover leftovers of
 * killed exports and the record of folders that decides where those are looked for.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <string>

#include "channels/export_folder_record.h"
#include "core/app_data_folders.h"
#include "support/process_support.h"
#include "support/test_folders.h"
#include "util/model/cache_maintenance.h"
#include "util/model/cache_scan.h"

using namespace orvelle;
using orvelle::testing::awaitFuture;
using orvelle::testing::ScopedUserFolders;
using orvelle::testing::TempFolder;

namespace {

// A name as the caches use them: one hexadecimal digit repeated. The tests have files of 40 and of
// 64 digits accepted, and of 39 and 65 refused.
QString digest(char fill, int digits = 40) {
    return QString(digits, QLatin1Char(fill));
}

// Writes a (sparse) file of `sizeBytes` last modified `ageSeconds` ago.
QString cacheFile(const QString& folder, const QString& name, qint64 sizeBytes, int ageSeconds) {
    // Callers may name a folder that does not exist yet.
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Growing the empty file by resizing writes no data, so a test can make files of hundreds of
    // MiB quickly and with little disk use.
    EXPECT_TRUE(file.resize(sizeBytes));
    // The time is set after the resize, which would itself mark the file as just modified, and
    // before the close, since setFileTime needs an open file.
    EXPECT_TRUE(
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    file.close();
    return path;
}

// Wall-clock microseconds since the epoch, the same clock the modification times of cacheFile come
// from, so that ages worked out from the two agree.
int64_t nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const QString kJsonPattern = cacheFilePattern(QStringLiteral("json"));

}  // namespace

// Each case starts with four files of 100 bytes, 400 in all, a being the oldest. The letters left
// over show both what was deleted and where the trim stopped.
TEST(CacheMaintenance, TrimsOldestFirstToTheLimitAndKeepsRecentAndPinnedFiles) {
    struct Case {
        const char* name;
        int64_t limitBytes;
        std::array<int, 4> agesSeconds;  // of files a, b, c, d (100 bytes each)
        bool pinOldest;
        const char* survivors;
    };
    // With a limit of 250, deleting a leaves 300 and deleting b leaves 200, so c and d stay. In
    // the recent cases the folder ends above its limit, because a file 60 seconds old is kept even
    // then. In the pinned case a cannot go but its 100 bytes still count: after b and c, a and d
    // make 200, over 150, so d goes too.
    const Case cases[] = {
        {"under its limit", 400, {1000, 900, 800, 700}, false, "abcd"},
        {"over its limit", 250, {1000, 900, 800, 700}, false, "cd"},
        {"all written just now", 100, {30, 20, 10, 0}, false, "abcd"},
        {"recent ones kept", 100, {1000, 900, 60, 0}, false, "cd"},
        {"the pinned oldest stays and still counts", 150, {1000, 900, 800, 700}, true, "a"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        CacheMaintenance maintenance;
        // Held until the case ends and not called, so the pin is in force during the whole trim.
        std::function<void()> release;
        for (int i = 0; i < 4; ++i) {
            const QString path = cacheFile(folder.path(), digest(char('a' + i)) + ".json", 100, c.agesSeconds[i]);
            if (i == 0 && c.pinOldest) {
                release = maintenance.retainFile(path);
            }
        }
        // The trim hands back a future, so the folder may be looked at only once it has finished.
        awaitFuture(maintenance.trimDirectory(folder.path(), c.limitBytes, kJsonPattern));
        std::string survivors;
        for (int i = 0; i < 4; ++i) {
            if (QFile::exists(folder.file(digest(char('a' + i)) + ".json"))) {
                survivors += char('a' + i);
            }
        }
        EXPECT_EQ(survivors, c.survivors) << c.name;
    }
}

TEST(CacheMaintenance, OnlyRegularFilesWithDigestNamesCountOrAreDeleted) {
    TempFolder folder;
    TempFolder outside;
    // Old and matching by name, this file would be counted or deleted if the scan or the trim
    // followed the link to it.
    const QString target = cacheFile(outside.path(), digest('e') + ".json", 1000, 5000);
    const QStringList others = {
        digest('A') + ".json",      // upper-case hexadecimal
        digest('a', 39) + ".json",  // too short
        digest('a', 65) + ".json",  // too long
        digest('a') + ".jpg",       // another owner's extension
        QStringLiteral("manifest.json"),
        digest('a') + ".json.tmp",
    };
    for (const QString& name : others) {
        cacheFile(folder.path(), name, 1000, 5000);
    }
    ASSERT_TRUE(QFile::link(target, folder.file(digest('b') + ".json")));  // a link is not followed
    QDir().mkpath(folder.file(digest('c') + ".json"));                     // nor is a folder entered
    const QString counted = cacheFile(folder.path(), digest('d', 64) + ".json", 10, 5000);

    const CacheScanResult scan = scanCache(folder.path(), kJsonPattern, {});
    // Each file that must be ignored has 1000 bytes and the one that counts has 10, so a single
    // wrong match would show in the total.
    EXPECT_EQ(scan.totalBytes, 10);
    ASSERT_EQ(scan.candidates.size(), 1u);
    EXPECT_EQ(scan.candidates[0].path, counted);

    CacheMaintenance maintenance;
    // A limit of 0 asks for every eligible old file to go, so what remains was spared for its name
    // or kind and not because the budget had room.
    awaitFuture(maintenance.trimDirectory(folder.path(), 0, kJsonPattern));
    EXPECT_FALSE(QFile::exists(counted));
    for (const QString& name : others) {
        EXPECT_TRUE(QFile::exists(folder.file(name))) << name.toStdString();
    }
    EXPECT_TRUE(QFileInfo(folder.file(digest('b') + ".json")).isSymLink());
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(folder.file(digest('c') + ".json")).isDir());

    // A missing folder or an invalid pattern leaves everything alone.
    awaitFuture(maintenance.trimDirectory(folder.file(QStringLiteral("missing")), 0, kJsonPattern));
    // The pattern is a regular expression with an unclosed group and class. The folder holds a
    // file that the valid pattern would match, so a trim that fell back to matching everything
    // would delete it.
    awaitFuture(maintenance.trimDirectory(outside.path(), 0, QStringLiteral("([")));
    EXPECT_TRUE(QFile::exists(target));
}

// A link in place of the folder must not lead the deletions to files elsewhere, whether it was
// there before the scan or appeared after it.
TEST(CacheMaintenance, ACacheFolderThatIsALinkIsNeverListedNorTrimmed) {
    TempFolder outside;
    const QString target = cacheFile(outside.path(), digest('e') + ".json", 1000, 5000);
    TempFolder parent;
    const QString linkedFolder = parent.file(QStringLiteral("telemetry_cache"));
    ASSERT_TRUE(QFile::link(outside.path(), linkedFolder));

    // The scan refuses a linked folder by throwing, so a caller must be ready for that; an empty
    // result would look like an empty cache.
    EXPECT_THROW(scanCache(linkedFolder, kJsonPattern, {}), std::exception);
    CacheMaintenance maintenance;
    awaitFuture(maintenance.trimDirectory(linkedFolder, 0, kJsonPattern));
    EXPECT_TRUE(QFile::exists(target));

    // Swapped for a link after the scan: the deletions stay in the folder that was scanned.
    TempFolder real;
    cacheFile(real.path(), digest('f') + ".json", 1000, 5000);
    const QString movingFolder = parent.file(QStringLiteral("waveform_cache"));
    ASSERT_TRUE(QDir().rename(real.path(), movingFolder));
    const CacheScanResult scan = scanCache(movingFolder, kJsonPattern, {});
    ASSERT_EQ(scan.candidates.size(), 1u);
    // The scanned folder moves to another path and a link takes over its old one. Followed by
    // path, the candidate would now be the lookalike in the other folder. The expected deletion is
    // in the moved folder, so the trim has to hold on to the folder itself and not look it up by
    // path again.
    ASSERT_TRUE(QDir().rename(movingFolder, real.path()));
    const QString lookalike = cacheFile(outside.path(), digest('f') + ".json", 1000, 5000);
    ASSERT_TRUE(QFile::link(outside.path(), movingFolder));
    // No file counts as pinned here, so the lookalike cannot owe its survival to a pin.
    trimScannedCandidates(scan, 0, nowUs(), [](const QString&) { return false; });
    EXPECT_TRUE(QFile::exists(lookalike));
    EXPECT_FALSE(QFile::exists(real.file(digest('f') + ".json")));
    EXPECT_TRUE(QFile::exists(target));
}

// A writer that is killed leaves its temporary file behind. Such files use the telemetry budget
// like finished ones, but a young one may still be in the middle of being written.
TEST(CacheMaintenance, LeftoversOfAKilledWriterCountAndGoOnceAnHourOld) {
    ScopedUserFolders userFolders;
    constexpr qint64 kMiB = 1024 * 1024;
    const QString telemetry = appDataSubdirectory(QStringLiteral("telemetry_cache"));
    // 1.5 GiB of leftovers over a 1 GiB budget: only the one older than an hour may go.
    const QString oldLeftover = cacheFile(telemetry, digest('1', 64) + ".json.tmp", 700 * kMiB, 2 * 3600);
    const QString youngLeftover = cacheFile(telemetry, digest('2', 64) + ".json.tmp", 700 * kMiB, 30 * 60);
    const QString finished = cacheFile(telemetry, digest('3', 64) + ".json", 100 * kMiB, 30 * 60);
    const QString otherTemporary = cacheFile(telemetry, QStringLiteral("manifest.json.tmp"), 700 * kMiB, 2 * 3600);

    const CacheScanResult scan = scanCache(telemetry, kJsonPattern, {}, cacheLeftoverPattern(QStringLiteral("json")));
    // 700 + 700 + 100 MiB: both leftovers count whatever their age, while the manifest's temporary
    // file does not, since its name has no digest.
    EXPECT_EQ(scan.totalBytes, 1500 * kMiB);

    CacheMaintenance maintenance;
    awaitFuture(maintenance.trimAll());
    // Deleting this one brings 1500 MiB down to 800, under the budget of 1024, so the pass can
    // stop there.
    EXPECT_FALSE(QFile::exists(oldLeftover));
    EXPECT_TRUE(QFile::exists(youngLeftover));
    EXPECT_TRUE(QFile::exists(finished));
    EXPECT_TRUE(QFile::exists(otherTemporary));
}

// Time passes between scan and deletion, so each candidate has to be checked again just before it
// goes. Trusting the scan alone would delete a file that was replaced or taken into use meanwhile.
TEST(CacheMaintenance, AFileRewrittenOrPinnedAfterTheScanSurvives) {
    TempFolder folder;
    const QString rewritten = cacheFile(folder.path(), digest('a') + ".json", 100, 1000);
    const QString pinnedLater = cacheFile(folder.path(), digest('b') + ".json", 100, 900);
    const QString deleted = cacheFile(folder.path(), digest('c') + ".json", 100, 800);
    const CacheScanResult scan = scanCache(folder.path(), kJsonPattern, {});
    ASSERT_EQ(scan.candidates.size(), 3u);
    // Candidates come oldest first, the order in which the trim takes them.
    EXPECT_EQ(scan.candidates[0].path, rewritten);

    QFile file(rewritten);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The modification time moves from 1000 to 500 seconds ago, so the file no longer matches what
    // the scan recorded.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-500), QFileDevice::FileModificationTime));
    file.close();

    // The pin check is asked with a normalized path, so the test has to normalize its own before
    // comparing; a differently spelled path would count as not pinned.
    const int64_t total = trimScannedCandidates(
        scan, 0, nowUs(), [&](const QString& key) { return key == normalizeCachePath(pinnedLater); });
    EXPECT_TRUE(QFile::exists(rewritten));
    EXPECT_TRUE(QFile::exists(pinnedLater));
    EXPECT_FALSE(QFile::exists(deleted));
    // The result is what is left: 300 bytes scanned less the 100 deleted. The two spared files
    // still count.
    EXPECT_EQ(total, 200);
}

// A file in use by several holders stays pinned until the last one lets go, however each of them
// spelled its path.
TEST(CacheMaintenance, PinsCountByTheSameFileAndEachReleaseWorksOnce) {
    TempFolder folder;
    const QString file = cacheFile(folder.path(), digest('a') + ".json", 1, 0);
    CacheMaintenance maintenance;
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    auto releaseRelative = maintenance.retainFile(QStringLiteral("./") + digest('a') + ".json");
    // The folder is changed back before any release, so a relative path must be made absolute when
    // the pin is taken; resolved later it would point somewhere else.
    QDir::setCurrent(previousFolder);
    // This test makes no folder called sub, so the path has to be simplified as text, without
    // looking the folder up.
    auto releaseAbsolute = maintenance.retainFile(folder.path() + QStringLiteral("/sub/../") + digest('a') + ".json");
    auto releaseOtherCase = maintenance.retainFile(folder.file(digest('A') + ".json"));  // another file here

    // This pin is on a name that differs in case only. Releasing it must leave both pins on the
    // real file.
    releaseOtherCase();
    EXPECT_TRUE(maintenance.isRetained(file));
    releaseRelative();
    // The file has two pins and the first call took it to one. If this call counted again, the
    // file would lose its pin while the absolute holder still uses it.
    releaseRelative();  // a second call releases nothing more
    EXPECT_TRUE(maintenance.isRetained(file));
    releaseAbsolute();
    EXPECT_FALSE(maintenance.isRetained(file));
}

TEST(CacheMaintenance, APassTrimsEveryCacheFolderToItsBudget) {
    ScopedUserFolders userFolders;
    constexpr qint64 kMiB = 1024 * 1024;
    // Sparse files: the budgets count file sizes, not the disk blocks they use.
    const QString waveforms = appDataSubdirectory(QStringLiteral("waveform_cache"));
    const QString filmstrips = appDataSubdirectory(QStringLiteral("timeline_filmstrips"));
    const QString telemetry = appDataSubdirectory(QStringLiteral("telemetry_cache"));
    const QString oldWaveform = cacheFile(waveforms, digest('1', 64) + ".json", 50 * kMiB, 3000);
    cacheFile(waveforms, digest('2', 64) + ".json", 50 * kMiB, 2000);
    cacheFile(waveforms, digest('3', 64) + ".json", 50 * kMiB, 1000);
    const QString oldTile = cacheFile(filmstrips, digest('4') + ".jpg", 100 * kMiB, 3000);
    cacheFile(filmstrips, digest('5') + ".jpg", 100 * kMiB, 2000);
    cacheFile(filmstrips, digest('6') + ".jpg", 100 * kMiB, 1000);
    const QString keptTelemetry = cacheFile(telemetry, digest('7', 64) + ".json", 500 * kMiB, 3000);
    // At 2048 MiB this exceeds each of the three budgets, so it would be deleted if the pass
    // treated its folder as a cache.
    const QString exportRecovery =
        cacheFile(appDataSubdirectory(QStringLiteral("export_recovery")), digest('8') + ".json", 2048 * kMiB, 3000);

    CacheMaintenance maintenance;
    QFuture<void> pass = maintenance.trimAll();
    // The pass is flagged as running as soon as trimAll returns, before anything is awaited. That
    // is what lets a second request be recognised and dropped, with a future that is already
    // finished.
    EXPECT_TRUE(maintenance.isTrimming());
    EXPECT_TRUE(maintenance.trimAll().isFinished());  // a second request while a pass runs is dropped
    awaitFuture(pass);
    EXPECT_FALSE(maintenance.isTrimming());

    EXPECT_FALSE(QFile::exists(oldWaveform));  // 150 MiB over 128: the oldest goes
    // 100 MiB are left, within 128, so the trim stops after one file.
    EXPECT_EQ(QDir(waveforms).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(QFile::exists(oldTile));  // 300 MiB over 250
    EXPECT_EQ(QDir(filmstrips).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(QFile::exists(keptTelemetry));   // within 1024 MiB
    EXPECT_TRUE(QFile::exists(exportRecovery));  // not a cache folder

    // start() runs a pass at once too.
    const QString newOld = cacheFile(filmstrips, digest('9') + ".jpg", 100 * kMiB, 4000);
    maintenance.start();
    // The end of this pass is found by polling, which works only if it is flagged as running
    // before start() returns.
    EXPECT_TRUE(orvelle::testing::waitUntil([&] { return !maintenance.isTrimming(); }));
    EXPECT_FALSE(QFile::exists(newOld));
}

// What a killed export left beside its output goes once it is a day old, but only in a folder the
// program recorded exporting into, only when it is a regular file named as the export names it,
// and never through a link.
TEST(CacheMaintenance, KilledExportLeftoversGoOnlyFromRecordedFoldersOnceADayOld) {
    ScopedUserFolders userFolders;
    TempFolder places;
    const QString exported = places.file(QStringLiteral("videos"));
    const QString elsewhere = places.file(QStringLiteral("elsewhere"));
    channels::recordExportFolder(exported + QStringLiteral("/ride.mp4"));
    // The record takes the path of an output file and keeps only its folder.
    EXPECT_EQ(channels::recordedExportFolders(), QStringList{QDir::cleanPath(exported)});

    constexpr int kDay = 24 * 3600;
    // A leftover is named .orvelle-, the output's name, a dash, ten characters and .tmp. The old
    // and the young one lie ten minutes either side of a day, to test the limit closely.
    const QString oldLeftover =
        cacheFile(exported, QStringLiteral(".orvelle-ride.mp4-a1b2c3d4e5.tmp"), 4096, kDay + 600);
    const QString emptyLeftover = cacheFile(exported, QStringLiteral(".orvelle-ride.mp4-0000000000.tmp"), 0, 2 * kDay);
    const QString youngLeftover =
        cacheFile(exported, QStringLiteral(".orvelle-ride.mp4-zzzzzzzzzz.tmp"), 4096, kDay - 600);
    const QString userVideo = cacheFile(exported, QStringLiteral("ride.mp4"), 4096, 3 * kDay);
    // This name lacks the ten characters and the next one lacks the prefix. Both are old enough,
    // so only their names keep them.
    const QString otherName = cacheFile(exported, QStringLiteral(".orvelle-ride.mp4.tmp"), 4096, 3 * kDay);
    const QString userTmp = cacheFile(exported, QStringLiteral("notes-a1b2c3d4e5.tmp"), 4096, 3 * kDay);
    // Name and age both fit here, so the file is kept only because its folder was not recorded.
    const QString unrecorded = cacheFile(elsewhere, QStringLiteral(".orvelle-ride.mp4-a1b2c3d4e5.tmp"), 4096, 3 * kDay);
    // A link named like a leftover, to a file the program never wrote.
    const QString target = cacheFile(elsewhere, QStringLiteral("precious.mp4"), 4096, 3 * kDay);
    const QString link = QDir(exported).filePath(QStringLiteral(".orvelle-ride.mp4-linklinkli.tmp"));
    ASSERT_TRUE(QFile::link(target, link));

    CacheMaintenance maintenance;
    awaitFuture(maintenance.trimAll());
    EXPECT_FALSE(QFile::exists(oldLeftover));
    EXPECT_FALSE(QFile::exists(emptyLeftover));
    for (const QString& kept : {youngLeftover, userVideo, otherName, userTmp, unrecorded, target}) {
        EXPECT_TRUE(QFile::exists(kept)) << kept.toStdString();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // A recorded folder that was replaced by a link is not swept through it.
    const QString linkedFolder = places.file(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(elsewhere, linkedFolder));
    // The link leads to the folder holding the unrecorded leftover, which fits by name and age and
    // would go if the sweep followed it.
    channels::recordExportFolder(linkedFolder + QStringLiteral("/ride.mp4"));
    awaitFuture(maintenance.trimAll());
    EXPECT_TRUE(QFile::exists(unrecorded));
}

// The record keeps the newest folders first, each once, and at most its limit.
TEST(CacheMaintenance, TheExportFolderRecordKeepsTheNewestFoldersOnce) {
    ScopedUserFolders userFolders;
    // Five folders more than the limit, so those numbered 0 to 4 are pushed out. The test does not
    // create them: recording needs only the path.
    for (int index = 0; index < channels::kMaxRecordedExportFolders + 5; ++index) {
        channels::recordExportFolder(QStringLiteral("/videos/%1/out.mp4").arg(index));
    }
    // Folder 10 is in the list already, so it moves to the front and the size stays at the limit.
    // The last one recorded by the loop drops to second place.
    channels::recordExportFolder(QStringLiteral("/videos/10/again.mp4"));
    const QStringList folders = channels::recordedExportFolders();
    ASSERT_EQ(folders.size(), channels::kMaxRecordedExportFolders);
    EXPECT_EQ(folders.front(), QStringLiteral("/videos/10"));
    EXPECT_EQ(folders[1], QStringLiteral("/videos/%1").arg(channels::kMaxRecordedExportFolders + 4));
    EXPECT_EQ(folders.count(QStringLiteral("/videos/10")), 1);
    EXPECT_FALSE(folders.contains(QStringLiteral("/videos/0")));
}
