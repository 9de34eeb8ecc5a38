/*
 * Builds the settings controls for one of five dirtbike overlays, picked by its id. The
 * constructor runs a single builder, which pairs getters that read Settings with setters that
 * write to StudioState, and then calls refresh to show the stored values. Texts and visibility
 * that depend on other settings are kept current by steps registered with onRefresh. The widgets
 * hold no settings of their own, so a change goes to the state first and comes back through a
 * refresh.
 */
#include "editors/view/dirtbike_settings_card.h"

#include <QHBoxLayout>

#include <algorithm>

#include "editors/model/text_editor_numbers.h"
#include "editors/view/identity_text_field.h"
#include "editors/view/map_settings_card.h"
#include "editors/view/numeric_setting_field.h"
#include "editors/view/speedometer_toggle_row.h"
#include "overlays/model/endurance_clock_time.h"
#include "state/model/setting_value_text.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

namespace {

constexpr std::array<uint32_t, 5> kElevationFillColors{0xFF22D3EEu, 0xFF34D399u, 0xFFF97316u, 0xFFA78BFAu, 0xFFF43F5Eu};

}  // namespace

// The ids here must match the branches in the constructor. An id listed here without a branch
// there would give a card with no controls.
bool DirtbikeSettingsCard::covers(const std::string& overlayId) {
    return overlayId == "dirtbikeSpeed" || overlayId == "dirtbikeTrip" || overlayId == "dirtbikeEndurance" ||
           overlayId == "dirtbikeAltitudeGraph" || overlayId == "dirtbikeCompass";
}

DirtbikeSettingsCard::DirtbikeSettingsCard(OverlayCardModels models, const std::string& overlayId, QWidget* parent)
    : GaugeSettingsColumn(models, parent) {
    setObjectName(QStringLiteral("dirtbike-settings-card"));
    // The builders for speed, trip and endurance use getters that dereference their own settings
    // block without testing it, so the id has to fit the overlay whose settings the card reads.
    // The elevation and compass getters read plain values from Settings instead.
    if (overlayId == "dirtbikeSpeed") {
        buildSpeedometer();
    } else if (overlayId == "dirtbikeTrip") {
        buildTripGauge();
    } else if (overlayId == "dirtbikeEndurance") {
        buildEndurance();
    } else if (overlayId == "dirtbikeAltitudeGraph") {
        buildElevationProfile();
    } else if (overlayId == "dirtbikeCompass") {
        buildCompass();
    }
    // Has to follow the builder: the max speed caption, the clock hint and the reset counts are
    // created with empty text and are filled by the refresh steps registered there.
    refresh();
}

// Gives a lookup from unit to automatic maximum speed, or an empty function when there is no
// telemetry, so the receiver must test it before calling. The lookup holds a plain pointer to the
// telemetry and must not be kept beyond its lifetime.
std::function<double(SpeedometerUnit)> DirtbikeSettingsCard::autoMaxSpeedFor() const {
    const TelemetryState* telemetry = models().telemetry;
    if (!telemetry) {
        return nullptr;
    }
    return [telemetry](SpeedometerUnit unit) { return telemetry->autoMaxSpeedFor(unit); };
}

// Yields nothing when the telemetry or its dataset is absent; otherwise it passes on what
// gpsStartTimeOfDaySeconds finds in the dataset. buildEndurance calls it on each refresh, so a
// dataset loaded later is picked up then.
std::optional<int> DirtbikeSettingsCard::gpsStartSeconds() const {
    const TelemetryState* telemetry = models().telemetry;
    if (!telemetry || !telemetry->dataset()) {
        return std::nullopt;
    }
    return gpsStartTimeOfDaySeconds(*telemetry->dataset());
}

