/*
 * Drives a logger that queues lines in append() and writes them to its file in batches afterwards.
 * The tests therefore append, wait until writing() turns false, and only then look at the files or
 * the final drop count. Between them they cover line order, the bounds on line length and queue
 * length, rotation by file size, and a folder that cannot be created.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "map/model/map_api_usage_logger.h"
#include "support/event_loop.h"
#include "support/test_folders.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString& path, int64_t count) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(count, 'x'));
}

void waitIdle(const MapApiUsageLogger& logger) {
    ASSERT_TRUE(waitUntil([&] { return !logger.writing(); }));
}

}  // namespace

TEST(MapApiUsageLogger, WritesLinesInOrderIntoAFolderItCreates) {
    TempFolder folder;
    MapApiUsageLogger logger(folder.file(QStringLiteral("logs/native.log")));
    for (int index = 0; index < 70; ++index) {
        logger.append(QStringLiteral("line %1").arg(index));
    }
    waitIdle(logger);
    const QList<QByteArray> lines = readAll(logger.file()).split('\n');
    // Every line ends in a line break, so splitting 70 lines gives 71 parts, the last one empty.
    ASSERT_EQ(lines.size(), 71);
    EXPECT_EQ(lines.front(), "line 0");
    EXPECT_EQ(lines[69], "line 69");
    EXPECT_EQ(logger.droppedEvents(), 0);
}

TEST(MapApiUsageLogger, LineAndQueueBoundsCountDrops) {
    TempFolder folder;
    MapApiUsageLogger logger(folder.file(QStringLiteral("usage.jsonl")));
    // 8192 bytes with the line end fits; one more byte does not.
    logger.append(QString(8191, QLatin1Char('a')));
    logger.append(QString(8192, QLatin1Char('b')));
    EXPECT_EQ(logger.droppedEvents(), 1);
    // The 257th waiting line pushes out the oldest one.
    for (int index = 1; index < 257; ++index) {
        logger.append(QStringLiteral("n%1").arg(index));
    }
    // The long line and n1 to n255 fill the 256 places, so n256 pushes out the long line. That is
    // the second drop, after the line refused for its length.
    EXPECT_EQ(logger.pendingLines(), 256U);
    EXPECT_EQ(logger.droppedEvents(), 2);
    waitIdle(logger);
    const QByteArray text = readAll(logger.file());
    EXPECT_FALSE(text.contains("aaaa"));
    EXPECT_TRUE(text.startsWith("n1\n"));
    EXPECT_TRUE(text.endsWith("n256\n"));
}

TEST(MapApiUsageLogger, RotatesAFullFileAndEmptiesAnOversizedOne) {
    TempFolder folder;
    const QString path = folder.file(QStringLiteral("usage.jsonl"));
    MapApiUsageLogger logger(path);

    writeBytes(path, 5'242'800);
    writeBytes(path + QStringLiteral(".1"), 10);
    // 99 letters and the line end make 100 bytes, which would take the file to 5,242,900. The old
    // .1 moves to .2, the full file becomes .1, and the new file holds just these 100 bytes.
    logger.append(QString(99, QLatin1Char('c')));
    waitIdle(logger);
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), 5'242'800);
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".2")).size(), 10);
    EXPECT_EQ(QFileInfo(path).size(), 100);

    // Found larger than the limit at the start of a batch: emptied in place, not rotated.
    writeBytes(path, MapApiUsageLogger::kMaxFileBytes + 1);
    logger.append(QStringLiteral("fresh"));
    waitIdle(logger);
    EXPECT_EQ(readAll(path), "fresh\n");
    // An unchanged .1 shows that the oversized file was not rotated into it.
    EXPECT_EQ(QFileInfo(path + QStringLiteral(".1")).size(), 5'242'800);
}

TEST(MapApiUsageLogger, ABatchThatCannotBeWrittenIsCountedAsDropped) {
    TempFolder folder;
    writeBytes(folder.file(QStringLiteral("blocker")), 1);
    // The log's folder would have to be where a file already is.
    MapApiUsageLogger logger(folder.file(QStringLiteral("blocker/usage.jsonl")));
    logger.append(QStringLiteral("a"));
    logger.append(QStringLiteral("b"));
    waitIdle(logger);
    // Drops are counted in lines, so the two lines give 2 however they were batched.
    EXPECT_EQ(logger.droppedEvents(), 2);
}
