#include "export/model/overlay_frame_pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <emmintrin.h>
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/processor_vectors.h"

namespace orvelle {

namespace {

constexpr int kNeutralChroma = 128;
constexpr int kBlackLuma = 16;

// 65536 * 255 / alpha: turns a premultiplied sum into a straight one with a multiply and a shift.
const std::array<uint32_t, 256>& straightScale() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> made{};
        for (uint32_t alpha = 1; alpha < 256; ++alpha) {
            made[alpha] = (255u * 65536u + alpha / 2) / alpha;
        }
        return made;
    }();
    return table;
}

// The BT.601 limited-range weights FFmpeg uses, in 1/256 (luma: 66, 129, 25).
int blueDifferenceOf(int64_t r, int64_t g, int64_t b) {
    return static_cast<int>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + kNeutralChroma);
}
int redDifferenceOf(int64_t r, int64_t g, int64_t b) {
    return static_cast<int>(((112 * r - 94 * g - 18 * b + 128) >> 8) + kNeutralChroma);
}

// ceil(2^40 / sum) for every alpha sum of a 2 x 2 block: (n * table[sum]) >> 40 is n / sum rounded
// down for every n below 2^18 (a colour sum times 255, plus half the alpha sum, stays below that),
// since n * sum stays far below 2^40. A multiply in place of a division per chroma channel.
const std::array<uint64_t, 1021>& blockReciprocals() {
    static const std::array<uint64_t, 1021> table = [] {
        std::array<uint64_t, 1021> made{};
        for (uint64_t sum = 1; sum < made.size(); ++sum) {
            made[sum] = ((uint64_t{1} << 40) + sum - 1) / sum;
        }
        return made;
    }();
    return table;
}

// Whether the `count` premultiplied pixels at `pixels` are all transparent (all their bytes zero,
// as premultiplied transparency is), sixty-four bytes at a time. An overlay frame spread over the
// picture is mostly transparent, so most of its pixels are passed over this way: the whole picture
// is read every frame.
bool transparent(const unsigned char* pixels, int64_t count) {
    const int64_t bytes = count * 4;
    int64_t at = 0;
    __m128i any = _mm_setzero_si128();
    const auto load = [pixels](int64_t from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + from));
    };
    for (; at + 64 <= bytes; at += 64) {
        any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(load(at), load(at + 16)),
                                             _mm_or_si128(load(at + 32), load(at + 48))));
    }
    for (; at + 16 <= bytes; at += 16) {
        any = _mm_or_si128(any, load(at));
    }
    unsigned rest = 0;
    for (; at < bytes; ++at) {
        rest |= pixels[at];
    }
    return rest == 0 && _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// transparent() for the same `count` columns of a row pair (`bottom` none: one row), both rows
// read in one pass: the check every tile of every frame goes through, so one pass and one test
// instead of two calls.
inline bool transparentColumns(const unsigned char* top, const unsigned char* bottom, int64_t count) {
    if (bottom == nullptr) {
        return transparent(top, count);
    }
    const int64_t bytes = count * 4;
    int64_t at = 0;
    __m128i any = _mm_setzero_si128();
    const auto load = [](const unsigned char* row, int64_t from) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + from));
    };
    for (; at + 32 <= bytes; at += 32) {
        any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(load(top, at), load(top, at + 16)),
                                             _mm_or_si128(load(bottom, at), load(bottom, at + 16))));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) {
        return false;
    }
    return at == bytes || (transparent(top + at, count - at / 4) && transparent(bottom + at, count - at / 4));
}

// Pixels (two rows of them) handed over together when checking for transparent runs.
constexpr int64_t kRun = 8;

// Calls `each(first, end)` for each run of consecutive set bits [first, end) of `bits`, lowest first.
template <typename Each>
void forEachRun(uint64_t bits, const Each& each) {
    while (bits != 0) {
        const int first = std::countr_zero(bits);
        const int end = first + std::countr_one(bits >> first);
        each(first, end);
        bits = end >= 64 ? 0 : bits & (~uint64_t{0} << end);
    }
}

// One row pair of a picture as the tile scans read it: its top row and its bottom one (the top
// row again for a last odd row, which then counts twice and finds the same), the same rows of the
// earlier picture (null when unknown) and those to clear (null: none; else the earlier rows
// themselves), `bytes` long, in tiles of `tileBytes`. The tiles set in `compared` (where the
// earlier picture holds ink) are compared with it and cleared there; no other needs it: elsewhere
// the earlier picture is transparent already.
struct RowPairPixels {
    const unsigned char* top;
    const unsigned char* bottom;
    const unsigned char* earlierTop;
    const unsigned char* earlierBottom;
    unsigned char* clearTop;
    unsigned char* clearBottom;
    int64_t bytes;
    int64_t tileBytes;
    uint64_t compared;
};

// What one pass over a row pair found: the tiles holding ink, and of those the compared ones that
// hold the earlier picture's bytes.
struct RowPairLook {
    uint64_t inked = 0;
    uint64_t same = 0;
};

// The bytes [from, to) of a tile past its last whole vector, a word or a byte at a time: the OR of
// its bytes into `ink` and of their differences from the earlier ones into `diff` (with `compare`),
// then cleared there (with `clear`).
void scanTileTail(const RowPairPixels& rows, int64_t from, int64_t to, bool compare, bool clear, uint64_t& ink,
                  uint64_t& diff) {
    for (int row = 0; row < 2; ++row) {
        const unsigned char* now = row == 0 ? rows.top : rows.bottom;
        const unsigned char* before = row == 0 ? rows.earlierTop : rows.earlierBottom;
        int64_t at = from;
        for (; at + 8 <= to; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, now + at, 8);
            ink |= word;
            if (compare) {
                uint64_t earlierWord = 0;
                std::memcpy(&earlierWord, before + at, 8);
                diff |= word ^ earlierWord;
            }
        }
        for (; at < to; ++at) {
            ink |= now[at];
            if (compare) {
                diff |= static_cast<uint64_t>(now[at] ^ before[at]);
            }
        }
    }
    if (clear) {
        std::memset(rows.clearTop + from, 0, static_cast<size_t>(to - from));
        std::memset(rows.clearBottom + from, 0, static_cast<size_t>(to - from));
    }
}

