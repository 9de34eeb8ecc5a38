#include "editors/view/identity_text_field.h"

namespace orvelle {

IdentityTextField::IdentityTextField(std::function<void(const QString&)> onSubmit, QWidget* parent)
    : QLineEdit(parent), onSubmit_(std::move(onSubmit)) {
    // Enter, or the focus leaving after an edit; Qt leaves out a focus loss with nothing typed.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (onSubmit_) {
            onSubmit_(text());
        }
    });
}

void IdentityTextField::showValue(const QString& identity, const QString& text) {
    if (shownOnce_ && identity == identity_) {
        return;
    }
    shownOnce_ = true;
    identity_ = identity;
    setText(text);
}

}  // namespace orvelle
