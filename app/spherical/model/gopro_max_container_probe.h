#pragma once

#include <QFuture>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

#include "project/model/spherical_asset_info.h"

namespace orvelle {

// What the box structure of a raw ".360" recording says.
struct GoProMaxContainerProbeResult {
    // The path ends with ".360", whatever the case.
    bool isGoProMaxCandidate = false;
    // The moov box holds "GoPro", "GPRO" or "EACO".
    bool hasGoProMarkers = false;
    // Tracks whose handler is "vide".
    int64_t videoTrackCount = 0;
    // The first video track's first sample entry; 0 when not found.
    int64_t width = 0;
    int64_t height = 0;
    // The longest track duration of the tracks' "mdhd" boxes.
    double durationMs = 0.0;
    // The moov box holds "gpmd" or "GPMF".
    bool hasGpmfTrack = false;

    // The facts of a raw two-lens recording: only for a candidate with the markers and at least two
    // video tracks.
    std::optional<SphericalAssetInfo> toSphericalAssetInfo() const;

    bool operator==(const GoProMaxContainerProbeResult&) const = default;
};

// Reads a ".360" file's box structure without any outside tool. Stateless.
class GoProMaxContainerProbe {
public:
    // The most of a moov box read: a damaged size cannot make the probe hold the whole file.
    static constexpr int64_t kMaxMoovBytes = int64_t{64} << 20;

    // The probe on a worker thread. A file that vanishes or cannot be read fails the future.
    static QFuture<GoProMaxContainerProbeResult> probe(const QString& path);
    // The same, blocking.
    static GoProMaxContainerProbeResult probeFile(const QString& path);
    // What the bytes of a moov box (its header included) tell; `isGoProMaxCandidate` true.
    static GoProMaxContainerProbeResult probeMoov(std::string_view moov);
};

}  // namespace orvelle
