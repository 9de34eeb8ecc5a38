#include "text/paint/text_ai_frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <QGlyphRun>
#include <QLinearGradient>
#include <QRawFont>
#include <QPainterPath>
#include <QPen>

#include "canvas/paint/canvas_color.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/glow_sprite.h"
#include "canvas/paint/reduced_glow_layer.h"
#include "canvas/paint/solid_blurred_layer.h"
#include "core/clamp.h"
#include "text/model/text_ai_preset_state.h"
#include "text/model/text_ai_primitives.h"
#include "text/paint/text_ai_decorations.h"
#include "text/paint/text_ai_particle_painter.h"
#include "text/paint/text_glow_sprites.h"

namespace orvelle {
namespace {

using P = TextAiProperty;

constexpr double kDegrees = std::numbers::pi / 180.0;

ArgbColor textAiFrameRendererArgb(int64_t color) {
    return static_cast<ArgbColor>(static_cast<uint64_t>(color) & 0xFFFFFFFFu);
}

// How the glyph is painted in one pass: a solid colour, or a brush (gradient)
// or a pen (stroke) over its outline.
struct Foreground {
    ArgbColor color = 0xFF000000u;
    std::optional<QBrush> brush;
    std::optional<QPen> pen;
};

// Which of a unit's passes one walk over the units paints: every glow first, under every glyph,
// so no glyph's glow is painted over its neighbour; then the glyphs.
enum class UnitPasses { glow, glyph };

// The glows of several units that share sigma, colour, copies and opacity: their coverage is
// blurred once as one layer.
struct SharedGlow {
    double sigma = 0.0;
    ArgbColor color = 0;
    int copies = 1;
    double opacity = 1.0;
    struct Member {
        const CanvasTextLayout* glyph = nullptr;
        QString text;
        Foreground coverage;  // opaque
        QTransform world;     // the painter's world transform at the unit
        QTransform device;
        QRectF box;
    };
    std::vector<Member> members;
};

// What stays the same for every unit of a frame.
struct FrameContext {
    const TextOverlayStyle& style;
    const AiTextLayout& layout;
    const TextAiAnim& anim;
    const TextAiFramePhase& framePhase;
    double fs = 4.0;
    QRectF canvasRect;
    double lengthLimit = 1.0;  // the canvas diagonal: no blur, offset or stroke reaches further
    std::string_view scrambleSet;
    // Scrambled characters laid out once per frame.
    std::map<QString, std::shared_ptr<const CanvasTextLayout>> scrambled;
    TextGlowSprites& glowSprites;
    // The glows the glow walk gathers to blur together, painted before the glyph walk.
    std::vector<SharedGlow> sharedGlows;
    bool solidBlurredLayers = true;
    bool glowsApart = true;
    bool unseenBlursLeftOut = true;
};

// Below this sigma (device pixels) a Gaussian's neighbouring taps weigh under 1/4000 of its centre:
// blurred on both axes, no value of a coverage field moves by a quarter of a level of 255.
constexpr double kUnseenBlurSigma = 0.24;

// The presets and behaviours boost a glow at most about four-fold; an outside track may ask any
// number, and a glow wider than this only thins into a wash that costs a full frame per glyph.
constexpr double kMaxGlowBoost = 6.0;

double glowBoostOf(const TextAiUnitState& state) {
    return clampDouble(state.valueOf(P::glowBoost, 0.0), 0.0, kMaxGlowBoost);
}

// A solid colour laid over a glyph at `opacity`, on top of the colour's own alpha.
ArgbColor glyphOverlay(ArgbColor color, double opacity) {
    return colorWithOpacity(color, static_cast<double>(color >> 24) / 255.0 * std::min(opacity, 1.0));
}

// The brightness pass over a glyph's fill: white above 1, black below, none close to 1.
std::optional<ArgbColor> brightnessOverlay(const TextAiUnitState& state) {
    const double y = state.valueOf(P::brightness, 1.0);
    if (y > 1.02) {
        return glyphOverlay(0xFFFFFFFFu, y - 1.0);
    }
    if (y < 0.98) {
        return glyphOverlay(0xFF000000u, 1.0 - y);
    }
    return std::nullopt;
}

// The char tint's dark pass, the last solid colour over a glyph.
std::optional<ArgbColor> charTintOverlay(const TextAiUnitState& state) {
    const double q = clampDouble(state.valueOf(P::charTint, 0.0), 0.0, 1.0);
    return q > 0.01 ? std::optional(glyphOverlay(0xFF17120Eu, q)) : std::nullopt;
}

// A length from an outside value, kept within ±limit; NaN is no length.
double textAiFrameRendererBoundLength(double pixels, double limit) {
    if (std::isnan(pixels)) {
        return 0.0;
    }
    return std::min(std::max(pixels, -limit), limit);
}

struct Shadow {
    ArgbColor color = 0;
    QPointF offset;
    double blurRadius = 0.0;
};

// The glyph centred on the origin: top-left at (−w/2, −h/2) of its laid-out
// box.
QPointF glyphTopLeft(const CanvasTextLayout& glyph) {
    return QPointF(-glyph.width() / 2.0, -glyph.height() / 2.0);
}

void drawForeground(QPainter& painter, const CanvasTextLayout& glyph, const QPointF& at, const Foreground& foreground) {
    if (foreground.pen) {
        glyph.stroke(painter, at, *foreground.pen);
    } else if (foreground.brush) {
        glyph.fill(painter, at, *foreground.brush);
    } else {
        glyph.draw(painter, at, foreground.color);
    }
}

// The local step that draws the glyph once in a text style: its shadows under
// it, each blurred through a layer cut to its reach, then the glyph.
void paintGlyph(Canvas& canvas, const CanvasTextLayout& glyph, const Foreground& foreground,
                const std::vector<Shadow>& shadows, double fs, double lengthLimit) {
    const QPointF at = glyphTopLeft(glyph);
    const QRectF box(at, QSizeF(glyph.width(), glyph.height()));
    for (const Shadow& shadow : shadows) {
        const double sigma = std::min(blurRadiusToSigma(shadow.blurRadius), lengthLimit);
        const double slack = 0.5 * fs + (foreground.pen ? foreground.pen->widthF() : 0.0);
        LayerPaint paint;
        paint.blurSigmaX = sigma;
        paint.blurSigmaY = sigma;
        paint.colorFilter = ColorFilter::sourceIn(shadow.color);
        drawThroughLayer(canvas, box.translated(shadow.offset).adjusted(-slack, -slack, slack, slack), paint,
                         [&](Canvas& layer) {
                             Foreground opaque = foreground;
                             opaque.color = 0xFF000000u;
                             drawForeground(layer.painter(), glyph, at + shadow.offset, opaque);
                         });
    }
    drawForeground(canvas.painter(), glyph, at, foreground);
}

// A glow's blur radius as a sigma in device pixels, the transform's two axis scales averaged; a blur
// of the unit's own (`unitSigma`, in the unit's units) widens it as a Gaussian over a Gaussian does.
double glowSigmaOn(const QTransform& device, double blurRadius, double unitSigma, double lengthLimit) {
    const double scale = std::sqrt(std::hypot(device.m11(), device.m12()) * std::hypot(device.m21(), device.m22()));
    return std::hypot(std::min(blurRadiusToSigma(blurRadius), lengthLimit), unitSigma) * scale;
}

QRectF glyphGlowBox(const FrameContext& frame, const CanvasTextLayout& glyph) {
    const double slack = 0.5 * frame.fs;
    return QRectF(glyphTopLeft(glyph), QSizeF(glyph.width(), glyph.height())).adjusted(-slack, -slack, slack, slack);
}

// The glow of one glyph as `copies` stacked blurred copies of it, from the glow sprites.
void paintGlyphGlowSprite(FrameContext& frame, QPainter& painter, const SharedGlow& glow,
                          const SharedGlow::Member& member) {
    TextGlowSprites::Request request{member.text, member.glyph->style(), member.box, glow.sigma, glow.color,
                                     glow.copies};
    frame.glowSprites.paint(painter, request, [&](QPainter& coverage) {
        drawForeground(coverage, *member.glyph, glyphTopLeft(*member.glyph), member.coverage);
    });
}

// Everything that shapes a group's blurred glyphs: a title at rest finds its glow kept.
std::string sharedGlowKey(const SharedGlow& glow, const QRect& visible) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "shared|%d|%d|%.3f|%08x|%d|", visible.width(), visible.height(), glow.sigma,
                  static_cast<unsigned>(glow.color), glow.copies);
    std::string key = numbers;
    for (const SharedGlow::Member& member : glow.members) {
        const QTransform& d = member.device;
        const CanvasTextStyle& style = member.glyph->style();
        std::snprintf(numbers, sizeof numbers, "%.4f|%.4f|%.4f|%.4f|%.4f|%.4f|%.3f|%d|%d|%.3f|%.3f|%.3f|%.3f|%.3f|",
                      d.m11(), d.m12(), d.m21(), d.m22(), d.dx(), d.dy(), style.fontSize, style.fontWeight,
                      style.italic ? 1 : 0, style.letterSpacing.value_or(0.0), member.box.x(), member.box.y(),
                      member.box.width(), member.box.height());
        key += numbers;
        key += style.family.toStdString();
        key += '|';
        key += member.text.toStdString();
        key += '|';
        if (member.coverage.pen) {
            key += "pen " + std::to_string(member.coverage.pen->widthF()) + '|';
        }
    }
    return key;
}

