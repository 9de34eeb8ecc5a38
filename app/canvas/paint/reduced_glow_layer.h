#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QPainter>
#include <QRect>
#include <QRectF>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/glow_sprite.h"

namespace orvelle {

// Many wide glows of different sigmas, colours and opacities (a title whose letters each glow at
// their own stage of an entrance) made together: each glow's coverage is drawn and blurred at a
// reduced size, turned into colour as makeGlowSprite does (`passes` stacked copies, then the
// opacity), and laid over the others in floating point on a grid of the same reduction; the grids
// are merged from the coarsest down and brought to full size once. A glow made on its own would cost
// a full-size image per letter; here a letter costs a few thousand reduced cells.
class ReducedGlowLayer {
public:
    // `visible`: the device pixels the result is drawn into; `reach`: where the glows to come can
    // reach (their bounds grown by their blur margins). Nothing outside both is made.
    ReducedGlowLayer(const QRect& visible, const QRectF& reach);

    // Whether a glow of this sigma (device pixels) is wide enough to be made at a reduced size.
    static bool takes(double sigma);

    // Adds a glow `takes` accepts (others are left out). `bounds`: the shape's extent in device
    // pixels; `drawCoverage` paints it opaque through a painter that already maps device pixels
    // into the reduced coverage image. It is called before `add` returns.
    void add(const QRectF& bounds, double sigma, ArgbColor color, int passes, double opacity,
             const std::function<void(QPainter&)>& drawCoverage);

    bool isEmpty() const { return grids_.empty(); }

    // Draws everything added in device pixels, whatever the painter's transform; the layer is
    // spent after it.
    void draw(QPainter& painter);

private:
    // Premultiplied colour in floating point over one reduced grid: alpha alone while every glow
    // has the same colour (most do), else premultiplied RGBA.
    struct Grid {
        int factor = 1;
        QRect cells;  // in cells of this factor, border included
        std::vector<float> values;
    };
    Grid& gridFor(int factor);
    // From alpha alone to RGBA, once a glow of a second colour comes.
    void widen();

    QRect shown_;
    int channels_ = 1;
    std::optional<ArgbColor> rgb_;  // the colour of every glow so far, alpha left out
    std::vector<Grid> grids_;
};

}  // namespace orvelle
