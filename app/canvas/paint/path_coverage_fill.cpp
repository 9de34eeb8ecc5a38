#include "canvas/paint/path_coverage_fill.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <QImage>
#include <QPaintEngine>
#include <QPainterPathStroker>

#include "canvas/paint/packed_pixel_math.h"

namespace orvelle {
namespace {

// Past this many pixels in the path's device box (or this width), Qt's own fill is left to clip
// the path to the picture; our coverage rows span the whole box's width.
constexpr int64_t kMaxCoveragePixels = int64_t{4} << 20;
constexpr int kMaxCoverageWidth = 8192;

// How a fill cuts its path's curves into lines.
enum class CurveCut {
    fine,               // within a twentieth of a pixel
    asTheRasterEngine,  // as Qt's raster engine cuts them, for a fill that must match its own
};

// The coverage cells of the rows a fill crosses, kept by the thread and left all zero after each fill:
// only the cells an edge touched are read and cleared again, so a long thin stroke costs its
// outline rather than its box.
struct CoverageRows {
    std::vector<float> cells;
    std::vector<int> first;  // per row: the first and last cell an edge touched
    std::vector<int> last;
    int stride = 0;
    int rowFrom = 0;
    int rowTo = 0;
};

// Adds one edge's signed area to the rows it crosses: each cell gets the share of the edge's height
// that lies left of the cell's right side, so a running sum along a row is the covered fraction of
// every pixel (exact area coverage, as Qt's antialiased rasteriser computes it).
void accumulateCoverageEdge(CoverageRows& rows, double width, QPointF a, QPointF b) {
    const int rowFrom = rows.rowFrom;
    const int rowTo = rows.rowTo;
    if (a.y() == b.y()) {
        return;
    }
    const float direction = a.y() < b.y() ? 1.0f : -1.0f;
    if (a.y() > b.y()) {
        std::swap(a, b);
    }
    // Kept in doubles until cut to the rows: an outline far past the picture lies outside int.
    if (b.y() <= rowFrom || a.y() >= rowTo) {
        return;
    }
    const double dxdy = (b.x() - a.x()) / (b.y() - a.y());
    double top = a.y();
    double x = a.x();
    if (top < rowFrom) {
        x += (rowFrom - top) * dxdy;
        top = rowFrom;
    }
    const auto last = static_cast<int>(std::ceil(std::min(b.y(), static_cast<double>(rowTo))));
    for (int y = static_cast<int>(std::floor(top)); y < last; ++y) {
        const double dy = std::min(static_cast<double>(y + 1), b.y()) - std::max(static_cast<double>(y), top);
        const double next = x + dxdy * dy;
        const auto d = static_cast<float>(dy) * direction;
        const double x0 = std::clamp(std::min(x, next), 0.0, width);
        const double x1 = std::clamp(std::max(x, next), 0.0, width);
        const double x0floor = std::floor(x0);
        const auto x0i = static_cast<int>(x0floor);
        const double x1ceil = std::ceil(x1);
        const auto x1i = static_cast<int>(x1ceil);
        const auto index = static_cast<std::size_t>(y - rowFrom);
        float* row = rows.cells.data() + index * static_cast<std::size_t>(rows.stride);
        rows.first[index] = std::min(rows.first[index], x0i);
        rows.last[index] = std::max(rows.last[index], x1i + 1);
        if (x1i <= x0i + 1) {
            // Within one column: the part left of the edge's middle stays in this cell.
            const auto middle = static_cast<float>(0.5 * (x0 + x1) - x0floor);
            row[x0i] += d - d * middle;
            row[x0i + 1] += d * middle;
        } else {
            const auto s = static_cast<float>(1.0 / (x1 - x0));
            const auto x0f = static_cast<float>(x0 - x0floor);
            const float a0 = 0.5f * s * (1.0f - x0f) * (1.0f - x0f);
            const auto x1f = static_cast<float>(x1 - x1ceil + 1.0);
            const float am = 0.5f * s * x1f * x1f;
            row[x0i] += d * a0;
            if (x1i == x0i + 2) {
                row[x0i + 1] += d * (1.0f - a0 - am);
            } else {
                const float a1 = s * (1.5f - x0f);
                row[x0i + 1] += d * (a1 - a0);
                for (int xi = x0i + 2; xi < x1i - 1; ++xi) {
                    row[xi] += d * s;
                }
                const float a2 = a1 + static_cast<float>(x1i - x0i - 3) * s;
                row[x1i - 1] += d * (1.0f - a2 - am);
            }
            row[x1i] += d * am;
        }
        x = next;
    }
}

// Appends the cubic from `p[0]` to `p[3]` (in the path's own units) to `outline` in device pixels,
// cut into lines as the raster engine cuts it before it fills an outline: halved until its control
// points lie within `threshold` (in the summed distances it weighs) of the chord, at most nine times
// deep. A stroke's round caps are such cubics; cut finer, as the fine cut below cuts curves, their
// rims come out up to 23 levels off Qt's own stroke.
void appendCubicAsTheRasterEngineCutsIt(std::vector<QPointF>& outline, const std::array<QPointF, 4>& curve,
                                        double threshold, const QTransform& transform) {
    std::array<std::array<QPointF, 4>, 10> stack;
    std::array<int, 10> levels{};
    stack[0] = curve;
    levels[0] = 9;
    int top = 0;
    while (top >= 0) {
        std::array<QPointF, 4>& b = stack[static_cast<std::size_t>(top)];
        const double y4y1 = b[3].y() - b[0].y();
        const double x4x1 = b[3].x() - b[0].x();
        double length = std::fabs(x4x1) + std::fabs(y4y1);
        double distance = 0.0;
        if (length > 1.0) {
            distance = std::fabs(x4x1 * (b[0].y() - b[1].y()) - y4y1 * (b[0].x() - b[1].x())) +
                       std::fabs(x4x1 * (b[0].y() - b[2].y()) - y4y1 * (b[0].x() - b[2].x()));
        } else {
            distance = std::fabs(b[0].x() - b[1].x()) + std::fabs(b[0].y() - b[1].y()) +
                       std::fabs(b[0].x() - b[2].x()) + std::fabs(b[0].y() - b[2].y());
            length = 1.0;
        }
        if (distance < threshold * length || levels[static_cast<std::size_t>(top)] == 0) {
            outline.push_back(transform.map(b[3]));
            --top;
            continue;
        }
        // Halved: the first half goes on top, the second stays beneath it.
        const QPointF ab = (b[0] + b[1]) / 2.0;
        const QPointF bc = (b[1] + b[2]) / 2.0;
        const QPointF cd = (b[2] + b[3]) / 2.0;
        const QPointF abc = (ab + bc) / 2.0;
        const QPointF bcd = (bc + cd) / 2.0;
        const QPointF middle = (abc + bcd) / 2.0;
        const std::array<QPointF, 4> first{b[0], ab, abc, middle};
        b = {middle, bcd, cd, b[3]};
        const int level = --levels[static_cast<std::size_t>(top)];
        ++top;
        stack[static_cast<std::size_t>(top)] = first;
        levels[static_cast<std::size_t>(top)] = level;
    }
}

// The path's outlines in device pixels, curves cut into lines no further than a twentieth of a pixel
// from them (QPainterPath's own polygons stray by up to half a pixel, a visible step in coverage),
// or as the raster engine cuts them (CurveCut::asTheRasterEngine).
std::vector<std::vector<QPointF>> deviceOutlines(const QPainterPath& path, const QTransform& transform,
                                                 CurveCut cut) {
    constexpr double kTolerance = 0.05;
    constexpr int kMaxCurveSteps = 256;
    // The raster engine's cut: a quarter of a device pixel, in the path's own units.
    const double rasterThreshold = 0.25 / std::max(std::sqrt(std::fabs(transform.determinant())), 1e-12);
    std::vector<std::vector<QPointF>> outlines;
    QPointF last;  // the last point, in the path's own units
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        const QPointF point = transform.map(QPointF(element.x, element.y));
        if (element.isMoveTo() || outlines.empty()) {
            outlines.emplace_back();
            outlines.back().push_back(point);
            last = QPointF(element.x, element.y);
            continue;
        }
        std::vector<QPointF>& outline = outlines.back();
        if (element.isLineTo() || i + 2 >= path.elementCount()) {
            outline.push_back(point);
            last = QPointF(element.x, element.y);
            continue;
        }
        if (cut == CurveCut::asTheRasterEngine) {
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            appendCubicAsTheRasterEngineCutsIt(
                outline, {last, QPointF(element.x, element.y), QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y), end},
                rasterThreshold, transform);
            last = end;
            i += 2;
            continue;
        }
        last = QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
        const QPointF p0 = outline.back();
        const QPointF& p1 = point;
        const QPointF p2 = transform.map(QPointF(path.elementAt(i + 1).x, path.elementAt(i + 1).y));
        const QPointF p3 = transform.map(QPointF(path.elementAt(i + 2).x, path.elementAt(i + 2).y));
        i += 2;
        const QPointF bend0 = p0 - 2.0 * p1 + p2;
        const QPointF bend1 = p1 - 2.0 * p2 + p3;
        const double bend = std::max(std::hypot(bend0.x(), bend0.y()), std::hypot(bend1.x(), bend1.y()));
        const int steps =
            std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * bend / kTolerance))), 1, kMaxCurveSteps);
        for (int step = 1; step <= steps; ++step) {
            const double t = static_cast<double>(step) / steps;
            const double u = 1.0 - t;
            outline.push_back(u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3);
        }
    }
    return outlines;
}

