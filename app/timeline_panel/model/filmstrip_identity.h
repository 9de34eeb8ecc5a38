#pragma once

#include <QHashFunctions>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "native_preview/model/native_spherical_preview_calibration.h"
#include "native_preview/model/native_spherical_preview_source_kind.h"
#include "timeline/model/insta360_clip_settings.h"

// Which source file, at which version and rendering, a filmstrip tile shows, and the name of the
// tile's file: a changed file, time, height or 360 rendering gives another name.

namespace orvelle {

// How the tiles of a 360 source are rendered.
struct FilmstripSphericalRendering {
    NativeSphericalPreviewSourceKind sourceKind = NativeSphericalPreviewSourceKind::originalInsv;
    NativeSphericalPreviewCalibration calibration;
    // filmstripSphericalVariant of the clip's reframing and the calibration.
    std::string variant;
    std::optional<std::string> lrvPath;
    std::optional<std::string> pairedLensPath;
};

struct FilmstripAssetIdentity {
    std::string filePath;
    int64_t fileSizeBytes = 0;
    int64_t fileMtimeMs = 0;
    // 0 or less when the asset has none.
    double durationMs = 0.0;
    std::optional<std::string> thumbnailPath;
    // Present for 360 sources.
    std::optional<FilmstripSphericalRendering> spherical;

    // "<path>|<size>|<modification time>": keys the asset's poster, notifier and holds.
    std::string key() const;
    // The variant of the 360 tile settings; empty for a flat source.
    const std::string& variant() const;
    // Same key and variant; duration and poster do not count.
    bool operator==(const FilmstripAssetIdentity& other) const;
};

std::size_t qHash(const FilmstripAssetIdentity& identity, std::size_t seed = 0) noexcept;

// The 360 tile variant: the lowercase hex SHA-1 of the compact JSON {"settings": the clip's
// settings or null, "calibration": the calibration's four values}, followed by
// "|gopro-max-eac-v4" for GoPro MAX recordings and "|spherical-tile-exact-v1" for other 360
// sources.
std::string filmstripSphericalVariant(const Insta360ClipSettings::Ptr& settings,
                                      const NativeSphericalPreviewCalibration& calibration, bool goproMaxRaw);

// "<40 lowercase hex digits>.jpg": the SHA-1 of "<identity key>|<time ms>|<height>", with
// "|<variant>" after it for a non-empty variant.
std::string filmstripTileFileName(const std::string& identityKey, int64_t tileTimeMs, int tileHeight,
                                  const std::string& variant);

}  // namespace orvelle
