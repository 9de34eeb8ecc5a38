#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QString>

#include "canvas/paint/canvas_painter.h"
#include "export/model/composite_overlay_layout.h"
#include "export/paint/overlay_frame_workers.h"
#include "map/paint/map_basemap_provider.h"
#include "map/paint/map_overlay_painter_factory.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

inline constexpr const char* kCompositeOverlayReadFailure = "Failed to read composite overlay RGBA bytes.";
// Map basemaps for export are composed at twice the box size.
inline constexpr double kExportMapTileScale = 2.0;

class OverlayFrameMemory;

// What the frame drawing borrows from the rest of the application. Both may be absent: without a
// basemap provider (the map tile stack not created yet) maps draw without a basemap, without a
// map painter factory the map overlay is skipped like an unknown id.
struct CompositeOverlayServices {
    MapBasemapProvider* basemaps = nullptr;
    const MapOverlayPainterFactory* mapPainters = nullptr;
    // The frames of one export: with it, a frame that would come out as the one before is not
    // drawn again. One per export (never shared between two).
    std::shared_ptr<OverlayFrameMemory> memory;
    // The threads that draw the frames of one export (never shared by two running at once);
    // without them frames are drawn on the global thread pool.
    std::shared_ptr<OverlayFrameWorkers> workers;
};

// The painter of each layout of one frame (null where no painter draws that id).
using OverlayFramePainters = std::vector<std::shared_ptr<const CanvasPainter>>;

// What an export remembers of its last drawn overlay frame: the region, the boxes, the painters
// and the bytes (a future while they are still being drawn). A new frame repeats it when the
// region and every box are the same and every painter's repaint test says it would draw the same;
// its bytes are then the last frame's, undrawn. UI thread.
class OverlayFrameMemory {
public:
    bool repeats(const OverlayRegion& region, const std::vector<CompositeOverlayLayout>& layouts,
                 const OverlayFramePainters& painters) const;
    void remember(const OverlayRegion& region, const std::vector<CompositeOverlayLayout>& layouts,
                  OverlayFramePainters painters, QFuture<QByteArray> bytes);
    QFuture<QByteArray> lastBytes() const;

private:
    struct Remembered {
        OverlayRegion region;
        std::vector<QRectF> boxes;
        OverlayFramePainters painters;
        QFuture<QByteArray> bytes;
    };
    std::shared_ptr<const Remembered> last_;
};

// The painters of one frame's layouts (the layout's inputs, else the frame's). Thread: any.
OverlayFramePainters overlayFramePainters(const TelemetryAltitudePoints& altitudePoints,
                                          const AviationOverlaySettings::Ptr& settings,
                                          const std::vector<CompositeOverlayLayout>& layouts,
                                          const TelemetrySnapshot::Ptr& snapshot,
                                          const TelemetryTrackPoints& trackPoints,
                                          const std::vector<MapBasemapPtr>& basemaps,
                                          const MapOverlayPainterFactory* mapPainters);

// The format of the image an overlay frame is drawn in: the raster engine's own, which it blends
// in place (a canvas of RGBA bytes has every span it touches converted to it and back).
inline constexpr QImage::Format kOverlayCanvasFormat = QImage::Format_ARGB32_Premultiplied;

// Paints `painters` at their layouts' boxes into a transparent premultiplied image of
// kOverlayCanvasFormat and the region's size, offset by the region's corner: the overlays alone,
// as the export lays them over the picture. Throws as drawCompositeOverlayFrame does.
QImage paintOverlayImage(const OverlayFramePainters& painters, const std::vector<CompositeOverlayLayout>& layouts,
                         const OverlayRegion& region);

// paintOverlayImage into `image`: cleared when it already has the region's size and
// kOverlayCanvasFormat, else made anew. What a worker does with the canvas image it keeps between frames.
// With `ink` known for the image (where the last frame left ink on it), only those tiles are
// cleared; it is forgotten before the painters draw (the caller notes the new ink as it converts).
void paintOverlayImageInto(QImage& image, const OverlayFramePainters& painters,
                           const std::vector<CompositeOverlayLayout>& layouts, const OverlayRegion& region,
                           OverlayInkTiles* ink = nullptr);

// The same image as one frame of kOverlayFramePixelFormat (see drawCompositeOverlayFrame).
QByteArray paintOverlayFrame(const OverlayFramePainters& painters, const std::vector<CompositeOverlayLayout>& layouts,
                             const OverlayRegion& region);

// Draws one overlay frame: every layout's painter at its box, offset by the region's corner, into
// a transparent image of the region's size, read back as one frame of kOverlayFramePixelFormat
// (yuvaFromPremultipliedRgba), which is what the exports announce to FFmpeg.
// `basemaps` holds the basemap of each layout (same order; shorter or null entries: none).
// Layout inputs left empty take the frame's snapshot, track and altitude points. Throws
// std::runtime_error(kCompositeOverlayReadFailure) when the image cannot be made (a region of no
// pixels or too many); a painter's own exception passes through.
//
// Thread: any. It keeps no state of its own; the painters' caches are guarded for export workers.
QByteArray drawCompositeOverlayFrame(const TelemetryAltitudePoints& altitudePoints,
                                     const AviationOverlaySettings::Ptr& settings,
                                     const std::vector<CompositeOverlayLayout>& layouts, const OverlayRegion& region,
                                     const TelemetrySnapshot::Ptr& snapshot, const TelemetryTrackPoints& trackPoints,
                                     const std::vector<MapBasemapPtr>& basemaps,
                                     const MapOverlayPainterFactory* mapPainters);

// A basemap lease for a map box, or none without a provider or without track points.
QFuture<std::optional<MapBasemapLease>> leaseExportMapBasemap(MapBasemapProvider* provider,
                                                              const AviationOverlaySettings::Ptr& settings,
                                                              double width, double height, const QString& projectId,
                                                              const TelemetrySnapshot::Ptr& snapshot,
                                                              const TelemetryTrackPoints& trackPoints);

// One overlay frame as a future of its bytes (drawCompositeOverlayFrame): leases a basemap for
// every "map" layout one after another, draws on a worker thread, and releases every lease taken
// (exactly once each) however the call ends. A failed lease fails the call.
//
// Thread: call on the UI thread (the provider is asked there); the drawing runs on the services'
// workers (else the global thread pool), so callers may keep several frames in flight. A frame
// whose future was cancelled before a worker took it is not drawn: it ends cancelled. Lease
// release callbacks run on the UI thread.
QFuture<QByteArray> renderCompositeOverlayFrame(const TelemetryAltitudePoints& altitudePoints,
                                                const AviationOverlaySettings::Ptr& settings,
                                                std::vector<CompositeOverlayLayout> layouts, const QString& projectId,
                                                const OverlayRegion& region, const TelemetrySnapshot::Ptr& snapshot,
                                                const TelemetryTrackPoints& trackPoints,
                                                const CompositeOverlayServices& services = {});

}  // namespace orvelle
