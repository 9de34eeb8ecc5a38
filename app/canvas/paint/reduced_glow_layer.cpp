#include "canvas/paint/reduced_glow_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "core/processor_vectors.h"
#include "canvas/paint/straight_blend.h"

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

// The largest of 2, 3, 4, 6, 8, 12, 16, … (powers of two and their halves again) at or below
// blurReductionFor(sigma): glows of nearby sigmas share a grid, and each keeps at least the reduced
// sigma blurReductionFor leaves it.
int reducedGlowFactor(double sigma) {
    const int most = blurReductionFor(sigma);
    int factor = 1;
    for (int power = 2; power <= most && power < (1 << 20); power *= 2) {
        factor = power + power / 2 <= most ? power + power / 2 : power;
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

// Lays the grid `coarse` (cells of `coarseFactor` pixels, first cell `coarseCells.topLeft()`) under
// `fine`, sampled at the fine cells' centres; `C` floats a cell (premultiplied colour and alpha, or
// alpha alone, the last of them the alpha).
template <int C>
void layReducedGlowGridUnder(const float* coarse, const QRect& coarseCells, int coarseFactor, float* fine,
                             const QRect& fineCells, int fineFactor) {
    const int coarseWidth = coarseCells.width();
    std::vector<ReducedGlowSample> columns(static_cast<size_t>(fineCells.width()));
    for (int x = 0; x < fineCells.width(); ++x) {
        columns[static_cast<size_t>(x)] = reducedGlowSampleAt((fineCells.left() + x + 0.5) * fineFactor, coarseFactor,
                                                              coarseCells.left(), coarseWidth);
    }
    for (int y = 0; y < fineCells.height(); ++y) {
        const ReducedGlowSample row = reducedGlowSampleAt((fineCells.top() + y + 0.5) * fineFactor, coarseFactor,
                                                          coarseCells.top(), coarseCells.height());
        const float* upper = coarse + static_cast<size_t>(row.index) * coarseWidth * C;
        const float* lower = upper + static_cast<size_t>(coarseWidth) * C;
        float* out = fine + static_cast<size_t>(y) * fineCells.width() * C;
        for (int x = 0; x < fineCells.width(); ++x) {
            const ReducedGlowSample column = columns[static_cast<size_t>(x)];
            const float* a = upper + static_cast<size_t>(column.index) * C;
            const float* b = lower + static_cast<size_t>(column.index) * C;
            float* cell = out + static_cast<size_t>(x) * C;
            const float keep = 1.0f - cell[C - 1];
            for (int c = 0; c < C; ++c) {
                const float top = a[c] + (a[c + C] - a[c]) * column.weight;
                const float bottom = b[c] + (b[c + C] - b[c]) * column.weight;
                cell[c] += (top + (bottom - top) * row.weight) * keep;
            }
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// Pixels `from` to `to` of a line eight at a time, each from its own pair of cells (`row` at
// `indexes[x]` and the next, gathered): the glow's colour at alpha a0 + (a1 − a0) × weight, with the
// same operations on each pixel as reducedGlowRun, so the same pixels; a pair of empty cells gives a
// transparent pixel, as there. Runs are a reduced cell wide, often two or three pixels, so a line is
// taken whole rather than run by run.
__attribute__((target("avx2"))) void reducedGlowLineAvx2(uint32_t* line, int from, int to, const float* row,
                                                         const int* indexes, const float* weights, uint32_t opaque) {
    const __m256 steps = _mm256_set1_ps(static_cast<float>(kReducedGlowSteps));
    const __m256 halfStep = _mm256_set1_ps(0.5f);
    const __m256 halfSteps = _mm256_set1_ps(static_cast<float>(kReducedGlowSteps / 2));
    const __m256 perStep = _mm256_set1_ps(1.0f / static_cast<float>(kReducedGlowSteps));
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 red = _mm256_set1_ps(static_cast<float>(opaque & 0xffu));
    const __m256 green = _mm256_set1_ps(static_cast<float>((opaque >> 8) & 0xffu));
    const __m256 blue = _mm256_set1_ps(static_cast<float>((opaque >> 16) & 0xffu));
    const __m256 alpha = _mm256_set1_ps(static_cast<float>(opaque >> 24));
    for (int x = from; x < to; x += 8) {
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(to - x), lanes);
        // Lanes past the end gather cell 0 and its neighbour, and are never stored.
        const __m256i at = _mm256_maskload_epi32(indexes + x, inside);
        const __m256 a0 = _mm256_i32gather_ps(row, at, 4);
        const __m256 a1 = _mm256_i32gather_ps(row + 1, at, 4);
        const __m256 weight = _mm256_maskload_ps(weights + x, inside);
        const __m256 value = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_sub_ps(a1, a0), weight));
        const __m256 scaled = _mm256_add_ps(_mm256_mul_ps(value, steps), halfStep);
        const __m256 step = _mm256_cvtepi32_ps(
            _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(scaled, _mm256_setzero_ps()), steps)));
        // Each channel c at that step: truncate((c × step + steps / 2) / steps), at its byte.
#define ORVELLE_GLOW_CHANNEL(channel, shift)                                                                   \
    _mm256_slli_epi32(                                                                                         \
        _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(channel, step), halfSteps), perStep)), \
        shift)
        const __m256i pixels =
            _mm256_or_si256(_mm256_or_si256(ORVELLE_GLOW_CHANNEL(red, 0), ORVELLE_GLOW_CHANNEL(green, 8)),
                            _mm256_or_si256(ORVELLE_GLOW_CHANNEL(blue, 16), ORVELLE_GLOW_CHANNEL(alpha, 24)));
