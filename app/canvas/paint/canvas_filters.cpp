#include "canvas/paint/canvas_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/clamp.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace orvelle {
namespace {

constexpr int kChannels = 4;
// Running sums are divided by a box size through a reciprocal in this many fractional bits; the
// largest sum (255 × size) times the reciprocal stays below 2^32.
constexpr int kReciprocalBits = 23;

// Scratch memory reused by every blur on a thread: fresh zeroed megabytes per call cost more than
// the blur itself (page faults and clearing).
template <typename T>
T* scratchBuffer(int slot, size_t count) {
    thread_local std::vector<T> buffers[3];
    std::vector<T>& buffer = buffers[slot];
    if (buffer.size() < count) {
        buffer.resize(count);
    }
    return buffer.data();
}

struct BoxPass {
    int before = 0;  // pixels taken before the output pixel
    int after = 0;   // and after it
};

// The three boxes whose sizes approximate a Gaussian of this sigma: d = floor(3 sigma sqrt(2 pi) / 4
// + 0.5); an odd d gives three centred boxes, an even one two boxes shifted half a pixel each way
// and one centred box of d + 1, so the result stays centred.
std::array<BoxPass, 3> boxPassesFor(double sigma) {
    const int d = std::max(1, static_cast<int>(std::floor(sigma * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5)));
    if (d % 2 == 1) {
        const BoxPass centred{(d - 1) / 2, (d - 1) / 2};
        return {centred, centred, centred};
    }
    return {BoxPass{d / 2, d / 2 - 1}, BoxPass{d / 2 - 1, d / 2}, BoxPass{d / 2, d / 2}};
}

// A vertical box pass over the whole image: one running sum per byte of a row, so every step walks
// rows in memory order (and vectorises).
void boxColumns(const uint8_t* __restrict in, uint8_t* __restrict out, int width, int height, qsizetype bytesPerLine,
                BoxPass box) {
    const int rowBytes = width * kChannels;
    const uint32_t size = static_cast<uint32_t>(box.before + box.after + 1);
    const uint32_t reciprocal = ((1u << kReciprocalBits) + size / 2) / size;
    constexpr uint32_t half = 1u << (kReciprocalBits - 1);
    uint32_t* __restrict sums = scratchBuffer<uint32_t>(2, static_cast<size_t>(rowBytes));
    std::fill(sums, sums + rowBytes, 0u);
    for (int y = 0; y <= std::min(box.after, height - 1); ++y) {
        const uint8_t* __restrict row = in + y * bytesPerLine;
        for (int i = 0; i < rowBytes; ++i) {
            sums[i] += row[i];
        }
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* __restrict target = out + y * bytesPerLine;
        for (int i = 0; i < rowBytes; ++i) {
            target[i] = static_cast<uint8_t>((sums[i] * reciprocal + half) >> kReciprocalBits);
        }
        const int entering = y + box.after + 1;
        const int leaving = y - box.before;
        const uint8_t* __restrict add = entering < height ? in + entering * bytesPerLine : nullptr;
        const uint8_t* __restrict remove = leaving >= 0 ? in + leaving * bytesPerLine : nullptr;
        if (add && remove) {
            for (int i = 0; i < rowBytes; ++i) {
                sums[i] = sums[i] + add[i] - remove[i];
            }
        } else if (add) {
            for (int i = 0; i < rowBytes; ++i) {
                sums[i] += add[i];
            }
        } else if (remove) {
            for (int i = 0; i < rowBytes; ++i) {
                sums[i] -= remove[i];
            }
        }
    }
}

// The exact Gaussian in 16-bit fixed point, weights summing to 65536 so total alpha is kept, cut
// `reach` sigmas out (the cut narrows the spread by a few per cent at 3).
std::vector<uint32_t> gaussianKernel(double sigma, double reach = 3.0) {
    const int radius = static_cast<int>(std::ceil(reach * sigma));
    std::vector<double> weights(static_cast<size_t>(2 * radius + 1));
    double total = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        weights[static_cast<size_t>(i + radius)] = std::exp(-(i * i) / (2.0 * sigma * sigma));
        total += weights[static_cast<size_t>(i + radius)];
    }
    std::vector<uint32_t> kernel(weights.size());
    uint32_t sum = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        kernel[i] = static_cast<uint32_t>(std::lround(weights[i] / total * 65536.0));
        sum += kernel[i];
    }
    kernel[static_cast<size_t>(radius)] += 65536u - sum;
    return kernel;
}

