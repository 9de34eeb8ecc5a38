/*
 * Builds the Gauges panel: a header, a row of category chips, a telemetry notice and the overlay
 * library. A chip click changes the filter in the studio, whose changed signal then brings the
 * chips and the library up to date, so the filter is stored in one place. The panel's refresh
 * gathers the telemetry facts, decides from them whether the notice appears and fills it first.
 * The card list is connected to the models itself and is not updated from here. Help buttons look
 * up their actions through a shared slot at the moment of the click.
 */
#include "editors/view/overlay_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "editors/view/flow_layout.h"
#include "editors/view/overlay_card_list.h"
#include "editors/view/panel_layout.h"
#include "state/model/studio_state.h"
#include "telemetry/model/telemetry_help_actions.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/panel_header.h"

namespace orvelle {

namespace {

QPushButton* noticeAction(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(28);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; color: #F59E0B; font-size: 11.5px;"
                       " font-weight: 600; padding: 0 6px; }"
                       "QPushButton:disabled { color: rgba(245, 158, 11, 120); }"));
    return button;
}

}  // namespace

FilterChip::FilterChip(const QString& label, QWidget* parent) : ChoiceChip(label, parent) {
    // Setting an invalid QVariant removes a dynamic property, so style rules that select on it no
    // longer match and the sheet set below decides the look.
    setProperty("chip", QVariant());
    setAccessibleName(label);
    setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: 1px solid #2B3A52; border-radius: 13px; color: #94A3B8;"
        " font-size: 10.5px; font-weight: 600; padding: 5px 11px; }"
        "QPushButton:checked { background: #22D3EE; border-color: #22D3EE; color: #06181D; }"));
}