// Notes in `look` what a tile's whole vectors found (ink, and differences from the earlier tile)
// with what its bytes [whole, x1) past them hold. Once a tile: inlined into each scan.
[[gnu::always_inline]] inline void noteTile(const RowPairPixels& rows, int64_t whole, int64_t x1, bool compare, bool clearing, bool inkInVectors,
              bool differsInVectors, uint64_t bit, RowPairLook& look) {
    uint64_t inkTail = 0;
    uint64_t diffTail = 0;
    if (whole < x1) {
        scanTileTail(rows, whole, x1, compare, compare && clearing, inkTail, diffTail);
    }
    if (inkInVectors || inkTail != 0) {
        look.inked |= bit;
        if (compare && !differsInVectors && diffTail == 0) {
            look.same |= bit;
        }
    }
}

// The scan of a row pair sixteen bytes at a time (SSE2, every x86-64 processor): a tile the
// earlier picture holds no ink in is only looked at for ink; a compared one is read beside the
// earlier tile in the same pass, which is cleared as it is read. Every tile but the last is
// `tileBytes` long, a multiple of 32.
RowPairLook scanRowPairSse2(const RowPairPixels& rows) {
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const unsigned char* row, int64_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
    };
    const auto any = [&zero](const __m128i& bits) { return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, zero)) != 0xFFFF; };
    const bool clearing = rows.clearTop != nullptr;
    RowPairLook look;
    int tile = 0;
    for (int64_t x0 = 0; x0 < rows.bytes; x0 += rows.tileBytes, ++tile) {
        const int64_t x1 = std::min(rows.bytes, x0 + rows.tileBytes);
        const int64_t whole = x1 - x0 == rows.tileBytes ? x1 : x0 + (x1 - x0) / 16 * 16;
        const uint64_t bit = uint64_t{1} << tile;
        const bool compare = (rows.compared & bit) != 0;
        __m128i ink = zero;
        __m128i diff = zero;
        if (!compare) {
            for (int64_t at = x0; at < whole; at += 16) {
                ink = _mm_or_si128(ink, _mm_or_si128(load(rows.top, at), load(rows.bottom, at)));
            }
        } else {
            for (int64_t at = x0; at < whole; at += 16) {
                const __m128i top = load(rows.top, at);
                const __m128i bottom = load(rows.bottom, at);
                ink = _mm_or_si128(ink, _mm_or_si128(top, bottom));
                diff = _mm_or_si128(diff, _mm_or_si128(_mm_xor_si128(top, load(rows.earlierTop, at)),
                                                       _mm_xor_si128(bottom, load(rows.earlierBottom, at))));
                if (clearing) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.clearTop + at), zero);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.clearBottom + at), zero);
                }
            }
        }
        noteTile(rows, whole, x1, compare, clearing, any(ink), any(diff), bit, look);
    }
    return look;
}

#if defined(__GNUC__) && defined(__x86_64__)
// The ink of `bytes` (a multiple of 64) of both rows from `at` on, sixty-four bytes a step.
__attribute__((target("avx2"), always_inline)) inline __m256i inkAvx2(const RowPairPixels& rows, int64_t at,
                                                                      int64_t bytes) {
    __m256i ink = _mm256_setzero_si256();
    for (const int64_t end = at + bytes; at < end; at += 64) {
        const auto* top = reinterpret_cast<const __m256i*>(rows.top + at);
        const auto* bottom = reinterpret_cast<const __m256i*>(rows.bottom + at);
        ink = _mm256_or_si256(ink, _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(top), _mm256_loadu_si256(top + 1)),
                                                   _mm256_or_si256(_mm256_loadu_si256(bottom),
                                                                   _mm256_loadu_si256(bottom + 1))));
    }
    return ink;
}

// The same scan thirty-two bytes at a time, where the processor has AVX2; a tile of a whole
// number of 64-byte steps (most tiles, whose widths are multiples of 16 pixels) looks for ink
// sixty-four bytes a step.
__attribute__((target("avx2"))) RowPairLook scanRowPairAvx2(const RowPairPixels& rows) {
    const __m256i zero = _mm256_setzero_si256();
    const bool clearing = rows.clearTop != nullptr;
    const bool inSixtyFours = rows.tileBytes % 64 == 0;
    RowPairLook look;
    int tile = 0;
    for (int64_t x0 = 0; x0 < rows.bytes; x0 += rows.tileBytes, ++tile) {
        const bool full = rows.bytes - x0 >= rows.tileBytes;
        const int64_t x1 = full ? x0 + rows.tileBytes : rows.bytes;
        const int64_t whole = full ? x1 : x0 + (x1 - x0) / 32 * 32;
        const uint64_t bit = uint64_t{1} << tile;
        const bool compare = (rows.compared & bit) != 0;
        __m256i ink = zero;
        __m256i diff = zero;
        if (!compare && full && inSixtyFours) {
            ink = inkAvx2(rows, x0, rows.tileBytes);
        } else if (!compare) {
            for (int64_t at = x0; at < whole; at += 32) {
                ink = _mm256_or_si256(
                    ink, _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.top + at)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.bottom + at))));
            }
        } else {
            for (int64_t at = x0; at < whole; at += 32) {
                const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.top + at));
                const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.bottom + at));
                ink = _mm256_or_si256(ink, _mm256_or_si256(top, bottom));
                const __m256i topDiff =
                    _mm256_xor_si256(top, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.earlierTop + at)));
                const __m256i bottomDiff = _mm256_xor_si256(
                    bottom, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.earlierBottom + at)));
                diff = _mm256_or_si256(diff, _mm256_or_si256(topDiff, bottomDiff));
                if (clearing) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.clearTop + at), zero);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.clearBottom + at), zero);
                }
            }
        }
        noteTile(rows, whole, x1, compare, clearing, _mm256_testz_si256(ink, ink) == 0,
                 _mm256_testz_si256(diff, diff) == 0, bit, look);
    }
    return look;
}
#endif

