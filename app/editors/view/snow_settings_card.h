#pragma once

#include <string>

#include "editors/view/gauge_settings_column.h"

namespace orvelle {

// The settings body of the snowboarding overlays: units, readout side, readout switches, visual
// intensity and effects of the descent rail; unit and side of the descent rate; sport, spray and
// speed readout of the slope angle.
class SnowSettingsCard : public GaugeSettingsColumn {
    Q_OBJECT

public:
    // Whether the card has controls for this overlay id.
    static bool covers(const std::string& overlayId);

    SnowSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent = nullptr);

private:
    void buildDescentRail();
    void buildDescentRate();
    void buildSlopeAngle();
};

}  // namespace orvelle
