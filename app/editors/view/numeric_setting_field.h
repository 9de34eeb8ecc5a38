#pragma once

#include <QString>

#include <functional>

#include "editors/view/editor_number_field.h"

namespace orvelle {

// A typed number of a settings card. It shows the stored value as a whole number (47.6 shows 48)
// and reports a typed number only when the edit is finished (Enter or the focus leaving the box),
// so a value such as 185 can be typed through digits the setting's range would refuse on their
// own. Only a text that parses as a finite number reaches the callback (trimmed, C-locale
// decimals); anything else is dropped silently. After a finished edit the box shows the stored
// value again. Range checks belong to the callback.
class NumericSettingField : public EditorNumberField {
    Q_OBJECT

public:
    static constexpr int kInputWidth = 110;

    NumericSettingField(const QString& label, double value, std::function<void(double)> onChanged,
                        QWidget* parent = nullptr);

    // The owner's stored value. A value with another whole-number text replaces the shown text,
    // unless the user is typing in the box.
    void setValue(double value);
    void setOnChanged(std::function<void(double)> onChanged) { onChanged_ = std::move(onChanged); }
    // The label, a hyphen and the shown whole number: what the field stands for.
    QString identityKey() const;

    static QString wholeNumberText(double value);

protected:
    void runCommit() override;
    bool commitsOnFocusLoss() const override { return dirty_; }
    void handleTextEdited() override { dirty_ = true; }

private:
    QString label_;
    double value_;
    bool dirty_ = false;
    std::function<void(double)> onChanged_;
};

}  // namespace orvelle