// The widest scan this processor runs: every form finds the same.
using RowPairScan = RowPairLook (*)(const RowPairPixels&);
RowPairScan rowPairScanHere() {
#if defined(__GNUC__) && defined(__x86_64__)
    if (processorHasAvx2()) {
        return scanRowPairAvx2;
    }
#endif
    return scanRowPairSse2;
}

// Whether the `count` premultiplied pixels at `pixels` are all opaque (alpha 255, the last byte
// of each pixel in either channel order), as most of a gauge's face is: four at a time.
bool opaque(const unsigned char* pixels, int64_t count) {
    __m128i all = _mm_set1_epi8(static_cast<char>(0xFF));
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        all = _mm_and_si128(all, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i * 4)));
    }
    unsigned rest = 0xFFu;
    for (; i < count; ++i) {
        rest &= pixels[i * 4 + 3];
    }
    constexpr int kAlphaBytes = 0x8888;
    return rest == 0xFFu &&
           (_mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(static_cast<char>(0xFF)))) & kAlphaBytes) == kAlphaBytes;
}

unsigned char clampedByte(int value) {
    return static_cast<unsigned char>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// Where red, green and blue sit in a pixel's four bytes (alpha is the last): R, G, B, A for RGBA
// bytes, B, G, R, A for Qt's 32-bit ARGB on a little-endian machine.
struct ChannelOrder {
    int red;
    int green;
    int blue;
};
constexpr ChannelOrder kRgbaBytes{0, 1, 2};
constexpr ChannelOrder kArgb32Words{2, 1, 0};

// The luma and alpha of one premultiplied pixel.
template <ChannelOrder order>
void convertPixel(const unsigned char* pixel, unsigned char* luma, unsigned char* alpha,
                  const std::array<uint32_t, 256>& scale) {
    const uint32_t a = pixel[3];
    *alpha = static_cast<unsigned char>(a);
    if (a == 0) {
        *luma = kBlackLuma;
        return;
    }
    // Straight colour scaled by 256: the luma weights are in 1/256 already.
    const int64_t premultipliedLuma = 66 * pixel[order.red] + 129 * pixel[order.green] + 25 * pixel[order.blue];
    const int64_t straight = (premultipliedLuma * scale[a]) >> 16;
    *luma = clampedByte(static_cast<int>(((straight + 128) >> 8) + kBlackLuma));
}

// The luma and alpha of four premultiplied ARGB32 pixels at once, byte for byte as convertPixel
// gives them, without its branch (SSE2, which every x86-64 processor has). Luma is
// ((P * scale[a]) >> 16 + 128) >> 8, P the premultiplied weighted sum: that is (P * scale[a] +
// 2^23) >> 24, one 64-bit product per pixel (P below 2^16, the scale below 2^24). Alpha 0 has a
// scale of 0, so it comes out as black luma like the scalar form's early answer; a sum past 255
// (a damaged premultiplied pixel) saturates as its clamp does.
void convertFourArgb32(const unsigned char* pixels, unsigned char* luma, unsigned char* alpha,
                       const std::array<uint32_t, 256>& scale) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i zero = _mm_setzero_si128();
    // Bytes B, G, R, A of each pixel, weighted 25, 129, 66 and 0.
    const __m128i weights = _mm_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0);
    const __m128i firstTwo = _mm_madd_epi16(_mm_unpacklo_epi8(four, zero), weights);
    const __m128i lastTwo = _mm_madd_epi16(_mm_unpackhi_epi8(four, zero), weights);
    // Each pixel's two partial sums added into the low half of its 64-bit lane.
    const __m128i sumsFirst = _mm_add_epi32(firstTwo, _mm_srli_epi64(firstTwo, 32));
    const __m128i sumsLast = _mm_add_epi32(lastTwo, _mm_srli_epi64(lastTwo, 32));
    const auto scaleOf = [&](int pixel) { return static_cast<int>(scale[pixels[pixel * 4 + 3]]); };
    const __m128i round = _mm_set1_epi64x(int64_t{1} << 23);
    const __m128i lumaFirst = _mm_srli_epi64(
        _mm_add_epi64(_mm_mul_epu32(sumsFirst, _mm_set_epi32(0, scaleOf(1), 0, scaleOf(0))), round), 24);
    const __m128i lumaLast = _mm_srli_epi64(
        _mm_add_epi64(_mm_mul_epu32(sumsLast, _mm_set_epi32(0, scaleOf(3), 0, scaleOf(2))), round), 24);
    const __m128i lumas = _mm_add_epi32(_mm_unpacklo_epi64(_mm_shuffle_epi32(lumaFirst, _MM_SHUFFLE(3, 1, 2, 0)),
                                                           _mm_shuffle_epi32(lumaLast, _MM_SHUFFLE(3, 1, 2, 0))),
                                        _mm_set1_epi32(kBlackLuma));
    const __m128i lumaBytes = _mm_packus_epi16(_mm_packs_epi32(lumas, lumas), zero);
    const __m128i alphas = _mm_srli_epi32(four, 24);
    const __m128i alphaBytes = _mm_packus_epi16(_mm_packs_epi32(alphas, alphas), zero);
    const auto lumaWord = static_cast<uint32_t>(_mm_cvtsi128_si32(lumaBytes));
    const auto alphaWord = static_cast<uint32_t>(_mm_cvtsi128_si32(alphaBytes));
    std::memcpy(luma, &lumaWord, 4);
    std::memcpy(alpha, &alphaWord, 4);
}

