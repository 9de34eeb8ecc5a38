#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/encodable_value.h"
#include "native_preview/native_preview_arguments.h"

// The arguments of the native preview methods, read once by the bridge's dispatcher with the
// argument rules (native_preview_arguments.h) and handed to the work behind each method.

namespace orvelle::runner {

// "open" and "openHover": `sourceKind` is "stitchedEquirectangular", "goproMaxRaw", or anything
// else for a dual-lens recording.
struct SphericalOpenArguments {
    std::string sourcePath;
    std::string pairedLensPath;
    std::string sourceKind;
    std::string assetId;
    double sourceInMs = 0.0;
    double sourceOutMs = 0.0;

    static SphericalOpenArguments Read(const channels::EncodableValue& arguments);
};

// "openFlatVideo" and "openFlatHoverVideo", with the method's defaults.
struct FlatOpenArguments {
    std::string sourcePath;
    int32_t width = 0;
    int32_t height = 0;
    bool useGpuSurface = false;

    static FlatOpenArguments Read(const channels::EncodableValue& arguments, int32_t defaultWidth,
                                  int32_t defaultHeight, bool defaultUseGpuSurface);
};

// "seek": without a map, time 0 and no asset.
struct SeekArguments {
    double sourceTimeMs = 0.0;
    std::optional<std::string> assetId;

    static SeekArguments Read(const channels::EncodableValue& arguments);
};

// "seekHover": a negative tolerance is 0.
struct HoverSeekArguments {
    double sourceTimeMs = 0.0;
    double toleranceMs = 0.0;

    static HoverSeekArguments Read(const channels::EncodableValue& arguments);
};

// A list of viewport maps (ReadViewportMap each: an element that is not a map is the default view);
// a value that is not a list is no samples.
std::vector<PreviewViewport> ReadViewportSamples(const channels::EncodableValue& value);

// "exportBaseVideo". `outputPath` is also the text every progress event of the export repeats.
struct ExportArguments {
    std::string sourcePath;
    std::string pairedLensPath;
    std::string sourceKind;
    std::string outputPath;
    int32_t width = 1920;  // sizes: 2..kMaxPictureSide
    int32_t height = 1080;
    int32_t fps = 30;
    double sourceInMs = 0.0;
    double durationMs = 0.0;
    LensCalibration calibration;
    std::vector<PreviewViewport> viewportSamples;

    static ExportArguments Read(const channels::EncodableValue& arguments);
};

// One picture of "snapshotStills". A `frames` element that is not a map reads as an empty
// output path, which fails only its own picture.
struct StillFrameRequest {
    std::string outputPath;
    double sourceTimeMs = 0.0;  // at least 0
    double toleranceMs = 0.0;   // at least 0
    PreviewViewport viewport;

    bool operator==(const StillFrameRequest&) const = default;
};

struct StillsArguments {
    std::string sourcePath;
    std::string pairedLensPath;
    std::string sourceKind;
    int32_t width = 228;
    int32_t height = 128;
    LensCalibration calibration;
    std::vector<StillFrameRequest> frames;

    static StillsArguments Read(const channels::EncodableValue& arguments);
};

}  // namespace orvelle::runner
