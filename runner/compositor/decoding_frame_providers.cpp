/*
 * Picks a frame provider by the source's kind, after sorting out placeholders and empty paths, so
 * the decoding branches always have a path to open. Every branch returns a provider, and the
 * decoding ones share this factory's log callback.
 */
#include "compositor/decoding_frame_providers.h"

#include <string>

#include "compositor/flat_source_reader_provider.h"
#include "compositor/spherical_frame_provider.h"
#include "media/native_log.h"

namespace orvelle::runner {

// An empty callback is replaced here, so log_ can be called without a check.
DecodingFrameProviders::DecodingFrameProviders(std::function<void(std::string_view)> log)
    : log_(log ? std::move(log) : std::function<void(std::string_view)>(CompositionLog)) {}

FrameProviderPtr DecodingFrameProviders::Create(int32_t sessionId, const PlanSource& source) {
    if (IsPlaceholder(source) || source.filePath.empty()) {
        return std::make_shared<PlaceholderProvider>(source.sourceId);
    }
    if (source.sourceKind == "flat") {
        return std::make_shared<FlatSourceReaderProvider>(source.sourceId, source.filePath, 0, source.frameRate, log_);
    }
    if (source.sourceKind == "insta360DualFisheye" || source.sourceKind == "stitchedEquirectangular" ||
        source.sourceKind == "goproMaxRaw") {
        return std::make_shared<SphericalFrameProvider>(source, log_);
    }
    // An unknown kind is logged, unlike an empty path, which gets its placeholder silently.
    log_("session " + std::to_string(sessionId) + ": source " + source.sourceId + " kind " + source.sourceKind +
         " unsupported; rendering placeholder");
    return std::make_shared<PlaceholderProvider>(source.sourceId);
}

}  // namespace orvelle::runner
