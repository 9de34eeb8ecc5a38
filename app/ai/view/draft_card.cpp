/*
 * Shows one AI text draft as a card with a picture, the art direction and three buttons. The
 * constructor builds the widgets and connects the callbacks once, then calls show, which fills in
 * whatever depends on the draft and its state and is called again for later changes. The picture
 * comes from hooks passed in, so the card only places it and hands it new data. The refining state
 * drives a single eased amount, from which paintEvent derives both the frame's colour and its
 * width.
 */
#include "ai/view/draft_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr QRgb kDraftCardFill = 0xFF111827;
constexpr QRgb kDraftPlainFrame = 0x1FFFFFFF;  // a faint white
constexpr QRgb kDraftRefiningFrame = 0xFF22D3EE;
constexpr double kDraftPlainFrameWidth = 1.0;
constexpr double kDraftRefiningFrameWidth = 1.5;
constexpr double kDraftCardRadius = 10;
constexpr QRgb kDraftOutlinedInk = 0xFFE2E8F0;
constexpr QRgb kDraftTonalInk = 0xFFA5F3FC;

// A stadium-shaped button: outlined, or tonal (a tinted fill) for the card's Save.
QPushButton* draftCardButton(const QString& objectName, bool tonal, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(DraftCard::kButtonMinHeight);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Half the minimum height rounds the ends fully. The fixed vertical policy keeps a layout from
    // stretching the button beyond its hint, where the ends would no longer be half circles.
    const int radius = DraftCard::kButtonMinHeight / 2;
    button->setStyleSheet(
        tonal ? QStringLiteral("QPushButton { background: rgba(34, 211, 238, 46); border: none; border-radius: %1px;"
                               " color: #A5F3FC; font-size: 11.5px; font-weight: 600; padding: 0 8px; }"
                               "QPushButton:disabled { background: rgba(148, 163, 184, 31); color: rgba(226, 232, 240, 110); }")
                    .arg(radius)
              : QStringLiteral("QPushButton { background: transparent; border: 1px solid #334155; border-radius: %1px;"
                               " color: #E2E8F0; font-size: 11.5px; font-weight: 600; padding: 0 8px; }"
                               "QPushButton:disabled { color: rgba(226, 232, 240, 90); border-color: #1F2937; }")
                    .arg(radius));
    return button;
}

QIcon draftCardIcon(char16_t glyph, QRgb ink) {
    return theme::glyphIcon(glyph, QColor::fromRgba(ink), 16);
}

// Mixes each channel in a straight line, alpha included, so the faint frame also grows opaque.
// Halfway between the two frame colours, alpha goes from about 0.12 to 1 and stands at about 0.56.
QColor draftFrameMix(QRgb from, QRgb to, double amount) {
    const QColor a = QColor::fromRgba(from);
    const QColor b = QColor::fromRgba(to);
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount, a.greenF() + (b.greenF() - a.greenF()) * amount,
                            a.blueF() + (b.blueF() - a.blueF()) * amount,
                            a.alphaF() + (b.alphaF() - a.alphaF()) * amount);
}