// Builds a caption with a capture button and, below it, a line with the number of stored points.
// The add callback gets no snapshot: the callers read playbackPositionMs inside it, so the point
// is taken at the moment of the click. The button and the count line are returned so that the
// caller can keep them.
DirtbikeSettingsCard::ResetPointRow DirtbikeSettingsCard::addResetPointRow(
    const QString& label, const QString& buttonText, const QString& countPrefix,
    std::function<std::size_t(const Settings&)> count, std::function<void()> add) {
    ResetPointRow made;
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label, row);
    caption->setStyleSheet(QStringLiteral("font-size: 12px;"));
    line->addWidget(caption, 1);
    // A reset point is placed only at a position of the video being shown with its telemetry.
    made.button = addCaptureButton(
        buttonText, [add = std::move(add)](const TelemetrySnapshot&) { add(); }, row);
    line->addWidget(made.button);
    column()->addWidget(row);
    made.count = addNoteLine(QString(), 158);
    // The label pointer is copied into the lambda because made is a local that is gone by the time
    // a refresh runs. With a prefix of "Configured resets" and two stored points the line reads
    // "Configured resets: 2".
    onRefresh([line = made.count, countPrefix, count = std::move(count)](const Settings& settings) {
        line->setText(QStringLiteral("%1: %2").arg(countPrefix).arg(count(settings)));
    });
    return made;
}

