/*
 * Turns pixels into a WCAG contrast figure. Colours become relative luminances, and those give the
 * ratio. For a whole image, a histogram of coarsened colours first picks the surface, then each
 * sufficiently common colour is rated against it.
 */
#include "support/contrast.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvelle::testing {

namespace {

double channelLuminance(int channel) {
    const double value = channel / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& colour) {
    return 0.2126 * channelLuminance(colour.red()) + 0.7152 * channelLuminance(colour.green()) +
           0.0722 * channelLuminance(colour.blue());
}

}  // namespace

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double inkContrast(const QImage& area, int fewestPixels) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < area.height(); ++y) {
        // The mask clears the low three bits of red, green and blue, so near-equal shades share a
        // count: 0xFF1B1D22 is counted as 0xFF181820.
        for (int x = 0; x < area.width(); ++x) ++counts[area.pixel(x, y) & 0xFFF8F8F8];
    }
    if (counts.empty()) return 1.0;
    // On a tie the first entry in the map wins, which is the lowest QRgb value.
    const QColor surface(std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                         })->first);
    double best = 1.0;
    for (const auto& [colour, count] : counts) {
        // The surface rates 1.0 against itself, so an area with no other common colour answers
        // 1.0.
        if (count >= fewestPixels) best = std::max(best, contrastRatio(QColor(colour), surface));
    }
    return best;
}

}  // namespace orvelle::testing
