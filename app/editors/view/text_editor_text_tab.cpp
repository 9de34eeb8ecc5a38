/*
 * Builds the column of text controls and keeps two directions apart. User input goes out: the
 * control handlers turn a new value into a style change, or for the path rows into a copied text
 * data object, and commit it through editor_. Data comes back through refresh, which writes the
 * given style into the controls and hides the rows that do not apply. The height of the text field
 * is worked out here alone, from its lines and its font.
 */
#include "editors/view/text_editor_text_tab.h"

#include <cmath>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include "canvas/paint/canvas_text_style.h"
#include "core/clamp.h"
#include "core/number_format.h"
#include "editors/model/text_style_summaries.h"
#include "editors/view/commit_on_release_slider.h"
#include "editors/view/editor_controls.h"
#include "editors/view/flow_layout.h"
#include "editors/view/font_size_field.h"
#include "editors/view/text_clip_settings_editor.h"
#include "text/model/text_overlay_fonts.h"
#include "text/paint/overlay_font_text_style.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {
namespace {

struct TextWeightChoice {
    int64_t weight;
    const char* label;
};
// The order counts: the constructor makes one chip for each entry, and refresh pairs chips with
// entries by index.
constexpr TextWeightChoice kWeightChoices[] = {{300, "Light"}, {400, "Regular"}, {600, "Semibold"}, {800, "Bold"}};

QString textTabTwoDecimals(double value) {
    return QString::fromStdString(formatFixed(value, 2));
}

}  // namespace

