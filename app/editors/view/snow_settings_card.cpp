/*
 * Fills a settings column with the controls of one of three snow overlays. The constructor picks a
 * builder by overlay id, and the builder hands each control a pair of functions: one reads its
 * value from the settings, the other writes the user's choice to the studio state. The card keeps
 * no copy of any value. refresh() runs once at the end of construction, when the controls are in
 * place.
 */
#include "editors/view/snow_settings_card.h"

#include "editors/view/speedometer_toggle_row.h"
#include "state/model/studio_state.h"

namespace orvelle {

// These ids must stay in step with the constructor's branches: an id accepted here without a
// branch there would give a card with no controls.
bool SnowSettingsCard::covers(const std::string& overlayId) {
    return overlayId == "snowDescentRail" || overlayId == "snowDescentRate" || overlayId == "snowSlopeAngle";
}

// An id that matches no branch is not an error; the card then simply gets none of these controls.
// One instance serves one overlay for its whole life, as the builder is chosen only here.
SnowSettingsCard::SnowSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent)
    : GaugeSettingsColumn(models, parent) {
    setObjectName(QStringLiteral("snow-settings-card"));
    if (overlayId == "snowDescentRail") {
        buildDescentRail();
    } else if (overlayId == "snowDescentRate") {
        buildDescentRate();
    } else if (overlayId == "snowSlopeAngle") {
        buildSlopeAngle();
    }
    refresh();
}

void SnowSettingsCard::buildDescentRail() {
    // The setters run long after this function has returned, so they capture the pointer by value.
    // The studio state therefore has to outlive the controls.
    StudioState* state = &studio();
    addChips<SpeedometerUnit>(
        QStringLiteral("Speed units"), QStringLiteral("speed_unit"), {QStringLiteral("MPH"), QStringLiteral("KPH")},
        [](const Settings& settings) { return settings.snowDescentRailSpeedUnit(); },
        [state](SpeedometerUnit unit) { state->setSnowDescentRailSpeedUnit(unit); });
    // The type is shared with the dirtbike overlays by name only in the sense of its values: the
    // rail reads and writes an elevation setting of its own, separate from the speed unit above.
    addChips<DirtbikeAltitudeUnit>(
        QStringLiteral("Elevation units"), QStringLiteral("altitude_unit"),
        {QStringLiteral("Feet"), QStringLiteral("Meters")},
        [](const Settings& settings) { return settings.snowDescentRailAltitudeUnit(); },
        [state](DirtbikeAltitudeUnit unit) { state->setSnowDescentRailAltitudeUnit(unit); });
    addSides(
        QStringLiteral("Readouts side"), QStringLiteral("readouts_side"),
        [](const Settings& settings) { return settings.snowDescentRailReadoutsSide(); },
        [state](GaugeMarkingsSide side) { state->setSnowDescentRailReadoutsSide(side); });
    // This builder ties no visibility to the readout toggles, so the unit chips stay on show when
    // a readout is off, unlike in buildSlopeAngle().
    addToggle(
        QStringLiteral("Show speed readout"), QStringLiteral("show_speed_readout"),
        [](const Settings& settings) { return settings.snowDescentRailShowSpeedReadout(); },
        [state](bool shown) { state->setSnowDescentRailShowSpeedReadout(shown); });
    addToggle(
        QStringLiteral("Show elevation readout"), QStringLiteral("show_altitude_readout"),
        [](const Settings& settings) { return settings.snowDescentRailShowAltitudeReadout(); },
        [state](bool shown) { state->setSnowDescentRailShowAltitudeReadout(shown); });
    // The number passes through unchanged in both directions; any conversion to a percentage is
    // left to the slider helper.
    addPercentSlider(
        QStringLiteral("Visual intensity"), QStringLiteral("visual_intensity"),
        [](const Settings& settings) { return settings.snowDescentRailVisualIntensity(); },
        [state](double intensity) { state->setSnowDescentRailVisualIntensity(intensity); });
    addDivider();
    addHeader(QStringLiteral("Effects"));
    // The three effects are independent settings, and switching one leaves the other two as they
    // are.
    addToggle(
        QStringLiteral("Top-speed burst"), QStringLiteral("show_top_speed_burst"),
        [](const Settings& settings) { return settings.snowDescentRailShowTopSpeedBurst(); },
        [state](bool shown) { state->setSnowDescentRailShowTopSpeedBurst(shown); });
    addToggle(
        QStringLiteral("Vert dropped counter"), QStringLiteral("show_vert_drop_counter"),
        [](const Settings& settings) { return settings.snowDescentRailShowVertDropCounter(); },
        [state](bool shown) { state->setSnowDescentRailShowVertDropCounter(shown); });
    addToggle(
        QStringLiteral("Snow spray tail"), QStringLiteral("show_snow_spray_tail"),
        [](const Settings& settings) { return settings.snowDescentRailShowSnowSprayTail(); },
        [state](bool shown) { state->setSnowDescentRailShowSnowSprayTail(shown); });
}

