#pragma once

#include <string>

#include "editors/view/gauge_settings_column.h"

namespace orvelle {

// The settings body of the pitch and roll inclinometers, which share one settings record: style,
// camera mount, the "straight and level" calibration taken from the telemetry at the playhead,
// dial ranges, horizon and readout switches and each gauge's markings side.
class FourByFourSettingsCard : public GaugeSettingsColumn {
    Q_OBJECT

public:
    static bool covers(const std::string& overlayId);

    FourByFourSettingsCard(OverlayCardModels models, QWidget* parent = nullptr);

    QComboBox* facingMenu() const { return mount_.facing; }
    QPushButton* captureButton() const { return mount_.capture; }
    QPushButton* resetButton() const { return mount_.reset; }
    QLabel* sourceLine() const { return source_; }
    QLabel* offsetsLine() const { return offsets_; }

private:
    MountControls mount_;
    QLabel* source_ = nullptr;
    QLabel* offsets_ = nullptr;
};

}  // namespace orvelle