// A member's glyph opaque, through a painter that maps device pixels where the coverage goes.
void drawMemberCoverage(QPainter& coverage, const SharedGlow::Member& member) {
    coverage.save();
    coverage.setWorldTransform(member.device, true);
    drawForeground(coverage, *member.glyph, glyphTopLeft(*member.glyph), member.coverage);
    coverage.restore();
}

// A group's glyphs opaque, through a painter that maps device pixels where the coverage goes.
void drawSharedGlowCoverage(QPainter& coverage, const SharedGlow& glow) {
    for (const SharedGlow::Member& member : glow.members) {
        drawMemberCoverage(coverage, member);
    }
}

// The members of a group in sets whose glows can meet: a member joins every set whose reach (bounds
// grown by the blur's margin) its own reach touches. Where two glows never meet, the glow of their sum
// is each glow on its own (a blur is linear and each reaches no further than its margin), so a set
// is blurred over its own extent: a pair of letters at the two ends of a title, entering at the same
// stage, is two small fields instead of one spanning the block between them. With `apart` false,
// every member is in the one set (the whole group, as it is blurred for comparison).
std::vector<std::vector<const SharedGlow::Member*>> glowsThatMeet(const SharedGlow& glow, double margin,
                                                                  bool apart) {
    std::vector<QRectF> reach;
    std::vector<std::vector<const SharedGlow::Member*>> sets;
    if (!apart) {
        sets.emplace_back();
        for (const SharedGlow::Member& member : glow.members) {
            sets.back().push_back(&member);
        }
        return sets;
    }
    for (const SharedGlow::Member& member : glow.members) {
        QRectF grown = member.device.mapRect(member.box).adjusted(-margin, -margin, margin, margin);
        std::vector<const SharedGlow::Member*> joined{&member};
        for (size_t i = 0; i < sets.size();) {
            if (reach[i].intersects(grown)) {
                grown |= reach[i];
                joined.insert(joined.end(), sets[i].begin(), sets[i].end());
                reach.erase(reach.begin() + static_cast<std::ptrdiff_t>(i));
                sets.erase(sets.begin() + static_cast<std::ptrdiff_t>(i));
                // The grown reach may now touch a set it passed over.
                i = 0;
                continue;
            }
            ++i;
        }
        reach.push_back(grown);
        sets.push_back(std::move(joined));
    }
    return sets;
}

