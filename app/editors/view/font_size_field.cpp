/*
 * Converts between a typed display size and the stored fraction, on top of EditorNumberField.
 * value_ follows what the owner last set, while lastCommittedValue_ is the baseline an edit must
 * move away from before onCommitted_ runs. A commit parses, checks the range, converts, rewrites
 * the box and only then decides whether to report.
 */
#include "editors/view/font_size_field.h"

#include <cmath>

#include "editors/model/text_editor_numbers.h"

namespace orvelle {

FontSizeField::FontSizeField(double value, double min, double max, std::function<void(double)> onCommitted,
                             QWidget* parent)
    : EditorNumberField(QStringLiteral("Size"), QStringLiteral("text-font-size-input"), QString(), parent),
      value_(value),
      min_(min),
      max_(max),
      lastCommittedValue_(value),
      onCommitted_(std::move(onCommitted)) {
    input()->setText(fontSizeText(value, min_, max_));
}

void FontSizeField::setValue(double value) {
    // Compared as stored, so a NaN from the project counts as a change only once.
    if (value == value_ || (std::isnan(value) && std::isnan(value_))) {
        return;
    }
    value_ = value;
    // The baseline moves even while the box has the focus, so committing the owner's new value
    // reports nothing.
    lastCommittedValue_ = value;
    if (input()->hasFocus()) {
        return;
    }
    dirty_ = false;
    input()->setText(fontSizeText(value, min_, max_));
    clearError();
}

void FontSizeField::handleTextEdited() {
    dirty_ = true;
    clearError();
}

void FontSizeField::runCommit() {
    const std::optional<double> typed = parseEditorNumber(input()->text());
    if (!typed || *typed < kFontSizeMinDisplay || *typed > kFontSizeMaxDisplay) {
        showError(fontSizeRangeMessage());
        return;
    }
    const double fraction = fontSizeFraction(*typed, min_, max_);
    clearError();
    dirty_ = false;
    replaceText(fontSizeText(fraction, min_, max_));
    // A NaN baseline makes this comparison false, so the first valid size is then reported.
    if (std::abs(fraction - lastCommittedValue_) < 0.000001) {
        return;
    }
    // Stored before the callback, so a commit made during it compares with the new value.
    lastCommittedValue_ = fraction;
    if (onCommitted_) {
        onCommitted_(fraction);
    }
}

}  // namespace orvelle