#undef ORVELLE_GLOW_CHANNEL
        _mm256_maskstore_epi32(reinterpret_cast<int*>(line + x), inside, pixels);
    }
}
#endif

#if defined(__GNUC__) && defined(__x86_64__)
// A line of a glow's blurred coverage laid over its grid's cells eight at a time, each cell as the
// scalar loop in add lays it: the stacked alpha of the coverage's step times the strength, over the
// cell. The same operations in the same order, so the same bits. Returns how many were laid.
__attribute__((target("avx2"))) int layReducedGlowCellsAvx2(float* cells, const float* values, int count,
                                                            const float* stacked, float strength) {
    const __m256 steps = _mm256_set1_ps(static_cast<float>(kReducedGlowSteps));
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 strengths = _mm256_set1_ps(strength);
    const __m256i lowest = _mm256_setzero_si256();
    const __m256i highest = _mm256_set1_epi32(kReducedGlowSteps);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256 value = _mm256_loadu_ps(values + x);
        __m256i step = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, steps), half));
        step = _mm256_max_epi32(_mm256_min_epi32(step, highest), lowest);
        const __m256 s = _mm256_mul_ps(strengths, _mm256_i32gather_ps(stacked, step, 4));
        const __m256 cell = _mm256_loadu_ps(cells + x);
        _mm256_storeu_ps(cells + x, _mm256_add_ps(s, _mm256_mul_ps(cell, _mm256_sub_ps(one, s))));
    }
    return x;
}
#endif