// The glows the glow walk gathered: the glyphs of each group blurred together once, a group of one
// from the glow sprites.
void paintSharedGlows(Canvas& canvas, FrameContext& frame) {
    QPainter& painter = canvas.painter();
    const QRect visible(0, 0, painter.device()->width(), painter.device()->height());
    // Letters glowing each at their own width and opacity (mid entrance) are made together at a
    // reduced size: a kept sprite per group and stage would be a full-size image each, spanning
    // the whole line for two letters entering side by side from its centre. The largest group (the
    // letters at rest) is kept as it is.
    const SharedGlow* largest = nullptr;
    for (const SharedGlow& glow : frame.sharedGlows) {
        if (ReducedGlowLayer::takes(glow.sigma) && (!largest || glow.members.size() > largest->members.size())) {
            largest = &glow;
        }
    }
    const auto deviceBounds = [](const SharedGlow& glow) {
        QRectF bounds;
        for (const SharedGlow::Member& member : glow.members) {
            bounds |= member.device.mapRect(member.box);
        }
        return bounds;
    };
    const auto madeTogether = [&](const SharedGlow& glow) {
        return &glow != largest && ReducedGlowLayer::takes(glow.sigma);
    };
    QRectF together;
    for (const SharedGlow& glow : frame.sharedGlows) {
        if (madeTogether(glow)) {
            const double margin = blurMarginForSigma(glow.sigma) + 1.0;
            together |= deviceBounds(glow).adjusted(-margin, -margin, margin, margin);
        }
    }
    ReducedGlowLayer layer(visible, together);
    for (const SharedGlow& glow : frame.sharedGlows) {
        if (madeTogether(glow)) {
            // Beside the blur's own margin, two cells of the coarsest grid: its boxes round up.
            const double apart = blurMarginForSigma(glow.sigma) + 1.0 + 2.0 * blurReductionFor(glow.sigma);
            for (const auto& members : glowsThatMeet(glow, apart, frame.glowsApart)) {
                QRectF bounds;
                for (const SharedGlow::Member* member : members) {
                    bounds |= member->device.mapRect(member->box);
                }
                layer.add(bounds, glow.sigma, glow.color, glow.copies, glow.opacity, [&](QPainter& coverage) {
                    for (const SharedGlow::Member* member : members) {
                        drawMemberCoverage(coverage, *member);
                    }
                });
            }
            continue;
        }
        painter.save();
        painter.setOpacity(painter.opacity() * glow.opacity);
        if (glow.members.size() == 1) {
            painter.setWorldTransform(glow.members.front().world);
            paintGlyphGlowSprite(frame, painter, glow, glow.members.front());
            painter.restore();
            continue;
        }
        painter.resetTransform();
        // Letters whose glows never meet (two at the ends of the block, entering at one stage) are
        // kept apart on the group's grid: the same pixels, without a sprite spanning the block.
        const double apart = blurMarginForSigma(glow.sigma) + 1.0 + 2.0 * blurReductionFor(glow.sigma);
        const auto parts = glowsThatMeet(glow, apart, frame.glowsApart);
        if (parts.size() == 1) {
            frame.glowSprites.paintKept(painter, sharedGlowKey(glow, visible), [&] {
                return makeGlowSprite(deviceBounds(glow), glow.sigma, glow.color, glow.copies, visible,
                                      [&](QPainter& coverage) { drawSharedGlowCoverage(coverage, glow); });
            });
            painter.restore();
            continue;
        }
        const QRectF whole = deviceBounds(glow);
        for (const auto& members : parts) {
            SharedGlow part{glow.sigma, glow.color, glow.copies, glow.opacity, {}};
            for (const SharedGlow::Member* member : members) {
                part.members.push_back(*member);
            }
            char grid[96];
            std::snprintf(grid, sizeof grid, "on %.3f|%.3f|%.3f|%.3f|", whole.x(), whole.y(), whole.width(),
                          whole.height());
            frame.glowSprites.paintKept(painter, sharedGlowKey(part, visible) + grid, [&] {
                return makeGlowSpriteOnGrid(deviceBounds(part), whole, part.sigma, part.color, part.copies, visible,
                                            [&](QPainter& coverage) { drawSharedGlowCoverage(coverage, part); });
            });
        }
        painter.restore();
    }
    layer.draw(painter);
}

// Adds a glyph's glow to the group it shares sigma, colour, copies and opacity with.
void gatherGlyphGlow(FrameContext& frame, SharedGlow glow, SharedGlow::Member member) {
    for (SharedGlow& group : frame.sharedGlows) {
        if (std::fabs(group.sigma - glow.sigma) < 1e-3 && group.color == glow.color && group.copies == glow.copies &&
            std::fabs(group.opacity - glow.opacity) < 0.5 / 255.0) {
            group.members.push_back(std::move(member));
            return;
        }
    }
    glow.members.push_back(std::move(member));
    frame.sharedGlows.push_back(std::move(glow));
}

void paintSolid(Canvas& canvas, const CanvasTextLayout& glyph, ArgbColor color) {
    glyph.draw(canvas.painter(), glyphTopLeft(glyph), color);
}

const CanvasTextLayout& glyphFor(FrameContext& frame, const AiGlyphUnit& unit, const QString& text) {
    if (text == unit.text && unit.glyph) {
        return *unit.glyph;
    }
    auto& slot = frame.scrambled[text];
    if (!slot) {
        slot = std::make_shared<const CanvasTextLayout>(text, frame.layout.textStyle);
    }
    return *slot;
}

// The glyph's ink about the origin (the glyph centred on it), from its font's glyph boxes.
QRectF glyphInk(const CanvasTextLayout& glyph) {
    QRectF ink;
    for (const QGlyphRun& run : glyph.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const auto indexes = run.glyphIndexes();
        const auto positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            ink |= font.boundingRect(indexes[i]).translated(positions[i]);
        }
    }
    return ink.translated(glyphTopLeft(glyph));
}

// How far past the glyph box G the passes of a unit may paint, with its glow
// and shadow (the glow left out where another walk paints it).
double glyphReach(const FrameContext& frame, const TextAiUnitState& state, bool withGlow) {
    const TextOverlayStyle& style = frame.style;
    const double fs = frame.fs;
    // The glyph box G holds the glyph with half a font size to spare on each
    // side, enough for the trail, chromatic and fire-tint copies; only shadows,
    // glow and the stroke reach past it.
    double reach = 0.0;
    const double k = glowBoostOf(state);
    if (withGlow && (style.glow() || k > 0.0)) {
        const double radius = style.glow() ? style.glow()->radiusEm() : 0.25;
        const double blur = textAiFrameRendererBoundLength(radius * fs * 2.0 * (1.0 + k), frame.lengthLimit);
        reach = std::max(reach, static_cast<double>(blurMarginForSigma(blurRadiusToSigma(std::fabs(blur)))));
    }
    if (const auto& shadow = style.shadow()) {
        const double blur = textAiFrameRendererBoundLength(
            shadow->blurEm() * fs * (1.0 + clampDouble(state.valueOf(P::shadowBoost, 0.0), 0.0, 2.0)),
            frame.lengthLimit);
        const double offset =
            std::max(std::fabs(textAiFrameRendererBoundLength(shadow->offsetXEm() * fs, frame.lengthLimit)),
                     std::fabs(textAiFrameRendererBoundLength(shadow->offsetYEm() * fs, frame.lengthLimit)));
        reach = std::max(reach, offset + blurMarginForSigma(blurRadiusToSigma(std::fabs(blur))));
    }
    // The stroke at its widest (boosted three-fold), half of it outside the
    // outline.
    const double stroke =
        std::max(0.0, textAiFrameRendererBoundLength(style.strokeWidthEm() * fs * 3.0, frame.lengthLimit));
    return reach + stroke / 2.0;
}

// True when the glyph passes of this state are one solid fill and nothing else: a layer of
// opacity a around that one draw is the same fill at a, so the unit needs no layer.
bool singleSolidPass(const FrameContext& frame, const TextAiUnitState& state) {
    const TextOverlayStyle& style = frame.style;
    const double brightness = state.valueOf(P::brightness, 1.0);
    return !style.glow() && !style.shadow() && !style.fillGradientColor() && !(style.strokeWidthEm() > 0.0) &&
           !(state.valueOf(P::glowBoost, 0.0) > 0.0) && !(state.valueOf(P::backgroundAccentMix, 0.0) > 0.001) &&
           !(state.valueOf(P::highlightProgress, 0.0) > 0.001) && !(brightness > 1.02) && !(brightness < 0.98) &&
           !(state.valueOf(P::fireTint, 0.0) > 0.01) && !(state.valueOf(P::charTint, 0.0) > 0.01) &&
           !(state.valueOf(P::chromaticSplitEm, 0.0) * frame.fs > 0.01) &&
           !(state.valueOf(P::trailStrength, 0.0) > 0.01) && !state.has(P::sheen);
}

