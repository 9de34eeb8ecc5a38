/*
 * Builds the controls of a settings card in one vertical column and ties each to a getter and a
 * setter given by the caller. User input leaves through the setter; values come back through
 * refreshers_, closures that refresh() runs in the order they were added. The studio's signal, the
 * telemetry's signal when there is telemetry, and showing the widget each trigger a refresh. The
 * closures hold plain pointers to their widgets, so an added control must stay alive as long as
 * the column can refresh.
 */
#include "editors/view/gauge_settings_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

#include "editors/view/flow_layout.h"
#include "editors/view/map_settings_card.h"
#include "editors/view/setting_slider.h"
#include "editors/view/speedometer_toggle_row.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"

namespace orvelle {

// The studio pointer is required, while telemetry may be null and is tested wherever it is used.
// Passing this as the receiver ends both connections when the column is destroyed.
GaugeSettingsColumn::GaugeSettingsColumn(OverlayCardModels models, QWidget* parent)
    : QWidget(parent), models_(models), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    connect(models_.studio, &StudioState::changed, this, &GaugeSettingsColumn::refresh);
    if (models_.telemetry) {
        connect(models_.telemetry, &TelemetryState::changed, this, &GaugeSettingsColumn::refresh);
    }
}

void GaugeSettingsColumn::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void GaugeSettingsColumn::refresh() {
    // A skipped refresh is dropped, not queued; the full run in showEvent() makes up for it,
    // however many were missed.
    if (hiddenAside(*this)) {
        return;
    }
    const Settings& settings = *studio().aviationSettings();
    // Order matters to a subclass: a refresher it registers after adding a control runs after that
    // control's own.
    for (const auto& refresher : refreshers_) {
        refresher(settings);
    }
}

QLabel* GaugeSettingsColumn::addHeader(const QString& text) {
    auto* header = new QLabel(text, this);
    header->setTextFormat(Qt::PlainText);
    header->setWordWrap(true);
    header->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
    column_->addWidget(header);
    return header;
}

void GaugeSettingsColumn::addDivider() {
    column_->addWidget(editorDivider(this));
}

// The untyped core of addChips(), working with plain indexes. A click only reports its index
// through `choose`; the checked state is set by the refresher from the stored setting.
QWidget* GaugeSettingsColumn::addChipRow(const QString& caption, const QString& key, const QStringList& labels,
                                         std::function<int(const Settings&)> shown, std::function<void(int)> choose) {
    auto* block = new QWidget(this);
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(6);
    auto* header = new QLabel(caption, block);
    header->setTextFormat(Qt::PlainText);
    header->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
    blockColumn->addWidget(header);
    auto* row = new QWidget(block);
    auto* flow = new FlowLayout(row, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    std::vector<ChoiceChip*> chips;
    for (int index = 0; index < labels.size(); ++index) {
        auto* chip = new ChoiceChip(labels[index], row);
        // With key "style" the first chip is named "style-0".
        chip->setObjectName(QStringLiteral("%1-%2").arg(key).arg(index));
        flow->addWidget(chip);
        // Each chip keeps its own copy of `choose`, so the callback is copied here and not moved.
        connect(chip, &QAbstractButton::clicked, this, [choose, index] { choose(index); });
        chips.push_back(chip);
    }
    blockColumn->addWidget(row);
    column_->addWidget(block);
    onRefresh([chips, shown = std::move(shown)](const Settings& settings) {
        const int chosen = shown(settings);
        // All chips are set, not just the chosen one: index 1 of three gives off, on, off. A value
        // with no matching label leaves the row without a checked chip. setChecked() does not emit
        // clicked(), so a refresh never calls `choose`.
        for (std::size_t index = 0; index < chips.size(); ++index) {
            chips[index]->setChecked(static_cast<int>(index) == chosen);
        }
    });
    return block;
}

// The segment index and GaugeMarkingsSide are cast into each other, so the enumeration must keep
// left at 0 and right at 1 to match the labels.
SegmentedControl* GaugeSettingsColumn::addSides(const QString& caption, const QString& key,
                                                std::function<GaugeMarkingsSide(const Settings&)> shown,
                                                std::function<void(GaugeMarkingsSide)> choose) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, row);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size: 12px;"));
    line->addWidget(label, 1);
    auto* sides = new SegmentedControl({QStringLiteral("Left"), QStringLiteral("Right")}, row);
    sides->setObjectName(key);
    line->addWidget(sides);
    column_->addWidget(row);
    connect(sides, &SegmentedControl::segmentClicked, this,
            [choose](int index) { choose(static_cast<GaugeMarkingsSide>(index)); });
    onRefresh([sides, shown = std::move(shown)](const Settings& settings) {
        sides->setSelectedIndex(static_cast<int>(shown(settings)));
    });
    return sides;
}

