#include "painters/paint/turned_sprite_cache.h"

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

#include <QPaintEngine>
#include <QPainter>

#include "canvas/paint/device_pixel_image.h"
#include "canvas/paint/packed_pixel_math.h"
#include "core/processor_vectors.h"
#include "canvas/paint/straight_blend.h"

namespace orvelle {

namespace {

constexpr double kMostSpritePixels = 2048.0 * 2048.0;

// The texel between upper[0], upper[1], lower[0] and lower[1] at `across` and `down` 256ths: on each
// byte a × (256 − f) + b × f over 256, across each row and then down, all four channels at once
// (each sum is at most 255 × 256 and fits a 16-bit lane, so nothing is rounded but the shifts).
uint32_t bilinearTexel(const uint32_t* upper, const uint32_t* lower, uint32_t across, uint32_t down) {
    const __m128i zero = _mm_setzero_si128();
    const auto weights = [](uint32_t f) {
        return _mm_unpacklo_epi64(_mm_set1_epi16(static_cast<short>(256u - f)), _mm_set1_epi16(static_cast<short>(f)));
    };
    // Lanes 0–3 weighted by 256 − f, lanes 4–7 by f, then the halves added.
    const auto blend = [](__m128i pair, __m128i weight) {
        const __m128i product = _mm_mullo_epi16(pair, weight);
        return _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_si128(product, 8)), 8);
    };
    const __m128i acrossWeights = weights(across);
    const __m128i top =
        blend(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)), zero), acrossWeights);
    const __m128i bottom =
        blend(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower)), zero), acrossWeights);
    const __m128i texel = blend(_mm_unpacklo_epi64(top, bottom), weights(down));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(texel, zero)));
}

#if defined(__GNUC__) && defined(__x86_64__)
// (a × wa + b × wb) / 256 on sixteen 16-bit lanes, wa + wb being 256: at most 255 × 256, no lane
// overflows.
__attribute__((target("avx2"))) __m256i mixAvx2(__m256i a, __m256i wa, __m256i b, __m256i wb) {
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(b, wb)), 8);
}

// Channels in 16-bit lanes blended across each row, then down, as bilinearTexel blends them.
__attribute__((target("avx2"))) __m256i bilinearLanesAvx2(__m256i upperLeft, __m256i upperRight, __m256i lowerLeft,
                                                         __m256i lowerRight, __m256i left, __m256i right,
                                                         __m256i above, __m256i below) {
    return mixAvx2(mixAvx2(upperLeft, left, upperRight, right), above, mixAvx2(lowerLeft, left, lowerRight, right),
                   below);
}

// Eight of bilinearTexel's texels at once where the processor has AVX2, each from the four texels
// at `index` (in pixels from `bits`), `index` + 1 and the same a row of `pitch` pixels below, at
// its own `across` and `down` 256ths; a lane whose `taken` is clear reads nothing and is clear.
// The red–blue and the green–alpha channels in 16-bit lanes: the same products, sums and shifts.
__attribute__((target("avx2"))) __m256i bilinearTexelsAvx2(const uint32_t* bits, int pitch, __m256i index,
                                                          __m256i taken, __m256i across, __m256i down) {
    const __m256i zero = _mm256_setzero_si256();
    const auto* base = reinterpret_cast<const int*>(bits);
    const __m256i upperLeft = _mm256_mask_i32gather_epi32(zero, base, index, taken, 4);
    const __m256i upperRight = _mm256_mask_i32gather_epi32(zero, base + 1, index, taken, 4);
    const __m256i lowerLeft = _mm256_mask_i32gather_epi32(zero, base + pitch, index, taken, 4);
    const __m256i lowerRight = _mm256_mask_i32gather_epi32(zero, base + pitch + 1, index, taken, 4);
    const __m256i lowBytes = _mm256_set1_epi32(0x00ff00ff);
    const __m256i whole = _mm256_set1_epi16(256);
    // Each pixel's weight in both 16-bit halves of its lane.
    const __m256i right = _mm256_or_si256(across, _mm256_slli_epi32(across, 16));
    const __m256i left = _mm256_sub_epi16(whole, right);
    const __m256i below = _mm256_or_si256(down, _mm256_slli_epi32(down, 16));
    const __m256i above = _mm256_sub_epi16(whole, below);
    const __m256i even =
        bilinearLanesAvx2(_mm256_and_si256(upperLeft, lowBytes), _mm256_and_si256(upperRight, lowBytes),
                          _mm256_and_si256(lowerLeft, lowBytes), _mm256_and_si256(lowerRight, lowBytes), left, right,
                          above, below);
    const __m256i odd = bilinearLanesAvx2(_mm256_and_si256(_mm256_srli_epi32(upperLeft, 8), lowBytes),
                                          _mm256_and_si256(_mm256_srli_epi32(upperRight, 8), lowBytes),
                                          _mm256_and_si256(_mm256_srli_epi32(lowerLeft, 8), lowBytes),
                                          _mm256_and_si256(_mm256_srli_epi32(lowerRight, 8), lowBytes), left, right,
                                          above, below);
    return _mm256_or_si256(even, _mm256_slli_epi32(odd, 8));
}

