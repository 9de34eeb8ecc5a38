#include "export/paint/single_source_export_path.h"

#include "export/model/single_source_export.h"

namespace orvelle {

decltype(ExportPaths::singleSource) singleSourceExportPath(OverlayExportController& controller,
                                                           CompositeOverlayServices overlayServices,
                                                           RenderNativeBaseVideo renderNativeBaseVideo) {
    SingleSourceExportServices services;
    services.renderOverlayFrame =
        [overlayServices](const TelemetryAltitudePoints& altitudePoints, const AviationOverlaySettings::Ptr& settings,
                          std::vector<CompositeOverlayLayout> layouts, const QString& projectId,
                          const OverlayRegion& region, const TelemetrySnapshot::Ptr& snapshot,
                          const TelemetryTrackPoints& trackPoints) {
            return renderCompositeOverlayFrame(altitudePoints, settings, std::move(layouts), projectId, region,
                                               snapshot, trackPoints, overlayServices);
        };
    services.renderNativeBaseVideo = std::move(renderNativeBaseVideo);
    return [&controller, services](std::shared_ptr<ExportContext> context, SingleSourceExportRequest request) {
        return runSingleSourceExport(controller, std::move(context), std::move(request), services);
    };
}

}  // namespace orvelle
