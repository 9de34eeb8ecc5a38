#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvelle {

class TelemetryFileWindow;

// Passes over the elements of a JSON array that stand whole in a file window, checked all at
// once by the SIMD decoder instead of token by token: the elements of an hour's motion stream go
// through it several times faster than through the pull reader's own checks.
//
// A run is taken only when the decoder accepts it, which it does only for well-formed JSON that
// the reference decoder accepts too (no escapes at all, nesting well below the limit); anything
// it refuses (a fault, a number beyond a double, an element cut by the window's end) is left to
// the pull reader, which names the fault exactly. So the checks stay those of the pull reader.
class TelemetryJsonRunCheck {
public:
    TelemetryJsonRunCheck();
    ~TelemetryJsonRunCheck();
    TelemetryJsonRunCheck(const TelemetryJsonRunCheck&) = delete;
    TelemetryJsonRunCheck& operator=(const TelemetryJsonRunCheck&) = delete;

    // With the window inside an array just after one of its elements: passes over the ","
    // and element pairs that follow whole in the window, and gives their number (0 when it
    // passed over nothing).
    size_t skipElements(TelemetryFileWindow& window);

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder_;
    // A run the decoder refused is not offered again: the pull reader goes on to here.
    uint64_t refusedUntil_ = 0;
};

}  // namespace orvelle