// Pixels `from` to `to` of a line between two cells' centres: the glow's colour at alpha a0 + rise ×
// weight, as `levels` holds it for each step. `levels[kReducedGlowSteps]` is the colour at full alpha.
void reducedGlowRun(uint32_t* line, int from, int to, float a0, float rise, const float* weights,
                    const uint32_t* levels) {
    int x = from;
#if defined(__SSE2__)
    // Four at a time, the level worked out in place of looked up: a channel c at step i is
    // round(c × i / steps), and in single precision c × i + steps / 2 is exact and the division by
    // the power of two too, so truncating it gives the table's byte.
    const uint32_t opaque = levels[kReducedGlowSteps];
    const __m128 steps = _mm_set1_ps(static_cast<float>(kReducedGlowSteps));
    const __m128 halfStep = _mm_set1_ps(0.5f);
    const __m128 halfSteps = _mm_set1_ps(static_cast<float>(kReducedGlowSteps / 2));
    const __m128 perStep = _mm_set1_ps(1.0f / static_cast<float>(kReducedGlowSteps));
    const __m128 starts = _mm_set1_ps(a0);
    const __m128 rises = _mm_set1_ps(rise);
    const auto channelAt = [&](__m128 step, int shift) {
        const __m128 channel = _mm_set1_ps(static_cast<float>((opaque >> shift) & 0xffu));
        return _mm_slli_epi32(
            _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(channel, step), halfSteps), perStep)), shift);
    };
    for (; x + 4 <= to; x += 4) {
        const __m128 value = _mm_add_ps(starts, _mm_mul_ps(rises, _mm_loadu_ps(weights + x)));
        const __m128 scaled = _mm_add_ps(_mm_mul_ps(value, steps), halfStep);
        // Kept in 0..steps before truncating: the same step as truncating, then keeping.
        const __m128 step =
            _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), steps)));
        const __m128i pixels = _mm_or_si128(_mm_or_si128(channelAt(step, 0), channelAt(step, 8)),
                                            _mm_or_si128(channelAt(step, 16), channelAt(step, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), pixels);
    }
#endif
    for (; x < to; ++x) {
        line[x] = levels[reducedGlowStep(a0 + rise * weights[x])];
    }
}

