#include "painters/paint/fighter_hud_painter.h"

#include <algorithm>
#include <numbers>
#include <optional>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPainter>
#include <QPainterPath>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/kept_text_layouts.h"
#include "canvas/paint/path_coverage_fill.h"
#include "canvas/paint/reduced_glow_layer.h"
#include "core/clamp.h"
#include "painters/model/painter_repaint.h"
#include "painters/model/snow_telemetry_math.h"
#include "painters/paint/horizontal_stroke_glows.h"
#include "painters/paint/list_raster_cache.h"
#include "painters/paint/moved_stroke_cache.h"
#include "painters/paint/turned_sprite_cache.h"
#include "text/paint/text_glow_sprites.h"

namespace orvelle {

namespace {

enum class HudAlign { left, centre, right };

// Which elements one walk over the HUD draws: the still ones (the roll scale and its index, the
// flight-path symbol, the tape lines, boxes and pointers, the rose's rings and index, the
// vertical-speed unit), the moving ones, or both.
enum class HudParts { all, still, moving };

// The still elements depend only on the size, the colour, the glow and the altitude unit; they are
// kept as a raster per size and device transform. Every element is the one HUD colour at its own
// alpha, so the still raster laid under the moving elements is the same picture as the whole HUD
// drawn in order (source-over of one colour does not depend on the order).
// Four: the preview's size and the export's, each in a look or two (a 2160p raster is 13 MB).
ListRasterCache& fighterHudStillRasters() {
    static ListRasterCache rasters(4);
    return rasters;
}

// The glows of the moving elements, each kind drawn once upright per size and look and laid where
// the element is: a rung, a tape tick and the rose's ring of ticks only move and turn from frame
// to frame, and blurring their glows again each frame was most of a frame's work. Per size and
// look: three rungs, two ticks per tape, the ring, the roll pointer, the arrow heads. A banked
// ladder lays several rungs of a kind at one angle: each kind's image is turned once per step of
// roll and kept, three kinds at a few angles (a turned horizon at 2160p is a few megabytes), and
// the ring's cap at each of the eleven steps of its ten degrees.
TurnedSpriteCache& fighterHudMovingGlows() {
    static TurnedSpriteCache sprites(32, 20);
    return sprites;
}

// The rose's ring of tick glows, kept apart from the other moving glows: its cap is turned to the
// eleven steps of its ten degrees once and then only laid, where in one cache with the banking
// rungs and the roll pointer (a few new turns at each degree of roll) its turns were pushed out and
// made again at each new degree of heading. Per size and look, the preview's and the export's.
TurnedSpriteCache& fighterHudRoseGlows() {
    static TurnedSpriteCache sprites(4, 24);
    return sprites;
}

// The tapes' ticks, each kind kept per place within a pixel: two tapes of two kinds, each tick
// sliding along its tape through 64 places in a pixel (their place across it fixed by the HUD's).
MovedStrokeCache& fighterHudMovedStrokes() {
    static MovedStrokeCache strokes(1024);
    return strokes;
}

// The step of roll to which the rungs' kept glows are turned. A rung's glow reaches about a
// quarter of the width from the ladder's middle, where half a step moves it by up to 3 pixels at
// 1080p and 6 at 2160p: a level or two of its blur, tens of pixels wide, which changes by under a
// level a pixel. Each step turns three images afresh, as much as the rest of a frame.
constexpr double kRungTurnStepDegrees = 1.0;
// The step of heading to which the rose's ring of tick glows is turned, only its cap inside the
// clip turned and kept: half a step moves its rim, under a third of the height from its centre, by
// under 2 pixels at 1080p, a level of its blur.
constexpr double kRoseTurnStepDegrees = 1.0;
// The turn after which the rose's ring of ticks is itself again.
constexpr double kRoseRepeatDegrees = 10.0;
// The step of roll to which the roll pointer's kept glow is turned: half a step moves it, at the
// roll scale's radius, by up to 2 pixels at 1080p, a level of its blur.
constexpr double kRollPointerTurnStepDegrees = 1.0;
// The step of roll to which a label's glow is turned: half a step turns a glow a few tens of
// pixels wide by a fifth of a pixel at its ends.
constexpr double kLabelTurnStepDegrees = 1.0;

QPointF polar(const QPointF& centre, double radius, double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    return centre + QPointF(radius * std::cos(radians), radius * std::sin(radians));
}

QString threeDigits(int64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(value));
    return QString::fromLatin1(text);
}

// A level line of the HUD (a tape's tick): from `left` to `right` at `y`, in current coordinates.
struct LevelLine {
    double left;
    double right;
    double y;
    double alpha;
    double width;
};

// The HUD's drawing primitives: every element in the one HUD colour at its own alpha. With the glow
// on, the elements are held until flush(): then the glows of all held elements that share a wide
// sigma are blurred together at a reduced size and every sigma laid into one glow layer, under the
// elements themselves, so a frame costs a reduced blur per distinct sigma and one full-size image
// rather than a layer per element; a label's glow is a sprite kept across frames, the same labels
// coming back frame after frame. What the clip hides is not held at all. Flush before the clip
// changes: a glow is cut by the clip it was drawn under.
//
// Drawing the moving elements alone (the still ones coming from a kept raster), the glows of the
// elements between beginGlowGroup and endGlowGroup are one kept image per kind, size and look
// (`look` names the size and look), laid each frame under the transform the group began with:
// every group of a kind must then be the same shapes about that transform's origin.
class HudDrawing {
public:
    HudDrawing(Canvas& canvas, ArgbColor color, bool glow, double strength, HudParts parts, std::string look = {})
        : canvas_(canvas),
          color_(color),
          glow_(glow),
          g_(strength),
          parts_(parts),
          look_(std::move(look)),
          base_(canvas.painter().worldTransform()) {}

    bool glows() const { return glow_; }

    // Whether the elements drawn from here on are still ones.
    void setStill(bool still) { still_ = still; }

