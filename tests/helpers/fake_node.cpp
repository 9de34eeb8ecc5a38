// A stand-in for the Node.js runtime that telemetry tests select through ORVELLE_NODE_BINARY. It
// is started as `fake_node <script> <video>` or `fake_node <script> --export-raw <video> <output>`
// and behaves as the environment says, where a file "<video>.fake" of NAME=VALUE lines overrides
// the environment for that video:
//   FAKE_NODE_LOG              append "run", the working folder, FFMPEG_BINARY_PATH and each
//                              argument, one per line, to this file
//   FAKE_NODE_STDOUT           written to standard output (for --export-raw: to <output>, which
//                              is created, even empty, only when the variable is set)
//   FAKE_NODE_STDERR_PADDING   write this many characters of plain text to standard error first
//   FAKE_NODE_STDERR           then written to standard error
//   FAKE_NODE_PID_FILE         write its own pid there
//   FAKE_NODE_GRANDCHILD_PID_FILE  fork a child that sleeps a minute; write its pid there
//   FAKE_NODE_SLEEP_MS         sleep this long (after writing) before exiting
//   FAKE_NODE_EXIT_CODE        exit with this code (default 0)
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <limits.h>
#include <unistd.h>

#include "fake_program_support.h"

using orvelle::testing::sleepMs;
using orvelle::testing::writePid;

namespace {

std::map<std::string, std::string> overrides;

std::optional<std::string> setting(const char* name) {
    if (const auto found = overrides.find(name); found != overrides.end()) {
        return found->second;
    }
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string environment(const char* name) {
    return setting(name).value_or(std::string());
}

// "\n" in a value stands for a line end.
std::string unescaped(const std::string& value) {
    std::string text;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] == '\\' && index + 1 < value.size() && value[index + 1] == 'n') {
            text += '\n';
            ++index;
        } else {
            text += value[index];
        }
    }
    return text;
}

void readOverrides(const std::string& videoPath) {
    std::ifstream file(videoPath + ".fake");
    std::string line;
    while (std::getline(file, line)) {
        if (const auto equals = line.find('='); equals != std::string::npos) {
            overrides[line.substr(0, equals)] = unescaped(line.substr(equals + 1));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool exportRaw = arguments.size() >= 4 && arguments[1] == "--export-raw";
    if (arguments.size() >= 2) {
        readOverrides(exportRaw ? arguments[2] : arguments[1]);
    }

    if (const std::string logPath = environment("FAKE_NODE_LOG"); !logPath.empty()) {
        std::ofstream log(logPath, std::ios::app);
        log << "run\n";
        char folder[PATH_MAX] = {};
        log << (getcwd(folder, sizeof folder) ? folder : "?") << "\n";
        log << "FFMPEG_BINARY_PATH=" << environment("FFMPEG_BINARY_PATH") << "\n";
        for (const std::string& argument : arguments) {
            log << argument << "\n";
        }
    }
    if (const std::string pidFile = environment("FAKE_NODE_GRANDCHILD_PID_FILE"); !pidFile.empty()) {
        const pid_t child = fork();
        if (child == 0) {
            sleepMs(60000);
            _exit(0);
        }
        writePid(pidFile, child);
    }

    const std::string output = environment("FAKE_NODE_STDOUT");
    if (exportRaw) {
        if (setting("FAKE_NODE_STDOUT")) {
            std::ofstream(arguments[3], std::ios::binary) << output;
        }
    } else {
        std::cout << output << std::flush;
    }
    if (const long long padding = std::atoll(environment("FAKE_NODE_STDERR_PADDING").c_str()); padding > 0) {
        const std::string line(79, 'x');
        for (long long written = 0; written < padding; written += 80) {
            std::cerr << line << "\n";
        }
    }
    std::cerr << environment("FAKE_NODE_STDERR") << std::flush;

    if (const std::string pidFile = environment("FAKE_NODE_PID_FILE"); !pidFile.empty()) {
        writePid(pidFile, getpid());
    }
    if (const long long sleepFor = std::atoll(environment("FAKE_NODE_SLEEP_MS").c_str()); sleepFor > 0) {
        sleepMs(sleepFor);
    }
    return std::atoi(environment("FAKE_NODE_EXIT_CODE").c_str());
}
