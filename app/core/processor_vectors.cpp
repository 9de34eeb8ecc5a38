/*
 * Combines a processor check made once at load with a count, per thread, of live switches that
 * turn the wide form off.
 */
#include "core/processor_vectors.h"

namespace orvelle {
namespace {

#if defined(__GNUC__) && defined(__x86_64__)
const bool hasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#else
const bool hasAvx2 = false;
#endif

// A count rather than a flag, so nested switches keep AVX2 off until the last one is destroyed.
thread_local int wideVectorsOff = 0;

}  // namespace

bool processorHasAvx2() {
    return hasAvx2 && wideVectorsOff == 0;
}

WideVectorsOff::WideVectorsOff() {
    ++wideVectorsOff;
}

WideVectorsOff::~WideVectorsOff() {
    --wideVectorsOff;
}

}  // namespace orvelle