// The eight pixels of `top` and of `bottom` (null: none, as zeros) in 16-bit lanes B, G, R, A, two
// pixels a vector: halves[k] and halves[k + 4] are the top and bottom halves of block k.
void blockHalvesOf(const unsigned char* top, const unsigned char* bottom, __m128i* halves) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i topFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top));
    const __m128i topLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 16));
    const __m128i bottomFirst = bottom != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom)) : zero;
    const __m128i bottomLast =
        bottom != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 16)) : zero;
    halves[0] = _mm_unpacklo_epi8(topFirst, zero);
    halves[1] = _mm_unpackhi_epi8(topFirst, zero);
    halves[2] = _mm_unpacklo_epi8(topLast, zero);
    halves[3] = _mm_unpackhi_epi8(topLast, zero);
    halves[4] = _mm_unpacklo_epi8(bottomFirst, zero);
    halves[5] = _mm_unpackhi_epi8(bottomFirst, zero);
    halves[6] = _mm_unpacklo_epi8(bottomLast, zero);
    halves[7] = _mm_unpackhi_epi8(bottomLast, zero);
}

// Each 32-bit lane pair of `first` and of `last` added: four sums, one per pair, in order.
__m128i pairSums(const __m128i& first, const __m128i& last) {
    const __m128 a = _mm_castsi128_ps(first);
    const __m128 b = _mm_castsi128_ps(last);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The luma of four opaque ARGB32 pixels, ((66 R + 129 G + 25 B + 128) >> 8) + 16 each: at alpha
// 255 the straight colour is the premultiplied one and no clamp is needed (at most 235).
void convertFourOpaqueLuma(const unsigned char* pixels, unsigned char* luma) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_setr_epi16(25, 129, 66, 0, 25, 129, 66, 0);
    const __m128i sums = pairSums(_mm_madd_epi16(_mm_unpacklo_epi8(four, zero), weights),
                                  _mm_madd_epi16(_mm_unpackhi_epi8(four, zero), weights));
    const __m128i lumas =
        _mm_add_epi32(_mm_srli_epi32(_mm_add_epi32(sums, _mm_set1_epi32(128)), 8), _mm_set1_epi32(kBlackLuma));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lumas, lumas), zero);
    const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    std::memcpy(luma, &word, 4);
}

// The chroma of four blocks of opaque ARGB32 pixels (`bottom` null for a last odd row), as
// convertOpaqueRun gives it: each block's mean colour is its sum over 4 (over 2 for one row),
// rounded half up, at most 255, so the weighted differences fit 16-bit multiplies.
void convertFourOpaqueBlocks(const unsigned char* top, const unsigned char* bottom, unsigned char* blue,
                             unsigned char* red) {
    __m128i halves[8];
    blockHalvesOf(top, bottom, halves);
    const int shift = bottom != nullptr ? 2 : 1;
    const __m128i half = _mm_set1_epi16(static_cast<short>(bottom != nullptr ? 2 : 1));
    // Two blocks a vector, lanes B, G, R, A each: their mean colours.
    __m128i means[2];
    for (int pair = 0; pair < 2; ++pair) {
        __m128i blocks[2];
        for (int side = 0; side < 2; ++side) {
            const int block = pair * 2 + side;
            const __m128i both = _mm_add_epi16(halves[block], halves[block + 4]);
            blocks[side] = _mm_add_epi16(both, _mm_srli_si128(both, 8));
        }
        means[pair] = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(blocks[0], blocks[1]), half), shift);
    }
    const auto difference = [&](short wb, short wg, short wr) {
        const __m128i weights = _mm_setr_epi16(wb, wg, wr, 0, wb, wg, wr, 0);
        const __m128i sums = pairSums(_mm_madd_epi16(means[0], weights), _mm_madd_epi16(means[1], weights));
        return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(128)), 8),
                             _mm_set1_epi32(kNeutralChroma));
    };
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(difference(112, -74, -38), difference(-18, -94, 112)), _mm_setzero_si128());
    const auto blueWord = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const auto redWord = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
    std::memcpy(blue, &blueWord, 4);
    std::memcpy(red, &redWord, 4);
}

