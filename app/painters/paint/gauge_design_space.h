#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QPainter>
#include <QLineF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_picture.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/kept_text_layouts.h"

namespace orvelle {

class Canvas;

// What the aviation gauges share. Each gauge draws into a fixed 480 × 480 design space that is scaled
// into the largest centred square of its canvas; lengths are multiples of the face radius R, angles
// are in degrees with 0 at 3 o'clock turning clockwise on screen.

inline constexpr double kGaugeDesignSide = 480.0;

// Shared colours (ARGB).
inline constexpr ArgbColor kGaugeMarkingColor = 0xFFE5E5E5u;     // scale marks, numerals, titles
inline constexpr ArgbColor kGaugeReadoutColor = 0xFF00FF88u;     // digits of a readout
inline constexpr ArgbColor kGaugeIndexColor = 0xFFF59E0Bu;       // fixed aircraft symbols and indexes
inline constexpr ArgbColor kGaugeNeedleColor = 0xFFF5F5F5u;      // needle body
inline constexpr ArgbColor kGaugeNeedleEdgeColor = 0xFF1A1A1Au;  // needle outline and centre line

struct GaugeGeometry {
    QPointF centre;
    double bezelRadius = 0.0;
    double faceRadius = 0.0;

    // The point at `angleDeg` (0 at 3 o'clock, clockwise) and `distance` from the centre.
    QPointF pointAt(double angleDeg, double distance) const;
};

// None when the bezel radius would be zero or negative (a shorter side of 8 or less) or the size is
// not finite.
std::optional<GaugeGeometry> gaugeGeometryFor(const QSizeF& size);

// Scales the design space into the largest centred square of `size` and calls `designPainter` once
// with the design size. A size whose shorter side is zero, negative or not finite draws nothing.
void paintInDesignSpace(Canvas& canvas, const QSizeF& size,
                        const std::function<void(Canvas&, const QSizeF&)>& designPainter);

// "kind|width|height|part|part…", the sizes rounded to integers.
std::string gaugeLayerKey(const std::string& kind, const QSizeF& size, const std::vector<std::string>& parts);
// A number as a key part: fixed-point with `decimals` decimals (ties away from zero), "NaN", and
// the shortest exponent form from a magnitude of 10^21 on.
std::string gaugeKeyNumber(double value, int decimals);
inline std::string gaugeKeyFlag(bool value) {
    return value ? "true" : "false";
}

// The recorded static layers of the gauges by key, least recently used first, at most `limit`.
// Pictures are shared: eviction drops the cache's reference at once, while a replay in progress
// keeps its own. Painting runs on the UI thread, but export may draw overlay frames on workers, so
// the map sits behind one mutex; recording happens outside it.
class GaugeStaticLayerCache {
public:
    static constexpr size_t kDefaultLimit = 96;

    explicit GaugeStaticLayerCache(size_t limit = kDefaultLimit);

    // The picture for `key`, recorded by `record` on a miss. A hit becomes the most recently used; a
    // miss inserts as the most recently used and evicts at most one entry.
    CanvasPicture::Ptr getOrRecord(const std::string& key, const std::function<CanvasPicture::Ptr()>& record);

    bool contains(const std::string& key) const;
    size_t size() const;
    size_t limit() const { return limit_; }

private:
    struct Entry {
        std::string key;
        CanvasPicture::Ptr picture;
    };

