#pragma once

#include <QWidget>

#include <functional>

namespace orvelle {

// "Upload a video to preview telemetry overlays." on a dark vertical gradient; a click anywhere
// runs `onOpen` (the video picker). The icon, the title and the line below it take smaller sizes,
// and then go one by one, until what is left fits the picture, down to the title alone.
class PreviewEmptyState : public QWidget {
    Q_OBJECT

public:
    explicit PreviewEmptyState(std::function<void()> onOpen, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onOpen_;
};

// A 26 px progress ring, a 10 px gap and "Preparing video and telemetry preview...", centred.
class PreviewPreparingState : public QWidget {
    Q_OBJECT

public:
    explicit PreviewPreparingState(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int spinDegrees_ = 0;
};

// The 360 message on black, at most 420 px wide: "Checking 360 preview support..." while the
// capabilities are unknown, else "360 preview unavailable" with the text for the projection.
class SphericalUnavailableMessage : public QWidget {
    Q_OBJECT

public:
    SphericalUnavailableMessage(bool checking, bool stitchedEquirectangular, QWidget* parent = nullptr);

    QString title() const;
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool checking_;
    bool stitched_;
};

}  // namespace orvelle
