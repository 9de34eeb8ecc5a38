/*
 * Starts helper scripts under their own X server and looks processes up in /proc. `processStatus`
 * parses one process's stat line; `processAlive` and `liveChildProcesses` both judge by it, so
 * they agree on what has ended. The answers are snapshots: a process may end right after it was
 * read. A vanished process counts as not alive rather than as an error.
 */
#include "support/process_support.h"

#include <QFile>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace orvelle::testing {

int firstFreeDisplayToTry() {
    // Gives 100 to 799: pid 1234 leaves 534 and starts at 634. Pids 700 apart share a start, which
    // xvfb-run's -a resolves by trying further numbers.
    return 100 + static_cast<int>(getpid() % 700);
}

void startScriptUnderX(QProcess& run, const char* script, const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QStringLiteral("xvfb-run"), QStringList{QStringLiteral("-a"), QStringLiteral("-n"),
                                                      QString::number(firstFreeDisplayToTry()), QStringLiteral("-s"),
                                                      QStringLiteral("-screen 0 1920x1080x24"), QStringLiteral("sh"),
                                                      QStringLiteral("-c"), QString::fromLatin1(script)} +
                                              arguments);
}

namespace {

// What /proc says of a process: "<pid> (<name>) <state> <parent pid> ...".
struct ProcessStatus {
    std::string name;
    char state = 'X';
    pid_t parent = 0;
};

std::optional<ProcessStatus> processStatus(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string content;
    if (!stat || !std::getline(stat, content)) {
        return std::nullopt;
    }
    const auto open = content.find('(');
    // The name may itself hold spaces and brackets, so the last bracket ends it: "42 (a) b) S 7"
    // gives name "a) b", state S and parent 7.
    const auto close = content.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= content.size()) {
        return std::nullopt;
    }
    ProcessStatus status;
    status.name = content.substr(open + 1, close - open - 1);
    status.state = content[close + 2];
    status.parent = static_cast<pid_t>(std::atol(content.c_str() + close + 3));
    return status;
}

bool running(const ProcessStatus& status) {
    return status.state != 'Z' && status.state != 'X';
}

}  // namespace

bool processAlive(pid_t pid) {
    const auto status = processStatus(std::to_string(pid));
    return status && running(*status);
}

std::vector<pid_t> liveChildProcesses(const std::string& name) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        // /proc also holds entries that aren't processes; only all-digit names are pids, which
        // also keeps letters away from `stol` below.
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto status = processStatus(pid);
        if (status && running(*status) && status->parent == ::getpid() && status->name == name.substr(0, 15)) {
            children.push_back(static_cast<pid_t>(std::stol(pid)));
        }
    }
    return children;
}

pid_t readPidFile(const QString& file, int timeoutMs) {
    if (!waitUntil([&] { return QFile::exists(file); }, timeoutMs)) {
        return 0;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // Text that isn't a number reads as 0, the same answer as a timeout, so callers must not take
    // 0 for a pid.
    return static_cast<pid_t>(in.readAll().trimmed().toLongLong());
}

}  // namespace orvelle::testing
