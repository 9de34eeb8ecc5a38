/*
 * Holds the fixed list of fonts and finds an entry by its id. Both functions return references
 * into one vector that is built on first use and not changed afterwards, so callers may keep them
 * while the program runs.
 */
#include "text/model/text_overlay_fonts.h"

namespace orvelle {

const std::vector<TextOverlayFont>& textOverlayFonts() {
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const std::vector<TextOverlayFont> fonts = {
        {QStringLiteral("inter"), QStringLiteral("Inter"), QStringLiteral("Inter")},
        {QStringLiteral("montserrat"), QStringLiteral("Montserrat"), QStringLiteral("Montserrat")},
        {QStringLiteral("poppins"), QStringLiteral("Poppins"), QStringLiteral("Poppins")},
        {QStringLiteral("oswald"), QStringLiteral("Oswald"), QStringLiteral("Oswald")},
        {QStringLiteral("bebasNeue"), QStringLiteral("Bebas Neue"), QStringLiteral("Bebas Neue")},
        {QStringLiteral("archivoBlack"), QStringLiteral("Archivo Black"), QStringLiteral("Archivo Black")},
        {QStringLiteral("anton"), QStringLiteral("Anton"), QStringLiteral("Anton")},
        {QStringLiteral("russoOne"), QStringLiteral("Russo One"), QStringLiteral("Russo One")},
        {QStringLiteral("bangers"), QStringLiteral("Bangers"), QStringLiteral("Bangers")},
        {QStringLiteral("playfairDisplay"), QStringLiteral("Playfair Display"), QStringLiteral("Playfair Display")},
        {QStringLiteral("lora"), QStringLiteral("Lora"), QStringLiteral("Lora")},
        {QStringLiteral("jetbrainsMono"), QStringLiteral("JetBrains Mono"), QStringLiteral("JetBrains Mono")},
        {QStringLiteral("spaceMono"), QStringLiteral("Space Mono"), QStringLiteral("Space Mono")},
        {QStringLiteral("pacifico"), QStringLiteral("Pacifico"), QStringLiteral("Pacifico")},
        {QStringLiteral("caveat"), QStringLiteral("Caveat"), QStringLiteral("Caveat")},
    };
    return fonts;
}

const TextOverlayFont& textOverlayFontById(const QString& id) {
    const auto& fonts = textOverlayFonts();
    // A linear scan is enough for fifteen entries; if two shared an id, the earlier would win.
    for (const auto& font : fonts) {
        if (font.id == id) {
            return font;
        }
    }
    // "Inter" with a capital matches no id and lands here. The first entry is the fallback, so
    // reordering the list changes it, and the list must not be empty.
    return fonts.front();
}

}  // namespace orvelle