// origin + along × step for the four columns in `low` and the four in `high`, truncated as one at a
// time truncates; a place past what 32 bits hold comes out as the lowest value, outside the sprite.
__attribute__((target("avx2"))) __m256i samplePlacesAvx2(__m256d low, __m256d high, double origin, double step) {
    const __m256d start = _mm256_set1_pd(origin);
    const __m256d by = _mm256_set1_pd(step);
    return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_add_pd(start, _mm256_mul_pd(high, by))),
                            _mm256_cvttpd_epi32(_mm256_add_pd(start, _mm256_mul_pd(low, by))));
}

// The eight samples of a row from column `along` on (sample k at u0 + (along + k) × stepU and the
// same for v, in 256ths of a texel biased by 65536 texels, as layTurnedOnImage places one), their
// texels written to `line`: clear where a sample does not lie between four inner texels or its
// texel is clear. Which of them hold ink, one bit each.
__attribute__((target("avx2"))) int layEightSamplesAvx2(uint32_t* line, const uint32_t* pixels, int pitch, int width,
                                                       int height, double u0, double v0, double stepU, double stepV,
                                                       int along) {
    const __m256d first = _mm256_add_pd(_mm256_set1_pd(along), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    const __m256d second = _mm256_add_pd(first, _mm256_set1_pd(4.0));
    const __m256i fu = samplePlacesAvx2(first, second, u0, stepU);
    const __m256i fv = samplePlacesAvx2(first, second, v0, stepV);
    const __m256i bias = _mm256_set1_epi32(65536);
    const __m256i column = _mm256_sub_epi32(_mm256_srai_epi32(fu, 8), bias);
    const __m256i row = _mm256_sub_epi32(_mm256_srai_epi32(fv, 8), bias);
    const __m256i none = _mm256_set1_epi32(-1);
    // 0 <= column < width - 1 and 0 <= row < height - 1.
    const __m256i taken = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(column, none), _mm256_cmpgt_epi32(_mm256_set1_epi32(width - 1), column)),
        _mm256_and_si256(_mm256_cmpgt_epi32(row, none), _mm256_cmpgt_epi32(_mm256_set1_epi32(height - 1), row)));
    if (_mm256_testz_si256(taken, taken)) {
        return 0;
    }
    const __m256i index =
        _mm256_and_si256(taken, _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(pitch)), column));
    const __m256i low = _mm256_set1_epi32(0xff);
    const __m256i texels = bilinearTexelsAvx2(pixels, pitch, index, taken, _mm256_and_si256(fu, low),
                                              _mm256_and_si256(fv, low));
    const __m256i clear = _mm256_cmpeq_epi32(_mm256_srli_epi32(texels, 24), _mm256_setzero_si256());
    const int inked = ~_mm256_movemask_ps(_mm256_castsi256_ps(clear)) & 0xff;
    if (inked != 0) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(line), _mm256_andnot_si256(clear, texels));
    }
    return inked;
}
#endif