// The exact Gaussian down the columns of `height` rows of `rowBytes` bytes: each output row is the
// weighted sum of whole input rows, so every step walks memory in order and vectorises. The kernel
// is symmetric, so the rows at the same distance above and below share one multiply (the sums are
// integers: the same whatever the order).
void gaussianColumns(const uint8_t* __restrict in, uint8_t* __restrict out, int rowBytes, int height,
                     qsizetype bytesPerLine, const std::vector<uint32_t>& kernel) {
    const int radius = static_cast<int>(kernel.size() / 2);
    uint32_t* __restrict sums = scratchBuffer<uint32_t>(2, static_cast<size_t>(rowBytes));
    const auto add = [&](const uint8_t* __restrict row, uint32_t weight) {
        for (int b = 0; b < rowBytes; ++b) {
            sums[b] += weight * row[b];
        }
    };
    for (int y = 0; y < height; ++y) {
        const uint8_t* __restrict centre = in + y * bytesPerLine;
        const uint32_t middle = kernel[static_cast<size_t>(radius)];
        for (int b = 0; b < rowBytes; ++b) {
            sums[b] = 32768u + middle * centre[b];
        }
        for (int k = 1; k <= radius; ++k) {
            const bool above = y - k >= 0;
            const bool below = y + k < height;
            if (!above && !below) {
                break;
            }
            const uint32_t up = kernel[static_cast<size_t>(radius - k)];
            const uint32_t down = kernel[static_cast<size_t>(radius + k)];
            if (above && below && up == down) {
                const uint8_t* __restrict a = in + (y - k) * bytesPerLine;
                const uint8_t* __restrict c = in + (y + k) * bytesPerLine;
                for (int b = 0; b < rowBytes; ++b) {
                    sums[b] += up * (static_cast<uint32_t>(a[b]) + c[b]);
                }
                continue;
            }
            if (above) {
                add(in + (y - k) * bytesPerLine, up);
            }
            if (below) {
                add(in + (y + k) * bytesPerLine, down);
            }
        }
        uint8_t* __restrict target = out + y * bytesPerLine;
        for (int b = 0; b < rowBytes; ++b) {
            target[b] = static_cast<uint8_t>(std::min<uint32_t>(sums[b] >> 16, 255u));
        }
    }
}

// `in` rows of `width` into `out` rows of `height` (out = in transposed), in tiles so both sides
// stay in cache.
template <typename Sample>
void transposeTiled(const Sample* __restrict in, qsizetype inStride, Sample* __restrict out, qsizetype outStride,
                    int width, int height) {
    constexpr int kTile = 32;
    for (int y0 = 0; y0 < height; y0 += kTile) {
        for (int x0 = 0; x0 < width; x0 += kTile) {
            const int y1 = std::min(height, y0 + kTile);
            const int x1 = std::min(width, x0 + kTile);
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    out[x * outStride + y] = in[y * inStride + x];
                }
            }
        }
    }
}

// Pixels as 32-bit words.
void transposePixels(const uint32_t* in, qsizetype inStride, uint32_t* out, qsizetype outStride, int width,
                     int height) {
    transposeTiled(in, inStride, out, outStride, width, height);
}

// The box passes along rows run as column passes on the transposed image, where every step walks
// memory in order and vectorises.
void boxRowsByTransposing(QImage& image, const std::array<BoxPass, 3>& passes) {
    const int width = image.width();
    const int height = image.height();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint32_t* turned = scratchBuffer<uint32_t>(0, count);
    uint32_t* scratch = scratchBuffer<uint32_t>(1, count);
    const qsizetype stride = image.bytesPerLine() / 4;
    transposePixels(reinterpret_cast<const uint32_t*>(image.constBits()), stride, turned, height, width, height);
    auto* a = reinterpret_cast<uint8_t*>(turned);
    auto* b = reinterpret_cast<uint8_t*>(scratch);
    const qsizetype turnedBytes = static_cast<qsizetype>(height) * 4;
    boxColumns(a, b, height, width, turnedBytes, passes[0]);
    boxColumns(b, a, height, width, turnedBytes, passes[1]);
    boxColumns(a, b, height, width, turnedBytes, passes[2]);
    transposePixels(scratch, height, reinterpret_cast<uint32_t*>(image.bits()), stride, height, width);
}

