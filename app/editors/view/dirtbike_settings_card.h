#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "editors/view/gauge_settings_column.h"

namespace orvelle {

class IdentityTextField;
class MapTrailSwatch;

// The settings body of the dirt-bike gauges: the speedometer (style, unit, a typed or automatic
// maximum, opacity, readout), the trip gauge (style, roller style, unit, opacity, reset points at
// the playhead), the endurance dash (fields, theme, opacity, the clock's start time, DST1 and RT
// reset points), the elevation profile (fill, transparency, units, readouts) and the compass
// (background, readout). The track outline has no body.
class DirtbikeSettingsCard : public GaugeSettingsColumn {
    Q_OBJECT

public:
    static bool covers(const std::string& overlayId);

    DirtbikeSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent = nullptr);

    IdentityTextField* maxSpeedField() const { return maxSpeed_; }
    QPushButton* maxSpeedAutoButton() const { return maxSpeedAuto_; }
    QLabel* maxSpeedLabel() const { return maxSpeedLabel_; }
    QLabel* maxSpeedHint() const { return maxSpeedHint_; }
    QPushButton* tripResetButton() const { return tripReset_.button; }
    QLabel* tripResetsLine() const { return tripReset_.count; }
    IdentityTextField* clockStartField() const { return clockStart_; }
    QPushButton* clockSourceButton() const { return clockSource_; }
    QLabel* clockHint() const { return clockHint_; }
    QPushButton* odoResetButton() const { return odoReset_.button; }
    QLabel* odoResetsLine() const { return odoReset_.count; }
    QPushButton* rtResetButton() const { return rtReset_.button; }
    QLabel* rtResetsLine() const { return rtReset_.count; }
    MapTrailSwatch* fillSwatch(int index) const { return fillSwatches_.at(static_cast<std::size_t>(index)); }

private:
    // A "<label>" row with a button that adds a reset point at the playhead (enabled only while
    // telemetry and a video are loaded), then "<count prefix>: N".
    struct ResetPointRow {
        QPushButton* button = nullptr;
        QLabel* count = nullptr;
    };
    ResetPointRow addResetPointRow(const QString& label, const QString& buttonText, const QString& countPrefix,
                                   std::function<std::size_t(const Settings&)> count, std::function<void()> add);
    // The automatic maximum speed for a unit from the loaded track (the floor without one).
    std::function<double(SpeedometerUnit)> autoMaxSpeedFor() const;
    // The GPS time of day the loaded telemetry starts at; none without one.
    std::optional<int> gpsStartSeconds() const;

    void buildSpeedometer();
    void buildTripGauge();
    void buildEndurance();
    void buildElevationProfile();
    void buildCompass();

    QLabel* maxSpeedLabel_ = nullptr;
    IdentityTextField* maxSpeed_ = nullptr;
    QPushButton* maxSpeedAuto_ = nullptr;
    QLabel* maxSpeedHint_ = nullptr;
    ResetPointRow tripReset_;
    IdentityTextField* clockStart_ = nullptr;
    QPushButton* clockSource_ = nullptr;
    QLabel* clockHint_ = nullptr;
    ResetPointRow odoReset_;
    ResetPointRow rtReset_;
    std::array<MapTrailSwatch*, 5> fillSwatches_{};
};

}  // namespace orvelle
