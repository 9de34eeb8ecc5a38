#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>

#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTransform>

#include "canvas/paint/canvas_text_layout.h"
#include "canvas/paint/canvas_text_style.h"
#include "canvas/paint/glow_sprite.h"

namespace orvelle {

// The glows of animated-text glyphs, made once per glyph, face, size, sigma, colour, pass count and
// device transform (its linear part; the position only to the pixel, or to a quarter pixel for a
// glow under 2 px) and the format its device keeps images in (keptImageFormatFor), and kept most recently used first within a byte budget, as the particle glyph
// sprites are kept. One painting thread owns a set.
class TextGlowSprites {
public:
    static constexpr std::size_t kMaxBytes = 64u << 20;

    struct Request {
        QString text;
        CanvasTextStyle style;
        QRectF box;          // the glyph's ink or box in its own units
        double sigma = 0.0;  // device pixels
        ArgbColor color = 0;
        int passes = 1;
    };

    // Draws the glow of `request` onto `painter` under its current transform; `drawCoverage`
    // paints the glyph opaque in the glyph's own units when a sprite has to be made.
    void paint(QPainter& painter, const Request& request, const std::function<void(QPainter&)>& drawCoverage);

    // Draws the glow of `request` as paint does, for a text laid out as `layout` (drawn at its
    // origin): when its sprite has to be made, it is the glyphs' own kept sprites added up rather
    // than the text blurred. A readout's value changes from frame to frame while its digits come
    // back; the blur is linear and the glyphs do not overlap, so the sum is the text's glow within
    // a few levels (each glyph placed to the pixel, each sprite rounded on its own). A glow that
    // reaches past the device, or is placed to a quarter pixel, is made as paint makes it.
    void paintFromGlyphs(QPainter& painter, const Request& request, const CanvasTextLayout& layout);

    // Draws the glow kept under `key` (once the key was met before), made by `make` when it is not
    // kept: a sprite about the device's own origin (the glows of several glyphs blurred together),
    // so `key` names everything that shapes it, device transforms included.
    void paintKept(QPainter& painter, const std::string& key, const std::function<GlowSprite()>& make);

    std::size_t size() const { return sprites_.size(); }

private:
    // Where a request's sprite goes: about device pixel `pixel`, drawn under `linear` (the device
    // transform's linear part and what is left of its move), kept under `key`.
    struct Placement {
        QPoint pixel;
        QTransform linear;
        QRect visible;  // the device's pixels about `pixel`
        std::string key;
        QImage::Format format = QImage::Format_RGBA8888_Premultiplied;  // the sprite's own
        bool whollyVisible = true;
    };
    static Placement placementOf(QPainter& painter, const Request& request);

    const GlowSprite& keep(const std::string& key, const std::function<GlowSprite()>& make);

    using Entry = std::pair<std::string, GlowSprite>;
    std::list<Entry> sprites_;  // most recently used first
    std::map<std::string, std::list<Entry>::iterator> index_;
    std::size_t bytes_ = 0;
    // Hashes of the last keys paintKept met once, oldest first.
    static constexpr std::size_t kSeenKeys = 32;
    std::deque<std::size_t> seen_;
};

// The set kept for the overlay painters drawn on the calling thread: their labels and readouts come
// back frame after frame (the painters themselves are built anew per frame), so a label's glow or
// shadow is blurred once and then only placed.
TextGlowSprites& overlayGlowSpritesOfThisThread();

// Draws `layout` at `origin` under its shadows as drawTextWithShadows does (each shadow the glyphs'
// coverage in the shadow's colour, times the text's own alpha, blurred), every shadow a kept sprite.
void drawTextWithKeptShadows(Canvas& canvas, const CanvasTextLayout& layout, const QPointF& origin,
                             const std::vector<TextShadow>& shadows);

}  // namespace orvelle
