// A stand-in for the ffmpeg program that tests select through FFMPEG_BINARY_PATH or start
// directly. Its behaviour comes from environment variables:
//   FAKE_FFMPEG_LOG                 append one line per run: the arguments, tab-separated
//   FAKE_FFMPEG_NICENESS_LOG        append one line per run: its own nice value
//   FAKE_FFMPEG_ENCODERS            printed on standard output for "-encoders"
//   FAKE_FFMPEG_STDERR              written to standard error
//   FAKE_FFMPEG_PID_FILE            write its own pid there
//   FAKE_FFMPEG_GRANDCHILD_PID_FILE fork a child that sleeps a minute; write its pid there
//   FAKE_FFMPEG_SLEEP_MS            sleep this long before exiting
//   FAKE_FFMPEG_EXIT_CODE           exit with this code (default 0)
//   FAKE_FFMPEG_FAIL_ENCODERS       comma-separated encoders ("-c:v" value) that exit with 1
//   FAKE_FFMPEG_HANG_ENCODERS       comma-separated encoders that sleep a minute
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "fake_program_support.h"

using orvelle::testing::sleepMs;
using orvelle::testing::writePid;

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool listed(const std::string& commaSeparated, const std::string& name) {
    std::stringstream stream(commaSeparated);
    std::string item;
    while (std::getline(stream, item, ',')) {
        if (!name.empty() && item == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);

    if (const std::string logPath = environment("FAKE_FFMPEG_LOG"); !logPath.empty()) {
        std::ofstream log(logPath, std::ios::app);
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            log << (i ? "\t" : "") << arguments[i];
        }
        log << "\n";
    }

    if (const std::string logPath = environment("FAKE_FFMPEG_NICENESS_LOG"); !logPath.empty()) {
        std::ofstream(logPath, std::ios::app) << ::getpriority(PRIO_PROCESS, 0) << "\n";
    }

    if (const std::string pidFile = environment("FAKE_FFMPEG_GRANDCHILD_PID_FILE"); !pidFile.empty()) {
        const pid_t child = ::fork();
        if (child == 0) {
            sleepMs(60000);
            ::_exit(0);
        }
        writePid(pidFile, child);
    }
    if (const std::string pidFile = environment("FAKE_FFMPEG_PID_FILE"); !pidFile.empty()) {
        writePid(pidFile, ::getpid());
    }

    std::string encoder;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-c:v") {
            encoder = arguments[i + 1];
        }
    }
    for (const std::string& argument : arguments) {
        if (argument == "-encoders") {
            std::cout << environment("FAKE_FFMPEG_ENCODERS") << std::flush;
        }
    }

    std::cerr << environment("FAKE_FFMPEG_STDERR") << std::flush;

    if (listed(environment("FAKE_FFMPEG_HANG_ENCODERS"), encoder)) {
        sleepMs(60000);
    }
    if (listed(environment("FAKE_FFMPEG_FAIL_ENCODERS"), encoder)) {
        return 1;
    }
    if (const std::string sleep = environment("FAKE_FFMPEG_SLEEP_MS"); !sleep.empty()) {
        sleepMs(std::atoll(sleep.c_str()));
    }
    const std::string exitCode = environment("FAKE_FFMPEG_EXIT_CODE");
    return exitCode.empty() ? 0 : std::atoi(exitCode.c_str());
}