SpeedometerToggleRow* GaugeSettingsColumn::addToggle(const QString& label, const QString& key,
                                                     std::function<bool(const Settings&)> shown,
                                                     std::function<void(bool)> set) {
    // The initial false is a placeholder until the next refresh sets the stored state.
    auto* toggle = new SpeedometerToggleRow(label, false, std::move(set), this);
    toggle->setObjectName(key);
    column_->addWidget(toggle);
    onRefresh([toggle, shown = std::move(shown)](const Settings& settings) { toggle->setOn(shown(settings)); });
    return toggle;
}

SettingSlider* GaugeSettingsColumn::addSlider(const QString& caption, const QString& unit, double min, double max,
                                              int divisions, double scale, const QString& key,
                                              std::function<double(const Settings&)> shown,
                                              std::function<void(double)> set) {
    auto* slider = new SettingSlider(min, max, divisions, std::move(set), this);
    slider->setObjectName(key);
    slider->caption()->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255, 255, 255, 189);"));
    column_->addWidget(slider);
    onRefresh([slider, caption, unit, min, max, scale, shown = std::move(shown)](const Settings& settings) {
        // A stored value outside the range is shown at the nearest end: 95 on a 10 to 90 slider
        // appears as 90. std::clamp needs min to be no greater than max.
        const double value = std::clamp(shown(settings), min, max);
        // Only the texts are rounded. With a scale of 100, 0.456 reads 46 while the slider itself
        // still gets 0.456.
        const long shownNumber = std::lround(value * scale);
        slider->setCaption(QStringLiteral("%1: %2%3").arg(caption).arg(shownNumber).arg(unit));
        slider->setValueText(QStringLiteral("%1%2").arg(shownNumber).arg(unit));
        slider->setValue(value);
    });
    return slider;
}

// `made` is an output span owned by the caller, while the row owns the swatches themselves.
QWidget* GaugeSettingsColumn::addSwatchRow(std::span<const uint32_t> colors, std::span<MapTrailSwatch*> made,
                                           std::function<uint32_t(const Settings&)> shown,
                                           std::function<void(uint32_t)> choose) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    // The glow's margins keep the discs apart.
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    std::vector<MapTrailSwatch*> swatches;
    // Stops at the shorter span: further colours get no swatch, and further slots in `made` are
    // left untouched.
    for (std::size_t index = 0; index < colors.size() && index < made.size(); ++index) {
        auto* swatch = new MapTrailSwatch(colors[index], row, MapTrailSwatch::Cue::ringAndGlow);
        line->addWidget(swatch);
        // The colour is captured by value, so the caller's span need not outlive this call.
        connect(swatch, &QAbstractButton::clicked, this, [choose, color = colors[index]] { choose(color); });
        made[index] = swatch;
        swatches.push_back(swatch);
    }
    line->addStretch(1);
    column_->addWidget(row);
    onRefresh([swatches, shown = std::move(shown)](const Settings& settings) {
        const uint32_t chosen = shown(settings);
        for (MapTrailSwatch* swatch : swatches) {
            // The whole 32-bit value is compared, so a stored colour that differs only in alpha
            // marks no swatch, and a colour listed twice would be marked twice.
            swatch->setLook(1.0, swatch->argb() == chosen);
        }
    });
    return row;
}

// The result depends on the playhead at the moment of the call, so callers ask again each time
// instead of keeping a snapshot.
std::optional<TelemetrySnapshot> GaugeSettingsColumn::rawSnapshotAtPlayhead() const {
    const TelemetryState* telemetry = models_.telemetry;
    if (!telemetry || !telemetry->dataset()) {
        return std::nullopt;
    }
    // Rounded before scaling: a position of 1234.6 becomes 1235, and snapshotAt() is given
    // 1235000.
    const double positionMs = std::round(studio().playbackPositionMs());
    return telemetry->snapshotAt(positionMs * 1000.0);
}