// The device pixels a clip of one rectangle lets through, as the raster engine cuts it (each edge
// at its nearest pixel boundary); the whole image without a clip; nothing when the clip is another
// shape, which is left to Qt.
std::optional<QRect> rectangularDeviceClip(QPainter& painter, const QRect& whole,
                                           const std::optional<QRect>& known = std::nullopt) {
    if (!painter.hasClipping()) {
        return whole;
    }
    if (known) {
        return *known & whole;
    }
    painter.save();
    painter.resetTransform();
    const bool oneRectangle = painter.clipRegion().rectCount() == 1;
    const QRectF clip = painter.clipBoundingRect();
    painter.restore();
    if (!oneRectangle || !std::isfinite(clip.left()) || !std::isfinite(clip.top()) || !std::isfinite(clip.right()) ||
        !std::isfinite(clip.bottom())) {
        return std::nullopt;
    }
    const auto edge = [](double at) { return static_cast<int>(std::clamp(std::round(at), -1.0e9, 1.0e9)); };
    return QRect(QPoint(edge(clip.left()), edge(clip.top())), QPoint(edge(clip.right()) - 1, edge(clip.bottom()) - 1)) &
           whole;
}

// Qt's raster engine hands a turned image of a few thousand pixels to its fill threads and
// samples it through its general transformed fetch, which on one core costs more than blurring
// the drawing again: the kept image is sampled bilinearly at each device pixel's centre and laid
// over the target source-over here. Only where nothing else Qt would do applies (no clip or one
// rectangle, plain source-over, the image's own premultiplied format, full opacity).
// `inkRows`: the target is a clear image made for this (a kept turned image), each pixel only
// written, and per row the columns from its first pixel with ink to past its last are kept there.
bool layTurnedOnImage(QPainter& painter, const QImage& sprite, const QTransform& spriteToDevice,
                      const std::optional<QRect>& clip, std::vector<std::pair<int, int>>* inkRows = nullptr) {
    QPaintDevice* device = painter.device();
    if (device == nullptr || device->devType() != QInternal::Image || painter.paintEngine() == nullptr ||
        painter.paintEngine()->type() != QPaintEngine::Raster ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0) {
        return false;
    }
    auto* image = static_cast<QImage*>(device);
    if (image->format() != sprite.format() || (sprite.format() != QImage::Format_RGBA8888_Premultiplied &&
                                               sprite.format() != QImage::Format_ARGB32_Premultiplied)) {
        return false;
    }
    bool invertible = false;
    const QTransform toSprite = spriteToDevice.inverted(&invertible);
    if (!invertible) {
        return false;
    }
    const std::optional<QRect> allowed = rectangularDeviceClip(painter, image->rect(), clip);
    if (!allowed) {
        return false;
    }
    const QRect reach = spriteToDevice.mapRect(QRectF(sprite.rect())).toAlignedRect() & *allowed;
    const int width = sprite.width();
    const int height = sprite.height();
    // Sprite coordinates in 1/256 of a pixel, a constant step apart along each row; biased so that truncation
    // floors (a sample left of or above the sprite is then simply outside it).
    constexpr double kUnit = 256.0;
    constexpr double kBias = 65536.0 * kUnit;
    const double stepU = toSprite.m11() * kUnit;
    const double stepV = toSprite.m12() * kUnit;
    const auto bytesPerLine = static_cast<size_t>(sprite.bytesPerLine());
    const uchar* bits = sprite.constBits();
    // A 32-bit image's lines are whole pixels apart.
    const int pitch = static_cast<int>(bytesPerLine / 4);
    const auto* pixels = reinterpret_cast<const uint32_t*>(bits);
    [[maybe_unused]] const bool eights =
        processorHasAvx2() && static_cast<qint64>(pitch) * height < (qint64(1) << 31) - pitch;
    if (inkRows != nullptr) {
        inkRows->assign(static_cast<std::size_t>(image->height()), {0, 0});
    }
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image->scanLine(y));
        const QPointF start = toSprite.map(QPointF(reach.left() + 0.5, y + 0.5)) - QPointF(0.5, 0.5);
        const double u0 = start.x() * kUnit + kBias;
        const double v0 = start.y() * kUnit + kBias;
        // The samples move along the row by a constant step: only the columns whose sample lies
        // between inner texels are visited (a pixel of slack each side; the checks below stay).
        double from = 0.0;
        double to = reach.width();
        const auto narrow = [&](double origin, double step, double low, double high) {
            if (std::fabs(step) < 1e-9) {
                if (!(origin >= low - kUnit && origin < high + kUnit)) {
                    to = from;
                }
                return;
            }
            double enter = (low - origin) / step;
            double leave = (high - origin) / step;
            if (step < 0.0) {
                std::swap(enter, leave);
            }
            from = std::max(from, std::floor(enter) - 1.0);
            to = std::min(to, std::ceil(leave) + 1.0);
        };
        narrow(u0, stepU, kBias, kBias + (width - 1) * kUnit);
        narrow(v0, stepV, kBias, kBias + (height - 1) * kUnit);
        if (!(to > from)) {
            continue;
        }
        const int first = reach.left() + static_cast<int>(from);
        const int last = reach.left() + static_cast<int>(to) - 1;
        int firstInk = image->width();
        int pastInk = 0;
        int x = first;
