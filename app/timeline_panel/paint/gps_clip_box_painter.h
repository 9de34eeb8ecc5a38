#pragma once

#include <QRectF>
#include <QString>

class QPainter;

// A GPS staging clip on its row: a green (attached to video) or teal (unmatched) gradient box
// with a status icon, the GPS name and its points and length as room allows, and, while
// selected and wide enough, two near-white trim handles.

namespace orvelle {

class GpsClipBoxPainter {
public:
    static constexpr double kTrimHandleWidthPx = 18.0;
    static constexpr double kPaddingPx = 9.0;
    // Content widths from which the icon and the detail text show.
    static constexpr double kIconMinimumContentPx = 44.0;
    static constexpr double kInfoMinimumContentPx = 150.0;
    // The handles show on selected clips at least this wide on screen.
    static constexpr double kHandlesMinimumSpanPx = 32.0;

    struct Clip {
        QString name;
        QString info;
        bool attached = false;
        bool selected = false;
        // duration × zoom.
        double spanPx = 0.0;
    };

    static bool showsHandles(const Clip& clip) { return clip.selected && clip.spanPx >= kHandlesMinimumSpanPx; }
    static bool showsIcon(const QRectF& box) { return box.width() - 2.0 * kPaddingPx >= kIconMinimumContentPx; }
    static bool showsInfo(const QRectF& box) { return box.width() - 2.0 * kPaddingPx >= kInfoMinimumContentPx; }
    static QRectF startHandleRect(const QRectF& box);
    static QRectF endHandleRect(const QRectF& box);

    // From the box's kept picture (the box on whole pixels).
    void paint(QPainter& painter, const QRectF& box, const Clip& clip) const;

private:
    void paintDirect(QPainter& painter, const QRectF& box, const Clip& clip) const;
};

}  // namespace orvelle