// The pixels of `shown` from the grid, bilinear, as premultiplied RGBA8888 lines: `lines.line(y)` is
// where line y is written, and `lines.done(y, from, to)` is told which of its pixels may be other than
// transparent once it is (none for a line the glow leaves empty, which is not written). With one float
// a cell, the colour is `rgb` at that alpha, looked up in `levels`.
template <int C, typename Lines>
void upsampleReducedGlowGrid(const float* grid, const QRect& cells, int factor, const QRect& shown, Lines& lines,
                             const uint32_t* levels) {
    const int gridWidth = cells.width();
    std::vector<ReducedGlowSample> columns(static_cast<size_t>(shown.width()));
    for (int x = 0; x < shown.width(); ++x) {
        columns[static_cast<size_t>(x)] = reducedGlowSampleAt(shown.left() + x + 0.5, factor, cells.left(), gridWidth);
    }
    std::vector<float> row(static_cast<size_t>(gridWidth) * C);
    // The columns as runs of one cell pair, with their weights apart.
    struct ColumnRun {
        int from;
        int to;
        int index;
    };
    std::vector<ColumnRun> runs;
    std::vector<float> weights(static_cast<size_t>(shown.width()));
    std::vector<int> indexes(static_cast<size_t>(shown.width()));
    for (int x = 0; x < shown.width(); ++x) {
        const ReducedGlowSample column = columns[static_cast<size_t>(x)];
        weights[static_cast<size_t>(x)] = column.weight;
        indexes[static_cast<size_t>(x)] = column.index;
        if (runs.empty() || runs.back().index != column.index) {
            runs.push_back({x, x + 1, column.index});
        } else {
            runs.back().to = x + 1;
        }
    }
    // Each grid row's cells from its first to its last that are not zero (none: first past last):
    // a line is worked out only between them, the rest of it zero as the blend of two zeros is.
    std::vector<std::pair<int, int>> inked(static_cast<size_t>(cells.height()));
    for (int r = 0; r < cells.height(); ++r) {
        const float* values = grid + static_cast<size_t>(r) * gridWidth * C;
        int first = 0;
        while (first < gridWidth * C && !(values[first] != 0.0f)) {
            ++first;
        }
        int last = gridWidth * C - 1;
        while (last >= first && !(values[last] != 0.0f)) {
            --last;
        }
        inked[static_cast<size_t>(r)] = {first / C, last < first ? -1 : last / C};
    }
    // For each cell, the first column sampling it or a later one, and the last sampling it or an
    // earlier one (columns sample cells in order).
    std::vector<int> firstColumnFrom(static_cast<size_t>(gridWidth) + 1, shown.width());
    std::vector<int> lastColumnTo(static_cast<size_t>(gridWidth) + 1, -1);
    for (int x = shown.width() - 1; x >= 0; --x) {
        firstColumnFrom[static_cast<size_t>(columns[static_cast<size_t>(x)].index)] = x;
    }
    for (int i = gridWidth - 1; i >= 0; --i) {
        firstColumnFrom[static_cast<size_t>(i)] =
            std::min(firstColumnFrom[static_cast<size_t>(i)], firstColumnFrom[static_cast<size_t>(i) + 1]);
    }
    for (int x = 0; x < shown.width(); ++x) {
        lastColumnTo[static_cast<size_t>(columns[static_cast<size_t>(x)].index)] = x;
    }
    for (int i = 1; i <= gridWidth; ++i) {
        lastColumnTo[static_cast<size_t>(i)] =
            std::max(lastColumnTo[static_cast<size_t>(i)], lastColumnTo[static_cast<size_t>(i) - 1]);
    }
    for (int y = 0; y < shown.height(); ++y) {
        const ReducedGlowSample at = reducedGlowSampleAt(shown.top() + y + 0.5, factor, cells.top(), cells.height());
        const float* upper = grid + static_cast<size_t>(at.index) * gridWidth * C;
        const float* lower = upper + static_cast<size_t>(gridWidth) * C;
        const auto& [upperFirst, upperLast] = inked[static_cast<size_t>(at.index)];
        const auto& [lowerFirst, lowerLast] = inked[std::min(static_cast<size_t>(at.index) + 1, inked.size() - 1)];
        const int firstCell = std::min(upperFirst, lowerFirst);
        const int lastCell = std::max(upperLast, lowerLast);
        float any = 0.0f;
        if (firstCell <= lastCell) {
            std::fill(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(firstCell) * C, 0.0f);
            for (size_t i = static_cast<size_t>(firstCell) * C; i < static_cast<size_t>(lastCell + 1) * C; ++i) {
                row[i] = upper[i] + (lower[i] - upper[i]) * at.weight;
                any = std::max(any, row[i]);
            }
            std::fill(row.begin() + static_cast<std::ptrdiff_t>(lastCell + 1) * C, row.end(), 0.0f);
        }
        if (!(any > 0.0f)) {
            lines.done(y, 0, 0);
            continue;
        }
        uint32_t* line = lines.line(y);
        auto* out = reinterpret_cast<uchar*>(line);
        if constexpr (C == 1) {
#if defined(__GNUC__) && defined(__x86_64__)
            if (processorHasAvx2()) {
                // The columns whose pair of cells is not all zero: from the first sampling the cell
                // before the first inked one to the last sampling the last inked one.
                const int from = firstColumnFrom[static_cast<size_t>(std::max(firstCell - 1, 0))];
                const int to = std::max(from, lastColumnTo[static_cast<size_t>(lastCell)] + 1);
                std::fill(line, line + from, 0u);
                std::fill(line + to, line + shown.width(), 0u);
                reducedGlowLineAvx2(line, from, to, row.data(), indexes.data(), weights.data(),
                                    levels[kReducedGlowSteps]);
                lines.done(y, from, to);
                continue;
            }
#endif
            // The pixels between two cells' centres share their pair: each run is looked at once,
            // and between the glows (an empty pair) filled without a lookup.
            int from = shown.width();
            int to = 0;
            for (const ColumnRun& run : runs) {
                const float a0 = row[static_cast<size_t>(run.index)];
                const float a1 = row[static_cast<size_t>(run.index) + 1];
                if (!(a0 + a1 > 0.0f)) {
                    std::fill(line + run.from, line + run.to, 0u);
                    continue;
                }
                from = std::min(from, run.from);
                to = run.to;
                reducedGlowRun(line, run.from, run.to, a0, a1 - a0, weights.data(), levels);
            }
            lines.done(y, from, std::max(from, to));
        } else {
            for (int x = 0; x < shown.width(); ++x) {
                const ReducedGlowSample column = columns[static_cast<size_t>(x)];
                const float* a = row.data() + static_cast<size_t>(column.index) * C;
                float value[C];
                for (int c = 0; c < C; ++c) {
                    value[c] = std::clamp((a[c] + (a[c + C] - a[c]) * column.weight) * 255.0f + 0.5f, 0.0f, 255.0f);
                }
                for (int c = 0; c < C; ++c) {
                    out[x * 4 + c] = static_cast<uchar>(value[c]);
                }
            }
            lines.done(y, 0, shown.width());
        }
    }
}