// How strongly the sheen crossing the text lights this unit.
double sheenGlint(const FrameContext& frame, const AiGlyphUnit& unit, const TextAiUnitState& state) {
    const QRectF& B = frame.layout.bounds;
    const double W = frame.layout.width;
    const double x = W > 0.0 ? (unit.center.x() - B.left()) / W : 0.5;
    const double delta = x - state.valueOf(P::sheen, 0.0);
    return std::exp(-(delta * delta) / 0.0242);
}

// The fire tint's ramp over a glyph, top to bottom in the glyph's own units, at opacity f.
LayerTint fireTintOf(double fs, double f) {
    return LayerTint{QPointF(0.0, -0.55 * fs),
                     QPointF(0.0, 0.5 * fs),
                     {{0.0, 0xFFFFF3B0u}, {0.45, 0xFFFF9A3Du}, {1.0, 0xFFD93B1Eu}},
                     f};
}

// The passes of one unit the walk paints; `opacity` fades the fill (only ever below 1 for a single
// solid pass, in place of the unit's layer). In the glow walk, `gatherAt` (the unit's opacity) sends
// the glow to the group it is blurred with, else it is painted here; `unitSigma` is the unit's own
// blur, folded into a gathered glow's.
void paintAnimatedGlyph(Canvas& canvas, FrameContext& frame, const QString& text, const AiGlyphUnit& unit,
                        const TextAiUnitState& state, double opacity, UnitPasses walk,
                        std::optional<double> gatherAt = std::nullopt, double unitSigma = 0.0) {
    const TextOverlayStyle& style = frame.style;
    const double fs = frame.fs;
    const double w = unit.width;
    const double H = frame.layout.height;
    const double limit = frame.lengthLimit;
    const CanvasTextLayout& glyph = glyphFor(frame, unit, text);
    QPainter& painter = canvas.painter();

    const ArgbColor fill = textAiFrameRendererArgb(style.fillColor());
    const ArgbColor accent =
        style.accentColor() ? textAiFrameRendererArgb(*style.accentColor()) : defaultAccentColor(style.fillColor());
    const ArgbColor mixed = lerpColor(fill, accent, clampDouble(state.valueOf(P::accentMix, 0.0), 0.0, 1.0));

    const double e = clampDouble(state.valueOf(P::backgroundAccentMix, 0.0), 0.0, 1.0);
    if (walk == UnitPasses::glyph && e > 0.001) {
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(toQColor(colorWithOpacity(accent, 0.72 * e)));
        const double width = w + 0.18 * fs;
        painter.drawRoundedRect(QRectF(-width / 2.0, 0.08 * fs - 0.46 * fs, width, 0.92 * fs), 0.08 * fs, 0.08 * fs);
        painter.restore();
    }

    Foreground fillPaint{
        opacity < 1.0 ? colorWithOpacity(mixed, static_cast<double>(mixed >> 24) / 255.0 * opacity) : mixed,
        std::nullopt, std::nullopt};
    if (const auto& gradientColor = style.fillGradientColor()) {
        const double angle = style.gradientAngleDeg().value_or(90.0) * kDegrees;
        const QPointF u(std::cos(angle), std::sin(angle));
        const double o = clampDouble(state.valueOf(P::gradientOffset, 0.0), -1.0, 2.0);
        QLinearGradient gradient(u * (-H / 2.0 + o * H), u * (H / 2.0 + o * H));
        gradient.setColorAt(0.0, toQColor(mixed));
        gradient.setColorAt(1.0, toQColor(textAiFrameRendererArgb(*gradientColor)));
        gradient.setSpread(QGradient::PadSpread);
        fillPaint.brush = QBrush(gradient);
    }

    const double k = glowBoostOf(state);
    if (style.glow() || k > 0.0) {
        const ArgbColor color = style.glow() ? textAiFrameRendererArgb(style.glow()->color()) : mixed;
        const double radius = style.glow() ? style.glow()->radiusEm() : 0.25;
        const double blur = textAiFrameRendererBoundLength(radius * fs * 2.0 * (1.0 + k), limit);
        const int passes = k > 1.0 ? 3 : 2;
        if (fillPaint.brush && !fillPaint.brush->isOpaque()) {
            // A see-through gradient shapes the glow itself: drawn pass by pass with the glyph, never kept.
            if (walk == UnitPasses::glyph) {
                const std::vector<Shadow> glow(2, Shadow{color, QPointF(), blur});
                for (int pass = 0; pass < passes; ++pass) {
                    paintGlyph(canvas, glyph, fillPaint, glow, fs, limit);
                }
            }
        } else if (walk == UnitPasses::glow) {
            // Each pass stacks the glow twice under the glyph: made once as all those copies.
            Foreground opaque = fillPaint;
            opaque.color = 0xFF000000u;
            const QTransform device = painter.deviceTransform();
            SharedGlow glow{glowSigmaOn(device, blur, unitSigma, limit), color, 2 * passes, gatherAt.value_or(1.0), {}};
            SharedGlow::Member member{
                &glyph, text, opaque, painter.worldTransform(), device, glyphGlowBox(frame, glyph)};
            if (gatherAt) {
                gatherGlyphGlow(frame, std::move(glow), std::move(member));
            } else {
                paintGlyphGlowSprite(frame, painter, glow, member);
            }
        } else {
            for (int pass = 0; pass < passes; ++pass) {
                drawForeground(painter, glyph, glyphTopLeft(glyph), fillPaint);
            }
        }
    }
    if (walk == UnitPasses::glow) {
        return;
    }

    std::vector<Shadow> shadows;
    if (const auto& shadow = style.shadow()) {
        shadows.push_back(
            {textAiFrameRendererArgb(shadow->color()),
             QPointF(textAiFrameRendererBoundLength(shadow->offsetXEm() * fs, limit),
                     textAiFrameRendererBoundLength(shadow->offsetYEm() * fs, limit)),
             textAiFrameRendererBoundLength(
                 shadow->blurEm() * fs * (1.0 + clampDouble(state.valueOf(P::shadowBoost, 0.0), 0.0, 2.0)), limit)});
    }

    const double sw = textAiFrameRendererBoundLength(
        style.strokeWidthEm() * fs * (1.0 + clampDouble(state.valueOf(P::strokeBoost, 0.0), 0.0, 2.0)), limit);
    if (sw > 0.0) {
        QPen pen(toQColor(textAiFrameRendererArgb(style.strokeColor())), sw);
        pen.setJoinStyle(Qt::RoundJoin);
        paintGlyph(canvas, glyph, Foreground{0, std::nullopt, pen}, shadows, fs, limit);
    }
    paintGlyph(canvas, glyph, fillPaint, shadows, fs, limit);

    const double m = clampDouble(state.valueOf(P::highlightProgress, 0.0), 0.0, 1.0);
    if (m > 0.001) {
        canvas.save();
        canvas.painter().setClipRect(QRectF(QPointF(-w / 2.0, -fs), QPointF(-w / 2.0 + w * m, fs)), Qt::IntersectClip);
        paintSolid(canvas, glyph, style.highlightColor() ? textAiFrameRendererArgb(*style.highlightColor()) : accent);
        canvas.restore();
    }

    // A pass that draws the glyph once in a solid colour through a layer of
    // opacity o is the glyph in that colour at o: no layer is needed.
    if (const std::optional<ArgbColor> colour = brightnessOverlay(state)) {
        paintSolid(canvas, glyph, *colour);
    }

    const double f = clampDouble(state.valueOf(P::fireTint, 0.0), 0.0, 1.0);
    if (f > 0.01) {
        const LayerTint fire = fireTintOf(fs, f);
        QLinearGradient gradient(fire.from, fire.to);
        for (const auto& [at, colour] : fire.stops) {
            gradient.setColorAt(at, toQColor(colour));
        }
        // One fill through a layer of opacity f is that fill at f.
        canvas.save();
        canvas.painter().setOpacity(canvas.painter().opacity() * f);
        glyph.fill(canvas.painter(), glyphTopLeft(glyph), QBrush(gradient));
        canvas.restore();
    }

    if (const std::optional<ArgbColor> colour = charTintOverlay(state)) {
        paintSolid(canvas, glyph, *colour);
    }

    const double d = clampDouble(state.valueOf(P::chromaticSplitEm, 0.0), 0.0, 0.25) * fs;
    if (d > 0.01) {
        LayerPaint paint;
        paint.blendMode = QPainter::CompositionMode_Screen;
        canvas.saveLayer(QRectF(-(w + fs) / 2.0, -fs, w + fs, 2.0 * fs), paint);
        const QPointF at = glyphTopLeft(glyph);
        glyph.draw(canvas.painter(), at - QPointF(d, 0.0), 0x88FF3355u);
        glyph.draw(canvas.painter(), at + QPointF(d, 0.0), 0x8833CCFFu);
        canvas.restore();
    }

    const double s = clampDouble(state.valueOf(P::trailStrength, 0.0), 0.0, 1.0);
    if (s > 0.01) {
        for (int i = 1; i <= 3; ++i) {
            const QPointF shift(-0.08 * fs * i * s, 0.02 * fs * i);
            glyph.draw(canvas.painter(), glyphTopLeft(glyph) + shift, colorWithOpacity(mixed, 0.22 * s / i));
        }
    }

    if (state.has(P::sheen)) {
        const double glint = sheenGlint(frame, unit, state);
        if (glint > 0.03) {
            paintSolid(canvas, glyph, glyphOverlay(0xFFFFFFFFu, 0.9 * std::min(glint, 1.0)));
        }
    }
}

