#include "editors/view/four_by_four_settings_card.h"

#include <QHBoxLayout>
#include <QSignalBlocker>

#include <cmath>

#include "editors/view/speedometer_toggle_row.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

namespace {

QLabel* fourByFourNoteLine(const QString& style, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setStyleSheet(style);
    return line;
}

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
    StudioState* state = &studio();
    addChips<FourByFourGaugeStyle>(
        QStringLiteral("Style"), QStringLiteral("style"),
        {QStringLiteral("Classic"), QStringLiteral("Retro"), QStringLiteral("Neon")},
        [](const Settings& settings) { return settings.fourByFourTilt()->style(); },
        [state](FourByFourGaugeStyle style) { state->setFourByFourStyle(style); });

    auto* facingLabel = new QLabel(QStringLiteral("Camera position"), this);
    facingLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column()->addWidget(facingLabel);
    facing_ = new QComboBox(this);
    facing_->setObjectName(QStringLiteral("mount_facing"));
    facing_->setAccessibleName(QStringLiteral("Camera position"));
    for (const char* facing : {"Forward", "Right", "Backward", "Left"}) {
        facing_->addItem(QString::fromLatin1(facing));
    }
    connect(facing_, &QComboBox::activated, this, [state](int index) {
        if (index >= 0) {
            state->setFourByFourMount(static_cast<AttitudeCameraFacing>(index), std::nullopt);
        }
    });
    column()->addWidget(facing_);
    addToggle(
        QStringLiteral("Camera upside down"), QStringLiteral("mount_upside_down"),
        [](const Settings& settings) { return settings.fourByFourTilt()->mount().upsideDown(); },
        [state](bool upsideDown) { state->setFourByFourMount(std::nullopt, upsideDown); });

    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    capture_ = new QPushButton(QStringLiteral("Set Straight && Level"), buttons);
    capture_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255, 255, 255, 41); border: none;"
                       " border-radius: 16px; padding: 6px 14px; }"
                       "QPushButton:disabled { color: rgba(255, 255, 255, 97); }"));
    connect(capture_, &QPushButton::clicked, this, &FourByFourSettingsCard::captureStraightAndLevel);
    reset_ = new QPushButton(QStringLiteral("Reset"), buttons);
    reset_->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: 1px solid rgba(255, 255, 255, 97);"
                       " border-radius: 16px; padding: 6px 14px; }"));
    connect(reset_, &QPushButton::clicked, this, [state] { state->resetFourByFourCalibration(); });
    buttonRow->addWidget(capture_);
    buttonRow->addWidget(reset_);
    buttonRow->addStretch(1);
    column()->addWidget(buttons);
    source_ = fourByFourNoteLine(QStringLiteral("font-size: 11px; color: rgba(255, 255, 255, 184);"), this);
    column()->addWidget(source_);
    QLabel* both = fourByFourNoteLine(QStringLiteral("font-size: 11px; color: rgba(255, 255, 255, 158);"), this);
    both->setText(QStringLiteral("Applies to both Pitch and Roll gauges"));
    column()->addWidget(both);
    offsets_ = fourByFourNoteLine(QStringLiteral("font-size: 11px; color: rgba(255, 255, 255, 158);"), this);
    column()->addWidget(offsets_);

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

    onRefresh([this](const Settings& settings) { showCalibration(settings); });
    if (models.telemetry) {
        connect(models.telemetry, &TelemetryState::changed, this, &FourByFourSettingsCard::refresh);
    }
    refresh();
}

std::optional<TelemetrySnapshot> FourByFourSettingsCard::rawSnapshotAtPlayhead() const {
    const TelemetryState* telemetry = models().telemetry;
    if (!telemetry || !telemetry->dataset()) {
        return std::nullopt;
    }
    const double positionMs = std::round(studio().playbackPositionMs());
    return telemetry->snapshotAt(positionMs * 1000.0);
}

void FourByFourSettingsCard::captureStraightAndLevel() {
    if (const std::optional<TelemetrySnapshot> raw = rawSnapshotAtPlayhead()) {
        studio().captureFourByFourCalibration(*raw);
    }
}

void FourByFourSettingsCard::showCalibration(const Settings& settings) {
    const FourByFourTiltSettings& tilt = *settings.fourByFourTilt();
    {
        const QSignalBlocker quiet(facing_);
        facing_->setCurrentIndex(static_cast<int>(tilt.mount().facing()));
    }
    const std::optional<TelemetrySnapshot> raw = rawSnapshotAtPlayhead();
    const FourByFourTiltSource source =
        raw ? studio().applyAttitudeCalibration(*raw).fourByFourTiltSource : FourByFourTiltSource::none;
    source_->setText(QStringLiteral("Source: %1").arg(fourByFourSourceText(source)));
    offsets_->setText(QStringLiteral("Offsets: pitch %1°, roll %2°")
                          .arg(tilt.calibration().pitchOffset(), 0, 'f', 2)
                          .arg(tilt.calibration().rollOffset(), 0, 'f', 2));
    capture_->setEnabled(raw.has_value() && studio().videoPath().has_value());
}

}  // namespace orvelle