    // The elements held from here to endGlowGroup glow as one kept image named `kind`; the rest
    // of them (labels, strokes) is drawn as ever. `summed`: the groups of this kind lie close
    // enough for their glows to add up (a tape's ticks), as their shapes do in one blur.
    // `turning`: the groups of this kind are laid at one angle per frame, their image turned to
    // that angle in steps and kept (TurnedSpriteCache::Turning).
    // `sprites`: where the group's images are kept.
    void beginGlowGroup(const char* kind, bool summed = false, TurnedSpriteCache::Turning turning = {},
                        TurnedSpriteCache& sprites = fighterHudMovingGlows()) {
        if (parts_ != HudParts::moving || !glow_ || look_.empty()) {
            return;
        }
        groups_.push_back({look_ + "|" + kind, canvas_.painter().worldTransform(), summed, turning, &sprites});
        group_ = static_cast<int>(groups_.size()) - 1;
    }
    void endGlowGroup() { group_ = -1; }

    // Lays the glows of level lines of the HUD's pens (a tape's ticks, in current coordinates)
    // added up as one blur adds them, through layHorizontalStrokeGlows: for the moving elements
    // drawn alone, where a tape's fifty ticks would otherwise each lay a kept glow image. False
    // where it does not apply; the caller then draws the lines with their glows as ever.
    bool layLevelLineGlows(const std::vector<LevelLine>& lines) {
        if (parts_ != HudParts::moving || !glow_) {
            return false;
        }
        std::vector<HorizontalGlowStroke> strokes;
        strokes.reserve(lines.size());
        for (const LevelLine& line : lines) {
            const double glowWidth = (1.8 * g_ + 2.0) * line.width;
            // The glow pen's alpha as its colour holds it, in 255ths.
            const double alpha =
                static_cast<double>(colorWithOpacity(color_, (0.42 * g_ + 0.18) * line.alpha) >> 24) / 255.0;
            strokes.push_back({line.left, line.right, line.y, glowWidth, glowWidth * (2.6 * g_ + 0.9), alpha});
        }
        return layHorizontalStrokeGlows(canvas_.painter(), color_, strokes);
    }

    // A level line whose glow is laid apart (layLevelLineGlows), or that has none: only its normal
    // pass, through the kept strokes of its place within a pixel (a tape's ticks only slide).
    void lineWithoutGlow(const QPointF& from, const QPointF& to, double alpha, double width) {
        if (!wanted()) {
            return;
        }
        QPainterPath path(from);
        path.lineTo(to);
        const QPen linePen = pen(alpha, width);
        if (!fighterHudMovedStrokes().stroke(canvas_.painter(), path, linePen)) {
            canvas_.painter().strokePath(path, linePen);
        }
    }

    ~HudDrawing() { flush(); }
    HudDrawing(const HudDrawing&) = delete;
    HudDrawing& operator=(const HudDrawing&) = delete;

    void strokePath(const QPainterPath& path, double alpha, double width) {
        if (!wanted()) {
            return;
        }
        if (!glow_) {
            stroke(canvas_.painter(), path, pen(alpha, width));
            return;
        }
        const double glowWidth = (1.8 * g_ + 2.0) * width;
        const double grow = glowWidth / 2.0 + 1.0;
        const QPen glowPen = pen((0.42 * g_ + 0.18) * alpha, glowWidth);
        const QPen linePen = pen(alpha, width);
        hold(
            path.boundingRect().adjusted(-grow, -grow, grow, grow), glowWidth * (2.6 * g_ + 0.9),
            [path, glowPen](QPainter& layer) { layer.strokePath(path, glowPen); },
            [this, path, linePen](QPainter& painter) { stroke(painter, path, linePen); });
    }

    // Whether a moving stroke is worth our coverage fill: a short one (a rose's tick) Qt strokes
    // for less than its outline and the cut of its caps cost.
    static bool pays(const QPainter& painter, const QPainterPath& path) {
        constexpr double kShortestDevicePixels = 32.0;
        const QRectF device = painter.deviceTransform().mapRect(path.controlPointRect());
        return std::max(device.width(), device.height()) >= kShortestDevicePixels;
    }

    // A moving element's stroke (drawn again every frame: the ladder's turned rungs, the roll
    // pointer, the trend line and arc) filled through its outline by our coverage fill inside the
    // painter's clip of one rectangle; Qt's own stroke elsewhere, and always for the still raster
    // and the whole HUD drawn in order, the pictures the fast one is held to. The clip is found
    // once between flushes: the clip changes only after one.
    void stroke(QPainter& painter, const QPainterPath& path, const QPen& linePen) {
        if (parts_ == HudParts::moving && pays(painter, path)) {
            if (!strokeClip_) {
                strokeClip_ = TurnedSpriteCache::rectangularClipOf(painter);
            }
            if (*strokeClip_ && strokePathOnImageWithin(painter, path, linePen, **strokeClip_)) {
                return;
            }
        }
        painter.strokePath(path, linePen);
    }

    void line(const QPointF& from, const QPointF& to, double alpha, double width) {
        QPainterPath path(from);
        path.lineTo(to);
        strokePath(path, alpha, width);
    }

    void circle(const QPointF& centre, double radius, double alpha, double width) {
        QPainterPath path;
        path.addEllipse(centre, radius, radius);
        strokePath(path, alpha, width);
    }

    // An arc of the circle in `rect` from `startDeg` sweeping `sweepDeg`, both clockwise on screen.
    void arc(const QRectF& rect, double startDeg, double sweepDeg, double alpha, double width) {
        QPainterPath path;
        path.arcMoveTo(rect, -startDeg);
        path.arcTo(rect, -startDeg, -sweepDeg);
        strokePath(path, alpha, width);
    }

    void strokeRoundedRect(const QRectF& rect, double radius, double width) {
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        strokePath(path, 0.92, width);
    }

    void fillPath(const QPainterPath& path, double alpha) {
        if (!wanted()) {
            return;
        }
        const QColor fill = toQColor(colorWithOpacity(color_, alpha));
        if (!glow_) {
            canvas_.painter().fillPath(path, fill);
            return;
        }
        const QColor glowFill = toQColor(colorWithOpacity(color_, (0.42 * g_ + 0.22) * alpha));
        hold(
            path.boundingRect(), 8.0 * g_ + 4.0, [path, glowFill](QPainter& layer) { layer.fillPath(path, glowFill); },
            [path, fill](QPainter& painter) { painter.fillPath(path, fill); });
    }

    void triangle(const QPointF& a, const QPointF& b, const QPointF& c, double alpha) {
        QPainterPath path(a);
        path.lineTo(b);
        path.lineTo(c);
        path.closeSubpath();
        fillPath(path, alpha);
    }

