/*
 * Tracks with typed_ whether the box holds unsubmitted typing: textEdited sets the flag,
 * showValue() and submit() clear it. Enter submits regardless of the flag, while focus loss and
 * submitTyped() need it set.
 */
#include "editors/view/identity_text_field.h"

#include <QPointer>

namespace orvelle {

IdentityTextField::IdentityTextField(std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QLineEdit(parent), onSubmit_(std::move(onSubmit)) {
    connect(this, &QLineEdit::textEdited, this, [this] { typed_ = true; });
    connect(this, &QLineEdit::returnPressed, this, &IdentityTextField::submit);
}

void IdentityTextField::showValue(const QString& identity, const QString& text) {
    // shownOnce_ lets the first call through whatever key it brings.
    if (shownOnce_ && identity == identity_) {
        return;
    }
    shownOnce_ = true;
    identity_ = identity;
    typed_ = false;
    // setText() does not emit textEdited, so typed_ stays false.
    setText(text);
}

void IdentityTextField::focusOutEvent(QFocusEvent* event) {
    // The submit callback may delete this field; the guard then turns null and the base handler is
    // skipped.
    QPointer<IdentityTextField> alive(this);
    if (typed_) {
        submit();
    }
    if (alive) {
        QLineEdit::focusOutEvent(event);
    }
}

void IdentityTextField::submitTyped() {
    if (typed_) {
        submit();
    }
}

void IdentityTextField::submit() {
    // Cleared first, so a focus loss during the callback does not submit again.
    typed_ = false;
    if (onSubmit_) {
        onSubmit_(text());
    }
}

}  // namespace orvelle
