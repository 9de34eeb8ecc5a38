#include "text/paint/text_glow_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include <QGlyphRun>
#include <QPaintDevice>
#include <QRawFont>

#include "canvas/paint/canvas.h"
#include "canvas/paint/canvas_filters.h"
#include "canvas/paint/glyph_raster_cache.h"
#include "core/byte_key.h"

namespace orvelle {

namespace {

// A glow narrower than this shows a shift of under a pixel; wider ones are placed to the pixel.
constexpr double kGlowSpriteFinePlacementSigma = 2.0;

// `value` rounded to a multiple of 1 / `scale`; a value past what a whole number holds (or not
// finite) by its own bits, set apart by a byte.
void appendRounded(std::string& key, double value, double scale) {
    const double scaled = std::round(value * scale);
    if (std::fabs(scaled) < 9.0e18) {
        key += '\0';
        appendKeyBits(key, static_cast<long long>(scaled));
    } else {
        key += '\1';
        appendKeyBits(key, value);
    }
}

// A text's UTF-16 units after its length: texts of any content never run into the next field.
void appendText(std::string& key, const QString& text) {
    appendKeyBits(key, static_cast<long long>(text.size()));
    key.append(reinterpret_cast<const char*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

// A sprite made in the canvas format, turned into the one its painter's device keeps images in:
// the same premultiplied pixels, which the raster engine then blends as they are instead of
// converting every span at every frame (the export draws on premultiplied ARGB32).
GlowSprite inFormat(GlowSprite sprite, QImage::Format format) {
    if (!sprite.image.isNull() && sprite.image.format() != format) {
        sprite.image.convertTo(format);
    }
    return sprite;
}

std::size_t spriteBytes(const GlowSprite& sprite) {
    return static_cast<std::size_t>(sprite.image.sizeInBytes());
}

}  // namespace

TextGlowSprites::Placement TextGlowSprites::placementOf(QPainter& painter, const Request& request) {
    const QTransform device = painter.deviceTransform();
    const double steps = request.sigma < kGlowSpriteFinePlacementSigma ? 4.0 : 1.0;
    const double anchorX = std::floor(device.dx() * steps) / steps;
    const double anchorY = std::floor(device.dy() * steps) / steps;
    Placement placement;
    placement.pixel = QPoint(static_cast<int>(std::floor(anchorX)), static_cast<int>(std::floor(anchorY)));
    placement.linear = QTransform(device.m11(), device.m12(), device.m21(), device.m22(), anchorX - placement.pixel.x(),
                                  anchorY - placement.pixel.y());
    const QTransform& linear = placement.linear;

    // The key holds each number to the places it was once printed with, as bytes: printing them
    // cost more than laying a kept label. The first byte sets these keys apart from printed ones.
    std::string key(1, '\x01');
    key.reserve(160 + static_cast<std::size_t>(request.style.family.size() + request.text.size()) * 2);
    appendRounded(key, request.style.fontSize, 1e3);
    appendKeyBits(key, static_cast<long long>(request.style.fontWeight));
    appendKeyBits(key, request.style.italic ? 1LL : 0LL);
    for (const double entry : {linear.m11(), linear.m12(), linear.m21(), linear.m22()}) {
        appendRounded(key, entry, 1e4);
    }
    for (const double entry : {linear.dx(), linear.dy(), request.sigma}) {
        appendRounded(key, entry, 1e3);
    }
    appendKeyBits(key, static_cast<long long>(request.color));
    appendKeyBits(key, static_cast<long long>(request.passes));
    placement.format = keptImageFormatFor(painter);
    appendKeyBits(key, static_cast<int>(placement.format));
    for (const double entry : {request.box.x(), request.box.y(), request.box.width(), request.box.height()}) {
        appendRounded(key, entry, 1e3);
    }
    appendRounded(key, request.style.letterSpacing.value_or(0.0), 1e6);
    appendText(key, request.style.family);
    appendText(key, request.text);
    // A glow reaching past what the painter's device shows is made only where it shows, so that
    // sprite belongs to its place.
    placement.visible = QRect(0, 0, painter.device()->width(), painter.device()->height()).translated(-placement.pixel);
    const QRectF mapped = linear.mapRect(request.box);
    const int margin = blurMarginForSigma(request.sigma) + 1;
    if (!QRectF(placement.visible).contains(mapped.adjusted(-margin, -margin, margin, margin))) {
        key += "|at " + std::to_string(placement.pixel.x()) + "," + std::to_string(placement.pixel.y());
        placement.whollyVisible = false;
    }
    placement.key = std::move(key);
    return placement;
}

void TextGlowSprites::paint(QPainter& painter, const Request& request,
                            const std::function<void(QPainter&)>& drawCoverage) {
    const Placement placement = placementOf(painter, request);
    const GlowSprite* sprite = &keep(placement.key, [&] {
        return inFormat(makeGlowSprite(placement.linear.mapRect(request.box), request.sigma, request.color,
                                       request.passes, placement.visible,
                                       [&](QPainter& coverage) {
                                           coverage.setWorldTransform(placement.linear, true);
                                           drawCoverage(coverage);
                                       }),
                        placement.format);
    });
    drawGlowSprite(painter, placement.pixel, *sprite);
}

void TextGlowSprites::paintFromGlyphs(QPainter& painter, const Request& request, const CanvasTextLayout& layout) {
    const Placement placement = placementOf(painter, request);
    const auto drawText = [&layout](QPainter& coverage) { layout.draw(coverage, QPointF(), 0xFF000000u); };
    if (!placement.whollyVisible || request.sigma < kGlowSpriteFinePlacementSigma || request.passes != 1) {
        paint(painter, request, drawText);
        return;
    }
    const QTransform& linear = placement.linear;
    const GlowSprite* sprite = &keep(placement.key + "|glyphs", [&] {
        // Each glyph's sprite made about the device pixel nearest its origin, kept per glyph of its
        // font under the same linear transform, sigma and colour; then all of them added up.
        char common[200];
        std::snprintf(common, sizeof common, "glyph|%.4f|%.4f|%.4f|%.4f|%.3f|%08x|", linear.m11(), linear.m12(),
                      linear.m21(), linear.m22(), request.sigma, static_cast<unsigned>(request.color));
        const QTransform turn(linear.m11(), linear.m12(), linear.m21(), linear.m22(), 0.0, 0.0);
        struct Placed {
            QImage image;  // shared with the kept glyph sprite, which a later glyph may push out
            QPoint at;
        };
        std::vector<Placed> placed;
        QRect reach;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
                const QRectF ink = font.boundingRect(indexes[i]);
                if (ink.isEmpty()) {
                    continue;
                }
                const QPointF onDevice = linear.map(positions[i]);
                const QPoint at(static_cast<int>(std::lround(onDevice.x())),
                                static_cast<int>(std::lround(onDevice.y())));
                std::string glyphKey = common;
                glyphKey += font.familyName().toStdString() + '|' + font.styleName().toStdString() + '|' +
                            std::to_string(font.pixelSize()) + '|' + std::to_string(font.weight()) + '|' +
                            std::to_string(indexes[i]);
                QGlyphRun one = run;
                one.setGlyphIndexes({indexes[i]});
                one.setPositions({QPointF()});
                const GlowSprite* glyph = &keep(glyphKey, [&] {
                    return makeGlowSprite(
                        turn.mapRect(ink), request.sigma, request.color, 1,
                        QRect(-(1 << 20), -(1 << 20), 1 << 21, 1 << 21), [&](QPainter& coverage) {
                            coverage.setWorldTransform(turn, true);
                            if (!GlyphRasterCache::forCurrentThread().draw(coverage, QPointF(), {one}, 0xFF000000u)) {
                                coverage.setPen(Qt::black);
                                coverage.drawGlyphRun(QPointF(), one);
                            }
                        });
                });
                if (glyph->image.isNull()) {
                    continue;
                }
                placed.push_back({glyph->image, at + glyph->origin});
                reach |= QRect(at + glyph->origin, glyph->image.size());
            }
        }
        GlowSprite sum;
        if (reach.isEmpty()) {
            return sum;
        }
        sum.image = QImage(reach.size(), QImage::Format_RGBA8888_Premultiplied);
        sum.image.fill(Qt::transparent);
        sum.origin = reach.topLeft();
        // Added byte by byte, saturating, sixteen at a time: premultiplied glows of one colour add
        // as their alphas do.
        for (const Placed& glyph : placed) {
            const QPoint offset = glyph.at - reach.topLeft();
            const int bytes = glyph.image.width() * 4;
            for (int y = 0; y < glyph.image.height(); ++y) {
                const uchar* from = glyph.image.constScanLine(y);
                uchar* to = sum.image.scanLine(y + offset.y()) + static_cast<std::ptrdiff_t>(offset.x()) * 4;
                int x = 0;
                for (; x + 16 <= bytes; x += 16) {
                    const __m128i under = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + x));
                    const __m128i over = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_adds_epu8(under, over));
                }
                for (; x < bytes; ++x) {
                    to[x] = static_cast<uchar>(std::min(255, to[x] + from[x]));
                }
            }
        }
        return inFormat(std::move(sum), placement.format);
    });
    drawGlowSprite(painter, placement.pixel, *sprite);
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
