/*
 * Shows the project name, telemetry status, update, export and account controls, with an optional
 * telemetry message line below. Data flows one way: a change signal from the state runs rebuild(),
 * which gathers everything visible into a Look, compares it with the one last shown and lets
 * showLook() touch the widgets only when they differ. Clicks go back to the state, the studio's
 * right panel or the dialogs, and the card changes its own look only through the next rebuild.
 * Layout is separate: applyWidthLayout() puts the title and action groups side by side or stacked,
 * depending on the width.
 */
#include "workspace/view/workspace_header_card.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QAbstractButton>
#include <QPushButton>
#include <QResizeEvent>

#include "shell/view/project_name_chip.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_state.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/user_avatar_button.h"

namespace orvelle {

namespace {

constexpr QRgb kHeaderCyan = 0xFF22D3EE;

// The colour's own alpha byte is ignored in favour of `alpha`, scaled to 0-255: kHeaderCyan at
// 0.16 gives 40.8, rounded to "rgba(34,211,238,41)".
QString headerRgba(QRgb rgb, double alpha) {
    const QColor colour = QColor::fromRgba(rgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(qRound(alpha * 255));
}

QPushButton* headerLinkButton(const QString& objectName, const QString& text, QRgb colour, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // name() yields "#rrggbb" without alpha, so the half-transparent disabled colour has to come
    // from headerRgba().
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; font-size: 12px; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(QColor::fromRgba(colour).name(), headerRgba(colour, 0.5)));
    return button;
}

// The buttons' artwork: a download arrow into a tray ("Export"), or a circling arrow ("Update
// available").
QIcon headerActionIcon(bool download, QRgb colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(colour), 2.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (download) {
        painter.drawLine(QPointF(16, 4), QPointF(16, 20));
        painter.drawPolyline(QPolygonF({{9, 13}, {16, 20}, {23, 13}}));
        painter.drawPolyline(QPolygonF({{5, 21}, {5, 27}, {27, 27}, {27, 21}}));
    } else {
        // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock.
        // Starting at 60 and spanning 300 degrees leaves a gap at the upper right, where the next
        // line draws the arrowhead.
        painter.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 300 * 16);
        painter.drawPolyline(QPolygonF({{21, 3}, {22, 9}, {16, 10}}));
    }
    return QIcon(pixmap);
}

}  // namespace