// The glow's own image, line by line; an empty line cleared.
struct ReducedGlowImageLines {
    uchar* pixels;
    size_t lineBytes;
    int width;
    uint32_t* line(int y) const { return reinterpret_cast<uint32_t*>(pixels + lineBytes * static_cast<size_t>(y)); }
    void done(int y, int from, int to) const {
        if (from >= to) {
            std::memset(line(y), 0, static_cast<size_t>(width) * 4);
        }
    }
};

// Each line made in one line of scratch and laid straight into the target image where it is not empty.
struct ReducedGlowStraightLines {
    QImage& target;
    QPoint origin;
    std::vector<uint32_t>& scratch;
    uint32_t* line(int) const { return scratch.data(); }
    void done(int y, int from, int to) const {
        if (from < to) {
            blendPremultipliedSpan(straightBlendLine(target, origin.y() + y) + origin.x() + from, scratch.data() + from,
                                   to - from);
        }
    }
};

// The premultiplied pixel of colour `rgb` at each step of alpha.
std::vector<uint32_t> reducedGlowLevels(ArgbColor rgb) {
    std::vector<uint32_t> levels(kReducedGlowSteps + 1);
    for (int i = 0; i <= kReducedGlowSteps; ++i) {
        const double a = static_cast<double>(i) / kReducedGlowSteps;
        const uint8_t bytes[4] = {static_cast<uint8_t>(std::lround(((rgb >> 16) & 0xFFu) * a)),
                                  static_cast<uint8_t>(std::lround(((rgb >> 8) & 0xFFu) * a)),
                                  static_cast<uint8_t>(std::lround((rgb & 0xFFu) * a)),
                                  static_cast<uint8_t>(std::lround(255.0 * a))};
        std::memcpy(&levels[static_cast<size_t>(i)], bytes, 4);
    }
    return levels;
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
        grid.values = std::move(spare.back());
        spare.pop_back();
    }
    grid.values.assign(static_cast<size_t>(grid.cells.width()) * static_cast<size_t>(grid.cells.height()) * channels_,
                       0.0f);
    grids_.push_back(std::move(grid));
    return grids_.back();
}

void ReducedGlowLayer::widen() {
    const float rgb[3] = {static_cast<float>((*rgb_ >> 16) & 0xFFu) / 255.0f,
                          static_cast<float>((*rgb_ >> 8) & 0xFFu) / 255.0f,
                          static_cast<float>(*rgb_ & 0xFFu) / 255.0f};
    for (Grid& grid : grids_) {
        std::vector<float> wide(grid.values.size() * 4);
        for (size_t i = 0; i < grid.values.size(); ++i) {
            const float a = grid.values[i];
            wide[i * 4] = rgb[0] * a;
            wide[i * 4 + 1] = rgb[1] * a;
            wide[i * 4 + 2] = rgb[2] * a;
            wide[i * 4 + 3] = a;
        }
        grid.values = std::move(wide);
    }
    channels_ = 4;
}

