#include "editors/view/dirtbike_settings_card.h"

#include <QHBoxLayout>

#include <algorithm>

#include "editors/view/map_settings_card.h"
#include "editors/view/speedometer_toggle_row.h"
#include "state/model/studio_state.h"

namespace orvelle {

namespace {

constexpr std::array<uint32_t, 5> kElevationFillColors{0xFF22D3EEu, 0xFF34D399u, 0xFFF97316u, 0xFFA78BFAu, 0xFFF43F5Eu};

}  // namespace

bool DirtbikeSettingsCard::covers(const std::string& overlayId) {
    return overlayId == "dirtbikeTrip" || overlayId == "dirtbikeAltitudeGraph" || overlayId == "dirtbikeCompass";
}

DirtbikeSettingsCard::DirtbikeSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent)
    : GaugeSettingsColumn(models, parent) {
    setObjectName(QStringLiteral("dirtbike-settings-card"));
    if (overlayId == "dirtbikeTrip") {
        buildTripGauge();
    } else if (overlayId == "dirtbikeAltitudeGraph") {
        buildElevationProfile();
    } else if (overlayId == "dirtbikeCompass") {
        buildCompass();
    }
    refresh();
}

void DirtbikeSettingsCard::buildTripGauge() {
    StudioState* state = &studio();
    addChips<DirtbikeTripStyle>(
        QStringLiteral("Style"), QStringLiteral("style"),
        {QStringLiteral("Classic Roller"), QStringLiteral("Digital Panel"), QStringLiteral("Rally Strip")},
        [](const Settings& settings) { return settings.tripGauge()->style(); },
        [state](DirtbikeTripStyle style) { state->setTripGaugeStyle(style); });
    QWidget* rollerStyles = addChips<DirtbikeTripRollerStyle>(
        QStringLiteral("Classic roller style"), QStringLiteral("roller_style"),
        {QStringLiteral("Photoreal Moto"), QStringLiteral("Retro Amber"), QStringLiteral("Neo Grid")},
        [](const Settings& settings) { return settings.tripGauge()->rollerStyle(); },
        [state](DirtbikeTripRollerStyle style) { state->setTripGaugeRollerStyle(style); });
    onRefresh([rollerStyles](const Settings& settings) {
        rollerStyles->setVisible(settings.tripGauge()->style() == DirtbikeTripStyle::classicRoller);
    });
    addChips<SpeedometerUnit>(
        QStringLiteral("Distance unit"), QStringLiteral("unit"), {QStringLiteral("Miles"), QStringLiteral("KM")},
        [](const Settings& settings) { return settings.tripGauge()->unit(); },
        [state](SpeedometerUnit unit) { state->setTripGaugeUnit(unit); });
    addPercentSlider(
        QStringLiteral("Gauge opacity"), QStringLiteral("opacity"),
        [](const Settings& settings) { return settings.tripGauge()->gaugeOpacity(); },
        [state](double opacity) { state->setTripGaugeOpacity(opacity); });

    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Trip reset points"), row);
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    line->addWidget(label, 1);
    // A reset point is placed only at a position of the video being shown with its telemetry.
    tripReset_ = addCaptureButton(
        QStringLiteral("Reset trip"), [state](const TelemetrySnapshot&) { state->addTripResetPoint(); }, row);
    line->addWidget(tripReset_);
    column()->addWidget(row);
    tripResets_ = addNoteLine(QString(), 158);
    onRefresh([this](const Settings& settings) {
        tripResets_->setText(
            QStringLiteral("Configured resets: %1").arg(settings.tripGauge()->tripResetPointsMs().size()));
    });
    addNoteLine(QStringLiteral("If never reset, this works like a full-run odometer."), 158);
}

