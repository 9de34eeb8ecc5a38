#include "canvas/paint/glow_sprite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <QPaintDevice>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/device_pixel_image.h"

namespace orvelle {

namespace {

constexpr int kGlowSpriteMaxSide = 4096;
// Blurred coverage is looked up in this many steps: far finer than the 8-bit result.
constexpr int kGlowLevels = 4096;

// The premultiplied pixel for every coverage step: colour × (1 − (1 − alpha × b)^passes).
std::vector<uint32_t> glowLevels(ArgbColor color, int passes) {
    const double alpha = static_cast<double>(color >> 24) / 255.0;
    const double rgb[3] = {static_cast<double>((color >> 16) & 0xFFu), static_cast<double>((color >> 8) & 0xFFu),
                           static_cast<double>(color & 0xFFu)};
    std::vector<uint32_t> levels(kGlowLevels + 1);
    for (int i = 0; i <= kGlowLevels; ++i) {
        const double b = static_cast<double>(i) / kGlowLevels;
        const double stacked = 1.0 - std::pow(1.0 - alpha * b, passes);
        uint8_t bytes[4];
        for (int c = 0; c < 3; ++c) {
            bytes[c] = static_cast<uint8_t>(std::lround(rgb[c] * stacked));
        }
        bytes[3] = static_cast<uint8_t>(std::lround(255.0 * stacked));
        uint32_t pixel = 0;
        std::memcpy(&pixel, bytes, 4);
        levels[static_cast<size_t>(i)] = pixel;
    }
    return levels;
}

// The levels of the last few colours and pass counts: a glow that changes only its sigma (a breathing
// glow) makes many sprites in one colour, each needing the same 4,097 powers.
const std::vector<uint32_t>& cachedGlowLevels(ArgbColor color, int passes) {
    struct Kept {
        ArgbColor color;
        int passes;
        std::vector<uint32_t> levels;
    };
    thread_local std::vector<Kept> kept;
    for (const Kept& entry : kept) {
        if (entry.color == color && entry.passes == passes) {
            return entry.levels;
        }
    }
    if (kept.size() >= 8) {
        kept.erase(kept.begin());
    }
    kept.push_back({color, passes, glowLevels(color, passes)});
    return kept.back().levels;
}

// Clamped as an integer, without branches: at a glow's edge the values cross 0 and 1 too often to
// predict, and this runs once per sprite pixel. The value is a blur of coverage, always finite.
int levelOf(float value) {
    return std::clamp(static_cast<int>(value * kGlowLevels + 0.5f), 0, kGlowLevels);
}

}  // namespace

namespace {

bool finiteBounds(const QRectF& bounds) {
    return bounds.isValid() && std::isfinite(bounds.left()) && std::isfinite(bounds.right()) &&
           std::isfinite(bounds.top()) && std::isfinite(bounds.bottom());
}

// The device pixels a glow of these bounds is made over: the bounds grown by the blur's reach, cut
// to twice the reach past what is visible (a shape far past it adds nothing its near part does not).
// Empty when the glow cannot be seen.
QRect glowSpriteArea(const QRectF& bounds, double sigma, const QRect& visible) {
    const int margin = blurMarginForSigma(sigma) + 1;
    const QRectF grown = bounds.adjusted(-margin, -margin, margin, margin);
    const QRectF limit = QRectF(visible).adjusted(-2.0 * margin, -2.0 * margin, 2.0 * margin, 2.0 * margin);
    if (!grown.intersects(limit)) {
        return QRect();
    }
    return grown.intersected(limit).toAlignedRect();
}

GlowSprite makeGlowSpriteOver(QRect area, double sigma, ArgbColor color, int passes, const QRect& visible,
                              const std::function<void(QPainter&)>& drawCoverage);

}  // namespace

GlowSprite makeGlowSprite(const QRectF& bounds, double sigma, ArgbColor color, int passes, const QRect& visible,
                          const std::function<void(QPainter&)>& drawCoverage) {
    if (!std::isfinite(sigma) || sigma <= 0.0 || !finiteBounds(bounds)) {
        return GlowSprite();
    }
    return makeGlowSpriteOver(glowSpriteArea(bounds, sigma, visible), sigma, color, passes, visible, drawCoverage);
}

GlowSprite makeGlowSpriteOnGrid(const QRectF& bounds, const QRectF& gridBounds, double sigma, ArgbColor color,
                                int passes, const QRect& visible, const std::function<void(QPainter&)>& drawCoverage) {
    if (!std::isfinite(sigma) || sigma <= 0.0 || !finiteBounds(bounds) || !finiteBounds(gridBounds)) {
        return GlowSprite();
    }
    const QRect grid = glowSpriteArea(gridBounds, sigma, visible);
    const QRect own = glowSpriteArea(bounds, sigma, visible) & grid;
    if (own.isEmpty()) {
        return GlowSprite();
    }
    // Whole cells of the grid's reduction, counted from the grid's corner, cut to the grid's cells.
    const int factor = blurReductionFor(sigma);
    const auto cellsFrom = [&](int pixel, int origin) {
        return static_cast<int>(std::floor(static_cast<double>(pixel - origin) / factor));
    };
    const auto cellsTo = [&](int pixelPast, int origin) {
        return static_cast<int>(std::ceil(static_cast<double>(pixelPast - origin) / factor));
    };
    const int columns = (grid.width() + factor - 1) / factor;
    const int rows = (grid.height() + factor - 1) / factor;
    const int left = std::max(0, cellsFrom(own.left(), grid.left()));
    const int top = std::max(0, cellsFrom(own.top(), grid.top()));
    const int right = std::min(columns, cellsTo(own.right() + 1, grid.left()));
    const int bottom = std::min(rows, cellsTo(own.bottom() + 1, grid.top()));
    if (right <= left || bottom <= top) {
        return GlowSprite();
    }
    const QRect area(grid.left() + left * factor, grid.top() + top * factor, (right - left) * factor,
                     (bottom - top) * factor);
    // The grid's last cells may reach past its pixels: the pixels made are the grid's own, and the
    // cells stay the grid's (the cut leaves the corner, and each side's count of cells, as they are).
    return makeGlowSpriteOver(area.intersected(grid), sigma, color, passes, visible, drawCoverage);
}

namespace {

GlowSprite makeGlowSpriteOver(QRect area, double sigma, ArgbColor color, int passes, const QRect& visible,
                              const std::function<void(QPainter&)>& drawCoverage) {
    GlowSprite sprite;
    if (area.isEmpty()) {
        return sprite;
    }
    const int factor = blurReductionFor(sigma);
    const int w = (area.width() + factor - 1) / factor;
    const int h = (area.height() + factor - 1) / factor;
    if (static_cast<double>(w) * h > kGlowSpriteMaxSide * static_cast<double>(kGlowSpriteMaxSide)) {
        return sprite;
    }
    const QRect shown = area & visible;
    if (shown.isEmpty()) {
        return sprite;
    }

    QImage coverage(w, h, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(QTransform::fromTranslate(-area.left(), -area.top()) *
                             QTransform::fromScale(1.0 / factor, 1.0 / factor));
        drawCoverage(painter);
    }
    std::vector<float> field(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = coverage.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            field[static_cast<size_t>(y) * w + x] = line[x] / 255.0f;
        }
    }
    blurCoverage(field, w, h, sigma / factor);