#if defined(__GNUC__) && defined(__x86_64__)
        // Onto a clear image made for this, eight samples at a time: each sample where one at a
        // time finds it, its texel blended eight at once, and a clear result written where nothing
        // was (the pixel stays clear).
        if (inkRows != nullptr && eights) {
            for (; x + 8 <= last + 1; x += 8) {
                const int inked = layEightSamplesAvx2(line + x, pixels, pitch, width, height, u0, v0, stepU, stepV,
                                                      x - reach.left());
                if (inked != 0) {
                    firstInk = std::min(firstInk, x + __builtin_ctz(static_cast<unsigned>(inked)));
                    pastInk = x + 32 - __builtin_clz(static_cast<unsigned>(inked));
                }
            }
        }
#endif
        for (; x <= last; ++x) {
            // Each sample from the row's start, not stepped from the last: the same place whichever
            // form lays it.
            const double along = x - reach.left();
            const double u = u0 + along * stepU;
            const double v = v0 + along * stepV;
            if (!(u >= 0.0 && v >= 0.0)) {
                continue;
            }
            const auto fu = static_cast<int64_t>(u);
            const auto fv = static_cast<int64_t>(v);
            const auto column = static_cast<int>((fu >> 8) - 65536);
            const auto row = static_cast<int>((fv >> 8) - 65536);
            // The sprite's outer ring is empty (nothing drawn reaches past its bounds), so a
            // sample touching it alone adds nothing: only samples between four inner texels count.
            if (column < 0 || row < 0 || column >= width - 1 || row >= height - 1) {
                continue;
            }
            const auto* upper = reinterpret_cast<const uint32_t*>(bits + bytesPerLine * static_cast<size_t>(row)) + column;
            const auto* lower = reinterpret_cast<const uint32_t*>(bits + bytesPerLine * static_cast<size_t>(row + 1)) + column;
            if ((upper[0] | upper[1] | lower[0] | lower[1]) == 0u) {
                continue;
            }
            const auto wu = static_cast<uint32_t>(fu & 0xff);
            const auto wv = static_cast<uint32_t>(fv & 0xff);
            const uint32_t source = bilinearTexel(upper, lower, wu, wv);
            const uint32_t alpha = source >> 24;
            if (alpha == 0u) {
                continue;
            }
            if (inkRows != nullptr) {
                line[x] = source;
                firstInk = std::min(firstInk, x);
                pastInk = x + 1;
            } else {
                line[x] = source + packedByteMul(line[x], 255u - alpha);
            }
        }
        if (inkRows != nullptr && pastInk > firstInk) {
            (*inkRows)[static_cast<std::size_t>(y)] = {firstInk, pastInk};
        }
    }
    return true;
}

