// The moov box of a ".360" recording as the GoPro MAX probe reads it.
#include <cmath>

#include "fuzz_support.h"
#include "spherical/model/gopro_max_container_probe.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The whole input, empty included, is the box's bytes; no exception is caught here, so one
    // thrown by the probe ends the run.
    const GoProMaxContainerProbeResult result = GoProMaxContainerProbe::probeMoov(fuzz::bytesOf(data, size));
    // NaN < 0.0 is false, so a NaN duration is caught by the isfinite test alone.
    if (result.videoTrackCount < 0 || result.width < 0 || result.height < 0 || !std::isfinite(result.durationMs) ||
        result.durationMs < 0.0) {
        fuzz::propertyFailed("the probe reports a count, size or duration that cannot be",
                             std::to_string(result.videoTrackCount), std::to_string(result.durationMs));
    }
    (void)result.toSphericalAssetInfo();
    return 0;
}
