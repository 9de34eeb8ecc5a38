#pragma once

// Small pieces the fake programs that tests start (fake_ffmpeg, fake_node) share.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <sys/types.h>

namespace orvelle::testing {

inline void sleepMs(long long durationMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(durationMs));
}

// Written under a temporary name and renamed, so a reader never sees a half-written pid.
inline void writePid(const std::string& file, pid_t pid) {
    const std::string temporary = file + ".tmp";
    {
        std::ofstream out(temporary);
        out << pid << "\n";
    }
    std::rename(temporary.c_str(), file.c_str());
}

}  // namespace orvelle::testing
