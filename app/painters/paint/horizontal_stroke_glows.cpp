#include "painters/paint/horizontal_stroke_glows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include <QImage>
#include <QPaintEngine>

#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/packed_pixel_math.h"
#include "core/processor_vectors.h"
#include "painters/paint/turned_sprite_cache.h"

namespace orvelle {

namespace {

// Past this many device pixels the glows are left to the caller (a hostile size).
constexpr double kMostPixels = 16.0 * 1024 * 1024;

// The strokes that share a row profile, in device pixels.
struct Kind {
    double left = 0.0;
    double right = 0.0;
    double width = 0.0;
    double sigma = 0.0;
    double alpha = 0.0;
    std::vector<double> ys;
    std::vector<float> columns;  // the blurred row profile over the laid area's columns
    std::vector<float> rows;     // the blurred, summed column profiles over its rows
};

// What of the pixel [at, at + 1) the interval [from, to) covers.
float overlap(int at, double from, double to) {
    return static_cast<float>(std::max(0.0, std::min(to, at + 1.0) - std::max(from, static_cast<double>(at))));
}

// Adds the interval [from, to) to the profile that starts at pixel `origin`, times `weight`.
void addInterval(std::vector<float>& profile, int origin, double from, double to, float weight) {
    const int first = std::max(0, static_cast<int>(std::floor(from)) - origin);
    const int last = std::min(static_cast<int>(profile.size()) - 1, static_cast<int>(std::ceil(to)) - origin);
    for (int i = first; i <= last; ++i) {
        profile[static_cast<std::size_t>(i)] += weight * overlap(origin + i, from, to);
    }
}

// The colour opaque in the image's own channel order (RGBA8888 in memory order is A·B·G·R as a
// little-endian word).
uint32_t opaqueInImageOrder(ArgbColor color, QImage::Format format) {
    const uint32_t argb = color | 0xff000000u;
    if (format == QImage::Format_ARGB32_Premultiplied) {
        return argb;
    }
    return (argb & 0xff00ff00u) | ((argb >> 16) & 0xffu) | ((argb & 0xffu) << 16);
}

// x·a/255 on eight 16-bit lanes, rounded as packedByteMul rounds (x·a + (x·a >> 8) + 128 fits).
__m128i mulDiv255(__m128i x, __m128i a) {
    const __m128i product = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(product, _mm_srli_epi16(product, 8)), _mm_set1_epi16(128)), 8);
}

// Four pixels of the one colour at the alphas `alphas` (0..255, one per 32-bit lane) laid over
// `under`: the colour premultiplied by each alpha plus what lies under times its rest, as the
// scalar lay below. Neither sum passes 255 (the colour's part is at most the alpha, the rest at
// most 255 less it), so the pack never saturates.
__m128i glowOver(__m128i under, __m128i alphas, __m128i colour16) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low32 = _mm_unpacklo_epi32(alphas, alphas);
    const __m128i high32 = _mm_unpackhi_epi32(alphas, alphas);
    const __m128i low = _mm_or_si128(low32, _mm_slli_epi64(low32, 16));
    const __m128i high = _mm_or_si128(high32, _mm_slli_epi64(high32, 16));
    const __m128i all = _mm_set1_epi16(255);
    const __m128i laidLow = _mm_add_epi16(mulDiv255(colour16, low),
                                          mulDiv255(_mm_unpacklo_epi8(under, zero), _mm_sub_epi16(all, low)));
    const __m128i laidHigh = _mm_add_epi16(mulDiv255(colour16, high),
                                           mulDiv255(_mm_unpackhi_epi8(under, zero), _mm_sub_epi16(all, high)));
    return _mm_packus_epi16(laidLow, laidHigh);
}

// One row's glow of up to two kinds (and what the others added up, `rest`, when given) laid over
// `line`, four pixels a step; from `x` on, returning where it stopped (fewer than four left).
std::size_t layGlowRowFours(uint32_t* line, std::size_t x, std::size_t width, const float* first, float firstWeight,
                            const float* second, float secondWeight, const float* rest, uint32_t opaque) {
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 full = _mm_set1_ps(255.0f);
    const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(opaque)), _mm_setzero_si128());
    for (; x + 4 <= width; x += 4) {
        __m128 level = _mm_add_ps(_mm_add_ps(half, _mm_mul_ps(_mm_set1_ps(firstWeight), _mm_loadu_ps(first + x))),
                                  _mm_mul_ps(_mm_set1_ps(secondWeight), _mm_loadu_ps(second + x)));
        if (rest != nullptr) {
            level = _mm_add_ps(level, _mm_loadu_ps(rest + x));
        }
        if (_mm_movemask_ps(_mm_cmplt_ps(level, one)) == 0xf) {
            continue;
        }
        // Under a level of 1 the alpha is 0: the colour at 0 plus all of what lies under.
        const __m128i alphas = _mm_cvttps_epi32(_mm_max_ps(_mm_min_ps(level, full), _mm_setzero_ps()));
        auto* at = reinterpret_cast<__m128i*>(line + x);
        _mm_storeu_si128(at, glowOver(_mm_loadu_si128(at), alphas, colour16));
    }
    return x;
}

