/*
 * Spawns a helper program that crashes in a chosen way and checks the JSON record it leaves
 * behind. crashChild waits for the child to end and returns its signal, the address it printed and
 * the path its record should have; readRecord and address turn the record into values that can be
 * compared with those. The child dies in its own process, so the signal never reaches the test
 * runner. Each run gets a fresh temporary folder, so a record found there can only come from that
 * run.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/json.h"
#include "support/test_folders.h"
#include "support/test_paths.h"

// POSIX leaves it to the program to declare this variable; it is handed to posix_spawn so that the
// child gets the test's own environment.
extern char** environ;

using orvelle::testing::TempFolder;

namespace {

struct CrashRun {
    int terminatingSignal = 0;  // 0: the child did not die by a signal
    uintptr_t crashFunction = 0;
    QString recordPath;
};

// Runs tests/helpers/crash_catcher_child in `mode` with records going to `directory`.
CrashRun crashChild(const TempFolder& folder, const char* mode) {
    const std::string program = orvelle::testing::builtProgram(QStringLiteral("crash_catcher_child")).toStdString();
    const std::string directory = folder.stdPath(QStringLiteral("native-diagnostics"));
    const std::string output = folder.stdPath(QStringLiteral("stdout.txt"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to a file, not a pipe, so what the child printed before it crashed can
    // be read at leisure after its death.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // These are bare pointers into the strings above, which must therefore stay alive and
    // unchanged until posix_spawn has returned. The null pointer ends the list.
    std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(directory.c_str()),
                            const_cast<char*>(mode), nullptr};
    pid_t child = 0;
    CrashRun run;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Released before the result is looked at, so a failed spawn frees the actions too.
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    waitpid(child, &status, 0);
    // WTERMSIG has a meaning only when WIFSIGNALED holds. A child that exits normally gives 0,
    // which matches none of the signals the tests expect.
    run.terminatingSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    QFile printed(QString::fromStdString(output));
    if (printed.open(QIODevice::ReadOnly)) {
        // Read as hexadecimal after the line end is trimmed. Text that is not a number gives 0.
        run.crashFunction = printed.readAll().trimmed().toULongLong(nullptr, 16);
    }
    run.recordPath = QStringLiteral("%1/native-%2.json").arg(QString::fromStdString(directory)).arg(child);
    return run;
}

orvelle::Json readRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no record at " << path.toStdString();
        // ADD_FAILURE does not leave the function, so a null value is returned; it is not an
        // object, and the callers that assert is_object() stop there.
        return {};
    }
    return orvelle::Json::parse(file.readAll().toStdString());
}

uintptr_t address(const orvelle::Json& text) {
    return QString::fromStdString(text.get<std::string>()).toULongLong(nullptr, 16);
}

// The debug id is the first 16 bytes of the build id with the first three fields byte-swapped.
std::string debugIdFromCodeId(const std::string& codeId) {
    // Offsets count hex digits, two to a byte, while `bytes` counts bytes. For a code id that
    // begins 00112233445566778899aabbccddeeff the result is 33221100-5544-7766-8899-aabbccddeeff;
    // digits after the 32nd are not used.
    const auto swapped = [&](size_t offset, size_t bytes) {
        std::string out;
        for (size_t index = bytes; index > 0; --index) {
            out += codeId.substr(offset + (index - 1) * 2, 2);
        }
        return out;
    };
    return swapped(0, 4) + "-" + swapped(8, 2) + "-" + swapped(12, 2) + "-" + codeId.substr(16, 4) + "-" +
           codeId.substr(20, 12);
}

}  // namespace

TEST(NativeCrashCapture, ASegfaultLeavesAWellFormedRecordNamedAfterTheProcess) {
    TempFolder folder;
    const CrashRun run = crashChild(folder, "segv");
    EXPECT_EQ(run.terminatingSignal, SIGSEGV);  // the crash still takes its course
    const orvelle::Json record = readRecord(run.recordPath);
    ASSERT_TRUE(record.is_object());
    EXPECT_FALSE(QFile::exists(run.recordPath + ".tmp"));

    std::vector<std::string> keys;
    for (const auto& item : record.items()) {
        keys.push_back(item.key());
    }
    // The keys are compared as a list, so their order in the record counts as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "timestamp", "event_id", "release", "environment", "frames",
                                              "images"}));
    // The code is the signal number as eight hex digits: SIGSEGV is 11, hence 0000000b, and
    // SIGABRT is 6, hence 00000006.
    EXPECT_EQ(record["code"], "0000000b");
    EXPECT_EQ(record["release"], "orvelle@0.1.0+7");
    EXPECT_EQ(record["environment"], "prod");
    // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
    // 9, a or b.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
            .match(QString::fromStdString(record["event_id"].get<std::string>()))
            .hasMatch());

    // The crashing function is the last frame: the catcher's own frames are not listed.
    const orvelle::Json& frames = record["frames"];
    ASSERT_FALSE(frames.empty());
    for (const orvelle::Json& frame : frames) {
        ASSERT_EQ(frame.size(), 1u);
        EXPECT_TRUE(QString::fromStdString(frame["instruction_addr"].get<std::string>()).startsWith("0x"));
    }
    const uintptr_t crashedAt = address(frames.back()["instruction_addr"]);
    // The faulting instruction lies somewhat past the function's entry, so 64 bytes from its start
    // are accepted instead of one exact address.
    EXPECT_GE(crashedAt, run.crashFunction);
    EXPECT_LT(crashedAt, run.crashFunction + 64);

    // The program's own image is listed with its build id.
    bool programListed = false;
    for (const orvelle::Json& image : record["images"]) {
        EXPECT_EQ(image["type"], "elf");
        const uintptr_t start = address(image["image_addr"]);
        // The image is found by address, not by name: the one whose half-open range holds the
        // crash address must be the program itself.
        if (crashedAt >= start && crashedAt < start + image["image_size"].get<uint64_t>()) {
            programListed = true;
            ASSERT_TRUE(image.contains("code_id") && image.contains("debug_id"));
            EXPECT_EQ(image["debug_id"], debugIdFromCodeId(image["code_id"].get<std::string>()));
        }
    }
    EXPECT_TRUE(programListed);
}

TEST(NativeCrashCapture, DeepStacksAndStackOverflowsKeepTheHundredInnermostFrames) {
    for (const char* mode : {"deep", "overflow"}) {
        TempFolder folder;
        const CrashRun run = crashChild(folder, mode);
        EXPECT_EQ(run.terminatingSignal, SIGSEGV) << mode;
        const orvelle::Json record = readRecord(run.recordPath);
        ASSERT_TRUE(record.is_object()) << mode;
        // Both modes go deeper than the limit, so exactly 100 frames remain. In "deep" the last
        // one must still be the crashing function, which shows that the outer frames were the ones
        // dropped.
        ASSERT_EQ(record["frames"].size(), 100u) << mode;
        if (std::string(mode) == "deep") {
            const uintptr_t crashedAt = address(record["frames"].back()["instruction_addr"]);
            EXPECT_GE(crashedAt, run.crashFunction);
            EXPECT_LT(crashedAt, run.crashFunction + 64);
        }
    }
}

TEST(NativeCrashCapture, AbortIsRecordedAndAStoppedCatcherWritesNothing) {
    TempFolder aborted;
    const CrashRun abortRun = crashChild(aborted, "abort");
    EXPECT_EQ(abortRun.terminatingSignal, SIGABRT);
    EXPECT_EQ(readRecord(abortRun.recordPath)["code"], "00000006");

    TempFolder stopped;
    const CrashRun stoppedRun = crashChild(stopped, "stopped");
    EXPECT_EQ(stoppedRun.terminatingSignal, SIGSEGV);
    // The list is empty both when the folder has no files and when it was never created; either
    // counts as nothing written.
    EXPECT_TRUE(QDir(stopped.file(QStringLiteral("native-diagnostics")))
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
}
