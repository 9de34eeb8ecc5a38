#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QWidget>

#include "editors/model/text_clip_editor_sections.h"
#include "text/model/text_overlay_data.h"

class QLabel;

namespace orvelle {

class ChoiceChip;
class CommitOnReleaseSlider;
class SecondsDurationField;
class SegmentedControl;
class SwitchRow;
class TextAnimPreviewTile;
class TextClipSettingsEditor;

// The per-unit timing of an animated-text phase (In or Out): fixed rate, rate, reveal speed, the
// count line and the order chips.
class TextSequencePanel : public QWidget {
    Q_OBJECT
public:
    TextSequencePanel(TextClipSettingsEditor& editor, AnimSlot slot, QWidget* parent);
    void refresh(const TextOverlayData& data, const TextAiPhase& phase);

private:
    void commitPhase(const TextAiPhase& phase, const char* setting, const std::optional<std::string>& value);

    TextClipSettingsEditor& editor_;
    AnimSlot slot_;
    SwitchRow* fixedRate_;
    CommitOnReleaseSlider* rate_;
    CommitOnReleaseSlider* transition_;
    QLabel* summary_;
    QWidget* orderGroup_;
    std::vector<ChoiceChip*> orderChips_;
};

// The In or Out page: the thirteen kind tiles, the direction chips, the sequence panel and the
// duration field.
class TextMotionSlotPage : public QWidget {
    Q_OBJECT
public:
    TextMotionSlotPage(TextClipSettingsEditor& editor, AnimSlot slot, QWidget* parent);
    void refresh(const TextOverlayData& data);

    const std::vector<TextAnimPreviewTile*>& tiles() const { return tiles_; }
    QWidget* directionRow() const { return directionRow_; }
    TextSequencePanel* sequencePanel() const { return sequence_; }
    SecondsDurationField* durationField() const { return duration_; }

private:
    TextAnimSpec specOf(const TextOverlayData& data) const;
    void applySpec(const TextAnimSpec& animSpec, const std::optional<std::string>& setting,
                   const std::optional<std::string>& value);

    TextClipSettingsEditor& editor_;
    AnimSlot slot_;
    std::vector<TextAnimPreviewTile*> tiles_;
    QWidget* directionRow_;
    std::vector<ChoiceChip*> directionChips_;
    TextSequencePanel* sequence_;
    SecondsDurationField* duration_;
    TextOverlayStyle::Ptr sampledStyle_;
    std::optional<TextAnimDirection> sampledDirection_;
};

// The "Motion" tab: the In / Out / Loop selector and the selected slot's page.
class TextEditorMotionTab : public QWidget {
    Q_OBJECT
public:
    TextEditorMotionTab(TextClipSettingsEditor& editor, QWidget* parent);
    void refresh(const TextOverlayData& data);

    SegmentedControl* slotBar() const { return slots_; }
    TextMotionSlotPage* slotPage(AnimSlot slot) const;
    const std::vector<TextAnimPreviewTile*>& loopTiles() const { return loopTiles_; }

private:
    TextClipSettingsEditor& editor_;
    SegmentedControl* slots_;
    TextMotionSlotPage* inPage_;
    TextMotionSlotPage* outPage_;
    QWidget* loopPage_;
    std::vector<TextAnimPreviewTile*> loopTiles_;
    QWidget* speedRow_;
    std::vector<ChoiceChip*> speedChips_;
    TextOverlayStyle::Ptr sampledStyle_;
};

}  // namespace orvelle