// The chroma of the four 2 x 2 blocks under eight premultiplied ARGB32 pixels of `top` and of
// `bottom` (null for a last odd row: its blocks are one row high), byte for byte as convertBlock
// gives them, SSE2. Answers false, writing nothing, when a colour byte exceeds its alpha (a damaged
// premultiplied pixel): only below that bound are the straight colours at most 255, which keeps
// every product of the weighted sums exact in single precision. The alpha-weighted mean is
// floor((255 * sum + alpha / 2) / alpha) as a true division: its dividend stays below 2^18 and its
// divisor at most 1020, so a rounded single-precision quotient never crosses an integer, and
// truncating it is the integer quotient.
bool convertFourBlocksArgb32(const unsigned char* top, const unsigned char* bottom, unsigned char* blue,
                             unsigned char* red) {
    const __m128i zero = _mm_setzero_si128();
    __m128i halves[8];
    blockHalvesOf(top, bottom, halves);
    __m128i damaged = zero;
    for (const __m128i& half : halves) {
        const __m128i alphas =
            _mm_shufflehi_epi16(_mm_shufflelo_epi16(half, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
        damaged = _mm_or_si128(damaged, _mm_cmpgt_epi16(half, alphas));
    }
    if (_mm_movemask_epi8(damaged) != 0) {
        return false;
    }
    // Each block's sums B, G, R, A in its low four lanes, as floats; then transposed into one
    // vector a channel, a block a lane.
    __m128 sums[4];
    for (int block = 0; block < 4; ++block) {
        const __m128i both = _mm_add_epi16(halves[block], halves[block + 4]);
        const __m128i pair = _mm_add_epi16(both, _mm_srli_si128(both, 8));
        sums[block] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(pair, zero));
    }
    _MM_TRANSPOSE4_PS(sums[0], sums[1], sums[2], sums[3]);
    const __m128i alphaSums = _mm_cvttps_epi32(sums[3]);
    const __m128 halfAlpha = _mm_cvtepi32_ps(_mm_srli_epi32(alphaSums, 1));
    const __m128 divisor = _mm_max_ps(sums[3], _mm_set1_ps(1.0f));
    const __m128 full = _mm_set1_ps(255.0f);
    const auto straight = [&](const __m128& sum) {
        return _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_div_ps(_mm_add_ps(_mm_mul_ps(sum, full), halfAlpha), divisor)));
    };
    const __m128 b = straight(sums[0]);
    const __m128 g = straight(sums[1]);
    const __m128 r = straight(sums[2]);
    const __m128 round = _mm_set1_ps(128.0f);
    const auto difference = [&](float wr, float wg, float wb) {
        const __m128 weighted =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(r, _mm_set1_ps(wr)), _mm_mul_ps(g, _mm_set1_ps(wg))),
                                  _mm_mul_ps(b, _mm_set1_ps(wb))),
                       round);
        return _mm_add_epi32(_mm_srai_epi32(_mm_cvttps_epi32(weighted), 8), _mm_set1_epi32(kNeutralChroma));
    };
    // Blocks with no alpha are neutral, whatever their colour.
    const __m128i empty = _mm_cmpeq_epi32(alphaSums, zero);
    const __m128i neutral = _mm_and_si128(empty, _mm_set1_epi32(kNeutralChroma));
    const __m128i blues = _mm_or_si128(neutral, _mm_andnot_si128(empty, difference(-38.0f, -74.0f, 112.0f)));
    const __m128i reds = _mm_or_si128(neutral, _mm_andnot_si128(empty, difference(112.0f, -94.0f, -18.0f)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(blues, reds), zero);
    const auto blueWord = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    const auto redWord = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4)));
    std::memcpy(blue, &blueWord, 4);
    std::memcpy(red, &redWord, 4);
    return true;
}

// The chroma of premultiplied sums over up to four pixels.
void convertBlock(uint32_t r, uint32_t g, uint32_t b, uint32_t a, unsigned char* blue, unsigned char* red,
                  const std::array<uint64_t, 1021>& reciprocal) {
    if (a == 0) {
        *blue = kNeutralChroma;
        *red = kNeutralChroma;
        return;
    }
    // The alpha-weighted mean of the straight colours is the premultiplied sum over the alpha sum,
    // rounded to the nearest.
    const uint64_t over = reciprocal[a];
    const uint32_t half = a / 2u;
    r = static_cast<uint32_t>((static_cast<uint64_t>(r * 255u + half) * over) >> 40);
    g = static_cast<uint32_t>((static_cast<uint64_t>(g * 255u + half) * over) >> 40);
    b = static_cast<uint32_t>((static_cast<uint64_t>(b * 255u + half) * over) >> 40);
    *blue = clampedByte(blueDifferenceOf(r, g, b));
    *red = clampedByte(redDifferenceOf(r, g, b));
}


// The output of transparent pixels: black luma, no alpha, neutral chroma.
void writeTransparent(unsigned char* lumaTop, unsigned char* alphaTop, unsigned char* lumaBottom,
                      unsigned char* alphaBottom, unsigned char* blueRow, unsigned char* redRow, int64_t x0,
                      int64_t x1) {
    std::memset(lumaTop + x0, kBlackLuma, static_cast<size_t>(x1 - x0));
    std::memset(alphaTop + x0, 0, static_cast<size_t>(x1 - x0));
    if (lumaBottom != nullptr) {
        std::memset(lumaBottom + x0, kBlackLuma, static_cast<size_t>(x1 - x0));
        std::memset(alphaBottom + x0, 0, static_cast<size_t>(x1 - x0));
    }
    const int64_t c0 = x0 / 2;
    const int64_t c1 = (x1 + 1) / 2;
    std::memset(blueRow + c0, kNeutralChroma, static_cast<size_t>(c1 - c0));
    std::memset(redRow + c0, kNeutralChroma, static_cast<size_t>(c1 - c0));
}

// One row pair of a frame: its luma and alpha rows and the chroma row between them.
struct RowPair {
    const unsigned char* top;
    const unsigned char* bottom;
    bool pair;
    unsigned char* lumaTop;
    unsigned char* alphaTop;
    unsigned char* lumaBottom;
    unsigned char* alphaBottom;
    unsigned char* blueRow;
    unsigned char* redRow;
};