// Lays source[from, to) over line[from, to): source-over through the one blend of premultiplied
// spans (eight pixels a step where the processor has AVX2), or added saturating four pixels at a
// time with SSE2, the few left over one by one. Premultiplied pixels never carry from one channel
// into the next.
void layRow(uint32_t* line, const uint32_t* source, int from, int to, bool adding) {
    if (!adding) {
        if (to > from) {
            blendPremultipliedSpan(line + from, source + from, to - from);
        }
        return;
    }
    int x = from;
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= to; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(pixels, zero)) == 0xffff) {
            continue;
        }
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), _mm_adds_epu8(under, pixels));
    }
    for (; x < to; ++x) {
        const uint32_t pixel = source[x];
        if (pixel != 0u) {
            line[x] = packedSaturatingAdd(line[x], pixel);
        }
    }
}

// The kept image laid at a whole device pixel, source-over or (under CompositionMode_Plus) added,
// row by row: Qt blends this format through its general fetch and store, handing the rows to its
// fill threads, at several times the cost. Under the conditions layTurnedOnImage takes, plus Plus.
bool layWholeOnImage(QPainter& painter, const QImage& sprite, const QPoint& at, const std::optional<QRect>& clip,
                     const std::vector<std::pair<int, int>>* inkRows = nullptr) {
    QPaintDevice* device = painter.device();
    const bool adding = painter.compositionMode() == QPainter::CompositionMode_Plus;
    if (device == nullptr || device->devType() != QInternal::Image || painter.paintEngine() == nullptr ||
        painter.paintEngine()->type() != QPaintEngine::Raster ||
        (!adding && painter.compositionMode() != QPainter::CompositionMode_SourceOver) || painter.opacity() != 1.0) {
        return false;
    }
    auto* image = static_cast<QImage*>(device);
    if (image->format() != sprite.format() || (sprite.format() != QImage::Format_RGBA8888_Premultiplied &&
                                               sprite.format() != QImage::Format_ARGB32_Premultiplied)) {
        return false;
    }
    const std::optional<QRect> allowed = rectangularDeviceClip(painter, image->rect(), clip);
    if (!allowed) {
        return false;
    }
    const QRect reach = QRect(at, sprite.size()) & *allowed;
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image->scanLine(y)) + reach.left();
        const auto* source = reinterpret_cast<const uint32_t*>(sprite.constScanLine(y - at.y())) + (reach.left() - at.x());
        int from = 0;
        int to = reach.width();
        if (inkRows != nullptr) {
            const std::pair<int, int> ink = (*inkRows)[static_cast<std::size_t>(y - at.y())];
            from = std::max(from, ink.first + at.x() - reach.left());
            to = std::min(to, ink.second + at.x() - reach.left());
        }
        layRow(line, source, from, to, adding);
    }
    return true;
}

// Per row, the columns from the first pixel with ink to past the last.
std::vector<std::pair<int, int>> inkRowsOf(const QImage& image) {
    std::vector<std::pair<int, int>> rows;
    rows.reserve(static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        int first = 0;
        int last = image.width();
        while (first < last && line[first] == 0u) {
            ++first;
        }
        while (last > first && line[last - 1] == 0u) {
            --last;
        }
        rows.emplace_back(first, last);
    }
    return rows;
}

}  // namespace

QTransform turnRoundedToStep(const QTransform& transform, double stepDegrees) {
    if (transform.type() != QTransform::TxRotate || !(stepDegrees > 0.0)) {
        return transform;
    }
    const double scale = std::hypot(transform.m11(), transform.m12());
    if (!(scale > 0.0) || !std::isfinite(scale) || std::abs(transform.m11() - transform.m22()) > 1e-9 * scale ||
        std::abs(transform.m12() + transform.m21()) > 1e-9 * scale) {
        return transform;
    }
    const double degrees = std::atan2(transform.m12(), transform.m11()) * 180.0 / std::numbers::pi;
    const double radians = std::round(degrees / stepDegrees) * stepDegrees * std::numbers::pi / 180.0;
    const double cosine = scale * std::cos(radians);
    const double sine = scale * std::sin(radians);
    return QTransform(cosine, sine, -sine, cosine, transform.dx(), transform.dy());
}

std::optional<QRect> TurnedSpriteCache::rectangularClipOf(QPainter& painter) {
    const QPaintDevice* device = painter.device();
    if (device == nullptr) {
        return std::nullopt;
    }
    return rectangularDeviceClip(painter, QRect(0, 0, device->width(), device->height()));
}

