/*
 * Formats the bridge's log lines and passes them to the shared native log, stamped with the
 * current time and thread.
 */
#include "native_preview/native_preview_log.h"

#include <sstream>

#include "media/native_log.h"

namespace orvelle::runner {

std::string NativePreviewLogLine(std::chrono::system_clock::time_point time, long long threadId,
                                 std::string_view message) {
    return FormatNativeLogLine(time, threadId, {}, message);
}

std::string NativePreviewLogNumber(double value) {
    // A fresh stream writes six significant digits, so 1234567 becomes "1.23457e+06".
    std::ostringstream text;
    text << value;
    return text.str();
}

void NativePreviewLog(std::string_view message) {
    WriteNativeLogLine("Orvelle native preview: ",
                       NativePreviewLogLine(std::chrono::system_clock::now(), NativeLogThreadId(), message));
}

}  // namespace orvelle::runner