void DirtbikeSettingsCard::buildElevationProfile() {
    StudioState* state = &studio();
    addChips<DirtbikeAltitudeFillMode>(
        QStringLiteral("Fill style"), QStringLiteral("fill_mode"),
        {QStringLiteral("Speed Gradient"), QStringLiteral("Solid")},
        [](const Settings& settings) { return settings.dirtbikeAltitudeFillMode(); },
        [state](DirtbikeAltitudeFillMode mode) { state->setDirtbikeAltitudeFillMode(mode); });
    auto* colorLabel = new QLabel(QStringLiteral("Fill color"), this);
    colorLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255, 255, 255, 189);"));
    column()->addWidget(colorLabel);
    auto* swatchRow = new QWidget(this);
    auto* swatchLine = new QHBoxLayout(swatchRow);
    swatchLine->setContentsMargins(0, 0, 0, 0);
    swatchLine->setSpacing(10);
    for (std::size_t index = 0; index < kElevationFillColors.size(); ++index) {
        fillSwatches_[index] = new MapTrailSwatch(kElevationFillColors[index], swatchRow);
        swatchLine->addWidget(fillSwatches_[index]);
        connect(fillSwatches_[index], &QAbstractButton::clicked, this,
                [state, color = kElevationFillColors[index]] { state->setDirtbikeAltitudeFillColor(color); });
    }
    swatchLine->addStretch(1);
    column()->addWidget(swatchRow);
    QLabel* gradientHint = addNoteLine(
        QString::fromUtf8("Auto colors from ride speed (green \u2192 yellow \u2192 orange \u2192 red)."), 163);
    gradientHint->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255, 255, 255, 163);"));
    onRefresh([this, swatchRow, gradientHint](const Settings& settings) {
        const bool solid = settings.dirtbikeAltitudeFillMode() == DirtbikeAltitudeFillMode::solid;
        swatchRow->setVisible(solid);
        gradientHint->setVisible(!solid);
        for (MapTrailSwatch* swatch : fillSwatches_) {
            swatch->setLook(1.0, swatch->argb() == settings.dirtbikeAltitudeFillColor());
        }
    });
    // Shown as transparency, stored as opacity.
    addPercentSlider(
        QStringLiteral("Fill transparency"), QStringLiteral("fill_opacity"),
        [](const Settings& settings) { return 1.0 - std::clamp(settings.dirtbikeAltitudeFillOpacity(), 0.0, 1.0); },
        [state](double transparency) { state->setDirtbikeAltitudeFillOpacity(1.0 - transparency); });
    addChips<DirtbikeAltitudeUnit>(
        QStringLiteral("Altitude units"), QStringLiteral("altitude_unit"),
        {QStringLiteral("Feet"), QStringLiteral("Meters")},
        [](const Settings& settings) { return settings.dirtbikeAltitudeUnit(); },
        [state](DirtbikeAltitudeUnit unit) { state->setDirtbikeAltitudeUnit(unit); });
    addChips<SpeedometerUnit>(
        QStringLiteral("Speed units"), QStringLiteral("speed_unit"), {QStringLiteral("MPH"), QStringLiteral("KPH")},
        [](const Settings& settings) { return settings.dirtbikeAltitudeSpeedUnit(); },
        [state](SpeedometerUnit unit) { state->setDirtbikeAltitudeSpeedUnit(unit); });
    addToggle(
        QStringLiteral("Show altitude readout"), QStringLiteral("show_altitude_readout"),
        [](const Settings& settings) { return settings.dirtbikeAltitudeShowAltitudeReadout(); },
        [state](bool shown) { state->setDirtbikeAltitudeShowAltitudeReadout(shown); });
    addToggle(
        QStringLiteral("Show speed readout"), QStringLiteral("show_speed_readout"),
        [](const Settings& settings) { return settings.dirtbikeAltitudeShowSpeedReadout(); },
        [state](bool shown) { state->setDirtbikeAltitudeShowSpeedReadout(shown); });
}

void DirtbikeSettingsCard::buildCompass() {
    StudioState* state = &studio();
    addPercentSlider(
        QStringLiteral("Background opacity"), QStringLiteral("background_opacity"),
        [](const Settings& settings) { return settings.dirtbikeCompassBackgroundOpacity(); },
        [state](double opacity) { state->setDirtbikeCompassBackgroundOpacity(opacity); });
    addToggle(
        QStringLiteral("Digital readout"), QStringLiteral("digital_readout"),
        [](const Settings& settings) { return settings.showDirtbikeCompassDigitalReadout(); },
        [state](bool shown) { state->setDirtbikeCompassDigitalReadout(shown); });
}

}  // namespace orvelle