void SnowSettingsCard::buildDescentRate() {
    StudioState* state = &studio();
    addChips<SnowVerticalSpeedUnit>(
        QStringLiteral("Descent rate units"), QStringLiteral("unit"), {QStringLiteral("FT/S"), QStringLiteral("M/S")},
        [](const Settings& settings) { return settings.snowDescentRateUnit(); },
        [state](SnowVerticalSpeedUnit unit) { state->setSnowDescentRateUnit(unit); });
    // The key repeats the one in buildDescentRail() but belongs to a different setting. The two
    // never meet in one card, since each card runs a single builder; within a builder the keys are
    // distinct.
    addSides(
        QStringLiteral("Readout side"), QStringLiteral("readouts_side"),
        [](const Settings& settings) { return settings.snowDescentRateReadoutsSide(); },
        [state](GaugeMarkingsSide side) { state->setSnowDescentRateReadoutsSide(side); });
}

// Unlike the other two builders, the readers here go through the object that snowSlopeAngle()
// returns and dereference it directly, so the settings must always hold one. The writers still go
// to the studio state, one setter per value.
void SnowSettingsCard::buildSlopeAngle() {
    StudioState* state = &studio();
    addChips<SlopeLineSport>(
        QStringLiteral("Sport"), QStringLiteral("slope_line_sport"),
        {QStringLiteral("Snowboard"), QStringLiteral("Ski")},
        [](const Settings& settings) { return settings.snowSlopeAngle()->sport(); },
        [state](SlopeLineSport sport) { state->setSlopeLineSport(sport); });
    addPercentSlider(
        QStringLiteral("Snow spray"), QStringLiteral("spray_intensity"),
        [](const Settings& settings) { return settings.snowSlopeAngle()->sprayIntensity(); },
        [state](double intensity) { state->setSlopeLineSprayIntensity(intensity); });
    addToggle(
        QStringLiteral("Show speed readout"), QStringLiteral("show_speed_readout"),
        [](const Settings& settings) { return settings.snowSlopeAngle()->showSpeedReadout(); },
        [state](bool shown) { state->setSlopeLineShowSpeedReadout(shown); });
    // The unit stays stored while the readout is off and shows again when it is switched back on.
    QWidget* units = addChips<SpeedometerUnit>(
        QStringLiteral("Speed units"), QStringLiteral("speed_unit"), {QStringLiteral("MPH"), QStringLiteral("KPH")},
        [](const Settings& settings) { return settings.snowSlopeAngle()->speedUnit(); },
        [state](SpeedometerUnit unit) { state->setSlopeLineSpeedUnit(unit); });
    // Registered before the constructor calls refresh(). The chips' visibility is worked out from
    // the stored setting, not from the toggle, so it also follows a change made elsewhere, such as
    // an undo, once the card refreshes.
    onRefresh([units](const Settings& settings) { units->setVisible(settings.snowSlopeAngle()->showSpeedReadout()); });
}

}  // namespace orvelle
