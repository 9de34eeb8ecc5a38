#include "editors/view/gauge_settings_column.h"

#include <QLabel>

#include <algorithm>
#include <cmath>

#include "editors/view/flow_layout.h"
#include "editors/view/setting_slider.h"
#include "editors/view/speedometer_toggle_row.h"
#include "state/model/studio_state.h"

namespace orvelle {

GaugeSettingsColumn::GaugeSettingsColumn(OverlayCardModels models, QWidget* parent)
    : QWidget(parent), models_(models), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    column_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    connect(models_.studio, &StudioState::changed, this, &GaugeSettingsColumn::refresh);
}

void GaugeSettingsColumn::refresh() {
    const Settings& settings = *studio().aviationSettings();
    for (const auto& refresher : refreshers_) {
        refresher(settings);
    }
}

QLabel* GaugeSettingsColumn::addHeader(const QString& text) {
    auto* header = new QLabel(text, this);
    header->setTextFormat(Qt::PlainText);
    header->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
    column_->addWidget(header);
    return header;
}

void GaugeSettingsColumn::addDivider() {
    column_->addWidget(editorDivider(this));
}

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
        chip->setObjectName(QStringLiteral("%1-%2").arg(key).arg(index));
        flow->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [choose, index] { choose(index); });
        chips.push_back(chip);
    }
    blockColumn->addWidget(row);
    column_->addWidget(block);
    onRefresh([chips, shown = std::move(shown)](const Settings& settings) {
        const int chosen = shown(settings);
        for (std::size_t index = 0; index < chips.size(); ++index) {
            chips[index]->setChecked(static_cast<int>(index) == chosen);
        }
    });
    return block;
}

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
    column_->addWidget(slider);
    onRefresh([slider, caption, unit, min, max, scale, shown = std::move(shown)](const Settings& settings) {
        const double value = std::clamp(shown(settings), min, max);
        const long shownNumber = std::lround(value * scale);
        slider->setCaption(QStringLiteral("%1: %2%3").arg(caption).arg(shownNumber).arg(unit));
        slider->setValueText(QStringLiteral("%1%2").arg(shownNumber).arg(unit));
        slider->setValue(value);
    });
    return slider;
}

}  // namespace orvelle
