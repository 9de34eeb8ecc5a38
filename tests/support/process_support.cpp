#include "support/process_support.h"

#include <QFile>

#include <fstream>
#include <string>

namespace orvelle::testing {

bool processAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    if (!stat || !std::getline(stat, content)) {
        return false;
    }
    const auto close = content.rfind(')');
    if (close == std::string::npos || close + 2 >= content.size()) {
        return false;
    }
    const char state = content[close + 2];
    return state != 'Z' && state != 'X';
}

pid_t readPidFile(const QString& file, int timeoutMs) {
    if (!waitUntil([&] { return QFile::exists(file); }, timeoutMs)) {
        return 0;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return 0;
    }
    return static_cast<pid_t>(in.readAll().trimmed().toLongLong());
}

}  // namespace orvelle::testing
