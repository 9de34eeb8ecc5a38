// The wait a crash-report answer asks for, from its status and headers. The input is the status
// on the first line, the "retry-after" value on the second and the "x-sentry-rate-limits" value on
// the third; a missing line is a missing header. A wait is always within 1 s ... 86400 s.
#include <charconv>
#include <string>

#include "diagnostics/model/diagnostic_response.h"
#include "fuzz_support.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::bytesOf(data, size);
    std::optional<std::string_view> lines[3];
    for (auto& line : lines) {
        if (bytes.empty()) {
            break;
        }
        const std::size_t end = bytes.find('\n');
        line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    }
    int status = 0;
    if (lines[0]) {
        std::from_chars(lines[0]->data(), lines[0]->data() + lines[0]->size(), status);
    }
    const auto delay = diagnosticRetryDelay(status, lines[1], lines[2], 1797670800000LL);
    if (delay && (delay->count() < 1 || delay->count() > 86400)) {
        fuzz::propertyFailed("a wait outside 1 s ... 86400 s", std::string(fuzz::bytesOf(data, size)),
                             std::to_string(delay->count()));
    }
    return 0;
}
