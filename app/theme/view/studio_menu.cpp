#include "theme/view/studio_menu.h"

#include <QAction>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "theme/paint/glyph_icon.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

class StudioMenuStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            result.setHeight(item && item->menuItemType == QStyleOptionMenuItem::Separator
                                 ? kStudioMenuDividerHeightPx
                                 : kStudioMenuItemHeightPx);
        }
        return result;
    }
    // The row under the pointer stands on the highlight (the accent) in the highlight's own ink,
    // its words and its icon alike: the light text and icons of the rows at rest read at barely
    // more than 1:1 on the accent.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuItem && item && (item->state & State_Selected) && (item->state & State_Enabled)) {
            QStyleOptionMenuItem highlighted = *item;
            const QColor ink = highlighted.palette.color(QPalette::Active, QPalette::HighlightedText);
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
                highlighted.palette.setColor(role, ink);
            }
            // The platform style asks for the icon's normal form even on the highlight: the
            // active form is given as that.
            if (!highlighted.icon.isNull()) {
                highlighted.icon = QIcon(highlighted.icon.pixmap(kStudioMenuIconPx, QIcon::Active));
            }
            QProxyStyle::drawControl(element, &highlighted, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SmallIconSize) return kStudioMenuIconPx;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

}  // namespace

void prepareStudioMenu(QMenu& menu, const QString& name) {
    Q_ASSERT(!menu.parent());
    menu.setObjectName(name);
    auto* style = new StudioMenuStyle();
    style->setParent(&menu);
    menu.setStyle(style);
    QPalette palette = theme::studioPalette();
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, QColor::fromRgba(kStudioMenuDisabledInk));
    }
    // The platform style etches a disabled item's words: it draws them first in the light colour
    // one pixel down and right. With the studio's palette that is solid white, which made the
    // rows that cannot be chosen the boldest and brightest of the menu.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    menu.setPalette(palette);
}

QAction* addStudioMenuItem(QMenu& menu, std::optional<char16_t> glyph, const QString& text, QRgb iconColour) {
    if (!glyph) {
        return menu.addAction(text);
    }
    // On the highlight the icon takes the highlight's ink, as the words do: its active form, which
    // the menu's style draws on the row under the pointer.
    QIcon icon = theme::glyphIcon(*glyph, QColor::fromRgba(iconColour), kStudioMenuIconPx);
    const QPixmap highlighted =
        theme::glyphIcon(*glyph, QColor::fromRgba(theme::kOnAccent), kStudioMenuIconPx).pixmap(kStudioMenuIconPx);
    icon.addPixmap(highlighted, QIcon::Active);
    // A disabled row's icon fades as its words do; the style's own disabled form of a light
    // glyph stays nearly as bright as the glyph.
    const QPixmap disabled =
        theme::glyphIcon(*glyph, QColor::fromRgba(kStudioMenuDisabledInk), kStudioMenuIconPx).pixmap(kStudioMenuIconPx);
    icon.addPixmap(disabled, QIcon::Disabled);
    return menu.addAction(icon, text);
}

}  // namespace orvelle
