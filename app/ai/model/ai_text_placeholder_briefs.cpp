/*
 * Holds the example briefs for the text prompt and picks one at random, leaving out a given brief
 * if asked. The pick filters the fixed list first and draws from what remains, so a single draw is
 * enough and no retry loop is needed.
 */
#include "ai/model/ai_text_placeholder_briefs.h"

#include <QRandomGenerator>

namespace orvelle {

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const QStringList& aiTextExampleBriefs() {
    static const QStringList briefs = {
        QStringLiteral("Fiery letters that cool into flowing water, cinematic and bold\u2026"),
        QStringLiteral("A playful title that loops through the air like a stunt plane\u2026"),
        QStringLiteral("Chrome letters assembled by a scanning laser on a dark background\u2026"),
        QStringLiteral("Soft pastel lettering that inflates like balloons and gently bounces\u2026"),
        QStringLiteral("A dramatic sports title carved from ice, cracking as it appears\u2026"),
        QStringLiteral("Neon arcade text that powers on, flickers, and hums with energy\u2026"),
        QStringLiteral("Elegant gold type written by a sparkling ribbon of light\u2026"),
        QStringLiteral("A rugged adventure title made from dust and mountain stone\u2026"),
        QStringLiteral("Retro travel lettering that swoops in like a vintage postcard\u2026"),
        QStringLiteral("Terminal text decoding from symbols into a classified message\u2026"),
        QStringLiteral("Letters made of smoke that gather, settle, and drift apart\u2026"),
        QStringLiteral("A comic-book title that slams into place with colorful impact lines\u2026"),
        QStringLiteral("Underwater lettering that floats gently while bubbles rise around it\u2026"),
        QStringLiteral("A clean documentary title revealed by a subtle moving highlight\u2026"),
        QStringLiteral("Candy-colored letters that tumble into place like toy blocks\u2026"),
        QStringLiteral("Electric text traced by lightning before settling into a steady glow\u2026"),
    };
    return briefs;
}

// The comparison is exact, including case and the closing ellipsis. Without an excluded brief
// everything passes, and a text that is not in the list removes nothing.
bool aiTextBriefPasses(const QString& brief, const std::optional<QString>& excluding) {
    return !excluding || brief != *excluding;
}

QString aiTextPlaceholderBriefs(const std::optional<QString>& excluding) {
    QStringList passing;
    for (const QString& brief : aiTextExampleBriefs()) {
        if (aiTextBriefPasses(brief, excluding)) {
            passing << brief;
        }
    }
    // bounded() stays below its argument, so the index is always in range as long as the list is
    // not empty. The 16 briefs all differ, so excluding one leaves 15 and an index from 0 to 14.
    // Cutting the list to a single brief would break this when that brief is excluded.
    return passing.at(static_cast<qsizetype>(QRandomGenerator::system()->bounded(static_cast<quint32>(passing.size()))));
}

}  // namespace orvelle
