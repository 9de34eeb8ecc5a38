/*
 * Names the style sections of the text editor and decides what a tap on a section header does. The
 * tap rule is a pure function: the caller passes the open section and the switch state, then
 * applies the returned request itself. No result ever turns a switch off.
 */
#include "editors/model/text_clip_editor_sections.h"

namespace orvelle {

QString styleSectionName(StyleSection section) {
    switch (section) {
    case StyleSection::fill:
        return QStringLiteral("fill");
    case StyleSection::background:
        return QStringLiteral("background");
    case StyleSection::outline:
        return QStringLiteral("outline");
    case StyleSection::depth:
        return QStringLiteral("depth");
    case StyleSection::emphasis:
        return QStringLiteral("emphasis");
    }
    return {};
}

QString styleSectionTitle(StyleSection section) {
    switch (section) {
    case StyleSection::fill:
        return QStringLiteral("Fill");
    case StyleSection::background:
        return QStringLiteral("Background");
    case StyleSection::outline:
        return QStringLiteral("Outline");
    case StyleSection::depth:
        return QStringLiteral("Shadow & Glow");
    case StyleSection::emphasis:
        return QStringLiteral("Emphasis colors");
    }
    return {};
}

bool styleSectionHasSwitch(StyleSection section) {
    return section == StyleSection::background || section == StyleSection::outline;
}

SectionToggle toggleExpanded(StyleSection tapped, std::optional<StyleSection> expanded, bool switchIsOn) {
    // This test comes before the closing one, so tapping an open Outline whose switch is off keeps
    // it open and turns it on.
    if (styleSectionHasSwitch(tapped) && !switchIsOn) {
        return {.switchOn = true, .expanded = tapped};
    }
    // An empty optional equals no section, so with nothing open the tap goes on to open the tapped
    // one.
    if (expanded == tapped) {
        return {.switchOn = false, .expanded = std::nullopt};
    }
    return {.switchOn = false, .expanded = tapped};
}

}  // namespace orvelle
