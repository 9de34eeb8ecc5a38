/*
 * Wires a labelled switch to one replaceable callback; the connection looks the callback up at
 * click time, so setOnChanged can swap it later without reconnecting.
 */
#include "editors/view/speedometer_toggle_row.h"

namespace orvelle {

SpeedometerToggleRow::SpeedometerToggleRow(const QString& label, bool value, std::function<void(bool)> onChanged,
                                           QWidget* parent)
    : SwitchRow(label, QString(), parent) {
    this->label()->setStyleSheet(QStringLiteral("font-size: 12px; font-weight: 600;"));
    setOn(value);
    connect(switchButton(), &SwitchButton::switchClicked, this, [this](bool on) {
        if (onChanged_) {
            onChanged_(on);
        }
    });
    // Goes through the setter, which also settles whether the switch is enabled.
    setOnChanged(std::move(onChanged));
}

void SpeedometerToggleRow::setOnChanged(std::function<void(bool)> onChanged) {
    onChanged_ = std::move(onChanged);
    switchButton()->setEnabled(static_cast<bool>(onChanged_));
}

}  // namespace orvelle