    // Draws what is held: per sigma one blurred layer of their glows, then the elements in order.
    void flush() {
        const struct ClipForgotten {
            std::optional<std::optional<QRect>>& clip;
            ~ClipForgotten() { clip.reset(); }
        } forgotten{strokeClip_};
        std::vector<Held> glowLaid = layGlowGroups();
        if (held_.empty() && glowLaid.empty()) {
            return;
        }
        QPainter& painter = canvas_.painter();
        painter.save();
        painter.setWorldTransform(base_);
        const QTransform toBase = base_.inverted();
        std::vector<double> sigmas;
        for (const Held& element : held_) {
            if (!element.label && std::find(sigmas.begin(), sigmas.end(), element.sigma) == sigmas.end()) {
                sigmas.push_back(element.sigma);
            }
        }
        const double deviceScale = std::sqrt(std::fabs(painter.deviceTransform().determinant()));
        for (const Held& element : held_) {
            if (element.label) {
                // A label's glow sprite is kept per turn of its transform: a banked ladder's labels
                // would make theirs anew at every angle of roll.
                painter.setWorldTransform(turnRoundedToStep(
                    QTransform(element.transform).translate(element.label->origin.x(), element.label->origin.y()),
                    kLabelTurnStepDegrees));
                if (element.label->value) {
                    overlayGlowSpritesOfThisThread().paintFromGlyphs(painter, element.label->request,
                                                                     *element.label->layout);
                } else {
                    overlayGlowSpritesOfThisThread().paint(
                        painter, element.label->request, [&element](QPainter& coverage) {
                            element.label->layout->draw(coverage, QPointF(), 0xFF000000u);
                        });
                }
            }
        }
        painter.setWorldTransform(base_);
        // The wide glows of every sigma made together at reduced sizes, one image per cluster of
        // glows that reach each other: the tapes at both sides and the rose below would otherwise
        // make one image spanning the HUD, most of it empty, and blur coverage fields as wide.
        const QTransform worldToDevice = painter.worldTransform().inverted() * painter.deviceTransform();
        std::vector<int> clusterOf(held_.size(), -1);
        std::vector<QRectF> clusterReach;
        for (std::size_t i = 0; i < held_.size(); ++i) {
            const Held& element = held_[i];
            if (element.label || !ReducedGlowLayer::takes(element.sigma * deviceScale)) {
                continue;
            }
            const double reach = blurMarginForSigma(element.sigma * deviceScale) + 1.0;
            QRectF joined =
                (element.transform * worldToDevice).mapRect(element.bounds).adjusted(-reach, -reach, reach, reach);
            // Every cluster this glow reaches joins the first of them, until none is left to join.
            int into = -1;
            for (bool merged = true; merged;) {
                merged = false;
                for (int c = 0; c < static_cast<int>(clusterReach.size()); ++c) {
                    if (c == into || clusterReach[static_cast<std::size_t>(c)].isEmpty() ||
                        !clusterReach[static_cast<std::size_t>(c)].intersects(joined)) {
                        continue;
                    }
                    joined |= clusterReach[static_cast<std::size_t>(c)];
                    if (into < 0) {
                        into = c;
                    } else {
                        std::replace(clusterOf.begin(), clusterOf.end(), c, into);
                        clusterReach[static_cast<std::size_t>(c)] = QRectF();
                    }
                    merged = true;
                }
                if (into >= 0) {
                    clusterReach[static_cast<std::size_t>(into)] = joined;
                }
            }
            if (into < 0) {
                into = static_cast<int>(clusterReach.size());
                clusterReach.push_back(joined);
            }
            clusterOf[i] = into;
        }
        // What the clip hides is never brought to full size: the ladder's and the rose's glows
        // reach well past their clips.
        QRect visible(0, 0, painter.device()->width(), painter.device()->height());
        if (painter.hasClipping()) {
            visible &= painter.deviceTransform().mapRect(painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
        std::vector<ReducedGlowLayer> wide;
        wide.reserve(clusterReach.size());
        for (const QRectF& reach : clusterReach) {
            wide.emplace_back(visible, reach);
        }
        for (const double sigma : sigmas) {
            if (ReducedGlowLayer::takes(sigma * deviceScale)) {
                for (std::size_t c = 0; c < wide.size(); ++c) {
                    const auto inGroup = [&](std::size_t i) {
                        return held_[i].sigma == sigma && clusterOf[i] == static_cast<int>(c);
                    };
                    QRectF bounds;
                    for (std::size_t i = 0; i < held_.size(); ++i) {
                        if (inGroup(i)) {
                            bounds |= (held_[i].transform * worldToDevice).mapRect(held_[i].bounds);
                        }
                    }
                    if (bounds.isEmpty()) {
                        continue;
                    }
                    // The glows keep their own alphas in the coverage; the colour is the HUD's.
                    wide[c].add(bounds, sigma * deviceScale, color_ | 0xFF000000u, 1, 1.0, [&](QPainter& layer) {
                        const QTransform layerBase = layer.worldTransform();
                        for (std::size_t i = 0; i < held_.size(); ++i) {
                            if (inGroup(i)) {
                                layer.setWorldTransform(held_[i].transform * worldToDevice * layerBase);
                                held_[i].glow(layer);
                            }
                        }
                    });
                }
                continue;
            }
            // A narrow glow is blurred at full size: one small layer per element costs less than one
            // spanning the HUD.
            for (const Held& element : held_) {
                if (element.sigma == sigma) {
                    canvas_.drawBlurred(
                        (element.transform * toBase).mapRect(element.bounds), sigma, [&](QPainter& layer) {
                            layer.setWorldTransform(element.transform * toBase * layer.worldTransform());
                            element.glow(layer);
                        });
                }
            }
        }
        for (ReducedGlowLayer& layer : wide) {
            layer.draw(painter);
        }
        for (const std::vector<Held>* elements : {&held_, &glowLaid}) {
            for (const Held& element : *elements) {
                if (element.draw) {
                    painter.setWorldTransform(element.transform);
                    element.draw(painter);
                }
            }
        }
        painter.restore();
        held_.clear();
    }

    // Kept between frames: the same labels and readouts come back frame after frame.
    std::shared_ptr<const CanvasTextLayout> layout(const QString& text, double alpha, double fontSize,
                                                   int weight) const {
        CanvasTextStyle style;
        style.color = colorWithOpacity(color_, alpha);
        style.fontSize = fontSize;
        style.fontWeight = weight;
        style.letterSpacing = 0.04 * fontSize;
        style.height = 1.0;
        TextLayoutOptions options;
        options.maxLines = 1;
        return cachedTextLayout(text, style, options);
    }

    double measure(const QString& text, int weight, double fontSize) const {
        return layout(text, 1.0, fontSize, weight)->width();
    }

    // `value`: a reading that changes from frame to frame (a readout), whose glow is made from its
    // glyphs' kept glows rather than blurred for each new value.
    void text(const QString& text, const QPointF& anchor, double alpha, double fontSize,
              HudAlign align = HudAlign::centre, int weight = 600, bool value = false) {
        if (!wanted() || text.isEmpty() || !std::isfinite(anchor.x()) || !std::isfinite(anchor.y())) {
            return;
        }
        const std::shared_ptr<const CanvasTextLayout> kept = layout(text, alpha, fontSize, weight);
        const CanvasTextLayout& laidOut = *kept;
        double left = anchor.x();
        if (align == HudAlign::centre) {
            left -= laidOut.width() / 2.0;
        } else if (align == HudAlign::right) {
            left -= laidOut.width();
        }
        const QPointF origin(left, anchor.y() - laidOut.height() / 2.0);
        if (!glow_) {
            laidOut.draw(canvas_.painter(), origin);
            return;
        }
        // The glow is the glyphs in the glow colour, at the glyphs' own alpha times the glow's.
        const ArgbColor glowColor = colorWithOpacity(color_, (0.4 * g_ + 0.25) * alpha * alpha);
        const double slack = 0.5 * fontSize;
        const double deviceScale = std::sqrt(std::fabs(canvas_.painter().deviceTransform().determinant()));
        TextGlowSprites::Request request;
        request.text = text;
        request.style = laidOut.style();
        request.box = QRectF(0, 0, laidOut.width(), laidOut.height()).adjusted(-slack, -slack, slack, slack);
        request.sigma = blurRadiusToSigma((0.45 * g_ + 0.2) * fontSize) * deviceScale;
        request.color = glowColor;
        const double reach = 3.0 * request.sigma / std::max(deviceScale, 1e-9);
        if (!mayShow(request.box.translated(origin).adjusted(-reach, -reach, reach, reach))) {
            return;
        }
        held_.push_back({QRectF(),
                         0.0,
                         canvas_.painter().worldTransform(),
                         {},
                         [kept, origin](QPainter& painter) { kept->draw(painter, origin); },
                         HeldLabel{kept, origin, std::move(request), value}});
    }

    void readout(const QRectF& box, const QString& unit, const QString& value, double unitSize, double valueSize) {
        if (!wanted()) {
            return;
        }
        const double valueWidth = value.isEmpty() ? 0.0 : measure(value, 700, valueSize);
        const double unitWidth = measure(unit, 600, unitSize);
        const double gap = 0.08 * box.width();
        const double x0 = box.center().x() - (valueWidth + gap + unitWidth) / 2.0;
        text(value, QPointF(x0, box.center().y()), 0.98, valueSize, HudAlign::left, 700, true);
        text(unit, QPointF(x0 + valueWidth + gap, box.center().y()), 0.88, unitSize, HudAlign::left, 600);
    }

private:
    // A label glows through a kept sprite rather than a layer of its own.
    struct HeldLabel {
        std::shared_ptr<const CanvasTextLayout> layout;
        QPointF origin;
        TextGlowSprites::Request request;
        bool value = false;  // a reading: its glow made from its glyphs'
    };

    struct Held {
        QRectF bounds;  // of the glow, in the element's own coordinates
        double sigma = 0.0;
        QTransform transform;  // the painter's world transform when the element was drawn
        std::function<void(QPainter&)> glow;
        std::function<void(QPainter&)> draw;
        std::optional<HeldLabel> label;
        int group = -1;      // the glow group it belongs to, if any
        bool shown = true;   // false: hidden by the clip, held only for its group's kept glow
    };

    struct GlowGroup {
        std::string key;
        QTransform transform;  // the painter's world transform when the group began
        bool summed = false;
        TurnedSpriteCache::Turning turning;
        TurnedSpriteCache* sprites = nullptr;
    };

    // Lays each glow group's kept image and takes its elements out of what flush blurs: returned,
    // their glows spent, for their strokes alone. A group whose image cannot be laid (no image
    // device, a mirrored or sheared transform) goes back to be blurred with the rest. Hidden
    // elements held only for a group's image are dropped either way.
    std::vector<Held> layGlowGroups() {
        std::vector<Held> laid;
        if (groups_.empty()) {
            return laid;
        }
        QPainter& painter = canvas_.painter();
        const double deviceScale = std::sqrt(std::fabs(painter.deviceTransform().determinant()));
        const QPaintDevice* device = painter.device();
        const bool onImage = device != nullptr && device->devType() == QInternal::Image && device->devicePixelRatio() == 1.0;
        std::vector<bool> done(groups_.size(), false);
        std::vector<QRectF> bounds(groups_.size());
        // Each group's elements and their transforms about the group's origin; copied only when a
        // group's image is made.
        std::vector<std::vector<std::pair<std::size_t, QTransform>>> members(groups_.size());
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            bool invertible = false;
            const QTransform toGroup = groups_[g].transform.inverted(&invertible);
            if (!invertible || !(deviceScale > 0.0)) {
                continue;
            }
            for (std::size_t i = 0; i < held_.size(); ++i) {
                const Held& element = held_[i];
                if (element.group != static_cast<int>(g)) {
                    continue;
                }
                // The glow reaches its blur's margin in device pixels, rounded up, and one more.
                const double reach = 3.0 * element.sigma + 2.0 / deviceScale;
                const QTransform aboutGroup = element.transform * toGroup;
                bounds[g] |= aboutGroup.mapRect(element.bounds.adjusted(-reach, -reach, reach, reach));
                members[g].emplace_back(i, aboutGroup);
            }
            // Snapped outwards: the same shapes give the same bounds frame after frame, whatever the
            // rounding of the transforms they were drawn under.
            constexpr double kSnap = 8.0;
            const QRectF& b = bounds[g];
            bounds[g] = QRectF(QPointF(std::floor(b.left() * kSnap) / kSnap, std::floor(b.top() * kSnap) / kSnap),
                               QPointF(std::ceil(b.right() * kSnap) / kSnap, std::ceil(b.bottom() * kSnap) / kSnap));
            done[g] = members[g].empty();
        }
        // One clip for every group of this flush, found once.
        const std::optional<QRect> clip = TurnedSpriteCache::rectangularClipOf(painter);
        const auto layGroup = [&](Canvas& target, std::size_t g, const std::optional<QRect>& targetClip) {
            return groups_[g].sprites->drawTurned(
                target, bounds[g], groups_[g].key,
                [&](Canvas& sprite) {
                    HudDrawing glows(sprite, color_, true, g_, HudParts::all);
                    const QTransform spriteBase = sprite.painter().worldTransform();
                    for (const auto& [index, aboutGroup] : members[g]) {
                        Held copy = held_[index];
                        copy.transform = aboutGroup * spriteBase;
                        copy.draw = {};
                        copy.group = -1;
                        copy.shown = true;
                        glows.held_.push_back(std::move(copy));
                    }
                    glows.flush();
                },
                TurnedSpriteCache::Upright::nearestPixel, targetClip, groups_[g].turning);
        };
        // Summed groups of one kind: their glows are added up in one image first, as their shapes
        // would be in one coverage field before a blur, and that image laid over the target.
        const QTransform worldToDevice = base_.inverted() * painter.deviceTransform();
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (done[g] || !groups_[g].summed || !onImage) {
                continue;
            }
            QRectF reach;
            std::vector<std::size_t> kind;
            for (std::size_t other = g; other < groups_.size(); ++other) {
                if (!done[other] && groups_[other].summed && groups_[other].key == groups_[g].key) {
                    kind.push_back(other);
                    reach |= (groups_[other].transform * worldToDevice).mapRect(bounds[other]);
                }
            }
            const QRect area = reach.toAlignedRect().adjusted(-1, -1, 1, 1) &
                               clip.value_or(QRect(0, 0, painter.device()->width(), painter.device()->height()));
            if (area.isEmpty()) {
                for (const std::size_t other : kind) {
                    done[other] = true;
                }
                continue;
            }
            thread_local std::vector<uchar> store;
            const auto lineBytes = static_cast<qsizetype>(area.width()) * 4;
            store.assign(static_cast<std::size_t>(lineBytes) * static_cast<std::size_t>(area.height()), 0);
            QImage sum(store.data(), area.width(), area.height(), lineBytes, keptImageFormatFor(painter));
            {
                QPainter adding(&sum);
                adding.setRenderHints(painter.renderHints());
                adding.setCompositionMode(QPainter::CompositionMode_Plus);
                Canvas addingCanvas(adding);
                for (const std::size_t other : kind) {
                    adding.setWorldTransform(groups_[other].transform * worldToDevice *
                                             QTransform::fromTranslate(-area.left(), -area.top()));
                    done[other] = layGroup(addingCanvas, other, std::nullopt);
                }
            }
            TurnedSpriteCache::layAtPixel(painter, sum, area.topLeft(), clip);
        }
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            if (!done[g]) {
                painter.save();
                painter.setWorldTransform(groups_[g].transform);
                done[g] = layGroup(canvas_, g, clip);
                painter.restore();
            }
        }
        std::vector<Held> rest;
        for (Held& element : held_) {
            if (element.group >= 0 && done[static_cast<std::size_t>(element.group)]) {
                if (element.shown) {
                    element.glow = {};
                    laid.push_back(std::move(element));
                }
            } else if (element.shown) {
                rest.push_back(std::move(element));
            }
        }
        held_ = std::move(rest);
        groups_.clear();
        group_ = -1;
        return laid;
    }

