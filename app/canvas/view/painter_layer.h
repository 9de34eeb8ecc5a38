#pragma once

#include <memory>

#include <QMetaObject>
#include <QWidget>

#include "canvas/paint/kept_painter_picture.h"

namespace orvelle {

// One painter shown in its own repaint layer: the widget keeps the last picture its painter drew
// and draws a new painter only when the kept picture is out of date (see KeptPainterPicture), so
// a change in one overlay repaints only that overlay. A painter with a repaint notifier is drawn
// again whenever the notifier fires. Without a painter the layer draws nothing.
class PainterLayer : public QWidget {
    Q_OBJECT
public:
    explicit PainterLayer(QWidget* parent = nullptr);
    ~PainterLayer() override;

    // Replaces the painter. Schedules a redraw only when the picture must be drawn again.
    void setPainter(std::shared_ptr<const CanvasPainter> painter);
    const std::shared_ptr<const CanvasPainter>& painter() const { return kept_.painter(); }

    // How many times a painter has drawn this layer's picture.
    int paintRuns() const { return kept_.paintRuns(); }
    // The picture as it would be shown now (drawn first when out of date).
    QImage currentPicture();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void listenTo(const RepaintNotifier* notifier);

    KeptPainterPicture kept_;
    const RepaintNotifier* notifier_ = nullptr;
    QMetaObject::Connection notifierConnection_;
    QMetaObject::Connection destroyedConnection_;
};

}  // namespace orvelle
