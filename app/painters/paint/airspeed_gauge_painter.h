#pragma once

#include <QString>

#include "canvas/paint/canvas_painter.h"
#include "painters/paint/gauge_design_space.h"
#include "overlays/model/airspeed_bands.h"
#include "overlays/model/aviation_overlay_settings.h"

namespace orvelle {

// How the airspeed dial shows a unit: the factor from knots, the label under the title, and the
// scale steps in the display unit.
struct AirspeedUnitScale {
    double factorFromKnots = 1.0;
    QString label;
    int minorStep = 5;
    int midStep = 10;
    int majorStep = 20;
};

AirspeedUnitScale airspeedUnitScale(AviationAirspeedUnit unit);

// The nine band values of the settings in their display unit. Not normalised again: in kph a
// 500-knot maximum reads 926, past the limits the stored knots obey.
AirspeedBands airspeedBandsInUnit(const AviationOverlaySettings& settings);

// An airspeed indicator: a 300-degree dial with the settings' bands and red line, a scale in the
// chosen unit, a needle and (outside the tray cards) a digital readout. Built for each paint.
class AirspeedGaugePainter : public CanvasPainter {
public:
    // `airspeedKnots` is the snapshot's speed in mph × 0.868976. `compact` is true only on the tray
    // cards. Null settings draw with the defaults.
    AirspeedGaugePainter(double airspeedKnots, AviationOverlaySettings::Ptr settings, bool compact);

    void paint(Canvas& canvas, const QSizeF& size) const override;
    // The layers in the design space: the static one (recorded once per key into the shared cache)
    // and the one drawn on every paint.
    void paintStaticLayer(Canvas& canvas, const GaugeGeometry& geometry) const;
    void paintDynamicLayer(Canvas& canvas, const GaugeGeometry& geometry) const;

    double airspeedKnots() const { return airspeedKnots_; }
    const AviationOverlaySettings::Ptr& settings() const { return settings_; }
    bool compact() const { return compact_; }
    // The readout: the speed in the display unit, rounded, not clamped to the dial; dashes when not
    // finite.
    QString readoutText() const;
    // The key of this gauge's static layer.
    std::string staticLayerKey() const;

protected:
    bool shouldRepaint(const CanvasPainter& previous) const override;

private:
    void paintDesign(Canvas& canvas, const QSizeF& size) const;

    double airspeedKnots_;
    AviationOverlaySettings::Ptr settings_;
    bool compact_;
};

}  // namespace orvelle
