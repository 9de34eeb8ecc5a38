#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QPaintDevice>
#include <QRectF>
#include <QString>

namespace orvelle::testing {

// A paint device that draws nothing and keeps, for every primitive drawn on it, its kind and its
// bounds in device pixels: the geometry checks of painters, without comparing pixels.
class PaintOpLog : public QPaintDevice {
public:
    struct Op {
        QString kind;  // "path", "polygon", "rects", "ellipse", "lines", "points", "image", "pixmap", "text"
        QRectF deviceBounds;
        QColor penColor;        // the pen's colour when drawn (text takes its colour from the pen)
        QColor brushColor;      // a solid brush's colour; invalid for no brush or a gradient
        double penWidth = 0.0;  // in the painter's units, as set
        QString text;           // a text item's characters (empty for glyph runs and shapes)
        bool clipped = false;   // whether a clip was set when drawn
        double opacity = 1.0;   // the painter's opacity when drawn
    };

    explicit PaintOpLog(const QSize& size);
    ~PaintOpLog() override;

    const std::vector<Op>& ops() const;
    std::vector<Op> opsOfKind(const QString& kind) const;

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSize size_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace orvelle::testing
