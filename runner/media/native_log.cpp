#include "media/native_log.h"

#include <unistd.h>

#include <string>

#include "media/native_log_writer.h"

namespace orvelle::runner {

std::string NativeLogLine(std::string_view component, std::string_view message) {
    std::string line = LocalTimestamp();
    line += " [tid ";
    line += std::to_string(static_cast<long long>(::gettid()));
    line += "] [";
    line += component;
    line += "] ";
    line += message;
    return line;
}

void NativeLog(std::string_view component, std::string_view message) {
    std::string line = NativeLogLine(component, message);
    static const bool stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
    if (stderrIsTerminal) {
        std::string copy = "Orvelle ";
        copy += component;
        copy += ": ";
        copy += line;
        copy += '\n';
        // One write, so lines of concurrent threads never interleave; a failed write is not retried.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, copy.data(), copy.size());
    }

    static const std::string path = NativeLogFilePath();
    NativeLogWriter::Instance().Enqueue(path, std::move(line));
}

void CompositionLog(std::string_view message) { NativeLog("composition", message); }

}  // namespace orvelle::runner