// The exact Gaussian along rows, as down the columns of the transposed image.
void gaussianRows(QImage& image, double sigma, double reach = 3.0) {
    const int width = image.width();
    const int height = image.height();
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint32_t* turned = scratchBuffer<uint32_t>(0, count);
    uint32_t* blurred = scratchBuffer<uint32_t>(1, count);
    const qsizetype stride = image.bytesPerLine() / 4;
    transposePixels(reinterpret_cast<const uint32_t*>(image.constBits()), stride, turned, height, width, height);
    gaussianColumns(reinterpret_cast<const uint8_t*>(turned), reinterpret_cast<uint8_t*>(blurred), height * kChannels,
                    width, static_cast<qsizetype>(height) * kChannels, gaussianKernel(sigma, reach));
    transposePixels(blurred, height, reinterpret_cast<uint32_t*>(image.bits()), stride, height, width);
}

void gaussianColumnsOf(QImage& image, double sigma, double reach = 3.0) {
    const qsizetype bytesPerLine = image.bytesPerLine();
    const size_t bytes = static_cast<size_t>(bytesPerLine) * static_cast<size_t>(image.height());
    uint8_t* scratch = reinterpret_cast<uint8_t*>(scratchBuffer<uint32_t>(0, (bytes + 3) / 4));
    std::memcpy(scratch, image.constBits(), bytes);
    gaussianColumns(scratch, image.bits(), image.width() * kChannels, image.height(), bytesPerLine,
                    gaussianKernel(sigma, reach));
}

void blurRows(QImage& image, double sigma) {
    if (sigma >= 2.0) {
        boxRowsByTransposing(image, boxPassesFor(sigma));
    } else {
        gaussianRows(image, sigma);
    }
}

void blurColumns(QImage& image, double sigma) {
    const int width = image.width();
    const int height = image.height();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const size_t bytes = static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height);
    uint8_t* scratch = reinterpret_cast<uint8_t*>(scratchBuffer<uint32_t>(0, (bytes + 3) / 4));
    uint8_t* pixels = image.bits();
    if (sigma < 2.0) {
        gaussianColumnsOf(image, sigma);
        return;
    }
    const auto passes = boxPassesFor(sigma);
    boxColumns(pixels, scratch, width, height, bytesPerLine, passes[0]);
    boxColumns(scratch, pixels, width, height, bytesPerLine, passes[1]);
    std::memcpy(scratch, pixels, bytes);
    boxColumns(scratch, pixels, width, height, bytesPerLine, passes[2]);
}

// A box pass down every column of a `width` × `height` field at once: one running sum per column,
// each row walked in memory order (it vectorises). Each column's sum takes its samples in the order
// a pass along that one column would, in double, so long columns stay exact enough.
// Where the processor has AVX2, the same loops are also built for it and chosen when the library
// loads: four doubles a step instead of two, each value the same operations in the same order (no
// fused multiply-add), so the same to the bit.
#if defined(__GNUC__) && defined(__x86_64__)
#define ORVELLE_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define ORVELLE_WIDER_VECTORS
#endif

