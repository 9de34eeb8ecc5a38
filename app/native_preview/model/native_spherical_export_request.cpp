/*
 * Turns an export request into the map sent over the channel, converting the viewports to
 * encodable values one by one and leaving out the paired lens when there is none.
 */
#include "native_preview/model/native_spherical_export_request.h"

#include "core/encodable_values.h"

namespace orvelle {

channels::EncodableMap NativeSphericalExportRequest::toMap() const {
    channels::EncodableList samples;
    samples.reserve(viewportSamples.size());
    // The list keeps the vector's order, so entry 0 belongs to the first output frame.
    for (const SphericalViewport& viewport : viewportSamples) {
        samples.push_back(encodableFromJson(viewport.toJson()));
    }
    channels::EncodableMap map{{"sourcePath", sourcePath},
                               {"sourceKind", std::string(nativeSphericalPreviewSourceKindName(sourceKind))},
                               {"outputPath", outputPath},
                               {"width", encodableInteger(width)},
                               {"height", encodableInteger(height)},
                               {"fps", encodableInteger(fps)},
                               {"sourceInMs", sourceInMs},
                               {"durationMs", durationMs},
                               {"viewportSamples", std::move(samples)},
                               {"calibration", calibration.toMap()}};
    // An unset path leaves the key out of the map altogether; no null or empty string stands in
    // for it.
    if (pairedLensPath) {
        map.emplace("pairedLensPath", *pairedLensPath);
    }
    return map;
}

}  // namespace orvelle
