#pragma once

#include <QString>
#include <vector>

namespace orvelle {

// One of the fonts a text overlay may choose, stored in a style by its short id.
struct TextOverlayFont {
    QString id;           // stored in styles
    QString displayName;  // shown to the user
    QString family;       // the bundled family it draws with

    bool operator==(const TextOverlayFont&) const = default;
};

// The fonts in the order the text editor offers them.
const std::vector<TextOverlayFont>& textOverlayFonts();

// The entry whose id equals `id` exactly (case-sensitive); the "inter" entry when none does.
const TextOverlayFont& textOverlayFontById(const QString& id);

}  // namespace orvelle
