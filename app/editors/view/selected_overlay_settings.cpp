#include "editors/view/selected_overlay_settings.h"

#include <QHBoxLayout>

#include <array>
#include <utility>

#include "core/pending_edits.h"
#include "editors/model/overlay_card_rules.h"
#include "editors/view/data_range_selector.h"
#include "editors/view/panel_header.h"
#include "overlays/paint/overlay_swatch_paint.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

char16_t overlayCardGlyph(std::string_view iconName) {
    static constexpr std::array<std::pair<std::string_view, char16_t>, 17> glyphs{{
        {"speed", 0xE9E4},
        {"flight", 0xE539},
        {"terrain", 0xE564},
        {"explore", 0xE87A},
        {"rotate_right", 0xE41A},
        {"vertical_align_center", 0xE259},
        {"center_focus_strong", 0xE3B4},
        {"route", 0xEACD},
        {"dashboard_customize", 0xE99B},
        {"map", 0xE55B},
        {"show_chart", 0xE6E1},
        {"swap_vert_circle", 0xE8D6},
        {"swap_horizontal_circle", 0xE933},
        {"title", 0xE264},
        {"timer_outlined", 0xE425},
        {"auto_awesome_motion", 0xE661},
        {"sensors", 0xE51E},
    }};
    for (const auto& [name, glyph] : glyphs) {
        if (name == iconName) {
            return glyph;
        }
    }
    return 0xE661;
}

SelectedOverlaySettings::SelectedOverlaySettings(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("selected-overlay-settings"));
    setStyleSheet(
        QStringLiteral("QFrame#selected-overlay-settings { background: rgba(255, 255, 255, 13);"
                       " border: 1px solid rgba(255, 255, 255, 20); border-radius: 8px; }"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 10, 12, 12);
    column_->setSpacing(0);

    auto* head = new QHBoxLayout();
    head->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFont(theme::materialIconFont(16));
    icon_->setFixedSize(16, 16);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setMaximumHeight(40);  // two lines at 13 px
    title_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: bold; color: #E2E8F0;"));
    remove_ = panelIconButton(0xE92E, QStringLiteral("Remove overlay clip"), this);
    remove_->setObjectName(QStringLiteral("remove-overlay-clip"));
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (fields_.onRemove) {
            // The callback may remove the clip and so rebuild this card: run a copy.
            const auto onRemove = fields_.onRemove;
            onRemove();
        }
    });
    head->addWidget(icon_, 0, Qt::AlignTop);
    head->addWidget(title_, 1);
    head->addWidget(remove_, 0, Qt::AlignTop);
    column_->addLayout(head);
    column_->addSpacing(8);

    dataRangeBlock_ = new QWidget(this);
    auto* rangeColumn = new QVBoxLayout(dataRangeBlock_);
    rangeColumn->setContentsMargins(0, 0, 0, 10);
    dataRange_ =
        new DataRangeSelector(QStringLiteral("Data range"), OverlayDataRange::overlaySpan, {}, dataRangeBlock_);
    rangeColumn->addWidget(dataRange_);
    column_->addWidget(dataRangeBlock_);
}

void SelectedOverlaySettings::showClip(Fields fields) {
    fields_ = std::move(fields);
    const std::string_view iconName = overlayIconFor(fields_.definition.id);
    if (iconName != iconName_) {
        iconName_ = std::string(iconName);
        icon_->setText(theme::iconText(overlayCardGlyph(iconName)));
    }
    const QString accent = QColor::fromRgba(overlayCategoryAccent(fields_.definition.categoryId)).name();
    const QString iconStyle = QStringLiteral("color: %1;").arg(accent);
    if (icon_->styleSheet() != iconStyle) {
        icon_->setStyleSheet(iconStyle);
    }
    const QString title =
        QString::fromUtf8(fields_.definition.title.data(), static_cast<qsizetype>(fields_.definition.title.size()));
    if (title_->text() != title) {
        title_->setText(title);
    }
    remove_->setVisible(static_cast<bool>(fields_.onRemove));

    const bool rangeShown = fields_.clip && fields_.showDataRange;
    if (rangeShown) {
        dataRange_->setValue(fields_.clip->dataRange);
        dataRange_->setOnChanged(fields_.onDataRange);
    }
    dataRangeBlock_->setVisible(rangeShown);
}

void SelectedOverlaySettings::setBody(const std::optional<std::string>& identity,
                                      const std::function<QWidget*(QWidget*)>& build) {
    if (identity == bodyIdentity_) {
        return;
    }
    bodyIdentity_ = identity;
    if (body_) {
        // A control of the old body may be the sender of what brought us here. What was typed in
        // it is stored first, while it is whole.
        QWidget* leaving = body_;
        commitPendingEdits(leaving);
        if (body_ != leaving || bodyIdentity_ != identity) {
            return;  // a notice the commit caused has replaced the body meanwhile
        }
        body_->hide();
        body_->deleteLater();
        body_ = nullptr;
    }
    if (identity && build) {
        body_ = build(this);
        if (body_) {
            column_->addWidget(body_);
            body_->show();  // a child added after its parent was shown stays hidden otherwise
        }
    }
}

}  // namespace orvelle
