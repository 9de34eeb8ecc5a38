#pragma once

#include <array>
#include <optional>

#include <QString>

namespace orvelle {

// The view state choices of one text clip settings editor; none of it is stored in the project.

enum class EditorTab { text, style, motion };
inline constexpr std::array<const char*, 3> kEditorTabLabels = {"Text", "Style", "Motion"};

enum class AnimSlot { animIn, animOut, loop };
inline constexpr std::array<const char*, 3> kAnimSlotLabels = {"In", "Out", "Loop"};

enum class StyleSection { fill, background, outline, depth, emphasis };
inline constexpr std::array<StyleSection, 5> kStyleSections = {StyleSection::fill, StyleSection::background,
                                                               StyleSection::outline, StyleSection::depth,
                                                               StyleSection::emphasis};
// "fill", "background", ...: the section's part of its card's and switch's object names.
QString styleSectionName(StyleSection section);
// "Fill", "Background", "Outline", "Shadow & Glow", "Emphasis colors".
QString styleSectionTitle(StyleSection section);
// Background and Outline carry an enable switch in their header.
bool styleSectionHasSwitch(StyleSection section);

// What a tap on a section header does.
struct SectionToggle {
    bool switchOn = false;                 // store the section's default (its switch was off)
    std::optional<StyleSection> expanded;  // the open section afterwards
};
// A section with its switch off is switched on and opened; the open section closes; any other
// section opens in place of the open one.
SectionToggle toggleExpanded(StyleSection tapped, std::optional<StyleSection> expanded, bool switchIsOn);

}  // namespace orvelle
