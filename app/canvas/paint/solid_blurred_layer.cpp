#include "canvas/paint/solid_blurred_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <QImage>
#include <QPaintDevice>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/path_coverage_fill.h"
#include "core/processor_vectors.h"
#include "canvas/paint/straight_blend.h"
#include "core/clamp.h"

namespace orvelle {
namespace {

// The tint's ramp sampled finely enough that neighbouring entries differ by well under a level.
constexpr int kRampEntries = 1024;

struct RampColour {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

std::vector<RampColour> rampOf(const LayerTint& tint) {
    std::vector<RampColour> ramp(kRampEntries);
    const auto channel = [](ArgbColor color, int shift) {
        return static_cast<float>((color >> shift) & 0xFFu) / 255.0f;
    };
    for (int i = 0; i < kRampEntries; ++i) {
        const double t = static_cast<double>(i) / (kRampEntries - 1);
        ArgbColor low = tint.stops.front().second;
        ArgbColor high = low;
        double mix = 0.0;
        for (size_t s = 0; s < tint.stops.size(); ++s) {
            if (tint.stops[s].first >= t) {
                high = tint.stops[s].second;
                if (s > 0) {
                    const double span = tint.stops[s].first - tint.stops[s - 1].first;
                    low = tint.stops[s - 1].second;
                    mix = span > 0.0 ? (t - tint.stops[s - 1].first) / span : 1.0;
                } else {
                    low = high;
                }
                break;
            }
            low = high = tint.stops[s].second;
        }
        const auto lerp = [&](int shift) {
            return channel(low, shift) + static_cast<float>(mix) * (channel(high, shift) - channel(low, shift));
        };
        ramp[static_cast<size_t>(i)] = {lerp(16), lerp(8), lerp(0)};
    }
    return ramp;
}

struct ColourChannels {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

// One pixel from its solid share s and its tint share t (both blurred coverage) over the tint's
// colour there, `scale` the opacity in 255ths: premultiplied RGBA8888 as a packed word.
uint32_t tintedPixel(float solidShare, float tintShare, const ColourChannels& channels, const RampColour& colour,
                     float scale) {
    const float s = std::clamp(solidShare, 0.0f, 1.0f);
    const float t = std::clamp(tintShare, 0.0f, 1.0f);
    const float a = std::min(s + t, 1.0f) * scale;
    const auto byte = [&](float channel, float tinted) {
        return static_cast<uint32_t>(static_cast<uchar>(std::min((s * channel + t * tinted) * scale, a) + 0.5f));
    };
    return byte(channels.red, colour.red) | byte(channels.green, colour.green) << 8 |
           byte(channels.blue, colour.blue) << 16 | static_cast<uint32_t>(static_cast<uchar>(a + 0.5f)) << 24;
}

// One pixel of the solid passes alone: its alpha times the colour.
uint32_t solidPixel(float solidShare, const ColourChannels& channels, float scale) {
    const float a = std::clamp(solidShare, 0.0f, 1.0f) * scale;
    const auto byte = [&](float value) { return static_cast<uint32_t>(static_cast<uchar>(value + 0.5f)); };
    return byte(a * channels.red) | byte(a * channels.green) << 8 | byte(a * channels.blue) << 16 | byte(a) << 24;
}

#if defined(__SSE2__)
__m128 clampedToUnit(__m128 value) {
    return _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// Four rounded channel values (each in 0..255) as the bytes of four packed words, at `shift`.
__m128i channelBytes(__m128 value, int shift) {
    return _mm_slli_epi32(_mm_cvttps_epi32(_mm_add_ps(value, _mm_set1_ps(0.5f))), shift);
}
#endif

// A line of solidPixel, four pixels at a time where SSE2 is there: the same operations in the
// same order, so the same bytes.
void solidLine(const float* solid, const ColourChannels& channels, float scale, uint32_t* out, int width) {
    int x = 0;
#if defined(__SSE2__)
    const __m128 scales = _mm_set1_ps(scale);
    for (; x + 4 <= width; x += 4) {
        const __m128 a = _mm_mul_ps(clampedToUnit(_mm_loadu_ps(solid + x)), scales);
        const __m128i pixels = _mm_or_si128(
            _mm_or_si128(channelBytes(_mm_mul_ps(a, _mm_set1_ps(channels.red)), 0),
                         channelBytes(_mm_mul_ps(a, _mm_set1_ps(channels.green)), 8)),
            _mm_or_si128(channelBytes(_mm_mul_ps(a, _mm_set1_ps(channels.blue)), 16), channelBytes(a, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pixels);
    }
#endif
    for (; x < width; ++x) {
        out[x] = solidPixel(solid[x], channels, scale);
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// Eight pixels a step where the processor has AVX2: tintedLine's four-pixel step, lane for lane
// (the same operations in the same order, so the same bytes). Returns how many were made.
__attribute__((target("avx2"))) int tintedEightsAvx2(const float* solid, const float* tint,
                                                     const ColourChannels& channels, const RampColour& colour,
                                                     float scale, uint32_t* out, int width) {
    const __m256 scales = _mm256_set1_ps(scale);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256 s = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(solid + x), zero), one);
        const __m256 t = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(tint + x), zero), one);
        const __m256 a = _mm256_mul_ps(_mm256_min_ps(_mm256_add_ps(s, t), one), scales);
        // A lambda would not be built for AVX2: the steps are spelled out.
#define ORVELLE_TINT_BYTES(value, shift) _mm256_slli_epi32(_mm256_cvttps_epi32(_mm256_add_ps((value), half)), (shift))
#define ORVELLE_TINT_CHANNEL(own, tinted, shift)                                                            \
    ORVELLE_TINT_BYTES(_mm256_min_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(s, _mm256_set1_ps(own)),     \
                                                                 _mm256_mul_ps(t, _mm256_set1_ps(tinted))), \
                                                   scales),                                                 \
                                     a),                                                                    \
                       shift)
        const __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(ORVELLE_TINT_CHANNEL(channels.red, colour.red, 0),
                            ORVELLE_TINT_CHANNEL(channels.green, colour.green, 8)),
            _mm256_or_si256(ORVELLE_TINT_CHANNEL(channels.blue, colour.blue, 16), ORVELLE_TINT_BYTES(a, 24)));
#undef ORVELLE_TINT_CHANNEL
#undef ORVELLE_TINT_BYTES
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), pixels);
    }
    return x;
}
#endif

