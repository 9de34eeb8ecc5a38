#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

#include <optional>

namespace orvelle {

// A short message over the bottom of its parent that hides itself after a few seconds. One per
// window: a new message replaces the one shown. Plain text, so names in it show as written. A long
// message wraps (names and paths without spaces too) within `kMaxWidthPx` and the parent's width,
// centred line by line; past `kMaxLines` its end is cut with an ellipsis, so its start always
// shows. `text()` stays the whole message.
class TransientNotice : public QLabel {
    Q_OBJECT

public:
    static constexpr int kMaxWidthPx = 640;
    static constexpr int kMaxLines = 4;

    explicit TransientNotice(QWidget* parent);

    void showMessage(const QString& text, int durationMs = 3000);
    // How long the notice shown stays in all, or none when it stays until replaced or hidden.
    std::optional<int> hidesAfterMs() const;
    // The message as drawn: its lines joined by "\n", the last one cut when it had to be.
    const QString& shownLines() const { return shownLines_; }

protected:
    // Shows `text` over the bottom of the parent; hides after `durationMs`, or stays without one.
    void showText(const QString& text, std::optional<int> durationMs);
    // Sizes the notice to its text and places it at the bottom centre of its parent.
    virtual void place();
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer hideTimer_;
    QString shownLines_;
};

}  // namespace orvelle
