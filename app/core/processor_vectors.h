#pragma once

namespace orvelle {

// Whether the processor this runs on has AVX2 (eight 32-bit lanes a step): pixel loops built for it
// beside their SSE2 form (the baseline of every x86-64 processor) are chosen by it, each doing the
// same arithmetic, so the pixels do not depend on the processor. Known once, at load; false on a
// thread while a WideVectorsOff lives there.
bool processorHasAvx2();

// For comparison of a pixel loop's two forms byte for byte: while one lives, the calling thread
// takes the SSE2 form.
class WideVectorsOff {
public:
    WideVectorsOff();
    ~WideVectorsOff();
    WideVectorsOff(const WideVectorsOff&) = delete;
    WideVectorsOff& operator=(const WideVectorsOff&) = delete;
};

}  // namespace orvelle