// A line of tintedPixel under one tint colour.
void tintedLine(const float* solid, const float* tint, const ColourChannels& channels, const RampColour& colour,
                float scale, uint32_t* out, int width) {
    int x = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    if (processorHasAvx2()) {
        x = tintedEightsAvx2(solid, tint, channels, colour, scale, out, width);
    }
#endif
#if defined(__SSE2__)
    const __m128 scales = _mm_set1_ps(scale);
    for (; x + 4 <= width; x += 4) {
        const __m128 s = clampedToUnit(_mm_loadu_ps(solid + x));
        const __m128 t = clampedToUnit(_mm_loadu_ps(tint + x));
        const __m128 a = _mm_mul_ps(_mm_min_ps(_mm_add_ps(s, t), _mm_set1_ps(1.0f)), scales);
        const auto channel = [&](float own, float tinted, int shift) {
            const __m128 mixed =
                _mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(own)), _mm_mul_ps(t, _mm_set1_ps(tinted)));
            return channelBytes(_mm_min_ps(_mm_mul_ps(mixed, scales), a), shift);
        };
        const __m128i pixels =
            _mm_or_si128(_mm_or_si128(channel(channels.red, colour.red, 0), channel(channels.green, colour.green, 8)),
                         _mm_or_si128(channel(channels.blue, colour.blue, 16), channelBytes(a, 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), pixels);
    }
#endif
    for (; x < width; ++x) {
        out[x] = tintedPixel(solid[x], tint[x], channels, colour, scale);
    }
}

// The ramp of the last stops asked for on this thread: a title's letters share one tint, and
// sampling its ramp afresh for each cost as much as laying the letter.
const std::vector<RampColour>& keptRampOf(const LayerTint& tint) {
    thread_local std::vector<std::pair<double, ArgbColor>> lastStops;
    thread_local std::vector<RampColour> lastRamp;
    if (lastRamp.empty() || lastStops != tint.stops) {
        lastRamp = rampOf(tint);
        lastStops = tint.stops;
    }
    return lastRamp;
}

bool usableTint(const std::optional<LayerTint>& tint) {
    if (!tint) {
        return true;
    }
    if (tint->stops.empty() || !std::isfinite(tint->opacity) || !std::isfinite(tint->from.x()) ||
        !std::isfinite(tint->from.y()) || !std::isfinite(tint->to.x()) || !std::isfinite(tint->to.y())) {
        return false;
    }
    return std::all_of(tint->stops.begin(), tint->stops.end(),
                       [](const auto& stop) { return std::isfinite(stop.first); });
}