    bool wanted() const { return parts_ == HudParts::all || (parts_ == HudParts::still) == still_; }

    void hold(const QRectF& bounds, double sigma, std::function<void(QPainter&)> glow,
              std::function<void(QPainter&)> draw) {
        const double reach = 3.0 * sigma;
        // A group's kept image holds every element of it, the hidden ones too: it is laid again
        // where they show.
        const bool shown = mayShow(bounds.adjusted(-reach, -reach, reach, reach));
        if (!shown && group_ < 0) {
            return;
        }
        held_.push_back(
            {bounds, sigma, canvas_.painter().worldTransform(), std::move(glow), std::move(draw), {}, group_, shown});
    }

    // Whether anything inside `bounds` (current coordinates) can pass the clip: the heading rose
    // shows only its top cap, and the rest of its ticks and labels need no glow made.
    bool mayShow(const QRectF& bounds) const {
        const QPainter& painter = canvas_.painter();
        return !painter.hasClipping() || painter.clipBoundingRect().intersects(bounds);
    }

    QPen pen(double alpha, double width) const {
        return QPen(toQColor(colorWithOpacity(color_, alpha)), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    }

    Canvas& canvas_;
    ArgbColor color_;
    bool glow_;
    double g_;
    HudParts parts_;
    std::string look_;
    bool still_ = false;
    QTransform base_;
    std::vector<Held> held_;
    std::vector<GlowGroup> groups_;
    int group_ = -1;  // the group elements held now join
    // The painter's clip as stroke found it since the last flush (nothing: not one rectangle).
    std::optional<std::optional<QRect>> strokeClip_;
};

// One tape's tick marks: values from `first` in `step`s up to `last`, at most `limit` of them.
struct TapeScale {
    double value;  // the reading at the tape's centre
    double first;  // the lowest tick value considered
    double last;   // the highest
    double step;
    double labelStep;  // labelled (major) every this many units
    double unitsPerTape;
    int limit;
    bool floorAtZero;
};

bool drawableHudSize(const QSizeF& size) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() >= 24.0 &&
           size.height() >= 24.0;
}

