#pragma once

#include <array>
#include <string>
#include <string_view>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_painter.h"
#include "overlays/model/four_by_four_tilt_settings.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// Which dials the four-by-four painter draws.
enum class FourByFourGaugeMode { dual, pitch, roll };
inline constexpr std::array<std::string_view, 3> kFourByFourGaugeModeNames{"dual", "pitch", "roll"};

// The colours and factors of one look of the tilt dials.
struct FourByFourStyleValues {
    bool glowEnabled = false;
    ArgbColor glow = 0;
    ArgbColor readout = 0;
    ArgbColor title = 0;
    double strokeWeight = 1.0;
    ArgbColor bezel = 0;
    ArgbColor track = 0;
    ArgbColor tiltNone = 0;
    ArgbColor tiltFull = 0;
    ArgbColor faceCentre = 0;
    ArgbColor faceEdge = 0;
    ArgbColor sky = 0;
    ArgbColor ground = 0;
    ArgbColor horizon = 0;
    ArgbColor body = 0;
    ArgbColor outline = 0;
    ArgbColor window = 0;
    ArgbColor grille = 0;
    ArgbColor lamps = 0;
    ArgbColor tyre = 0;
    ArgbColor hub = 0;
};
const FourByFourStyleValues& fourByFourStyleValues(FourByFourGaugeStyle style);

// The readout of a dial value: one decimal and "°", "+" in front from 0 up ("+12.5°", "-3.0°").
std::string fourByFourReadoutText(double valueDeg);

// The off-road tilt gauges: a pitch dial with the vehicle's side view, a roll dial with its front
// view, or both under a "4x4" / "TILT" title. A tilt that is not finite draws its dial without the
// parts the tilt drives (arc, horizon, vehicle, readout).
class FourByFourPitchRollPainter : public CanvasPainter {
public:
    FourByFourPitchRollPainter(TelemetrySnapshot::Ptr snapshot, FourByFourTiltSettings::Ptr settings,
                               FourByFourGaugeMode mode);
    void paint(Canvas& canvas, const QSizeF& size) const override;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    TelemetrySnapshot::Ptr snapshot_;
    FourByFourTiltSettings::Ptr settings_;
    FourByFourGaugeMode mode_;
};

}  // namespace orvelle
