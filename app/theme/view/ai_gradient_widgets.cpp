/*
 * Colours widgets with the AI gradient. The sparkle and the text label draw themselves in white,
 * and the effect installed on each redraws that picture in an offscreen layer where only its alpha
 * survives. The border needs no effect: it paints its ring and fill itself, and its layout keeps
 * the child clear of them.
 */
#include "theme/view/ai_gradient_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "theme/paint/ai_gradient_ring.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

// Setting an effect deletes the one the widget had, so a wrapped widget can carry no other effect.
// `child` must not be null.
QWidget* AiGradientMask::wrap(QWidget* child) {
    child->setGraphicsEffect(new AiGradientMask(child));
    return child;
}

void AiGradientMask::draw(QPainter* painter) {
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    if (bounds.isEmpty()) {
        return;
    }
    // The layer is sized in device pixels so that text stays sharp on a dense screen: bounds of
    // 100 x 20 at scale 2 make a 200 x 40 image, which still draws as 100 x 20.
    const double scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QImage layer((bounds.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn; an image should not be read
        // while a painter is still active on it.
        QPainter layerPainter(&layer);
        // The bounds need not start at 0, 0; this brings their corner to the layer's origin.
        layerPainter.translate(-bounds.topLeft());
        drawSource(&layerPainter);
        // The gradient keeps the drawn shape's alpha and replaces its colour.
        layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layerPainter.fillRect(bounds, theme::aiGradient(bounds));
    }
    painter->drawImage(bounds.topLeft(), layer);
}

AiSparkle::AiSparkle(int iconSize, QWidget* parent) : QLabel(parent) {
    setText(theme::iconText(theme::glyph::autoAwesome));
    setFont(theme::materialIconFont(iconSize));
    setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    setFixedSize(iconSize, iconSize);
    setAlignment(Qt::AlignCenter);
    AiGradientMask::wrap(this);
}

AiGradientText::AiGradientText(const QString& text, const QFont& style, QWidget* parent) : QLabel(parent) {
    QFont bold = style;
    bold.setBold(true);
    setFont(bold);
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Keeps the first two lines and drops the rest: "a\nb\nc" becomes "a\nb".
    setText(text.section(QLatin1Char('\n'), 0, 1));
    setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    AiGradientMask::wrap(this);
}

AiGradientBorder::AiGradientBorder(QWidget* child, double cornerRadius, QColor fill, QMargins padding, QWidget* parent,
                                   double borderWidth)
    : QWidget(parent), cornerRadius_(cornerRadius), fill_(fill), borderWidth_(borderWidth) {
    auto* layout = new QHBoxLayout(this);
    const int inset = static_cast<int>(borderWidth_);
    // The border's width is added to the padding so the child never covers the ring; a fraction is
    // dropped, so 1.5 insets by 1.
    layout->setContentsMargins(padding + QMargins(inset, inset, inset, inset));
    if (child) {
        layout->addWidget(child);
    }
}

double AiGradientBorder::innerRadius() const {
    // A radius of 8 gives 7, 0.5 gives 0, and a negative one gives 0.
    return std::min(std::max(cornerRadius_ - 1, 0.0), std::max(cornerRadius_, 0.0));
}

void AiGradientBorder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    theme::paintAiGradientRing(painter, QRectF(rect()), cornerRadius_, fill_, borderWidth_);
}

}  // namespace orvelle
