#pragma once

#include <functional>

#include "editors/view/editor_controls.h"

namespace orvelle {

// A settings card's label-and-switch row: toggling calls the callback with the new value; without
// a callback the switch is disabled. Shows the value its owner sets.
class SpeedometerToggleRow : public SwitchRow {
    Q_OBJECT

public:
    SpeedometerToggleRow(const QString& label, bool value, std::function<void(bool)> onChanged,
                         QWidget* parent = nullptr);

    void setOnChanged(std::function<void(bool)> onChanged);

private:
    std::function<void(bool)> onChanged_;
};

}  // namespace orvelle