    const size_t limit_;
    mutable std::mutex mutex_;  // guards order_ and byKey_
    std::list<Entry> order_;    // least recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
};

// The one cache every gauge shares, made on first use and kept for the life of the process.
GaugeStaticLayerCache& gaugeStaticLayerCache();

// A picture of `size` recorded by draw(recording canvas).
CanvasPicture::Ptr recordGaugeLayer(const QSizeF& size, const std::function<void(Canvas&)>& draw);

// Runs draw with the canvas clipped (anti-aliased) to the bezel circle.
void clipToGauge(Canvas& canvas, const GaugeGeometry& geometry, const std::function<void()>& draw);

// Where a gauge's dynamic layer draws: past the face (a needle's tail), or only on the face
// (inside the bezel, as the dials that turn or tilt as a whole keep to).
enum class GaugeDynamicReach { pastFace, withinFace };

// The common frame of a gauge in the design space: the static layer of `staticKey` (recorded with
// drawStatic inside the bezel clip) replayed from gaugeStaticLayerCache, then drawDynamic inside
// the bezel clip. Without a key, everything is drawDynamic. A dynamic layer `withinFace` is drawn
// without the clip: it cuts nothing there, and a clip path sends every fill under it through the
// raster engine's clip spans (and its fill threads), several times the fill on one core.
void paintGaugeLayers(Canvas& canvas, const QSizeF& designSize, const std::optional<std::string>& staticKey,
                      const std::function<void(Canvas&, const GaugeGeometry&)>& drawStatic,
                      const std::function<void(Canvas&, const GaugeGeometry&)>& drawDynamic,
                      GaugeDynamicReach reach = GaugeDynamicReach::pastFace);

// Fills `path` antialiased through the painter's transform by the canvas's own coverage fill, where
// the painter draws on a raster image without a clip: the raster engine hands a fill of more than
// about a hundred spans to its fill threads, which on one core cost more than the fill. False: the
// caller draws it through the painter; so is every path under the odd-even rule, a QPainterPath's
// default (set Qt::WindingFill on the shapes meant for this fill).
bool fillGaugeShapeOnImage(QPainter& painter, const QPainterPath& path, ArgbColor color);

// The bezel and the dial face, their alphas replaced by the opacity kept in [0, 1].
void paintGaugeFace(Canvas& canvas, const GaugeGeometry& geometry, double opacity);
// paintGaugeFace through a picture kept per opacity, for the gauges that draw their whole dial on
// every paint: the face depends on nothing else. Kept apart from gaugeStaticLayerCache and its
// entries. `reach` withinFace: the face is kept cut by the bezel clip, as the clip the dynamic layer
// is then drawn without would cut its rim.
void paintCachedGaugeFace(Canvas& canvas, const GaugeGeometry& geometry, double opacity,
                          GaugeDynamicReach reach = GaugeDynamicReach::pastFace);
// `draw`, the still marks a turning dial is drawn under (an aircraft symbol, a fixed index), through
// a picture kept per `kind`, geometry and `bounds` (all `draw` reaches, in design units): replayed
// from its raster, the marks cost a blit of their box rather than their strokes every frame.
void paintKeptGaugeMarks(Canvas& canvas, const GaugeGeometry& geometry, const std::string& kind, const QRectF& bounds,
                         const std::function<void(Canvas&, const GaugeGeometry&)>& draw);
void paintGaugeNeedle(Canvas& canvas, const QPointF& centre, double angleDeg, double length, double tail, double width);
void paintGaugeHub(Canvas& canvas, const QPointF& centre, double radius);
void paintReadoutBox(Canvas& canvas, ArgbColor textColor, const QRectF& rect, const QString& text, double fontSize);
// One line centred on `position`, line height 1.0; an empty family is the default typeface.
void paintCenteredText(Canvas& canvas, const QPointF& position, ArgbColor color, int weight, const QString& text,
                       double fontSize, const QString& fontFamily = QString());

// A radial line at `angleDeg` from distance `from` to `to`, flat ends.
void paintGaugeRadialLine(Canvas& canvas, const GaugeGeometry& geometry, double angleDeg, double from, double to,
                          ArgbColor color, double width);

// A flat-ended line of a width, for paintGaugeLines.
struct GaugeLine {
    QLineF line;
    double width = 1.0;
};
// The lines in their order in one colour, each run of equal widths in one drawLines call: one pen
// and one stroke for the run rather than one per line (lines that lie apart keep the pixels of
// single strokes).
void paintGaugeLines(Canvas& canvas, const std::vector<GaugeLine>& lines, ArgbColor color);

// The text a readout shows for a value rounded to an integer (halves away from zero), or dashes
// for a value that is not finite.
QString gaugeReadoutInteger(double value);
inline constexpr const char* kGaugeReadoutDashes = "---";

}  // namespace orvelle