// The passes the glyph walk paints inside a unit's layer, when they all paint the glyph's one shape:
// solid passes in one colour, the fire tint's ramp last. Nothing when any pass is of another kind (a
// stroke, a shadow, a gradient fill, a copy beside the glyph), of another colour, or solid after the
// tint.
std::optional<CoveragePasses> solidGlyphPasses(const FrameContext& frame, const AiGlyphUnit& unit,
                                               const TextAiUnitState& state) {
    const TextOverlayStyle& style = frame.style;
    const double fs = frame.fs;
    const double sw = textAiFrameRendererBoundLength(
        style.strokeWidthEm() * fs * (1.0 + clampDouble(state.valueOf(P::strokeBoost, 0.0), 0.0, 2.0)),
        frame.lengthLimit);
    if (style.fillGradientColor() || style.shadow() || sw > 0.0 ||
        clampDouble(state.valueOf(P::backgroundAccentMix, 0.0), 0.0, 1.0) > 0.001 ||
        clampDouble(state.valueOf(P::highlightProgress, 0.0), 0.0, 1.0) > 0.001 ||
        clampDouble(state.valueOf(P::chromaticSplitEm, 0.0), 0.0, 0.25) * fs > 0.01 ||
        clampDouble(state.valueOf(P::trailStrength, 0.0), 0.0, 1.0) > 0.01) {
        return std::nullopt;
    }
    const ArgbColor fill = textAiFrameRendererArgb(style.fillColor());
    const ArgbColor accent =
        style.accentColor() ? textAiFrameRendererArgb(*style.accentColor()) : defaultAccentColor(style.fillColor());
    const ArgbColor mixed = lerpColor(fill, accent, clampDouble(state.valueOf(P::accentMix, 0.0), 0.0, 1.0));
    std::vector<ArgbColor> solid;
    // The glyph under its glow, drawn again with each glow pass, then the fill itself.
    if (style.glow() || glowBoostOf(state) > 0.0) {
        solid.insert(solid.end(), glowBoostOf(state) > 1.0 ? 3 : 2, mixed);
    }
    solid.push_back(mixed);
    if (const std::optional<ArgbColor> colour = brightnessOverlay(state)) {
        solid.push_back(*colour);
    }
    std::vector<ArgbColor> afterTint;
    if (const std::optional<ArgbColor> colour = charTintOverlay(state)) {
        afterTint.push_back(*colour);
    }
    if (state.has(P::sheen)) {
        const double glint = sheenGlint(frame, unit, state);
        if (glint > 0.03) {
            afterTint.push_back(glyphOverlay(0xFFFFFFFFu, 0.9 * std::min(glint, 1.0)));
        }
    }
    const double f = clampDouble(state.valueOf(P::fireTint, 0.0), 0.0, 1.0);
    std::optional<LayerTint> tint;
    if (f > 0.01) {
        if (!afterTint.empty()) {
            return std::nullopt;
        }
        tint = fireTintOf(fs, f);
    }
    solid.insert(solid.end(), afterTint.begin(), afterTint.end());
    CoveragePasses passes;
    std::optional<ArgbColor> rgb;
    for (const ArgbColor pass : solid) {
        if ((pass >> 24) == 0) {
            continue;
        }
        if (rgb && *rgb != (pass & 0xFFFFFFu)) {
            return std::nullopt;
        }
        rgb = pass & 0xFFFFFFu;
        passes.alphas.push_back(static_cast<double>(pass >> 24) / 255.0);
    }
    passes.rgb = rgb.value_or(0);
    passes.tint = std::move(tint);
    return passes;
}