// Where and how a one-shape layer is made: its device extent with the blur's reach, its sigmas in
// device pixels, its opacity.
struct SolidLayerPlan {
    QRect area;
    double deviceSigmaX = 0.0;
    double deviceSigmaY = 0.0;
    double strength = 0.0;
    QTransform transform;
    bool empty = false;  // nothing to draw, and nothing left to the caller
};

std::optional<SolidLayerPlan> planSolidLayer(QPainter& target, const QRectF& bounds, double sigmaX, double sigmaY,
                                             double opacity, const CoveragePasses& passes) {
    QPaintDevice* device = target.device();
    if (device == nullptr || device->devType() != QInternal::Image || device->devicePixelRatio() != 1.0 ||
        target.hasClipping() || target.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return std::nullopt;
    }
    SolidLayerPlan plan;
    plan.transform = target.deviceTransform();
    const QTransform& transform = plan.transform;
    const double deviceSigmaX = sigmaX > 0.0 ? sigmaX * std::hypot(transform.m11(), transform.m12()) : 0.0;
    const double deviceSigmaY = sigmaY > 0.0 ? sigmaY * std::hypot(transform.m21(), transform.m22()) : 0.0;
    const QRectF mapped = transform.mapRect(bounds);
    if (!std::isfinite(deviceSigmaX) || !std::isfinite(deviceSigmaY) || !std::isfinite(opacity) ||
        !std::isfinite(mapped.left()) || !std::isfinite(mapped.right()) || !std::isfinite(mapped.top()) ||
        !std::isfinite(mapped.bottom()) || blurReductionFor(std::max(deviceSigmaX, deviceSigmaY)) != 1 ||
        !usableTint(passes.tint) || !transform.isInvertible()) {
        return std::nullopt;
    }
    plan.deviceSigmaX = deviceSigmaX;
    plan.deviceSigmaY = deviceSigmaY;
    // The extent a canvas layer of this paint takes: the bounds on the device, grown by the blur's
    // reach, within the device grown by that reach.
    const QRect deviceRect(0, 0, device->width(), device->height());
    const int longest = std::max(deviceRect.width(), deviceRect.height());
    const int marginX = std::min(blurMarginForSigma(deviceSigmaX), longest);
    const int marginY = std::min(blurMarginForSigma(deviceSigmaY), longest);
    const QRect grown = deviceRect.adjusted(-marginX, -marginY, marginX, marginY);
    const QRectF limited = mapped.intersected(QRectF(grown));
    plan.strength = clampDouble(opacity, 0.0, 1.0);
    if (limited.isEmpty() || plan.strength <= 0.0) {
        plan.empty = true;
        return plan;
    }
    plan.area = limited.toAlignedRect().adjusted(-marginX, -marginY, marginX, marginY) & grown;
    plan.empty = plan.area.isEmpty();
    return plan;
}

// The shape's coverage over a layer's area: one byte a pixel, `step` bytes apart along a line.
struct LayerCoverage {
    QImage image;  // the image it lies in, when drawn through a painter
    const uchar* first = nullptr;
    qsizetype stride = 0;
    int step = 1;
    const uchar* line(int y) const { return first + y * stride; }
};

// The coverage drawn through a painter, kept in an image for the next layer (fresh pages cost their
// faults on every one); a rare huge one is made for itself. No clip: the used corner is cleared
// before each draw and only it is read, and a clip would turn the glyph fills away from the coverage
// rasteriser the canvas layer fills them with.
LayerCoverage drawnCoverage(const QPainter& target, const SolidLayerPlan& plan,
                            const std::function<void(Canvas&)>& drawCoverage) {
    const int width = plan.area.width();
    const int height = plan.area.height();
    constexpr int kKeptPixels = 1 << 20;
    thread_local QImage kept;
    QImage single;
    const bool keepIt = static_cast<qint64>(width) * height <= kKeptPixels;
    if (keepIt && (kept.width() < width || kept.height() < height)) {
        kept = makeCanvasImage(std::max(width, kept.width()), std::max(height, kept.height()));
    }
    if (!keepIt) {
        single = makeCanvasImage(width, height);
    }
    QImage& coverage = keepIt ? kept : single;
    for (int y = 0; y < height; ++y) {
        std::memset(coverage.scanLine(y), 0, static_cast<size_t>(width) * 4);
    }
    {
        QPainter painter(&coverage);
        painter.setRenderHints(target.renderHints());
        painter.setWorldTransform(plan.transform * QTransform::fromTranslate(-plan.area.left(), -plan.area.top()));
        Canvas inner(painter);
        drawCoverage(inner);
    }
    const uchar* first = coverage.constBits() + 3;
    return {coverage, first, coverage.bytesPerLine(), 4};
}

