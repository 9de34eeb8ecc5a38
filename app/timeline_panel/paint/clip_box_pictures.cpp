/*
 * Turns a paint callback into kept images: a box is moved onto whole pixels, its key is put
 * together from the look, the size and the painter's state, and a missing picture is drawn once
 * into an image that later calls copy. The calls share one store of images and a running byte
 * count, with no lock around either. A painter that scales or turns, or has no device, goes past
 * the store and runs the callback itself.
 */
#include "timeline_panel/paint/clip_box_pictures.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace orvelle {

namespace {

// Enough for every look of a few screens of boxes; all are dropped at once when full (the view
// draws again what it needs at its next paint).
constexpr int64_t kPictureBudgetBytes = 48LL * 1024 * 1024;

struct PictureStore {
    QHash<QString, QImage> pictures;
    // Has to stay the sum of sizeInBytes over the held pictures: the budget test reads it and
    // never recounts the hash.
    int64_t bytes = 0;
    int64_t drawn = 0;
};

PictureStore& store() {
    static PictureStore pictures;
    return pictures;
}

bool translatesOnly(const QPainter& painter) {
    // Transform types are ordered by complexity, so this admits identity and translation, under
    // which copied pixels keep their size.
    return painter.worldTransform().type() <= QTransform::TxTranslate;
}

}  // namespace

QRectF ClipBoxPictures::snapped(const QPainter& painter, const QRectF& box) {
    if (!translatesOnly(painter)) return box;
    const QTransform& world = painter.worldTransform();
    // Rounds where the edge lands after the translation, then takes the translation off again:
    // left 10.4 with dx 0.3 lands at 10.7, is rounded to 11 and comes back as 10.7.
    const double left = std::round(box.left() + world.dx()) - world.dx();
    const double top = std::round(box.top() + world.dy()) - world.dy();
    const double width = std::max(1.0, std::round(box.width()));
    const double height = std::max(1.0, std::round(box.height()));
    return {left, top, width, height};
}

int64_t ClipBoxPictures::drawnPictures() {
    return store().drawn;
}

void ClipBoxPictures::draw(QPainter& painter, const QRectF& box, const QString& look, const Paint& paint,
                           QMarginsF reach, std::optional<QRgb> plainUnder) {
    if (!translatesOnly(painter) || !painter.device() || box.isEmpty()) {
        paint(painter, box);
        return;
    }
    const QRectF placed = snapped(painter, box);
    const QMargins margins(static_cast<int>(std::ceil(reach.left())), static_cast<int>(std::ceil(reach.top())),
                           static_cast<int>(std::ceil(reach.right())), static_cast<int>(std::ceil(reach.bottom())));
    // A wide box is kept in columns, and only the columns in view are drawn: a long clip zoomed
    // in is millions of pixels wide.
    const double width = placed.width();
    // A width of 720 is one picture, 721 is two columns and 1300 is three, the last of them 276 px
    // wide.
    const int64_t columns =
        width <= kMaxPictureWidthPx ? 1 : static_cast<int64_t>(std::ceil(width / kPictureColumnWidthPx));
    int64_t first = 0;
    int64_t last = columns - 1;
    if (columns > 1) {
        const QRectF device(0.0, 0.0, painter.device()->width(), painter.device()->height());
        const QRectF visible =
            painter.hasClipping() ? painter.clipBoundingRect() : painter.worldTransform().inverted().mapRect(device);
        const auto columnAt = [&](double x) {
            return std::clamp<int64_t>(static_cast<int64_t>(std::floor((x - placed.left()) / kPictureColumnWidthPx)), 0,
                                       columns - 1);
        };
        // With no reach, a view from 600 to 900 px into the box needs column 1 alone. A box wholly
        // out of view still gives one column, as both ends are clamped.
        first = columnAt(visible.left() - margins.left());
        last = columnAt(visible.right() + margins.right());
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The painter's own state that reaches the drawing: its opacity, font and hints.
    const QString under = plainUnder ? QStringLiteral("|on%1").arg(*plainUnder) : QString();
    // Whole numbers only: the size is on whole pixels, and the ratio and opacity are told apart
    // in thousandths (formatting a double costs more than the rest of the key).
    const QString shared = look + under + QLatin1Char('\x1f') + QString::number(static_cast<qint64>(width)) +
                           QLatin1Char('x') + QString::number(static_cast<qint64>(placed.height())) +
                           QLatin1Char('@') + QString::number(std::llround(ratio * 1000.0)) + QLatin1Char('\x1f') +
                           QString::number(std::llround(painter.opacity() * 1000.0)) + QLatin1Char('\x1f') +
                           QString::number(qHash(painter.font())) + QLatin1Char('\x1f') +
                           QString::number(static_cast<int>(painter.renderHints()));
    PictureStore& pictures = store();
    for (int64_t column = first; column <= last; ++column) {
        const double columnLeft = static_cast<double>(column) * kPictureColumnWidthPx;
        // A single picture may be wider than a column: a 600 px box must not be cut at 512.
        const double columnRight = columns == 1 ? width : std::min(width, columnLeft + kPictureColumnWidthPx);
        // Inner edges get no reach because the columns abut there.
        const int leftReach = column == 0 ? margins.left() : 0;
        const int rightReach = column == columns - 1 ? margins.right() : 0;
        const QSize size(static_cast<int>(columnRight - columnLeft) + leftReach + rightReach,
                         static_cast<int>(placed.height()) + margins.top() + margins.bottom());
        // The reach is not part of the key, so a caller's reach must follow from its look.
        const QString key = columns == 1 ? shared : shared + QStringLiteral("#") + QString::number(column);
        auto found = pictures.pictures.constFind(key);
        if (found == pictures.pictures.cend()) {
            QImage picture(size * ratio, plainUnder ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(ratio);
            picture.fill(plainUnder ? QColor::fromRgb(*plainUnder) : QColor(Qt::transparent));
            {
                QPainter layer(&picture);
                layer.setRenderHints(painter.renderHints());
                layer.setFont(painter.font());
                layer.setOpacity(painter.opacity());
                layer.setClipRect(QRect(QPoint(0, 0), size));
                // Each column is handed the whole box, shifted: for column 1 it starts at -512 and
                // the clip keeps that column's part, so gradients and labels run on across the
                // seams.
                paint(layer, QRectF(leftReach - columnLeft, margins.top(), width, placed.height()));
            }
            const int64_t cost = picture.sizeInBytes();
            // Emptying the store before the insert keeps the new picture in it, and columns from
            // earlier rounds of this loop have been copied already. The clear ends old iterators,
            // so `found` is set anew below.
            if (pictures.bytes + cost > kPictureBudgetBytes) {
                pictures.pictures.clear();
                pictures.bytes = 0;
            }
            pictures.bytes += cost;
            ++pictures.drawn;
            found = pictures.pictures.insert(key, std::move(picture));
        }
        painter.save();
        // The picture carries the painter's opacity already.
        painter.setOpacity(1.0);
        painter.drawImage(QPointF(placed.left() + columnLeft - leftReach, placed.top() - margins.top()), *found);
        painter.restore();
    }
}

}  // namespace orvelle
