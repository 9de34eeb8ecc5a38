#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "project/model/spherical_asset_info.h"

namespace orvelle {

// What the spherical-video metadata of a stitched ".mp4", ".mov" or ".m4v" file says.
struct SphericalContainerProbeResult {
    bool hasSphericalFlag = false;
    bool hasStitchedFlag = false;
    // The projection element's text, trimmed and lower-cased.
    std::optional<std::string> projectionType;
    // The stitching software element's text, trimmed; absent when empty.
    std::optional<std::string> stitchingSoftware;
    // The first plausible H.264/HEVC sample entry; 0 when none.
    int64_t width = 0;
    int64_t height = 0;
    bool hasGpmfTrack = false;

    // Both flags, the equirectangular projection, and a 2:1 picture (or no size found).
    bool isEquirectangular() const;
    std::optional<SphericalAssetInfo> toSphericalAssetInfo() const;

    bool operator==(const SphericalContainerProbeResult&) const = default;
};

// Finds spherical metadata wherever it lies in the first and last megabytes of a file; no box
// walk. Stateless.
class SphericalContainerProbe {
public:
    // A file up to this size is scanned whole.
    static constexpr int64_t kWholeFileBytes = int64_t{18} << 20;
    // A larger one: its head and its tail.
    static constexpr int64_t kHeadBytes = int64_t{2} << 20;
    static constexpr int64_t kTailBytes = int64_t{16} << 20;
    // An element text longer than this counts as absent.
    static constexpr size_t kMaxElementTextBytes = 256;

    // The probe on a worker thread. A file that vanishes or cannot be read fails the future.
    static QFuture<SphericalContainerProbeResult> probe(const QString& path);
    // The same, blocking.
    static SphericalContainerProbeResult probeFile(const QString& path);
    // What the scanned bytes tell.
    static SphericalContainerProbeResult probeBytes(std::string_view bytes);
};

}  // namespace orvelle