// A premultiplied 0xAARRGGBB pixel in the image's own channel order.
uint32_t inImageOrder(uint32_t argb, QImage::Format format) {
    if (format == QImage::Format_ARGB32_Premultiplied) {
        return argb;
    }
    // RGBA8888 in memory order is A·B·G·R as a little-endian word.
    return (argb & 0xff00ff00u) | ((argb >> 16) & 0xffu) | ((argb & 0xffu) << 16);
}

// The colour premultiplied and packed in the image's own channel order.
uint32_t packedPremultiplied(QRgb color, double opacity, QImage::Format format) {
    const auto alpha = static_cast<uint32_t>(std::lround(static_cast<double>(qAlpha(color)) * opacity));
    return inImageOrder(packedByteMul(color & 0xffffffu, alpha) | (alpha << 24), format);
}

// What a brush paints at each device pixel: one colour, or a linear gradient's colour at the
// pixel's centre, looked up in a table as Qt's raster engine does.
class CoverageFillSource {
public:
    static std::optional<CoverageFillSource> of(const QBrush& brush, const QPainter& painter, QImage::Format format) {
        const double opacity = std::clamp(painter.opacity(), 0.0, 1.0);
        CoverageFillSource source;
        if (brush.style() == Qt::SolidPattern) {
            source.table_.assign(1, packedPremultiplied(brush.color().rgba(), opacity, format));
            return source;
        }
        const QGradient* gradient = brush.gradient();
        if (brush.style() != Qt::LinearGradientPattern || gradient == nullptr ||
            gradient->coordinateMode() != QGradient::LogicalMode || gradient->spread() != QGradient::PadSpread ||
            gradient->interpolationMode() != QGradient::ColorInterpolation) {
            return std::nullopt;
        }
        const auto* linear = static_cast<const QLinearGradient*>(gradient);
        const QPointF along = linear->finalStop() - linear->start();
        const double lengthSquared = QPointF::dotProduct(along, along);
        // Under a projective brush transform t is no longer affine in the pixel's position.
        const QTransform brushToDevice = brush.transform() * painter.deviceTransform();
        bool invertible = false;
        const QTransform toBrush = brushToDevice.inverted(&invertible);
        const QGradientStops stops = gradient->stops();
        if (!invertible || brushToDevice.type() > QTransform::TxShear || !(lengthSquared > 1e-12) || stops.isEmpty()) {
            return std::nullopt;
        }
        // t at a pixel's centre is affine in the pixel's position.
        const auto tAt = [&](double x, double y) {
            return QPointF::dotProduct(toBrush.map(QPointF(x + 0.5, y + 0.5)) - linear->start(), along) / lengthSquared;
        };
        source.t0_ = tAt(0.0, 0.0);
        source.tx_ = tAt(1.0, 0.0) - source.t0_;
        source.ty_ = tAt(0.0, 1.0) - source.t0_;
        source.table_.resize(kGradientSteps);
        for (int i = 0; i < kGradientSteps; ++i) {
            const double t = (i + 0.5) / kGradientSteps;
            std::size_t next = 0;
            while (next < static_cast<std::size_t>(stops.size()) && stops[static_cast<qsizetype>(next)].first < t) {
                ++next;
            }
            // Between two stops the premultiplied colours are mixed, as Qt mixes them.
            const std::size_t from = next == 0 ? 0 : next - 1;
            const std::size_t to = std::min(next, static_cast<std::size_t>(stops.size()) - 1);
            const auto& [t0, c0] = stops[static_cast<qsizetype>(from)];
            const auto& [t1, c1] = stops[static_cast<qsizetype>(to)];
            const double f = t1 > t0 ? std::clamp((t - t0) / (t1 - t0), 0.0, 1.0) : 1.0;
            const auto mixed = [&](double a, double b) { return a + (b - a) * f; };
            const double alpha = mixed(c0.alphaF(), c1.alphaF());
            const auto byte = [&](double premultiplied) {
                return static_cast<uint32_t>(std::clamp(premultiplied * opacity, 0.0, 1.0) * 255.0 + 0.5);
            };
            const uint32_t argb = (byte(alpha) << 24) |
                                  (byte(mixed(c0.redF() * c0.alphaF(), c1.redF() * c1.alphaF())) << 16) |
                                  (byte(mixed(c0.greenF() * c0.alphaF(), c1.greenF() * c1.alphaF())) << 8) |
                                  byte(mixed(c0.blueF() * c0.alphaF(), c1.blueF() * c1.alphaF()));
            source.table_[static_cast<std::size_t>(i)] = inImageOrder(argb, format);
        }
        return source;
    }

