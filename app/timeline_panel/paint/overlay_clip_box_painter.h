#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include "overlays/model/overlay_catalog.h"

class QPainter;

// One overlay clip in its row: fill and border from its category colour and its state, the
// active bar and glow, the swatch and label of its body, the trim handles and the close button.

namespace orvelle {

// The colour of a category: maps teal, aviation cyan, dirtbike orange, car track yellow, 4x4
// green, snowboarding light violet, text light pink.
QColor overlayCategoryColour(OverlayCategoryId category);

struct OverlayClipState {
    // The row is shown and the playhead lies within the clip.
    bool active = false;
    bool selected = false;
    // Deleting the selected video clip would take this clip along.
    bool doomed = false;
    // The clip's row is hidden.
    bool hidden = false;
};

struct OverlayClipLook {
    QColor fill;
    QColor border;
    double borderWidth = 1.0;
    // The whole clip is drawn at this opacity (hidden rows fade to 0.56).
    double opacity = 1.0;
    bool activeBar = false;
    QColor handleColour;
};

OverlayClipLook overlayClipLook(OverlayCategoryId category, const OverlayClipState& state);

class OverlayClipBoxPainter {
public:
    static constexpr double kTrimHandleWidthPx = 18.0;
    static constexpr double kCloseButtonSizePx = 14.0;
    static constexpr double kCloseButtonTopPx = 4.0;
    static constexpr double kCloseButtonRightPx = 22.0;
    static constexpr double kCloseButtonMinimumInnerWidthPx = 28.0;
    static constexpr double kSwatchWidthPx = 24.0;
    static constexpr double kSwatchHeightPx = 18.0;

    struct Clip {
        OverlayCategoryId category = OverlayCategoryId::aviation;
        OverlayClipState state;
        QString label;
        // The catalogue swatch drawn at the swatch box's size; null: none.
        const QImage* swatch = nullptr;
    };

    static bool showsCloseButton(const QRectF& box, const OverlayClipState& state);
    static QRectF startHandleRect(const QRectF& box);
    static QRectF endHandleRect(const QRectF& box);
    static QRectF closeButtonRect(const QRectF& box);
    // The body's content area: the box less 13 px each side (38 px on the right with the close
    // button).
    static QRectF bodyContentRect(const QRectF& box, const OverlayClipState& state);

    // From the box's kept picture (the box on whole pixels).
    void paint(QPainter& painter, const QRectF& box, const Clip& clip) const;

private:
    void paintDirect(QPainter& painter, const QRectF& box, const Clip& clip) const;
};

}  // namespace orvelle
