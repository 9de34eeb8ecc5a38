#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/encodable_value.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "native_preview/model/native_spherical_preview_source_kind.h"
#include "timeline/model/spherical_viewport.h"

namespace orvelle {

// What the native side renders into a plain H.264 MP4 for an export: one span of a 360 source at
// the export's size and rate, one reframe viewport per output frame.
struct NativeSphericalExportRequest {
    std::string sourcePath;
    std::optional<std::string> pairedLensPath;
    NativeSphericalPreviewSourceKind sourceKind = NativeSphericalPreviewSourceKind::originalInsv;
    std::string outputPath;
    int64_t width = 0;
    int64_t height = 0;
    int64_t fps = 30;
    double sourceInMs = 0.0;
    double durationMs = 0.0;
    std::vector<SphericalViewport> viewportSamples;
    NativeSphericalPreviewCalibration calibration;

    // "sourcePath", "sourceKind" by name, "pairedLensPath" when set, "outputPath", "width",
    // "height", "fps", "sourceInMs", "durationMs", "viewportSamples" (viewport maps) and
    // "calibration".
    channels::EncodableMap toMap() const;
};

}  // namespace orvelle