    bool invisible() const {
        return std::all_of(table_.begin(), table_.end(), [](uint32_t pixel) { return pixel == 0; });
    }

    uint32_t at(int x, int y) const {
        if (table_.size() == 1) {
            return table_.front();
        }
        const double t = t0_ + tx_ * x + ty_ * y;
        const int step = t <= 0.0 ? 0 : t >= 1.0 ? kGradientSteps - 1 : static_cast<int>(t * kGradientSteps);
        return table_[static_cast<std::size_t>(step)];
    }

private:
    // Qt's own tables hold 1024 steps; a quarter of them stays within a level over the few hundred
    // pixels a glyph spans, and each fill makes its table anew.
    static constexpr int kGradientSteps = 256;
    std::vector<uint32_t> table_;
    double t0_ = 0.0;
    double tx_ = 0.0;
    double ty_ = 0.0;
};

// `clipGiven`: the caller names the painter's clip as a rectangle of device pixels.
bool imageTakesCoverageFill(QPainter& painter, bool clipGiven = false) {
    if (painter.device() == nullptr || painter.device()->devType() != QInternal::Image ||
        painter.paintEngine() == nullptr || painter.paintEngine()->type() != QPaintEngine::Raster ||
        (painter.hasClipping() && !clipGiven) || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.deviceTransform().type() > QTransform::TxShear) {
        return false;
    }
    const QImage::Format format = static_cast<const QImage*>(painter.device())->format();
    return format == QImage::Format_RGBA8888_Premultiplied || format == QImage::Format_ARGB32_Premultiplied;
}