// A run of kRun opaque pixels in each row of the pair at column x: the same bytes as convertPixel
// and convertBlock give, without their divisions. At alpha 255 the straight colour is the
// premultiplied one (the scale is exactly 65536), so luma needs no clamp (at most 235), and a
// block's alpha-weighted mean is its colour sum over 4 (over 2 for a last odd row):
// (255 * sum + 510) / 1020 is (sum + 2) / 4, (255 * sum + 255) / 510 is (sum + 1) / 2.
template <ChannelOrder order>
void convertOpaqueRun(const RowPair& rows, const unsigned char* topRun, const unsigned char* bottomRun, int64_t x) {
    constexpr int kR = order.red;
    constexpr int kG = order.green;
    constexpr int kB = order.blue;
    const auto lumaOf = [](const unsigned char* p) {
        return static_cast<unsigned char>(((66 * p[kR] + 129 * p[kG] + 25 * p[kB] + 128) >> 8) + kBlackLuma);
    };
    for (int64_t i = 0; i < kRun; ++i) {
        rows.lumaTop[x + i] = lumaOf(topRun + i * 4);
        rows.alphaTop[x + i] = 0xFF;
        if (rows.pair) {
            rows.lumaBottom[x + i] = lumaOf(bottomRun + i * 4);
            rows.alphaBottom[x + i] = 0xFF;
        }
    }
    const uint32_t shift = rows.pair ? 2u : 1u;
    const uint32_t half = rows.pair ? 2u : 1u;
    for (int64_t i = 0; i < kRun; i += 2) {
        const unsigned char* p = topRun + i * 4;
        uint32_t r = p[kR] + p[4 + kR];
        uint32_t g = p[kG] + p[4 + kG];
        uint32_t b = p[kB] + p[4 + kB];
        if (rows.pair) {
            const unsigned char* q = bottomRun + i * 4;
            r += q[kR] + q[4 + kR];
            g += q[kG] + q[4 + kG];
            b += q[kB] + q[4 + kB];
        }
        r = (r + half) >> shift;
        g = (g + half) >> shift;
        b = (b + half) >> shift;
        rows.blueRow[(x + i) / 2] = clampedByte(blueDifferenceOf(r, g, b));
        rows.redRow[(x + i) / 2] = clampedByte(redDifferenceOf(r, g, b));
    }
}

// Converts the columns [x0, x1) of a row pair: x0 a multiple of kRun, x1 one too or the width.
template <ChannelOrder order>
void convertSpan(const RowPair& rows, int64_t x0, int64_t x1, int64_t width, const std::array<uint32_t, 256>& scale,
                 const std::array<uint64_t, 1021>& reciprocal) {
    constexpr int kR = order.red;
    constexpr int kG = order.green;
    constexpr int kB = order.blue;
    const bool pair = rows.pair;
    int64_t x = x0;
    for (; x + kRun <= x1; x += kRun) {
        const unsigned char* topRun = rows.top + x * 4;
        const unsigned char* bottomRun = rows.bottom + x * 4;
        if (transparentColumns(topRun, pair ? bottomRun : nullptr, kRun)) {
            writeTransparent(rows.lumaTop, rows.alphaTop, rows.lumaBottom, rows.alphaBottom, rows.blueRow, rows.redRow,
                             x, x + kRun);
            continue;
        }
        if (opaque(topRun, kRun) && (!pair || opaque(bottomRun, kRun))) {
            if constexpr (order.red == kArgb32Words.red && order.blue == kArgb32Words.blue) {
                for (int64_t i = 0; i < kRun; i += 4) {
                    convertFourOpaqueLuma(topRun + i * 4, rows.lumaTop + x + i);
                    if (pair) {
                        convertFourOpaqueLuma(bottomRun + i * 4, rows.lumaBottom + x + i);
                    }
                }
                std::memset(rows.alphaTop + x, 0xFF, kRun);
                if (pair) {
                    std::memset(rows.alphaBottom + x, 0xFF, kRun);
                }
                convertFourOpaqueBlocks(topRun, pair ? bottomRun : nullptr, rows.blueRow + x / 2, rows.redRow + x / 2);
            } else {
                convertOpaqueRun<order>(rows, topRun, bottomRun, x);
            }
            continue;
        }
        if constexpr (order.red == kArgb32Words.red && order.blue == kArgb32Words.blue) {
            for (int64_t i = 0; i < kRun; i += 4) {
                convertFourArgb32(topRun + i * 4, rows.lumaTop + x + i, rows.alphaTop + x + i, scale);
                if (pair) {
                    convertFourArgb32(bottomRun + i * 4, rows.lumaBottom + x + i, rows.alphaBottom + x + i, scale);
                }
            }
            static_assert(kRun == 8, "a run is the four blocks convertFourBlocksArgb32 converts");
            if (convertFourBlocksArgb32(topRun, pair ? bottomRun : nullptr, rows.blueRow + x / 2,
                                        rows.redRow + x / 2)) {
                continue;
            }
        } else {
            for (int64_t i = 0; i < kRun; ++i) {
                convertPixel<order>(topRun + i * 4, rows.lumaTop + x + i, rows.alphaTop + x + i, scale);
                if (pair) {
                    convertPixel<order>(bottomRun + i * 4, rows.lumaBottom + x + i, rows.alphaBottom + x + i, scale);
                }
            }
        }
        for (int64_t i = 0; i < kRun; i += 2) {
            const unsigned char* p = topRun + i * 4;
            uint32_t r = p[kR] + p[4 + kR];
            uint32_t g = p[kG] + p[4 + kG];
            uint32_t b = p[kB] + p[4 + kB];
            uint32_t a = p[3] + p[7];
            if (pair) {
                const unsigned char* q = bottomRun + i * 4;
                r += q[kR] + q[4 + kR];
                g += q[kG] + q[4 + kG];
                b += q[kB] + q[4 + kB];
                a += q[3] + q[7];
            }
            convertBlock(r, g, b, a, rows.blueRow + (x + i) / 2, rows.redRow + (x + i) / 2, reciprocal);
        }
    }
    // The last pixels of the span, fewer than a run (an odd last column among them).
    const int64_t tail = x;
    for (; x < x1; ++x) {
        convertPixel<order>(rows.top + x * 4, rows.lumaTop + x, rows.alphaTop + x, scale);
        if (pair) {
            convertPixel<order>(rows.bottom + x * 4, rows.lumaBottom + x, rows.alphaBottom + x, scale);
        }
    }
    for (int64_t cx = tail / 2; cx < (x1 + 1) / 2; ++cx) {
        uint32_t r = 0;
        uint32_t g = 0;
        uint32_t b = 0;
        uint32_t a = 0;
        for (int64_t row = 0; row < (pair ? 2 : 1); ++row) {
            for (int64_t column = cx * 2; column < cx * 2 + 2 && column < width; ++column) {
                const unsigned char* p = (row == 0 ? rows.top : rows.bottom) + column * 4;
                r += p[kR];
                g += p[kG];
                b += p[kB];
                a += p[3];
            }
        }
        convertBlock(r, g, b, a, rows.blueRow + cx, rows.redRow + cx, reciprocal);
    }
}

