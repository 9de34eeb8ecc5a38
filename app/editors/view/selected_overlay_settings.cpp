/*
 * Keeps one settings card up to date as the selected overlay clip changes. showClip() refreshes
 * the header and the data range, and setBody() swaps the controls below. Bodies that may be reused
 * wait hidden in keptBodies_ under their card's key, where buildAhead() can put them early; fresh
 * ones are destroyed when they leave. Before a body leaves, its pending edits are committed, which
 * can call back into this class, so both setBody() and releaseBody() check afterwards that the
 * body is still theirs to change.
 */
#include "editors/view/selected_overlay_settings.h"

#include <QHBoxLayout>

#include <array>
#include <utility>

#include "core/pending_edits.h"
#include "editors/model/overlay_card_rules.h"
#include "editors/view/data_range_selector.h"
#include "theme/view/panel_header.h"
#include "overlays/paint/overlay_swatch_paint.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"

namespace orvelle {

// The array's size has to match its entries: more of them do not compile, and fewer leave pairs
// with an empty name, which an empty iconName would match before reaching the fallback.
char16_t overlayCardGlyph(std::string_view iconName) {
    static constexpr std::array<std::pair<std::string_view, char16_t>, 17> glyphs{{
        {"speed", theme::glyph::speed},
        {"flight", theme::glyph::flight},
        {"terrain", theme::glyph::terrain},
        {"explore", theme::glyph::explore},
        {"rotate_right", theme::glyph::rotateRight},
        {"vertical_align_center", theme::glyph::verticalAlignCenter},
        {"center_focus_strong", theme::glyph::centerFocusStrong},
        {"route", theme::glyph::route},
        {"dashboard_customize", theme::glyph::dashboardCustomize},
        {"map", theme::glyph::map},
        {"show_chart", theme::glyph::showChart},
        {"swap_vert_circle", theme::glyph::swapVertCircle},
        {"swap_horizontal_circle", theme::glyph::swapHorizontalCircle},
        {"title", theme::glyph::title},
        {"timer_outlined", theme::glyph::timer},
        {"auto_awesome_motion", theme::glyph::autoAwesomeMotion},
        {"sensors", theme::glyph::sensors},
    }};
    for (const auto& [name, glyph] : glyphs) {
        if (name == iconName) {
            return glyph;
        }
    }
    return theme::glyph::autoAwesomeMotion;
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
    // Plain text keeps a title that contains markup from being rendered as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(true);
    title_->setMaximumHeight(40);  // two lines at 13 px
    title_->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: bold; color: #E2E8F0;"));
    remove_ = panelIconButton(theme::glyph::deleteOutline, QStringLiteral("Remove overlay clip"), this);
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

// Icon, style sheet and title are compared first and written only on a change, so repeated updates
// for the same clip skip needless restyling and layout. The callbacks are read from fields_, so
// replacing it also redirects the remove button.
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

    // Without a clip there is no range to read, so the block is hidden and the selector keeps its
    // former value and callback until it is shown again.
    const bool rangeShown = fields_.clip && fields_.showDataRange;
    if (rangeShown) {
        dataRange_->setValue(fields_.clip->dataRange);
        dataRange_->setOnChanged(fields_.onDataRange);
    }
    dataRangeBlock_->setVisible(rangeShown);
}

// For example, identities "a" and "b" share the card "gauge" and are retargeted. Going from "a" to
// "b" commits what was typed for "a", finds the same widget under "gauge", leaves it visible and
// lets retarget() point it at "b". Were "b" fresh, the old widget would be hidden and a new one
// built.
void SelectedOverlaySettings::setBody(const std::optional<OverlaySettingsBody>& body) {
    const std::optional<std::string> identity = body ? std::optional(body->identity) : std::nullopt;
    if (identity == bodyIdentity_) {
        return;
    }
    // Set before the commit below: a nested setBody() with this identity then returns at once, and
    // one with another identity is noticed by the check after the commit.
    bodyIdentity_ = identity;
    // A body that names no card is kept under its identity, so only that same identity finds it
    // again.
    const std::string card = !body ? std::string() : body->card.empty() ? body->identity : body->card;
    // True when the widget on show will also serve the new selection. It is then neither hidden
    // nor set aside, which avoids a flicker and keeps the focus in it.
    const bool sameCard = body && body_ && body->reuse != OverlaySettingsBodyReuse::fresh &&
                          bodyReuse_ != OverlaySettingsBodyReuse::fresh && keptBodies_[card] == body_;
    if (body_) {
        // A control of the old body may be the sender of what brought us here. What was typed in
        // it is stored first, while it is whole.
        QWidget* leaving = body_;
        commitPendingEdits(leaving);
        if (body_ != leaving || bodyIdentity_ != identity) {
            return;  // a notice the commit caused has replaced the body meanwhile
        }
        if (!sameCard) {
            setAside(body_, bodyReuse_);
            body_ = nullptr;
        }
    }
    if (!body || !body->build) {
        body_ = nullptr;
        return;
    }
    // The QPointer turns null if the kept widget was destroyed elsewhere, and the card is then
    // built again.
    QWidget* widget = body->reuse == OverlaySettingsBodyReuse::fresh ? nullptr : keptBodies_[card].data();
    // Runs after the old selection's edits were committed; the other way round they would be
    // stored for the new selection.
    if (widget && body->reuse == OverlaySettingsBodyReuse::retargeted && body->retarget) {
        body->retarget(widget);
    }
    if (!widget) {
        widget = body->build(this);
        // The identity stays recorded although nothing was built, so the same body is tried again
        // only after another identity or releaseBody().
        if (!widget) {
            body_ = nullptr;
            return;
        }
        column_->addWidget(widget);
        if (body->reuse != OverlaySettingsBodyReuse::fresh) {
            keptBodies_[card] = widget;
        }
    }
    body_ = widget;
    bodyReuse_ = body->reuse;
    body_->show();  // a child added after its parent was shown stays hidden otherwise
}

// Leaves body_ and bodyIdentity_ alone: the widget only waits in keptBodies_, where setBody()
// finds it by the same key.
bool SelectedOverlaySettings::buildAhead(const OverlaySettingsBody& body) {
    if (body.reuse != OverlaySettingsBodyReuse::kept || !body.build) {
        return false;
    }
    // The reference stays valid while build() runs, because inserting into a std::map does not
    // move its other elements.
    QPointer<QWidget>& kept = keptBodies_[body.card.empty() ? body.identity : body.card];
    if (kept) {
        return false;
    }
    QWidget* widget = body.build(this);
    if (!widget) {
        return false;
    }
    widget->hide();
    column_->addWidget(widget);
    kept = widget;
    return true;
}

void SelectedOverlaySettings::releaseBody() {
    // An identity can be recorded without a widget, when there was no body or its build gave none.
    // It is cleared too, so the next setBody() is not taken for a repeat.
    if (!body_) {
        bodyIdentity_.reset();
        return;
    }
    QWidget* leaving = body_;
    commitPendingEdits(leaving);
    if (body_ != leaving) {
        return;  // a notice the commit caused has replaced the body meanwhile
    }
    setAside(body_, bodyReuse_);
    body_ = nullptr;
    bodyIdentity_.reset();
}

// Deletion is deferred because a control of this body may still be handling the signal that led
// here.
void SelectedOverlaySettings::setAside(QWidget* body, OverlaySettingsBodyReuse reuse) {
    body->hide();
    if (reuse == OverlaySettingsBodyReuse::fresh) {
        body->deleteLater();
    }
}

}  // namespace orvelle
