#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvelle::runner {

// The one log call of every module of the 360 bridge, from any thread: the line (see
// NativePreviewLogLine) goes to stderr at once as "Orvelle native preview: " + line when stderr is
// a terminal, and to the shared native log file (media/native_log.h). Never fails, never waits
// for the disk.
void NativePreviewLog(std::string_view message);

// A number as the log lines write it: the standard stream formatting ("4933", "0.5", "1e+06").
std::string NativePreviewLogNumber(double value);

// "<local time> [tid <threadId>] <message>": a 360 bridge line carries no area tag.
std::string NativePreviewLogLine(std::chrono::system_clock::time_point time, long long threadId,
                                 std::string_view message);

}  // namespace orvelle::runner
