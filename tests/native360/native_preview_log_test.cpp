/*
 * Checks the native preview's log at two levels: the text of a single line, and where whole lines
 * end up. The first test formats fixed local times and compares exact strings. The second swaps
 * stderr for a pseudo-terminal, logs a long message while a thread reads the other end, then logs
 * two short lines with stderr restored. It stops the writer before it reads the log file back and
 * compares the file with the terminal's copy.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "media/native_log.h"
#include "media/native_log_writer.h"
#include "native_preview/native_preview_log.h"
#include "support/test_folders.h"

namespace runner = orvelle::runner;

namespace {

// 2 March 2026, 12:03:04 local time, plus `milliseconds`.
std::chrono::system_clock::time_point localMarch2(int milliseconds) {
    tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 2;
    local.tm_hour = 12;
    local.tm_min = 3;
    local.tm_sec = 4;
    // A negative value lets mktime work out daylight saving itself; a fixed 0 would shift the hour
    // in zones that have summer time in March.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::milliseconds(milliseconds);
}

TEST(NativePreviewLog, LineForm) {
    struct Case {
        int milliseconds;
        long long threadId;
        std::string message;
        std::string line;
    };
    // Milliseconds are padded to three digits, so 7 gives ".007", and an empty message still
    // leaves the space after the bracket.
    const Case cases[] = {
        {50, 4242, "open failed", "2026-03-02 12:03:04.050 [tid 4242] open failed"},
        {7, 1, "x", "2026-03-02 12:03:04.007 [tid 1] x"},
        {0, 77, "seek gen=3 openGen=2", "2026-03-02 12:03:04.000 [tid 77] seek gen=3 openGen=2"},
        {999, 9, "", "2026-03-02 12:03:04.999 [tid 9] "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runner::NativePreviewLogLine(localMarch2(c.milliseconds), c.threadId, c.message), c.line);
    }
}

// stderr as a terminal (a pseudo-terminal in raw mode) for the life of the object.
class TerminalStderr {
public:
    TerminalStderr() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        // Raw mode turns off output processing, which could otherwise turn "\n" into "\r\n" and
        // upset the byte count checked below.
        termios raw{};
        ::tcgetattr(terminal, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(terminal, TCSANOW, &raw);
        savedStderr_ = ::dup(STDERR_FILENO);
        ::dup2(terminal, STDERR_FILENO);
        ::close(terminal);
    }
    ~TerminalStderr() {
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        ::close(master_);
    }
    // What reached the terminal, up to and with the first line feed.
    std::string readLine() {
        std::string text;
        char chunk[4096];
        while (text.find('\n') == std::string::npos) {
            // One read may return only part of a line, so chunks are gathered until a line feed
            // shows up or the read fails.
            const ssize_t got = ::read(master_, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    int master_ = -1;
    int savedStderr_ = -1;
};

// One process per test: the first log call of this process fixes the file's path.
TEST(NativePreviewLog, FileUnderTheLocalFolderAndWholeStderrCopy) {
    const orvelle::testing::ScopedUserFolders folders;
    const std::string longMessage(10000, 'm');
    std::string copy;
    {
        TerminalStderr terminal;
        std::string readBack;
        // The reader has to run during the log call: a pseudo-terminal buffers only a limited
        // amount, so a 10000-byte write could block with nobody draining it.
        std::thread reader([&] { readBack = terminal.readLine(); });
        runner::NativePreviewLog(longMessage);
        reader.join();
        copy = readBack;
    }
    runner::NativePreviewLog("open failed");
    runner::CompositionLog("session: opened");
    runner::NativeLogWriter::StopInstance();

    const std::string prefix = "Orvelle native preview: ";
    ASSERT_EQ(copy.substr(0, prefix.size()), prefix);
    // 23 is the length of a timestamp such as "2026-03-02 12:03:04.050", and the final 1 is the
    // line feed.
    EXPECT_EQ(copy.size(), prefix.size() + 23 + std::string(" [tid ] ").size() +
                               std::to_string(runner::NativeLogThreadId()).size() + longMessage.size() + 1);
    EXPECT_EQ(copy.substr(copy.size() - 11), std::string(10, 'm') + "\n");

    QFile log(folders.local() + QStringLiteral("/Orvelle/logs/native_preview.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);  // three lines and the empty text after the last line feed
    // The file's line is cut at kMaxLineBytes, while the stderr copy keeps the whole message.
    EXPECT_EQ(lines[0].toStdString(), copy.substr(prefix.size(), runner::NativeLogWriter::kMaxLineBytes));
    EXPECT_TRUE(lines[1].endsWith("] open failed")) << lines[1].toStdString();
    EXPECT_FALSE(lines[1].contains("[composition]"));
    EXPECT_TRUE(lines[2].endsWith("] [composition] session: opened")) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].isEmpty());
}

}  // namespace