ORVELLE_WIDER_VECTORS
void boxCoverageColumns(const float* __restrict in, float* __restrict out, int width, int height, BoxPass box) {
    const double scale = 1.0 / static_cast<double>(box.before + box.after + 1);
    double* __restrict sums = scratchBuffer<double>(0, static_cast<size_t>(width));
    std::fill_n(sums, width, 0.0);
    for (int i = 0; i <= std::min(box.after, height - 1); ++i) {
        const float* __restrict row = in + static_cast<qsizetype>(i) * width;
        for (int x = 0; x < width; ++x) {
            sums[x] += row[x];
        }
    }
    for (int y = 0; y < height; ++y) {
        float* __restrict target = out + static_cast<qsizetype>(y) * width;
        const int entering = y + box.after + 1;
        const int leaving = y - box.before;
        if (entering < height && leaving >= 0) {
            // Inside the column: the output, the sample entering and the one leaving in one walk.
            const float* __restrict add = in + static_cast<qsizetype>(entering) * width;
            const float* __restrict remove = in + static_cast<qsizetype>(leaving) * width;
            for (int x = 0; x < width; ++x) {
                const double sum = sums[x];
                target[x] = static_cast<float>(sum * scale);
                sums[x] = (sum + add[x]) - remove[x];
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            target[x] = static_cast<float>(sums[x] * scale);
        }
        if (entering < height) {
            const float* __restrict add = in + static_cast<qsizetype>(entering) * width;
            for (int x = 0; x < width; ++x) {
                sums[x] += add[x];
            }
        }
        if (leaving >= 0) {
            const float* __restrict remove = in + static_cast<qsizetype>(leaving) * width;
            for (int x = 0; x < width; ++x) {
                sums[x] -= remove[x];
            }
        }
    }
}

// Eight coverage values as one: the AVX2 build holds them in one register, the default in two.
using CoverageLanes = float __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// The exact kernel down every column at once, the taps of each output summed from the top down.
// Thirty-two columns at a time are summed in registers over all their taps before they are stored
// (a sum kept in memory was loaded and stored again at every tap): each value is the same
// multiplications and additions in the same order, so the same to the bit.
ORVELLE_WIDER_VECTORS
void gaussianCoverageColumns(const float* __restrict in, float* __restrict out, int width, int height,
                             const std::vector<float>& kernel) {
    const int radius = static_cast<int>(kernel.size() / 2);
    for (int y = 0; y < height; ++y) {
        float* __restrict target = out + static_cast<qsizetype>(y) * width;
        const int from = std::max(0, y - radius);
        const int taps = std::min(height - 1, y + radius) - from + 1;
        const float* weights = kernel.data() + (from - y + radius);
        const float* first = in + static_cast<qsizetype>(from) * width;
        int x = 0;
        for (; x + 4 * kLanes <= width; x += 4 * kLanes) {
            CoverageLanes sums[4] = {};
            const float* row = first + x;
            for (int i = 0; i < taps; ++i, row += width) {
                const float weight = weights[i];
                for (int lane = 0; lane < 4; ++lane) {
                    CoverageLanes values;
                    std::memcpy(&values, row + lane * kLanes, sizeof values);
                    sums[lane] += values * weight;
                }
            }
            std::memcpy(target + x, sums, sizeof sums);
        }
        // The last columns as eight ending at the edge: the ones already made are made again alike.
        while (x < width && width >= kLanes) {
            x = std::min(x, width - kLanes);
            CoverageLanes sum = {};
            const float* row = first + x;
            for (int i = 0; i < taps; ++i, row += width) {
                CoverageLanes values;
                std::memcpy(&values, row, sizeof values);
                sum += values * weights[i];
            }
            std::memcpy(target + x, &sum, sizeof sum);
            x += kLanes;
        }
        for (; x < width; ++x) {
            float sum = 0.0f;
            for (int i = 0; i < taps; ++i) {
                sum += first[static_cast<qsizetype>(i) * width + x] * weights[i];
            }
            target[x] = sum;
        }
    }
}

// The exact kernels of the last few sigmas asked for on this thread: a title's letters blur one
// after another, each along its two axes (apart when the letter is stretched), each axis through
// both of its fields, and every pass worked the taps out again.
const std::vector<float>& keptGaussianTaps(double sigma) {
    struct Kept {
        double sigma;
        std::vector<float> taps;
    };
    thread_local std::vector<Kept> kept;
    for (const Kept& entry : kept) {
        if (entry.sigma == sigma) {
            return entry.taps;
        }
    }
    if (kept.size() >= 4) {
        kept.erase(kept.begin());
    }
    kept.push_back({sigma, exactGaussianTaps(sigma)});
    return kept.back().taps;
}

// A coverage field, rows packed: blocks of four rows by four columns turned in registers, the rest of
// the edges one value at a time (the same values moved, whichever way).
void transposeCoverage(const float* in, float* out, int width, int height) {
#if defined(__SSE2__)
    constexpr int kTile = 32;
    const int fullWidth = width & ~3;
    const int fullHeight = height & ~3;
    for (int y0 = 0; y0 < fullHeight; y0 += kTile) {
        for (int x0 = 0; x0 < fullWidth; x0 += kTile) {
            const int y1 = std::min(fullHeight, y0 + kTile);
            const int x1 = std::min(fullWidth, x0 + kTile);
            for (int y = y0; y < y1; y += 4) {
                for (int x = x0; x < x1; x += 4) {
                    const float* from = in + static_cast<qsizetype>(y) * width + x;
                    __m128 row0 = _mm_loadu_ps(from);
                    __m128 row1 = _mm_loadu_ps(from + width);
                    __m128 row2 = _mm_loadu_ps(from + 2 * static_cast<qsizetype>(width));
                    __m128 row3 = _mm_loadu_ps(from + 3 * static_cast<qsizetype>(width));
                    _MM_TRANSPOSE4_PS(row0, row1, row2, row3);
                    float* to = out + static_cast<qsizetype>(x) * height + y;
                    _mm_storeu_ps(to, row0);
                    _mm_storeu_ps(to + height, row1);
                    _mm_storeu_ps(to + 2 * static_cast<qsizetype>(height), row2);
                    _mm_storeu_ps(to + 3 * static_cast<qsizetype>(height), row3);
                }
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        const int from = y < fullHeight ? fullWidth : 0;
        for (int x = from; x < width; ++x) {
            out[static_cast<qsizetype>(x) * height + y] = in[static_cast<qsizetype>(y) * width + x];
        }
    }
#else
    transposeTiled(in, width, out, height, width, height);
#endif
}

// Every line of a field along one axis (rows when `alongRows`) through the sigma's passes. Lines
// along rows are blurred as the columns of the transposed field, so both axes walk memory in order.
void blurCoverageAxis(float* field, int width, int height, double sigma, bool alongRows) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    thread_local std::vector<float> turned;
    thread_local std::vector<float> spare;
    float* lines = field;
    int columns = width;
    int rows = height;
    if (alongRows) {
        turned.resize(count);
        transposeCoverage(field, turned.data(), width, height);
        lines = turned.data();
        columns = height;
        rows = width;
    }
    spare.resize(count);
    if (sigma < 2.0) {
        gaussianCoverageColumns(lines, spare.data(), columns, rows, keptGaussianTaps(sigma));
    } else if (!alongRows) {
        // The last of the three passes written back into the field itself: no copy after it.
        thread_local std::vector<float> between;
        between.resize(count);
        const auto passes = boxPassesFor(sigma);
        boxCoverageColumns(lines, spare.data(), columns, rows, passes[0]);
        boxCoverageColumns(spare.data(), between.data(), columns, rows, passes[1]);
        boxCoverageColumns(between.data(), field, columns, rows, passes[2]);
        return;
    } else {
        const auto passes = boxPassesFor(sigma);
        boxCoverageColumns(lines, spare.data(), columns, rows, passes[0]);
        boxCoverageColumns(spare.data(), lines, columns, rows, passes[1]);
        boxCoverageColumns(lines, spare.data(), columns, rows, passes[2]);
    }
    if (alongRows) {
        transposeCoverage(spare.data(), field, columns, rows);
    } else {
        std::copy_n(spare.data(), count, field);
    }
}

// The rows and columns of a field that hold anything but zero: a blur leaves a line of zeros zero,
// and blurs each line on its own, so only these need it. Empty for a field of zeros.
struct InkedLines {
    int firstRow = 0;
    int lastRow = -1;
    int firstColumn = 0;
    int lastColumn = -1;
};

InkedLines inkedLinesOf(const float* field, int width, int height) {
    InkedLines inked;
    inked.firstColumn = width;
    for (int y = 0; y < height; ++y) {
        const float* row = field + static_cast<size_t>(y) * width;
        int first = 0;
        while (first < width && row[first] == 0.0f) {
            ++first;
        }
        if (first == width) {
            continue;
        }
        int last = width - 1;
        while (row[last] == 0.0f) {
            --last;
        }
        if (inked.lastRow < 0) {
            inked.firstRow = y;
        }
        inked.lastRow = y;
        inked.firstColumn = std::min(inked.firstColumn, first);
        inked.lastColumn = std::max(inked.lastColumn, last);
    }
    return inked;
}

// The row blur of a field, then its column blur, each only over the lines that hold anything: the
// rows the shape reaches, then the columns the row blur spread it to. Every line is blurred exactly
// as a blur of the whole field blurs it; the others stay zero, as the whole blur leaves them.
void blurCoverageInkedLines(std::vector<float>& field, int width, int height, double sigmaX, double sigmaY) {
    const InkedLines before = inkedLinesOf(field.data(), width, height);
    if (before.lastRow < 0) {
        return;
    }
    if (sigmaX > 0.0) {
        // The inked rows lie packed together: blurred in place as a field of their own.
        blurCoverageAxis(field.data() + static_cast<size_t>(before.firstRow) * width, width,
                         before.lastRow - before.firstRow + 1, sigmaX, true);
    }
    if (!(sigmaY > 0.0)) {
        return;
    }
    // The row blur spreads the ink no further than its kernel reaches: past that the columns are
    // zero (blurring a few more zero columns changes nothing).
    int spread = 0;
    if (sigmaX > 0.0) {
        if (sigmaX < 2.0) {
            spread = static_cast<int>(keptGaussianTaps(sigmaX).size() / 2);
        } else {
            for (const BoxPass& box : boxPassesFor(sigmaX)) {
                spread += std::max(box.before, box.after);
            }
        }
    }
    const int from = std::max(0, before.firstColumn - spread);
    const int columns = std::min(width - 1, before.lastColumn + spread) - from + 1;
    if (columns == width) {
        blurCoverageAxis(field.data(), width, height, sigmaY, false);
        return;
    }
    // The inked columns gathered into a field of their own, blurred, and put back.
    thread_local std::vector<float> gathered;
    gathered.resize(static_cast<size_t>(columns) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::copy_n(field.data() + static_cast<size_t>(y) * width + from, columns,
                    gathered.data() + static_cast<size_t>(y) * columns);
    }
    blurCoverageAxis(gathered.data(), columns, height, sigmaY, false);
    for (int y = 0; y < height; ++y) {
        std::copy_n(gathered.data() + static_cast<size_t>(y) * columns, columns,
                    field.data() + static_cast<size_t>(y) * width + from);
    }
}

bool usableSigma(double sigma) {
    return std::isfinite(sigma) && sigma > 0.0;
}

// Rounds half up; the value is first kept in 0..255 (NaN gives 0).
uint8_t toByte(float value) {
    const float kept = value > 0.0f ? (value < 255.0f ? value : 255.0f) : 0.0f;
    return static_cast<uint8_t>(static_cast<int>(kept + 0.5f));
}

}  // namespace

ColorFilter ColorFilter::sourceIn(ArgbColor color) {
    ColorFilter filter;
    filter.kind = Kind::sourceInTint;
    filter.tint = color;
    return filter;
}

ColorFilter ColorFilter::colorMatrix(const std::array<float, 20>& values) {
    ColorFilter filter;
    filter.kind = Kind::matrix;
    filter.matrix = values;
    return filter;
}

double blurRadiusToSigma(double radius) {
    return std::isfinite(radius) && radius > 0.0 ? radius * 0.57735 + 0.5 : 0.0;
}

int blurMarginForSigma(double sigma) {
    if (!usableSigma(sigma)) {
        return 0;
    }
    return static_cast<int>(std::min(std::ceil(3.0 * sigma), 1.0e6));
}

std::vector<float> exactGaussianTaps(double sigma) {
    const int radius = blurMarginForSigma(sigma);
    std::vector<float> kernel;
    double total = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        kernel.push_back(static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma))));
        total += kernel.back();
    }
    for (float& weight : kernel) {
        weight = static_cast<float>(weight / total);
    }
    return kernel;
}

