#pragma once

#include <QMarginsF>
#include <QColor>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QPainter;

namespace orvelle {

// Pictures of clip boxes, each drawn once per look and size and then copied: a view paints the
// same few looks again at every repaint, scroll and zoom step, and an anti-aliased rounded box
// with its laid-out label costs many times the copy of its pixels. The box lands on whole pixels
// (its edges rounded), as a picture is copied pixel for pixel. UI thread only.
class ClipBoxPictures {
public:
    using Paint = std::function<void(QPainter&, const QRectF& box)>;

    // Paints the box: `look` names everything `paint` draws besides the box's size (two calls with
    // the same look and size draw the same pixels); `reach` is how far the drawing goes past the
    // box (a glow). A wide box is kept in columns, of which only those in view are drawn; a
    // painter that scales or turns paints the box directly.
    // `plainUnder`: the one colour the box lies on, when it is known; the picture is then drawn
    // over it and copied as opaque pixels, which costs a plain copy instead of a blend.
    static void draw(QPainter& painter, const QRectF& box, const QString& look, const Paint& paint,
                     QMarginsF reach = {}, std::optional<QRgb> plainUnder = std::nullopt);

    // The box as a picture places it: its edges on whole pixels of the painter's device.
    static QRectF snapped(const QPainter& painter, const QRectF& box);

    // How many pictures were drawn (not copied) so far: a test's view of the reuse.
    static int64_t drawnPictures();

    // Boxes up to this wide are one picture; wider ones are columns of the width after it.
    static constexpr double kMaxPictureWidthPx = 720.0;
    static constexpr double kPictureColumnWidthPx = 512.0;
};

}  // namespace orvelle
