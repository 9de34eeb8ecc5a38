// The head and tail of a stitched 360 ".mp4" as the spherical metadata probe searches them.
#include "fuzz_support.h"
#include "spherical/model/spherical_container_probe.h"

using namespace orvelle;

// The raw bytes go straight to probeBytes with no parsing or file in between, so even an empty
// input has to come back as a result that keeps the limits below.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SphericalContainerProbeResult result = SphericalContainerProbe::probeBytes(fuzz::bytesOf(data, size));
    // An absent text passes, and so does one of exactly kMaxElementTextBytes.
    const auto tooLong = [](const std::optional<std::string>& text) {
        return text && text->size() > SphericalContainerProbe::kMaxElementTextBytes;
    };
    if (tooLong(result.projectionType) || tooLong(result.stitchingSoftware)) {
        fuzz::propertyFailed("an element text is longer than the probe keeps", result.projectionType.value_or(""),
                             result.stitchingSoftware.value_or(""));
    }
    // Zero is accepted; only a negative side breaks the rule.
    if (result.width < 0 || result.height < 0) {
        fuzz::propertyFailed("a negative picture size", std::to_string(result.width), std::to_string(result.height));
    }
    (void)result.isEquirectangular();
    (void)result.toSphericalAssetInfo();
    return 0;
}
