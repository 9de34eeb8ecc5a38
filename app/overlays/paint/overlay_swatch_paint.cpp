/*
 * Works out the proportions of an overlay's preview, fits a box of that shape into the swatch and
 * paints the tile and its content. overlaySwatchAspectRatio feeds overlaySwatchDesignSize, whose
 * result is the design size that paintOverlaySwatch passes to fitSwatchContent. The content then
 * paints at full design size under a scaled canvas, so its text and lines shrink with the swatch
 * instead of being laid out anew.
 */
#include "overlays/paint/overlay_swatch_paint.h"

#include <algorithm>
#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "overlays/model/overlay_default_size.h"

namespace orvelle {

namespace {

constexpr double kDesignSide = 360.0;
// The shape of the picture the tall overlays are shown as on.
constexpr double kSwatchPictureAspect = 16.0 / 9.0;

}  // namespace

ArgbColor overlayCategoryAccent(OverlayCategoryId category) {
    switch (category) {
        case OverlayCategoryId::maps:
            return 0xFF34D399u;
        case OverlayCategoryId::aviation:
            return 0xFF38BDF8u;
        case OverlayCategoryId::dirtbike:
            return 0xFFF97316u;
        case OverlayCategoryId::carTrack:
            return 0xFFFACC15u;
        case OverlayCategoryId::fourByFour:
            return 0xFF84CC16u;
        case OverlayCategoryId::snowboarding:
            return 0xFFA78BFAu;
        case OverlayCategoryId::text:
            return 0xFFF472B6u;
    }
    // Reached only for a value outside the listed categories; it gives the aviation colour.
    return 0xFF38BDF8u;
}

double overlaySwatchAspectRatio(std::string_view id, const StopwatchOverlayData::Ptr& stopwatchData) {
    if (id == "trackOutline") {
        return 1.0625;
    }
    if (id == "carGForce") {
        return 0.8571428571428571;
    }
    if (id == "stopwatch") {
        // Null data counts as a design other than strip, so the box is square.
        return stopwatchData && stopwatchData->design() == StopwatchDesign::strip ? 2.6 : 1.0;
    }
    if (id == "carSpeed" || id == "dirtbikeCompass") {
        return 2.142857142857143;
    }
    if (id == "lapTimer") {
        return 2.153846153846154;
    }
    if (id == "acceleration") {
        return 2.0;
    }
    if (id == "fighterHud") {
        return 1.2857142857142856;
    }
    if (id == "dirtbikeTrip") {
        return 2.4615384615384617;
    }
    if (id == "dirtbikeEndurance") {
        return 1.5833333333333335;
    }
    if (id == "dirtbikeAltitudeGraph") {
        return 1.8181818181818183;
    }
    // The snow rails' painters size their parts from the box's height, with floors and ceilings,
    // and stand their readouts beside the rail: they look as on the picture only in a box of the
    // shape they have there, their default size on a 16:9 picture. The bare ratio of the fractions
    // (0.21 for the rail) squeezes the readouts off the card.
    if (id == "snowDescentRail" || id == "snowDescentRate") {
        // Turns a ratio of picture fractions into one of real lengths: 0.21 × 16/9 is about 0.373,
        // which makes a design box 360 wide and about 964 high.
        const QSizeF onPicture = defaultOverlaySize(id);
        return onPicture.width() * kSwatchPictureAspect / onPicture.height();
    }
    if (id == "textOverlay") {
        return 2.7777777777777777;
    }
    // dirtbikeSpeed, snowSlopeAngle, the tilt gauges, the aviation gauges and any other id.
    return 1.0;
}

QSizeF overlaySwatchDesignSize(std::string_view id, const StopwatchOverlayData::Ptr& stopwatchData) {
    if (id == "map") {
        return {kDesignSide, kDesignSide};
    }
    const double ratio = overlaySwatchAspectRatio(id, stopwatchData);
    // The shorter side is 360 either way: the strip stopwatch at 2.6 gets 936 × 360, and carGForce
    // at about 0.857 gets 360 × 420.
    if (ratio >= 1.0) {
        return {ratio * kDesignSide, kDesignSide};
    }
    return {kDesignSide, kDesignSide / ratio};
}

StopwatchOverlayData::Ptr swatchStopwatchData(const StopwatchOverlayData::Ptr& data) {
    if (!data) {
        return nullptr;
    }
    // Only the markers change; colour, design, opacity and precision carry over. Each call makes a
    // new object, and the painter compares this data by identity, so keep the result while the
    // source is unchanged.
    return data->copyWith({.markers = std::vector<StopwatchMarker>{
                               {.timeMs = 0.0, .action = StopwatchAction::start, .elapsedMs = 0.0, .running = false}}});
}

std::optional<QRectF> fitSwatchContent(const QSizeF& size, const QMarginsF& padding, const QSizeF& designSize) {
    const QRectF space = QRectF(QPointF(0, 0), size).marginsRemoved(padding);
    const auto positive = [](double value) { return std::isfinite(value) && value > 0.0; };
    // Padding larger than the swatch leaves a negative side, which is refused here along with
    // zero, NaN and infinity.
    if (!positive(space.width()) || !positive(space.height()) || !positive(designSize.width()) ||
        !positive(designSize.height())) {
        return std::nullopt;
    }
    // The smaller ratio wins so neither side overflows. A 936 × 360 design in a 117 × 90 space
    // scales by 0.125 to 117 × 45, with 22.5 left free above and below.
    const double scale = std::min(space.width() / designSize.width(), space.height() / designSize.height());
    const QSizeF fitted = designSize * scale;
    return QRectF(space.center() - QPointF(fitted.width() / 2.0, fitted.height() / 2.0), fitted);
}

void paintOverlaySwatch(Canvas& canvas, const QSizeF& size, const CanvasPainter* content, const QSizeF& designSize,
                        const QMarginsF& padding, bool framed, ArgbColor accent) {
    // Returns before the save below, so saves and restores stay paired.
    if (!(size.width() > 0.0) || !(size.height() > 0.0) || !std::isfinite(size.width()) ||
        !std::isfinite(size.height())) {
        return;
    }
    QPainter& painter = canvas.painter();
    const QRectF bounds(QPointF(0, 0), size);
    canvas.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (framed) {
        QPainterPath frame;
        frame.addRoundedRect(bounds, kSwatchCornerRadius, kSwatchCornerRadius);
        QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
        gradient.setColorAt(0.0, toQColor(colorWithOpacity(accent, 0.16)));
        gradient.setColorAt(1.0, toQColor(0xFF020617u));
        painter.fillPath(frame, gradient);
        // The 1 px border sits inside the tile so none of it is cut off at the edge.
        const QRectF border = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(toQColor(colorWithOpacity(accent, 0.22)), 1.0));
        painter.setBrush(Qt::NoBrush);
        // The border runs half a pixel inside the tile, so its radius is smaller by the same half
        // to keep the two curves parallel.
        painter.drawRoundedRect(border, kSwatchCornerRadius - 0.5, kSwatchCornerRadius - 0.5);
        // Set after the tile is drawn, so it limits the content alone. Intersecting keeps any clip
        // the caller had already set.
        painter.setClipPath(frame, Qt::IntersectClip);
    } else {
        painter.setClipRect(bounds, Qt::IntersectClip);
    }
    // Without content or room for it, the tile is still drawn and the box stays empty.
    const std::optional<QRectF> box = content ? fitSwatchContent(size, padding, designSize) : std::nullopt;
    if (box) {
        canvas.save();
        // Moved before scaling, so the offset counts in swatch units; the other way round it would
        // shrink too. One factor serves both axes because the fitted box keeps the design's
        // proportions.
        painter.translate(box->topLeft());
        const double scale = box->width() / designSize.width();
        painter.scale(scale, scale);
        content->paint(canvas, designSize);
        canvas.restore();
    }
    canvas.restore();
}

}  // namespace orvelle