TextEditorTextTab::TextEditorTextTab(TextClipSettingsEditor& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setObjectName(QStringLiteral("text-text-tab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    content_ = new QPlainTextEdit(this);
    content_->setObjectName(QStringLiteral("text-content-input"));
    content_->setAccessibleName(QStringLiteral("Text"));
    content_->setPlaceholderText(QStringLiteral("Your text"));
    content_->setTabChangesFocus(true);
    content_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(content_->document(), &QTextDocument::contentsChanged, this, [this] { fitContentHeight(); });
    // The style sheet sets the field's font when it is first shown; its height follows.
    content_->installEventFilter(this);
    column->addWidget(content_);
    fitContentHeight();

    column->addWidget(editorHeading(QStringLiteral("Font"), this));
    font_ = new QComboBox(this);
    font_->setObjectName(QStringLiteral("text-font-family-input"));
    font_->setAccessibleName(QStringLiteral("Font"));
    // No index has been shown yet. Adding the first item makes index 0 current, and an unset
    // property would read as 0 too, so without the -1 refresh would take the first font as already
    // shown and never give the closed field its face.
    font_->setProperty("fontShown", -1);
    for (const TextOverlayFont& entry : textOverlayFonts()) {
        font_->addItem(entry.displayName, entry.id);
        const int index = font_->count() - 1;
        // The font is kept under the item's font role, so the list draws each name in its own face
        // and refresh can fetch the same font for the closed field.
        font_->setItemData(index, canvasFont(overlayFontTextStyle(entry.id, 0xFFFFFFFFu, 500, false, 13.0)),
                           Qt::FontRole);
        font_->setItemData(index, QColor(Qt::white), Qt::ForegroundRole);
    }
    // The activated signal comes from a user's choice only. The setCurrentIndex call in refresh
    // does not raise it, so showing data commits nothing.
    connect(font_, &QComboBox::activated, this, [this](int index) {
        const QString id = font_->itemData(index).toString();
        if (id.isEmpty()) {
            return;
        }
        editor_.commitStyleEdit({.fontFamily = id.toStdString()}, "font_family", id.toStdString());
    });
    column->addWidget(font_);

    // There may be no text data yet when the tab is built; the field then starts at 0.07, inside
    // its range of 0.02 to 0.2, until refresh sets the real size.
    const double shownSize = editor_.currentTextData() ? editor_.currentTextData()->style()->fontSizeFrac() : 0.07;
    size_ = new FontSizeField(shownSize, 0.02, 0.2, [this](double fraction) {
        editor_.commitStyleEdit({.fontSizeFrac = fraction}, "font_size");
    }, this);
    column->addWidget(size_);

    auto* chipRow = new QWidget(this);
    auto* chips = new FlowLayout(chipRow);
    for (const TextWeightChoice& choice : kWeightChoices) {
        auto* chip = new ChoiceChip(QString::fromLatin1(choice.label), chipRow);
        chip->setObjectName(QStringLiteral("text-weight-") + QString::number(choice.weight));
        connect(chip, &QAbstractButton::clicked, this, [this, weight = choice.weight] {
            editor_.commitStyleEdit({.fontWeightIndex = weight}, "font_weight", std::to_string(weight));
        });
        chips->addWidget(chip);
        weightChips_.push_back(chip);
    }
    italic_ = new ChoiceChip(QStringLiteral("Italic"), chipRow);
    italic_->setObjectName(QStringLiteral("text-italic"));
    QFont italicFont = italic_->font();
    italicFont.setItalic(true);
    italic_->setFont(italicFont);
    connect(italic_, &QAbstractButton::clicked, this, [this] {
        // The checked state is read here as the style still shown, so the edit asks for its
        // opposite.
        const bool italic = !italic_->isChecked();
        editor_.commitStyleEdit({.italic = italic}, "italic", italic ? "true" : "false");
    });
    chips->addWidget(italic_);
    column->addWidget(chipRow);

    alignRow_ = new QWidget(this);
    auto* alignColumn = new QVBoxLayout(alignRow_);
    alignColumn->setContentsMargins(0, 0, 0, 0);
    alignColumn->addWidget(editorHeading(QStringLiteral("Alignment"), alignRow_));
    align_ = new SegmentedControl(
        {theme::iconText(theme::glyph::formatAlignLeft), theme::iconText(theme::glyph::formatAlignCenter),
         theme::iconText(theme::glyph::formatAlignRight)},
        alignRow_);
    align_->setObjectName(QStringLiteral("text-align"));
    const char* alignNames[] = {"Align left", "Align center", "Align right"};
    for (int index = 0; index < align_->count(); ++index) {
        align_->segment(index)->setFont(theme::materialIconFont(18));
        align_->segment(index)->setAccessibleName(QString::fromLatin1(alignNames[index]));
    }
    connect(align_, &SegmentedControl::segmentClicked, this, [this](int index) {
        // The segment index is used both as the enum value and as the place in the name table.
        // Segments, TextOverlayAlign and kTextOverlayAlignNames must keep one order, left, center,
        // right; refresh casts the other way and relies on it as well.
        const auto align = static_cast<TextOverlayAlign>(index);
        editor_.commitStyleEdit({.align = align}, "align",
                                std::string(kTextOverlayAlignNames[static_cast<std::size_t>(index)]));
    });
    alignColumn->addWidget(align_);
    column->addWidget(alignRow_);

    // The range -0.05 to 0.6 is repeated in refresh, where it clamps the number shown beside the
    // slider. Change both together; the same holds for 0.9 to 1.8 of the line height below.
    tracking_ = new CommitOnReleaseSlider(QStringLiteral("Tracking"), 0.0, -0.05, 0.6, textTabTwoDecimals(0.0),
                                          [this](double value) {
                                              editor_.commitStyleEdit({.letterSpacingEm = value}, "letter_spacing");
                                          },
                                          this);
    tracking_->setObjectName(QStringLiteral("text-letter-spacing"));
    column->addWidget(tracking_);
    lineHeight_ = new CommitOnReleaseSlider(QStringLiteral("Line height"), 1.2, 0.9, 1.8, textTabTwoDecimals(1.2),
                                            [this](double value) {
                                                editor_.commitStyleEdit({.lineHeight = value}, "line_height");
                                            },
                                            this);
    lineHeight_->setObjectName(QStringLiteral("text-line-height"));
    column->addWidget(lineHeight_);

    buildPathBlock();
    column->addWidget(pathBlock_);
}

// Builds the block even for a text without a path, because refresh only shows, hides and fills it.
// The constructor must call this before it adds pathBlock_ to its column.
void TextEditorTextTab::buildPathBlock() {
    pathBlock_ = new QWidget(this);
    pathBlock_->setObjectName(QStringLiteral("text-path-block"));
    auto* column = new QVBoxLayout(pathBlock_);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(editorDivider(pathBlock_));
    column->addWidget(editorHeading(QStringLiteral("Text path"), pathBlock_));
    pathPoints_ = new QLabel(pathBlock_);
    pathPoints_->setObjectName(QStringLiteral("text-path-points"));
    pathPoints_->setTextFormat(Qt::PlainText);
    column->addWidget(pathPoints_);
    pathClosed_ = new SwitchRow(QStringLiteral("Close path"), QStringLiteral("text-path-closed"), pathBlock_);
    connect(pathClosed_->switchButton(), &SwitchButton::switchClicked, this, [this](bool on) {
        // The text is asked for at the click, not captured when the row is built, since it may
        // have changed or lost its path by then. Without a layout the click commits nothing.
        const TextOverlayData::Ptr shown = editor_.shownTextData();
        if (shown && shown->aiAnim() && shown->aiAnim()->layout()) {
            commitLayout(shown->aiAnim()->layout()->copyWith({.closed = on}), "path_closed", on ? "true" : "false");
        }
    });
    column->addWidget(pathClosed_);
    pathOrient_ = new SwitchRow(QStringLiteral("Rotate letters along path"), QStringLiteral("text-path-orient"),
                                pathBlock_);
    connect(pathOrient_->switchButton(), &SwitchButton::switchClicked, this, [this](bool on) {
        const TextOverlayData::Ptr shown = editor_.shownTextData();
        if (shown && shown->aiAnim() && shown->aiAnim()->layout()) {
            commitLayout(shown->aiAnim()->layout()->copyWith({.orientToPath = on}), "path_orient",
                         on ? "true" : "false");
        }
    });
    column->addWidget(pathOrient_);
    pathRemove_ =
        new QPushButton(theme::iconText(theme::glyph::panTool) + QStringLiteral("  Use straight baseline"), pathBlock_);
    pathRemove_->setObjectName(QStringLiteral("text-path-remove"));
    pathRemove_->setFlat(true);
    pathRemove_->setCursor(Qt::PointingHandCursor);
    connect(pathRemove_, &QPushButton::clicked, this,
            [this] { commitLayout(std::nullopt, "path_removed", "true"); });
    column->addWidget(pathRemove_);
}

// Puts a layout into a copy of the current text's animation data and commits the whole text, as
// the path is not part of the style. The remove button passes nullopt, which hands on an empty
// layout while the rest of the animation data is copied. Without a text or animation data it does
// nothing.
void TextEditorTextTab::commitLayout(const std::optional<TextAiLayout>& layout, const char* setting,
                                     const std::string& value) {
    const TextOverlayData::Ptr current = editor_.currentTextData();
    if (!current || !current->aiAnim()) {
        return;
    }
    editor_.commitTextEdit(current->copyWith({.aiAnim = current->aiAnim()->copyWith({.layout = layout})}),
                           std::string(setting), value);
}

// Only watches the field: the base class result is returned, so the field still handles the event
// itself.
bool TextEditorTextTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && (event->type() == QEvent::FontChange || event->type() == QEvent::Polish)) {
        fitContentHeight();
    }
    return QWidget::eventFilter(watched, event);
}

