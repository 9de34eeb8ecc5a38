/*
 * Reads the preview methods' argument maps into plain structs. Scalars go through the shared
 * argument readers with a key and a default, while the two local helpers fetch nested values and
 * turn a missing key into a null or an empty value. The structs carry no error: a missing nested
 * value becomes an empty list, a parser's answer to an empty value or no asset, and the work
 * behind the method meets it there.
 */
#include "native_preview/native_preview_requests.h"

#include <algorithm>

#include "compositor/composition_call_arguments.h"

namespace orvelle::runner {

namespace {

// Null stands both for a missing key and for a value of another type, so a caller needs one test.
// The pointer leads into `arguments` and lasts no longer than it.
const channels::EncodableList* nativeRequestListArgument(const channels::EncodableValue& arguments, const char* key) {
    const channels::EncodableValue* value = arguments.find(key);
    return value ? value->getIf<channels::EncodableList>() : nullptr;
}

// The result is a reference, so a missing key needs an object that outlives the call: the static
// `absent`. The type of a value that is there is not checked, which is why ExportArguments can
// fetch its list of viewport samples through it too.
const channels::EncodableValue& nativeRequestMapArgument(const channels::EncodableValue& arguments, const char* key) {
    static const channels::EncodableValue absent;
    const channels::EncodableValue* value = arguments.find(key);
    return value ? *value : absent;
}

}  // namespace

SphericalOpenArguments SphericalOpenArguments::Read(const channels::EncodableValue& arguments) {
    SphericalOpenArguments read;
    read.sourcePath = ReadPathArgument(arguments, "sourcePath");
    read.pairedLensPath = ReadPathArgument(arguments, "pairedLensPath");
    read.sourceKind = TextArgument(arguments, "sourceKind");
    read.assetId = TextArgument(arguments, "assetId");
    read.sourceInMs = ReadNumberArgument(arguments, "sourceInMs", 0.0);
    read.sourceOutMs = ReadNumberArgument(arguments, "sourceOutMs", 0.0);
    return read;
}

FlatOpenArguments FlatOpenArguments::Read(const channels::EncodableValue& arguments, int32_t defaultWidth,
                                          int32_t defaultHeight, bool defaultUseGpuSurface) {
    // The braces fill the members in the order the struct declares them, so reordering the struct
    // means reordering these lines.
    return {ReadPathArgument(arguments, "sourcePath"), ReadSizeArgument(arguments, "width", defaultWidth),
            ReadSizeArgument(arguments, "height", defaultHeight),
            ReadFlagArgument(arguments, "useGpuSurface", defaultUseGpuSurface)};
}

SeekArguments SeekArguments::Read(const channels::EncodableValue& arguments) {
    SeekArguments read;
    read.sourceTimeMs = ReadNumberArgument(arguments, "sourceTimeMs", 0.0);
    const channels::EncodableValue* assetId = arguments.find("assetId");
    // Only a text sets assetId. A missing key or a value of another type leaves it without a
    // value, which stays distinct from an empty text that was sent.
    if (const std::string* text = assetId ? assetId->getIf<std::string>() : nullptr) {
        read.assetId = *text;
    }
    return read;
}

HoverSeekArguments HoverSeekArguments::Read(const channels::EncodableValue& arguments) {
    // Only the tolerance is clamped here; the time is passed on as read.
    return {ReadNumberArgument(arguments, "sourceTimeMs", 0.0),
            std::max(0.0, ReadNumberArgument(arguments, "toleranceMs", 0.0))};
}

std::vector<PreviewViewport> ReadViewportSamples(const channels::EncodableValue& value) {
    std::vector<PreviewViewport> samples;
    if (const channels::EncodableList* list = value.getIf<channels::EncodableList>()) {
        samples.reserve(list->size());
        // Each element gives one sample, in order, so a sample's index stays that of its list
        // element.
        for (const channels::EncodableValue& sample : *list) {
            samples.push_back(ReadViewportMap(sample));
        }
    }
    return samples;
}

ExportArguments ExportArguments::Read(const channels::EncodableValue& arguments) {
    ExportArguments read;
    read.sourcePath = ReadPathArgument(arguments, "sourcePath");
    read.pairedLensPath = ReadPathArgument(arguments, "pairedLensPath");
    read.sourceKind = TextArgument(arguments, "sourceKind");
    read.outputPath = ReadPathArgument(arguments, "outputPath");
    // A picture size like any other: the export's frames are width × height × 4 bytes.
    read.width = ReadSizeArgument(arguments, "width", read.width);
    read.height = ReadSizeArgument(arguments, "height", read.height);
    // The member's initial value goes in as the default, so the defaults are written in the header
    // alone.
    read.fps = ReadIntegerArgument(arguments, "fps", read.fps);
    read.sourceInMs = ReadNumberArgument(arguments, "sourceInMs", 0.0);
    read.durationMs = ReadNumberArgument(arguments, "durationMs", 0.0);
    read.calibration = ParseCalibration(nativeRequestMapArgument(arguments, "calibration"));
    read.viewportSamples = ReadViewportSamples(nativeRequestMapArgument(arguments, "viewportSamples"));
    return read;
}

StillsArguments StillsArguments::Read(const channels::EncodableValue& arguments) {
    StillsArguments read;
    read.sourcePath = ReadPathArgument(arguments, "sourcePath");
    read.pairedLensPath = ReadPathArgument(arguments, "pairedLensPath");
    read.sourceKind = TextArgument(arguments, "sourceKind");
    read.width = ReadSizeArgument(arguments, "width", read.width);
    read.height = ReadSizeArgument(arguments, "height", read.height);
    read.calibration = ParseCalibration(nativeRequestMapArgument(arguments, "calibration"));
    if (const channels::EncodableList* frames = nativeRequestListArgument(arguments, "frames")) {
        read.frames.reserve(frames->size());
        for (const channels::EncodableValue& frame : *frames) {
            // Filled in declaration order, one entry an element. Both times are clamped: -40 ms
            // becomes 0.
            read.frames.push_back({ReadPathArgument(frame, "outputPath"),
                                   std::max(0.0, ReadNumberArgument(frame, "sourceTimeMs", 0.0)),
                                   std::max(0.0, ReadNumberArgument(frame, "toleranceMs", 0.0)),
                                   ReadViewportMap(nativeRequestMapArgument(frame, "viewport"))});
        }
    }
    return read;
}

}  // namespace orvelle::runner
