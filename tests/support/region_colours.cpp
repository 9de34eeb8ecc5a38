/*
 * Scans screenshots pixel by pixel within a region. Each scan first clips the region to the
 * picture, so no pixel outside is read and a region wholly outside finds nothing. `firstInkRow`
 * takes its ground colour from `commonestColour` and measures against it with `colourDistance`.
 */
#include "support/region_colours.h"

#include <QHash>

#include <cstdlib>

namespace orvelle::testing {

int colourDistance(const QColor& first, const QColor& second) {
    return std::abs(first.red() - second.red()) + std::abs(first.green() - second.green()) +
           std::abs(first.blue() - second.blue());
}

QRgb commonestColour(const QImage& shot, const QRect& region) {
    QHash<QRgb, int> counts;
    const QRect inside = region & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[shot.pixel(x, y) & 0xFFFFFF];
    }
    QRgb best = 0;
    int most = -1;
    // Hash order is not fixed, so which of two equally common colours wins isn't either; with no
    // pixels the answer stays 0, black.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    }
    return best;
}

int firstInkRow(const QImage& shot, const QRect& region, int distance) {
    const QRect inside = region & shot.rect();
    const QColor ground(commonestColour(shot, inside));
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (colourDistance(QColor(shot.pixel(x, y) & 0xFFFFFF), ground) > distance) return y;
        }
    }
    return -1;
}

QRect boundsWhere(const QImage& shot, const QRect& region, const std::function<bool(const QColor&)>& counts) {
    QRect bounds;
    const QRect inside = region & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // `pixelColor` keeps alpha, unlike the two scans above.
            if (counts(shot.pixelColor(x, y))) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

}  // namespace orvelle::testing