std::string stillHudKey(const AviationOverlaySettings& settings) {
    char key[96];
    std::snprintf(key, sizeof key, "%08x|%d|%.6f|%d", static_cast<unsigned>(settings.hudColor()),
                  settings.hudGlowEnabled() ? 1 : 0, settings.hudGlowStrength(),
                  static_cast<int>(settings.hudAltitudeUnit()));
    return key;
}

void paintFighterHud(Canvas& canvas, const QSizeF& size, const TelemetrySnapshot& snap,
                     const AviationOverlaySettings& settings, HudParts parts) {
    const double w = size.width();
    const double h = size.height();
    const double g = clampDouble(settings.hudGlowStrength(), 0.0, 1.0);
    // The moving glows' kept images are the same shapes for the same size and look.
    char sizeKey[64];
    std::snprintf(sizeKey, sizeof sizeKey, "|%.4fx%.4f", w, h);
    HudDrawing hud(canvas, settings.hudColor(), settings.hudGlowEnabled() && g > 0.001, g, parts,
                   stillHudKey(settings) + sizeKey);

    const double s = clampDouble(std::min(std::abs(w), std::abs(h)) / 320.0, 1.0, 2.2);
    const double thin = s;
    const double bold = 1.35 * s;
    const double cx = 0.5 * w;
    const double cy = 0.44 * h;
    const QPointF centre(cx, cy);
    const double yT = 0.14 * h;
    const double yB = 0.74 * h;
    const double xS = 0.16 * w;
    const double xA = 0.84 * w;

    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything stays inside the box, the heading rose's readout included.
    painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);

    // 1. Pitch ladder, turning with roll.
    if (std::isfinite(snap.pitchDeg) && std::isfinite(snap.rollDeg)) {
        canvas.save();
        canvas.painter().setClipRect(QRectF(QPointF(0.22 * w, 0.09 * h), QPointF(0.78 * w, h)), Qt::IntersectClip);
        canvas.painter().translate(cx, cy);
        canvas.painter().rotate(std::fmod(snap.rollDeg, 360.0));
        for (int r = -90; r <= 90; r += 5) {
            const double y = 0.0185 * h * (snap.pitchDeg - r);
            if (!(y >= -0.38 * h && y <= 0.38 * h)) {
                continue;
            }
            // Each rung drawn about its own middle: the rungs of a kind are one shape moved.
            canvas.save();
            canvas.painter().translate(0.0, y);
            const bool major = r % 10 == 0;
            hud.beginGlowGroup(r == 0 ? "horizon" : major ? "major rung" : "minor rung", false, {kRungTurnStepDegrees});
            if (r == 0) {
                hud.line(QPointF(-0.21 * w, 0.0), QPointF(0.21 * w, 0.0), 0.95, bold);
                hud.endGlowGroup();
                canvas.restore();
                continue;
            }
            const double half = (major ? 0.145 : 0.11) * w;
            hud.line(QPointF(-half, 0.0), QPointF(-0.028 * w, 0.0), major ? 0.9 : 0.65, major ? bold : thin);
            hud.line(QPointF(0.028 * w, 0.0), QPointF(half, 0.0), major ? 0.9 : 0.65, major ? bold : thin);
            hud.endGlowGroup();
            if (major) {
                const QString label = QString::number(std::abs(r));
                hud.text(label, QPointF(-half - 0.02 * w, 0.0), 0.86, 0.03 * h, HudAlign::right);
                hud.text(label, QPointF(half + 0.02 * w, 0.0), 0.86, 0.03 * h, HudAlign::left);
            }
            canvas.restore();
        }
        hud.flush();
        canvas.restore();
    }

    // 2. Roll scale. On a wide box a fifth of the width would put the scale's top, with its
    // fixed index and the roll pointer, above the box: the radius stops 3 % of the height below
    // the top edge.
    const double r1 = std::max(0.0, std::min(0.2 * w, cy - 0.03 * h));
    hud.setStill(true);
    hud.arc(QRectF(cx - r1, cy - r1, 2 * r1, 2 * r1), -150.0, 120.0, 0.68, thin);
    for (const int v : {-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60}) {
        const bool major = v == 0 || std::abs(v) == 30 || std::abs(v) == 45 || std::abs(v) == 60;
        const double k = (major ? 0.028 : 0.018) * h;
        hud.line(polar(centre, r1 - k, v - 90.0), polar(centre, r1, v - 90.0), major ? 0.88 : 0.7, major ? bold : thin);
    }
    hud.triangle(QPointF(cx, cy - r1 - 0.014 * h), QPointF(cx - 0.011 * w, cy - r1 + 0.006 * h),
                 QPointF(cx + 0.011 * w, cy - r1 + 0.006 * h), 0.95);
    hud.setStill(false);
    if (std::isfinite(snap.rollDeg)) {
        // Drawn about the scale's centre turned to the roll: one shape turned, its glow a kept image
        // turned in steps like the rungs'.
        canvas.save();
        canvas.painter().translate(centre);
        canvas.painter().rotate(clampDouble(snap.rollDeg, -70.0, 70.0) - 90.0);
        hud.beginGlowGroup("roll pointer", false, {kRollPointerTurnStepDegrees});
        hud.line(QPointF(r1 - 0.025 * h, 0.0), QPointF(r1 + 0.004 * h, 0.0), 0.98, 1.75 * s);
        hud.endGlowGroup();
        canvas.restore();
    }

    // 3. Flight-path symbol.
    const double t = 0.022 * w;
    hud.setStill(true);
    hud.circle(centre, t, 0.95, bold);
    hud.line(QPointF(cx - 2.5 * t, cy), QPointF(cx - 0.85 * t, cy), 0.95, bold);
    hud.line(QPointF(cx + 0.85 * t, cy), QPointF(cx + 2.5 * t, cy), 0.95, bold);
    hud.line(QPointF(cx, cy + t), QPointF(cx, cy + 2.15 * t), 0.95, bold);
    hud.setStill(false);

    // 4 and 5. The two tapes.
    const double radius = 0.012 * h;
    auto tape = [&](double x, bool leftSide, const TapeScale& scale, const QRectF& box, const QString& unit) {
        hud.setStill(true);
        hud.line(QPointF(x, yT), QPointF(x, yB), 0.84, thin);
        hud.setStill(false);
        const bool known = std::isfinite(scale.value);
        if (known) {
            const double side = leftSide ? -1.0 : 1.0;
            struct Tick {
                double y;
                double value;
                bool major;
            };
            std::vector<Tick> ticks;
            // Counted with an integer: stepping a double near 1e17 by 5 would never move.
            for (int i = 0; i < scale.limit; ++i) {
                const double u = scale.first + i * scale.step;
                if (u > scale.last) {
                    break;
                }
                if (scale.floorAtZero && u < 0.0) {
                    continue;
                }
                const double y = cy - (yB - yT) / scale.unitsPerTape * (u - scale.value);
                if (!(y >= yT - 2.0 && y <= yB + 2.0) || (y >= box.top() - radius && y <= box.bottom() + radius)) {
                    continue;
                }
                const double whole = std::round(u);
                ticks.push_back({y, whole, std::fmod(whole, scale.labelStep) == 0.0});
            }
            const auto lengthOf = [&](const Tick& tick) { return (tick.major ? 0.034 : 0.02) * w; };
            const auto alphaOf = [](const Tick& tick) { return tick.major ? 0.88 : 0.62; };
            const auto widthOf = [&](const Tick& tick) { return tick.major ? bold : thin; };
            std::vector<LevelLine> lines;
            lines.reserve(ticks.size());
            for (const Tick& tick : ticks) {
                const double reach = x + side * lengthOf(tick);
                lines.push_back({std::min(x, reach), std::max(x, reach), tick.y, alphaOf(tick), widthOf(tick)});
            }
            // The ticks' glows laid at once, as one blur adds them; else each kind's kept image.
            const bool glowsLaid = hud.layLevelLineGlows(lines);
            for (const Tick& tick : ticks) {
                // Each tick drawn about its foot on the tape line: the ticks of a kind are one
                // shape moved. The foot lies on the raster engine's grid, so that a tick laid
                // from its kept stroke is the one Qt strokes there; its label stays where it was.
                const QPointF foot = onOutlineGrid(canvas.painter(), QPointF(x, tick.y));
                canvas.save();
                canvas.painter().translate(foot);
                if (glowsLaid || !hud.glows()) {
                    hud.lineWithoutGlow(QPointF(side * lengthOf(tick), 0.0), QPointF(), alphaOf(tick), widthOf(tick));
                } else {
                    hud.beginGlowGroup(leftSide ? (tick.major ? "major left tick" : "minor left tick")
                                                : (tick.major ? "major right tick" : "minor right tick"),
                                       true);
                    hud.line(QPointF(side * lengthOf(tick), 0.0), QPointF(), alphaOf(tick), widthOf(tick));
                    hud.endGlowGroup();
                }
                if (tick.major) {
                    hud.text(QString::number(roundedSaturating(tick.value)),
                             QPointF(x + side * (0.034 * w + 0.011 * w), tick.y) - foot, 0.88, 0.028 * h,
                             leftSide ? HudAlign::right : HudAlign::left);
                }
                canvas.restore();
            }
        }
        hud.readout(box, unit, known ? QString::number(roundedSaturating(scale.value)) : QString(), 0.027 * h,
                    0.052 * h);
        hud.setStill(true);
        hud.strokeRoundedRect(box, radius, thin);
        const double pointer = leftSide ? 1.0 : -1.0;
        hud.line(QPointF(x + pointer * 0.008 * w, cy), QPointF(x + pointer * 0.027 * w, cy - 0.019 * h), 0.98, bold);
        hud.line(QPointF(x + pointer * 0.008 * w, cy), QPointF(x + pointer * 0.027 * w, cy + 0.019 * h), 0.98, bold);
        hud.setStill(false);
    };
    {
        double speed = snap.speedMph * 0.868976;
        QString unit = QStringLiteral("KT");
        if (settings.hudSpeedUnit() == HudSpeedUnit::mph) {
            speed = snap.speedMph;
            unit = QStringLiteral("MPH");
        } else if (settings.hudSpeedUnit() == HudSpeedUnit::kph) {
            speed = snap.speedKmh;
            unit = QStringLiteral("KPH");
        }
        speed = speed < 0.0 ? 0.0 : speed;
        const QRectF box(0.078 * w - 0.07 * w, 0.46 * h - 0.055 * h, 0.14 * w, 0.11 * h);
        tape(xS, true,
             TapeScale{speed, std::floor((speed - 30.0) / 5.0) * 5.0, speed + 35.0, 5.0, 10.0, 60.0, 16, true}, box,
             unit);
    }
    const bool metres = settings.hudAltitudeUnit() == HudAltitudeUnit::meters;
    {
        const double altitude = metres ? snap.altitudeFt * 0.3048 : snap.altitudeFt;
        const double step = metres ? 10.0 : 20.0;
        const double half = metres ? 160.0 : 500.0;
        const QRectF box(0.922 * w - 0.07 * w, 0.46 * h - 0.055 * h, 0.14 * w, 0.11 * h);
        tape(xA, false,
             TapeScale{altitude, std::floor((altitude - half) / step) * step, altitude + half + step, step,
                       metres ? 50.0 : 100.0, 2.0 * half, static_cast<int>(2.0 * half / step) + 3, false},
             box, metres ? QStringLiteral("M") : QStringLiteral("FT"));
    }

    // 6. Vertical speed.
    {
        const double vs = metres ? snap.verticalSpeedFpm * 0.3048 : snap.verticalSpeedFpm;
        if (std::isfinite(vs)) {
            if (settings.hudShowTrendMarkers()) {
                const double x = xA - 0.065 * w;
                const double k = clampDouble(vs / (metres ? 760.0 : 2500.0), -1.0, 1.0);
                const QPointF end(x, cy - k * (yB - yT) * 0.24);
                hud.line(QPointF(x, cy), end, 0.88, bold);
                // The arrow head only moves: drawn about its tip, its glow a kept image.
                canvas.save();
                canvas.painter().translate(end);
                hud.beginGlowGroup("trend arrow");
                hud.triangle(QPointF(), QPointF(-0.011 * w, 0.014 * h), QPointF(0.011 * w, 0.014 * h), 0.88);
                hud.endGlowGroup();
                canvas.restore();
            }
            hud.text(QString::number(saturatingMultiply(roundedSaturating(vs / 10.0), 10)),
                     QPointF(xA + 0.028 * w, yB + 0.048 * h), 0.86, 0.03 * h, HudAlign::right, 600, true);
        }
        hud.setStill(true);
        hud.text(metres ? QStringLiteral("M/MIN") : QStringLiteral("FT/MIN"), QPointF(xA + 0.035 * w, yB + 0.048 * h),
                 0.86, 0.03 * h, HudAlign::left);
        hud.setStill(false);
    }

    // 7. Heading rose, its top cap rising from below the bottom edge.
    {
        const bool known = std::isfinite(snap.headingDeg);
        const double heading = known ? std::fmod(std::fmod(snap.headingDeg, 360.0) + 360.0, 360.0) : 0.0;
        const double rr = std::min(0.26 * w, 0.3 * h);
        const double y = 1.12 * h;
        const QPointF rose(cx, y);
        hud.flush();
        canvas.save();
        canvas.painter().setClipRect(QRectF(QPointF(cx - rr - 2.0, y - rr - 2.0), QPointF(cx + rr + 2.0, y + 2.0)),
                                     Qt::IntersectClip);
        hud.setStill(true);
        hud.circle(rose, rr, 0.64, thin);
        hud.circle(rose, 0.86 * rr, 0.5, thin);
        hud.setStill(false);
        if (known) {
            canvas.save();
            canvas.painter().translate(cx, y);
            // The ring of ticks turns whole; its labels stay upright and glow through their own
            // kept sprites. The ring repeats every ten degrees (a major tick, then a minor one):
            // turned by what the heading leaves over ten it is the same ring, and its kept glow is
            // turned to a handful of angles whatever the heading.
            canvas.save();
            canvas.painter().rotate(-std::fmod(heading, kRoseRepeatDegrees));
            hud.beginGlowGroup("rose ticks", false, {kRoseTurnStepDegrees, true}, fighterHudRoseGlows());
            for (int d = 0; d < 360; d += 5) {
                const bool major = d % 10 == 0;
                const double k = (major ? 0.09 : 0.05) * rr;
                hud.line(polar(QPointF(), 0.985 * rr - k, d - 90.0), polar(QPointF(), 0.985 * rr, d - 90.0),
                         major ? 0.9 : 0.55, major ? bold : thin);
            }
            hud.endGlowGroup();
            canvas.restore();
            canvas.painter().rotate(-heading);
            for (int d = 0; d < 360; d += 5) {
                if (d % 30 != 0) {
                    continue;
                }
                QString label = threeDigits(d);
                if (settings.hudShowCardinals() && d % 90 == 0) {
                    label = QString::fromLatin1(d == 0 ? "N" : d == 90 ? "E" : d == 180 ? "S" : "W");
                }
                const QPointF at = polar(QPointF(), 0.775 * rr, d - 90.0);
                // Upright: turned back by the heading around the label's point.
                canvas.save();
                canvas.painter().translate(at);
                canvas.painter().rotate(heading);
                const bool cardinal = d % 90 == 0;
                hud.text(label, QPointF(), cardinal ? 0.96 : 0.82, (cardinal ? 0.031 : 0.026) * h, HudAlign::centre,
                         cardinal ? 700 : 600);
                canvas.restore();
            }
            canvas.restore();
        }
        if (settings.hudShowTrendMarkers() && std::isfinite(snap.turnRateDegPerSec)) {
            const double q = clampDouble(2.0 * snap.turnRateDegPerSec, -60.0, 60.0);
            if (q != 0.0 && std::abs(q) > 0.2) {
                const double r = 0.93 * rr;
                hud.arc(QRectF(cx - r, y - r, 2 * r, 2 * r), -90.0, q, 0.74, thin);
                const QPointF p = polar(rose, r, q - 90.0);
                const double sigma = q >= 0.0 ? -1.0 : 1.0;
                // The arrow head only moves along the arc: drawn about its tip, its glow a kept image.
                canvas.save();
                canvas.painter().translate(p);
                hud.beginGlowGroup(q >= 0.0 ? "turn arrow right" : "turn arrow left");
                hud.triangle(QPointF(), QPointF(sigma * 0.011 * w, 0.013 * h), QPointF(sigma * 0.011 * w, -0.013 * h),
                             0.78);
                hud.endGlowGroup();
                canvas.restore();
            }
        }
        if (settings.hudShowDigitalHeading() && known) {
            // The readout's place is in the rose, 0.28 Rr above its centre; but the rose's centre lies
            // so far below the box that this point does too, and the readout would never show. It is
            // raised only as far as its whole line needs to stand on the bottom edge, under the
            // rose's labels.
            const double size = 0.04 * h;
            const double readoutY = std::min(y - 0.28 * rr, h - 0.5 * size);
            hud.text(threeDigits(roundedSaturating(heading)), QPointF(cx, readoutY), 0.97, size, HudAlign::centre, 700,
                     true);
        }
        hud.flush();
        canvas.restore();
        // The heading index points down at the rose from above it: drawn outside the rose's
        // clip, which would cut its tip flat.
        hud.setStill(true);
        hud.triangle(QPointF(cx, y - rr - 0.012 * h), QPointF(cx - 0.012 * w, y - rr + 0.008 * h),
                     QPointF(cx + 0.012 * w, y - rr + 0.008 * h), 0.98);
        hud.setStill(false);
    }
    hud.flush();
    canvas.restore();
}

}  // namespace

