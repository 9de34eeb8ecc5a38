/*
 * Checks the on-disk report queue against a real temporary folder and a clock that is moved by
 * hand. The tests go through write, pendingFiles, readEvent and purge and then look at the folder
 * itself, so they pin down file names, modification times and leftovers as well as return values.
 * A refused report shows as false and an unreadable one as an empty optional, while a lock held
 * elsewhere shows as a FileSystemError. Each test builds its own QueueFolder, so no files pass
 * from one to the next.
 */
#include "diagnostics/model/diagnostic_queue.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/file_system_error.h"
#include "diagnostics/diagnostic_queue_fixtures.h"
#include "support/test_folders.h"

namespace orvelle {
namespace {

using testing::LockHoldingChild;
using testing::ManualClock;
using testing::queueReport;
using testing::queueReportOfSize;

// The queue is initialised from the other two members, so it has to stay declared after them. Its
// folder lies inside the temporary one, which leaves room beside it for files that are not the
// queue's.
struct QueueFolder {
    testing::TempFolder folder;
    ManualClock clock;
    DiagnosticQueue queue{folder.file(QStringLiteral("diagnostic-queue")), clock.function()};

    // Hidden and system entries are listed too, so a leftover temporary file or a dangling link
    // would show up; folders are not listed.
    QStringList names() const {
        return QDir(queue.directory()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }
};

TEST(DiagnosticQueue, OnlyLowercaseHexadecimalIdsReachTheDisk) {
    QueueFolder queue;
    const struct {
        Json id;
        bool written;
    } cases[] = {
        {std::string(32, 'A'), false},
        {"01234567-89ab-cdef-0123-456789abcdef", false},
        {std::string(31, 'a'), false},
        {std::string(33, 'a'), false},
        {42, false},
        {nullptr, false},
        {"0123456789abcdef0123456789abcdef", true},
    };
    // One queue takes the cases in turn, so a file left by a refused id would show in the checks
    // after the loop.
    for (const auto& testCase : cases) {
        Json report = queueReport('0');
        report["event_id"] = testCase.id;
        EXPECT_EQ(queue.queue.write(report), testCase.written) << testCase.id.dump();
    }
    EXPECT_EQ(queue.queue.pendingFiles(),
              QStringList{queue.queue.filePath(QStringLiteral("0123456789abcdef0123456789abcdef.json"))});
    // The lock file stays after the write, and no .json.tmp file does.
    EXPECT_EQ(queue.names(), (QStringList{QStringLiteral("0123456789abcdef0123456789abcdef.json"),
                                          QStringLiteral("write.lock")}));
    // A report that is not an object is refused with false, not with an exception.
    EXPECT_FALSE(queue.queue.write(Json::array({1})));
}

TEST(DiagnosticQueue, TheLargestReportFitsAndOneByteMoreDoesNot) {
    QueueFolder queue;
    EXPECT_TRUE(queue.queue.write(queueReportOfSize('a', DiagnosticQueue::largestReportBytes)));
    EXPECT_FALSE(queue.queue.write(queueReportOfSize('b', DiagnosticQueue::largestReportBytes + 1)));
    ASSERT_EQ(queue.queue.pendingFiles().size(), 1);
    const QString file = queue.queue.pendingFiles().front();
    // The file holds the JSON text and nothing more, not even a final newline, so its size equals
    // the limit.
    EXPECT_EQ(QFileInfo(file).size(), static_cast<qint64>(DiagnosticQueue::largestReportBytes));
    EXPECT_EQ(queue.queue.readEvent(file), queueReportOfSize('a', DiagnosticQueue::largestReportBytes));

    // A file that grew past the limit on disk is not read.
    QFile grown(file);
    // A space after the JSON text keeps it parsable, so bad syntax cannot be what makes the read
    // fail.
    ASSERT_TRUE(grown.open(QIODevice::Append));
    grown.write(" ");
    grown.close();
    EXPECT_EQ(queue.queue.readEvent(file), std::nullopt);
}

TEST(DiagnosticQueue, AFullQueueRefusesNewReportsAndKeepsTheOldOnes) {
    QueueFolder queue;
    for (int index = 0; index < 50; ++index) {
        Json report = queueReport('0');
        char id[33];
        // The ids run from 31 zeros and a 1 up to 30 zeros and 32, which is 50 in hexadecimal; the
        // buffer has room for 32 digits and the terminating null.
        std::snprintf(id, sizeof id, "%032x", index + 1);
        report["event_id"] = id;
        ASSERT_TRUE(queue.queue.write(report)) << index;
    }
    EXPECT_FALSE(queue.queue.write(queueReport('f')));
    EXPECT_EQ(queue.queue.pendingFiles().size(), 50);
    // Rewriting a queued id is refused as well: the count comes first.
    Json again = queueReport('0');
    again["event_id"] = "00000000000000000000000000000001";
    EXPECT_FALSE(queue.queue.write(again));
}

TEST(DiagnosticQueue, ReportsAgeFromTheirTimestamp) {
    QueueFolder queue;
    constexpr int64_t dayMs = 24LL * 3600 * 1000;
    // write accepts a report that is already too old and gives the file its timestamp as
    // modification time; the age counts when the file is read.
    ASSERT_TRUE(queue.queue.write(queueReport('a', "2026-12-04T09:00:00Z")));  // 15 days before now
    ASSERT_TRUE(queue.queue.write(queueReport('b', "2026-12-05T09:00:00Z")));  // exactly 14 days
    ASSERT_TRUE(queue.queue.write(queueReport('c', "2027-01-01T00:00:00Z")));  // in the future
    const QString old = queue.queue.filePath(QString(32, u'a') + ".json");
    const QString limit = queue.queue.filePath(QString(32, u'b') + ".json");
    const QString future = queue.queue.filePath(QString(32, u'c') + ".json");
    EXPECT_EQ(QFileInfo(old).lastModified().toMSecsSinceEpoch(), testing::queueTestStartMs - 15 * dayMs);
    EXPECT_EQ(queue.queue.readEvent(old), std::nullopt);
    // An age of exactly 14 days, 1209600000 ms, is still readable; the one millisecond added below
    // makes it too old.
    EXPECT_EQ(queue.queue.readEvent(limit), queueReport('b', "2026-12-05T09:00:00Z"));
    // A timestamp ahead of now is not the file's time: it ages from the moment it was written.
    EXPECT_GT(QFileInfo(future).lastModified().toMSecsSinceEpoch(), testing::queueTestStartMs - dayMs);
    queue.clock.advanceMs(1);
    EXPECT_EQ(queue.queue.readEvent(limit), std::nullopt);
}

TEST(DiagnosticQueue, LinksAndOddFilesNamedLikeReportsAreNotReports) {
    QueueFolder queue;
    ASSERT_TRUE(queue.queue.write(queueReport('a')));
    const QString target = queue.folder.file(QStringLiteral("elsewhere.json"));
    QFile elsewhere(target);
    ASSERT_TRUE(elsewhere.open(QIODevice::WriteOnly));
    elsewhere.write(queueReport('b').dump().c_str());
    elsewhere.close();
    const QString link = queue.queue.filePath(QString(32, u'b') + ".json");
    // The link has a valid report name and leads to a report with the same id, so neither name nor
    // content sets it apart.
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(QDir().mkpath(queue.queue.filePath(QString(32, u'c') + ".json")));
    for (const QString& name : {QStringLiteral("retry-until"), QString(32, u'D') + ".json", QString(32, u'd') + ".json.tmp",
                                QString(32, u'd') + ".JSON"}) {
        // The content is a whole report here too, so it is the name that keeps the file out of the
        // list.
        QFile other(queue.queue.filePath(name));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(queueReport('d').dump().c_str());
    }
    EXPECT_EQ(queue.queue.pendingFiles(), QStringList{queue.queue.filePath(QString(32, u'a') + ".json")});
    EXPECT_EQ(queue.queue.readEvent(link), std::nullopt);

    // Nor does a link planted under the temporary name redirect a write.
    const QString planted = queue.queue.filePath(QString(32, u'e') + ".json.tmp");
    ASSERT_TRUE(QFile::link(target, planted));
    ASSERT_TRUE(queue.queue.write(queueReport('e')));
    QFile untouched(target);
    ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(untouched.readAll().toStdString(), queueReport('b').dump());
    // exists follows links and the target is still there, so false means that the planted link
    // itself is gone.
    EXPECT_FALSE(QFileInfo::exists(planted));
}

TEST(DiagnosticQueue, UnreadableReportsAreNone) {
    QueueFolder queue;
    // No write comes first here to create the folder, and QFile does not create one.
    ASSERT_TRUE(QDir().mkpath(queue.queue.directory()));
    // In order: an array, a cut-off object, an empty file, a bare string, and an object holding a
    // byte that cannot occur in UTF-8.
    const struct {
        char digit;
        std::string content;
    } cases[] = {{'a', "[1, 2]"}, {'b', "{\"event_id\": "}, {'c', ""}, {'d', "\"text\""}, {'e', "{\"x\": \"\xff\"}"}};
    for (const auto& testCase : cases) {
        const QString file = queue.queue.filePath(QString(32, QChar(testCase.digit)) + ".json");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(testCase.content.data(), static_cast<qint64>(testCase.content.size()));
        out.close();
        EXPECT_EQ(queue.queue.readEvent(file), std::nullopt) << testCase.content;
    }
    // A path without a file gives the same answer, not an exception.
    EXPECT_EQ(queue.queue.readEvent(queue.queue.filePath(QString(32, u'f') + ".json")), std::nullopt);
}

TEST(DiagnosticQueue, AWriterElsewhereHoldingTheWriteLockMakesWritesFail) {
    QueueFolder queue;
    ASSERT_TRUE(QDir().mkpath(queue.queue.directory()));
    {
        // The child can create the lock file but not its folder, hence the mkpath above. The inner
        // scope ends the child before the write that has to succeed.
        const LockHoldingChild child(queue.queue.filePath(QStringLiteral("write.lock")));
        ASSERT_TRUE(child.holding());
        // A busy lock is reported by an exception, unlike a refused report, so a caller can tell
        // the two apart.
        EXPECT_THROW(queue.queue.write(queueReport('a')), FileSystemError);
        EXPECT_TRUE(queue.queue.pendingFiles().isEmpty());
        // The lock excludes this process's own other descriptors too, as the hang writer's thread
        // needs.
        EXPECT_THROW(DiagnosticQueueLock(queue.queue.filePath(QStringLiteral("write.lock"))), FileSystemError);
    }
    // A process that ends leaves its lock file behind, and it blocks nobody.
    EXPECT_TRUE(queue.queue.write(queueReport('a')));
    {
        // flock belongs to the open file and not to the process, so a lock held by this very
        // thread blocks the queue's own write too.
        const DiagnosticQueueLock held(queue.queue.filePath(QStringLiteral("write.lock")));
        EXPECT_THROW(queue.queue.write(queueReport('b')), FileSystemError);
    }
}

TEST(DiagnosticQueue, PurgeRemovesTheFolderWithEverythingInIt) {
    QueueFolder queue;
    queue.queue.purge();  // nothing there yet
    ASSERT_TRUE(queue.queue.write(queueReport('a')));
    ASSERT_TRUE(QDir().mkpath(queue.queue.filePath(QStringLiteral("stray"))));
    // The stray subfolder makes sure that the removal is recursive and not limited to the queue's
    // own file names.
    queue.queue.purge();
    EXPECT_FALSE(QFileInfo::exists(queue.queue.directory()));
    // Listing a folder that is gone gives an empty list rather than an error.
    EXPECT_TRUE(queue.queue.pendingFiles().isEmpty());
}

}  // namespace
}  // namespace orvelle
