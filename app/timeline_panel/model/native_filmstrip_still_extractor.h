#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "native_preview/model/native_preview_records.h"
#include "native_preview/model/native_spherical_preview_calibration.h"
#include "native_preview/model/native_spherical_preview_source_kind.h"
#include "timeline/model/spherical_viewport.h"
#include "timeline_panel/model/filmstrip_frame_extraction.h"

namespace orvelle {

class MethodChannelNativePreviewBackend;

struct NativeSphericalStillFrame {
    double sourceTimeMs = 0.0;
    std::string outputPath;
    SphericalViewport viewport;
};

// The argument of one snapshotStills call: the frames of one source rendered through their
// viewports at width × height.
struct NativeSphericalStillsRequest final : NativeStillsRequestMap {
    std::string assetId;
    std::string sourcePath;
    std::optional<std::string> lrvPath;
    std::optional<std::string> pairedLensPath;
    NativeSphericalPreviewSourceKind sourceKind = NativeSphericalPreviewSourceKind::originalInsv;
    int width = 0;
    int height = 0;
    std::vector<NativeSphericalStillFrame> frames;
    NativeSphericalPreviewCalibration calibration;

    // "assetId", "sourcePath", "sourceKind" by name, "lrvPath" and "pairedLensPath" when set,
    // "width", "height", "calibration" and "frames" ("sourceTimeMs", "outputPath", "viewport").
    channels::EncodableMap toMap() const override;
    std::size_t frameCount() const override { return frames.size(); }
};

// The width of a 360 still of a tile height: 16 ÷ 9 of it, even, at least 2 (228 for 128).
int filmstripSphericalStillWidth(int tileHeight);

// 360 sources: the native renderer draws the stills through each tile's viewport. Each still is
// written to "<tile path>.part" and kept only when the native side reports it and it is a whole
// JPEG. A call that has not answered after 60 s is given up (its stills fail). UI thread only.
class NativeFilmstripSphericalStillExtractor : public QObject, public FilmstripSphericalStillExtractor {
    Q_OBJECT

public:
    NativeFilmstripSphericalStillExtractor(MethodChannelNativePreviewBackend& backend, int timeLimitMs = 60'000,
                                           QObject* parent = nullptr);

    QFuture<std::vector<bool>> extractStills(const FilmstripAssetIdentity& identity,
                                             const std::vector<FilmstripSphericalFrameRequest>& requests,
                                             int tileHeight, FilmstripCancelled cancelled) override;

private:
    MethodChannelNativePreviewBackend& backend_;
    int timeLimitMs_;
};

}  // namespace orvelle
