#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "export/model/composite_overlay_layout.h"
#include "export/model/ffmpeg_capabilities.h"
#include "export/model/native_base_video.h"
#include "export/model/overlay_export_controller.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"

// The export of the one video loaded in the studio when the timeline holds no video clip: one
// FFmpeg run decodes it, turns, scales or reframes it, lays the overlay frames piped from the
// application over it and encodes H.264 with the first encoder that works; the sound is mixed and
// muxed afterwards and the file published into the chosen folder.

namespace orvelle {

class SubprocessRegistry;

// Draws one overlay frame of the region's size as straight RGBA bytes (the paint layer's
// renderCompositeOverlayFrame): altitude points, overlay settings, layouts, project id, region,
// the frame's snapshot, track points. Called on the UI thread; may finish later.
using RenderOverlayFrame = std::function<QFuture<QByteArray>(
    const TelemetryAltitudePoints& altitudePoints, const AviationOverlaySettings::Ptr& settings,
    std::vector<CompositeOverlayLayout> layouts, const QString& projectId, const OverlayRegion& region,
    const TelemetrySnapshot::Ptr& snapshot, const TelemetryTrackPoints& trackPoints)>;

// What the export borrows from outside the model layer.
struct SingleSourceExportServices {
    // Needed as soon as an overlay is on the video.
    RenderOverlayFrame renderOverlayFrame;
    // How many overlay frames the encode asks for ahead of the one it writes.
    int64_t framesAhead = 3;
    // The native pre-render of a 360 clip FFmpeg cannot decode. Empty while none is plugged in:
    // such a clip then fails with nativeBaseVideoUnavailableMessage before any FFmpeg run.
    RenderNativeBaseVideo renderNativeBaseVideo;
    // The encoder probe of every export; empty: probeFfmpegCapabilities.
    ProbeFfmpegCapabilities probeCapabilities;
};

// Runs one single-source export for `controller` (its ExportPaths::singleSource): begins the
// studio's export status, logs "export_started", and ends through concludeExport, which writes the
// outcome, reports it and deletes the temporary files the run listed (reframe scripts, the native
// base video) after a cancel or failure. The future ends when all of that is done. UI thread.
QFuture<void> runSingleSourceExport(OverlayExportController& controller, std::shared_ptr<ExportContext> context,
                                    SingleSourceExportRequest request, SingleSourceExportServices services);

}  // namespace orvelle
