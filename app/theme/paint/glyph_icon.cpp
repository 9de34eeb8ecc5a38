/*
 * Renders one font glyph into a transparent pixmap and wraps it as an icon.
 */
#include "theme/paint/glyph_icon.h"

#include <QPainter>
#include <QPixmap>

#include "theme/paint/studio_theme.h"

namespace orvelle::theme {

QIcon glyphIcon(char16_t glyph, const QColor& color, int pixelSize) {
    QPixmap pixmap(pixelSize, pixelSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setFont(materialIconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, iconText(glyph));
    // Painting ends before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace orvelle::theme
