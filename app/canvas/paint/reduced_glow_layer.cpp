#include "canvas/paint/reduced_glow_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"

namespace orvelle {

namespace {

constexpr int kReducedGlowMaxCells = 4096 * 4096;
// Blurred coverage is turned into alpha in this many steps: far finer than the 8-bit result.
constexpr int kReducedGlowSteps = 4096;

// 1 − (1 − alpha × b)^passes for every step of b, kept for the last few alphas and pass counts.
const std::vector<float>& stackedGlowAlphas(int alphaByte, int passes) {
    struct Kept {
        int alphaByte;
        int passes;
        std::vector<float> values;
    };
    thread_local std::vector<Kept> kept;
    for (const Kept& entry : kept) {
        if (entry.alphaByte == alphaByte && entry.passes == passes) {
            return entry.values;
        }
    }
    if (kept.size() >= 8) {
        kept.erase(kept.begin());
    }
    std::vector<float> values(kReducedGlowSteps + 1);
    const double alpha = alphaByte / 255.0;
    for (int i = 0; i <= kReducedGlowSteps; ++i) {
        values[static_cast<size_t>(i)] =
            static_cast<float>(1.0 - std::pow(1.0 - alpha * i / kReducedGlowSteps, passes));
    }
    kept.push_back({alphaByte, passes, std::move(values)});
    return kept.back().values;
}

std::vector<std::vector<float>>& reducedGlowSpareStores() {
    thread_local std::vector<std::vector<float>> spare;
    return spare;
}

int reducedGlowStep(float value) {
    return std::clamp(static_cast<int>(value * kReducedGlowSteps + 0.5f), 0, kReducedGlowSteps);
}

// The largest power of two at or below blurReductionFor(sigma): glows of nearby sigmas share a grid,
// and each keeps at least the reduced sigma blurReductionFor leaves it.
int reducedGlowFactor(double sigma) {
    const int most = blurReductionFor(sigma);
    int factor = 1;
    while (factor * 2 <= most && factor < (1 << 20)) {
        factor *= 2;
    }
    return factor;
}

int floorDiv(int value, int by) {
    return static_cast<int>(std::floor(static_cast<double>(value) / by));
}

// Where a cell of a grid of `factor`, relative to its first cell `first`, samples a position given
// in cells of a grid of `finer` about its own first cell: centres line up in device pixels.
struct ReducedGlowSample {
    int index;
    float weight;
};

ReducedGlowSample reducedGlowSampleAt(double devicePixelCentre, int factor, int first, int count) {
    const double u = devicePixelCentre / factor - 0.5 - first;
    const int at = std::clamp(static_cast<int>(std::floor(u)), 0, std::max(count - 2, 0));
    return {at, static_cast<float>(std::clamp(u - at, 0.0, 1.0))};
}

}  // namespace

ReducedGlowLayer::ReducedGlowLayer(const QRect& visible, const QRectF& reach) {
    if (std::isfinite(reach.left()) && std::isfinite(reach.top()) && std::isfinite(reach.right()) &&
        std::isfinite(reach.bottom())) {
        const QRectF cut = reach.intersected(QRectF(visible));
        shown_ = cut.isEmpty() ? QRect() : cut.toAlignedRect() & visible;
    }
}

bool ReducedGlowLayer::takes(double sigma) {
    return blurReductionFor(sigma) >= 2;
}

ReducedGlowLayer::Grid& ReducedGlowLayer::gridFor(int factor) {
    for (Grid& grid : grids_) {
        if (grid.factor == factor) {
            return grid;
        }
    }
    Grid grid;
    grid.factor = factor;
    // One cell of border on each side: a full-size pixel at the edge still has two cells to blend.
    grid.cells = QRect(QPoint(floorDiv(shown_.left(), factor) - 1, floorDiv(shown_.top(), factor) - 1),
                       QPoint(floorDiv(shown_.right(), factor) + 1, floorDiv(shown_.bottom(), factor) + 1));
    // Storage of an earlier layer on this thread, filled again: fresh pages cost their faults.
    std::vector<std::vector<float>>& spare = reducedGlowSpareStores();
    if (!spare.empty()) {
        grid.rgba = std::move(spare.back());
        spare.pop_back();
    }
    grid.rgba.assign(static_cast<size_t>(grid.cells.width()) * static_cast<size_t>(grid.cells.height()) * 4, 0.0f);
    grids_.push_back(std::move(grid));
    return grids_.back();
}

void ReducedGlowLayer::add(const QRectF& bounds, double sigma, ArgbColor color, int passes, double opacity,
                           const std::function<void(QPainter&)>& drawCoverage) {
    if (shown_.isEmpty() || !takes(sigma) || !(opacity > 0.0) || !bounds.isValid() || !std::isfinite(bounds.left()) ||
        !std::isfinite(bounds.right()) || !std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom())) {
        return;
    }
    const int factor = reducedGlowFactor(sigma);
    const int margin = blurMarginForSigma(sigma) + 1;
    // A shape far past what is shown adds nothing its near part does not: cut to twice the reach.
    const QRectF limit = QRectF(shown_).adjusted(-2.0 * margin, -2.0 * margin, 2.0 * margin, 2.0 * margin);
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin).intersected(limit);
    if (area.isEmpty()) {
        return;
    }
    const int left = static_cast<int>(std::floor(area.left() / factor));
    const int top = static_cast<int>(std::floor(area.top() / factor));
    const int w = static_cast<int>(std::ceil(area.right() / factor)) - left;
    const int h = static_cast<int>(std::ceil(area.bottom() / factor)) - top;
    if (w <= 0 || h <= 0 || static_cast<double>(w) * h > kReducedGlowMaxCells) {
        return;
    }
    Grid& grid = gridFor(factor);
    const QRect overlap = QRect(left, top, w, h) & grid.cells;
    if (overlap.isEmpty()) {
        return;
    }

    QImage coverage(w, h, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(QTransform::fromTranslate(-left * factor, -top * factor) *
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

    const float* stacked = stackedGlowAlphas(static_cast<int>(color >> 24), std::max(passes, 1)).data();
    const float strength = static_cast<float>(std::min(opacity, 1.0));
    const float rgb[3] = {static_cast<float>((color >> 16) & 0xFFu) / 255.0f,
                          static_cast<float>((color >> 8) & 0xFFu) / 255.0f,
                          static_cast<float>(color & 0xFFu) / 255.0f};
    const int gridWidth = grid.cells.width();
    for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
        const float* values = field.data() + static_cast<size_t>(y - top) * w;
        float* cells = grid.rgba.data() + static_cast<size_t>(y - grid.cells.top()) * gridWidth * 4;
        for (int x = overlap.left(); x <= overlap.right(); ++x) {
            const float s = strength * stacked[reducedGlowStep(values[x - left])];
            if (s <= 0.0f) {
                continue;
            }
            float* cell = cells + static_cast<size_t>(x - grid.cells.left()) * 4;
            const float keep = 1.0f - s;
            cell[0] = rgb[0] * s + cell[0] * keep;
            cell[1] = rgb[1] * s + cell[1] * keep;
            cell[2] = rgb[2] * s + cell[2] * keep;
            cell[3] = s + cell[3] * keep;
        }
    }
}

