/*
 * Translates between seconds typed in the box and whole milliseconds. valueMs_ is what the owner
 * last gave, while lastCommittedMs_ also follows what the user committed and decides whether a
 * commit is reported.
 */
#include "editors/view/seconds_duration_field.h"

#include "editors/model/text_editor_numbers.h"

namespace orvelle {

SecondsDurationField::SecondsDurationField(const QString& label, const QString& inputKey, int valueMs, int minMs,
                                           int maxMs, std::function<void(int)> onCommitted, QWidget* parent)
    : EditorNumberField(label, inputKey, QStringLiteral("sec"), parent),
      valueMs_(valueMs),
      minMs_(minMs),
      maxMs_(maxMs),
      lastCommittedMs_(valueMs),
      onCommitted_(std::move(onCommitted)) {
    input()->setText(formatSecondsFromMs(valueMs));
}

bool SecondsDurationField::holdsUnfinishedEdit() const {
    return input()->text() != formatSecondsFromMs(lastCommittedMs_);
}

void SecondsDurationField::setValueMs(int valueMs) {
    if (valueMs == valueMs_) {
        return;
    }
    valueMs_ = valueMs;
    lastCommittedMs_ = valueMs;
    // With the focus in the box, lastCommittedMs_ has moved but the text has not, so
    // holdsUnfinishedEdit() compares the typed text with the new value.
    if (input()->hasFocus()) {
        return;
    }
    input()->setText(formatSecondsFromMs(valueMs));
    clearError();
}

void SecondsDurationField::runCommit() {
    const std::optional<double> seconds = parseEditorNumber(input()->text());
    // The limits are checked before the conversion: with a minimum of 200 ms, 0.1999 is refused
    // instead of being brought to 200. A refused text stays in the box beside the error.
    if (!seconds || *seconds < minMs_ / 1000.0 || *seconds > maxMs_ / 1000.0) {
        showError(secondsRangeMessage(minMs_, maxMs_));
        return;
    }
    const int ms = secondsToMs(*seconds, minMs_, maxMs_);
    clearError();
    replaceText(formatSecondsFromMs(ms));
    if (ms == lastCommittedMs_) {
        return;
    }
    // Recorded before the callback, so a setValueMs() made from inside it has the last word.
    lastCommittedMs_ = ms;
    if (onCommitted_) {
        onCommitted_(ms);
    }
}

}  // namespace orvelle
