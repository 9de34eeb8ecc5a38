// The end of an Insta360 recording: its inst box and the GPS records of the trailer inside it,
// read through the same range reads as from the file. Every structural problem gives the empty
// result; what is read is in time order and bounded.
#include <algorithm>

#include "fuzz_support.h"
#include "insta360/model/insta360_trailer_parser.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteRangeReader read = memoryRangeReader(fuzz::bytesOf(data, size));
    if (const auto range = Insta360TrailerParser::instBoxRange(read, size)) {
        if (range->size < 0 || range->end < range->size || static_cast<uint64_t>(range->end) > size) {
            fuzz::propertyFailed("the inst box lies outside the file", std::to_string(range->size),
                                 std::to_string(range->end));
        }
    }
    const Insta360TrailerParseResult result = Insta360TrailerParser::parse(read, size);
    const auto& samples = result.samples;
    if (static_cast<int64_t>(samples.size()) > Insta360TrailerParser::kMaxSamples ||
        !std::is_sorted(samples.begin(), samples.end(),
                        [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; })) {
        fuzz::propertyFailed("the samples are unbounded or out of time order", std::to_string(samples.size()), "");
    }
    return 0;
}