void DirtbikeSettingsCard::buildSpeedometer() {
    StudioState* state = &studio();
    addChips<DirtbikeSpeedStyle>(
        QStringLiteral("Style"), QStringLiteral("style"),
        {QStringLiteral("Classic Dial"), QStringLiteral("Digital HUD"), QStringLiteral("Rally Minimal")},
        [](const Settings& settings) { return settings.speedometer()->style(); },
        [state](DirtbikeSpeedStyle style) { state->setSpeedometerStyle(style); });
    // A new unit is sent together with the lookup for the automatic maximum, because a maximum is
    // a number in a particular unit. Without telemetry the lookup is empty.
    addChips<SpeedometerUnit>(
        QStringLiteral("Speed unit"), QStringLiteral("unit"), {QStringLiteral("MPH"), QStringLiteral("KMH")},
        [](const Settings& settings) { return settings.speedometer()->unit(); },
        [this, state](SpeedometerUnit unit) { state->setSpeedometerUnit(unit, autoMaxSpeedFor()); });

    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    maxSpeedLabel_ = new QLabel(row);
    maxSpeedLabel_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    line->addWidget(maxSpeedLabel_, 1);
    maxSpeed_ = new IdentityTextField(
        [state](const QString& text) {
            // Text that is no finite number does nothing.
            if (const std::optional<double> typed = parseEditorNumber(text)) {
                state->setSpeedometerMaxSpeed(*typed);
            }
        },
        row);
    maxSpeed_->setObjectName(QStringLiteral("max_speed"));
    maxSpeed_->setFixedWidth(88);
    maxSpeed_->setAlignment(Qt::AlignCenter);
    maxSpeed_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    line->addWidget(maxSpeed_);
    maxSpeedAuto_ = tonalButton(QString(), row);
    maxSpeedAuto_->setObjectName(QStringLiteral("max_speed_auto"));
    // The lookup is made on each click, not once when the card is built, so it reflects the
    // telemetry the models hold at that time.
    connect(maxSpeedAuto_, &QPushButton::clicked, this,
            [this, state] { state->resetSpeedometerMaxSpeedToAuto(autoMaxSpeedFor()); });
    line->addWidget(maxSpeedAuto_);
    column()->addWidget(row);
    maxSpeedHint_ = addNoteLine(QString(), 158);
    // Keeps the caption, number, button and hint of the maximum in step with the stored settings.
    // The key for the field carries the speed with one decimal, so 80 becomes "80.0" there,
    // followed by the name of the unit, while the visible text comes from wholeNumberText.
    onRefresh([this](const Settings& settings) {
        const DirtbikeSpeedometerSettings& speedometer = *settings.speedometer();
        const QString unit = speedometer.unit() == SpeedometerUnit::kph ? QStringLiteral("KMH") : QStringLiteral("MPH");
        maxSpeedLabel_->setText(QStringLiteral("Max speed (%1)").arg(unit));
        // The caption is a separate label, so its text, unit included, is given to the field as
        // its accessible name. It is set after the caption has been updated, or the name would lag
        // one unit behind.
        maxSpeed_->setAccessibleName(maxSpeedLabel_->text());
        // The unit's name as well as the number: 80 mph and 80 km/h are different maximums.
        maxSpeed_->showValue(
            QStringLiteral("speedometer-max-%1-%2")
                .arg(speedometer.maxSpeed(), 0, 'f', 1)
                .arg(QString::fromStdString(settingNameText(speedometer.unit(), kSpeedometerUnitNames))),
            NumericSettingField::wholeNumberText(speedometer.maxSpeed()));
        // Only the caption depends on the mode. A click asks for the automatic maximum in both
        // cases, so with "Auto" showing it simply requests it again.
        maxSpeedAuto_->setText(speedometer.maxSpeedIsAuto() ? QStringLiteral("Auto") : QStringLiteral("Reset Auto"));
        maxSpeedHint_->setText(speedometer.maxSpeedIsAuto()
                                   ? QStringLiteral("Auto mode: base 80/130 with video-peak override.")
                                   : QStringLiteral("Manual max speed set."));
    });

    addPercentSlider(
        QStringLiteral("Gauge opacity"), QStringLiteral("opacity"),
        [](const Settings& settings) { return settings.speedometer()->gaugeOpacity(); },
        [state](double opacity) { state->setSpeedometerOpacity(opacity); });
    SpeedometerToggleRow* classicReadout = addToggle(
        QStringLiteral("Classic digital readout"), QStringLiteral("show_classic_digital_readout"),
        [](const Settings& settings) { return settings.speedometer()->showClassicDigitalReadout(); },
        [state](bool shown) { state->setSpeedometerShowClassicDigitalReadout(shown); });
    // The readout switch is shown for the classic dial alone. Hiding it leaves the stored choice
    // untouched, so it is the same when the user returns to that style.
    onRefresh([classicReadout](const Settings& settings) {
        classicReadout->setVisible(settings.speedometer()->style() == DirtbikeSpeedStyle::classicDial);
    });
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
    // The roller style is offered only with the classic roller. Switching to another style hides
    // the chips but does not reset the chosen roller.
    onRefresh([rollerStyles](const Settings& settings) {
        rollerStyles->setVisible(settings.tripGauge()->style() == DirtbikeTripStyle::classicRoller);
    });
    // Distance reuses SpeedometerUnit, so "Miles" and "KM" are captions for its speed units.
    // Unlike the speedometer's unit, this one takes no lookup, as no maximum depends on it here.
    addChips<SpeedometerUnit>(
        QStringLiteral("Distance unit"), QStringLiteral("unit"), {QStringLiteral("Miles"), QStringLiteral("KM")},
        [](const Settings& settings) { return settings.tripGauge()->unit(); },
        [state](SpeedometerUnit unit) { state->setTripGaugeUnit(unit); });
    addPercentSlider(
        QStringLiteral("Gauge opacity"), QStringLiteral("opacity"),
        [](const Settings& settings) { return settings.tripGauge()->gaugeOpacity(); },
        [state](double opacity) { state->setTripGaugeOpacity(opacity); });
    // The trip reset points live in the trip gauge settings, apart from the DST1 and RT points of
    // the endurance overlay, so adding one here leaves those lists alone.
    tripReset_ = addResetPointRow(
        QStringLiteral("Trip reset points"), QStringLiteral("Reset trip"), QStringLiteral("Configured resets"),
        [](const Settings& settings) { return settings.tripGauge()->tripResetPointsMs().size(); },
        [state] { state->addTripResetPoint(state->playbackPositionMs()); });
    addNoteLine(QStringLiteral("If never reset, this works like a full-run odometer."), 158);
}

