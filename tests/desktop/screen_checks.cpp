/*
 * Turns screenshots into single numbers or a small record that desktop tests can compare with a
 * threshold. Each check walks the pixels, some on a coarse grid for speed, and divides a tally by
 * the number of pixels visited, so results do not depend on picture size. Colour counting and the
 * contrast reading first round channels down, so that near-equal shades fall together. Nothing is
 * kept between calls.
 */
#include "desktop/screen_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace orvelle::testing {

namespace {

// Integer division drops the remainder: with step 8 a channel of 203 becomes 200 and 255 becomes
// 248. The step must not be zero, and alpha comes out opaque.
QRgb quantised(QRgb pixel, int step) {
    return qRgb(qRed(pixel) / step * step, qGreen(pixel) / step * step, qBlue(pixel) / step * step);
}

}  // namespace

double regionShare(const QImage& shot, const QRect& region, const std::function<bool(const QColor&)>& counts) {
    const QRect inside = region & shot.rect();
    if (inside.isEmpty()) return 0.0;
    qint64 counted = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) counted += counts(shot.pixelColor(x, y)) ? 1 : 0;
    }
    // Divided by the clipped area, so a region half off the picture is judged on its visible half
    // alone.
    return double(counted) / (double(inside.width()) * inside.height());
}

double shareNear(const QImage& shot, const QRect& region, const QColor& colour, int tolerance) {
    return regionShare(shot, region, [&](const QColor& pixel) { return colourDistance(pixel, colour) < tolerance; });
}

int distinctColours(const QImage& shot, int step) {
    std::set<QRgb> seen;
    for (int y = 0; y < shot.height() && seen.size() < 64; y += 3) {
        for (int x = 0; x < shot.width() && seen.size() < 64; x += 3) {
            seen.insert(quantised(shot.pixel(x, y), step));
        }
    }
    return int(seen.size());
}

double darkShare(const QImage& shot) {
    qint64 dark = 0;
    qint64 count = 0;
    for (int y = 0; y < shot.height(); y += 4) {
        for (int x = 0; x < shot.width(); x += 4) {
            dark += qGray(shot.pixel(x, y)) < 48 ? 1 : 0;
            ++count;
        }
    }
    return count ? double(dark) / double(count) : 0.0;
}

double changedShare(const QImage& before, const QImage& after) {
    // Pictures that cannot be compared count as wholly changed.
    if (before.size() != after.size() || before.isNull()) return 1.0;
    qint64 changed = 0;
    qint64 count = 0;
    for (int y = 0; y < before.height(); y += 2) {
        for (int x = 0; x < before.width(); x += 2) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            const int difference = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                   std::abs(qBlue(a) - qBlue(b));
            // The three channel differences are summed: 8 on each gives 24 and is ignored, 9 on
            // each gives 27 and counts.
            changed += difference > 24 ? 1 : 0;
            ++count;
        }
    }
    return count ? double(changed) / double(count) : 0.0;
}

// The region is not clipped here, so it must lie inside both pictures.
double meanDifference(const QImage& a, const QImage& b, const QRect& region) {
    double sum = 0;
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); y += 2) {
        for (int x = region.left(); x <= region.right(); x += 2) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))) / 3.0;
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

ContrastRow textContrastOf(const QString& dialog, const QImage& shot) {
    ContrastRow row{dialog, {}, {}, 1.0};
    // A picture 300 high is read down to row 199.
    const int labelsBottom = std::max(1, shot.height() * 2 / 3);
    std::map<QRgb, int> counts;
    for (int y = 0; y < labelsBottom; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            ++counts[quantised(shot.pixel(x, y), 8)];
        }
    }
    if (counts.empty()) return row;
    const auto commonest =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    row.background = QColor(commonest->first);
    // Starting from the background at ratio 1.0 means a dialog with no qualifying ink reports no
    // contrast.
    row.text = row.background;
    for (const auto& [colour, count] : counts) {
        if (count < 40) continue;
        const double ratio = contrastRatio(QColor(colour), row.background);
        if (ratio > row.ratio) {
            row.ratio = ratio;
            row.text = QColor(colour);
        }
    }
    return row;
}

}  // namespace orvelle::testing