void TurnedSpriteCache::layAtPixel(QPainter& painter, const QImage& image, const QPoint& at,
                                   const std::optional<QRect>& clip) {
    if (!layWholeOnImage(painter, image, at, clip)) {
        drawImageAtDevicePixel(painter, at, image);
    }
}

TurnedSpriteCache::TurnedSpriteCache(size_t limit, size_t turnedLimit)
    : limit_(std::max<size_t>(limit, 1)), turnedLimit_(turnedLimit) {}

std::shared_ptr<const TurnedSpriteCache::Turned> TurnedSpriteCache::turnedOf(const std::shared_ptr<const Kept>& kept,
                                                                              const QPointF& corner, double scale,
                                                                              double step, long long steps,
                                                                              const std::optional<QRect>& window) {
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(turned_.begin(), turned_.end(), [&](const TurnedEntry& entry) {
            return entry.from == kept && entry.steps == steps && entry.step == step && entry.window == window;
        });
        if (found != turned_.end()) {
            std::shared_ptr<const Turned> turned = found->turned;
            std::rotate(turned_.begin(), found, found + 1);
            return turned;
        }
    }
    // The kept image's pixels to device offsets from the drawing's origin, under the stepped angle.
    const double radians = static_cast<double>(steps) * step * std::numbers::pi / 180.0;
    const QTransform turn(scale * std::cos(radians), scale * std::sin(radians), -scale * std::sin(radians),
                          scale * std::cos(radians), 0.0, 0.0);
    const QTransform spriteToOffset =
        QTransform::fromTranslate(corner.x(), corner.y()) * QTransform::fromScale(1.0 / scale, 1.0 / scale) * turn;
    // One pixel of slack about the turned box: what the bilinear blend reaches past it is empty.
    QRect box = spriteToOffset.mapRect(QRectF(kept->image.rect())).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (window) {
        box &= *window;
    }
    auto made = std::make_shared<Turned>();
    made->offset = box.topLeft();
    if (!box.isEmpty()) {
        made->image = QImage(box.size(), kept->image.format());
        made->image.fill(Qt::transparent);
        QPainter turning(&made->image);
        if (!layTurnedOnImage(turning, kept->image, spriteToOffset * QTransform::fromTranslate(-box.left(), -box.top()),
                              std::nullopt, &made->inkRows)) {
            return nullptr;
        }
    }
    std::lock_guard lock(mutex_);
    turned_.insert(turned_.begin(), TurnedEntry{kept, steps, step, window, made});
    if (turned_.size() > turnedLimit_) {
        turned_.pop_back();
    }
    return made;
}

