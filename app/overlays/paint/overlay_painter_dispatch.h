#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "canvas/paint/canvas_painter.h"
#include "map/paint/map_overlay_painter_factory.h"
#include "overlays/model/aviation_overlay_settings.h"
#include "overlays/model/stopwatch_overlay_data.h"
#include "telemetry/model/telemetry_series_records.h"
#include "telemetry/model/telemetry_snapshot.h"
#include "text/model/text_clip_timing.h"
#include "text/model/text_overlay_data.h"

namespace orvelle {

// Turns an overlay id and the current data into a new painter of the right class: the one place
// every overlay view, swatch, timeline row and export frame gets its painter from, so an exported
// frame equals the one shown.
//
// Thread: callable from any thread (the export draws frames on a worker). It only compares the id
// and allocates the painter; the defaults it hands in are immutable objects built once, so a
// painter built from them compares equal frame after frame.

// The inputs `painterForOverlay` may go without; each absent one takes its default.
struct OverlayPainterInputs {
    StopwatchOverlayData::Ptr stopwatchData;    // default: defaultOverlayStopwatchData()
    std::optional<double> stopwatchTimeMs;      // default: kDefaultStopwatchTimeMs
    std::optional<double> textReferenceHeight;  // default: kDefaultTextReferenceHeight
    TextOverlayData::Ptr textData;              // default: defaultOverlayTextData()
    std::optional<TextClipTiming> textTiming;   // default: kDefaultTextTiming
    TelemetryTrackPoints trackPoints;           // default: the shared empty list
    MapBasemapPtr mapBasemap;                   // the export's basemap for `map`; none elsewhere
    // Builds the `map` painter; without one, `map` gets no painter.
    const MapOverlayPainterFactory* mapPainters = nullptr;
};

inline constexpr double kDefaultStopwatchTimeMs = 24800.0;
inline constexpr double kDefaultTextReferenceHeight = 200.0;
inline constexpr TextClipTiming kDefaultTextTiming{1000.0, 3000.0};
// mph to knots, applied before the airspeed gauge's own unit conversion.
inline constexpr double kKnotsPerMph = 0.868976;

// The compact stopwatch with tenths, accent 0xFFFFB764, full background and one start at 0 that
// is not running. One object for the life of the process.
const StopwatchOverlayData::Ptr& defaultOverlayStopwatchData();
// The default text overlay ("Your text", preset "clean"). One object for the life of the process.
const TextOverlayData::Ptr& defaultOverlayTextData();

// True exactly for the six aviation instruments.
bool isAviationGaugeId(std::string_view id);

// The altimeter's shown altitude: altitude above the zero reference, 0 at or below it (also for
// −0), NaN for NaN.
double shownAltitudeFt(double altitudeFt, double zeroReferenceFt);

// The painter of one of the six aviation instruments, or null for any other id. `compact` is true
// only on the tray cards. A null snapshot reads as the empty snapshot, null settings as the
// defaults.
std::unique_ptr<CanvasPainter> aviationGaugePainterFor(bool compact, std::string_view overlayId,
                                                       const AviationOverlaySettings::Ptr& settings,
                                                       const TelemetrySnapshot::Ptr& snapshot);

// The painter of overlay `overlayId`, or null for an id no painter draws (unknown, empty, `map`
// without a map painter factory). Ids compare exactly. A null snapshot reads as the empty
// snapshot, null settings or altitude points as the defaults.
std::unique_ptr<CanvasPainter> painterForOverlay(const TelemetryAltitudePoints& altitudePoints,
                                                 const AviationOverlaySettings::Ptr& settings,
                                                 std::string_view overlayId, const TelemetrySnapshot::Ptr& snapshot,
                                                 const OverlayPainterInputs& inputs = {});

}  // namespace orvelle
