#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// The video clip box of the timeline and the pieces other rows share: the box decoration, the
// placeholder the body shows until it has frames, and the trim handle's look.

namespace orvelle {

// A rounded box's fill and border.
struct ClipBoxDecoration {
    QColor fill;
    QColor border;
    double borderWidth = 1.0;
    double radius = 6.0;
};

// Blue at 0.55 with a 2 px cyan border when selected, else blue at 0.32 with a 1 px slate border.
ClipBoxDecoration videoClipBoxDecoration(bool selected);
// The decoration with only its fill replaced.
ClipBoxDecoration decorationWithColor(ClipBoxDecoration decoration, QColor fill);
void paintClipBoxDecoration(QPainter& painter, const QRectF& box, const ClipBoxDecoration& decoration);

// A clip without frames to show: a diagonal gradient from a colour picked by the seed text (the
// same seed, the same colour) to near-black, crossed by a faint zigzag.
class VideoThumbnailPlaceholderPainter {
public:
    explicit VideoThumbnailPlaceholderPainter(QString seed) : seed_(std::move(seed)) {}

    // The colour for the seed, from a fixed list of five.
    static QColor seedColour(const QString& seed);
    void paint(QPainter& painter, const QRectF& area) const;

private:
    QString seed_;
};

// The trim handle every clip kind draws at its ends: the handle area tinted black at 12 %, with a
// 2 × 14 px grip bar in the handle colour at 90 %, 2 px in from the edge it sits on. Its drag is
// the view's press dispatch; a cancelled drag ends like a release.
class OverlayTrimHandle {
public:
    enum class Edge { start, end };
    OverlayTrimHandle(Edge edge, QColor colour) : edge_(edge), colour_(colour) {}
    void paint(QPainter& painter, const QRectF& handle) const;

private:
    Edge edge_;
    QColor colour_;
};

// A clip's close button: a light cross on a dark disc filling `button`.
void paintClipCloseButton(QPainter& painter, const QRectF& button);

// One video clip box: the decoration, the body with 2 px padding (20 px on the right while
// selected, room for the close button), the two 10 px trim handles and, while selected and wide
// enough, the close button.
class VideoClipBoxPainter {
public:
    static constexpr double kTrimHandleWidthPx = 10.0;
    static constexpr double kCloseButtonSizePx = 14.0;
    static constexpr double kCloseButtonTopPx = 5.0;
    static constexpr double kCloseButtonRightPx = 10.0;
    // The close button shows only on clips at least this wide on screen.
    static constexpr double kCloseButtonMinimumSpanPx = 28.0;

    struct Clip {
        QString label;
        bool selected = false;
        // duration × zoom: whether the close button fits.
        double spanPx = 0.0;
        // Fills the body (the clip's filmstrip); empty: the placeholder of the label.
        std::function<void(QPainter&, const QRectF& body)> paintBody;
    };

    static bool showsCloseButton(const Clip& clip) { return clip.selected && clip.spanPx >= kCloseButtonMinimumSpanPx; }
    static QRectF bodyRect(const QRectF& box, bool selected);
    static QRectF startHandleRect(const QRectF& box);
    static QRectF endHandleRect(const QRectF& box);
    static QRectF closeButtonRect(const QRectF& box);

    // The decoration and handles from their kept pictures (the box on whole pixels); the body
    // too when it is the placeholder.
    void paint(QPainter& painter, const QRectF& box, const Clip& clip) const;

private:
    static void paintDecoration(QPainter& painter, const QRectF& box, bool selected);
    static void paintBody(QPainter& painter, const QRectF& box, const Clip& clip);
    static void paintHandles(QPainter& painter, const QRectF& box, const Clip& clip);
};

// What releasing a video move would do, in a small dark cyan pill 118 px wide.
class VideoMoveOutcomePillPainter {
public:
    static constexpr double kWidthPx = 118.0;
    static QRectF pillRect(QPointF topLeft);
    void paint(QPainter& painter, QPointF topLeft, const QString& label) const;
};

}  // namespace orvelle