bool TurnedSpriteCache::drawTurned(Canvas& canvas, const QRectF& bounds, const std::string& key,
                                   const std::function<void(Canvas&)>& draw, Upright upright,
                                   const std::optional<QRect>& clip, Turning turning) {
    QPainter& painter = canvas.painter();
    QPaintDevice* target = painter.device();
    const QTransform device = painter.deviceTransform();
    // Rounded: a rotation's determinant is one only to within a rounding or two, and the kept
    // image must be found again at every angle.
    const double scale = std::round(std::sqrt(std::fabs(device.determinant())) * 65536.0) / 65536.0;
    // A rotation with uniform scale: the columns are of one length and at right angles, unmirrored.
    const bool similar = device.type() <= QTransform::TxRotate && std::isfinite(scale) && scale > 0.0 &&
                         std::abs(device.m11() - device.m22()) <= 1e-9 * scale &&
                         std::abs(device.m12() + device.m21()) <= 1e-9 * scale;
    if (target == nullptr || target->devType() != QInternal::Image || target->devicePixelRatio() != 1.0 ||
        !similar || !bounds.isValid() || !std::isfinite(bounds.left()) || !std::isfinite(bounds.top()) ||
        !std::isfinite(bounds.width()) || !std::isfinite(bounds.height()) ||
        bounds.width() * bounds.height() * scale * scale > kMostSpritePixels) {
        return false;
    }
    // Kept in the target's own format, so it is laid by our row blend rather than converted by Qt's.
    const QImage::Format format = keptImageFormatFor(painter);
    std::shared_ptr<const Kept> kept;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
            return entry.key == key && entry.scale == scale && entry.bounds == bounds &&
                   entry.kept->image.format() == format;
        });
        if (found != entries_.end()) {
            kept = found->kept;
            std::rotate(entries_.begin(), found, found + 1);
        }
    }
    // One pixel of empty border: bilinear sampling at the edge blends towards nothing.
    const QPointF corner(std::floor(bounds.left() * scale) - 1.0, std::floor(bounds.top() * scale) - 1.0);
    if (!kept) {
        const QSize pixels(static_cast<int>(std::ceil(bounds.right() * scale - corner.x())) + 1,
                           static_cast<int>(std::ceil(bounds.bottom() * scale - corner.y())) + 1);
        auto made = std::make_shared<Kept>();
        made->image = makeCanvasImage(pixels.width(), pixels.height()).convertToFormat(format);
        {
            QPainter sprite(&made->image);
            sprite.setRenderHints(painter.renderHints());
            sprite.translate(-corner);
            sprite.scale(scale, scale);
            Canvas spriteCanvas(sprite);
            draw(spriteCanvas);
        }
        made->inkRows = inkRowsOf(made->image);
        kept = made;
        std::lock_guard lock(mutex_);
        entries_.insert(entries_.begin(), Entry{key, scale, bounds, kept});
        if (entries_.size() > limit_) {
            entries_.pop_back();
        }
    }
    const QTransform spriteToDevice = QTransform::fromTranslate(corner.x(), corner.y()) *
                                      QTransform::fromScale(1.0 / scale, 1.0 / scale) * device;
    const bool level = device.m12() == 0.0 && device.m21() == 0.0 && device.m11() > 0.0;
    const double turnStep = turning.step;
    if (upright == Upright::nearestPixel && !level && turnStep > 0.0 && turnedLimit_ > 0) {
        const double degrees = std::atan2(device.m12(), device.m11()) * 180.0 / std::numbers::pi;
        const double stepped = std::round(degrees / turnStep);
        const auto steps = static_cast<long long>(std::fmod(stepped, std::round(360.0 / turnStep)));
        const QPointF origin = device.map(QPointF(0.0, 0.0));
        const QPoint pixel(static_cast<int>(std::lround(origin.x())), static_cast<int>(std::lround(origin.y())));
        if (steps == 0) {
            // Level to within half a step: the upright image itself.
            const QPoint at = pixel + QPoint(static_cast<int>(corner.x()), static_cast<int>(corner.y()));
            if (!layWholeOnImage(painter, kept->image, at, clip, &kept->inkRows)) {
                layAtPixel(painter, kept->image, at, clip);
            }
            return true;
        }
        std::optional<QRect> window;
        if (turning.withinClip) {
            window = rectangularDeviceClip(painter, QRect(0, 0, target->width(), target->height()), clip);
            if (window) {
                window->translate(-pixel);
            }
        }
        if (const std::shared_ptr<const Turned> turned = turnedOf(kept, corner, scale, turnStep, steps, window)) {
            if (turned->image.isNull()) {
                return true;  // nothing of it passes the clip
            }
            const QPoint at = pixel + turned->offset;
            if (!layWholeOnImage(painter, turned->image, at, clip, &turned->inkRows)) {
                layAtPixel(painter, turned->image, at, clip);
            }
            return true;
        }
    }
    if (upright == Upright::nearestPixel && level) {
        const QPointF at = spriteToDevice.map(QPointF(0.0, 0.0));
        const QPoint pixel(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
        if (!layWholeOnImage(painter, kept->image, pixel, clip, &kept->inkRows)) {
            layAtPixel(painter, kept->image, pixel, clip);
        }
        return true;
    }
    if (layTurnedOnImage(painter, kept->image, spriteToDevice, clip)) {
        return true;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.scale(1.0 / scale, 1.0 / scale);
    painter.drawImage(corner, kept->image);
    painter.restore();
    return true;
}

}  // namespace orvelle