QPushButton* GaugeSettingsColumn::tonalButton(const QString& text, QWidget* parent) {
    // replace() edits in place, so it works on a copy: "A & B" is passed to the button as "A &&
    // B".
    QString shownText = text;
    // A lone & would be read as the mnemonic marker.
    auto* button = new QPushButton(shownText.replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    // The minimum height of 18 plus 6 of padding above and below makes 30, whose half, 15, stays
    // above the radius of 14. Change these numbers together.
    button->setStyleSheet(
        // Qt draws square corners when the radius exceeds half the height, so the height is held.
        QStringLiteral("QPushButton { background: rgba(255, 255, 255, 41); border: none;"
                       " border-radius: 14px; min-height: 18px; padding: 6px 14px; }"
                       "QPushButton:disabled { color: rgba(255, 255, 255, 97); }"));
    return button;
}

// Without `row` the button becomes a child of the column and is placed at its left edge. With
// `row` it is only parented there, and the caller has to add it to that row's layout.
QPushButton* GaugeSettingsColumn::addCaptureButton(const QString& text,
                                                   std::function<void(const TelemetrySnapshot&)> capture,
                                                   QWidget* row) {
    QPushButton* button = tonalButton(text, row ? row : this);
    connect(button, &QPushButton::clicked, this, [this, capture = std::move(capture)] {
        // The snapshot is taken at the click, not at the last refresh. The check stays needed
        // because the enabled state is updated only by a refresh and may lag behind the telemetry.
        if (const std::optional<TelemetrySnapshot> raw = rawSnapshotAtPlayhead()) {
            capture(*raw);
        }
    });
    if (!row) {
        column_->addWidget(button, 0, Qt::AlignLeft);
    }
    onRefresh([this, button](const Settings&) {
        button->setEnabled(models_.telemetry && models_.telemetry->dataset() && studio().videoPath().has_value());
    });
    return button;
}

// Adds the facing menu, the upside-down switch and the button row in that order. The mount and
// setMount hooks serve more than one control, so they are copied for the earlier uses, and mount
// is moved only into the last closure; moving it sooner would leave that closure empty.
GaugeSettingsColumn::MountControls GaugeSettingsColumn::addMountControls(MountHooks hooks) {
    MountControls controls;
    auto* facingLabel = new QLabel(QStringLiteral("Camera position"), this);
    facingLabel->setStyleSheet(QStringLiteral("font-size: 12px;"));
    column_->addWidget(facingLabel);
    controls.facing = new QComboBox(this);
    controls.facing->setObjectName(QStringLiteral("mount_facing"));
    controls.facing->setAccessibleName(QStringLiteral("Camera position"));
    // The entries stand for AttitudeCameraFacing values by position, so their order has to match
    // the enumeration.
    for (const char* facing : {"Forward", "Right", "Backward", "Left"}) {
        controls.facing->addItem(QString::fromLatin1(facing));
    }
    // activated() fires for a user's choice, also of the entry already shown, and not when the
    // refresher below sets the index.
    connect(controls.facing, &QComboBox::activated, this, [setMount = hooks.setMount](int index) {
        if (index >= 0) {
            setMount(static_cast<AttitudeCameraFacing>(index), std::nullopt);
        }
    });
    column_->addWidget(controls.facing);
    addToggle(
        QStringLiteral("Camera upside down"), QStringLiteral("mount_upside_down"),
        [mount = hooks.mount](const Settings& settings) { return mount(settings).upsideDown(); },
        [setMount = hooks.setMount](bool upsideDown) { setMount(std::nullopt, upsideDown); });

    auto* buttons = new QWidget(this);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    // Passing `buttons` leaves the placing to this function, which puts capture and reset side by
    // side further down.
    controls.capture = addCaptureButton(QStringLiteral("Set Straight & Level"), std::move(hooks.capture), buttons);
    controls.reset = new QPushButton(QStringLiteral("Reset"), buttons);
    controls.reset->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: 1px solid rgba(255, 255, 255, 97);"
                       " border-radius: 14px; min-height: 18px; padding: 6px 14px; }"));
    connect(controls.reset, &QPushButton::clicked, this, [reset = std::move(hooks.reset)] { reset(); });
    buttonRow->addWidget(controls.capture);
    buttonRow->addWidget(controls.reset);
    buttonRow->addStretch(1);
    column_->addWidget(buttons);
    onRefresh([facing = controls.facing, mount = std::move(hooks.mount)](const Settings& settings) {
        // Setting the index would otherwise emit the menu's change signals on a mere refresh. The
        // blocker lifts itself when the closure returns.
        const QSignalBlocker quiet(facing);
        facing->setCurrentIndex(static_cast<int>(mount(settings).facing()));
    });
    return controls;
}

// The returned label can be kept and given new text later, as addOffsetsLine() does. `alpha` is on
// the 0 to 255 scale, so 158 is about 62% opaque.
QLabel* GaugeSettingsColumn::addNoteLine(const QString& text, int alpha) {
    auto* line = new QLabel(text, this);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("font-size: 11px; color: rgba(255, 255, 255, %1);").arg(alpha));
    column_->addWidget(line);
    return line;
}

QLabel* GaugeSettingsColumn::addOffsetsLine(std::function<AttitudeCalibration(const Settings&)> calibration) {
    QLabel* line = addNoteLine(QString(), 158);
    onRefresh([line, calibration = std::move(calibration)](const Settings& settings) {
        // The fixed format keeps both decimals: offsets of 1.234 and -0.5 read "pitch 1.23°, roll
        // -0.50°".
        const AttitudeCalibration offsets = calibration(settings);
        line->setText(QStringLiteral("Offsets: pitch %1°, roll %2°")
                          .arg(offsets.pitchOffset(), 0, 'f', 2)
                          .arg(offsets.rollOffset(), 0, 'f', 2));
    });
    return line;
}

}  // namespace orvelle