void clipAntialiased(QPainter& painter, const QPainterPath& path) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(path, Qt::IntersectClip);
}

void paintAnimatedUnit(Canvas& canvas, FrameContext& frame, const AiGlyphUnit& unit, const TextAiUnitState& state,
                       UnitPasses walk) {
    const double a = clampDouble(state.valueOf(P::opacity, 1.0), 0.0, 1.0);
    if (a <= 0.004 || (walk == UnitPasses::glow && !frame.style.glow() && !(glowBoostOf(state) > 0.0))) {
        return;
    }
    const AiTextLayout& layout = frame.layout;
    const double fs = frame.fs;
    const QRectF& B = layout.bounds;
    const double W = layout.width;
    const double H = layout.height;
    const QPointF c = unit.center;
    const double w = unit.width;

    canvas.save();
    QPainter& painter = canvas.painter();
    if (state.has(P::reveal)) {
        const double r = clampDouble(state.valueOf(P::reveal, 1.0), 0.0, 1.0);
        QPainterPath clip;
        clip.addRect(QRectF(QPointF(B.left() - fs, B.top() - 0.75 * H), QPointF(B.left() + W * r, B.top() + 1.75 * H)));
        clipAntialiased(painter, clip);
    }
    if (state.has(P::revealY)) {
        const double r = clampDouble(state.valueOf(P::revealY, 1.0), 0.0, 1.0);
        QPainterPath clip;
        clip.addRect(QRectF(QPointF(B.left() - fs, B.top() - 0.75 * H),
                            QPointF(B.left() + W + fs, B.top() - 0.75 * H + 2.5 * H * r)));
        clipAntialiased(painter, clip);
    }
    if (state.has(P::iris)) {
        const double r = clampDouble(state.valueOf(P::iris, 1.0), 0.0, 1.0);
        const double radius = std::max(0.01, (std::sqrt(W * W / 4.0 + H * H) + fs) * r);
        QPainterPath clip;
        clip.addEllipse(B.center(), radius, radius);
        clipAntialiased(painter, clip);
    }

    // Position and base angle (radians).
    QPointF p =
        c +
        QPointF((unit.glyphIndex - (layout.glyphCount - 1) / 2.0) * state.valueOf(P::letterSpacingEm, 0.0) * fs, 0.0);
    double t = 0.0;
    if (layout.path && unit.pathFraction) {
        const AiPathSample sample = layout.path->sampleAt(*unit.pathFraction + state.valueOf(P::pathOffset, 0.0));
        p = sample.point;
        t = layout.orientToPath ? sample.angleRad : 0.0;
    }
    const double q = clampDouble(state.valueOf(P::pixelation, 0.0), 0.0, 1.0);
    if (q > 0.01) {
        const double s = std::max(1.0, q * fs * 0.16);
        p = QPointF(std::round(p.x() / s) * s, std::round(p.y() / s) * s);
    }
    const double arc = state.valueOf(P::arcDeg, 0.0);
    if (std::fabs(arc) > 0.5 && W > 0.0) {
        const double bx = B.center().x();
        const double R = W / (arc * std::numbers::pi / 180.0);
        t = (c.x() - bx) / R;
        p = QPointF(bx + std::sin(t) * R, c.y() + (1.0 - std::cos(t)) * R);
    }

    QTransform transform;
    transform.translate(p.x() + state.valueOf(P::translateXEm, 0.0) * fs,
                        p.y() + state.valueOf(P::translateYEm, 0.0) * fs);
    const double ax = (state.valueOf(P::anchorX, layout.anchor.x()) - 0.5) * w;
    const double ay = (state.valueOf(P::anchorY, layout.anchor.y()) - 0.5) * fs;
    transform.translate(ax, ay);
    transform.rotateRadians(t + state.valueOf(P::rotationDeg, 0.0) * kDegrees);
    const double scale = state.valueOf(P::scale, 1.0);
    transform.scale(scale * state.valueOf(P::scaleX, 1.0) * std::cos(state.valueOf(P::rotateYDeg, 0.0) * kDegrees),
                    scale * state.valueOf(P::scaleY, 1.0) * std::cos(state.valueOf(P::rotateXDeg, 0.0) * kDegrees));
    const double kx = std::tan(state.valueOf(P::skewXDeg, 0.0) * kDegrees);
    const double ky = std::tan(state.valueOf(P::skewYDeg, 0.0) * kDegrees);
    if (kx != 0.0 || ky != 0.0) {
        transform = QTransform(1.0, ky, kx, 1.0, 0.0, 0.0) * transform;
    }
    transform.translate(-ax, -ay);

    // Everything the unit can paint, blur included; a unit whose reach misses the
    // canvas costs nothing more, and no outside number sizes an image.
    const double blur = std::min(std::max(state.valueOf(P::blurEm, 0.0), 0.0) * fs, frame.lengthLimit);
    // The glyph walk paints a glow only where a see-through gradient shapes it.
    const double reach =
        glyphReach(frame, state, walk == UnitPasses::glow || frame.style.fillGradientColor().has_value());
    const QRectF passes = QRectF(-(w + fs) / 2.0, -fs, w + fs, 2.0 * fs).adjusted(-reach, -reach, reach, reach);
    const double blurReach = blurMarginForSigma(blur);
    const QRectF drawn = passes.adjusted(-blurReach, -blurReach, blurReach, blurReach);
    const QRectF device = (transform * painter.worldTransform()).mapRect(drawn);
    const QRectF deviceCanvas = painter.worldTransform().mapRect(frame.canvasRect);
    if (!std::isfinite(device.left()) || !std::isfinite(device.right()) || !std::isfinite(device.top()) ||
        !std::isfinite(device.bottom()) || !device.intersects(deviceCanvas)) {
        canvas.restore();
        return;
    }
    painter.setWorldTransform(transform, true);

    if (state.has(P::revealLocal)) {
        const double r = clampDouble(state.valueOf(P::revealLocal, 1.0), 0.0, 1.0);
        const double left = -w / 2.0 - 0.08 * fs;
        QPainterPath clip;
        clip.addRect(QRectF(QPointF(left, -0.8 * fs), QPointF(left + (w + 0.16 * fs) * r, 0.8 * fs)));
        clipAntialiased(painter, clip);
    }

    const double saturation = std::max(state.valueOf(P::saturation, 1.0), 0.0);
    const double hue = state.valueOf(P::hueShiftDeg, 0.0);
    const bool filtered = blur > 0.001 || saturation != 1.0 || hue != 0.0;
    const bool layer = filtered || (a < 0.999 && !singleSolidPass(frame, state));

    QString text = unit.text;
    const double z = clampDouble(state.valueOf(P::scramble, 0.0), 0.0, 1.0);
    if (z > 0.0) {
        const double n = std::floor(frame.framePhase.clipMs / 55.0);
        const double x = std::sin((unit.glyphIndex * 3.77 + n * 0.913) * 127.1) * 43758.5453;
        if (x - std::floor(x) < z) {
            text = scrambleGlyph(frame.scrambleSet, unit.glyphIndex, frame.framePhase.clipMs);
        }
    }

    // A glow neither clipped nor recoloured with its glyph is blurred with the glows it shares all
    // that with; the unit's opacity applies to its group, and the unit's blur widens its sigma.
    const bool clipped =
        state.has(P::reveal) || state.has(P::revealY) || state.has(P::iris) || state.has(P::revealLocal);
    if (walk == UnitPasses::glow && saturation == 1.0 && hue == 0.0 && !clipped) {
        paintAnimatedGlyph(canvas, frame, text, unit, state, 1.0, walk, a < 0.999 ? a : 1.0, blur > 0.001 ? blur : 0.0);
        canvas.restore();
        return;
    }

    if (layer) {
        LayerPaint paint;
        paint.opacity = a;
        if (blur > 0.001) {
            paint.blurSigmaX = blur;
            paint.blurSigmaY = blur;
        }
        if (saturation != 1.0 || hue != 0.0) {
            paint.colorFilter = ColorFilter::colorMatrix(hueSaturationMatrix(hue, saturation));
        }
        // The unit's layer, cut to what its passes can reach: the picture is the
        // same, the image smaller.
        // Without the passes that draw beside the glyph (trail, chromatic copies, the accent
        // plate), the glyph's own ink plus the shadow and glow reach is all it can cover.
        const bool besideGlyph = state.valueOf(P::trailStrength, 0.0) > 0.01 ||
                                 state.valueOf(P::chromaticSplitEm, 0.0) * fs > 0.01 ||
                                 state.valueOf(P::backgroundAccentMix, 0.0) > 0.001;
        QRectF reached = passes;
        if (!besideGlyph) {
            const double grow = reach + 2.0;
            reached = glyphInk(glyphFor(frame, unit, text)).adjusted(-grow, -grow, grow, grow).intersected(passes);
        }
        const QRectF bounds = QRectF(-(w + 4.0 * fs) / 2.0, -2.5 * fs, w + 4.0 * fs, 5.0 * fs).intersected(reached);
        if (walk == UnitPasses::glyph && !paint.colorFilter && frame.solidBlurredLayers) {
            if (const auto passes = solidGlyphPasses(frame, unit, state)) {
                // Where the glyph is filled as an outline, its coverage drawn once stands for every
                // pass; where Qt's own glyph images draw it, a translucent pass covers otherwise than
                // an opaque one, so the passes are drawn as they are (a tint among them would need
                // the coverage alone: such a unit keeps the canvas layer).
                const CanvasTextLayout& glyph = glyphFor(frame, unit, text);
                // The last part of a blurred entrance blurs by a fraction of a pixel: its layer is
                // the letter's own coverage, at its passes and opacity, without the blur's cost.
                const QTransform toDevice = painter.deviceTransform();
                const double widest = std::max(std::hypot(toDevice.m11(), toDevice.m12()),
                                               std::hypot(toDevice.m21(), toDevice.m22()));
                const bool unseen = frame.unseenBlursLeftOut && paint.blurSigmaX * widest < kUnseenBlurSigma &&
                                    paint.blurSigmaY * widest < kUnseenBlurSigma;
                const double sigmaX = unseen ? 0.0 : paint.blurSigmaX;
                const double sigmaY = unseen ? 0.0 : paint.blurSigmaY;
                bool drawn = false;
                const auto drawCoverage = [&](Canvas& inner) { paintSolid(inner, glyph, 0xFF000000u); };
                if (glyph.drawsCoverageFill(painter, glyphTopLeft(glyph))) {
                    // Its coverage straight from the outline the fill would draw.
                    drawn = drawSolidBlurredOutline(canvas, bounds, sigmaX, sigmaY, a, *passes,
                                                    glyph.outlinePath(glyphTopLeft(glyph)), drawCoverage);
                } else if (glyph.drawsOutlines(painter)) {
                    drawn = drawSolidBlurredLayer(canvas, bounds, sigmaX, sigmaY, a, *passes, drawCoverage);
                } else if (!passes->tint) {
                    drawn = drawSolidBlurredLayer(
                        canvas, bounds, sigmaX, sigmaY, a, CoveragePasses{passes->rgb, {1.0}, {}},
                        [&](Canvas& inner) { paintAnimatedGlyph(inner, frame, text, unit, state, 1.0, walk); });
                }
                if (drawn) {
                    canvas.restore();
                    return;
                }
            }
        }
        drawThroughLayer(canvas, bounds, paint,
                         [&](Canvas& inner) { paintAnimatedGlyph(inner, frame, text, unit, state, 1.0, walk); });
    } else {
        paintAnimatedGlyph(canvas, frame, text, unit, state, a < 0.999 ? a : 1.0, walk);
    }
    canvas.restore();
}

}  // namespace

