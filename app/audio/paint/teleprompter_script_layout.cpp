/*
 * Breaks a script into wrapped lines once and then draws any vertical slice of them. layOut makes
 * one text layout per paragraph and a flat list of lines with their tops, measured from the top of
 * the script; draw relies on that list being sorted by top. Call layOut before draw, and again
 * when the script or width changes.
 */
#include "audio/paint/teleprompter_script_layout.h"

#include <QPainter>
#include <QTextOption>

#include <algorithm>

namespace orvelle {

TeleprompterScriptLayout::TeleprompterScriptLayout() = default;
TeleprompterScriptLayout::~TeleprompterScriptLayout() = default;

QFont TeleprompterScriptLayout::scriptFont() {
    QFont font;
    font.setPixelSize(static_cast<int>(kFontPixelSize));
    font.setWeight(QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, kLetterSpacing);
    return font;
}

void TeleprompterScriptLayout::layOut(const QString& script, double width) {
    if (script == script_ && width == width_) {
        return;
    }
    script_ = script;
    width_ = width;
    // The placed lines point into these layouts, so both lists are emptied together.
    paragraphs_.clear();
    lines_.clear();
    height_ = 0.0;
    if (script.isEmpty() || width <= 0.0) {
        return;
    }
    const QFont font = scriptFont();
    const double lineHeight = kFontPixelSize * kLineHeightFactor;
    QTextOption option(Qt::AlignHCenter);
    // A word wider than the line is broken inside rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    double top = 0.0;
    // A blank line in the script becomes an empty paragraph, which still yields one line and so
    // keeps its height.
    for (const QString& paragraph : script.split(QLatin1Char('\n'))) {
        auto layout = std::make_unique<QTextLayout>(paragraph, font);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            // The line's own height sits in the middle of the taller line box.
            line.setPosition(QPointF(0.0, (lineHeight - line.height()) / 2.0));
            // The line's position inside its layout holds only the centring offset; its place in
            // the script is kept in top, which draw adds. Lines are 30 * 1.55 = 46.5 apart, so the
            // third has top 93.
            lines_.push_back({layout.get(), line.lineNumber(), top});
            top += lineHeight;
        }
        layout->endLayout();
        paragraphs_.push_back(std::move(layout));
    }
    height_ = top;
}

void TeleprompterScriptLayout::draw(QPainter& painter, double y, double clipTop, double clipBottom) const {
    const double lineHeight = kFontPixelSize * kLineHeightFactor;
    // One line height is taken off so that a line cut by the clip's top edge is still found. With
    // y at -465 and clipTop 0 the search is for 418.5, which is line index 9.
    auto first = std::lower_bound(lines_.begin(), lines_.end(), clipTop - y - lineHeight,
                                  [](const PlacedLine& line, double top) { return line.top < top; });
    painter.save();
    painter.setPen(QColor::fromRgba(kTextColor));
    for (auto line = first; line != lines_.end() && y + line->top <= clipBottom; ++line) {
        line->layout->lineAt(line->lineIndex).draw(&painter, QPointF(0.0, y + line->top));
    }
    painter.restore();
}

}  // namespace orvelle
