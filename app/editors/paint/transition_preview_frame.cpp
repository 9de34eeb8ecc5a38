/*
 * Composes a still of a transition by drawing two ready-made scenes with an opacity, an offset or
 * a clip worked out from the progress. The scenes come from the shared picture store, so painting
 * a frame costs little more than two image draws. The painter's state is saved around the whole
 * composition, because the cases leave opacity changed.
 */
#include "editors/paint/transition_preview_frame.h"

#include <cmath>
#include <numbers>

#include <QPainter>

#include "core/clamp.h"

namespace orvelle {

namespace {

// Sets the painter's opacity outright and leaves it set, so a fill that follows must set its own.
// A scene at zero opacity is skipped.
void drawSceneAt(QPainter& painter, const QImage& scene, double x, double opacity) {
    if (opacity <= 0.0) {
        return;
    }
    painter.setOpacity(std::min(opacity, 1.0));
    painter.drawImage(QPointF(x, 0), scene);
}

}  // namespace

void TransitionPreviewFrame::paint(QPainter& painter, TransitionScenePictures& pictures) const {
    const QSize pixelSize = size_.toSize();
    if (pixelSize.isEmpty()) {
        return;
    }
    const double p = clampDouble(progress_, 0.0, 1.0);
    const double w = size_.width();
    const QRectF area(QPointF(0, 0), size_);
    const auto& scenes = pictures.scenesFor(pixelSize, painter.device()->devicePixelRatioF());
    const QImage& hills = scenes.hills;
    const QImage& beach = scenes.beach;

    painter.save();
    switch (kind_) {
        case TimelineTransitionKind::crossDissolve:
            drawSceneAt(painter, beach, 0, 1.0);
            // The incoming scene lies underneath at full opacity, so fading only the top one gives
            // a clean mix: at p = 0.25 the result is 75 % hills and 25 % beach.
            drawSceneAt(painter, hills, 0, 1.0 - p);
            break;
        case TimelineTransitionKind::dipToBlack:
        case TimelineTransitionKind::dipToWhite:
            painter.fillRect(area, kind_ == TimelineTransitionKind::dipToBlack ? Qt::black : Qt::white);
            // The scenes never overlap. At p = 0.25 the hills are at 0.5 and the beach at 0; at p
            // = 0.5 both are 0 and only the fill shows.
            drawSceneAt(painter, hills, 0, clampDouble(1.0 - 2.0 * p, 0.0, 1.0));
            drawSceneAt(painter, beach, 0, clampDouble(2.0 * p - 1.0, 0.0, 1.0));
            break;
        case TimelineTransitionKind::additiveDissolve:
            painter.fillRect(area, Qt::black);
            drawSceneAt(painter, beach, 0, p);
            drawSceneAt(painter, hills, 0, 1.0 - p);
            painter.setOpacity(0.5 * std::sin(std::numbers::pi * p));
            painter.fillRect(area, Qt::white);
            break;
        case TimelineTransitionKind::wipe: {
            drawSceneAt(painter, hills, 0, 1.0);
            // The strip grows leftwards from the right edge: for w = 200 and p = 0.25 the edge is
            // at 150 and the beach covers 150 to 200.
            const double edge = w - p * w;
            painter.save();
            painter.setClipRect(QRectF(edge, 0, p * w, size_.height()), Qt::IntersectClip);
            drawSceneAt(painter, beach, 0, 1.0);
            painter.restore();
            // Drawn after the clip is restored, since half of the 2 px line lies left of the edge;
            // left out near both ends, where a scene fills the frame.
            if (p > 0.01 && p < 0.99) {
                painter.setOpacity(0.55);
                painter.fillRect(QRectF(edge - 1, 0, 2, size_.height()), Qt::white);
            }
            break;
        }
        case TimelineTransitionKind::push:
            drawSceneAt(painter, hills, -p * w, 1.0);
            drawSceneAt(painter, beach, (1.0 - p) * w, 1.0);
            break;
        case TimelineTransitionKind::fadeIn:
            painter.fillRect(area, Qt::black);
            drawSceneAt(painter, beach, 0, p);
            break;
        case TimelineTransitionKind::fadeOut:
            painter.fillRect(area, Qt::black);
            drawSceneAt(painter, hills, 0, 1.0 - p);
            break;
    }
    painter.restore();
}

}  // namespace orvelle
