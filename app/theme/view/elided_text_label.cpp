/*
 * Breaks and cuts text to a width, and wraps that in a label which redoes it when its text, size
 * or font changes. The label keeps the whole text apart from the broken text it hands to QLabel,
 * and both the painting and the height it reports come from the same cached lines.
 */
#include "theme/view/elided_text_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>

namespace orvelle {

namespace {

// The width a label asks for at most, before its layout gives it more.
constexpr int kPreferredWidthPx = 360;

}  // namespace

// The result is one string with a line break between the lines. A width of 0 or less, as before a
// first layout, gives the text back unbroken.
QString elidedToLines(const QString& text, const QFont& font, int width, int maxLines) {
    if (width <= 0) {
        return text;
    }
    if (maxLines == 1) {
        // One line always starts at the text's start: no line breaking to lay out.
        return QFontMetrics(font).elidedText(text, Qt::ElideRight, width);
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last line allowed takes all the remaining text, which is elided only if it does not
        // fit. With `maxLines` 3 this happens once two lines are stored; with 0 it never does.
        if (maxLines > 0 && lines.size() + 1 == maxLines) {
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// A negative `maxLines` counts as 0, no limit. It has to be set before setFullText, which already
// lays the text out.
ElidedTextLabel::ElidedTextLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(std::max(0, maxLines)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFullText(text);
}

void ElidedTextLabel::setFullText(const QString& text) {
    fullText_ = text;
    refresh();
    updateGeometry();
}

QString ElidedTextLabel::linesFor(int width) const {
    const QMargins margins = contentsMargins();
    const int textWidth = width - margins.left() - margins.right() - 2 * margin();
    // Layouts ask the same width again and again (size hints, height for width, the resize):
    // each answer shapes the text, so the last one is kept.
    if (textWidth != linesWidth_ || font() != linesFont_ || linesText_ != fullText_) {
        linesWidth_ = textWidth;
        linesFont_ = font();
        linesText_ = fullText_;
        lines_ = elidedToLines(fullText_, font(), textWidth, maxLines_);
    }
    return lines_;
}

int ElidedTextLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Breaks are counted, so one break means two lines, and an empty text still takes the height
    // of one.
    const int lines = static_cast<int>(linesFor(width).count(QLatin1Char('\n'))) + 1;
    return lines * fontMetrics().lineSpacing() + margins.top() + margins.bottom() + 2 * margin();
}

QSize ElidedTextLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int textWidth = fontMetrics().horizontalAdvance(fullText_) + 1;
    // The text asks for its own width up to the limit: 100 px of text asks for 101, 700 px asks
    // for 360 and the height its lines need there. Margins come on top.
    const int width = std::min(textWidth, kPreferredWidthPx) + margins.left() + margins.right() + 2 * margin();
    return {width, heightForWidth(width)};
}

QSize ElidedTextLabel::minimumSizeHint() const {
    // Room for about four characters on one line, whatever the text, so a layout may shrink the
    // label far below its preferred width.
    return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()};
}

void ElidedTextLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh();
}

void ElidedTextLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // New metrics change both where the lines break and how high they are, so the text is broken
    // again and the layout asked to measure anew.
    if (event->type() == QEvent::FontChange) {
        refresh();
        updateGeometry();
    }
}

void ElidedTextLabel::refresh() {
    const QString shown = linesFor(contentsRect().width());
    // QLabel holds only the broken text; anything set through its own setText is replaced at the
    // next refresh, so text must come in through setFullText.
    QLabel::setText(shown);
    // The added breaks are taken out before comparing, so a name that was merely wrapped gets no
    // tooltip while one cut with an ellipsis does.
    const QString plain = QString(shown).remove(QLatin1Char('\n'));
    setToolTip(plain == fullText_ ? QString() : fullText_);
}

}  // namespace orvelle