FighterHudPainter::FighterHudPainter(TelemetrySnapshot::Ptr snapshot, AviationOverlaySettings::Ptr settings)
    : snapshot_(std::move(snapshot)), settings_(std::move(settings)) {}

void FighterHudPainter::paint(Canvas& canvas, const QSizeF& size) const {
    if (!drawableHudSize(size)) {
        return;
    }
    const TelemetrySnapshot snap = snapshot_ ? *snapshot_ : TelemetrySnapshot{};
    const AviationOverlaySettings defaults;
    const AviationOverlaySettings& settings = settings_ ? *settings_ : defaults;
    const auto still = [&](QPainter& raster) {
        Canvas stillCanvas(raster);
        paintFighterHud(stillCanvas, size, snap, settings, HudParts::still);
    };
    if (fighterHudStillRasters().drawThroughRaster(canvas.painter(), size, {}, stillHudKey(settings), still)) {
        paintFighterHud(canvas, size, snap, settings, HudParts::moving);
    } else {
        paintFighterHud(canvas, size, snap, settings, HudParts::all);
    }
}

void FighterHudPainter::paintWhole(Canvas& canvas, const QSizeF& size) const {
    if (!drawableHudSize(size)) {
        return;
    }
    const AviationOverlaySettings defaults;
    paintFighterHud(canvas, size, snapshot_ ? *snapshot_ : TelemetrySnapshot{}, settings_ ? *settings_ : defaults,
                    HudParts::all);
}

bool FighterHudPainter::shouldRepaint(const CanvasPainter& previous) const {
    const auto& other = static_cast<const FighterHudPainter&>(previous);
    return objectChanged(snapshot_, other.snapshot_) || objectChanged(settings_, other.settings_);
}

}  // namespace orvelle