// Copies the bytes of columns [x0, x1) of the row pair at `y` from the frame `from` to the frame
// `to` (both width x height): its luma and alpha rows and its stretch of both chroma rows.
void copyTile(const unsigned char* from, unsigned char* to, int64_t width, int64_t height, int64_t y, int64_t x0,
              int64_t x1) {
    const int64_t chromaWidth = (width + 1) / 2;
    const int64_t chromaPlane = chromaWidth * ((height + 1) / 2);
    const int64_t alphaAt = width * height + 2 * chromaPlane;
    const auto columns = static_cast<size_t>(x1 - x0);
    for (int64_t row = y; row < std::min(height, y + 2); ++row) {
        std::memcpy(to + row * width + x0, from + row * width + x0, columns);
        std::memcpy(to + alphaAt + row * width + x0, from + alphaAt + row * width + x0, columns);
    }
    const int64_t chromaAt = width * height + (y / 2) * chromaWidth + x0 / 2;
    const auto chromaColumns = static_cast<size_t>((x1 + 1) / 2 - x0 / 2);
    std::memcpy(to + chromaAt, from + chromaAt, chromaColumns);
    std::memcpy(to + chromaAt + chromaPlane, from + chromaAt + chromaPlane, chromaColumns);
}

// Converts the frame tile by tile (see OverlayInkTiles). A tile transparent in the picture is
// written only where `held` does not know the frame's bytes there to be transparent already
// (null: known nowhere); `inked`, when given, gets the picture's tiles with ink. An inked tile that
// `earlier` (null: none) holds unchanged is taken from its frame.
template <ChannelOrder order>
bool convertFrame(const unsigned char* pixels, int64_t stride, int64_t width, int64_t height, unsigned char* frame,
                  const OverlayInkTiles* held, OverlayInkTiles* inked, const OverlayEarlierPicture* earlier,
                  OverlayTileRuns* runs) {
    const int64_t chromaWidth = (width + 1) / 2;
    const int64_t chromaHeight = (height + 1) / 2;
    unsigned char* luma = frame;
    unsigned char* blue = luma + width * height;
    unsigned char* red = blue + chromaWidth * chromaHeight;
    unsigned char* alpha = red + chromaWidth * chromaHeight;
    const std::array<uint32_t, 256>& scale = straightScale();
    const std::array<uint64_t, 1021>& reciprocal = blockReciprocals();
    const int64_t tileWidth = overlayInkTileWidth(width);
    const bool heldKnown = held != nullptr && held->known(width, height) && held->tileWidth == tileWidth;
    const bool earlierKnown = earlier != nullptr && earlier->pixels != nullptr && earlier->frame != nullptr &&
                              earlier->ink != nullptr && earlier->ink->known(width, height) &&
                              earlier->ink->tileWidth == tileWidth;
    const auto* earlierPixels = earlierKnown ? reinterpret_cast<const unsigned char*>(earlier->pixels) : nullptr;
    // The earlier picture is the caller's to clear: each of its inked tiles once compared.
    const bool clearing = earlierKnown && earlier->clearCompared;
    auto* clearedPixels = clearing ? const_cast<unsigned char*>(earlierPixels) : nullptr;
    const RowPairScan scan = rowPairScanHere();
    // The earlier frame's bytes are copied unless they are this frame's already.
    const unsigned char* copyFrom = earlierKnown && earlier->frame != frame ? earlier->frame : nullptr;
    // Read before `inked` is written: they may be one object.
    std::vector<uint64_t> heldRows = heldKnown ? held->rows : std::vector<uint64_t>();
    std::vector<uint64_t> earlierRows = earlierKnown ? earlier->ink->rows : std::vector<uint64_t>();
    std::vector<uint64_t> inkedRows(static_cast<size_t>(chromaHeight), 0);
    const int64_t tilesPerRow = (width + tileWidth - 1) / tileWidth;
    const uint64_t everyTile = tilesPerRow >= 64 ? ~uint64_t{0} : (uint64_t{1} << tilesPerRow) - 1;
    if (runs != nullptr && (runs->width != width || runs->height != height ||
                            runs->since.size() != static_cast<size_t>(chromaHeight * tilesPerRow))) {
        // Another size: no run is known, every tile starts one now.
        runs->width = width;
        runs->height = height;
        runs->since.assign(static_cast<size_t>(chromaHeight * tilesPerRow), runs->fill);
    }
    // A tile whose run began at or before the fill `frame` holds is there already.
    const int64_t heldFill = runs != nullptr && runs->targetFill > 0 ? runs->targetFill : -1;

    // One pass over each pair of rows: their luma and alpha, and the chroma row between them,
    // so every pixel is read from memory once.
    for (int64_t cy = 0; cy < chromaHeight; ++cy) {
        const int64_t y = cy * 2;
        const bool pair = y + 1 < height;
        RowPair rows{};
        rows.top = pixels + y * stride;
        rows.bottom = pair ? rows.top + stride : rows.top;
        rows.pair = pair;
        rows.lumaTop = luma + y * width;
        rows.alphaTop = alpha + y * width;
        rows.lumaBottom = pair ? rows.lumaTop + width : nullptr;
        rows.alphaBottom = pair ? rows.alphaTop + width : nullptr;
        rows.blueRow = blue + cy * chromaWidth;
        rows.redRow = red + cy * chromaWidth;
        const uint64_t heldTiles = heldKnown ? heldRows[static_cast<size_t>(cy)] : ~uint64_t{0};
        const int64_t earlierStride = earlierKnown ? earlier->stride : 0;
        const unsigned char* earlierTop = earlierKnown ? earlierPixels + y * earlierStride : nullptr;
        unsigned char* clearedTop = clearing ? clearedPixels + y * earlierStride : nullptr;
        // Only a tile with ink in the earlier picture can be the same inked tile; one pass over
        // the row pair tells that and where it holds ink (and clears the earlier one's).
        const RowPairLook look = scan(RowPairPixels{
            .top = rows.top,
            .bottom = rows.bottom,
            .earlierTop = earlierTop,
            .earlierBottom = earlierTop != nullptr && pair ? earlierTop + earlierStride : earlierTop,
            .clearTop = clearedTop,
            .clearBottom = clearedTop != nullptr && pair ? clearedTop + earlierStride : clearedTop,
            .bytes = width * 4,
            .tileBytes = tileWidth * 4,
            .compared = earlierKnown ? earlierRows[static_cast<size_t>(cy)] : 0});
        inkedRows[static_cast<size_t>(cy)] = look.inked;
        int64_t* since = runs != nullptr ? &runs->since[static_cast<size_t>(cy * tilesPerRow)] : nullptr;
        if (copyFrom != nullptr) {
            forEachRun(look.same, [&](int first, int end) {
                for (int tile = first; tile < end; ++tile) {
                    if (since == nullptr || since[tile] > heldFill) {
                        copyTile(copyFrom, frame, width, height, y, tile * tileWidth,
                                 std::min(width, (tile + 1) * tileWidth));
                    }
                }
            });
        }
        // Tiles converted anew start a run of fills there; a transparent one needs none, since the
        // tile after it is never the same inked tile.
        forEachRun(look.inked & ~look.same, [&](int first, int end) {
            if (since != nullptr) {
                std::fill(since + first, since + end, runs->fill);
            }
            convertSpan<order>(rows, first * tileWidth, std::min(width, end * tileWidth), width, scale, reciprocal);
        });
        forEachRun(~look.inked & heldTiles & everyTile, [&](int first, int end) {
            writeTransparent(rows.lumaTop, rows.alphaTop, rows.lumaBottom, rows.alphaBottom, rows.blueRow, rows.redRow,
                             first * tileWidth, std::min(width, end * tileWidth));
        });
    }
    if (inked != nullptr) {
        inked->width = width;
        inked->height = height;
        inked->tileWidth = tileWidth;
        inked->rows = std::move(inkedRows);
    }
    return clearing;
}

}  // namespace

