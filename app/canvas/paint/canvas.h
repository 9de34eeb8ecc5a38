#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QRectF>

#include "canvas/paint/canvas_filters.h"

namespace orvelle {

// How an offscreen layer is composited when it is closed.
struct LayerPaint {
    double opacity = 1.0;  // kept in [0, 1]
    QPainter::CompositionMode blendMode = QPainter::CompositionMode_SourceOver;
    std::optional<ColorFilter> colorFilter;  // applied before the blur
    double blurSigmaX = 0.0;                 // Gaussian sigmas in the canvas's own units
    double blurSigmaY = 0.0;
};

// The drawing surface every painter draws through, preview and export alike: a QPainter (on a
// Format_RGBA8888_Premultiplied QImage or a widget) plus what QPainter lacks, offscreen layers
// composited with opacity, a blend mode, a colour filter and a Gaussian blur.
//
// Draw with painter(): inside a layer it is the layer's own painter, so code that draws never knows
// whether it is inside one. save()/saveLayer() and restore() pair up like QPainter's save/restore;
// the destructor closes what is still open. Not thread-safe; one canvas per thread.
class Canvas {
public:
    explicit Canvas(QPainter& painter);
    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    QPainter& painter();

    virtual void save();
    // Opens a layer over `bounds` (the canvas's own units; none: the whole clip). Its image covers the
    // bounds cut to the device clip, both grown by the blur margin, so no bound or sigma allocates
    // more than the clip plus that margin. Non-finite bounds, sigmas or opacity draw nothing.
    virtual void saveLayer(const std::optional<QRectF>& bounds, const LayerPaint& paint);
    virtual void restore();
    virtual int saveCount() const;

    // Draws one shape through a Gaussian mask blur of this sigma; `bounds` holds the shape.
    void drawBlurred(const QRectF& bounds, double sigma, const std::function<void(QPainter&)>& draw);

protected:
    Canvas() = default;
    // For a canvas that swaps its underlying painter (the recording canvas).
    void setRootPainter(QPainter& painter) { root_ = &painter; }

    struct Layer {
        QImage image;
        std::unique_ptr<QPainter> painter;
        QPoint deviceOrigin;  // top-left of the image in the parent's device pixels
        LayerPaint paint;
        bool discarded = false;  // bad input: what is drawn here is thrown away
    };
    struct Entry {
        std::unique_ptr<Layer> layer;  // none: a plain save on the current painter
    };
    std::vector<Entry> stack_;

private:
    void closeLayer(Layer& layer);

    QPainter* root_ = nullptr;
};

// A premultiplied RGBA8888 image, cleared to transparent, the format every canvas draws into.
QImage makeCanvasImage(int width, int height);

// The format for an image kept to be drawn again and again by `painter`: premultiplied ARGB32 where
// it draws on an image of that format (the raster engine's own; an export frame), else the canvas
// format. Both hold the same premultiplied pixels, so the choice changes no drawn pixel, only
// whether every span drawn is converted from RGBA bytes first.
QImage::Format keptImageFormatFor(const QPainter& painter);

// Like Canvas::saveLayer, `draw`, restore with `paint`, but a blur of 6 device pixels or more is
// drawn and blurred at a reduced resolution (to a sigma of about 3 there) and scaled back up: a
// wide Gaussian has no detail the smaller image loses, and both the glyphs and the blur cost a
// fraction.
void drawThroughLayer(Canvas& canvas, const QRectF& bounds, const LayerPaint& paint,
                      const std::function<void(Canvas&)>& draw);

}  // namespace orvelle