TextAiRenderCaches::TextAiRenderCaches() : owner_(std::this_thread::get_id()) {}

std::shared_ptr<const TextAiCompiledAnimation> CompiledAiAnimations::compiledFor(const TextAiAnim::Ptr& anim) {
    if (auto* found = byAnim_.find(anim)) {
        return *found;
    }
    auto compiled = std::make_shared<const TextAiCompiledAnimation>(TextAiCompiledAnimation::compile(anim));
    byAnim_.insertOrAssign(anim, compiled);
    return compiled;
}

double animatedTextFontSize(double fontSizeFrac, double referenceHeight) {
    const double asked = fontSizeFrac * referenceHeight;
    return asked >= 4.0 ? std::min(asked, TextOverlayPainter::kMaxFontSizePx) : 4.0;
}

QString scrambleGlyph(std::string_view name, int glyphIndex, double clipMs) {
    for (const ScrambleCharset& charset : scrambleCharsets) {
        if (charset.name != name) {
            continue;
        }
        const double x = std::sin((glyphIndex * 7.13 + std::floor(clipMs / 55.0) * 1.71) * 127.1) * 43758.5453;
        const double r = std::isfinite(x) ? x - std::floor(x) : 0.0;
        const auto count = static_cast<int64_t>(charset.characters.size());
        const int64_t j = (static_cast<int64_t>(std::floor(r * static_cast<double>(count))) % count + count) % count;
        const char32_t code = charset.characters[static_cast<std::size_t>(j)];
        return QString::fromUcs4(&code, 1);
    }
    return QString();
}

