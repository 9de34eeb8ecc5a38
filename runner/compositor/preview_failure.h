#pragma once

#include <cstdint>
#include <string>

#include "channels/encodable_value.h"

namespace orvelle::runner {

// The set-up step of a preview that failed, with the step's result code in the HRESULT form the
// channels report (negative for a failure; 0 for steps that have no code).
struct PreviewFailure {
    std::string stage;
    int32_t hresult = 0;

    // The error details a channel sends: empty while no step has failed; otherwise
    // prefix + "_preview_stage" with the stage and, only for a negative code,
    // prefix + "_hresult" with the code as a 64-bit integer.
    channels::EncodableMap ToDetails(const std::string& prefix) const;
};

// "HRESULT 0x" and the code as an unsigned 32-bit number in lowercase hexadecimal without leading
// zeros: 0x80004005 for a failure, 0x1 for the value 1.
std::string HResultText(int32_t hresult);

// "Not implemented": the step that a build without the compositor reports.
inline constexpr int32_t kHResultNotImplemented = static_cast<int32_t>(0x80004001u);
// "Invalid argument": an output size the GPU cannot hold.
inline constexpr int32_t kHResultInvalidArgument = static_cast<int32_t>(0x80070057u);

}  // namespace orvelle::runner
