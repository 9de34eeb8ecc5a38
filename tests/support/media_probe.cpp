/*
 * Reads media files back through the ffmpeg and ffprobe command line tools, so tests can check
 * what was written. Each query builds an argument list and goes through one runner, which collects
 * the tool's output in a temporary file. A tool that is not installed gives an empty result, not
 * an error, so callers must tell that apart from an empty answer.
 */
#include "support/media_probe.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvelle::testing {

namespace {

constexpr std::chrono::seconds kProbeTimeLimit{30};

// What `program` writes on its standard output when run with `arguments`, after it has ended or
// been stopped at the time limit; empty when it cannot start. Started with posix_spawn, not
// QProcess: clang 14's thread checker aborts in the clone() QProcess starts its children with,
// so these read-backs would end a checked run of the tests.
QByteArray toolOutput(const QString& program, const QStringList& arguments) {
    QTemporaryFile output;
    // The path is empty when the tool was not found on PATH.
    if (program.isEmpty() || !output.open()) {
        return {};
    }
    // These strings own the text that argv points into. The list must be complete before the
    // pointers are taken, as growing it could move them.
    std::vector<std::string> words{QFile::encodeName(program).toStdString()};
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // posix_spawn finds the end of the arguments by this null.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes straight to a file, so a tool that writes whole videos cannot block on a full
    // pipe while nobody reads it.
    posix_spawn_file_actions_adddup2(&actions, output.handle(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Does not search PATH, so the program must be given by its path. Failure is the returned
    // error number, and then there is no child to wait for.
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return {};
    }
    // Polled, so a tool that hangs is stopped at the limit rather than holding the test.
    const auto deadline = std::chrono::steady_clock::now() + kProbeTimeLimit;
    int status = 0;
    // Zero means the child is still running. Its process id, once it is reaped, or an error ends
    // the loop.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        // SIGKILL cannot be ignored, so the blocking wait after it returns and leaves no zombie.
        // Whatever was written by then is still read below.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Opened afresh by name to read from the start: the child shared the file offset of the first
    // handle and moved it. This has to happen before the temporary file goes out of scope and is
    // deleted. The exit status plays no part in the answer.
    QFile written(output.fileName());
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}

QString ffprobeOnPath() {
    return QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
}

}  // namespace

QString ffmpegOnPath() {
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

QString probeStream(const QString& path, const QString& entries, const QString& stream) {
    // Counting frames makes ffprobe decode the stream, which fills nb_read_frames. The csv form
    // without section names leaves bare values, so "stream=width,height" answers something like
    // "1920,1080".
    return QString::fromUtf8(toolOutput(ffprobeOnPath(),
                                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                         QStringLiteral("-select_streams"), stream, QStringLiteral("-show_entries"),
                                         entries, QStringLiteral("-of"), QStringLiteral("csv=p=0"), path}))
        .trimmed();
}

QByteArray firstFrameBytes(const QString& path, const QString& pixelFormat) {
    // Raw video has no header, so the length is exactly one frame: 64 x 48 in rgba is 12,288
    // bytes.
    return toolOutput(ffmpegOnPath(),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                       QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                       QStringLiteral("-pix_fmt"), pixelFormat, QStringLiteral("-")});
}

QByteArray allFrameBytes(const QString& path, const QString& pixelFormat) {
    // Passthrough keeps the frames as they are stored, with none repeated or dropped to even out
    // the rate. They follow each other without separators, so the length divided by one frame's
    // size is the frame count.
    return toolOutput(ffmpegOnPath(), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                       QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-fps_mode"),
                                       QStringLiteral("passthrough"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                       QStringLiteral("-pix_fmt"), pixelFormat, QStringLiteral("-")});
}

QStringList framePresentationTimes(const QString& path) {
    // One line a frame, in seconds and kept as text. Skipping empty parts drops the piece after
    // the last newline and makes a failed run an empty list.
    return QString::fromUtf8(toolOutput(ffprobeOnPath(),
                                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                         QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                         QStringLiteral("frame=pts_time"), QStringLiteral("-of"),
                                         QStringLiteral("csv=p=0"), path}))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace orvelle::testing