void DirtbikeSettingsCard::buildEndurance() {
    StudioState* state = &studio();
    addHeader(QStringLiteral("Display fields"));
    addToggle(
        QStringLiteral("AVG"), QStringLiteral("show_avg"),
        [](const Settings& settings) { return settings.endurance()->showAvg(); },
        [state](bool shown) { state->setEnduranceShowAvg(shown); });
    addToggle(
        QStringLiteral("MAX"), QStringLiteral("show_max"),
        [](const Settings& settings) { return settings.endurance()->showMax(); },
        [state](bool shown) { state->setEnduranceShowMax(shown); });
    addToggle(
        QStringLiteral("RT"), QStringLiteral("show_rt"),
        [](const Settings& settings) { return settings.endurance()->showRt(); },
        [state](bool shown) { state->setEnduranceShowRt(shown); });
    addToggle(
        QStringLiteral("Clock"), QStringLiteral("show_clock"),
        [](const Settings& settings) { return settings.endurance()->showClock(); },
        [state](bool shown) { state->setEnduranceShowClock(shown); });
    addToggle(
        QStringLiteral("Outer shell"), QStringLiteral("show_outer_shell"),
        [](const Settings& settings) { return settings.endurance()->showOuterShell(); },
        [state](bool shown) { state->setEnduranceShowOuterShell(shown); });
    addChips<DirtbikeEnduranceColorTheme>(
        QStringLiteral("Display theme"), QStringLiteral("color_theme"),
        {QStringLiteral("Classic LCD"), QStringLiteral("Night Red"), QStringLiteral("Amber Glow"),
         QStringLiteral("Ice Blue")},
        [](const Settings& settings) { return settings.endurance()->colorTheme(); },
        [state](DirtbikeEnduranceColorTheme theme) { state->setEnduranceColorTheme(theme); });
    addPercentSlider(
        QStringLiteral("Surface opacity"), QStringLiteral("surface_opacity"),
        [](const Settings& settings) { return settings.endurance()->surfaceOpacity(); },
        [state](double opacity) { state->setEnduranceSurfaceOpacity(opacity); });
    addNoteLine(QStringLiteral("Applies to shell and display background only; readout values stay fully opaque."), 158);
    addNoteLine(QStringLiteral("Speed (left) and DST1 (bottom-right) are always shown."), 158);

    addHeader(QStringLiteral("Clock start (12-hour)"));
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // Typing a valid time stores an override in seconds of the day; 4:35:00 PM is 16 x 3600 + 35 x
    // 60 = 59700. From then on the override, not the GPS start, is reported as the source until
    // the button beside the field clears it.
    clockStart_ = new IdentityTextField(
        [state](const QString& text) {
            // A text the pattern rejects does nothing and stays in the box.
            if (const std::optional<int> seconds = parseClockTime12h(text)) {
                state->setEnduranceClockStartTimeOverride(*seconds);
            }
        },
        row);
    clockStart_->setObjectName(QStringLiteral("clock_start"));
    clockStart_->setAccessibleName(QStringLiteral("Clock start (12-hour)"));
    clockStart_->setPlaceholderText(QStringLiteral("e.g. 4:35:00 PM"));
    line->addWidget(clockStart_, 1);
    clockSource_ = tonalButton(QString(), row);
    clockSource_->setObjectName(QStringLiteral("clock_start_source"));
    connect(clockSource_, &QPushButton::clicked, this, [state] { state->clearEnduranceClockStartTimeOverride(); });
    line->addWidget(clockSource_);
    column()->addWidget(row);
    clockHint_ = addNoteLine(QString(), 158);
    onRefresh([this](const Settings& settings) {
        // Worked out anew on each refresh, since the result decides the shown time, the button's
        // state and the hint together.
        const std::optional<int> gpsStart = gpsStartSeconds();
        const std::optional<int> chosen = settings.endurance()->clockStartTimeOfDaySecondsOverride();
        // With neither an override nor a GPS start the clock falls back to 0 seconds, which is
        // midnight and matches the 12:00:00 AM named in the hint.
        const QString shown = formatClockTime12h(studio().enduranceClockStartSeconds(gpsStart).value_or(0));
        // The key holds the source as well as the time. A manual 59700 gives
        // "endurance-clock-start-4:35:00 PM-59700", while the same time taken from the GPS ends in
        // "-auto", so the two stay distinct although the text is equal.
        clockStart_->showValue(QStringLiteral("endurance-clock-start-%1-%2")
                                   .arg(shown, chosen ? QString::number(*chosen) : QStringLiteral("auto")),
                               shown);
        clockSource_->setText(chosen ? QStringLiteral("Use GoPro") : QStringLiteral("GoPro"));
        // Depends only on whether a GPS start exists, not on whether an override is set: the
        // button offers a return to that time and needs one to return to.
        clockSource_->setEnabled(gpsStart.has_value());
        // The order of the tests sets the priority: an override is named first even when a GPS
        // start exists, and the midnight hint appears only when both are absent. Testing gpsStart
        // first would hide that a manual time is in use.
        clockHint_->setText(chosen     ? QStringLiteral("Manual start time override enabled.")
                            : gpsStart ? QStringLiteral("Clock follows GoPro telemetry time-of-day.")
                                       : QStringLiteral("No GoPro time found; defaulting to 12:00:00 AM until set."));
    });

    // DST1 and RT each have their own list of points, button and count, so one can be reset
    // without the other.
    odoReset_ = addResetPointRow(
        QStringLiteral("DST1 reset points"), QStringLiteral("Reset DST1"), QStringLiteral("Configured DST1 resets"),
        [](const Settings& settings) { return settings.endurance()->odoResetPointsMs().size(); },
        [state] { state->addEnduranceOdoResetPoint(state->playbackPositionMs()); });
    rtReset_ = addResetPointRow(
        QStringLiteral("RT reset points"), QStringLiteral("Reset RT"), QStringLiteral("Configured RT resets"),
        [](const Settings& settings) { return settings.endurance()->rtResetPointsMs().size(); },
        [state] { state->addEnduranceRtResetPoint(state->playbackPositionMs()); });
}

