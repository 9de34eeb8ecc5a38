/*
 * Paints two fixed landscapes from fractions of the given size and keeps them as images. A request
 * for a size first looks in the map; a miss makes room if the map is full, then runs both painters
 * on fresh images and stores the pair. The painters hold no state and restore the QPainter they
 * are given, so they can draw on any target.
 */
#include "editors/paint/transition_scene_painters.h"

#include <algorithm>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace orvelle {

namespace {

// Upper limit of stored scene pairs, counted per distinct width, height and pixel ratio.
constexpr std::size_t kKeptSceneSizes = 4;

// QColor(QRgb) ignores the alpha byte, so the opacity has to be set on its own.
QColor sceneColor(QRgb rgb, double opacity = 1.0) {
    QColor color(rgb);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

void paintSceneSky(QPainter& painter, const QSizeF& size, QRgb top, QRgb bottom) {
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(top));
    sky.setColorAt(1, QColor(bottom));
    painter.fillRect(QRectF(QPointF(0, 0), size), sky);
}

// A quadratic curve only goes halfway to its control point: with both ends at h and the control at
// 0.38 h, the top of the hill is at 0.69 h. Closing the path adds the straight base.
void paintSceneHill(QPainter& painter, QPointF from, QPointF control, QPointF to, QRgb color) {
    QPainterPath hill;
    hill.moveTo(from);
    hill.quadTo(control, to);
    hill.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(color));
    painter.drawPath(hill);
}

QImage drawScenePicture(const QSize& size, double devicePixelRatio, const auto& paintScene) {
    // Rounding a tiny size can give 0 pixels, and QPainter can't paint on a null image, hence the
    // minimum of 1.
    QImage image(QSize(std::max(1, qRound(size.width() * devicePixelRatio)),
                       std::max(1, qRound(size.height() * devicePixelRatio))),
                 QImage::Format_RGBA8888_Premultiplied);
    // Set before the painter is created, so that it maps logical coordinates to pixels and the
    // scenes can draw in logical size.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintScene(painter, QSizeF(size));
    return image;
}

}  // namespace

void HillsScenePainter::paint(QPainter& painter, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintSceneSky(painter, size, 0xFF7DD3FC, 0xFFE0F2FE);

    painter.setPen(Qt::NoPen);
    painter.setBrush(sceneColor(0xFFFDE68A, 0.45));
    // Both radii come from the height, so the sun stays round at any aspect ratio, while the
    // clouds below stretch with the width.
    painter.drawEllipse(QPointF(0.74 * w, 0.28 * h), 0.26 * h, 0.26 * h);
    painter.setBrush(QColor(0xFFFACC15));
    painter.drawEllipse(QPointF(0.74 * w, 0.28 * h), 0.17 * h, 0.17 * h);

    painter.setBrush(sceneColor(0xFFFFFFFF, 0.92));
    painter.drawEllipse(QPointF(0.28 * w, 0.28 * h), 0.13 * w, 0.085 * h);
    painter.drawEllipse(QPointF(0.37 * w, 0.22 * h), 0.10 * w, 0.075 * h);

    paintSceneHill(painter, {-0.1 * w, h}, {0.28 * w, 0.38 * h}, {0.68 * w, h}, 0xFF86EFAC);
    paintSceneHill(painter, {0.3 * w, h}, {0.72 * w, 0.5 * h}, {1.1 * w, h}, 0xFF16A34A);
    painter.restore();
}

void BeachScenePainter::paint(QPainter& painter, const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintSceneSky(painter, size, 0xFF93C5FD, 0xFFFEF3C7);

    QLinearGradient sea(0, 0.48 * h, 0, 0.82 * h);
    sea.setColorAt(0, QColor(0xFF22D3EE));
    sea.setColorAt(1, QColor(0xFF0E7490));
    painter.fillRect(QRectF(0, 0.48 * h, w, 0.34 * h), sea);

    // Painted over the sea: the curve passes 0.78 h in the middle, above the sea's lower end at
    // 0.82 h, and so hides that straight edge there.
    QPainterPath sand;
    sand.moveTo(0, 0.82 * h);
    sand.quadTo(0.5 * w, 0.72 * h, w, 0.86 * h);
    sand.lineTo(w, h);
    sand.lineTo(0, h);
    sand.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFFFCD34D));
    painter.drawPath(sand);

    painter.setBrush(QColor(0xFF9A3412));
    const QPointF hull[] = {{0.56 * w, 0.56 * h}, {0.82 * w, 0.56 * h}, {0.76 * w, 0.66 * h}, {0.61 * w, 0.66 * h}};
    painter.drawPolygon(hull, 4);
    painter.setBrush(QColor(0xFFFFFFFF));
    const QPointF mainSail[] = {{0.68 * w, 0.52 * h}, {0.68 * w, 0.14 * h}, {0.5 * w, 0.52 * h}};
    painter.drawPolygon(mainSail, 3);
    painter.setBrush(QColor(0xFFF1F5F9));
    const QPointF foreSail[] = {{0.72 * w, 0.52 * h}, {0.72 * w, 0.2 * h}, {0.84 * w, 0.52 * h}};
    painter.drawPolygon(foreSail, 3);

    // Angles run clockwise from the positive x axis; Qt's run the other way.
    QPen birdPen(QColor(0xFF475569), std::max(0.02 * h, 1.0));
    birdPen.setCapStyle(Qt::RoundCap);
    painter.setPen(birdPen);
    painter.setBrush(Qt::NoBrush);
    const double birdW = 0.06 * w;
    const double birdH = 0.1 * h;
    // `startTurns` counts half turns. 1.0 starts at the left end and sweeps 144° clockwise over
    // the top; 1.2 starts 36° further on and ends at the right end, so the two birds mirror each
    // other.
    const auto bird = [&](double cx, double startTurns) {
        QPainterPath arc;
        const QRectF oval(cx - birdW / 2, 0.2 * h - birdH / 2, birdW, birdH);
        // Moves to the start of the arc first; without it arcTo would join the arc to the path's
        // origin with a line.
        arc.arcMoveTo(oval, -startTurns * 180.0);
        arc.arcTo(oval, -startTurns * 180.0, -0.8 * 180.0);
        painter.drawPath(arc);
    };
    bird(0.19 * w, 1.0);
    bird(0.25 * w, 1.2);
    painter.restore();
}

// The reference points into the map, so it holds only until a later call evicts that entry; adding
// other entries doesn't move it.
const TransitionScenePictures::Scenes& TransitionScenePictures::scenesFor(const QSize& size, double devicePixelRatio) {
    const Key key{size.width(), size.height(), devicePixelRatio};
    if (const auto found = scenes_.find(key); found != scenes_.end()) {
        return found->second;
    }
    if (scenes_.size() >= kKeptSceneSizes) {
        // Drops the smallest key, not the oldest: with widths 80, 120, 160 and 200 stored, a
        // request for 240 removes 80. Evicting before the insert keeps the map at its limit.
        scenes_.erase(scenes_.begin());
    }
    ++drawRuns_;
    Scenes scenes{
        drawScenePicture(size, devicePixelRatio,
                         [](QPainter& painter, const QSizeF& area) { HillsScenePainter().paint(painter, area); }),
        drawScenePicture(size, devicePixelRatio,
                         [](QPainter& painter, const QSizeF& area) { BeachScenePainter().paint(painter, area); }),
    };
    return scenes_.emplace(key, std::move(scenes)).first->second;
}

}  // namespace orvelle
