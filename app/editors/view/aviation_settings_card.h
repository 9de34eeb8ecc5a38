#pragma once

#include <array>
#include <string>

#include "editors/view/gauge_settings_column.h"

namespace orvelle {

class MapTrailSwatch;
class NumericSettingField;

// The settings body of the aviation gauges: the airspeed indicator (background, units, readout,
// colour bands), the attitude indicator (background, mount and level calibration), the altimeter
// (background, zero reference from the telemetry) and the fighter HUD (colour, glow, units, marks
// and the attitude calibration it shares). The other aviation gauges have no body.
class AviationSettingsCard : public GaugeSettingsColumn {
    Q_OBJECT

public:
    static bool covers(const std::string& overlayId);

    AviationSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent = nullptr);

    // The airspeed card's band fields in the order Scale Min .. Red Line.
    NumericSettingField* bandField(int index) const { return bands_.at(static_cast<std::size_t>(index)); }
    const MountControls& mountControls() const { return mount_; }
    QPushButton* elevationCaptureButton() const { return elevationCapture_; }
    QLabel* zeroReferenceLine() const { return zeroReference_; }
    QPushButton* measuredElevationButton() const { return measuredElevation_; }
    MapTrailSwatch* hudSwatch(int index) const { return swatches_.at(static_cast<std::size_t>(index)); }

private:
    void addBackgroundSlider();
    void buildAirspeed();
    void buildAttitudeCalibration();
    void buildAltimeter();
    void buildFighterHud();

    std::array<NumericSettingField*, 9> bands_{};
    MountControls mount_;
    QPushButton* elevationCapture_ = nullptr;
    QLabel* zeroReference_ = nullptr;
    QPushButton* measuredElevation_ = nullptr;
    std::array<MapTrailSwatch*, 3> swatches_{};
};

}  // namespace orvelle