#if defined(__GNUC__) && defined(__x86_64__)
// x·a/255 on sixteen 16-bit lanes, as mulDiv255.
__attribute__((target("avx2"))) __m256i mulDiv255Avx2(__m256i x, __m256i a) {
    const __m256i product = _mm256_mullo_epi16(x, a);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(product, _mm256_srli_epi16(product, 8)), _mm256_set1_epi16(128)), 8);
}

// Eight pixels a step where the processor has AVX2: the same arithmetic as layGlowRowFours (each
// 128-bit half of a register holds four pixels and is unpacked and packed on its own, as there).
__attribute__((target("avx2"))) std::size_t layGlowRowEights(uint32_t* line, std::size_t width, const float* first,
                                                             float firstWeight, const float* second,
                                                             float secondWeight, const float* rest, uint32_t opaque) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 full = _mm256_set1_ps(255.0f);
    const __m256 firstWeights = _mm256_set1_ps(firstWeight);
    const __m256 secondWeights = _mm256_set1_ps(secondWeight);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi16(255);
    const __m256i colour16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(opaque)), zero);
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256 level = _mm256_add_ps(_mm256_add_ps(half, _mm256_mul_ps(firstWeights, _mm256_loadu_ps(first + x))),
                                     _mm256_mul_ps(secondWeights, _mm256_loadu_ps(second + x)));
        if (rest != nullptr) {
            level = _mm256_add_ps(level, _mm256_loadu_ps(rest + x));
        }
        if (_mm256_movemask_ps(_mm256_cmp_ps(level, one, _CMP_LT_OQ)) == 0xff) {
            continue;
        }
        const __m256i alphas = _mm256_cvttps_epi32(_mm256_max_ps(_mm256_min_ps(level, full), _mm256_setzero_ps()));
        const __m256i low32 = _mm256_unpacklo_epi32(alphas, alphas);
        const __m256i high32 = _mm256_unpackhi_epi32(alphas, alphas);
        const __m256i low = _mm256_or_si256(low32, _mm256_slli_epi64(low32, 16));
        const __m256i high = _mm256_or_si256(high32, _mm256_slli_epi64(high32, 16));
        auto* at = reinterpret_cast<__m256i*>(line + x);
        const __m256i under = _mm256_loadu_si256(at);
        const __m256i laidLow = _mm256_add_epi16(mulDiv255Avx2(colour16, low),
                                                 mulDiv255Avx2(_mm256_unpacklo_epi8(under, zero), _mm256_sub_epi16(all, low)));
        const __m256i laidHigh = _mm256_add_epi16(
            mulDiv255Avx2(colour16, high), mulDiv255Avx2(_mm256_unpackhi_epi8(under, zero), _mm256_sub_epi16(all, high)));
        _mm256_storeu_si256(at, _mm256_packus_epi16(laidLow, laidHigh));
    }
    return x;
}
#endif

}  // namespace