// The coverage of `path` under `transform` (in device pixels) over the rows and columns of the
// `grid` of pixels, each pixel it reaches handed to `lay(y, x, coverage)` with its
// coverage byte (never 0). Nullopt where our fill does not take the path (the caller leaves it to the
// painter): an even-odd path, one not finite, one whose device box is too large.
template <typename Lay>
std::optional<bool> layPathCoverage(const QPainterPath& path, const QTransform& transform, const QRect& grid,
                                    Lay&& lay, CurveCut cut = CurveCut::fine) {
    // Overlapping outlines summed as one (a glyph's joined strokes); an even-odd hole is Qt's.
    if (path.fillRule() != Qt::WindingFill) {
        return std::nullopt;
    }
    if (path.isEmpty()) {
        return true;
    }
    const std::vector<std::vector<QPointF>> outlines = deviceOutlines(path, transform, cut);
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const std::vector<QPointF>& outline : outlines) {
        for (const QPointF& point : outline) {
            minX = std::min(minX, point.x());
            minY = std::min(minY, point.y());
            maxX = std::max(maxX, point.x());
            maxY = std::max(maxY, point.y());
        }
    }
    const QRectF bounds(QPointF(minX, minY), QPointF(maxX, maxY));
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.right()) || !std::isfinite(bounds.top()) ||
        !std::isfinite(bounds.bottom())) {
        return std::nullopt;
    }
    const double left = std::floor(bounds.left());
    const double boxWidth = std::ceil(bounds.right()) - left;
    if (boxWidth > kMaxCoverageWidth) {
        return std::nullopt;
    }
    const auto gridTop = static_cast<double>(grid.top());
    const auto gridBottom = static_cast<double>(grid.bottom()) + 1.0;
    const auto rowFrom = static_cast<int>(std::clamp(std::floor(bounds.top()), gridTop, gridBottom));
    const auto rowTo = static_cast<int>(std::clamp(std::ceil(bounds.bottom()), gridTop, gridBottom));
    const auto width = static_cast<int>(boxWidth) + 1;
    if (rowTo <= rowFrom || left > grid.right() || left + width <= grid.left()) {
        return true;
    }
    if (static_cast<int64_t>(width) * (rowTo - rowFrom) > kMaxCoveragePixels) {
        return std::nullopt;
    }
    thread_local CoverageRows rows;
    rows.stride = width + 2;
    rows.rowFrom = rowFrom;
    rows.rowTo = rowTo;
    const auto rowCount = static_cast<std::size_t>(rowTo - rowFrom);
    if (rows.cells.size() < static_cast<std::size_t>(rows.stride) * rowCount) {
        rows.cells.resize(static_cast<std::size_t>(rows.stride) * rowCount, 0.0f);
    }
    rows.first.assign(rowCount, std::numeric_limits<int>::max());
    rows.last.assign(rowCount, -1);
    // Every outline closed, as a fill closes it.
    for (const std::vector<QPointF>& outline : outlines) {
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const QPointF a = outline[i] - QPointF(left, 0.0);
            const QPointF b = outline[(i + 1) % outline.size()] - QPointF(left, 0.0);
            accumulateCoverageEdge(rows, boxWidth, a, b);
        }
    }

    const auto originX = static_cast<int>(left);
    const int columnFrom = std::max(0, grid.left() - originX);
    const int columnTo = std::min(width, grid.right() + 1 - originX);
    for (int y = rowFrom; y < rowTo; ++y) {
        const auto index = static_cast<std::size_t>(y - rowFrom);
        if (rows.last[index] < 0) {
            continue;
        }
        float* row = rows.cells.data() + index * static_cast<std::size_t>(rows.stride);
        // Past the last touched cell the closed outlines' areas have summed back to nothing.
        const int from = rows.first[index];
        const int to = std::min(rows.last[index], rows.stride - 1);
        float sum = 0.0f;
        for (int x = from; x <= to; ++x) {
            sum += row[x];
            row[x] = 0.0f;
            if (x < columnFrom || x >= columnTo) {
                continue;
            }
            const auto coverage = static_cast<uint32_t>(std::min(std::fabs(sum), 1.0f) * 255.0f + 0.5f);
            if (coverage != 0) {
                lay(y, originX + x, coverage);
            }
        }
    }
    return true;
}

}  // namespace

