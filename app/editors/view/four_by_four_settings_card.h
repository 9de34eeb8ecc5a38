#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <optional>
#include <string>

#include "editors/view/gauge_settings_column.h"
#include "telemetry/model/telemetry_snapshot.h"

namespace orvelle {

// The settings body of the pitch and roll inclinometers, which share one settings record: style,
// camera mount, the "straight and level" calibration taken from the telemetry at the playhead,
// dial ranges, horizon and readout switches and each gauge's markings side.
class FourByFourSettingsCard : public GaugeSettingsColumn {
    Q_OBJECT

public:
    static bool covers(const std::string& overlayId);

    FourByFourSettingsCard(OverlayCardModels models, QWidget* parent = nullptr);

    QComboBox* facingMenu() const { return facing_; }
    QPushButton* captureButton() const { return capture_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* sourceLine() const { return source_; }
    QLabel* offsetsLine() const { return offsets_; }

private:
    // The raw snapshot at the playhead (to the whole millisecond), without calibration; none
    // without telemetry.
    std::optional<TelemetrySnapshot> rawSnapshotAtPlayhead() const;
    void captureStraightAndLevel();
    void showCalibration(const Settings& settings);

    QComboBox* facing_ = nullptr;
    QPushButton* capture_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* offsets_ = nullptr;
};

}  // namespace orvelle
