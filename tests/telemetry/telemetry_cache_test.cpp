/*
 * Checks how a video file is turned into a cache key and where the cached file for a key is
 * placed. The key tests write real temporary files and set their modification times explicitly, so
 * that the expected digest can be computed independently. The last test redirects the user folders
 * before it builds a cache.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include <sys/stat.h>
#include <sys/time.h>

#include "support/test_folders.h"
#include "telemetry/model/telemetry_cache.h"
#include "telemetry_test_data.h"

using orvelle::TelemetryCache;
using orvelle::telemetryCacheKeyFor;
using orvelle::testing::ScopedUserFolders;
using orvelle::testing::TempFolder;
using orvelle::testing::writeTextFile;

namespace {

// Sets a file's modification time to `seconds` and `microseconds` since the epoch.
void setModificationTime(const QString& path, long seconds, long microseconds) {
    // utimes() takes the access time first and the modification time second; both get the same
    // value.
    const timeval times[2] = {{seconds, microseconds}, {seconds, microseconds}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

}  // namespace

TEST(TelemetryCacheTest, KeyIsTheDigestOfPathSizeAndModificationMilliseconds) {
    TempFolder folder;
    // The %2 in the name is a placeholder to QString::arg(), so a key text built by chained arg()
    // calls could come out altered.
    const QString video = folder.file(QStringLiteral("GX010042%2.MP4"));
    writeTextFile(video, "twelve bytes");
    setModificationTime(video, 1700000000, 123999);

    // The content is 12 bytes long, and 123999 microseconds are cut to 123 milliseconds, not
    // rounded to 124.
    const QByteArray text = (video + QStringLiteral("|12|1700000000123")).toUtf8();
    const QString expected = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(telemetryCacheKeyFor(video), expected);
    EXPECT_EQ(expected.size(), 64);
}

TEST(TelemetryCacheTest, KeyChangesWithTheFileVersionAndTheWayThePathIsWritten) {
    TempFolder folder;
    const QString video = folder.file(QStringLiteral("clip.mp4"));
    writeTextFile(video, "same size");
    setModificationTime(video, 1700000000, 100000);
    const auto first = telemetryCacheKeyFor(video);
    ASSERT_TRUE(first.has_value());

    // The same second, another millisecond.
    setModificationTime(video, 1700000000, 101000);
    const auto touched = telemetryCacheKeyFor(video);
    EXPECT_NE(touched, first);
    // Below a millisecond nothing changes.
    setModificationTime(video, 1700000000, 101999);
    EXPECT_EQ(telemetryCacheKeyFor(video), touched);

    // Names the same file, but the path enters the digest as written, so the key differs.
    const QString otherSpelling = folder.path() + QStringLiteral("/./clip.mp4");
    EXPECT_NE(telemetryCacheKeyFor(otherSpelling), touched);
}

TEST(TelemetryCacheTest, MissingFilesAndFoldersHaveNoKey) {
    TempFolder folder;
    EXPECT_EQ(telemetryCacheKeyFor(folder.file(QStringLiteral("absent.mp4"))), std::nullopt);
    // A folder exists and has a modification time, yet it gets no key either.
    EXPECT_EQ(telemetryCacheKeyFor(folder.path()), std::nullopt);
    EXPECT_EQ(telemetryCacheKeyFor(QString()), std::nullopt);
}

TEST(TelemetryCacheTest, CacheFileLivesInTheTelemetryCacheFolder) {
    // Declared before the cache so that the redirected folders are in place when it is
    // constructed.
    ScopedUserFolders user;
    TelemetryCache cache;
    EXPECT_EQ(cache.fileFor(QStringLiteral("abc")), cache.folder() + QStringLiteral("/abc.json"));
    EXPECT_TRUE(cache.folder().startsWith(user.roaming()));
    EXPECT_TRUE(cache.folder().endsWith(QStringLiteral("/telemetry_cache")));
}
