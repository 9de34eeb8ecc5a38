#include "canvas/paint/straight_blend.h"

#include <QPaintDevice>

#include "canvas/paint/packed_pixel_math.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvelle {
namespace {

thread_local int straightBlendsOff = 0;

}  // namespace

QImage* straightBlendTarget(QPainter& painter) {
    QPaintDevice* device = painter.device();
    if (straightBlendsOff > 0 || device == nullptr || device->devType() != QInternal::Image ||
        device->devicePixelRatio() != 1.0 || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return nullptr;
    }
    auto* image = static_cast<QImage*>(device);
    return image->format() == QImage::Format_RGBA8888_Premultiplied ? image : nullptr;
}

void blendPremultipliedSpan(uint32_t* dst, const uint32_t* src, int count) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i lowBytes = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i full = _mm_set1_epi16(0xff);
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
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_add_epi32(source, kept));
    }
#endif
    for (; x < count; ++x) {
        const uint32_t source = src[x];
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
