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
        palette.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 97));
    }
    menu.setPalette(palette);
}

QAction* addStudioMenuItem(QMenu& menu, std::optional<char16_t> glyph, const QString& text, QRgb iconColour) {
    return glyph ? menu.addAction(theme::glyphIcon(*glyph, QColor::fromRgba(iconColour), kStudioMenuIconPx), text)
                 : menu.addAction(text);
}

}  // namespace orvelle
