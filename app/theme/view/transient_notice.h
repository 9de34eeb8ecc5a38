#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

#include <optional>

namespace orvelle {

// A short message over the bottom of its parent that hides itself after a few seconds. One per
// window: a new message replaces the one shown. Plain text, so names in it show as written.
class TransientNotice : public QLabel {
    Q_OBJECT

public:
    explicit TransientNotice(QWidget* parent);

    void showMessage(const QString& text, int durationMs = 3000);
    // How long the notice shown stays in all, or none when it stays until replaced or hidden.
    std::optional<int> hidesAfterMs() const;

protected:
    // Shows `text` over the bottom of the parent; hides after `durationMs`, or stays without one.
    void showText(const QString& text, std::optional<int> durationMs);
    // Sizes the notice to its text and places it at the bottom centre of its parent.
    virtual void place();

private:
    QTimer hideTimer_;
};

}  // namespace orvelle