// `state` is held by reference and must outlive the card; `dialogs` and `session` may be null and
// are checked at each use. The order at the end matters: the focus loop needs all the buttons to
// exist, and applyWidthLayout() is what first puts the two groups into `rows_`.
WorkspaceHeaderCard::WorkspaceHeaderCard(VideoWorkspaceState& state, WorkspaceDialogs* dialogs,
                                         const AccountSessionReader* session, QWidget* parent)
    : QWidget(parent), state_(state), dialogs_(dialogs), session_(session) {
    setObjectName(QStringLiteral("workspaceHeaderCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Only the direction of this layout changes with the width. It stays empty here and is filled
    // by applyWidthLayout().
    rows_ = new QBoxLayout(QBoxLayout::LeftToRight);
    rows_->setSpacing(8);
    column->addLayout(rows_);

    titleGroup_ = new QWidget(this);
    auto* title = new QHBoxLayout(titleGroup_);
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(8);
    // The chip starts without a name; showLook() supplies it on the first rebuild.
    nameChip_ = new ProjectNameChip(
        QString(), [this] { state_.showRenameProjectDialog(); }, titleGroup_);
    title->addWidget(nameChip_);
    pill_ = new QPushButton(titleGroup_);
    pill_->setObjectName(QStringLiteral("telemetryStatusPill"));
    title->addWidget(pill_);
    title->addStretch(1);

    actionGroup_ = new QWidget(this);
    auto* actions = new QHBoxLayout(actionGroup_);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(0);
    // The update card lives in the account panel.
    update_ = new QPushButton(QStringLiteral("Update available"), actionGroup_);
    update_->setObjectName(QStringLiteral("headerUpdateButton"));
    update_->setIcon(headerActionIcon(false, kHeaderCyan));
    update_->setCursor(Qt::PointingHandCursor);
    update_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1; "
                                          "border-radius: 8px; padding: 5px 12px; font-weight: 600; }")
                               .arg(QColor::fromRgba(kHeaderCyan).name()));
    actions->addWidget(update_);
    actions->addSpacing(8);
    export_ = new QPushButton(QStringLiteral("Export"), actionGroup_);
    export_->setObjectName(QStringLiteral("headerExportButton"));
    export_->setIcon(headerActionIcon(true, 0xFF0F172A));
    export_->setCursor(Qt::PointingHandCursor);
    actions->addWidget(export_);
    actions->addSpacing(8);
    avatar_ = new UserAvatarButton(actionGroup_);
    actions->addWidget(avatar_);

    telemetryLine_ = new QWidget(this);
    auto* line = new QHBoxLayout(telemetryLine_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    banner_ = new QLabel(telemetryLine_);
    banner_->setObjectName(QStringLiteral("telemetryBannerMessage"));
    banner_->setTextFormat(Qt::PlainText);
    banner_->setWordWrap(true);
    banner_->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(255,255,255,200);"));
    line->addWidget(banner_, 1);
    viewTelemetry_ = headerLinkButton(QStringLiteral("viewTelemetryButton"), QStringLiteral("View telemetry"),
                                      kHeaderCyan, telemetryLine_);
    line->addWidget(viewTelemetry_);
    tips_ = headerLinkButton(QStringLiteral("telemetryTipsButton"), QStringLiteral("Telemetry tips ↗"), 0xFFF59E0B,
                             telemetryLine_);
    line->addWidget(tips_);
    repair_ = headerLinkButton(QStringLiteral("repairTelemetryButton"), QStringLiteral("Repair telemetry"), 0xFF67E8F9,
                               telemetryLine_);
    line->addWidget(repair_);
    column->addWidget(telemetryLine_);

    // The pill is never disabled, so the click itself checks that telemetry is ready and otherwise
    // does nothing. Here and in the handlers below, the models are fetched at click time rather
    // than captured, because they can be replaced while the card lives.
    connect(pill_, &QPushButton::clicked, this, [this] {
        TelemetryState* telemetry = state_.models().telemetry;
        if (telemetry && telemetry->status() == TelemetryLoadStatus::ready) {
            state_.openTelemetrySensorsDialog();
        }
    });
    connect(update_, &QPushButton::clicked, this, [this] {
        if (StudioState* studio = state_.models().studio) {
            studio->toggleRightPanel("account");
        }
    });
    connect(export_, &QPushButton::clicked, this, [this] {
        if (StudioState* studio = state_.models().studio) {
            studio->toggleRightPanel("export");
        }
    });
    // The same panel id as the update button's, so either button closes the account panel that the
    // other one opened.
    connect(avatar_, &QAbstractButton::clicked, this, [this] {
        if (StudioState* studio = state_.models().studio) {
            studio->toggleRightPanel("account");
        }
    });
    connect(viewTelemetry_, &QPushButton::clicked, this, [this] { state_.openTelemetrySensorsDialog(); });
    connect(tips_, &QPushButton::clicked, this, [this] {
        if (dialogs_) {
            dialogs_->openTelemetryTips();
        }
    });
    connect(repair_, &QPushButton::clicked, this, [this] { state_.repairTelemetry(); });
    connect(&state_, &VideoWorkspaceState::changed, this, &WorkspaceHeaderCard::rebuild);
    // The header's buttons are reached by Tab; a click leaves the keyboard focus where it was, so
    // Space stays the timeline's play key instead of pressing the button clicked last.
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        button->setFocusPolicy(Qt::TabFocus);
    }
    applyWidthLayout();
    rebuild();
}

// Runs on every change of the state, so an unchanged Look returns early without touching a widget.
// Whatever showLook() draws must therefore be in Look and count in its comparison, or a change to
// it alone would be dropped here.
void WorkspaceHeaderCard::rebuild() {
    if (!state_.isMounted()) {
        return;
    }
    Look look = currentLook();
    if (shown_ == look) {
        return;
    }
    // showLook() reads `shown_` as the previous look, so it must run before `shown_` is
    // overwritten.
    showLook(look);
    shown_ = std::move(look);
}

// Takes a snapshot without changing any widget. Each model may be null, which gives an empty name
// or a false flag, so the card can be shown before a project or video exists.
WorkspaceHeaderCard::Look WorkspaceHeaderCard::currentLook() const {
    StudioState* studio = state_.models().studio;
    TelemetryState* telemetry = state_.models().telemetry;
    ProjectState* project = state_.models().project;
    Look look;
    look.name = project ? QString::fromStdString(project->name()) : QString();
    look.status = state_.telemetryStatus();
    look.pillClickable = telemetry && telemetry->status() == TelemetryLoadStatus::ready;
    look.updateShown = state_.updateAvailable();
    look.exportShown = studio && studio->videoPath().has_value();
    // The ids compared here and for `accountOpen` must match those passed to toggleRightPanel() in
    // the click handlers, or the buttons would not show their open state.
    look.exportOpen = studio && studio->rightPanelId() == std::optional<std::string>("export");
    const std::optional<AccountSessionSummary> session = session_ ? session_->currentSession() : std::nullopt;
    look.signedIn = session.has_value();
    // A session may have no email, so `signedIn` is kept apart from it: an empty email alone does
    // not mean signed out.
    look.sessionEmail = session ? session->email : std::nullopt;
    look.accountOpen = studio && studio->rightPanelId() == std::optional<std::string>("account");
    // Repair is offered for a warning or unusable status, unless the dataset already holds
    // repaired data. A missing dataset counts as not repaired.
    look.repairable = telemetry && !(telemetry->dataset() && telemetry->dataset()->hasRepairedData()) &&
                      (look.status.healthStatus == TelemetryDatasetHealthStatus::warning ||
                       look.status.healthStatus == TelemetryDatasetHealthStatus::unusable);
    look.repairing = telemetry && telemetry->isRepairing();
    return look;
}