void TextEditorTextTab::fitContentHeight() {
    // Two to eight lines, growing with the text.
    const QFontMetricsF metrics(content_->font());
    int lines = 0;
    // Counts lines as laid out, so a wrapped paragraph counts more than once. A block without laid
    // out lines counts as one: three paragraphs, one of them wrapped over two lines, give 1 + 2 +
    // 1 = 4.
    for (QTextBlock block = content_->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    const int shown = std::min(std::max(lines, 2), 8);
    // Document margins, frame and the style sheet's padding.
    const int frame = static_cast<int>(content_->document()->documentMargin() * 2) + content_->frameWidth() * 2 + 12;
    // The text part is rounded up so that the last line is not cut. With a line spacing of 16.5, a
    // document margin of 4 and a frame width of 1, a single line is shown as two: 33 + (8 + 2 +
    // 12) = 55.
    content_->setFixedHeight(static_cast<int>(std::ceil(metrics.lineSpacing() * shown)) + frame);
}

// Writes the style into the controls and decides which rows apply. The text in content_ is not set
// here. The style must exist, as it is dereferenced at once.
void TextEditorTextTab::refresh(const TextOverlayData& data) {
    const TextOverlayStyle& style = *data.style();
    const QString fontId = textOverlayFontById(QString::fromStdString(style.fontFamily())).id;
    const int fontIndex = font_->findData(fontId);
    // Both checks are needed. When the user goes from entry 2 to entry 5, the current index is
    // already 5 but fontShown is still 2, and only the second check brings the new face to the
    // closed field. When neither differs, the font is not set again.
    if (fontIndex != font_->currentIndex() || fontIndex != font_->property("fontShown").toInt()) {
        font_->setCurrentIndex(fontIndex);
        // The closed drop-down shows the chosen name in its own face too.
        font_->setFont(font_->itemData(fontIndex, Qt::FontRole).value<QFont>());
        font_->setProperty("fontShown", fontIndex);
    }
    size_->setValue(style.fontSizeFrac());
    for (std::size_t index = 0; index < weightChips_.size(); ++index) {
        // Despite its name, fontWeightIndex is compared as the weight itself, such as 600. A
        // weight outside the table, say 700, leaves all chips unchecked.
        weightChips_[index]->setChecked(style.fontWeightIndex() == kWeightChoices[index].weight);
    }
    italic_->setChecked(style.italic());

    const bool onPath = hasTextPath(data);
    alignRow_->setVisible(!onPath);
    align_->setSelectedIndex(static_cast<int>(style.align()));
    tracking_->setVisible(showsTracking(data));
    // The slider gets the stored value, while the label gets the clamped one: a stored spacing of
    // 0.8 is labelled 0.60.
    tracking_->setValue(style.letterSpacingEm(), textTabTwoDecimals(clampDouble(style.letterSpacingEm(), -0.05, 0.6)));
    lineHeight_->setVisible(showsLineHeight(data));
    lineHeight_->setValue(style.lineHeight(), textTabTwoDecimals(clampDouble(style.lineHeight(), 0.9, 1.8)));

    pathBlock_->setVisible(onPath);
    if (onPath) {
        // Both pointers are dereferenced unchecked, so hasTextPath must be true only for data with
        // animation data and a layout.
        const TextAiLayout& layout = *data.aiAnim()->layout();
        pathPoints_->setText(QString::number(layout.path().size()) + QStringLiteral(" path points"));
        pathClosed_->setOn(layout.closed());
        pathOrient_->setOn(layout.orientToPath());
    }
}

}  // namespace orvelle