// The text is passed beside the draft because it comes from the card's state, which can change
// while the draft stays the same.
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
    // Without a make hook an empty widget holds the picture's place, so the layout stays the same.
    // A hook that is set must return a widget, as its height is fixed right away.
    picture_ = hooks_.make ? hooks_.make(draftCardData(draft, state.text), this) : new QWidget(this);
    picture_->setFixedHeight(kPreviewHeight);
    column->addWidget(picture_);
    auto* directionRow = new QHBoxLayout();
    wand_ = new QLabel(theme::iconText(theme::glyph::autoFixHigh), this);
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
    // The draft's key makes the three object names distinct from those of other cards. They are
    // set only here, so showing a draft with another key later would not rename them.
    buttons->setSpacing(6);
    preview_ = draftCardButton(QStringLiteral("preview-ai-text-") + key, false, this);
    refine_ = draftCardButton(QStringLiteral("select-refine-ai-text-") + key, false, this);
    refine_->setText(QStringLiteral("Refine"));
    refine_->setIcon(draftCardIcon(theme::glyph::autoFixHigh, kDraftOutlinedInk));
    save_ = draftCardButton(QStringLiteral("save-ai-text-") + key, true, this);
    buttons->addWidget(preview_, 1);
    buttons->addWidget(refine_, 1);
    buttons->addWidget(save_, 1);
    column->addLayout(buttons);
    frameEase_.setDuration(kFrameAnimationMs);
    frameEase_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&frameEase_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        frame_ = value.toDouble();
        update();
    });
    // Set before the call to show, so that setRefining finds no change and a card created while
    // refining starts with its full frame instead of easing into it.
    refining_ = state.refiningCard;
    frame_ = refining_ ? 1.0 : 0.0;
    // The three callbacks are copied into the connections and called without a check, so each must
    // hold a function.
    connect(preview_, &QPushButton::clicked, this, [onPreview] { onPreview(); });
    connect(refine_, &QPushButton::clicked, this, [onRefine] { onRefine(); });
    connect(save_, &QPushButton::clicked, this, [onSave] { onSave(); });
    show(draft, state);
}

// Can be called any number of times, since it sets every state-dependent part anew. The callbacks
// stay those given at construction.
void DraftCard::show(const AiTextDraft& draft, const DraftCardState& state) {
    setRefining(state.refiningCard);
    // This also runs at the end of construction, so a new picture gets its data twice: from make
    // and then from update.
    if (hooks_.update) {
        hooks_.update(picture_, draftCardData(draft, state.text));
    }
    wand_->setVisible(state.refiningCard);
    // At most four lines of the art direction.
    const QFontMetrics metrics(artDirection_->font());
    // With a line spacing of 15 pixels the limit is 60. It is a maximum, so a shorter text takes
    // less room.
    artDirection_->setMaximumHeight(metrics.lineSpacing() * 4);
    artDirection_->setText(QString::fromStdString(draft.artDirection));
    preview_->setText(state.previewing ? QStringLiteral("Stop") : QStringLiteral("Preview"));
    preview_->setIcon(draftCardIcon(state.previewing ? theme::glyph::stop : theme::glyph::videocam, kDraftOutlinedInk));
    preview_->setEnabled(state.hasVideo);
    // Refine is off on the card already being refined, so it cannot be chosen twice.
    refine_->setEnabled(!state.refiningCard);
    save_->setText(state.saved ? QStringLiteral("Saved") : QStringLiteral("Save"));
    save_->setIcon(draftCardIcon(state.saved ? theme::glyph::checkCircle : theme::glyph::bookmarkAdd, kDraftTonalInk));
    // Save is off both while a save runs and after it, which prevents a second save of the same
    // draft. The label changes only once the draft is saved.
    save_->setEnabled(!state.saved && !state.saving);
}

void DraftCard::setRefining(bool refining) {
    // show passes the state on each update, so an unchanged value must not restart the easing.
    if (refining == refining_) {
        return;
    }
    refining_ = refining;
    frameEase_.stop();
    // Starts from the frame as it is now drawn: a card that stops refining at 0.7 eases from 0.7
    // back to 0.
    frameEase_.setStartValue(frame_);
    frameEase_.setEndValue(refining ? 1.0 : 0.0);
    frameEase_.start();
}

void DraftCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The width runs from 1 to 1.5 pixels with the eased amount. The inset is half of it, for
    // example 0.625 at a width of 1.25, so the outer edge of the stroke stays on the card's edge
    // while it thickens.
    const double width = kDraftPlainFrameWidth + (kDraftRefiningFrameWidth - kDraftPlainFrameWidth) * frame_;
    const QRectF area = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(QPen(draftFrameMix(kDraftPlainFrame, kDraftRefiningFrame, frame_), width));
    painter.setBrush(QColor::fromRgba(kDraftCardFill));
    painter.drawRoundedRect(area, kDraftCardRadius, kDraftCardRadius);
}

}  // namespace orvelle