// Applies the look piece by piece. On the first call `before` is null and every guarded part is
// applied; later, names, style sheets and the session are set only when their own inputs changed,
// which avoids needless restyling.
void WorkspaceHeaderCard::showLook(const Look& look) {
    const Look* before = shown_ ? &*shown_ : nullptr;
    if (!before || before->name != look.name) {
        nameChip_->setName(look.name);
    }

    const TelemetryStatusView& status = look.status;
    pill_->setVisible(status.pillText.has_value());
    if (status.pillText && (!before || before->status.pillText != status.pillText ||
                            before->status.pillColor != status.pillColor || before->pillClickable != look.pillClickable)) {
        const QFontMetrics metrics(pill_->font());
        // Long texts are shortened to 260 pixels with an ellipsis, and the tooltip carries the
        // full text.
        pill_->setText(metrics.elidedText(*status.pillText, Qt::ElideRight, 260));
        pill_->setToolTip(*status.pillText);
        pill_->setCursor(look.pillClickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        pill_->setProperty("clickable", look.pillClickable);
        pill_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                            "border-radius: 11px; padding: 3px 10px; font-size: 12px; }")
                                 .arg(QColor::fromRgba(status.pillColor).name(), headerRgba(status.pillColor, 0.16),
                                      headerRgba(status.pillColor, 0.35)));
        // This link takes the pill's colour, so it is restyled in the same branch; the cyan from
        // the constructor lasts only until a pill is first shown.
        viewTelemetry_->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; padding: 2px 4px; font-size: 12px; }")
                .arg(QColor::fromRgba(status.pillColor).name()));
    }

    update_->setVisible(look.updateShown);
    export_->setVisible(look.exportShown);
    if (!before || before->exportOpen != look.exportOpen) {
        export_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #0F172A; border: none; "
                                              "border-radius: 8px; padding: 6px 14px; font-weight: 600; }")
                                   .arg(headerRgba(kHeaderCyan, look.exportOpen ? 0.7 : 1.0)));
    }
    if (!before || before->signedIn != look.signedIn || before->sessionEmail != look.sessionEmail) {
        avatar_->setSession(look.signedIn ? std::optional(AccountSessionSummary{look.sessionEmail}) : std::nullopt);
    }
    avatar_->setActive(look.accountOpen);

    // Both the flag and a message are needed. While the line is hidden its children keep their old
    // content, which is harmless because they are all refreshed whenever it is shown.
    const bool lineShown = status.bannerVisible && status.bannerMessage.has_value();
    telemetryLine_->setVisible(lineShown);
    if (lineShown) {
        banner_->setText(*status.bannerMessage);
        viewTelemetry_->setVisible(status.showViewTelemetry);
        repair_->setVisible(look.repairable);
        repair_->setText(look.repairing ? QStringLiteral("Repairing...") : QStringLiteral("Repair telemetry"));
        // Disabled during a repair, so a second click cannot start another one from here.
        repair_->setEnabled(!look.repairing);
    }
}

// Does nothing unless the width crosses kNarrowWidth; a width exactly equal to it counts as wide.
// The count() test lets the first call through even when `narrow_` already has the right value,
// since the groups are not yet in the layout.
void WorkspaceHeaderCard::applyWidthLayout() {
    const bool narrow = width() < kNarrowWidth;
    if (narrow == narrow_ && rows_->count() > 0) {
        return;
    }
    narrow_ = narrow;
    rows_->removeWidget(titleGroup_);
    rows_->removeWidget(actionGroup_);
    // Deleting a layout item leaves its widget alive, so the groups can be added again below.
    while (rows_->count() > 0) {
        delete rows_->takeAt(0);
    }
    rows_->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // When wide, the title group takes all the spare width and pushes the actions to the right
    // edge. When stacked, neither stretches and the actions align left under the title.
    rows_->addWidget(titleGroup_, narrow ? 0 : 1);
    rows_->addWidget(actionGroup_, 0, narrow ? Qt::AlignLeft : Qt::Alignment());
}

void WorkspaceHeaderCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The constructor ran with a provisional width; this call corrects the arrangement once the
    // real size arrives.
    applyWidthLayout();
}

}  // namespace orvelle
