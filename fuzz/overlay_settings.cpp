// The overlay settings records as a project document holds them: every reader gets the same
// object, and each one's saved form must reopen as it was.
#include "core/json_read.h"
#include "fuzz_support.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/model/dirtbike_endurance_settings.h"
#include "overlays/model/dirtbike_speedometer_settings.h"
#include "overlays/model/dirtbike_trip_gauge_settings.h"
#include "overlays/model/four_by_four_tilt_settings.h"
#include "overlays/model/map_overlay_settings.h"
#include "overlays/model/snow_slope_angle_settings.h"
#include "overlays/model/stopwatch_overlay_data.h"

using namespace orvelle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<Json> document = fuzz::jsonOf(fuzz::bytesOf(data, size));
    if (!document) {
        return 0;
    }
    fuzz::readAndRoundTrip<AviationOverlaySettings>(*document);
    fuzz::readAndRoundTrip<DirtbikeEnduranceSettings>(*document);
    fuzz::readAndRoundTrip<DirtbikeSpeedometerSettings>(*document);
    fuzz::readAndRoundTrip<DirtbikeTripGaugeSettings>(*document);
    fuzz::readAndRoundTrip<FourByFourTiltSettings>(*document);
    fuzz::readAndRoundTrip<MapOverlaySettings>(*document);
    fuzz::readAndRoundTrip<SnowSlopeAngleSettings>(*document);
    fuzz::readAndRoundTrip<StopwatchOverlayData>(*document);
    return 0;
}
