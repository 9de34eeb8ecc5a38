/*
 * Turns a failed preview step into what a channel can report: a map of details and a readable
 * code.
 */
#include "compositor/preview_failure.h"

#include <cstdio>

namespace orvelle::runner {

channels::EncodableMap PreviewFailure::ToDetails(const std::string& prefix) const {
    channels::EncodableMap details;
    if (stage.empty()) {
        return details;
    }
    details.emplace(prefix + "_preview_stage", stage);
    if (hresult < 0) {
        details.emplace(prefix + "_hresult", static_cast<int64_t>(hresult));
    }
    return details;
}

std::string HResultText(int32_t hresult) {
    char digits[16];
    // Through the unsigned cast a negative code prints as its 32 bits: -1 gives ffffffff.
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(static_cast<uint32_t>(hresult)));
    return std::string("HRESULT 0x") + digits;
}

}  // namespace orvelle::runner
