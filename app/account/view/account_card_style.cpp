/*
 * Names widgets and tags them with dynamic properties, and builds the style sheet whose selectors
 * match the account ones. The property names tie the two sides together: renaming one in a widget
 * without its selector silently drops the look.
 */
#include "account/view/account_card_style.h"

#include <QColor>
#include <QFrame>
#include <QPushButton>

#include "theme/paint/studio_theme.h"

namespace orvelle {

void styleAsAccountCard(QFrame* card, const QString& objectName) {
    card->setObjectName(objectName);
    card->setProperty("sectionCard", true);
    card->setAttribute(Qt::WA_StyledBackground);
}

QPushButton* accountLinkButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* link = new QPushButton(text, parent);
    link->setObjectName(objectName);
    // Set while the button is new: a property selector is matched when the widget is polished, so
    // a later change would need a re-polish.
    link->setProperty("accountLink", true);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

QString accountPanelStyleSheet() {
    // name() gives "#rrggbb", so an alpha in the theme value is dropped here.
    const QString accent = QColor::fromRgba(theme::kAccent).name();
    const QString muted = QColor::fromRgba(theme::kSmallText).name();
    // %1 is the accent and %2 the muted text colour. The QLineEdit rules have no property selector
    // and so reach every line edit inside the panel.
    return QStringLiteral(
               "QPushButton[accountFilled=\"true\"] { background: %1; color: #000000; border: none;"
               " border-radius: 8px; padding: 8px 12px; font-weight: 600; }"
               "QPushButton[accountFilled=\"true\"]:disabled { background: #164e57; color: #94a3b8; }"
               "QPushButton[accountLink=\"true\"] { background: transparent; border: none; color: %1;"
               " font-size: 12px; padding: 2px 4px; }"
               "QPushButton[accountLink=\"true\"]:disabled { color: %2; }"
               "QLabel[accountError=\"true\"] { color: #fca5a5; background: rgba(239, 68, 68, 28);"
               " border: 1px solid rgba(239, 68, 68, 64); border-radius: 8px; padding: 8px 10px; }"
               "QLabel[restartNotice=\"true\"] { color: #fbbf24; font-size: 11px; }"
               "QLabel[accountDim=\"true\"] { color: %2; font-size: 12px; }"
               "QLineEdit { padding: 6px 6px; lineedit-password-character: 8226; }"
               "QLineEdit:disabled { color: %2; }")
        .arg(accent, muted);
}

}  // namespace orvelle
