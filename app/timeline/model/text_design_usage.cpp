/*
 * Scans the overlay clips and stops at the first text clip that matches the design by media id or,
 * for an animated design, by content.
 */
#include "timeline/model/text_design_usage.h"

namespace orvelle {

bool timelineUsesTextDesign(const Timeline& timeline, const TextOverlayData::Ptr& design,
                            const std::string& aiMediaId) {
    const bool designAnimates = design && design->aiAnim();
    for (const OverlayClip::Ptr& clip : *timeline.overlayClips) {
        if (!clip->text) {
            continue;
        }
        const TextOverlayData& text = *clip->text;
        if (text.sourceAiMediaId() == aiMediaId) {
            return true;
        }
        // A clip made from another saved design is left out even when its definition and style are
        // equal.
        if (designAnimates && !text.sourceAiMediaId() && text.aiAnim() && *text.aiAnim() == *design->aiAnim() &&
            *text.style() == *design->style()) {
            return true;
        }
    }
    return false;
}

}  // namespace orvelle