    const std::vector<uint32_t>& levels = cachedGlowLevels(color, std::max(passes, 1));
    sprite.image = makeCanvasImage(shown.width(), shown.height());
    sprite.origin = shown.topLeft();
    // The reduced field with a border of zeros: the bilinear return below needs no edge tests.
    const int paddedWidth = w + 2;
    std::vector<float> padded(static_cast<size_t>(paddedWidth) * static_cast<size_t>(h + 2), 0.0f);
    for (int y = 0; y < h; ++y) {
        std::copy_n(field.data() + static_cast<size_t>(y) * w, w,
                    padded.data() + static_cast<size_t>(y + 1) * paddedWidth + 1);
    }
    std::vector<float> row(static_cast<size_t>(paddedWidth));
    const int offsetX = shown.left() - area.left();
    const int offsetY = shown.top() - area.top();
    // Each column's two samples and its weight, the same on every row.
    std::vector<int> columnStart(static_cast<size_t>(shown.width()));
    std::vector<float> columnWeight(static_cast<size_t>(shown.width()));
    for (int x = offsetX; x < offsetX + shown.width(); ++x) {
        const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(factor) + 0.5f;
        const int x0 = std::clamp(static_cast<int>(u), 0, w);
        columnStart[static_cast<size_t>(x - offsetX)] = x0;
        columnWeight[static_cast<size_t>(x - offsetX)] = std::clamp(u - static_cast<float>(x0), 0.0f, 1.0f);
    }
    struct ColumnRun {
        int from;
        int to;
        int start;
    };
    std::vector<ColumnRun> runs;
    for (int i = 0; i < shown.width(); ++i) {
        const int x0 = columnStart[static_cast<size_t>(i)];
        if (runs.empty() || runs.back().start != x0) {
            runs.push_back({i, i + 1, x0});
        } else {
            runs.back().to = i + 1;
        }
    }
    const uint32_t* levelPixels = levels.data();
    for (int y = offsetY; y < offsetY + shown.height(); ++y) {
        auto* out = reinterpret_cast<uint32_t*>(sprite.image.scanLine(y - offsetY));
        // Sample centres sit in the middle of their blocks; +1 for the border.
        const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(factor) + 0.5f;
        const int y0 = std::clamp(static_cast<int>(v), 0, h);
        const float fy = std::clamp(v - static_cast<float>(y0), 0.0f, 1.0f);
        const float* upper = padded.data() + static_cast<size_t>(y0) * paddedWidth;
        const float* lower = upper + paddedWidth;
        for (int x = 0; x < paddedWidth; ++x) {
            row[static_cast<size_t>(x)] = upper[x] + (lower[x] - upper[x]) * fy;
        }
        const float* rowValues = row.data();
        // The pixels between two cells' centres share their pair: each run is looked at once, and
        // past the glow (an empty pair) filled without a lookup.
        for (const ColumnRun& run : runs) {
            const float a0 = rowValues[run.start];
            const float rise = rowValues[run.start + 1] - a0;
            if (a0 == 0.0f && rise == 0.0f) {
                std::fill(out + run.from, out + run.to, levelPixels[0]);
                continue;
            }
            for (int i = run.from; i < run.to; ++i) {
                out[i] = levelPixels[levelOf(a0 + rise * columnWeight[static_cast<size_t>(i)])];
            }
        }
    }
    return sprite;
}

}  // namespace

void drawGlowSprite(QPainter& painter, const QPoint& pixel, const GlowSprite& sprite) {
    if (sprite.image.isNull()) {
        return;
    }
    drawImageAtDevicePixel(painter, pixel + sprite.origin, sprite.image);
}

}  // namespace orvelle