std::array<float, 20> hueSaturationMatrix(double hueDeg, double saturation) {
    const double cosH = std::cos(hueDeg * kDegrees);
    const double sinH = std::sin(hueDeg * kDegrees);
    const double hueMatrix[3][3] = {
        {0.213 + cosH * 0.787 - sinH * 0.213, 0.715 - cosH * 0.715 - sinH * 0.715, 0.072 - cosH * 0.072 + sinH * 0.928},
        {0.213 - cosH * 0.213 + sinH * 0.143, 0.715 + cosH * 0.285 + sinH * 0.140, 0.072 - cosH * 0.072 - sinH * 0.283},
        {0.213 - cosH * 0.213 - sinH * 0.787, 0.715 - cosH * 0.715 + sinH * 0.715,
         0.072 + cosH * 0.928 + sinH * 0.072}};
    const double s = saturation;
    const double saturateMatrix[3][3] = {{0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s},
                                         {0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s},
                                         {0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s}};
    std::array<float, 20> matrix{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += saturateMatrix[row][k] * hueMatrix[k][column];
            }
            matrix[static_cast<std::size_t>(row * 5 + column)] = static_cast<float>(sum);
        }
    }
    matrix[18] = 1.0f;
    return matrix;
}

namespace {

// Where and how strongly the text's background shows at a frame.
struct TextBackgroundPlacement {
    double opacity = 0.0;
    double translateXEm = 0.0;
    double translateYEm = 0.0;
};

TextBackgroundPlacement backgroundPlacementOf(
    const std::vector<std::pair<const AiGlyphUnit*, TextAiUnitState>>& states) {
    TextBackgroundPlacement placement;
    double weight = 0.0;
    for (const auto& [unit, state] : states) {
        const double a = clampDouble(state.valueOf(P::opacity, 1.0), 0.0, 1.0);
        placement.opacity = std::max(placement.opacity, a);
        weight += a;
        placement.translateXEm += a * state.valueOf(P::translateXEm, 0.0);
        placement.translateYEm += a * state.valueOf(P::translateYEm, 0.0);
    }
    if (weight > 0.0) {
        placement.translateXEm /= weight;
        placement.translateYEm /= weight;
    }
    if (!std::isfinite(placement.translateXEm) || !std::isfinite(placement.translateYEm)) {
        placement.translateXEm = 0.0;
        placement.translateYEm = 0.0;
    }
    return placement;
}

}  // namespace

void paintAnimatedText(Canvas& canvas, const QSizeF& size, const TextOverlayData& data, const TextClipTiming& timing,
                       double referenceHeight, TextAiRenderCaches& caches) {
    const TextAiAnim::Ptr& anim = data.aiAnim();
    if (!anim || !data.style()) {
        return;
    }
    const TextOverlayStyle& style = *data.style();
    const double fs = animatedTextFontSize(style.fontSizeFrac(), referenceHeight);
    const bool swap = anim->in().preset() == std::optional<std::string>("wordSwapPopIn");
    const auto layout = caches.aiLayoutCache.layoutFor(data.content(), style, size, anim->layout(), swap, fs);
    const auto compiled = caches.compiledAiAnimations.compiledFor(anim);
    const TextAiUnitCounts counts{layout->glyphCount, layout->wordCount, layout->lineCount};
    const TextAiFramePhase framePhase = framePhaseAt(*anim, timing, counts);
    const TextAiLayoutMetrics metrics{layout->width / fs};

    const TextAiUnitState block = blockStateAt(*compiled, framePhase);

    // Every unit is drawn, however long the title; the cost grows with the units,
    // one by one.
    std::vector<std::pair<const AiGlyphUnit*, TextAiUnitState>> states;
    states.reserve(layout->units.size());
    int g = 0;
    for (const AiGlyphUnit& unit : layout->units) {
        if (unit.isSpace) {
            continue;
        }
        states.emplace_back(&unit, unitStateAt(*compiled, layout->glyphCount, g, framePhase, metrics, layout->lineCount,
                                               unit.lineIndex, layout->wordCount, unit.wordIndex));
        ++g;
    }

    // The background belongs to the text it sits behind: before an entrance by characters or
    // words has shown a unit, and once an exit has taken the last one away, there is no plate
    // without its words. It shows at the opacity of the most visible unit and moves with the
    // visible units' mean offset, so a block animation (all units alike) moves and fades it
    // exactly as its text.
    const TextBackgroundPlacement placement = backgroundPlacementOf(states);
    if (style.background() && placement.opacity > 0.004) {
        canvas.save();
        canvas.painter().translate(placement.translateXEm * fs, placement.translateYEm * fs);
        paintTextBackground(canvas, size, *layout, *style.background(), style.accentColor(), placement.opacity, fs,
                            clampDouble(block.valueOf(P::backgroundAccentMix, 0.0), 0.0, 1.0));
        canvas.restore();
    }

    FrameContext frame{style,
                       *layout,
                       *anim,
                       framePhase,
                       fs,
                       QRectF(QPointF(0.0, 0.0), size),
                       std::max(1.0, std::hypot(size.width(), size.height())),
                       normalizeGlyphCharset(anim->scrambleSet()),
                       {},
                       caches.glowSprites,
                       {},
                       caches.solidBlurredLayers,
                       caches.glowsApart,
                       caches.unseenBlursLeftOut};
    canvas.save();
    canvas.painter().setRenderHint(QPainter::Antialiasing);
    // The glows under every glyph: a glyph's glow painted after its neighbour would tint that
    // neighbour's edge.
    for (const auto& [unit, state] : states) {
        paintAnimatedUnit(canvas, frame, *unit, state, UnitPasses::glow);
    }
    paintSharedGlows(canvas, frame);
    for (const auto& [unit, state] : states) {
        paintAnimatedUnit(canvas, frame, *unit, state, UnitPasses::glyph);
    }
    canvas.restore();

    paintTextAiTools(canvas, size, *layout, *compiled, fs, framePhase, style.accentColor());
    paintTextAiParticles(canvas, size, *layout, *compiled, fs, framePhase, timing,
                         textAiFrameRendererArgb(style.fillColor()), &caches.particleGlyphSprites);
}

void TextAiFrameRenderer::paintAnimatedText(Canvas& canvas, const QSizeF& size,
                                            const TextOverlayPainter& painter) const {
    if (!painter.data()) {
        return;
    }
    orvelle::paintAnimatedText(canvas, size, *painter.data(), painter.timing(), painter.referenceHeight(), caches());
}

TextAiRenderCaches& TextAiFrameRenderer::caches() const {
    if (caches_.ownedByCurrentThread()) {
        return caches_;
    }
    thread_local TextAiRenderCaches threadCaches;
    return threadCaches;
}

std::shared_ptr<const TextAiFrameRenderer> TextAiFrameRenderer::forCurrentThread() {
    thread_local const auto renderer = std::make_shared<const TextAiFrameRenderer>();
    return renderer;
}

}  // namespace orvelle