GaugesFilterChips::GaugesFilterChips(StudioState& studio, QWidget* parent) : QWidget(parent), studio_(studio) {
    auto* flow = new FlowLayout(this, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    const auto addChip = [&](const QString& label, std::optional<OverlayCategoryId> category) {
        auto* chip = new FilterChip(label, this);
        flow->addWidget(chip);
        // The click goes to the studio and does not mark the chip as the chosen one; refresh does
        // that from the studio's filter.
        connect(chip, &QAbstractButton::clicked, this, [this, category] { studio_.selectOverlayCategory(category); });
        chips_.push_back(chip);
        // chips_ and categories_ run in parallel: the same index names a chip and its filter. An
        // empty category stands for "All", so both lists must grow together.
        categories_.push_back(category);
    };
    addChip(QStringLiteral("All"), std::nullopt);
    for (const OverlayCategory& category : overlayCategories()) {
        // Text overlays get no chip of their own in the gauges panel.
        if (category.id != OverlayCategoryId::text) {
            addChip(QString::fromUtf8(category.title.data(), static_cast<qsizetype>(category.title.size())),
                    category.id);
        }
    }
    refresh();
}

void GaugesFilterChips::refresh() {
    for (std::size_t index = 0; index < chips_.size(); ++index) {
        // Two empty optionals compare equal, so "All" is checked while no filter is set. Since
        // setChecked does not emit clicked, this cannot call back into the studio. The loop also
        // undoes the check state a click left on a chip whose category is not the filter.
        chips_[index]->setChecked(categories_[index] == studio_.overlayCategoryFilter());
    }
}

GaugesTelemetryNotice::GaugesTelemetryNotice(TelemetryHelpActionsSlot* helpActions, QWidget* parent)
    : QFrame(parent), helpActions_(helpActions) {
    setObjectName(QStringLiteral("gauges-telemetry-notice"));
    setStyleSheet(
        QStringLiteral("QFrame#gauges-telemetry-notice { background: rgba(245, 158, 11, 26);"
                       " border: 1px solid rgba(245, 158, 11, 89); border-radius: 8px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 9, 10, 9);
    row->setSpacing(7);
    auto* icon = new QLabel(theme::iconText(theme::glyph::warningAmber), this);
    icon->setFont(theme::materialIconFont(15));
    icon->setStyleSheet(QStringLiteral("color: #F59E0B;"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(2);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setStyleSheet(QStringLiteral("font-size: 11.5px; color: rgba(255, 255, 255, 209);"));
    column->addWidget(text_);
    actionsRow_ = new QWidget(this);
    auto* actions = new FlowLayout(actionsRow_, 4);
    actions->setContentsMargins(0, 0, 0, 0);
    tips_ = noticeAction(QStringLiteral("Telemetry tips"), actionsRow_);
    repair_ = noticeAction(QStringLiteral("Repair telemetry"), actionsRow_);
    actions->addWidget(tips_);
    actions->addWidget(repair_);
    column->addWidget(actionsRow_);
    row->addLayout(column, 1);
    connect(tips_, &QPushButton::clicked, this, [this] {
        // Looked up at each click, because the slot's content can change after the notice is
        // built. An absent slot, an empty slot or an action without a function makes the click do
        // nothing.
        if (helpActions_ && helpActions_->telemetryHelpActions() && helpActions_->telemetryHelpActions()->openTips) {
            helpActions_->telemetryHelpActions()->openTips(this);
        }
    });
    connect(repair_, &QPushButton::clicked, this, [this] {
        if (helpActions_ && helpActions_->telemetryHelpActions() && helpActions_->telemetryHelpActions()->repair) {
            helpActions_->telemetryHelpActions()->repair(this);
        }
    });
}

void GaugesTelemetryNotice::showFacts(const GaugesTelemetryFacts& facts) {
    const QString text = gaugesTelemetryNoticeText(facts.status);
    // Setting a word-wrapped label's text can trigger a new layout, so an unchanged text is left
    // alone on the frequent refreshes.
    if (text_->text() != text) {
        text_->setText(text);
    }
    const bool hasActions = helpActions_ && helpActions_->telemetryHelpActions().has_value();
    actionsRow_->setVisible(hasActions);
    // The repair button sits inside the actions row, so it appears only if the row is visible too.
    repair_->setVisible(gaugesNoticeOffersRepair(facts));
    repair_->setText(facts.repairing ? QStringLiteral("Repairing…") : QStringLiteral("Repair telemetry"));
    // Disabled during a repair, so a second click cannot start another one.
    repair_->setEnabled(!facts.repairing);
}

OverlayPanel::OverlayPanel(OverlayCardModels models, TelemetryHelpActionsSlot* helpActions,
                           OverlayPreviewDropHover* dropHover, QWidget* parent)
    : QWidget(parent), models_(models), helpActions_(helpActions) {
    setObjectName(QStringLiteral("overlay-panel"));

    sensors_ = panelIconButton(theme::glyph::sensors, QStringLiteral("Telemetry sensors"), nullptr, 0xFFCBD5E1);
    sensors_->setObjectName(QStringLiteral("telemetry-sensors-button"));
    connect(sensors_, &QToolButton::clicked, this, [this] {
        if (helpActions_ && helpActions_->telemetryHelpActions() &&
            helpActions_->telemetryHelpActions()->openSensorsDialog) {
            helpActions_->telemetryHelpActions()->openSensorsDialog(this);
        }
    });
    // The studio must be present, as the header, the chips and the connection below use it without
    // a check. The project, the telemetry and the help actions may be missing.
    StudioState* studio = models_.studio;
    header_ = new PanelHeader(
        QStringLiteral("Gauges"), [studio] { studio->closePanel(); }, {sensors_}, this);

    auto* content = new QWidget(this);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(14, 12, 14, 16);
    inner->setSpacing(0);
    chips_ = new GaugesFilterChips(*studio, content);
    inner->addWidget(chips_);
    inner->addSpacing(10);
    notice_ = new GaugesTelemetryNotice(helpActions_, content);
    inner->addWidget(notice_);
    // A widget takes the place of plain spacing because it can be hidden along with the notice;
    // otherwise 12 px would remain above the tiles.
    noticeGap_ = new QWidget(content);
    noticeGap_->setFixedHeight(12);
    inner->addWidget(noticeGap_);
    // Only the library half is switched on, so this list has no settings card, and the one item
    // with stretch takes the remaining height.
    cards_ = new OverlayCardList(models_, {.showLibrary = true, .dropHover = dropHover}, content);
    inner->addWidget(cards_, 1);
    layOutPanel(this, header_, content);

    connect(studio, &StudioState::changed, this, &OverlayPanel::refresh);
    if (models_.telemetry) {
        connect(models_.telemetry, &TelemetryState::changed, this, &OverlayPanel::refresh);
    }
    if (helpActions_) {
        // Help actions may be registered or withdrawn while the panel is open; the refresh then
        // shows or hides the buttons that depend on them.
        connect(helpActions_, &TelemetryHelpActionsSlot::changed, this, &OverlayPanel::refresh);
    }
    refresh();
}

GaugesTelemetryFacts OverlayPanel::telemetryFacts() {
    GaugesTelemetryFacts facts;
    facts.videoLoaded = models_.studio->videoPath().has_value();
    // Without telemetry, everything but videoLoaded keeps its default value.
    if (!models_.telemetry) {
        return facts;
    }
    const TelemetryState& telemetry = *models_.telemetry;
    facts.status = telemetry.status();
    facts.dataMode = telemetry.dataMode();
    facts.hasRepaired = telemetry.hasRepaired();
    facts.repairing = telemetry.isRepairing();
    const TelemetryDatasetPtr& dataset = telemetry.dataset();
    // health_ holds the result for the dataset that healthOf_ refers to, so both are cleared or
    // replaced together. healthOf_ does not keep the dataset alive, and once that dataset is freed
    // lock() gives null, so a new dataset at the same address is still judged afresh.
    if (!dataset) {
        healthOf_.reset();
        health_.reset();
    } else if (healthOf_.lock() != dataset) {
        // The health check walks every stream once: only for a dataset not judged yet.
        healthOf_ = dataset;
        health_ = healthSummary(*dataset).status;
    }
    facts.health = health_;
    return facts;
}

void OverlayPanel::refresh() {
    const bool hasActions = helpActions_ && helpActions_->telemetryHelpActions().has_value();
    // The sensors button needs both a registered set of actions and a loaded video.
    sensors_->setVisible(hasActions && models_.studio->videoPath().has_value());
    chips_->refresh();
    const GaugesTelemetryFacts facts = telemetryFacts();
    const bool noticeShown = shouldShowGaugesTelemetryNotice(facts);
    // Filled before it is made visible, so it does not appear with the text of an earlier state.
    // While hidden it is left as it was.
    if (noticeShown) {
        notice_->showFacts(facts);
    }
    notice_->setVisible(noticeShown);
    noticeGap_->setVisible(noticeShown);
}

}  // namespace orvelle
