/*
 * Paints the tile that starts a new AI text and gives the sizing rule for tiles. The height
 * follows from the width through one ratio, both in the size hint and when a layout asks for a
 * height. The paint handler replaces the push button's own drawing, so hover, press and focus are
 * all shown here.
 */
#include "ai/view/create_ai_text_tile.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "theme/paint/ai_gradient_ring.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr QRgb kCreateTileFace = 0xFF0B1220;
constexpr QRgb kCreateTileFaceHovered = 0xFF111A2E;
constexpr QRgb kCreateTileLabelInk = 0xFFF8FAFC;
constexpr int kCreateTileLabelPixels = 13;
constexpr int kCreateTileSparkleGap = 8;

constexpr int kAiTextTileHintWidth = 140;

}  // namespace

int aiTextTileHeightFor(int width) {
    // A width of 140 gives 140 / 0.92 = 152.17, rounded to 152. The lower limit keeps a tile of
    // width 0 at height 1.
    return std::max(1, static_cast<int>(std::lround(width / kAiTextTileWidthToHeight)));
}

QSize aiTextTileSizeHint() {
    return QSize(kAiTextTileHintWidth, aiTextTileHeightFor(kAiTextTileHintWidth));
}

CreateAiTextTile::CreateAiTextTile(QWidget* parent) : QPushButton(QStringLiteral("Create AI Text"), parent) {
    setObjectName(QStringLiteral("create-ai-text-tile"));
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint when the pointer enters or leaves, which the face colour in paintEvent
    // depends on.
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}


void CreateAiTextTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF area(rect());
    theme::paintAiGradientRing(painter, area, kCornerRadius,
                               QColor::fromRgba(underMouse() || isDown() ? kCreateTileFaceHovered : kCreateTileFace));

    QFont label = font();
    label.setPixelSize(kCreateTileLabelPixels);
    label.setBold(true);
    const QFontMetricsF metrics(label);
    // Sparkle, gap and label are centred as one block: with a label 16 high it measures 28 + 8 +
    // 16 = 52, so in a tile 152 high it starts at 50.
    const double blockHeight = kSparklePixels + kCreateTileSparkleGap + metrics.height();
    const double top = (area.height() - blockHeight) / 2;
    const QRectF sparkle((area.width() - kSparklePixels) / 2, top, kSparklePixels, kSparklePixels);
    painter.setFont(theme::materialIconFont(kSparklePixels));
    painter.setPen(QPen(QBrush(theme::aiGradient(sparkle)), 1));
    painter.drawText(sparkle, Qt::AlignCenter, theme::iconText(theme::glyph::autoAwesome));

    painter.setFont(label);
    painter.setPen(QColor::fromRgba(kCreateTileLabelInk));
    const QRectF text(6, sparkle.bottom() + kCreateTileSparkleGap, area.width() - 12, metrics.height());
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(this->text(), Qt::ElideRight, text.width()));
    // The focus mark lies 3 pixels inside the edge, with the radius cut by the same 3 to follow
    // the corner. It has no brush, as a fill would cover the sparkle and label.
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(theme::kAccent), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(3, 3, -3, -3), kCornerRadius - 3, kCornerRadius - 3);
    }
}

}  // namespace orvelle