// The coverage of an outline laid straight into bytes by the coverage fill's rasteriser: the alpha
// drawnCoverage leaves for a black fill of it, without an image or a painter. Nullopt where that
// rasteriser does not take the outline.
std::optional<LayerCoverage> outlineCoverage(const SolidLayerPlan& plan, const QPainterPath& outline) {
    const int width = plan.area.width();
    const int height = plan.area.height();
    thread_local std::vector<uchar> bytes;
    bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    if (!pathCoverageBytes(outline, plan.transform * QTransform::fromTranslate(-plan.area.left(), -plan.area.top()),
                           bytes.data(), width, height, width)) {
        return std::nullopt;
    }
    return LayerCoverage{QImage(), bytes.data(), width, 1};
}

// The layer made from its coverage and laid into the canvas.
void drawSolidLayerFrom(QPainter& target, const SolidLayerPlan& plan, const CoveragePasses& passes,
                        const LayerCoverage& coverage) {
    const QRect& area = plan.area;
    const int width = area.width();
    const int height = area.height();
    const double deviceSigmaX = plan.deviceSigmaX;
    const double deviceSigmaY = plan.deviceSigmaY;
    const double strength = plan.strength;
    const QTransform& transform = plan.transform;

    // The passes laid over each other from that coverage c: the solid ones, each at its alpha a, leave
    // 1 − Π(1 − c a); the tint over them covers c f of it. `solid` holds what the solid passes still
    // show under the tint, `tint` the tint's share; both depend on the coverage byte alone, so they
    // are worked out once for each of its 256 values.
    const bool tinted = passes.tint && passes.tint->opacity > 0.0;
    const double tintStrength = tinted ? clampDouble(passes.tint->opacity, 0.0, 1.0) : 0.0;
    std::array<float, 256> solidOf{};
    std::array<float, 256> tintOf{};
    std::vector<double> alphas(passes.alphas.size());
    std::transform(passes.alphas.begin(), passes.alphas.end(), alphas.begin(),
                   [](double alpha) { return clampDouble(alpha, 0.0, 1.0); });
    for (int byte = 1; byte < 256; ++byte) {
        const double c = byte / 255.0;
        double clear = 1.0;
        for (const double alpha : alphas) {
            clear *= 1.0 - c * alpha;
        }
        const double over = c * tintStrength;
        solidOf[static_cast<size_t>(byte)] = static_cast<float>((1.0 - clear) * (1.0 - over));
        tintOf[static_cast<size_t>(byte)] = static_cast<float>(over);
    }
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    thread_local std::vector<float> solid;
    thread_local std::vector<float> tint;
    // Every value is written below.
    solid.resize(count);
    if (tinted) {
        tint.resize(count);
    }
    const int step = coverage.step;
    for (int y = 0; y < height; ++y) {
        const uchar* line = coverage.line(y);
        float* solidRow = solid.data() + static_cast<size_t>(y) * width;
        float* tintRow = tinted ? tint.data() + static_cast<size_t>(y) * width : nullptr;
        int x = 0;
        if (step == 1) {
            // Most of a letter's layer is the margin its blur needs: eight empty bytes at a time.
            for (; x + 8 <= width; x += 8) {
                uint64_t eight = 0;
                std::memcpy(&eight, line + x, sizeof eight);
                if (eight == 0) {
                    std::fill_n(solidRow + x, 8, 0.0f);
                    if (tinted) {
                        std::fill_n(tintRow + x, 8, 0.0f);
                    }
                    continue;
                }
                for (int k = x; k < x + 8; ++k) {
                    solidRow[k] = solidOf[line[k]];
                    if (tinted) {
                        tintRow[k] = tintOf[line[k]];
                    }
                }
            }
        }
        for (; x < width; ++x) {
            const uchar byte = line[x * step];
            solidRow[x] = solidOf[byte];
            if (tinted) {
                tintRow[x] = tintOf[byte];
            }
        }
    }
    blurCoverage(solid, width, height, deviceSigmaX, deviceSigmaY);
    if (tinted) {
        blurCoverage(tint, width, height, deviceSigmaX, deviceSigmaY);
    }

    // Where each pixel falls on the tint's ramp: the device pixel's centre taken back to the
    // painter's units and projected on the ramp's line, linear in x and y.
    const std::vector<RampColour>* ramp = nullptr;
    double rampAt = 0.0;
    double rampPerX = 0.0;
    double rampPerY = 0.0;
    if (tinted) {
        ramp = &keptRampOf(*passes.tint);
        const QTransform back = transform.inverted();
        const QPointF along = passes.tint->to - passes.tint->from;
        const double length2 = QPointF::dotProduct(along, along);
        const auto rampOfDevice = [&](double x, double y) {
            const QPointF point = back.map(QPointF(x, y)) - passes.tint->from;
            return length2 > 0.0 ? QPointF::dotProduct(point, along) / length2 : 1.0;
        };
        const double x0 = area.left() + 0.5;
        const double y0 = area.top() + 0.5;
        rampAt = rampOfDevice(x0, y0);
        rampPerX = rampOfDevice(x0 + 1.0, y0) - rampAt;
        rampPerY = rampOfDevice(x0, y0 + 1.0) - rampAt;
    }

    // The opacity as a canvas layer applies it, in 255ths.
    const float scale = static_cast<float>(std::lround(strength * 255.0));
    const ArgbColor rgb = passes.rgb;
    const ColourChannels channels{static_cast<float>((rgb >> 16) & 0xFFu) / 255.0f,
                                  static_cast<float>((rgb >> 8) & 0xFFu) / 255.0f,
                                  static_cast<float>(rgb & 0xFFu) / 255.0f};
    const float lastEntry = static_cast<float>(kRampEntries - 1);
    const auto rampColourAt = [&](double place) -> const RampColour& {
        return (*ramp)[static_cast<size_t>(static_cast<float>(std::clamp(place, 0.0, 1.0)) * lastEntry + 0.5f)];
    };
    // An upright glyph's ramp runs down it: one colour a row.
    const bool rampAlongRows = std::fabs(rampPerX) * width < 0.5 / kRampEntries;
    const auto colourLine = [&](int y, uint32_t* out) {
        const float* solidRow = solid.data() + static_cast<size_t>(y) * width;
        if (!tinted) {
            solidLine(solidRow, channels, scale, out, width);
            return;
        }
        const float* tintRow = tint.data() + static_cast<size_t>(y) * width;
        const double rowRamp = rampAt + rampPerY * y;
        if (rampAlongRows) {
            tintedLine(solidRow, tintRow, channels, rampColourAt(rowRamp), scale, out, width);
            return;
        }
        for (int x = 0; x < width; ++x) {
            out[x] = tintedPixel(solidRow[x], tintRow[x], channels, rampColourAt(rowRamp + rampPerX * x), scale);
        }
    };

    QImage* straight = straightBlendTarget(target);
    if (straight != nullptr) {
        // Laid straight into the image line by line, only where the image is.
        const QRect shown = area & straight->rect();
        thread_local std::vector<uint32_t> line;
        line.resize(std::max(line.size(), static_cast<size_t>(width)));
        const int skip = shown.left() - area.left();
        for (int y = shown.top(); y <= shown.bottom(); ++y) {
            colourLine(y - area.top(), line.data());
            blendPremultipliedSpan(straightBlendLine(*straight, y) + shown.left(), line.data() + skip, shown.width());
        }
        return;
    }
    QImage layer = makeCanvasImage(width, height);
    for (int y = 0; y < height; ++y) {
        colourLine(y, reinterpret_cast<uint32_t*>(layer.scanLine(y)));
    }
    target.save();
    target.resetTransform();
    target.drawImage(area.topLeft(), layer);
    target.restore();
}

}  // namespace

