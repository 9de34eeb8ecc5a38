#include "text/paint/text_glow_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QPaintDevice>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"

namespace orvelle {

namespace {

// A glow narrower than this shows a shift of under a pixel; wider ones are placed to the pixel.
constexpr double kGlowSpriteFinePlacementSigma = 2.0;

std::size_t spriteBytes(const GlowSprite& sprite) {
    return static_cast<std::size_t>(sprite.image.sizeInBytes());
}

}  // namespace

void TextGlowSprites::paint(QPainter& painter, const Request& request,
                            const std::function<void(QPainter&)>& drawCoverage) {
    const QTransform device = painter.deviceTransform();
    const double steps = request.sigma < kGlowSpriteFinePlacementSigma ? 4.0 : 1.0;
    const double anchorX = std::floor(device.dx() * steps) / steps;
    const double anchorY = std::floor(device.dy() * steps) / steps;
    const QPoint pixel(static_cast<int>(std::floor(anchorX)), static_cast<int>(std::floor(anchorY)));
    const QTransform linear(device.m11(), device.m12(), device.m21(), device.m22(), anchorX - pixel.x(),
                            anchorY - pixel.y());

    char numbers[320];
    std::snprintf(numbers, sizeof numbers, "%.3f|%d|%d|%.4f|%.4f|%.4f|%.4f|%.3f|%.3f|%.3f|%08x|%d|%.3f|%.3f|%.3f|%.3f|",
                  request.style.fontSize, request.style.fontWeight, request.style.italic ? 1 : 0, linear.m11(),
                  linear.m12(), linear.m21(), linear.m22(), linear.dx(), linear.dy(), request.sigma,
                  static_cast<unsigned>(request.color), request.passes, request.box.x(), request.box.y(),
                  request.box.width(), request.box.height());
    std::string key = numbers;
    key += request.style.family.toStdString();
    key += '|';
    key += std::to_string(request.style.letterSpacing.value_or(0.0));
    key += '|';
    key += request.text.toStdString();
    // A glow reaching past what the painter's device shows is made only where it shows, so that
    // sprite belongs to its place.
    const QRect visible = QRect(0, 0, painter.device()->width(), painter.device()->height()).translated(-pixel);
    const QRectF mapped = linear.mapRect(request.box);
    const int margin = blurMarginForSigma(request.sigma) + 1;
    if (!QRectF(visible).contains(mapped.adjusted(-margin, -margin, margin, margin))) {
        key += "|at " + std::to_string(pixel.x()) + "," + std::to_string(pixel.y());
    }

    const GlowSprite* sprite = &keep(key, [&] {
        return makeGlowSprite(mapped, request.sigma, request.color, request.passes, visible, [&](QPainter& coverage) {
            coverage.setWorldTransform(linear, true);
            drawCoverage(coverage);
        });
    });
    drawGlowSprite(painter, pixel, *sprite);
}

void TextGlowSprites::paintKept(QPainter& painter, const std::string& key, const std::function<GlowSprite()>& make) {
    // Kept from its second sight on: a glow that changes every frame (a breathing one) would only
    // push the kept ones out, and a large image kept per frame costs more to place than to make.
    const std::size_t hash = std::hash<std::string>{}(key);
    if (index_.find(key) == index_.end() && std::find(seen_.begin(), seen_.end(), hash) == seen_.end()) {
        seen_.push_back(hash);
        if (seen_.size() > kSeenKeys) {
            seen_.pop_front();
        }
        drawGlowSprite(painter, QPoint(0, 0), make());
        return;
    }
    drawGlowSprite(painter, QPoint(0, 0), keep(key, make));
}

const GlowSprite& TextGlowSprites::keep(const std::string& key, const std::function<GlowSprite()>& make) {
    if (auto found = index_.find(key); found != index_.end()) {
        sprites_.splice(sprites_.begin(), sprites_, found->second);
        return sprites_.front().second;
    }
    GlowSprite made = make();
    bytes_ += spriteBytes(made);
    sprites_.emplace_front(key, std::move(made));
    index_[key] = sprites_.begin();
    // The newest is never dropped: it is the one about to be drawn.
    while (bytes_ > kMaxBytes && sprites_.size() > 1) {
        bytes_ -= spriteBytes(sprites_.back().second);
        index_.erase(sprites_.back().first);
        sprites_.pop_back();
    }
    return sprites_.front().second;
}

TextGlowSprites& overlayGlowSpritesOfThisThread() {
    thread_local TextGlowSprites sprites;
    return sprites;
}

void drawTextWithKeptShadows(Canvas& canvas, const CanvasTextLayout& layout, const QPointF& origin,
                             const std::vector<TextShadow>& shadows) {
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y())) {
        return;
    }
    QPainter& painter = canvas.painter();
    const double deviceScale = std::sqrt(std::fabs(painter.deviceTransform().determinant()));
    // Glyphs may reach a little past their line boxes (italics, swashes).
    const double slack = layout.style().fontSize * 0.5;
    const double textAlpha = qAlpha(layout.style().color) / 255.0;
    for (const TextShadow& shadow : shadows) {
        if (!std::isfinite(shadow.offset.x()) || !std::isfinite(shadow.offset.y())) {
            continue;
        }
        TextGlowSprites::Request request;
        request.text = layout.displayedText();
        request.style = layout.style();
        request.box = QRectF(0, 0, layout.width(), layout.height()).adjusted(-slack, -slack, slack, slack);
        request.sigma = blurRadiusToSigma(shadow.blurRadius) * deviceScale;
        request.color = colorWithOpacity(shadow.color, qAlpha(shadow.color) / 255.0 * textAlpha);
        painter.save();
        painter.translate(origin + shadow.offset);
        overlayGlowSpritesOfThisThread().paint(
            painter, request, [&layout](QPainter& coverage) { layout.draw(coverage, QPointF(), 0xFF000000u); });
        painter.restore();
    }
    layout.draw(painter, origin);
}

}  // namespace orvelle
