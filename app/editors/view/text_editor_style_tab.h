#pragma once

#include <array>
#include <functional>
#include <vector>

#include <QWidget>

#include "editors/model/text_clip_editor_sections.h"
#include "text/model/text_overlay_data.h"

class QLabel;

namespace orvelle {

class ChoiceChip;
class ColorSwatchRow;
class CommitOnReleaseSlider;
class PresetTile;
class StyleSectionCard;
class SwitchRow;
class TextClipSettingsEditor;

// The "Style" tab: the strip of ten style presets, then the Fill, Background, Outline, Shadow &
// Glow and Emphasis colors sections, at most one of them open. Every control stores a new style
// built from the shown one through the editor.
class TextEditorStyleTab : public QWidget {
    Q_OBJECT
public:
    TextEditorStyleTab(TextClipSettingsEditor& editor, QWidget* parent);

    void refresh(const TextOverlayData& data);

    StyleSectionCard* card(StyleSection section) const { return cards_[static_cast<std::size_t>(section)]; }
    const std::vector<PresetTile*>& presetTiles() const { return tiles_; }
    // Controls by their object names are what tests and screen readers use; these are the rows
    // whose visibility depends on the data.
    CommitOnReleaseSlider* slider(const QString& objectName) const;
    ColorSwatchRow* swatches(const QString& objectName) const;

private:
    void buildFill(QWidget* body);
    void buildBackground(QWidget* body);
    void buildOutline(QWidget* body);
    void buildDepth(QWidget* body);
    void buildEmphasis(QWidget* body);
    void tapHeader(StyleSection section);
    void switchSection(StyleSection section, bool on);
    void applyPreset(std::size_t index);
    // `changes` applied to the shown background (which must exist).
    void commitBackground(const TextBackgroundStyle::Changes& changes, const std::optional<std::string>& setting,
                          const std::optional<std::string>& value = std::nullopt);
    void commitShadow(const TextShadowStyle::Changes& changes, const std::optional<std::string>& setting);
    CommitOnReleaseSlider* addSlider(QWidget* body, const QString& label, double min, double max,
                                     const QString& objectName, std::function<void(double)> onCommitted);
    ColorSwatchRow* addSwatches(QWidget* body, const QString& objectName, std::function<void(int64_t)> onPicked);
    SwitchRow* addSwitch(QWidget* body, const QString& label, const QString& objectName,
                         std::function<void(bool)> onClicked);

    TextClipSettingsEditor& editor_;
    std::vector<PresetTile*> tiles_;
    std::array<StyleSectionCard*, 5> cards_{};

    ColorSwatchRow* fillSwatches_ = nullptr;
    SwitchRow* gradientSwitch_ = nullptr;
    QWidget* gradientGroup_ = nullptr;
    ColorSwatchRow* gradientSwatches_ = nullptr;
    CommitOnReleaseSlider* gradientAngle_ = nullptr;

    ColorSwatchRow* backgroundSwatches_ = nullptr;
    CommitOnReleaseSlider* padding_ = nullptr;
    CommitOnReleaseSlider* opacity_ = nullptr;
    CommitOnReleaseSlider* cornerRadius_ = nullptr;
    SwitchRow* fillCanvas_ = nullptr;
    std::vector<ChoiceChip*> shapeChips_;

    ColorSwatchRow* strokeSwatches_ = nullptr;
    CommitOnReleaseSlider* strokeWidth_ = nullptr;

    SwitchRow* shadowSwitch_ = nullptr;
    QWidget* shadowGroup_ = nullptr;
    ColorSwatchRow* shadowSwatches_ = nullptr;
    CommitOnReleaseSlider* shadowBlur_ = nullptr;
    CommitOnReleaseSlider* shadowX_ = nullptr;
    CommitOnReleaseSlider* shadowY_ = nullptr;
    SwitchRow* glowSwitch_ = nullptr;
    QWidget* glowGroup_ = nullptr;
    ColorSwatchRow* glowSwatches_ = nullptr;
    CommitOnReleaseSlider* glowRadius_ = nullptr;

    SwitchRow* accentSwitch_ = nullptr;
    ColorSwatchRow* accentSwatches_ = nullptr;
    SwitchRow* highlightSwitch_ = nullptr;
    ColorSwatchRow* highlightSwatches_ = nullptr;
};

}  // namespace orvelle
