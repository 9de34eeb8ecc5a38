/*
 * Builds the settings column shared by the two overlay ids that covers() accepts, with each
 * setting control bound to the one four-by-four tilt record. Values are read from the Settings
 * passed to each refresh, and changes go out through StudioState setters. The constructor adds the
 * controls in display order and ends with a refresh, because the add functions only register how a
 * control is filled.
 */
#include "editors/view/four_by_four_settings_card.h"

#include "editors/view/speedometer_toggle_row.h"
#include "state/model/studio_state.h"

namespace orvelle {

namespace {

// The none case and a value outside the enumeration both reach the final return.
QString fourByFourSourceText(FourByFourTiltSource source) {
    switch (source) {
        case FourByFourTiltSource::grav:
            return QStringLiteral("GRAV (best)");
        case FourByFourTiltSource::acclFallback:
            return QStringLiteral("ACCL fallback");
        case FourByFourTiltSource::none:
            break;
    }
    return QStringLiteral("No accelerometer data");
}

}  // namespace

bool FourByFourSettingsCard::covers(const std::string& overlayId) {
    return overlayId == "fourByFourPitch" || overlayId == "fourByFourRoll";
}

FourByFourSettingsCard::FourByFourSettingsCard(OverlayCardModels models, QWidget* parent)
    : GaugeSettingsColumn(models, parent) {
    setObjectName(QStringLiteral("four-by-four-settings-card"));
    // The setters below capture this pointer instead of the card, so the studio has to outlive the
    // controls.
    StudioState* state = &studio();
    // The label order is part of the contract: a chip's index is cast straight to
    // FourByFourGaugeStyle, so reordering labels without the enumeration would select the wrong
    // style.
    addChips<FourByFourGaugeStyle>(
        QStringLiteral("Style"), QStringLiteral("style"),
        {QStringLiteral("Classic"), QStringLiteral("Retro"), QStringLiteral("Neon")},
        [](const Settings& settings) { return settings.fourByFourTilt()->style(); },
        [state](FourByFourGaugeStyle style) { state->setFourByFourStyle(style); });

    // Both optionals are passed on as they come. The facing menu fills only the first and the
    // upside-down switch only the second, so one control never supplies a value for the other. The
    // capture hook receives the uncalibrated snapshot.
    mount_ = addMountControls({
        .mount = [](const Settings& settings) { return settings.fourByFourTilt()->mount(); },
        .setMount = [state](std::optional<AttitudeCameraFacing> facing,
                            std::optional<bool> upsideDown) { state->setFourByFourMount(facing, upsideDown); },
        .capture = [state](const TelemetrySnapshot& raw) { state->captureFourByFourCalibration(raw); },
        .reset = [state] { state->resetFourByFourCalibration(); },
    });
    // Starts empty; the refresher registered below writes its text.
    source_ = addNoteLine(QString(), 184);
    addNoteLine(QStringLiteral("Applies to both Pitch and Roll gauges"), 158);
    offsets_ = addOffsetsLine([](const Settings& settings) { return settings.fourByFourTilt()->calibration(); });
    onRefresh([this](const Settings&) {
        // Without telemetry the source is that of the all-zero snapshot.
        const std::optional<TelemetrySnapshot> raw = rawSnapshotAtPlayhead();
        // The source is read from the result of applyAttitudeCalibration(), not from the raw
        // snapshot.
        const FourByFourTiltSource source =
            raw ? studio().applyAttitudeCalibration(*raw).fourByFourTiltSource : FourByFourTiltSource::none;
        source_->setText(QStringLiteral("Source: %1").arg(fourByFourSourceText(source)));
    });

    // From 10 to 90 in 16 divisions is 5 degrees a step. A scale of 1 shows the stored number
    // itself, so 45 reads "Pitch range: 45°".
    addSlider(
        QStringLiteral("Pitch range"), QStringLiteral("°"), 10, 90, 16, 1, QStringLiteral("pitch_dial_range_deg"),
        [](const Settings& settings) { return settings.fourByFourTilt()->pitchDialRangeDeg(); },
        [state](double degrees) { state->setFourByFourPitchDialRange(degrees); });
    addSlider(
        QStringLiteral("Roll range"), QStringLiteral("°"), 10, 90, 16, 1, QStringLiteral("roll_dial_range_deg"),
        [](const Settings& settings) { return settings.fourByFourTilt()->rollDialRangeDeg(); },
        [state](double degrees) { state->setFourByFourRollDialRange(degrees); });
    addToggle(
        QStringLiteral("Show horizon"), QStringLiteral("show_horizon"),
        [](const Settings& settings) { return settings.fourByFourTilt()->showHorizon(); },
        [state](bool shown) { state->setFourByFourShowHorizon(shown); });
    addToggle(
        QStringLiteral("Show digital readout"), QStringLiteral("show_numeric_readout"),
        [](const Settings& settings) { return settings.fourByFourTilt()->showNumericReadout(); },
        [state](bool shown) { state->setFourByFourShowNumericReadout(shown); });
    addSides(
        QStringLiteral("Pitch markings side"), QStringLiteral("pitch_markings_side"),
        [](const Settings& settings) { return settings.fourByFourTilt()->pitchMarkingsSide(); },
        [state](GaugeMarkingsSide side) { state->setFourByFourPitchMarkingsSide(side); });
    addSides(
        QStringLiteral("Roll markings side"), QStringLiteral("roll_markings_side"),
        [](const Settings& settings) { return settings.fourByFourTilt()->rollMarkingsSide(); },
        [state](GaugeMarkingsSide side) { state->setFourByFourRollMarkingsSide(side); });

    // Must come after the last control is added, since refresh() runs only the refreshers
    // registered so far.
    refresh();
}

}  // namespace orvelle
