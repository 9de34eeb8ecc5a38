#pragma once

#include <string>
#include <string_view>

namespace orvelle::runner {

// One native log line from any thread: "<local time> [tid <id>] [<component>] <message>". It is
// copied at once to stderr, as "Orvelle <component>: <line>", when stderr is a terminal (a pipe that
// nobody drains must never stall a render or audio thread), and queued for the process-wide
// NativeLogWriter and the native log file. Never blocks on I/O.
void NativeLog(std::string_view component, std::string_view message);

// The line NativeLog writes, for the calling thread and the current time.
std::string NativeLogLine(std::string_view component, std::string_view message);

// The compositor's log call: NativeLog with the component "composition".
void CompositionLog(std::string_view message);

}  // namespace orvelle::runner
