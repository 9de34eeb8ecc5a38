#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QAction;
class QMenu;

namespace orvelle {

// The one look of the studio's pop-up menus: items 48 px high (dividers 16 px), 16 px icons set in
// from the menu's left edge as the platform style lays them out, and the studio's palette with
// disabled items in white at 0.38 opacity. The row under the pointer is the accent highlight with
// its words and icon in the highlight's dark ink (`theme::kOnAccent`), whatever colour the icon
// has at rest. A menu is a window of its own and is prepared without a
// parent: the style sheets of the widgets it would belong to would otherwise take over its
// drawing (an item padding there pushes the text but leaves the icon on the menu's edge).
inline constexpr int kStudioMenuItemHeightPx = 48;
inline constexpr int kStudioMenuDividerHeightPx = 16;
inline constexpr int kStudioMenuIconPx = 16;
inline constexpr QRgb kStudioMenuIconColour = 0xFFE2E8F0;
// White at 0.38 opacity: the words and icon of an item that cannot be chosen.
inline constexpr QRgb kStudioMenuDisabledInk = 0x61FFFFFF;

void prepareStudioMenu(QMenu& menu, const QString& name);
// An item with an optional icon glyph, drawn in the menu's icon colour unless told otherwise.
QAction* addStudioMenuItem(QMenu& menu, std::optional<char16_t> glyph, const QString& text,
                           QRgb iconColour = kStudioMenuIconColour);

}  // namespace orvelle
