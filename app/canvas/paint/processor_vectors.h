#pragma once

namespace orvelle {

// Whether the processor this runs on has AVX2 (eight 32-bit lanes a step): pixel loops built for it
// beside their SSE2 form (the baseline of every x86-64 processor) are chosen by it, each doing the
// same arithmetic, so the pixels do not depend on the processor. Known once, at load.
bool processorHasAvx2();

}  // namespace orvelle
