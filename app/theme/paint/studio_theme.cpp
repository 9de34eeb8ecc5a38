/*
 * Turns the theme's colour constants into the Qt objects the widgets use: a palette, style sheets,
 * a gradient and the icon font. The functions keep no state of their own;
 * useStudioPaletteEverywhere() alone changes something shared, the application's palette, which it
 * builds through studioPalette().
 */
#include "theme/paint/studio_theme.h"

#include <QGuiApplication>

namespace orvelle::theme {

QPalette studioPalette() {
    QPalette palette;
    const QColor page(kPageBackground);
    const QColor surface(kSurface);
    const QColor text(kText);
    palette.setColor(QPalette::Window, page);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, surface);
    palette.setColor(QPalette::AlternateBase, page);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, surface);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(kPrimary));
    palette.setColor(QPalette::HighlightedText, QColor(kOnAccent));
    palette.setColor(QPalette::ToolTipBase, surface);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(kSmallText));
    palette.setColor(QPalette::Link, QColor(kSecondary));
    palette.setColor(QPalette::Mid, QColor(kDivider));
    // setColor() without a group sets every group, so the disabled greys must come after the
    // general text colours or they would be overwritten.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(kSmallText));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(kSmallText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(kSmallText));
    return palette;
}

void useStudioPaletteEverywhere() {
    QGuiApplication::setPalette(studioPalette());
}

// The hex values repeat kPageBackground, kText, kSurface and kDivider by hand, so a change to one
// of those has to be made here too.
QString studioStyleSheet() {
    return QStringLiteral(
        "QWidget#orvelleDesktopApp { background: #070B14; color: #E2E8F0; }"
        "QLabel { color: #E2E8F0; }"
        "QToolTip { background: #0F1520; color: #E2E8F0; border: 1px solid #1E293B; }");
}

// The handle is 6 px wide, the bar's 8 less the 2 px right margin, so its 3 px radius gives fully
// round ends.
QString slimScrollBarStyleSheet() {
    return QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 3px; min-height: 32px;"
        " margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 82); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
}

QLinearGradient aiGradient(const QRectF& area) {
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0.0, QColor(kAiGradientStart));
    gradient.setColorAt(0.52, QColor(kAiGradientMiddle));
    gradient.setColorAt(1.0, QColor(kAiGradientEnd));
    return gradient;
}

QFont materialIconFont(int pixelSize) {
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(pixelSize);
    // Without merging, a glyph the face lacks is not taken from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString iconText(char16_t glyph) {
    return QString(QChar(glyph));
}

}  // namespace orvelle::theme
