#include "ai/view/ai_text_notices.h"

#include <QHBoxLayout>
#include <QLabel>

#include "theme/paint/glyph_icon.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

namespace {

constexpr char16_t kCreditsCoinGlyph = 0xE8E0;  // toll

}  // namespace

InlineNotice::InlineNotice(char16_t glyph, const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ai-inline-notice"));
    setStyleSheet(
        QStringLiteral("QFrame#ai-inline-notice { background: rgba(245, 158, 11, 26);"
                       " border: 1px solid rgba(245, 158, 11, 89); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(7);
    icon_ = new QLabel(this);
    icon_->setFont(theme::materialIconFont(15));
    icon_->setStyleSheet(QStringLiteral("color: #F59E0B; background: transparent; border: none;"));
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setStyleSheet(
        QStringLiteral("font-size: 11.5px; color: rgba(255, 255, 255, 209); background: transparent; border: none;"));
    row->addWidget(icon_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    setNotice(glyph, text);
}

void InlineNotice::setNotice(char16_t glyph, const QString& text) {
    icon_->setText(theme::iconText(glyph));
    text_->setText(text);
}

ErrorNotice::ErrorNotice(const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ai-error-notice"));
    setStyleSheet(QStringLiteral("QFrame#ai-error-notice { background: #3B1219; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    text_ = new QLabel(text, this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("font-size: 12px; color: #FECACA; background: transparent;"));
    row->addWidget(text_);
}

void ErrorNotice::setText(const QString& text) {
    text_->setText(text);
}

ReZazezeCreditsPill::ReZazezeCreditsPill(int balance, QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("re-zazeze-credits-pill"));
    setTextFormat(Qt::RichText);
    setStyleSheet(
        QStringLiteral("QLabel { background: #1E293B; border: 1px solid #334155; border-radius: 11px;"
                       " padding: 3px 10px; font-size: 11.5px; font-weight: 600; color: #E2E8F0; }"));
    setBalance(balance);
}

void ReZazezeCreditsPill::setBalance(int balance) {
    setText(QStringLiteral("<span style=\"font-family: '%1'; color: #FACC15;\">%2</span> %3 credits")
                .arg(theme::materialIconFont(13).family(), theme::iconText(kCreditsCoinGlyph))
                .arg(balance));
    setAccessibleName(QString::number(balance) + QStringLiteral(" RE Zazeze Credits"));
}

AiSegmentedTabs::AiSegmentedTabs(std::vector<AiSegment> segments, int selectedIndex, QWidget* parent)
    : QWidget(parent), segments_(std::move(segments)) {
    setObjectName(QStringLiteral("ai-segmented-tabs"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (std::size_t index = 0; index < segments_.size(); ++index) {
        auto* button = new QPushButton(segments_[index].label, this);
        button->setCheckable(true);
        button->setAccessibleName(segments_[index].label);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        if (segments_[index].ai) {
            button->setIcon(theme::glyphIcon(theme::icons::sparkle, QColor(0x67, 0xE8, 0xF9), 15));
        }
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: #111827; border: 1px solid #1F2937; border-radius: 10px; color: #94A3B8;"
            " font-size: 12.5px; font-weight: 600; }"
            "QPushButton:checked { background: #1E293B; border-color: #334155; color: #F8FAFC; }"));
        connect(button, &QPushButton::clicked, this, [this, index] {
            setSelectedIndex(selected_);  // the owner moves the selection
            const std::function<void()> onTap = segments_[index].onTap;
            if (onTap) {
                onTap();
            }
        });
        row->addWidget(button, 1);
        buttons_.push_back(button);
    }
    setSelectedIndex(selectedIndex);
}

void AiSegmentedTabs::setSelectedIndex(int index) {
    selected_ = index;
    for (std::size_t at = 0; at < buttons_.size(); ++at) {
        buttons_[at]->setChecked(static_cast<int>(at) == index);
    }
}

}  // namespace orvelle
