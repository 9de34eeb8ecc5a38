#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>

namespace orvelle {

// A short message over the bottom of its parent that hides itself after a few seconds. One per
// window: a new message replaces the one shown. Plain text, so names in it show as written.
class TransientNotice : public QLabel {
    Q_OBJECT

public:
    explicit TransientNotice(QWidget* parent);

    void showMessage(const QString& text, int durationMs = 3000);

private:
    void place();

    QTimer hideTimer_;
};

}  // namespace orvelle
