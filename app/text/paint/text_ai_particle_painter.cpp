/*
 * Draws the particles of an animated text frame: it asks textAiParticleVisuals for the frame's
 * particles and paints them in list order, choosing a shape for each by comparing its kind string.
 * Most shapes are plain fills and strokes sized from the particle's size. Streaks and arcs go
 * through a blurred layer, and characters come from a sprite cache when one is given and the size
 * allows it. That cache is the only state kept from one particle to the next. Blur and glyph sizes
 * are capped by a limit the frame function takes from the canvas diagonal.
 */
#include "text/paint/text_ai_particle_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QPen>
#include <QRadialGradient>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_text_layout.h"
#include "text/paint/overlay_font_text_style.h"

namespace orvelle {
namespace {

QPen textAiParticleRoundPen(const QColor& color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Flat caps end exactly at the given points, so rain, tails and speed lines keep their computed
// length, where a round cap would add half the width at each end.
QPen buttPen(const QColor& color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The fill and stroke helpers each set both pen and brush, because a branch may mix them on one
// painter and would otherwise inherit the outline or fill of its previous step.
void textAiParticleFillPath(QPainter& painter, const QPainterPath& path, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(path);
}

void textAiParticleFillCircle(QPainter& painter, const QPointF& center, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, radius, radius);
}

void strokeLine(QPainter& painter, const QPointF& from, const QPointF& to, const QPen& pen) {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(from, to);
}

void strokePath(QPainter& painter, const QPainterPath& path, const QPen& pen) {
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// A stroke seen through a Gaussian blur (and a blend), in a layer cut to its reach.
void strokeBlurred(Canvas& canvas, const QPainterPath& path, const QPen& pen, double sigma,
                   QPainter::CompositionMode blend) {
    // A round stroke reaches half its width past the path, so the whole width leaves slack before
    // the blur margin is added. With a pen of 6 and a margin of 30, the layer extends 36 pixels
    // beyond the path on each side. This also gives area to a level streak, whose own bounding box
    // is flat.
    const double reach = pen.widthF() + blurMarginForSigma(sigma);
    LayerPaint paint;
    paint.blendMode = blend;
    paint.blurSigmaX = sigma;
    paint.blurSigmaY = sigma;
    // A wide blur (an ember's or arc's at a large font size) is made at the reduced size.
    drawThroughLayer(canvas, path.boundingRect().adjusted(-reach, -reach, reach, reach), paint, [&](Canvas& layer) {
        QPainter& painter = layer.painter();
        painter.setRenderHint(QPainter::Antialiasing);
        strokePath(painter, path, pen);
    });
}

// Shared by the sprite and the direct route, so a glyph keeps the same font and weight whichever
// way it is drawn. Converting from UCS-4 lets a code above U+FFFF become a surrogate pair.
CanvasTextLayout glyphLayout(char32_t code, ArgbColor color, double size) {
    return CanvasTextLayout(QString::fromUcs4(&code, 1),
                            overlayFontTextStyle(QStringLiteral("jetbrainsMono"), color, 500, false, size));
}

void textAiParticlePaintGlyph(Canvas& canvas, const TextAiParticleVisual& visual, ArgbColor color, double blurLimit,
                              ParticleGlyphSprites* sprites) {
    const char32_t code = visual.glyph.value_or(U'\u2022');
    const double s = std::min(visual.size, blurLimit);
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(s > 0.0)) {
        return;
    }
    if (sprites && s <= ParticleGlyphSprites::kMaxSpriteSize) {
        // The sprite is requested in the opaque form of the colour, so particles that differ only
        // in alpha share one image. The alpha returns as painter opacity below: 128 multiplies the
        // current opacity by about 0.5.
        const auto& sprite = sprites->spriteFor(code, color | 0xFF000000u, s);
        if (sprite.image.isNull()) {
            return;
        }
        // At most 1 for sizes of 1 and above, as the sprite is drawn at the next step up: a glyph
        // of 20 uses a sprite of about 22.6 and k is about 0.88. Scaling glyphCenter by the same k
        // puts the glyph's centre, not the image's corner, on the particle's position.
        const double k = s / sprite.size;
        QPainter& painter = canvas.painter();
        painter.save();
        painter.setOpacity(painter.opacity() * static_cast<double>(color >> 24) / 255.0);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(visual.position - sprite.glyphCenter * k,
                                 QSizeF(sprite.image.width() * k, sprite.image.height() * k)),
                          sprite.image);
        painter.restore();
        return;
    }
    // Without a cache, or above its size limit, the text is laid out and blurred on each call, and
    // the colour itself carries the alpha for both glyph and shadow.
    const CanvasTextLayout layout = glyphLayout(code, color, s);
    const QPointF topLeft(visual.position.x() - layout.width() / 2.0, visual.position.y() - layout.height() / 2.0);
    drawTextWithShadows(canvas, layout, topLeft, {TextShadow{color, QPointF(), s * 0.5}});
}

}  // namespace

// Returns a reference into the list, which stays valid until a later call evicts that sprite, so
// use it before asking for many others. Example: size 20 has log2 of about 4.32, times 4 is 17.3,
// rounded up to step 18, which gives a sprite size of 2^4.5, about 22.6. Sizes below 1 share step
// 0.
const ParticleGlyphSprites::Sprite& ParticleGlyphSprites::spriteFor(char32_t code, ArgbColor opaqueColor, double size) {
    // Quarter-octave steps, rounded up, so a sprite is only ever scaled down.
    const int step = static_cast<int>(std::ceil(std::log2(std::max(size, 1.0)) * 4.0));
    const Key key{code, opaqueColor, step};
    if (const auto found = index_.find(key); found != index_.end()) {
        // Splicing moves the entry to the front without invalidating its iterator, so the index
        // needs no update.
        sprites_.splice(sprites_.begin(), sprites_, found->second);
        return found->second->second;
    }
    Sprite sprite;
    sprite.size = std::exp2(step / 4.0);
    const CanvasTextLayout layout = glyphLayout(code, opaqueColor, sprite.size);
    const double blur = sprite.size * 0.5;
    // Room on every side for the shadow's blur, plus one pixel; a smaller margin would cut the
    // glow off at the image's edge.
    const int margin = blurMarginForSigma(blurRadiusToSigma(blur)) + 1;
    const int width = static_cast<int>(std::ceil(layout.width())) + 2 * margin;
    const int height = static_cast<int>(std::ceil(layout.height())) + 2 * margin;
    if (width > 0 && height > 0) {
        sprite.image = makeCanvasImage(width, height);
        QPainter painter(&sprite.image);
        painter.setRenderHint(QPainter::Antialiasing);
        Canvas canvas(painter);
        drawTextWithShadows(canvas, layout, QPointF(margin, margin), {TextShadow{opaqueColor, QPointF(), blur}});
    }
    // Taken from the layout's unrounded size, since the image's width and height were rounded up
    // and half of them could be off by a fraction of a pixel.
    sprite.glyphCenter = QPointF(margin + layout.width() / 2.0, margin + layout.height() / 2.0);
    sprites_.emplace_front(key, std::move(sprite));
    index_[key] = sprites_.begin();
    // The new entry is already at the front, so the one dropped from the back is never the sprite
    // being returned. The index entry must go first, while the back key can still be read.
    if (sprites_.size() > kMaxSprites) {
        index_.erase(sprites_.back().first);
        sprites_.pop_back();
    }
    return sprites_.front().second;
}

QPainterPath particleStarPath(const QPointF& center, double radius) {
    QPainterPath path;
    for (int k = 0; k < 10; ++k) {
        // Steps of 36 degrees starting straight up, as y grows downwards. With radius 10 about the
        // origin, k = 0 gives (0, -10) and k = 1 gives the inner point (2.47, -3.40).
        const double angle = k * std::numbers::pi / 5.0 - std::numbers::pi / 2.0;
        const double r = k % 2 == 0 ? radius : 0.42 * radius;
        const QPointF point(center.x() + std::cos(angle) * r, center.y() + std::sin(angle) * r);
        if (k == 0) {
            path.moveTo(point);
        } else {
            path.lineTo(point);
        }
    }
    path.closeSubpath();
    return path;
}

QPainterPath particleHeartPath(const QPointF& center, double size) {
    const double x = center.x();
    const double y = center.y();
    const double s = size;
    QPainterPath path;
    // Runs from the bottom tip up the left side to the notch at y - 0.25 s, then back down the
    // mirrored right side. The curves don't reach their control points, so the heart spans about
    // 0.95 s either side of the centre.
    path.moveTo(x, y + s);
    path.cubicTo(x - 1.5 * s, y, x - s, y - s, x, y - 0.25 * s);
    path.cubicTo(x + s, y - s, x + 1.5 * s, y, x, y + s);
    path.closeSubpath();
    return path;
}

void paintTextAiParticle(Canvas& canvas, const TextAiParticleVisual& visual, double fontSize, double blurLimit,
                         ParticleGlyphSprites* sprites) {
    const double x = visual.position.x();
    const double y = visual.position.y();
    const double s = visual.size;
    const double m = fontSize;
    // A non-finite position or size drops the particle before any geometry is built from it.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s)) {
        return;
    }
    const ArgbColor argb = colorWithOpacity(visual.color, visual.alpha);
    const QColor color = toQColor(argb);
    const std::string_view kind = visual.kind;
    // Handled before the save below because the glyph route looks after its own painter state.
    if (kind == "glyph") {
        textAiParticlePaintGlyph(canvas, visual, argb, blurLimit, sprites);
        return;
    }
    canvas.save();
    QPainter& painter = canvas.painter();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF at(x, y);
    if (kind == "fire" || kind == "smoke") {
        // The floor keeps the gradient's radius positive for tiny particles. Fire is added to what
        // lies beneath, so overlapping flames brighten, while smoke is blended normally.
        const double r = std::max(s, 0.5);
        QColor clear = color;
        clear.setAlpha(0);
        QRadialGradient gradient(at, r);
        gradient.setColorAt(0.0, color);
        gradient.setColorAt(1.0, clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        if (kind == "fire") {
            painter.setCompositionMode(QPainter::CompositionMode_Plus);
            painter.drawEllipse(at, r, 1.9 * r);
        } else {
            painter.drawEllipse(at, r, r);
        }
    } else if (kind == "ember" || kind == "weld") {
        QPainterPath line(at);
        line.lineTo(visual.trail.value_or(at));
        // Here the particle's size is the stroke width, and the blur follows the font size: at 100
        // pixels an ember's sigma is 10 and an arc's is 16, unless blurLimit is lower.
        strokeBlurred(canvas, line, textAiParticleRoundPen(color, s), std::min(0.1 * m, blurLimit),
                      QPainter::CompositionMode_Plus);
    } else if (kind == "rain") {
        strokeLine(painter, at, visual.trail.value_or(at), buttPen(color, 0.02 * m));
    } else if (kind == "bubble") {
        painter.setPen(buttPen(color, 0.024 * m));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, s, s);
    } else if (kind == "arc") {
        // A line needs two points; an arc with fewer draws nothing.
        if (visual.points.size() >= 2) {
            QPainterPath polyline(visual.points.front());
            for (std::size_t i = 1; i < visual.points.size(); ++i) {
                polyline.lineTo(visual.points[i]);
            }
            strokeBlurred(canvas, polyline, textAiParticleRoundPen(color, s), std::min(0.16 * m, blurLimit),
                          QPainter::CompositionMode_SourceOver);
        }
    } else if (kind == "heartFloat" || kind == "heartBurst" || kind == "heartOrbit" || kind == "heartTrail") {
        textAiParticleFillPath(painter, particleHeartPath(at, s), color);
    } else if (kind == "starBurst" || kind == "starOrbit" || kind == "shootingStar") {
        textAiParticleFillPath(painter, particleStarPath(at, s), color);
        if (kind == "shootingStar") {
            strokeLine(painter, at, QPointF(x - 5 * s, y - 2 * s), buttPen(color, std::max(1.0, 0.35 * s)));
        }
    } else if (kind == "musicNotesFloat") {
        // The stem stands inside the head's edge so the two join: with s = 20 the head's radius is
        // 8.4 and the stem rises 34 pixels at x + 7.
        textAiParticleFillCircle(painter, at, 0.42 * s, color);
        strokeLine(painter, QPointF(x + 0.35 * s, y), QPointF(x + 0.35 * s, y - 1.7 * s),
                   buttPen(color, std::max(1.0, 0.22 * s)));
    } else if (kind == "arrowPulse") {
        QPainterPath triangle(QPointF(x - s, y - 0.55 * s));
        triangle.lineTo(x + s, y);
        triangle.lineTo(x - s, y + 0.55 * s);
        triangle.closeSubpath();
        textAiParticleFillPath(painter, triangle, color);
    } else if (kind == "checkBurst") {
        QPainterPath check(QPointF(x - s, y));
        check.lineTo(x - 0.2 * s, y + s);
        check.lineTo(x + s, y - s);
        strokePath(painter, check, textAiParticleRoundPen(color, std::max(1.0, 0.28 * s)));
    } else if (kind == "questionFloat") {
        // The hook stops short of the dot to leave a gap. With s = 20 its rounded end reaches y +
        // 11.8 and the dot starts at y + 15.2.
        QPainterPath hook(QPointF(x - 0.55 * s, y - 0.55 * s));
        hook.quadTo(x, y - 1.25 * s, x + 0.55 * s, y - 0.55 * s);
        hook.quadTo(x + 0.5 * s, y, x, y + 0.18 * s);
        hook.lineTo(x, y + 0.45 * s);
        strokePath(painter, hook, textAiParticleRoundPen(color, std::max(1.0, 0.28 * s)));
        textAiParticleFillCircle(painter, QPointF(x, y + 0.92 * s), 0.16 * s, color);
    } else if (kind == "exclamationBurst") {
        strokeLine(painter, QPointF(x, y - s), QPointF(x, y + 0.35 * s),
                   textAiParticleRoundPen(color, std::max(1.0, 0.35 * s)));
        textAiParticleFillCircle(painter, QPointF(x, y + 0.9 * s), 0.18 * s, color);
    } else if (kind == "likeBurst") {
        QPainterPath thumb(QPointF(x - s, y + 0.75 * s));
        thumb.lineTo(x - s, y - 0.25 * s);
        thumb.lineTo(x - 0.25 * s, y - 0.25 * s);
        thumb.lineTo(x, y - s);
        thumb.quadTo(x + 0.45 * s, y - 1.1 * s, x + 0.35 * s, y - 0.25 * s);
        thumb.lineTo(x + s, y - 0.25 * s);
        thumb.lineTo(x + 0.72 * s, y + 0.75 * s);
        thumb.closeSubpath();
        textAiParticleFillPath(painter, thumb, color);
    } else if (kind == "emojiReactionFloat") {
        painter.setPen(buttPen(color, std::max(1.0, 0.16 * s)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, s, s);
        textAiParticleFillCircle(painter, QPointF(x - 0.35 * s, y - 0.2 * s), 0.1 * s, color);
        textAiParticleFillCircle(painter, QPointF(x + 0.35 * s, y - 0.2 * s), 0.1 * s, color);
        QPainterPath smile(QPointF(x - 0.45 * s, y + 0.25 * s));
        smile.quadTo(x, y + 0.72 * s, x + 0.45 * s, y + 0.25 * s);
        strokePath(painter, smile, textAiParticleRoundPen(color, std::max(1.0, 0.14 * s)));
    } else if (kind == "speedLines" || kind == "planeTrail") {
        strokeLine(painter, at, QPointF(x - 10 * s, y), buttPen(color, std::max(1.0, s)));
    } else if (kind == "locationPinPulse") {
        painter.setPen(buttPen(color, std::max(1.0, 0.22 * s)));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(at, s, s);
        textAiParticleFillCircle(painter, at, 0.25 * s, color);
    } else if (kind == "routeDots") {
        textAiParticleFillCircle(painter, at, std::max(1.0, 0.42 * s), color);
    } else {
        // An unrecognised kind still shows, as a plain disc of at least half a pixel radius.
        textAiParticleFillCircle(painter, at, std::max(0.5, s), color);
    }
    canvas.restore();
}

void paintTextAiParticles(Canvas& canvas, const QSizeF& canvasSize, const AiTextLayout& layout,
                          const TextAiCompiledAnimation& compiled, double fontSize, const TextAiFramePhase& framePhase,
                          const TextClipTiming& timing, ArgbColor fillColor, ParticleGlyphSprites* sprites) {
    if (!compiled.anim || compiled.anim->particles().empty()) {
        return;
    }
    const double clipMs = framePhase.clipMs;
    // Binds the compiled animation, layout and clip time, so the particle model can ask where the
    // front is from phase and progress alone.
    const TextAiFrontFunction front = [&](TextAiRenderPhase phase, double progress, double msIntoPhase) {
        return frontPosition(compiled, layout, phase, progress, msIntoPhase, clipMs);
    };
    const TextAiUnitCounts counts{layout.glyphCount, layout.wordCount, layout.lineCount};
    const auto visuals =
        textAiParticleVisuals(compiled, layout.bounds, canvasSize, fillColor, front, timing, fontSize, counts);
    // The canvas diagonal, about 2203 for 1920 × 1080, bounds blur and glyph sizes so that a huge
    // font cannot demand ever larger layers.
    const double blurLimit = std::hypot(canvasSize.width(), canvasSize.height());
    for (const TextAiParticleVisual& visual : visuals) {
        paintTextAiParticle(canvas, visual, fontSize, blurLimit, sprites);
    }
}

}  // namespace orvelle
