#pragma once

#include <QWidget>

#include "text/model/text_overlay_data.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace orvelle {

class ChoiceChip;
class CommitOnReleaseSlider;
class FontSizeField;
class SegmentedControl;
class SwitchRow;
class TextClipSettingsEditor;

// The "Text" tab: content, font, size, weight and italic, alignment, tracking, line height and
// the text path block of an animated text. Rows that do not apply are hidden, never removed.
class TextEditorTextTab : public QWidget {
    Q_OBJECT
public:
    TextEditorTextTab(TextClipSettingsEditor& editor, QWidget* parent);

    // Brings every control to `data` in place.
    void refresh(const TextOverlayData& data);

    QPlainTextEdit* contentField() const { return content_; }
    QComboBox* fontDropDown() const { return font_; }
    FontSizeField* sizeField() const { return size_; }
    CommitOnReleaseSlider* trackingSlider() const { return tracking_; }
    CommitOnReleaseSlider* lineHeightSlider() const { return lineHeight_; }
    SegmentedControl* alignment() const { return align_; }
    QWidget* alignmentRow() const { return alignRow_; }
    QWidget* textPathBlock() const { return pathBlock_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPathBlock();
    void commitLayout(const std::optional<TextAiLayout>& layout, const char* setting, const std::string& value);
    void fitContentHeight();

    TextClipSettingsEditor& editor_;
    QPlainTextEdit* content_;
    QComboBox* font_;
    FontSizeField* size_;
    std::vector<ChoiceChip*> weightChips_;
    ChoiceChip* italic_;
    QWidget* alignRow_;
    SegmentedControl* align_;
    CommitOnReleaseSlider* tracking_;
    CommitOnReleaseSlider* lineHeight_;
    QWidget* pathBlock_ = nullptr;
    QLabel* pathPoints_ = nullptr;
    SwitchRow* pathClosed_ = nullptr;
    SwitchRow* pathOrient_ = nullptr;
    QPushButton* pathRemove_ = nullptr;
};

}  // namespace orvelle
