// The arguments of the native preview's and the compositor's channel methods, built from the
// input as the application's codec would hand them over (any JSON value, maps with any keys).
// Every reader gives its defaults for what it cannot use: picture sizes 2..8192 (times and rates
// are settled by the methods), paths without a NUL; the compositor's readers never fail.
#include <string>
#include <vector>

#include "compositor/composition_call_arguments.h"
#include "core/encodable_values.h"
#include "fuzz_support.h"
#include "native_preview/native_preview_arguments.h"
#include "native_preview/native_preview_requests.h"

using namespace orvelle;
using namespace orvelle::runner;

namespace {

void expectSideInRange(int32_t side, const char* what, const std::string& input) {
    if (side < 2 || side > kMaxPictureSide) {
        fuzz::propertyFailed(what, input, std::to_string(side));
    }
}

void expectPath(const std::string& path, const std::string& input) {
    if (path.find('\0') != std::string::npos) {
        fuzz::propertyFailed("a path with a NUL", input, path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::optional<Json> document = fuzz::jsonOf(bytes);
    if (!document) {
        return 0;
    }
    const std::string input(bytes);
    const channels::EncodableValue arguments = encodableFromJson(*document);

    const SphericalOpenArguments open = SphericalOpenArguments::Read(arguments);
    expectPath(open.sourcePath, input);
    expectPath(open.pairedLensPath, input);
    const FlatOpenArguments flat = FlatOpenArguments::Read(arguments, 960, 540, false);
    expectPath(flat.sourcePath, input);
    if (flat.width < 2 || flat.height < 2) {
        fuzz::propertyFailed("a flat preview smaller than 2 a side", input,
                             std::to_string(flat.width) + "x" + std::to_string(flat.height));
    }
    HoverSeekArguments::Read(arguments);
    SeekArguments::Read(arguments);

    const ExportArguments exported = ExportArguments::Read(arguments);
    expectPath(exported.sourcePath, input);
    expectPath(exported.outputPath, input);
    expectSideInRange(exported.width, "an export width out of range", input);
    expectSideInRange(exported.height, "an export height out of range", input);
    const StillsArguments stills = StillsArguments::Read(arguments);
    expectSideInRange(stills.width, "a still width out of range", input);
    expectSideInRange(stills.height, "a still height out of range", input);
    for (const StillFrameRequest& frame : stills.frames) {
        expectPath(frame.outputPath, input);
            }
    if (const auto* map = arguments.getIf<channels::EncodableMap>()) {
        for (const auto& [key, value] : *map) {
            ReadViewportMap(value);
            ParseCalibration(value);
            ReadViewportSamples(value);
        }
    }

    // The compositor's readers, under every key the input has and a few it may lack.
    std::vector<std::string> keys{"sessionId", "width", "height", "positionUs"};
    if (const auto* map = arguments.getIf<channels::EncodableMap>()) {
        for (const auto& [key, value] : *map) {
            keys.push_back(key);
        }
    }
    for (const std::string& key : keys) {
        WholeNumberArgument(arguments, key.c_str());
        WholeNumber32Argument(arguments, key.c_str());
        RealArgument(arguments, key.c_str(), 0.0);
        TextArgument(arguments, key.c_str());
    }
    return 0;
}