namespace {

// `colour` at `coverage` (1..255) laid source-over on `pixel`, premultiplied.
inline void blendCoverage(uint32_t& pixel, uint32_t colour, uint32_t coverage) {
    const uint32_t drawn = coverage == 255 ? colour : packedByteMul(colour, coverage);
    const uint32_t alpha = drawn >> 24;
    pixel = alpha == 255 ? drawn : drawn + packedByteMul(pixel, 255 - alpha);
}

bool fillPathOnImageIn(QPainter& painter, const QPainterPath& path, const QBrush& brush,
                       const std::optional<QRect>& deviceClip, CurveCut cut = CurveCut::fine) {
    if (path.fillRule() != Qt::WindingFill || !imageTakesCoverageFill(painter, deviceClip.has_value())) {
        return false;
    }
    auto* image = static_cast<QImage*>(painter.device());
    const QRect grid = deviceClip.value_or(image->rect()) & image->rect();
    const std::optional<CoverageFillSource> source = CoverageFillSource::of(brush, painter, image->format());
    if (!source) {
        return false;
    }
    if (path.isEmpty() || source->invisible()) {
        return true;
    }
    // The painter's own buffer: bits() could detach the image from the painter drawing into it.
    auto* bits = const_cast<uchar*>(image->constBits());
    const qsizetype bytesPerLine = image->bytesPerLine();
    if (grid.isEmpty()) {
        return true;
    }
    return layPathCoverage(path, painter.deviceTransform(), grid,
                           [&](int y, int x, uint32_t coverage) {
                               blendCoverage(reinterpret_cast<uint32_t*>(bits + y * bytesPerLine)[x],
                                             source->at(x, y), coverage);
                           },
                           cut)
        .has_value();
}

}  // namespace