int blurReductionFor(double sigma) {
    if (!std::isfinite(sigma) || sigma < 6.0) {
        return 1;
    }
    return static_cast<int>(std::min(std::floor(sigma / 3.0), 1.0e6));
}

void blurImage(QImage& image, double sigmaX, double sigmaY) {
    if (image.isNull() || image.format() != QImage::Format_RGBA8888_Premultiplied) {
        return;
    }
    // Past a few image sizes a wider Gaussian only flattens further; the cap keeps box sizes in range.
    const double widest = 4.0 * std::max(image.width(), image.height()) + 1.0;
    if (usableSigma(sigmaX)) {
        blurRows(image, std::min(sigmaX, widest));
    }
    if (usableSigma(sigmaY)) {
        blurColumns(image, std::min(sigmaY, widest));
    }
}

double blurImageSpread(double sigma) {
    if (!usableSigma(sigma) || sigma < 2.0) {
        return usableSigma(sigma) ? sigma : 0.0;
    }
    double variance = 0.0;
    for (const BoxPass& box : boxPassesFor(sigma)) {
        const double size = box.before + box.after + 1;
        variance += (size * size - 1.0) / 12.0;
    }
    return std::sqrt(variance);
}

void blurImageExactly(QImage& image, double sigma) {
    if (image.isNull() || image.format() != QImage::Format_RGBA8888_Premultiplied || !usableSigma(sigma)) {
        return;
    }
    const double kept = std::min(sigma, 4.0 * std::max(image.width(), image.height()) + 1.0);
    // Cut at 4 sigmas: the spread is then the sigma's to within a fraction of a per cent.
    gaussianRows(image, kept, 4.0);
    gaussianColumnsOf(image, kept, 4.0);
}

