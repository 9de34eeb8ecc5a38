/*
 * Wraps runSingleSourceExport in a callable that sets up the drawing services anew for each
 * export. The shared services are copied, given a new frame memory and, if none were supplied, new
 * workers; the frame callback then carries that copy.
 */
#include "export/paint/single_source_export_path.h"

#include "export/model/single_source_export.h"

namespace orvelle {

decltype(ExportPaths::singleSource) singleSourceExportPath(OverlayExportController& controller,
                                                           CompositeOverlayServices overlayServices,
                                                           RenderNativeBaseVideo renderNativeBaseVideo) {
    return [&controller, overlayServices, renderNativeBaseVideo](std::shared_ptr<ExportContext> context,
                                                                 SingleSourceExportRequest request) {
        // Each export remembers its own last frame.
        CompositeOverlayServices frameServices = overlayServices;
        // Set on the per-call copy, so the captured overlayServices stays unchanged for the next
        // export.
        frameServices.memory = std::make_shared<OverlayFrameMemory>();
        // And draws its frames on its own workers, which end with it.
        if (!frameServices.workers) {
            frameServices.workers = std::make_shared<OverlayFrameWorkers>();
        }
        SingleSourceExportServices services;
        // The callback holds frameServices by value, which keeps the memory and the workers alive
        // for as long as it exists.
        services.renderOverlayFrame = [frameServices](const TelemetryAltitudePoints& altitudePoints,
                                                      const AviationOverlaySettings::Ptr& settings,
                                                      std::vector<CompositeOverlayLayout> layouts,
                                                      const QString& projectId, const OverlayRegion& region,
                                                      const TelemetrySnapshot::Ptr& snapshot,
                                                      const TelemetryTrackPoints& trackPoints) {
            return renderCompositeOverlayFrame(altitudePoints, settings, std::move(layouts), projectId, region,
                                               snapshot, trackPoints, frameServices);
        };
        // Read after the workers are certain to exist; four workers give 4 * 2 = 8 frames.
        services.framesAhead = frameServices.workers->framesAhead();
        services.renderNativeBaseVideo = renderNativeBaseVideo;
        return runSingleSourceExport(controller, std::move(context), std::move(request), std::move(services));
    };
}

}  // namespace orvelle
