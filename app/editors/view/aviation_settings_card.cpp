/*
 * Builds the settings controls for the four flight instrument overlays, choosing the set by
 * overlay id when the card is constructed. Values flow in a circle: the getters and refresh
 * handlers read them from Settings, while the callbacks of the controls write changes to
 * StudioState. The attitude calibration controls are built by one method for both the attitude and
 * the fighter HUD overlay, so both edit the same stored calibration. The card must be refreshed
 * after its controls are built, since several of them start with placeholder values.
 */
#include "editors/view/aviation_settings_card.h"

#include <QHBoxLayout>

#include <cmath>

#include "editors/view/flow_layout.h"
#include "editors/view/map_settings_card.h"
#include "editors/view/numeric_setting_field.h"
#include "painters/paint/airspeed_gauge_painter.h"
#include "state/model/studio_state.h"

namespace orvelle {

namespace {

// Ties one number field to its data: the label is shown, the key names the band when a typed value
// is stored, and the member pointer reads the same band back on refresh. Key and getter in a row
// must therefore mean the same band.
struct AirspeedBandField {
    const char* label;
    const char* key;
    double (AirspeedBands::*value)() const;
};

// A row's position is also its index in bands_, for both building and refreshing, and rows are
// added to the layout in this order. The array size has to be changed along with the rows.
constexpr std::array<AirspeedBandField, 9> kAirspeedBandFields{{
    {"Scale Min", "min", &AirspeedBands::min},
    {"Scale Max", "max", &AirspeedBands::max},
    {"White Start", "whiteStart", &AirspeedBands::whiteStart},
    {"White End", "whiteEnd", &AirspeedBands::whiteEnd},
    {"Green Start", "greenStart", &AirspeedBands::greenStart},
    {"Green End", "greenEnd", &AirspeedBands::greenEnd},
    {"Yellow Start", "yellowStart", &AirspeedBands::yellowStart},
    {"Yellow End", "yellowEnd", &AirspeedBands::yellowEnd},
    {"Red Line", "redStart", &AirspeedBands::redStart},
}};

constexpr std::array<uint32_t, 3> kHudColors{0xFF62FF8Au, 0xFF50F3FFu, 0xFFFFF36Au};

}  // namespace

// These ids match the branches of the constructor. An id accepted here without a branch there
// would give a card with no controls, so a new overlay needs both.
bool AviationSettingsCard::covers(const std::string& overlayId) {
    return overlayId == "airspeed" || overlayId == "attitude" || overlayId == "altitude" || overlayId == "fighterHud";
}

AviationSettingsCard::AviationSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent)
    : GaugeSettingsColumn(models, parent) {
    setObjectName(QStringLiteral("aviation-settings-card"));
    if (overlayId == "airspeed") {
        buildAirspeed();
    } else if (overlayId == "attitude") {
        addBackgroundSlider();
        buildAttitudeCalibration();
    } else if (overlayId == "altitude") {
        buildAltimeter();
    } else if (overlayId == "fighterHud") {
        buildFighterHud();
    }
    // Band fields are created with 0 and the zero reference line with no text, so the refresh
    // comes last, when the handlers that fill them are registered.
    refresh();
}

void AviationSettingsCard::addBackgroundSlider() {
    // The callbacks run long after this method has returned, so they copy the pointer. The
    // StudioState it points to must outlive the controls.
    StudioState* state = &studio();
    addPercentSlider(
        QStringLiteral("Gauge background"), QStringLiteral("gauge_background_opacity"),
        [](const Settings& settings) { return settings.gaugeBackgroundOpacity(); },
        [state](double opacity) { state->setGaugeBackgroundOpacity(opacity); });
}

