/*
 * Lays rows of premultiplied pixels straight over the image a painter is drawing into. A caller
 * first asks straightBlendTarget for that image and, if it gets one, hands rows to
 * blendPremultipliedSpan, which goes through them in steps of eight, four and one pixel, each loop
 * starting at the index where the wider one stopped. A per-thread counter, raised and lowered by
 * StraightBlendsOff, makes straightBlendTarget decline; the span function does not look at it.
 */
#include "canvas/paint/straight_blend.h"

#include <QPaintDevice>

#include "canvas/paint/packed_pixel_math.h"
#include "core/processor_vectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orvelle {
namespace {

// A count rather than a flag, so that StraightBlendsOff objects can nest: with two alive,
// destroying one leaves 1 and targets are still declined.
thread_local int straightBlendsOff = 0;

}  // namespace

QImage* straightBlendTarget(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (straightBlendsOff > 0 || device == nullptr || device->devType() != QInternal::Image ||
        device->devicePixelRatio() != 1.0 || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return nullptr;
    }
    // The cast is valid only because devType() was found to be Image above.
    auto* image = static_cast<QImage*>(device);
    return image->format() == QImage::Format_RGBA8888_Premultiplied ? image : nullptr;
}

#if defined(__GNUC__) && defined(__x86_64__)
namespace {

// Eight pixels a step, where the processor has AVX2: the same arithmetic as the four-pixel steps.
__attribute__((target("avx2"))) int blendEightsAvx2(uint32_t* dst, const uint32_t* src, int count) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    const __m256i lowBytes = _mm256_set1_epi32(0x00ff00ff);
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i full = _mm256_set1_epi16(0xff);
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i source = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(source, zero)) == -1) {
            continue;
        }
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(source, opaque), opaque)) == -1) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), source);
            continue;
        }
        // Spreads 255 − alpha over both 16-bit halves of a pixel: alpha 0x40 becomes 0x00400040,
        // then 0x00bf00bf, a factor of 191 for each channel.
        __m256i keep = _mm256_srli_epi32(source, 24);
        keep = _mm256_or_si256(keep, _mm256_slli_epi32(keep, 16));
        keep = _mm256_sub_epi16(full, keep);
        const __m256i under = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + x));
        // The 16-bit lanes cannot overflow: the largest product is 255 × 255 = 65025, and adding
        // its high byte 254 and the rounding 128 gives 65407.
        __m256i redBlue = _mm256_mullo_epi16(_mm256_and_si256(under, lowBytes), keep);
        __m256i greenAlpha = _mm256_mullo_epi16(_mm256_srli_epi16(under, 8), keep);
        redBlue =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(redBlue, _mm256_srli_epi16(redBlue, 8)), half), 8);
        greenAlpha = _mm256_add_epi16(_mm256_add_epi16(greenAlpha, _mm256_srli_epi16(greenAlpha, 8)), half);
        // Green and alpha already sit in the high byte of each half, where they belong, so the low
        // bytes are cleared instead of shifting down and back up.
        greenAlpha = _mm256_andnot_si256(lowBytes, greenAlpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_add_epi32(source, _mm256_or_si256(redBlue, greenAlpha)));
    }
    return x;
}

}  // namespace
#endif

void blendPremultipliedSpan(uint32_t* dst, const uint32_t* src, int count) {
    int x = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (processorHasAvx2()) {
        x = blendEightsAvx2(dst, src, count);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(0xff);
    // Takes up what the eights left: of 15 pixels with AVX2, eight are done there, four here and
    // three in the last loop.
    for (; x + 4 <= count; x += 4) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i alphas = _mm_and_si128(source, opaque);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(source, zero)) == 0xffff) {
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, opaque)) == 0xffff) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), source);
            continue;
        }
        // 255 − alpha in both 16-bit halves of each pixel, then x·a/255 on the red–blue and the
        // green–alpha pairs as packedByteMul rounds it.
        __m128i keep = _mm_srli_epi32(source, 24);
        keep = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
        keep = _mm_sub_epi16(full, keep);
        const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + x));
        __m128i redBlue = _mm_mullo_epi16(_mm_and_si128(under, lowBytes), keep);
        __m128i greenAlpha = _mm_mullo_epi16(_mm_srli_epi16(under, 8), keep);
        redBlue = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(redBlue, _mm_srli_epi16(redBlue, 8)), half), 8);
        greenAlpha = _mm_add_epi16(_mm_add_epi16(greenAlpha, _mm_srli_epi16(greenAlpha, 8)), half);
        greenAlpha = _mm_andnot_si128(lowBytes, greenAlpha);
        const __m128i kept = _mm_or_si128(redBlue, greenAlpha);
        // A plain 32-bit add does not carry between channels while the source is premultiplied:
        // with alpha 64 a channel is at most 64 and the kept part at most 191, together 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_add_epi32(source, kept));
    }
#endif
    for (; x < count; ++x) {
        const uint32_t source = src[x];
        // True exactly when the top byte, the alpha, is 255.
        if (source >= 0xff000000u) {
            dst[x] = source;
        } else if (source != 0u) {
            dst[x] = source + packedByteMul(dst[x], 255u - (source >> 24));
        }
    }
}

StraightBlendsOff::StraightBlendsOff() {
    ++straightBlendsOff;
}

StraightBlendsOff::~StraightBlendsOff() {
    --straightBlendsOff;
}

}  // namespace orvelle