// The fill slider shows the complement of the stored opacity: a stored 0.7 appears as 0.3, and
// moving it to 0.4 stores 0.6. The getter clamps first, so a stored 1.2 reads as transparency 0
// and not as -0.2. Both directions need the same inversion, or the thumb would jump after each
// change.
void DirtbikeSettingsCard::buildElevationProfile() {
    StudioState* state = &studio();
    addChips<DirtbikeAltitudeFillMode>(
        QStringLiteral("Fill style"), QStringLiteral("fill_mode"),
        {QStringLiteral("Speed Gradient"), QStringLiteral("Solid")},
        [](const Settings& settings) { return settings.dirtbikeAltitudeFillMode(); },
        [state](DirtbikeAltitudeFillMode mode) { state->setDirtbikeAltitudeFillMode(mode); });
    // This caption stays visible in both fill modes; the swatches and the gradient hint take turns
    // beneath it.
    auto* colorLabel = new QLabel(QStringLiteral("Fill color"), this);
    colorLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255, 255, 255, 189);"));
    column()->addWidget(colorLabel);
    QWidget* swatchRow = addSwatchRow(
        kElevationFillColors, fillSwatches_,
        [](const Settings& settings) { return settings.dirtbikeAltitudeFillColor(); },
        [state](uint32_t color) { state->setDirtbikeAltitudeFillColor(color); });
    QLabel* gradientHint = addNoteLine(
        QString::fromUtf8("Auto colors from ride speed (green \u2192 yellow \u2192 orange \u2192 red)."), 163);
    // Setting a style sheet replaces the one the label had, so size and colour are both given
    // again here.
    gradientHint->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255, 255, 255, 163);"));
    // Exactly one of the two is visible after each refresh. The stored colour is not touched when
    // the gradient is chosen, so going back to the solid fill finds it again.
    onRefresh([swatchRow, gradientHint](const Settings& settings) {
        const bool solid = settings.dirtbikeAltitudeFillMode() == DirtbikeAltitudeFillMode::solid;
        swatchRow->setVisible(solid);
        gradientHint->setVisible(!solid);
    });
    // Shown as transparency, stored as opacity.
    addPercentSlider(
        QStringLiteral("Fill transparency"), QStringLiteral("fill_opacity"),
        [](const Settings& settings) { return 1.0 - std::clamp(settings.dirtbikeAltitudeFillOpacity(), 0.0, 1.0); },
        [state](double transparency) { state->setDirtbikeAltitudeFillOpacity(1.0 - transparency); });
    // Altitude and speed units are separate settings of this overlay, so feet can be combined with
    // KPH, and neither setter changes the speedometer's unit.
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

// Both compass values are read directly from Settings and written through their own setters. No
// control depends on another, so no extra refresh step is registered.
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
