#include "media/native_log.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "media/native_log_writer.h"

namespace orvelle::runner {

std::string FormatLogTimestamp(std::chrono::system_clock::time_point time) {
    const auto milliseconds = std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Floor division, so a reading before 1970 still gives milliseconds in 0..999.
    long long seconds = milliseconds / 1000;
    long long millisecondPart = milliseconds % 1000;
    if (millisecondPart < 0) {
        millisecondPart += 1000;
        --seconds;
    }
    // The local-time conversion takes a process-wide lock in the C library, which threads logging
    // at once would queue on: each thread keeps the text of the last second it converted.
    thread_local long long cachedSeconds = 0;
    thread_local std::string cachedText;
    if (cachedText.empty() || cachedSeconds != seconds) {
        const time_t wholeSeconds = static_cast<time_t>(seconds);
        tm local{};
        ::localtime_r(&wholeSeconds, &local);
        char text[48];
        cachedText.assign(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local));
        cachedSeconds = seconds;
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03lld", millisecondPart);
    return cachedText + fraction;
}

std::string FormatLogTimestamp() { return FormatLogTimestamp(std::chrono::system_clock::now()); }

long long NativeLogThreadId() { return static_cast<long long>(::gettid()); }

std::string FormatNativeLogLine(std::chrono::system_clock::time_point time, long long threadId,
                                std::string_view areaTag, std::string_view message) {
    std::string line = FormatLogTimestamp(time);
    line += " [tid ";
    line += std::to_string(threadId);
    line += "] ";
    line += areaTag;
    line += message;
    return line;
}

void WriteNativeLogLine(std::string_view stderrPrefix, std::string line) {
    // Asked at every line: stderr may be redirected while the program runs.
    if (::isatty(STDERR_FILENO) == 1) {
        std::string copy;
        copy.reserve(stderrPrefix.size() + line.size() + 1);
        copy += stderrPrefix;
        copy += line;
        copy += '\n';
        // One write, so lines of concurrent threads never interleave; a failed write is not retried.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, copy.data(), copy.size());
    }
    NativeLogWriter::Instance().Enqueue(NativePreviewLogPath(), std::move(line));
}

std::string NativeLogLine(std::string_view component, std::string_view message) {
    std::string tag = "[";
    tag += component;
    tag += "] ";
    return FormatNativeLogLine(std::chrono::system_clock::now(), NativeLogThreadId(), tag, message);
}

void NativeLog(std::string_view component, std::string_view message) {
    std::string prefix = "Orvelle ";
    prefix += component;
    prefix += ": ";
    WriteNativeLogLine(prefix, NativeLogLine(component, message));
}

void CompositionLog(std::string_view message) { NativeLog("composition", message); }

}  // namespace orvelle::runner
