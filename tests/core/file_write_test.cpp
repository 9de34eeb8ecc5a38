/*
 * Checks the file helpers against real folders: atomic replacement, flushed copies, renames,
 * whole-file reads and byte search. Writes are judged by what is left on disk afterwards, both the
 * target's bytes and the absence of a temporary sibling. Failures come back in two ways:
 * writeFileAtomically returns false and fills a text, while the lower steps throw FileSystemError
 * with the OS error. The search tests first cover memory, then files read in chunks of chosen
 * sizes.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/atomic_file_write.h"
#include "core/byte_search.h"
#include "core/file_bytes.h"
#include "diagnostics/model/failure_errors.h"
#include "support/test_folders.h"

using namespace orvelle;
using orvelle::testing::TempFolder;

TEST(AtomicFileWrite, ReplacesTheFileAndLeavesNoTemporarySibling) {
    TempFolder folder;
    const QString path = folder.file("new/state.json");  // the folder is created
    EXPECT_TRUE(writeFileAtomically(path, "first"));
    // The second write goes over an existing file, with 3 MiB of content.
    EXPECT_TRUE(writeFileAtomically(path, QByteArray(3 << 20, 'x')));
    EXPECT_EQ(readFileBytes(path), std::string(3 << 20, 'x'));
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

    // Empty content must leave an empty file, neither the old bytes nor a missing file.
    EXPECT_TRUE(writeFileAtomically(path, QByteArray()));
    EXPECT_EQ(readFileBytes(path), "");
}

TEST(AtomicFileWrite, AFailedWriteKeepsThePreviousFileAndRemovesItsSibling) {
    TempFolder folder;
    // The target is a folder that holds a file: the final rename cannot replace it.
    const QString path = folder.file("busy");
    ASSERT_TRUE(QDir().mkpath(path));
    writeTextFileSync(path + "/inside", "kept");
    QString errorText;
    EXPECT_FALSE(writeFileAtomically(path, "new", &errorText));
    // The message names the step that failed, which shows that the temporary file was written and
    // just the last step was refused.
    EXPECT_TRUE(errorText.startsWith("Could not rename file")) << errorText.toStdString();
    EXPECT_EQ(readFileBytes(path + "/inside"), "kept");
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));

    // The steps say what failed, with the OS error.
    try {
        writeTextFileSync(folder.file("missing/state.json"), "new");
        FAIL() << "expected a failure";
    } catch (const FileSystemError& error) {
        // Unlike writeFileAtomically, writeTextFileSync does not create the parent folder, so the
        // open fails with ENOENT.
        EXPECT_EQ(error.osError(), ENOENT);
        EXPECT_NE(error.path().find("missing/state.json"), std::string::npos);
    }
}

// A target whose name fills a folder entry (255 bytes) is written through a sibling that fits as
// well, whichever atomic write makes it, and no sibling is left.
TEST(AtomicFileWrite, ATargetNamedAtTheLimitIsWritten) {
    TempFolder folder;
    writeTextFileSync(folder.file("source"), "copied");
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> writes{
        {"replace", [](const QString& path) { replaceFileAtomically(path, "copied"); }},
        {"replace privately", [](const QString& path) { replacePrivateFileAtomically(path, "copied"); }},
        {"copy", [&folder](const QString& path) { copyFileAtomically(folder.file("source"), path); }},
    };
    // Both names are exactly 255 bytes: 250 + 5 for the first, and 41 * 6 + 3 + 6 for the second,
    // which has far fewer characters than bytes. Adding a suffix such as .tmp to either would pass
    // the limit.
    const QStringList names{QString(250, u'x') + QStringLiteral(".json"),
                            QStringLiteral("\u65E5\u672C").repeated(41) + QStringLiteral("\u65E5x.gpmf")};
    for (const QString& name : names) {
        ASSERT_EQ(name.toUtf8().size(), 255);
        for (const auto& [what, write] : writes) {
            const QString path = folder.file(name);
            EXPECT_NO_THROW(write(path)) << what;
            EXPECT_EQ(readFileBytes(path), "copied") << what;
            QStringList expected{QStringLiteral("source"), name};
            expected.sort();
            // Hidden entries are listed too, so a sibling whose name starts with a dot would also
            // be seen.
            EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected)
                << what << ": a sibling was left";
            // The target is removed so that the next kind of write starts without one and cannot
            // pass on old content.
            QFile::remove(path);
        }
    }
}

TEST(AtomicFileWrite, CopyAndRenameKeepEveryByte) {
    TempFolder folder;
    std::string bytes;
    for (int index = 0; index < (5 << 20) / 7; ++index) {
        // Digits alternate with NUL, 0xFF and line-end bytes, which a text-mode copy or a C string
        // would change or cut. The result is about 1.5 million bytes.
        bytes += std::to_string(index % 10) + "\0\xff\n\r\t."[index % 6];
    }
    writeTextFileSync(folder.file("a"), bytes);
    copyFileWithFlush(folder.file("a"), folder.file("b"));
    EXPECT_EQ(readFileBytes(folder.file("b")), bytes);

    // The target already exists, so the rename has to replace it.
    renameFile(folder.file("b"), folder.file("a"));
    EXPECT_FALSE(QFileInfo::exists(folder.file("b")));
    EXPECT_EQ(readFileBytes(folder.file("a")), bytes);
    // The rename above used up b, so both calls now lack their source and must throw.
    EXPECT_THROW(renameFile(folder.file("b"), folder.file("c")), FileSystemError);
    EXPECT_THROW(copyFileWithFlush(folder.file("b"), folder.file("c")), FileSystemError);
    EXPECT_NO_THROW(syncFolder(folder.path()));
}

TEST(FileBytes, MissingFileFailsWithItsOsError) {
    TempFolder folder;
    try {
        readFileBytes(folder.file("absent"));
        FAIL() << "expected a failure";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error.osError(), ENOENT);
    }
}

TEST(ByteSearch, IndexOfBytes) {
    struct Case {
        std::string data;
        std::string pattern;
        int64_t index;
        int64_t start = 0;
    };
    // An empty pattern is never found, and a start below zero or past the data gives -1 instead of
    // being clamped. The start is inclusive: from 1 or 3, the second abc in abcabc is found at 3,
    // but from 4 it is missed.
    const Case cases[] = {
        {"abc", "", -1},          {"ab", "abc", -1},
        {"abcabc", "cab", 2},     {"abcd", "cd", 2},
        {"abcd", "abcd", 0},      {"aaab", "aab", 1},
        {"abc", "x", -1},         {std::string("a\0b", 3), std::string("\0b", 2), 1},
        {"abcabc", "abc", 3, 1},  {"abcabc", "abc", 3, 3},
        {"abcabc", "abc", -1, 4}, {"abc", "c", -1, 4},
        {"abc", "a", -1, -1},     {"abc", "", -1, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(indexOfBytes(c.data, c.pattern, c.start), c.index) << c.data << " / " << c.pattern << " @" << c.start;
    }
}

TEST(ByteSearch, FindsAPatternAcrossEveryChunkBoundary) {
    TempFolder folder;
    const std::string pattern = "\"telemetryByAssetId\"";
    // The pattern is 20 bytes long, so 1, 5 and 19 are shorter than it, 20 is equal and 64 is
    // longer. With the short chunks a match must be carried over several reads.
    for (size_t chunk : {size_t{1}, size_t{5}, size_t{19}, size_t{20}, size_t{64}}) {
        // Offsets up to 69 let the pattern start at each position of even the 64-byte chunk,
        // including those that split it.
        for (size_t offset = 0; offset < 70; ++offset) {
            const std::string bytes = std::string(offset, ' ') + pattern + "}";
            writeTextFileSync(folder.file("doc.json"), bytes);
            EXPECT_TRUE(fileContainsBytes(folder.file("doc.json"), pattern, chunk)) << chunk << " / " << offset;
        }
        // The pattern with one byte wrong is never found, wherever the chunks fall.
        writeTextFileSync(folder.file("doc.json"), std::string(33, ' ') + "\"telemetryByAssetID\"\"telemetry");
        // The near miss differs in the case of one letter, and the start of the pattern at the end
        // of the file must not count as a match either.
        EXPECT_FALSE(fileContainsBytes(folder.file("doc.json"), pattern, chunk)) << chunk;
    }
    EXPECT_FALSE(fileContainsBytes(folder.file("doc.json"), ""));
    // A missing file throws, so a false result means that the file was read and lacks the pattern.
    EXPECT_THROW(fileContainsBytes(folder.file("absent.json"), pattern), FileSystemError);
}
