/*
 * Stacks a header, a credit pill and a tab row over a body that shows one page at a time. Events
 * do not switch pages themselves: they change ai_ or state_, and refresh then brings the widgets
 * in line with both. The two list pages live as long as the panel, while the composer is made and
 * removed by refresh as state_.composerOpen changes. Showing the panel starts an opening and
 * hiding it ends one, with opened_ keeping the two paired.
 */
#include "editors/view/text_panel.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "ai/view/re_zazeze_collection.h"
#include "editors/view/ai_text_composer.h"
#include "editors/view/animated_ai_text_preview.h"
#include "theme/view/panel_header.h"
#include "editors/view/text_panel_startup.h"
#include "editors/view/text_preset_collection.h"
#include "shell/view/snackbar_host.h"
#include "state/model/studio_state.h"

namespace orvelle {

TextPanel::TextPanel(StudioState& studio, AiTextState& ai, ProjectState* project,
                     std::function<SnackbarHost*()> snackbar, QWidget* parent)
    : QWidget(parent), studio_(studio), ai_(ai), project_(project), snackbar_(std::move(snackbar)) {
    setObjectName(QStringLiteral("text-panel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("QWidget#text-panel { background: #0F1520;"
                       " border-right: 1px solid rgba(255, 255, 255, 15); }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PanelHeader(
        QStringLiteral("Text"), [&studio] { studio.closePanel(); }, {}, this);
    column->addWidget(header_);

    auto* pillRow = new QHBoxLayout();
    pillRow->setContentsMargins(14, 10, 14, 10);
    pillRow->addStretch(1);
    pill_ = new ReZazezeCreditsPill(ai_.creditBalance(), this);
    pillRow->addWidget(pill_);
    column->addLayout(pillRow);

    tabsRow_ = new QWidget(this);
    auto* tabsLayout = new QVBoxLayout(tabsRow_);
    tabsLayout->setContentsMargins(12, 8, 12, 4);
    // The order of the segments fixes their indexes, 0 for the presets and 1 for the other
    // collection, which refresh uses to mark the selected tab.
    tabs_ = new AiSegmentedTabs(
        {AiSegment{QStringLiteral("Presets"), [this] { ai_.setCollection(AiTextCollection::presets); }, false},
         AiSegment{QStringLiteral("RE Zazeze"), [this] { ai_.setCollection(AiTextCollection::reZazeze); }, true}},
        0, tabsRow_);
    tabsLayout->addWidget(tabs_);
    column->addWidget(tabsRow_);

    body_ = new QStackedWidget(this);
    presets_ = new TextPresetCollection(body_);
    collection_ = new ReZazezeCollection(
        ai_, [this] { openComposer(); }, [this](const AiTextSavedMedia& design) { resume(design); }, body_);
    collection_->setPreviewMaker([](const TextOverlayData::Ptr& data, QWidget* parent) -> QWidget* {
        return new AnimatedAiTextPreview(data, parent);
    });
    body_->addWidget(presets_);
    body_->addWidget(collection_);
    column->addWidget(body_, 1);

    connect(&ai_, &AiTextState::changed, this, &TextPanel::refresh);
    // The start-up runs when the pane is shown (showEvent), whether at once or when a kept pane
    // opens later: its decision must read the session as it is then.
    refresh();
}

TextPanel::~TextPanel() {
    // Must come before the composer is deleted. A change signalled during that deletion would run
    // refresh, which would find composer_ null with composerOpen still true and build a new
    // composer in a dying panel.
    disconnect(&ai_, nullptr, this, nullptr);
    // The composer's farewell discards previews while the panel's parts still exist.
    delete std::exchange(composer_, nullptr);
}

void TextPanel::showEvent(QShowEvent* event) {
    if (!event->spontaneous() && !opened_) {
        opened_ = true;
        // The order matters: the state is cleared first, the start-up then decides in it whether
        // the composer opens, and refresh turns that decision into widgets before the first frame.
        state_ = TextPanelState{};
        firstFrameWatch_ = startTextPanel(*this, state_, &ai_);
        refresh();
        scrollListsToTop();
    }
    QWidget::showEvent(event);
}

// Ends the opening. The watch may have removed itself after the first frame; its QPointer is then
// null and deleting it does nothing.
void TextPanel::hideEvent(QHideEvent* event) {
    if (!event->spontaneous() && opened_) {
        opened_ = false;
        // The opening's composer and its own state go with it, as with a pane closed for good.
        delete firstFrameWatch_.data();
        state_.composerOpen = false;
        refresh();
    }
    QWidget::hideEvent(event);
}

// The search goes through all levels below body_, so it also reaches lists on the page that is not
// in front.
void TextPanel::scrollListsToTop() {
    // A pane opened anew shows its lists from the top, whatever the last opening scrolled to.
    for (QAbstractScrollArea* list : body_->findChildren<QAbstractScrollArea*>()) {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->minimum());
        list->horizontalScrollBar()->setValue(list->horizontalScrollBar()->minimum());
    }
}

void TextPanel::openComposer() {
    state_.composerOpen = true;
    refresh();
}

void TextPanel::closeComposer() {
    state_.composerOpen = false;
    refresh();
}

// The composer opens only if ai_ takes the design up again. Otherwise the user gets a message, or
// nothing if there is no snackbar function or it returns no host.
void TextPanel::resume(const AiTextSavedMedia& design) {
    if (ai_.resumeSavedDesign(design)) {
        openComposer();
        return;
    }
    if (SnackbarHost* host = snackbar_ ? snackbar_() : nullptr) {
        host->showSnackbar(QStringLiteral("This older design cannot resume its AI conversation. Drag it into the "
                                          "timeline to edit its text and style."),
                           std::nullopt, 4000);
    }
}

// Can run any number of times: the composer is made or removed only when composer_ and
// composerOpen disagree, so a change in ai_ leaves an open composer and its contents in place.
void TextPanel::refresh() {
    pill_->setCredits(ai_.creditBalance());
    tabs_->setSelectedIndex(ai_.collection() == AiTextCollection::presets ? 0 : 1);
    tabsRow_->setVisible(!state_.composerOpen);
    if (state_.composerOpen && !composer_) {
        AiTextComposerModels models{&studio_, project_, snackbar_};
        composer_ = new AiTextComposer(
            ai_, std::move(models), [this] { closeComposer(); }, body_);
        body_->addWidget(composer_);
    } else if (!state_.composerOpen && composer_) {
        // Later: this runs inside the composer's own back button handler.
        body_->removeWidget(composer_);
        // Taken out of the stack, the composer is still a child of body_ until the event loop
        // deletes it, so it is hidden meanwhile. The pointer is cleared at once, and the code
        // below then picks a list page.
        composer_->hide();
        std::exchange(composer_, nullptr)->deleteLater();
    }
    if (composer_) {
        body_->setCurrentWidget(composer_);
    } else {
        body_->setCurrentWidget(ai_.collection() == AiTextCollection::presets ? static_cast<QWidget*>(presets_)
                                                                              : collection_);
    }
}

}  // namespace orvelle
