#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace orvelle::runner {

// The native logs (the compositor's and the 360 bridge's) share one line form and one file:
// "<local time> [tid <id>] <area tag><message>", the area tag being "[composition] " for the
// compositor and nothing for the 360 bridge.

// The local time of `time` as "%Y-%m-%d %H:%M:%S", ".", and the milliseconds as three digits;
// both parts come from the one reading.
std::string FormatLogTimestamp(std::chrono::system_clock::time_point time);
// FormatLogTimestamp of the current time.
std::string FormatLogTimestamp();

// The calling thread's id as the kernel numbers it.
long long NativeLogThreadId();

// One line of a native log, without its line feed.
std::string FormatNativeLogLine(std::chrono::system_clock::time_point time, long long threadId,
                                std::string_view areaTag, std::string_view message);

// Hands a finished line to both outputs, from any thread, never blocking on I/O: at once to
// stderr as `stderrPrefix` + line + line feed in one write, only when stderr is a terminal (a pipe
// that nobody drains must never stall a render or audio thread), and to the process-wide
// NativeLogWriter for the native log file (which keeps at most 8192 bytes of it).
void WriteNativeLogLine(std::string_view stderrPrefix, std::string line);

// One line of the log of `component` for the calling thread and the current time, with the area
// tag "[<component>] ".
std::string NativeLogLine(std::string_view component, std::string_view message);

// Writes NativeLogLine(component, message), its stderr copy prefixed "Orvelle <component>: ".
void NativeLog(std::string_view component, std::string_view message);

// The compositor's log call: NativeLog with the component "composition".
void CompositionLog(std::string_view message);

}  // namespace orvelle::runner