void ReducedGlowLayer::add(const QRectF& bounds, double sigma, ArgbColor color, int passes, double opacity,
                           const std::function<void(QPainter&)>& drawCoverage) {
    if (shown_.isEmpty() || !takes(sigma) || !(opacity > 0.0) || !bounds.isValid() || !std::isfinite(bounds.left()) ||
        !std::isfinite(bounds.right()) || !std::isfinite(bounds.top()) || !std::isfinite(bounds.bottom())) {
        return;
    }
    if (!rgb_) {
        rgb_ = color & 0xFFFFFFu;
    } else if (channels_ == 1 && *rgb_ != (color & 0xFFFFFFu)) {
        widen();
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

    // Scratch kept by the thread: a frame adds many glows, and fresh pages cost their faults.
    thread_local std::vector<uchar> coverageBytes;
    thread_local std::vector<float> field;
    const size_t cellCount = static_cast<size_t>(w) * static_cast<size_t>(h);
    const int lineBytes = (w + 3) & ~3;  // the raster engine's scan lines are 32-bit aligned
    coverageBytes.assign(static_cast<size_t>(lineBytes) * static_cast<size_t>(h), 0);
    QImage coverage(coverageBytes.data(), w, h, lineBytes, QImage::Format_Alpha8);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(QTransform::fromTranslate(-left * factor, -top * factor) *
                             QTransform::fromScale(1.0 / factor, 1.0 / factor));
        drawCoverage(painter);
    }
    field.resize(cellCount);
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
        float* cells = grid.values.data() + static_cast<size_t>(y - grid.cells.top()) * gridWidth * channels_;
        if (channels_ == 1) {
            int x = overlap.left();
#if defined(__GNUC__) && defined(__x86_64__)
            if (processorHasAvx2()) {
                x += layReducedGlowCellsAvx2(cells + (x - grid.cells.left()), values + (x - left), overlap.width(),
                                             stacked, strength);
            }
#endif
            for (; x <= overlap.right(); ++x) {
                const float s = strength * stacked[reducedGlowStep(values[x - left])];
                float& cell = cells[x - grid.cells.left()];
                cell = s + cell * (1.0f - s);
            }
            continue;
        }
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
        if (channels_ == 1) {
            layReducedGlowGridUnder<1>(coarse.values.data(), coarse.cells, coarse.factor, fine.values.data(),
                                       fine.cells, fine.factor);
        } else {
            layReducedGlowGridUnder<4>(coarse.values.data(), coarse.cells, coarse.factor, fine.values.data(),
                                       fine.cells, fine.factor);
        }
    }
    const Grid& finest = grids_.back();
    const uint32_t* levels = nullptr;
    if (channels_ == 1) {
        // The last colour's levels kept: a painter flushes several layers of its one colour a frame.
        thread_local std::pair<ArgbColor, std::vector<uint32_t>> lastLevels{0, reducedGlowLevels(0)};
        if (lastLevels.first != rgb_.value_or(0)) {
            lastLevels = {rgb_.value_or(0), reducedGlowLevels(rgb_.value_or(0))};
        }
        levels = lastLevels.second.data();
    }
    const auto upsample = [&](auto& lines) {
        if (channels_ == 1) {
            upsampleReducedGlowGrid<1>(finest.values.data(), finest.cells, finest.factor, shown_, lines, levels);
        } else {
            upsampleReducedGlowGrid<4>(finest.values.data(), finest.cells, finest.factor, shown_, lines, levels);
        }
    };
    QImage* target = straightBlendTarget(painter);
    if (target != nullptr && target->rect().contains(shown_)) {
        thread_local std::vector<uint32_t> scratch;
        scratch.resize(std::max(scratch.size(), static_cast<size_t>(shown_.width())));
        ReducedGlowStraightLines lines{*target, shown_.topLeft(), scratch};
        upsample(lines);
    } else {
        // The image of the last frame is filled again: a fresh one of a few megabytes costs its page
        // faults on every frame.
        thread_local std::vector<uchar> pixels;
        const size_t lineBytes = static_cast<size_t>(shown_.width()) * 4;
        pixels.resize(std::max(pixels.size(), lineBytes * static_cast<size_t>(shown_.height())));
        ReducedGlowImageLines lines{pixels.data(), lineBytes, shown_.width()};
        upsample(lines);
        const QImage kept(pixels.data(), shown_.width(), shown_.height(), static_cast<qsizetype>(lineBytes),
                          QImage::Format_RGBA8888_Premultiplied);
        drawGlowSprite(painter, QPoint(0, 0), GlowSprite{kept, shown_.topLeft()});
    }
    for (Grid& grid : grids_) {
        reducedGlowSpareStores().push_back(std::move(grid.values));
    }
    while (reducedGlowSpareStores().size() > 8) {
        reducedGlowSpareStores().erase(reducedGlowSpareStores().begin());
    }
    grids_.clear();
}

}  // namespace orvelle
