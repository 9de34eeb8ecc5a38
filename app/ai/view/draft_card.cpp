#include "ai/view/draft_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr char16_t kDraftWandGlyph = 0xE663;  // auto_fix_high

QPushButton* draftCardButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1E293B; border: 1px solid #334155; border-radius: 7px; color: #E2E8F0;"
        " font-size: 11.5px; font-weight: 600; padding: 5px 10px; }"
        "QPushButton:disabled { color: rgba(226, 232, 240, 90); border-color: #1F2937; }"));
    return button;
}

TextOverlayData::Ptr draftCardData(const AiTextDraft& draft, const QString& text) {
    return aiTextDraftOverlayData(draft, text.toStdString());
}

}  // namespace

DraftCard::DraftCard(const AiTextDraft& draft, const DraftCardState& state, DraftPreviewHooks preview,
                     std::function<void()> onRefine, std::function<void()> onPreview, std::function<void()> onSave,
                     QWidget* parent)
    : QFrame(parent), hooks_(std::move(preview)) {
    const QString key = QString::fromStdString(draft.key);
    setProperty("draftCard", true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);
    picture_ = hooks_.make ? hooks_.make(draftCardData(draft, state.text), this) : new QWidget(this);
    picture_->setFixedHeight(kPreviewHeight);
    column->addWidget(picture_);
    auto* directionRow = new QHBoxLayout();
    wand_ = new QLabel(theme::iconText(kDraftWandGlyph), this);
    wand_->setFont(theme::materialIconFont(15));
    wand_->setStyleSheet(QStringLiteral("color: #67E8F9;"));
    artDirection_ = new QLabel(this);
    artDirection_->setTextFormat(Qt::PlainText);
    artDirection_->setWordWrap(true);
    artDirection_->setStyleSheet(QStringLiteral("font-size: 12px; color: #CBD5E1;"));
    directionRow->addWidget(wand_, 0, Qt::AlignTop);
    directionRow->addWidget(artDirection_, 1);
    column->addLayout(directionRow);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    preview_ = draftCardButton(QStringLiteral("preview-ai-text-") + key, this);
    refine_ = draftCardButton(QStringLiteral("select-refine-ai-text-") + key, this);
    refine_->setText(QStringLiteral("Refine"));
    save_ = draftCardButton(QStringLiteral("save-ai-text-") + key, this);
    buttons->addWidget(preview_);
    buttons->addWidget(refine_);
    buttons->addWidget(save_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(preview_, &QPushButton::clicked, this, [onPreview] { onPreview(); });
    connect(refine_, &QPushButton::clicked, this, [onRefine] { onRefine(); });
    connect(save_, &QPushButton::clicked, this, [onSave] { onSave(); });
    show(draft, state);
}

void DraftCard::show(const AiTextDraft& draft, const DraftCardState& state) {
    setStyleSheet(state.refiningCard
                      ? QStringLiteral("QFrame[draftCard=\"true\"] { background: #111827; border: 1.5px solid #22D3EE;"
                                       " border-radius: 10px; }")
                      : QStringLiteral("QFrame[draftCard=\"true\"] { background: #111827; border: 1px solid #1F2937;"
                                       " border-radius: 10px; }"));
    if (hooks_.update) {
        hooks_.update(picture_, draftCardData(draft, state.text));
    }
    wand_->setVisible(state.refiningCard);
    // At most four lines of the art direction.
    const QFontMetrics metrics(artDirection_->font());
    artDirection_->setMaximumHeight(metrics.lineSpacing() * 4);
    artDirection_->setText(QString::fromStdString(draft.artDirection));
    preview_->setText(state.previewing ? QStringLiteral("Stop") : QStringLiteral("Preview"));
    preview_->setEnabled(state.hasVideo);
    refine_->setEnabled(!state.refiningCard);
    save_->setText(state.saved ? QStringLiteral("Saved") : QStringLiteral("Save"));
    save_->setEnabled(!state.saved && !state.saving);
}

}  // namespace orvelle