void ReducedGlowLayer::draw(QPainter& painter) {
    if (grids_.empty()) {
        return;
    }
    std::sort(grids_.begin(), grids_.end(), [](const Grid& a, const Grid& b) { return a.factor > b.factor; });
    // Each coarser grid laid under the next finer one, sampled at the finer cells' centres.
    for (size_t i = 1; i < grids_.size(); ++i) {
        const Grid& coarse = grids_[i - 1];
        Grid& fine = grids_[i];
        const int coarseWidth = coarse.cells.width();
        std::vector<ReducedGlowSample> columns(static_cast<size_t>(fine.cells.width()));
        for (int x = 0; x < fine.cells.width(); ++x) {
            columns[static_cast<size_t>(x)] = reducedGlowSampleAt((fine.cells.left() + x + 0.5) * fine.factor,
                                                                  coarse.factor, coarse.cells.left(), coarseWidth);
        }
        for (int y = 0; y < fine.cells.height(); ++y) {
            const ReducedGlowSample row = reducedGlowSampleAt((fine.cells.top() + y + 0.5) * fine.factor, coarse.factor,
                                                              coarse.cells.top(), coarse.cells.height());
            const float* upper = coarse.rgba.data() + static_cast<size_t>(row.index) * coarseWidth * 4;
            const float* lower = upper + static_cast<size_t>(coarseWidth) * 4;
            float* out = fine.rgba.data() + static_cast<size_t>(y) * fine.cells.width() * 4;
            for (int x = 0; x < fine.cells.width(); ++x) {
                const ReducedGlowSample column = columns[static_cast<size_t>(x)];
                const float* a = upper + static_cast<size_t>(column.index) * 4;
                const float* b = lower + static_cast<size_t>(column.index) * 4;
                float under[4];
                for (int c = 0; c < 4; ++c) {
                    const float top = a[c] + (a[c + 4] - a[c]) * column.weight;
                    const float bottom = b[c] + (b[c + 4] - b[c]) * column.weight;
                    under[c] = top + (bottom - top) * row.weight;
                }
                float* cell = out + static_cast<size_t>(x) * 4;
                const float keep = 1.0f - cell[3];
                for (int c = 0; c < 4; ++c) {
                    cell[c] += under[c] * keep;
                }
            }
        }
    }

    const Grid& finest = grids_.back();
    const int gridWidth = finest.cells.width();
    // The image of the last frame is filled again: a fresh one of a few megabytes costs its page
    // faults on every frame.
    thread_local std::vector<uchar> pixels;
    const size_t lineBytes = static_cast<size_t>(shown_.width()) * 4;
    pixels.resize(std::max(pixels.size(), lineBytes * static_cast<size_t>(shown_.height())));
    QImage kept(pixels.data(), shown_.width(), shown_.height(), static_cast<qsizetype>(lineBytes),
                QImage::Format_RGBA8888_Premultiplied);
    std::vector<ReducedGlowSample> columns(static_cast<size_t>(shown_.width()));
    for (int x = 0; x < shown_.width(); ++x) {
        columns[static_cast<size_t>(x)] =
            reducedGlowSampleAt(shown_.left() + x + 0.5, finest.factor, finest.cells.left(), gridWidth);
    }
    std::vector<float> row(static_cast<size_t>(gridWidth) * 4);
    for (int y = 0; y < shown_.height(); ++y) {
        const ReducedGlowSample at =
            reducedGlowSampleAt(shown_.top() + y + 0.5, finest.factor, finest.cells.top(), finest.cells.height());
        const float* upper = finest.rgba.data() + static_cast<size_t>(at.index) * gridWidth * 4;
        const float* lower = upper + static_cast<size_t>(gridWidth) * 4;
        bool any = false;
        for (size_t i = 0; i < row.size(); ++i) {
            row[i] = upper[i] + (lower[i] - upper[i]) * at.weight;
            any = any || row[i] > 0.0f;
        }
        uchar* out = pixels.data() + lineBytes * static_cast<size_t>(y);
        if (!any) {
            std::memset(out, 0, static_cast<size_t>(shown_.width()) * 4);
            continue;
        }
        for (int x = 0; x < shown_.width(); ++x) {
            const ReducedGlowSample column = columns[static_cast<size_t>(x)];
            const float* a = row.data() + static_cast<size_t>(column.index) * 4;
            float value[4];
            for (int c = 0; c < 4; ++c) {
                value[c] = std::clamp((a[c] + (a[c + 4] - a[c]) * column.weight) * 255.0f + 0.5f, 0.0f, 255.0f);
            }
            for (int c = 0; c < 4; ++c) {
                out[x * 4 + c] = static_cast<uchar>(value[c]);
            }
        }
    }
    for (Grid& grid : grids_) {
        reducedGlowSpareStores().push_back(std::move(grid.rgba));
    }
    while (reducedGlowSpareStores().size() > 8) {
        reducedGlowSpareStores().erase(reducedGlowSpareStores().begin());
    }
    grids_.clear();
    drawGlowSprite(painter, QPoint(0, 0), GlowSprite{kept, shown_.topLeft()});
}

}  // namespace orvelle