void AviationSettingsCard::buildAirspeed() {
    StudioState* state = &studio();
    addBackgroundSlider();
    addChips<AviationAirspeedUnit>(
        QStringLiteral("Speed units"), QStringLiteral("unit"),
        {QStringLiteral("Knots"), QStringLiteral("MPH"), QStringLiteral("KPH")},
        [](const Settings& settings) { return settings.airspeedUnit(); },
        [state](AviationAirspeedUnit unit) { state->setAirspeedUnit(unit); });
    addToggle(
        QStringLiteral("Airspeed digital readout"), QStringLiteral("digital_readout"),
        [](const Settings& settings) { return settings.showAirspeedDigitalReadout(); },
        [state](bool shown) { state->setAirspeedDigitalReadout(shown); });
    // The band fields get a widget of their own so that they can flow over several rows inside the
    // card's column.
    auto* fields = new QWidget(this);
    auto* flow = new FlowLayout(fields, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (std::size_t index = 0; index < kAirspeedBandFields.size(); ++index) {
        const AirspeedBandField& band = kAirspeedBandFields[index];
        bands_[index] = new NumericSettingField(
            QString::fromLatin1(band.label), 0,
            [state, key = std::string(band.key)](double value) { state->setAirspeedBand(key, value); }, fields);
        // The name comes from the key, not the label: the field labelled Red Line is found as
        // band_redStart.
        bands_[index]->setObjectName(QStringLiteral("band_%1").arg(QLatin1String(band.key)));
        flow->addWidget(bands_[index]);
    }
    column()->addWidget(fields);
    onRefresh([this](const Settings& settings) {
        // The bands are fetched once per refresh for the unit in the settings, so all nine fields
        // show numbers from the same unit.
        const AirspeedBands shown = airspeedBandsInUnit(settings);
        for (std::size_t index = 0; index < kAirspeedBandFields.size(); ++index) {
            // Calls the getter stored in the row on the fetched bands; at index 8, for instance,
            // this is shown.redStart().
            bands_[index]->setValue((shown.*kAirspeedBandFields[index].value)());
        }
    });
}

void AviationSettingsCard::buildAttitudeCalibration() {
    StudioState* state = &studio();
    // The designated initializers have to stay in the order in which the struct declares its
    // members. In setMount either argument may be empty, so the facing and the upside-down flag
    // can be passed separately.
    mount_ = addMountControls({
        .mount = [](const Settings& settings) { return settings.attitudeMount(); },
        .setMount = [state](std::optional<AttitudeCameraFacing> facing,
                            std::optional<bool> upsideDown) { state->setAttitudeMount(facing, upsideDown); },
        .capture = [state](const TelemetrySnapshot& raw) { state->captureAttitudeCalibration(raw); },
        .reset = [state] { state->resetAttitudeCalibration(); },
    });
    // This line reads the same calibration that the capture and reset callbacks above change.
    addOffsetsLine([](const Settings& settings) { return settings.attitudeCalibration(); });
}

void AviationSettingsCard::buildAltimeter() {
    StudioState* state = &studio();
    addBackgroundSlider();
    addHeader(QStringLiteral("Elevation reference"));
    // The callback gets a telemetry snapshot and passes it on whole; StudioState, not this card,
    // takes the elevation from it.
    elevationCapture_ =
        addCaptureButton(QStringLiteral("Set current elevation to 0"),
                         [state](const TelemetrySnapshot& raw) { state->captureAltimeterZeroReference(raw); });
    // Created empty and kept in a member, because the refresh handler below sets both its text and
    // its visibility.
    zeroReference_ = addNoteLine(QString(), 184);
    measuredElevation_ = new QPushButton(QStringLiteral("Use measured elevation"), this);
    measuredElevation_->setFlat(true);
    measuredElevation_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: #7DD3FC; padding: 2px 0; }"));
    connect(measuredElevation_, &QPushButton::clicked, this, [state] { state->resetAltimeterZeroReference(); });
    column()->addWidget(measuredElevation_, 0, Qt::AlignLeft);
    addNoteLine(QStringLiteral("Move the playhead to takeoff, then set that elevation to zero to show height above "
                               "the takeoff point."),
                158);
    onRefresh([this](const Settings& settings) {
        const double reference = settings.altimeterZeroReferenceFt();
        // Below a hundredth of a foot the reference counts as zero, and both the line and the
        // button to undo it are hidden. The absolute value lets negative references show too:
        // -1250.6 reads "Zero reference: -1251 ft".
        const bool shown = std::fabs(reference) >= 0.01;
        zeroReference_->setText(QStringLiteral("Zero reference: %1 ft").arg(std::lround(reference)));
        zeroReference_->setVisible(shown);
        measuredElevation_->setVisible(shown);
    });
}

void AviationSettingsCard::buildFighterHud() {
    StudioState* state = &studio();
    addHeader(QStringLiteral("HUD color"));
    // Passes swatches_ along with the getter and setter, so the row works with a member of the
    // card and not with a local that ends with this method.
    addSwatchRow(
        kHudColors, swatches_, [](const Settings& settings) { return settings.hudColor(); },
        [state](uint32_t color) { state->setHudColor(color); });
    addToggle(
        QStringLiteral("Glow"), QStringLiteral("glow_enabled"),
        [](const Settings& settings) { return settings.hudGlowEnabled(); },
        [state](bool enabled) { state->setHudGlowEnabled(enabled); });
    // Nothing here ties the slider to the glow toggle: the strength is a separate setting and is
    // kept apart from whether the glow is on.
    addPercentSlider(
        QStringLiteral("Glow strength"), QStringLiteral("glow_strength"),
        [](const Settings& settings) { return settings.hudGlowStrength(); },
        [state](double strength) { state->setHudGlowStrength(strength); });
    // The HUD has its own speed unit setting, separate from the one the airspeed gauge uses, so
    // changing one leaves the other alone.
    addChips<HudSpeedUnit>(
        QStringLiteral("Speed units"), QStringLiteral("speed_unit"),
        {QStringLiteral("Knots"), QStringLiteral("MPH"), QStringLiteral("KPH")},
        [](const Settings& settings) { return settings.hudSpeedUnit(); },
        [state](HudSpeedUnit unit) { state->setHudSpeedUnit(unit); });
    addChips<HudAltitudeUnit>(
        QStringLiteral("Altitude units"), QStringLiteral("altitude_unit"),
        {QStringLiteral("Feet"), QStringLiteral("Meters")},
        [](const Settings& settings) { return settings.hudAltitudeUnit(); },
        [state](HudAltitudeUnit unit) { state->setHudAltitudeUnit(unit); });
    addToggle(
        QStringLiteral("Cardinal labels"), QStringLiteral("show_cardinals"),
        [](const Settings& settings) { return settings.hudShowCardinals(); },
        [state](bool shown) { state->setHudShowCardinals(shown); });
    addToggle(
        QStringLiteral("Digital heading"), QStringLiteral("show_digital_heading"),
        [](const Settings& settings) { return settings.hudShowDigitalHeading(); },
        [state](bool shown) { state->setHudShowDigitalHeading(shown); });
    addToggle(
        QStringLiteral("Trend markers"), QStringLiteral("show_trend_markers"),
        [](const Settings& settings) { return settings.hudShowTrendMarkers(); },
        [state](bool shown) { state->setHudShowTrendMarkers(shown); });
    addDivider();
    addHeader(QStringLiteral("Attitude calibration (shared with Attitude overlay)"));
    // Reuses the attitude overlay's controls, and with them the same mount, capture and reset
    // calls, so calibrating here also changes that overlay. The background slider is not part of
    // that method, so the HUD card has none.
    buildAttitudeCalibration();
}

}  // namespace orvelle