bool fillPathOnImage(QPainter& painter, const QPainterPath& path, const QBrush& brush) {
    return fillPathOnImageIn(painter, path, brush, std::nullopt);
}

bool fillPathOnImageWithin(QPainter& painter, const QPainterPath& path, const QBrush& brush, const QRect& deviceClip) {
    return fillPathOnImageIn(painter, path, brush, deviceClip);
}

bool strokePathOnImageWithin(QPainter& painter, const QPainterPath& path, const QPen& pen, const QRect& deviceClip) {
    const double scale = std::sqrt(std::fabs(painter.deviceTransform().determinant()));
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.isCosmetic() ||
        !(pen.widthF() * scale > 1.0) || !painter.testRenderHint(QPainter::Antialiasing) ||
        !imageTakesCoverageFill(painter, true)) {
        return false;
    }
    // Nothing to draw where the clip hides the whole stroke (most of a dial's ring of ticks).
    const double reach = pen.widthF() * (pen.joinStyle() == Qt::MiterJoin ? std::max(pen.miterLimit(), 1.0) : 1.0);
    const QRectF device = painter.deviceTransform().mapRect(path.controlPointRect().adjusted(-reach, -reach, reach, reach));
    if (!device.intersects(QRectF(deviceClip))) {
        return true;
    }
    QPainterPathStroker stroker(pen);
    return fillPathOnImageIn(painter, stroker.createStroke(path), pen.brush(), deviceClip, CurveCut::asTheRasterEngine);
}

bool pathCoverageBytes(const QPainterPath& path, const QTransform& transform, uchar* bytes, int width, int height,
                       qsizetype stride) {
    if (transform.type() > QTransform::TxShear || width <= 0 || height <= 0) {
        return false;
    }
    return layPathCoverage(
               path, transform, QRect(0, 0, width, height),
               [&](int y, int x, uint32_t coverage) { bytes[y * stride + x] = static_cast<uchar>(coverage); })
        .has_value();
}

bool coverageFillTakes(QPainter& painter) {
    return imageTakesCoverageFill(painter);
}

std::vector<CoverageRun> coverageRunsOf(const uchar* coverage, qsizetype stride, int width, int height) {
    std::vector<CoverageRun> runs;
    for (int y = 0; y < height; ++y) {
        const uchar* row = coverage + y * stride;
        for (int x = 0; x < width;) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < width && row[x] != 0) {
                ++x;
            }
            runs.push_back({y, from, x});
        }
    }
    return runs;
}

bool fillCoverageOnImage(QPainter& painter, const uchar* coverage, qsizetype stride, const QRect& deviceRect,
                         const std::vector<CoverageRun>& runs, ArgbColor color) {
    if (!imageTakesCoverageFill(painter)) {
        return false;
    }
    auto* image = static_cast<QImage*>(painter.device());
    const std::optional<CoverageFillSource> source =
        CoverageFillSource::of(QBrush(toQColor(color)), painter, image->format());
    if (!source) {
        return false;
    }
    const QRect grid = deviceRect & image->rect();
    if (grid.isEmpty() || source->invisible()) {
        return true;
    }
    const uint32_t colour = source->at(0, 0);
    // The painter's own buffer: bits() could detach the image from the painter drawing into it.
    auto* bits = const_cast<uchar*>(image->constBits());
    const qsizetype bytesPerLine = image->bytesPerLine();
    const int left = deviceRect.left();
    for (const CoverageRun& run : runs) {
        const int y = deviceRect.top() + run.row;
        const int from = std::max(left + run.from, grid.left());
        const int to = std::min(left + run.to, grid.right() + 1);
        if (y < grid.top() || y > grid.bottom() || from >= to) {
            continue;
        }
        const uchar* row = coverage + run.row * stride;
        auto* pixels = reinterpret_cast<uint32_t*>(bits + y * bytesPerLine);
        for (int x = from; x < to; ++x) {
            blendCoverage(pixels[x], colour, row[x - left]);
        }
    }
    return true;
}

bool fillColourOnImage(QPainter& painter, const QPainterPath& path, ArgbColor color) {
    return painter.testRenderHint(QPainter::Antialiasing) && fillPathOnImage(painter, path, QBrush(toQColor(color)));
}

}  // namespace orvelle
