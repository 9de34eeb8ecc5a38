#pragma once

#include <array>
#include <string>

#include "editors/view/gauge_settings_column.h"

namespace orvelle {

class MapTrailSwatch;

// The settings body of the dirt-bike gauges. Built so far: the trip gauge (style, roller style,
// unit, opacity, reset points at the playhead), the elevation profile (fill, transparency, units,
// readouts) and the compass (background, readout). The speedometer and the endurance dash have
// no body yet.
class DirtbikeSettingsCard : public GaugeSettingsColumn {
    Q_OBJECT

public:
    static bool covers(const std::string& overlayId);

    DirtbikeSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent = nullptr);

    QPushButton* tripResetButton() const { return tripReset_; }
    QLabel* tripResetsLine() const { return tripResets_; }
    MapTrailSwatch* fillSwatch(int index) const { return fillSwatches_.at(static_cast<std::size_t>(index)); }

private:
    void buildTripGauge();
    void buildElevationProfile();
    void buildCompass();

    QPushButton* tripReset_ = nullptr;
    QLabel* tripResets_ = nullptr;
    std::array<MapTrailSwatch*, 5> fillSwatches_{};
};

}  // namespace orvelle