bool layHorizontalStrokeGlows(QPainter& painter, ArgbColor color, const std::vector<HorizontalGlowStroke>& strokes) {
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image || device->devicePixelRatio() != 1.0 ||
        painter.paintEngine() == nullptr || painter.paintEngine()->type() != QPaintEngine::Raster ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) {
        return false;
    }
    auto* image = static_cast<QImage*>(device);
    if (image->format() != QImage::Format_RGBA8888_Premultiplied &&
        image->format() != QImage::Format_ARGB32_Premultiplied) {
        return false;
    }
    const QTransform toDevice = painter.deviceTransform();
    const double scale = toDevice.m11();
    if (toDevice.type() > QTransform::TxScale || !(scale > 0.0) || !std::isfinite(scale) ||
        std::abs(toDevice.m22() - scale) > 1e-9 * scale || !std::isfinite(toDevice.dx()) ||
        !std::isfinite(toDevice.dy())) {
        return false;
    }
    const std::optional<QRect> clip = TurnedSpriteCache::rectangularClipOf(painter);
    if (!clip) {
        return false;
    }
    if (strokes.empty()) {
        return true;
    }

    std::vector<Kind> kinds;
    QRectF reach;
    for (const HorizontalGlowStroke& stroke : strokes) {
        Kind device;
        device.left = stroke.left * scale + toDevice.dx();
        device.right = stroke.right * scale + toDevice.dx();
        device.width = stroke.width * scale;
        device.sigma = stroke.sigma * scale;
        device.alpha = std::clamp(stroke.alpha, 0.0, 1.0);
        const double y = stroke.y * scale + toDevice.dy();
        if (!std::isfinite(device.left) || !std::isfinite(device.right) || !std::isfinite(device.width) ||
            !std::isfinite(device.sigma) || !std::isfinite(y) || !(device.width > 0.0)) {
            return false;
        }
        if (device.left > device.right) {
            std::swap(device.left, device.right);
        }
        // The round caps as the band lengthened by the same area.
        const double cap = std::numbers::pi / 8.0 * device.width;
        device.left -= cap;
        device.right += cap;
        const double margin = blurMarginForSigma(device.sigma) + 1.0;
        reach |= QRectF(QPointF(device.left - margin, y - device.width / 2.0 - margin),
                        QPointF(device.right + margin, y + device.width / 2.0 + margin));
        const auto same = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& kind) {
            return kind.left == device.left && kind.right == device.right && kind.width == device.width &&
                   kind.sigma == device.sigma && kind.alpha == device.alpha;
        });
        if (same != kinds.end()) {
            same->ys.push_back(y);
        } else {
            device.ys.push_back(y);
            kinds.push_back(std::move(device));
        }
    }
    if (reach.width() * reach.height() > kMostPixels) {
        return false;
    }
    const QRect area = reach.toAlignedRect() & *clip & image->rect();
    if (area.isEmpty()) {
        return true;
    }
    // Each profile is made over the area grown by the blur's margin, so the blur sees what lies
    // just outside the clip, and then cut to the area.
    for (Kind& kind : kinds) {
        const int margin = blurMarginForSigma(kind.sigma) + 1;
        const QRect made = area.adjusted(-margin, -margin, margin, margin);
        std::vector<float> columns(static_cast<std::size_t>(made.width()), 0.0f);
        addInterval(columns, made.left(), kind.left, kind.right, 1.0f);
        blurCoverage(columns, made.width(), 1, kind.sigma, 0.0);
        kind.columns.assign(columns.begin() + margin, columns.begin() + margin + area.width());
        std::vector<float> rows(static_cast<std::size_t>(made.height()), 0.0f);
        for (const double y : kind.ys) {
            addInterval(rows, made.top(), y - kind.width / 2.0, y + kind.width / 2.0, static_cast<float>(kind.alpha));
        }
        blurCoverage(rows, 1, made.height(), 0.0, kind.sigma);
        kind.rows.assign(rows.begin() + margin, rows.begin() + margin + area.height());
    }
    // The colour premultiplied at every alpha, looked up per pixel.
    const uint32_t opaque = opaqueInImageOrder(color, image->format());
    uint32_t premultiplied[256];
    for (uint32_t a = 0; a < 256; ++a) {
        premultiplied[a] = packedByteMul(opaque, a);
    }
    const auto width = static_cast<std::size_t>(area.width());
    [[maybe_unused]] const bool eights = processorHasAvx2();
    std::vector<float> levels(width);
    std::vector<std::pair<float, const float*>> active;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto row = static_cast<std::size_t>(y - area.top());
        active.clear();
        for (const Kind& kind : kinds) {
            // In levels of 255; a row whose glow stays under half a level lays nothing.
            const float weight = kind.rows[row] * 255.0f;
            if (weight >= 0.5f) {
                active.emplace_back(weight, kind.columns.data());
            }
        }
        if (active.empty()) {
            continue;
        }
        // Half a level added so that truncation rounds. Two kinds (a tape's long and short
        // ticks) are laid in one pass; a third or more is added up first.
        const float* first = active[0].second;
        const float firstWeight = active[0].first;
        const float* second = active.size() > 1 ? active[1].second : first;
        const float secondWeight = active.size() > 1 ? active[1].first : 0.0f;
        const float* rest = nullptr;
        if (active.size() > 2) {
            std::fill(levels.begin(), levels.end(), 0.0f);
            for (std::size_t k = 2; k < active.size(); ++k) {
                for (std::size_t x = 0; x < width; ++x) {
                    levels[x] += active[k].first * active[k].second[x];
                }
            }
            rest = levels.data();
        }
        auto* line = reinterpret_cast<uint32_t*>(image->scanLine(y)) + area.left();
        std::size_t x = 0;
#if defined(__GNUC__) && defined(__x86_64__)
        if (eights) {
            x = layGlowRowEights(line, width, first, firstWeight, second, secondWeight, rest, opaque);
        }
#endif
        x = layGlowRowFours(line, x, width, first, firstWeight, second, secondWeight, rest, opaque);
        for (; x < width; ++x) {
            float level = 0.5f + firstWeight * first[x] + secondWeight * second[x];
            if (rest != nullptr) {
                level += rest[x];
            }
            if (level < 1.0f) {
                continue;
            }
            const uint32_t a = level >= 255.0f ? 255u : static_cast<uint32_t>(level);
            const uint32_t under = line[x];
            line[x] = under == 0u ? premultiplied[a] : premultiplied[a] + packedByteMul(under, 255u - a);
        }
    }
    return true;
}

}  // namespace orvelle
