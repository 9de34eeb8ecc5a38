#pragma once

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>

#include "export/model/ffmpeg_capabilities.h"
#include "export/model/native_base_video.h"
#include "export/model/overlay_export_controller.h"
#include "export/paint/composite_overlay_frame.h"

// The export of the whole timeline: its video clips cut back to back on one frame grid (segments
// encoded one by one with the overlay frames drawn by the application, transitions crossfaded,
// the pieces joined by a stream copy), the sound mixed where the picture plays, the file published
// into the chosen folder.

namespace orvelle {

class SubprocessRegistry;

// What the export borrows from outside.
struct TimelineCompositeExportServices {
    CompositeOverlayServices overlays;
    // The native pre-render of a 360 clip FFmpeg cannot decode. Empty while none is plugged in:
    // such a clip then fails the export before any encode.
    RenderNativeBaseVideo renderNativeBaseVideo;
    // The encoder probe of every export; empty: probeFfmpegCapabilities.
    ProbeFfmpegCapabilities probeCapabilities;
};

// One timeline export for `controller` (OverlayExportController.exportTimelineComposite): the
// preflight checks (snackbar and "export_blocked" when one fails), the folder, then the export
// itself from the project, telemetry and overlay settings as they are at its start, ending through
// concludeExport. A failed probe of one of its inputs leaves a pending relink for that file. The
// future ends when all of that is done. UI thread.
QFuture<void> exportTimelineComposite(OverlayExportController& controller, std::shared_ptr<ExportContext> context,
                                      TimelineCompositeExportServices services = {});

// The controller's timeline path (ExportPaths::timelineComposite) over exportTimelineComposite.
// `controller` must outlive the path.
decltype(ExportPaths::timelineComposite) timelineCompositeExportPath(OverlayExportController& controller,
                                                                     TimelineCompositeExportServices services = {});

}  // namespace orvelle