void blurCoverage(std::vector<float>& field, int width, int height, double sigma) {
    if (!usableSigma(sigma) || width <= 0 || height <= 0 ||
        field.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return;
    }
    const double kept = std::min(sigma, 4.0 * std::max(width, height) + 1.0);
    blurCoverageInkedLines(field, width, height, kept, kept);
}

void blurCoverage(std::vector<float>& field, int width, int height, double sigmaX, double sigmaY) {
    if (width <= 0 || height <= 0 || field.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
        return;
    }
    const double longest = 4.0 * std::max(width, height) + 1.0;
    blurCoverageInkedLines(field, width, height, usableSigma(sigmaX) ? std::min(sigmaX, longest) : 0.0,
                           usableSigma(sigmaY) ? std::min(sigmaY, longest) : 0.0);
}

void applyColorFilter(QImage& image, const ColorFilter& filter) {
    if (image.isNull() || image.format() != QImage::Format_RGBA8888_Premultiplied) {
        return;
    }
    if (filter.kind == ColorFilter::Kind::sourceInTint) {
        const uint32_t tintAlpha = filter.tint >> 24;
        const uint32_t tint[3] = {(filter.tint >> 16) & 0xFFu, (filter.tint >> 8) & 0xFFu, filter.tint & 0xFFu};
        for (int y = 0; y < image.height(); ++y) {
            uint8_t* p = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x, p += kChannels) {
                // Alpha of the result = tint alpha × pixel alpha; colour premultiplied by it.
                const uint32_t alpha = (tintAlpha * p[3] + 127u) / 255u;
                for (int c = 0; c < 3; ++c) {
                    p[c] = static_cast<uint8_t>((tint[c] * alpha + 127u) / 255u);
                }
                p[3] = static_cast<uint8_t>(alpha);
            }
        }
        return;
    }
    const auto& m = filter.matrix;
    float unpremultiplyBy[256];
    unpremultiplyBy[0] = 0.0f;
    for (int a = 1; a < 256; ++a) {
        unpremultiplyBy[a] = 255.0f / static_cast<float>(a);
    }
    // A transparent pixel comes out with alpha = the alpha offset alone; when that rounds to 0 the
    // pixel stays all zero and need not be computed.
    const bool transparentStays = toByte(m[19]) == 0;
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += kChannels) {
            if (p[3] == 0 && transparentStays) {
                continue;
            }
            float in[4] = {0.0f, 0.0f, 0.0f, static_cast<float>(p[3])};
            const float unpremultiply = unpremultiplyBy[p[3]];
            for (int c = 0; c < 3; ++c) {
                in[c] = std::min(255.0f, p[c] * unpremultiply);
            }
            float out[4];
            for (int row = 0; row < 4; ++row) {
                const float* r = &m[static_cast<size_t>(row * 5)];
                out[row] = r[0] * in[0] + r[1] * in[1] + r[2] * in[2] + r[3] * in[3] + r[4];
            }
            const uint8_t alpha = toByte(out[3]);
            for (int c = 0; c < 3; ++c) {
                p[c] = toByte(std::min(std::max(out[c], 0.0f), 255.0f) * alpha / 255.0f);
            }
            p[3] = alpha;
        }
    }
}

void scaleImageOpacity(QImage& image, double opacity) {
    const uint32_t factor = static_cast<uint32_t>(std::lround(clampDouble(opacity, 0.0, 1.0) * 255.0));
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        const int bytes = image.width() * 4;
        for (int i = 0; i < bytes; ++i) {
            p[i] = static_cast<uchar>((p[i] * factor + 127u) / 255u);
        }
    }
}

}  // namespace orvelle
