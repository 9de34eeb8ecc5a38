#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace orvelle {

class TelemetryFileWindow;

// A run of whole array elements in a file: the "," before each element and the element.
struct TelemetryJsonRun {
    uint64_t offset = 0;  // of the run's first byte in the file
    size_t length = 0;    // in bytes
    size_t elements = 0;
};

// Passes over the elements of a JSON array that stand whole in a file window, checked all at
// once by the SIMD decoder instead of token by token, and reads such a run again later, decoding
// only the elements wanted: an hour's motion streams go through it several times faster than
// through the pull reader's own checks.
//
// A run is taken only when the decoder accepts it, which it does only for well-formed JSON that
// the reference decoder accepts too (no escapes at all, nesting well below the limit); anything
// it refuses (a fault, a number beyond a double, an element cut by the window's end) is left to
// the pull reader, which names the fault exactly. So the checks stay those of the pull reader.
class TelemetryJsonRunCheck {
public:
    TelemetryJsonRunCheck() = default;
    TelemetryJsonRunCheck(const TelemetryJsonRunCheck&) = delete;
    TelemetryJsonRunCheck& operator=(const TelemetryJsonRunCheck&) = delete;

    // With the window inside an array just after one of its elements: passes over the ","
    // and element pairs that follow whole in the window; the run passed over (no elements when
    // it passed over nothing).
    TelemetryJsonRun skipElements(TelemetryFileWindow& window);

    // With the window at the start of a run that skipElements passed over: reads it again,
    // hands the elements whose index in the run `wanted` accepts to `read`, and passes over the
    // run. Throws MalformedTelemetryJson when the text is no longer that run.
    void readRun(TelemetryFileWindow& window, const TelemetryJsonRun& run, const std::function<bool(size_t)>& wanted,
                 const std::function<void(simdjson::ondemand::value)>& read);

private:
    // The run as the array "[0,a,b,...,z]", with the decoders' padding.
    size_t arrayOfRun(const char* run, size_t length);

    simdjson::dom::parser checker_;
    simdjson::ondemand::parser reader_;
    std::vector<char> text_;
    // A run the decoder refused is not offered again: the pull reader goes on to here.
    uint64_t refusedUntil_ = 0;
};

}  // namespace orvelle
