/*
 * Checks the native log from its queue down to the bytes on disk: lines held before the writer
 * starts, the shift of a full live file to .1 and .2, entries that cannot be written, and the text
 * form of one line. The first test goes through Enqueue, Start and Stop and reads the file only
 * after Stop. The rotation and skip tests call AppendNativeLogLine directly and need no
 * NativeLogWriter object. Expected sizes count the line feed that follows each line.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/native_log.h"
#include "media/native_log_writer.h"
#include "support/test_folders.h"

using namespace orvelle::runner;
using orvelle::testing::TempFolder;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFull = NativeLogWriter::kMaxFileBytes;

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the first bytes, 16 at most, carry the fill character; resize_file extends the rest with
// zero bytes. That is enough, because the tests read just the front byte to tell which file was
// moved where.
void makeFileOfSize(const std::string& path, uint64_t bytes, char fill = 'o') {
    std::ofstream(path, std::ios::binary) << std::string(static_cast<std::size_t>(std::min<uint64_t>(bytes, 16)), fill);
    fs::resize_file(path, bytes);
}

// An absent file and an empty one both give 0, matching the case table, where 0 stands for absent.
uint64_t sizeOf(const std::string& path) { return fs::exists(path) ? fs::file_size(path) : 0; }

}  // namespace

TEST(NativeLogWriter, HeldWriterKeepsTheLast256LinesInOrder) {
    const TempFolder folder;
    const std::string path = folder.stdPath(QStringLiteral("logs/deeper/native_preview.log"));
    NativeLogWriter writer;
    for (int i = 0; i < 300; ++i) {
        writer.Enqueue(path, "line " + std::to_string(i));
    }
    writer.Enqueue(path, std::string(10000, 'x'));  // cut to 8192 bytes
    writer.Start();
    writer.Stop();
    writer.Enqueue(path, "after stop");  // dropped

    std::string expected;
    // Before Start, 301 entries were queued and the newest 256 survive: the long line and 255
    // numbered ones, so the first one kept is 300 - 255 = 45.
    for (int i = 300 - 255; i < 300; ++i) {
        expected += "line " + std::to_string(i) + "\n";
    }
    expected += std::string(NativeLogWriter::kMaxLineBytes, 'x') + "\n";
    EXPECT_EQ(readWhole(path), expected);
}

TEST(NativeLogWriter, RotatesAtFiveMebibytes) {
    const TempFolder folder;
    const std::string live = folder.stdPath(QStringLiteral("native_preview.log"));
    const std::string first = live + ".1";
    const std::string second = live + ".2";
    struct Case {
        const char* name;
        uint64_t liveBytes;  // 0: no live file
        uint64_t firstBytes;
        uint64_t secondBytes;
        std::size_t lineBytes;
        // Afterwards (0: absent).
        uint64_t liveAfter, firstAfter, secondAfter;
    };
    // The line feed counts towards the limit. 100 bytes onto kFull - 80 would make kFull + 21, so
    // the files shift and the old .2 is lost; 89 bytes onto kFull - 90 make exactly kFull, so
    // nothing moves. A file already over the limit is deleted instead of shifted, and an oversized
    // .1 goes even when the live file has room, as 300 + 21 = 321 shows.
    const Case cases[] = {
        {"line would pass the limit", kFull - 80, 1000, 2000, 100, 101, kFull - 80, 1000},
        {"line fills the file exactly", kFull - 90, 1000, 0, 89, kFull, 1000, 0},
        {"only a .2 beside the live file", kFull - 10, 0, 2000, 20, 21, kFull - 10, 0},
        {"oversized files left by an older writer", kFull + 1, kFull + 1, kFull + 5, 20, 21, 0, 0},
        {"a stale oversized .1 alone", 300, kFull + 1, 0, 20, 321, 0, 0},
        {"no file yet", 0, 0, 0, 20, 21, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share these three paths, so files left by the previous case must go first.
        for (const std::string& path : {live, first, second}) {
            fs::remove(path);
        }
        if (c.liveBytes) {
            makeFileOfSize(live, c.liveBytes, 'L');
        }
        if (c.firstBytes) {
            makeFileOfSize(first, c.firstBytes, '1');
        }
        if (c.secondBytes) {
            makeFileOfSize(second, c.secondBytes, '2');
        }
        AppendNativeLogLine(live, std::string(c.lineBytes, 'n'));
        EXPECT_EQ(sizeOf(live), c.liveAfter);
        EXPECT_EQ(sizeOf(first), c.firstAfter);
        EXPECT_EQ(sizeOf(second), c.secondAfter);
        // True only where the line began a new live file, so the whole content can be compared.
        if (c.liveAfter == c.lineBytes + 1) {
            EXPECT_EQ(readWhole(live), std::string(c.lineBytes, 'n') + "\n");
        }
        if (c.firstAfter == c.liveBytes && c.firstAfter > 0) {
            EXPECT_EQ(readWhole(first).front(), 'L');  // the old live file moved to .1
        }
        if (c.secondAfter > 0) {
            EXPECT_EQ(readWhole(second).front(), '1');  // the old .1 moved to .2
        }
    }
}

TEST(NativeLogWriter, UnwritableEntriesAreSkipped) {
    const TempFolder folder;
    // The folder the log would go into is a file: the line is lost, the next one is written.
    const std::string blocked = folder.stdPath(QStringLiteral("blocked"));
    std::ofstream(blocked) << "x";
    AppendNativeLogLine(blocked + "/native_preview.log", "lost");
    const std::string live = folder.stdPath(QStringLiteral("ok/native_preview.log"));
    AppendNativeLogLine(live, std::string(kFull, 'n'));  // with its line feed, past the limit
    AppendNativeLogLine(live, "kept");
    // Comparing the whole file also shows that the oversized line left no partial bytes behind.
    EXPECT_EQ(readWhole(live), "kept\n");
}

TEST(NativeLog, LineForm) {
    const QString line = QString::fromStdString(NativeLogLine("composition", "reached plan end, pausing."));
    const QRegularExpression form(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[tid \d+\] \[composition\] reached plan end, pausing\.$)"));
    EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
}
