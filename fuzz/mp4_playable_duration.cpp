// The sample tables of a header the workspace reads to tell how much of a cut file plays: any
// "moov" payload, for any file size. The answer is a length of time, never more than the tables
// could hold, and a file as large as anything the tables point at is whole.
#include <cmath>
#include <limits>
#include <string>

#include "fuzz_support.h"
#include "workspace/model/mp4_playable_duration.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) {
        return 0;
    }
    // The first eight bytes are the file's size, the rest the payload.
    uint64_t fileSize = 0;
    for (size_t index = 0; index < 8; ++index) {
        fileSize = (fileSize << 8) | data[index];
    }
    const std::string_view payload = fuzz::bytesOf(data + 8, size - 8);
    const std::optional<double> playable = playableVideoDurationMs(payload, fileSize);
    if (playable && (!std::isfinite(*playable) || *playable < 0.0)) {
        fuzz::propertyFailed("a playable length that is no length of time", std::string(payload.substr(0, 32)),
                             std::to_string(*playable));
    }
    const std::optional<double> whole = playableVideoDurationMs(payload, std::numeric_limits<uint64_t>::max());
    if (whole && *whole < (playable ? *playable : 0.0)) {
        fuzz::propertyFailed("a larger file plays for less", std::to_string(*whole),
                             std::to_string(playable ? *playable : 0.0));
    }
    return 0;
}