void yuvaFromPremultipliedRgbaInto(const unsigned char* pixels, int64_t stride, int64_t width, int64_t height,
                                   unsigned char* frame) {
    convertFrame<kRgbaBytes>(pixels, stride, width, height, frame, nullptr, nullptr, nullptr, nullptr);
}

void yuvaFromPremultipliedArgb32Into(const uint32_t* pixels, int64_t stride, int64_t width, int64_t height,
                                     unsigned char* frame) {
    static_assert(std::endian::native == std::endian::little, "ARGB32 words are read as B, G, R, A bytes");
    convertFrame<kArgb32Words>(reinterpret_cast<const unsigned char*>(pixels), stride, width, height, frame, nullptr,
                               nullptr, nullptr, nullptr);
}

bool yuvaFromPremultipliedArgb32Into(const uint32_t* pixels, int64_t stride, int64_t width, int64_t height,
                                     unsigned char* frame, const OverlayInkTiles& held, OverlayInkTiles& inked,
                                     const OverlayEarlierPicture* earlier, OverlayTileRuns* runs) {
    static_assert(std::endian::native == std::endian::little, "ARGB32 words are read as B, G, R, A bytes");
    return convertFrame<kArgb32Words>(reinterpret_cast<const unsigned char*>(pixels), stride, width, height, frame, &held,
                               &inked, earlier, runs);
}

int64_t overlayInkTileWidth(int64_t width) {
    const int64_t perTile = (width + 63) / 64;
    return std::max<int64_t>(kRun, (perTile + kRun - 1) / kRun * kRun);
}

bool clearInkTiles(uint32_t* pixels, int64_t stride, int64_t width, int64_t height, const OverlayInkTiles& inked) {
    if (!inked.known(width, height) || inked.tileWidth != overlayInkTileWidth(width)) {
        return false;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(pixels);
    for (int64_t cy = 0; cy < static_cast<int64_t>(inked.rows.size()); ++cy) {
        // A run of set tiles is cleared at once.
        forEachRun(inked.rows[static_cast<size_t>(cy)], [&](int first, int end) {
            const int64_t x0 = first * inked.tileWidth;
            const int64_t x1 = std::min(width, end * inked.tileWidth);
            for (int64_t y = cy * 2; y < std::min(height, cy * 2 + 2); ++y) {
                std::memset(bytes + y * stride + x0 * 4, 0, static_cast<size_t>((x1 - x0) * 4));
            }
        });
    }
    return true;
}

int64_t overlayFrameByteCount(int64_t width, int64_t height) {
    const int64_t chroma = ((width + 1) / 2) * ((height + 1) / 2);
    return 2 * width * height + 2 * chroma;
}

QByteArray yuvaFromPremultipliedRgba(const unsigned char* pixels, int64_t stride, int64_t width, int64_t height) {
    QByteArray frame(static_cast<qsizetype>(overlayFrameByteCount(width, height)), Qt::Uninitialized);
    yuvaFromPremultipliedRgbaInto(pixels, stride, width, height, reinterpret_cast<unsigned char*>(frame.data()));
    return frame;
}

}  // namespace orvelle