bool drawSolidBlurredLayer(Canvas& canvas, const QRectF& bounds, double sigmaX, double sigmaY, double opacity,
                           const CoveragePasses& passes, const std::function<void(Canvas&)>& drawCoverage) {
    QPainter& target = canvas.painter();
    const std::optional<SolidLayerPlan> plan = planSolidLayer(target, bounds, sigmaX, sigmaY, opacity, passes);
    if (!plan) {
        return false;
    }
    if (!plan->empty) {
        drawSolidLayerFrom(target, *plan, passes, drawnCoverage(target, *plan, drawCoverage));
    }
    return true;
}

bool drawSolidBlurredOutline(Canvas& canvas, const QRectF& bounds, double sigmaX, double sigmaY, double opacity,
                             const CoveragePasses& passes, const QPainterPath& outline,
                             const std::function<void(Canvas&)>& drawCoverage) {
    QPainter& target = canvas.painter();
    const std::optional<SolidLayerPlan> plan = planSolidLayer(target, bounds, sigmaX, sigmaY, opacity, passes);
    if (!plan) {
        return false;
    }
    if (plan->empty) {
        return true;
    }
    const std::optional<LayerCoverage> laid = outlineCoverage(*plan, outline);
    drawSolidLayerFrom(target, *plan, passes, laid ? *laid : drawnCoverage(target, *plan, drawCoverage));
    return true;
}

}  // namespace orvelle
