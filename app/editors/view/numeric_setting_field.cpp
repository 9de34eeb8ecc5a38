/*
 * Shows a setting as a whole number and reports a typed one once the edit ends. The owner pushes
 * its value in through setValue, which leaves the text alone while the user types. runCommit sends
 * the parsed number out through onChanged_ and then shows value_ again, so a number the owner
 * turned down disappears from the box.
 */
#include "editors/view/numeric_setting_field.h"

#include <QPointer>

#include <cmath>

#include "core/json_read.h"

namespace orvelle {

NumericSettingField::NumericSettingField(const QString& label, double value, std::function<void(double)> onChanged,
                                         QWidget* parent)
    : EditorNumberField(label, QStringLiteral("numeric-setting-input"), QString(), parent),
      label_(label),
      value_(value),
      onChanged_(std::move(onChanged)) {
    input()->setFixedWidth(kInputWidth);
    input()->setText(wholeNumberText(value));
}

QString NumericSettingField::wholeNumberText(double value) {
    if (!std::isfinite(value)) {
        return QString();
    }
    // + 0.0 turns a rounded -0 into 0.
    return QString::number(std::round(value) + 0.0, 'f', 0);
}

QString NumericSettingField::identityKey() const {
    return label_ + QLatin1Char('-') + wholeNumberText(value_);
}

void NumericSettingField::setValue(double value) {
    const bool sameText = wholeNumberText(value) == wholeNumberText(value_);
    value_ = value;
    // 47.6 followed by 48.2 reads 48 both times, so the text and caret stay untouched. During
    // typing value_ is still updated, and runCommit shows it later.
    if (sameText || (dirty_ && input()->hasFocus())) {
        return;
    }
    dirty_ = false;
    replaceText(wholeNumberText(value_));
}

void NumericSettingField::runCommit() {
    // Cleared before the callback: a setValue made from inside it must not be held back as if the
    // user were typing.
    dirty_ = false;
    // The C locale's decimals only: the text editor's reading of a comma as a decimal point
    // would take a grouped "1,000" for 1.
    std::optional<double> typed = parseDoubleText(input()->text().trimmed().toStdString());
    if (typed && !std::isfinite(*typed)) {
        typed.reset();
    }
    // The callback may delete this field, so members are touched afterwards only if it still
    // exists.
    QPointer<NumericSettingField> alive(this);
    if (typed && onChanged_) {
        onChanged_(*typed);
    }
    if (alive) {
        replaceText(wholeNumberText(value_));
    }
}

}  // namespace orvelle
