#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>

namespace orvelle {

// A typed text of a settings card that stands for a stored value. Its owner shows the value with
// an identity key; the shown text is replaced only when that key changes, so what the user is
// typing survives the notifications that keep arriving meanwhile (the playhead moving, another
// setting changing) and a submitted text that changed nothing stays in the box. Enter submits the
// text; the focus leaving submits it only after the user has typed, so passing through the box
// never turns a shown value into a chosen one.
class IdentityTextField : public QLineEdit {
    Q_OBJECT

public:
    IdentityTextField(std::function<void(const QString&)> onSubmit, QWidget* parent = nullptr);

    // Replaces the text with `text` when `identity` differs from the last one shown.
    void showValue(const QString& identity, const QString& text);
    const QString& identity() const { return identity_; }
    // Submits what the user typed and has not submitted yet, for the identity it was typed for:
    // called before the field shows another identity or goes away, so a typed name is not lost.
    void submitTyped();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void submit();

    QString identity_;
    bool shownOnce_ = false;
    bool typed_ = false;
    std::function<void(const QString&)> onSubmit_;
};

}  // namespace orvelle
