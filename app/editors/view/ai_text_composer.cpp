/*
 * Lets the user describe a text design, then shows the generated drafts for previewing, refining
 * and saving. The AI state holds the conversation and the project holds the timeline preview; user
 * actions call into them, and their change signals lead back to one refresh that rewrites the
 * widgets. Long operations return futures whose continuations are bound to the composer, so they
 * don't run once it is gone. A preview is tied to a draft by key and is dropped when the composer
 * closes or is destroyed, or the session is reset.
 */
#include "editors/view/ai_text_composer.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ai/model/ai_text_placeholder_briefs.h"
#include "ai/model/ai_text_state.h"
#include "ai/view/ai_text_notices.h"
#include "ai/view/draft_card.h"
#include "editors/model/ai_text_composer_texts.h"
#include "editors/view/animated_ai_text_preview.h"
#include "shell/view/snackbar_host.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "theme/paint/glyph_icon.h"
#include "theme/paint/icon_glyphs.h"
#include "theme/paint/studio_theme.h"
#include "theme/view/ai_gradient_button.h"
#include "theme/view/pane_scroll_area.h"

namespace orvelle {

namespace {

// Plain text matters because some labels show the reply and treatment held by the AI state:
// characters such as < then appear as typed instead of being read as markup.
QLabel* composerText(const QString& text, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QPushButton* composerTextButton(char16_t glyph, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setIcon(theme::glyphIcon(glyph, QColor(0x67, 0xE8, 0xF9), 16));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; color: #67E8F9; font-size: 12px; font-weight: 600;"
        " padding: 4px 2px; text-align: left; }"
        "QPushButton:disabled { color: rgba(103, 232, 249, 90); }"));
    return button;
}

// Returns a button without a caption. The caller or refresh() sets the text, since some captions
// change with the state; the icon colour follows the background, dark on the filled one and light
// on the outlined one.
QPushButton* composerActionButton(char16_t glyph, const QString& objectName, bool outlined, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setIcon(theme::glyphIcon(glyph, outlined ? QColor(0xCB, 0xD5, 0xE1) : QColor(0x06, 0x18, 0x1D), 16));
    button->setMinimumHeight(34);
    button->setStyleSheet(
        outlined
            ? QStringLiteral("QPushButton { background: transparent; border: 1px solid #334155; border-radius: 8px;"
                             " color: #E2E8F0; font-weight: 600; padding: 6px 12px; }"
                             "QPushButton:disabled { color: rgba(226, 232, 240, 90); }")
            : QStringLiteral(
                  "QPushButton { background: #22D3EE; border: none; border-radius: 8px; color: #06181D;"
                  " font-weight: 600; padding: 6px 12px; }"
                  "QPushButton:disabled { background: rgba(34, 211, 238, 70); color: rgba(6, 24, 29, 140); }"));
    return button;
}

// Keeps a multi-line field within `maxChars`, also against a paste.
void limitPlainTextLength(QPlainTextEdit* field, int maxChars) {
    // The field is also the context object, so the connection ends with it. Lengths are in UTF-16
    // units, so a character outside the basic plane counts as two.
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, maxChars] {
        const QString text = field->toPlainText();
        if (text.size() <= maxChars) {
            return;
        }
        QString kept = text.left(maxChars);
        // With a limit of 10 and an emoji in units 10 and 11, the cut would leave its first half
        // at the end; dropping that gives 9 units.
        if (kept.size() > 0 && kept.back().isHighSurrogate()) {
            kept.chop(1);  // never half a character
        }
        // setPlainText would otherwise emit textChanged and enter this handler again.
        const QSignalBlocker quiet(field);
        field->setPlainText(kept);
        // Replacing the text puts the cursor at the start, so typing at the limit would go on in
        // the wrong place without this.
        QTextCursor end = field->textCursor();
        end.movePosition(QTextCursor::End);
        field->setTextCursor(end);
        emit field->textChanged();
    });
}

DraftPreviewHooks composerPreviewHooks() {
    return DraftPreviewHooks{[](const TextOverlayData::Ptr& data, QWidget* parent) -> QWidget* {
                                 return new AnimatedAiTextPreview(data, parent);
                             },
                             [](QWidget* preview, const TextOverlayData::Ptr& data) {
                                 // The cast is unchecked: it relies on the card passing back the
                                 // widget made by the first hook.
                                 static_cast<AnimatedAiTextPreview*>(preview)->setData(data);
                             }};
}

// Later, not now: a card may be removed from inside its own button's handler. It leaves the
// composer at once, so the keys name only the cards shown.
void retireDraftCard(DraftCard* card) {
    card->hide();
    card->setParent(nullptr);
    card->deleteLater();
}

}  // namespace

// `project_` is read from `models_`, not from the parameter, which has been moved from by then.
// Members are initialised in the order they are declared, so `models_` must stay declared before
// `project_`.
AiTextComposer::AiTextComposer(AiTextState& ai, AiTextComposerModels models, std::function<void()> onClose,
                               QWidget* parent)
    : QWidget(parent), ai_(ai), models_(std::move(models)), project_(models_.project), onClose_(std::move(onClose)) {
    setObjectName(QStringLiteral("ai-text-composer"));
    briefPlaceholder_ = aiTextPlaceholderBriefs();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("ai-text-composer-header"));
    header->setStyleSheet(
        QStringLiteral("QWidget#ai-text-composer-header { border-bottom: 1px solid rgba(255, 255, 255, 18); }"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(6, 4, 12, 4);
    back_ = new QPushButton(theme::iconText(theme::glyph::arrowBack), header);
    back_->setObjectName(QStringLiteral("ai-text-composer-back"));
    back_->setFont(theme::materialIconFont(18));
    back_->setToolTip(QStringLiteral("Back to RE Zazeze Text"));
    back_->setFlat(true);
    back_->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #E2E8F0; padding: 6px; }"));
    connect(back_, &QPushButton::clicked, this, &AiTextComposer::closeComposer);
    headerRow->addWidget(back_);
    headerRow->addWidget(
        composerText(QStringLiteral("Create AI Text"), QStringLiteral("font-size: 14px; font-weight: bold;"), header),
        1);
    column->addWidget(header);

    scroll_ = paneScrollArea(this);
    scroll_->setObjectName(QStringLiteral("ai-text-composer-scroll"));
    auto* body = new QWidget(scroll_);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(12, 12, 12, 20);
    briefView_ = new QWidget(body);
    resultsView_ = new QWidget(body);
    // Both views are built up front and only shown or hidden later, so refresh() can write to the
    // widgets of either one without checking that they exist.
    buildBriefView(briefView_);
    buildResultsView(resultsView_);
    bodyColumn->addWidget(briefView_);
    bodyColumn->addWidget(resultsView_);
    bodyColumn->addStretch(1);
    scroll_->setWidget(body);
    // Has to follow setWidget(), which turns the background fill on for the widget it receives.
    body->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    connect(&ai_, &AiTextState::changed, this, &AiTextComposer::refresh);
    if (project_) {
        connect(project_, &ProjectState::changed, this, &AiTextComposer::refresh);
    }
    // Nothing has signalled yet, so this first call picks the view and fills in the texts and
    // enabled states.
    refresh();
}

AiTextComposer::~AiTextComposer() {
    // Disconnected before the previews are discarded: a change signal sent by that call would
    // otherwise run refresh() on a composer that is being torn down.
    disconnect(&ai_, nullptr, this, nullptr);
    if (project_) {
        disconnect(project_, nullptr, this, nullptr);
        project_->discardAiTextPreviews();
    }
}

void AiTextComposer::buildBriefView(QWidget* view) {
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(composerText(QStringLiteral("Describe the text animation you want"),
                                   QStringLiteral("font-size: 14px; font-weight: bold;"), view));
    column->addSpacing(6);
    column->addWidget(composerText(QStringLiteral("Include the mood, materials, colors, typography, and how it should "
                                                  "move. RE Zazeze will create the short preview copy."),
                                   QStringLiteral("font-size: 12px; color: #94A3B8;"), view));
    column->addSpacing(12);
    brief_ = new QPlainTextEdit(view);
    brief_->setObjectName(QStringLiteral("ai-text-brief"));
    brief_->setPlaceholderText(briefPlaceholder_);
    // The field is sized in lines of its font, from five to eight plus 12 px: a line spacing of 16
    // gives 92 to 140 px.
    const int lineHeight = brief_->fontMetrics().lineSpacing();
    brief_->setMinimumHeight(lineHeight * 5 + 12);
    brief_->setMaximumHeight(lineHeight * 8 + 12);
    brief_->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: #0B1220; border: 1px solid #1F2937; border-radius: 8px; color: #F8FAFC; }"));
    // Connected before the counter's handler below. Qt calls slots in the order they were
    // connected, so after a cut the counter already reads the shortened text.
    limitPlainTextLength(brief_, kBriefMaxChars);
    column->addWidget(brief_);
    briefCounter_ = composerText(QString(), QStringLiteral("font-size: 11px; color: #64748B;"), view);
    briefCounter_->setAlignment(Qt::AlignRight);
    column->addWidget(briefCounter_);
    connect(brief_, &QPlainTextEdit::textChanged, this, [this] {
        briefCounter_->setText(QStringLiteral("%1/%2").arg(brief_->toPlainText().size()).arg(kBriefMaxChars));
    });
    briefCounter_->setText(QStringLiteral("0/%1").arg(kBriefMaxChars));
    accountNotice_ = new InlineNotice(theme::glyph::lock, QString(), view);
    column->addWidget(accountNotice_);
    column->addSpacing(6);
    accountButton_ = composerTextButton(theme::glyph::person, QString(), view);
    accountButton_->setObjectName(QStringLiteral("ai-text-account"));
    connect(accountButton_, &QPushButton::clicked, this, [this] {
        if (models_.studio) {
            models_.studio->openAccountPanel();
        }
    });
    column->addWidget(accountButton_, 0, Qt::AlignLeft);
    briefError_ = new ErrorNotice(QString(), view);
    column->addWidget(briefError_);
    briefRetry_ = composerTextButton(theme::glyph::refresh, QStringLiteral("Retry connection"), view);
    briefRetry_->setObjectName(QStringLiteral("retry-ai-text-connection"));
    connect(briefRetry_, &QPushButton::clicked, this, [this] { ai_.refresh(); });
    column->addWidget(briefRetry_, 0, Qt::AlignLeft);
    column->addSpacing(10);
    // Gets its action in refresh(), through setOnPressed(), and not from a connection here.
    generate_ = new AiGradientButton(QStringLiteral("Generate \u00B7 15 credits"), {}, view);
    generate_->setObjectName(QStringLiteral("generate-ai-text"));
    column->addWidget(generate_, 0, Qt::AlignLeft);
}

void AiTextComposer::buildResultsView(QWidget* view) {
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    treatment_ = composerText(QString(), QStringLiteral("font-size: 12px; color: #CBD5E1;"), view);
    column->addWidget(treatment_);
    column->addSpacing(12);
    column->addWidget(composerText(QStringLiteral("Preview text"),
                                   QStringLiteral("font-size: 11.5px; font-weight: 600; color: #CBD5E1;"), view));
    previewText_ = new QLineEdit(view);
    previewText_->setObjectName(QStringLiteral("ai-text-preview-copy"));
    previewText_->setMaxLength(kPreviewTextMaxChars);
    column->addWidget(previewText_);
    column->addWidget(composerText(QStringLiteral("Updates every generated sample instantly"),
                                   QStringLiteral("font-size: 11px; color: #64748B;"), view));
    // textEdited fires for the user's typing but not for setText() or clear(), so the copy that
    // refresh() puts in the field isn't sent back to the state.
    connect(previewText_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The state comes first, because the preview's data is built from its sample text.
        ai_.setSampleText(text);
        syncDraftPreview();
    });
    column->addSpacing(8);
    cardList_ = new QWidget(view);
    auto* cards = new QVBoxLayout(cardList_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(9);
    column->addWidget(cardList_);
    failures_ = new InlineNotice(theme::glyph::info, QString(), view);
    failures_->setObjectName(QStringLiteral("ai-text-failures"));
    column->addWidget(failures_);
    column->addSpacing(4);
    reply_ = composerText(QString(), QStringLiteral("font-size: 12px; color: #E2E8F0;"), view);
    reply_->setObjectName(QStringLiteral("ai-text-reply"));
    column->addWidget(reply_);

    refiningBox_ = new QWidget(view);
    auto* refining = new QVBoxLayout(refiningBox_);
    refining->setContentsMargins(0, 10, 0, 0);
    refining->setSpacing(0);
    refiningCaption_ =
        composerText(QStringLiteral("Refining this design"),
                     QStringLiteral("font-size: 12px; font-weight: bold; color: #67E8F9;"), refiningBox_);
    refining->addWidget(refiningCaption_);
    refining->addSpacing(7);
    // The refining card goes here (index 2).
    refining->addSpacing(10);
    refinement_ = new QPlainTextEdit(refiningBox_);
    refinement_->setObjectName(QStringLiteral("ai-text-refinement"));
    const int lineHeight = refinement_->fontMetrics().lineSpacing();
    refinement_->setMinimumHeight(lineHeight * 2 + 12);
    refinement_->setMaximumHeight(lineHeight * 5 + 12);
    refinement_->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: #0B1220; border: 1px solid #1F2937; border-radius: 8px; color: #F8FAFC; }"));
    // The refine button depends on this field holding more than blanks, so each edit runs the
    // refresh again. Clearing the field after a refinement takes the same path.
    connect(refinement_, &QPlainTextEdit::textChanged, this, &AiTextComposer::refresh);
    refining->addWidget(refinement_);
    refinementCaption_ = composerText(QString(), QStringLiteral("font-size: 11px; color: #64748B;"), refiningBox_);
    refining->addWidget(refinementCaption_);
    refining->addSpacing(8);
    refine_ = composerActionButton(theme::glyph::autoFixHigh, QStringLiteral("refine-ai-text"), false, refiningBox_);
    connect(refine_, &QPushButton::clicked, this, &AiTextComposer::sendRefinement);
    refining->addWidget(refine_, 0, Qt::AlignLeft);
    column->addWidget(refiningBox_);

    resultsError_ = new ErrorNotice(QString(), view);
    column->addWidget(resultsError_);
    resultsRetry_ = composerTextButton(theme::glyph::refresh, QStringLiteral("Retry connection"), view);
    resultsRetry_->setObjectName(QStringLiteral("retry-ai-text-connection"));
    connect(resultsRetry_, &QPushButton::clicked, this, [this] { ai_.refresh(); });
    column->addWidget(resultsRetry_, 0, Qt::AlignLeft);
    column->addSpacing(10);
    save_ = composerActionButton(theme::glyph::bookmark, QStringLiteral("save-ai-text"), false, view);
    // The lambda swallows the signal's `checked` value. Connected directly, saveAllDrafts() would
    // take that false as `announce` and finish without a message.
    connect(save_, &QPushButton::clicked, this, [this] { saveAllDrafts(); });
    column->addWidget(save_, 0, Qt::AlignLeft);
    column->addSpacing(8);
    startFresh_ = composerActionButton(theme::glyph::refresh, QStringLiteral("start-fresh-ai-text"), true, view);
    startFresh_->setText(QStringLiteral("Start fresh"));
    connect(startFresh_, &QPushButton::clicked, this, &AiTextComposer::startFresh);
    column->addWidget(startFresh_, 0, Qt::AlignLeft);
}

bool AiTextComposer::showsResults() const {
    return ai_.hasConversation();
}

// Rewrites the whole composer from the AI state and the project, whichever of them changed. It
// keeps no record of what was shown before, so it can run at any time and any number of times.
void AiTextComposer::refresh() {
    const bool results = showsResults();
    // A resumed or freshly generated conversation shows its copy.
    if (results && previewText_->text().isEmpty() && !ai_.sampleText().isEmpty()) {
        previewText_->setText(ai_.sampleText());
    }
    briefView_->setVisible(!results);
    resultsView_->setVisible(results);

    const bool signedIn = ai_.signedIn();
    const bool lowBalance = ai_.creditBalance() < AiTextState::kGenerationCredits;
    brief_->setEnabled(!ai_.generating());
    accountNotice_->setVisible(!signedIn || lowBalance);
    // Being signed out wins over a low balance: someone with neither an account nor credits is
    // asked to sign in first.
    if (!signedIn) {
        accountNotice_->setNotice(theme::glyph::lock, QStringLiteral("Sign in to generate and save RE Zazeze Text."));
    } else {
        accountNotice_->setNotice(theme::glyph::toll,
                                  QStringLiteral("15 RE Zazeze Credits needed. Your description will be preserved."));
    }
    accountButton_->setVisible(!signedIn || lowBalance);
    accountButton_->setText(signedIn ? QStringLiteral("View account") : QStringLiteral("Sign in"));

    const std::optional<QString>& error = ai_.errorMessage();
    // Each view has its own error notice and retry button, and both pairs are kept alike so that
    // the right state shows whichever view is visible.
    for (ErrorNotice* notice : {briefError_, resultsError_}) {
        notice->setVisible(error.has_value());
        notice->setText(error.value_or(QString()));
    }
    for (QPushButton* retry : {briefRetry_, resultsRetry_}) {
        // An error alone shows just its message; the retry button needs the state to be offline as
        // well.
        retry->setVisible(error.has_value() && ai_.isOffline());
        retry->setEnabled(!ai_.loading());
    }
    generate_->setBusy(ai_.generating());
    generate_->setText(ai_.generating() ? QStringLiteral("Creating three designs\u2026")
                                        : QStringLiteral("Generate \u00B7 15 credits"));
    // When generating isn't possible the button gets an empty function, so that no earlier action
    // stays attached to it.
    generate_->setOnPressed(ai_.canGenerate() ? std::function<void()>([this] { generateDrafts(); })
                                              : std::function<void()>());
    // The caption changes length between the idle and the busy text, so the layout has to ask for
    // the size again.
    generate_->updateGeometry();

    treatment_->setVisible(!ai_.treatment().isEmpty());
    treatment_->setText(ai_.treatment());
    refreshCards();
    failures_->setVisible(!ai_.failures().empty());
    if (!ai_.failures().empty()) {
        failures_->setNotice(theme::glyph::info, draftFailureSummary(ai_.drafts().size(), ai_.failures()));
    }
    reply_->setVisible(!ai_.history().empty());
    // Shows only the last entry of the conversation. The check comes first because back() on an
    // empty history is undefined.
    reply_->setText(ai_.history().empty() ? QString() : QString::fromStdString(ai_.history().back().content));

    const bool offline = ai_.isOffline();
    const bool busy = ai_.busy();
    const int remaining = ai_.remainingRefinements();
    refinement_->setPlaceholderText(refinementHint(ai_.briefText()));
    refinementCaption_->setText(QString::number(remaining) + QStringLiteral(" refinements included"));
    refinement_->setEnabled(!offline && !busy && remaining > 0);
    refine_->setText(ai_.refining() ? QStringLiteral("Refining design\u2026") : QStringLiteral("Refine design"));
    // Needs a connection, no running work, a refinement left and some text: "   " trims to nothing
    // and keeps the button off.
    refine_->setEnabled(!offline && !busy && remaining > 0 && !refinement_->toPlainText().trimmed().isEmpty());

    // False for an empty list too, so the save button is off both when there are no drafts and
    // when all of them are saved.
    const bool anyUnsaved = std::any_of(ai_.drafts().begin(), ai_.drafts().end(),
                                        [this](const AiTextDraft& draft) { return !ai_.isDraftSaved(draft.key); });
    if (ai_.saving()) {
        save_->setText(QStringLiteral("Saving\u2026"));
    } else if (!ai_.editingMediaId() && ai_.drafts().size() != 1) {
        save_->setText(QStringLiteral("Save unsaved designs"));
    } else {
        save_->setText(QStringLiteral("Save as new AI Text"));
    }
    save_->setEnabled(!offline && !busy && !ai_.sampleText().trimmed().isEmpty() && anyUnsaved);
    startFresh_->setEnabled(!busy);
}

// Matches the cards to the drafts by key. Cards whose draft is still listed are updated in place,
// new drafts get new cards, and what is left in `cards_` after the loop is retired. The selected
// draft is taken out of the list and shown in the refining box instead.
void AiTextComposer::refreshCards() {
    const std::optional<std::string> previewKey = project_ ? project_->aiPreviewKey() : std::nullopt;
    const bool hasVideo = project_ && !project_->timeline()->videoClips->empty();
    const auto cardState = [&](const AiTextDraft& draft, bool refiningCard) {
        return DraftCardState{
            ai_.sampleText(), refiningCard, previewKey == draft.key, hasVideo, ai_.isDraftSaved(draft.key),
            ai_.saving()};
    };
    auto* cardsColumn = static_cast<QVBoxLayout*>(cardList_->layout());
    std::map<std::string, DraftCard*> kept;
    const AiTextDraft* selected = ai_.selectedDraft();
    for (const AiTextDraft& draft : ai_.drafts()) {
        // With drafts A, B and C and B selected, only A and C claim their cards. B's card stays
        // behind in `cards_` and is retired after the loop.
        if (selected && selected->key == draft.key) {
            continue;
        }
        const std::string key = draft.key;
        DraftCard* card = nullptr;
        if (const auto found = cards_.find(key); found != cards_.end()) {
            card = found->second;
            // Taking the card out of the old map marks it as still in use; the loop after this one
            // retires whatever remains there.
            cards_.erase(found);
            card->show(draft, cardState(draft, false));
        } else {
            // The handlers hold the key and not the draft, as the state may have replaced its
            // drafts by the time a button is pressed. The preview handler looks the draft up again
            // and does nothing if it is gone.
            card = new DraftCard(
                draft, cardState(draft, false), composerPreviewHooks(), [this, key] { startRefining(key); },
                [this, key] {
                    for (const AiTextDraft& shown : ai_.drafts()) {
                        if (shown.key == key) {
                            togglePreview(shown);
                            return;
                        }
                    }
                },
                [this, key] { saveDraft(key); }, cardList_);
            card->setObjectName(QStringLiteral("ai-text-result-") + QString::fromStdString(key));
        }
        // Adding a widget that is already in the layout moves it to the end, so going through the
        // drafts in turn also sorts the reused cards.
        cardsColumn->addWidget(card);  // in the state's order
        card->setVisible(true);
        kept[key] = card;
    }
    for (auto& [key, card] : cards_) {
        retireDraftCard(card);
    }
    cards_ = std::move(kept);

    refiningBox_->setVisible(selected != nullptr);
    if (!selected) {
        if (refiningCard_) {
            // The member is cleared in the same step, so no later refresh can reach a card that is
            // waiting to be deleted.
            retireDraftCard(std::exchange(refiningCard_, nullptr));
        }
        refiningKey_.clear();
        return;
    }
    // The card's save handler holds the key it was built with, so a different selection needs a
    // new card, while a refined draft with the same key reuses the old one.
    if (refiningCard_ && refiningKey_ != selected->key) {
        retireDraftCard(std::exchange(refiningCard_, nullptr));
    }
    refiningKey_ = selected->key;
    refiningBox_->setObjectName(QStringLiteral("ai-text-refining-") + QString::fromStdString(selected->key));
    if (refiningCard_) {
        refiningCard_->show(*selected, cardState(*selected, true));
    } else {
        const std::string key = selected->key;
        // The refine handler is empty because this draft is already the one being refined.
        refiningCard_ = new DraftCard(
            *selected, cardState(*selected, true), composerPreviewHooks(), [] {},
            [this] {
                if (const AiTextDraft* draft = ai_.selectedDraft()) {
                    togglePreview(*draft);
                }
            },
            [this, key] { saveDraft(key); }, refiningBox_);
        refiningCard_->setObjectName(QStringLiteral("ai-text-refinement-card-") + QString::fromStdString(key));
        // Index 0 is the caption and 1 the 7 px gap; anything inserted above the card has to move
        // this index.
        static_cast<QVBoxLayout*>(refiningBox_->layout())->insertWidget(2, refiningCard_);
        refiningCard_->setVisible(true);
    }
}

void AiTextComposer::showSnack(const QString& text) {
    // The host is asked for on each message and may be missing, in which case the message is
    // dropped.
    if (SnackbarHost* host = models_.snackbar ? models_.snackbar() : nullptr) {
        host->showSnackbar(text, std::nullopt, 4000);
    }
}

// Combines the draft with the copy as it is now, so a preview follows the preview text field and
// not the text the draft arrived with.
TextOverlayData::Ptr AiTextComposer::draftOverlayData(const AiTextDraft& draft) const {
    return aiTextDraftOverlayData(draft, ai_.sampleText().toStdString());
}

void AiTextComposer::generateDrafts() {
    // The continuation is bound to the composer and so is dropped if the composer is destroyed
    // first.
    ai_.startSession(brief_->toPlainText()).then(this, [this](bool arrived) {
        if (arrived) {
            // Set outright, because refresh() fills the field only when it is empty and would
            // leave older copy standing.
            previewText_->setText(ai_.sampleText());
        }
    });
}

void AiTextComposer::sendRefinement() {
    ai_.refineDraft(refinement_->toPlainText()).then(this, [this](bool refined) {
        // After a failure the text stays in the field, ready to be sent again. After a success the
        // design shown on the timeline is brought up to date as well.
        if (refined) {
            refinement_->clear();
            syncDraftPreview();
        }
    });
}

// An empty result means that the save failed or that the draft was saved already; a caller can't
// tell which. `announce` is off for saves in a batch, which shows one message for the whole run.
QFuture<std::optional<AiTextSavedMedia>> AiTextComposer::saveDraft(const std::string& key, bool announce) {
    using Saved = std::optional<AiTextSavedMedia>;
    if (ai_.isDraftSaved(key)) {
        return QtFuture::makeReadyFuture(Saved());
    }
    return ai_.saveDraft(key).then(this, [this, key, announce](const Saved& design) {
        if (!design) {
            return design;
        }
        if (project_) {
            project_->commitAiTextPreview(key, design->toOverlayData());
        }
        if (announce) {
            showSnack(QStringLiteral("Saved \u201C") + QString::fromStdString(design->title) +
                      QStringLiteral("\u201D to RE Zazeze Text."));
        }
        return design;
    });
}

// Takes a list of the unsaved keys first, since the drafts can change while the saves run. The
// future gives true once all of them are saved, or at once if there were none, and false at the
// first save that returns nothing.
QFuture<bool> AiTextComposer::saveAllDrafts(bool announce) {
    std::vector<std::string> keys;
    for (const AiTextDraft& draft : ai_.drafts()) {
        if (!ai_.isDraftSaved(draft.key)) {
            keys.push_back(draft.key);
        }
    }
    // Shared because each step of the run hands the promise to the next continuation, and a
    // QPromise can't be copied.
    auto done = std::make_shared<QPromise<bool>>();
    done->start();
    QFuture<bool> result = done->future();
    saveRemaining(std::move(keys), 0, announce, done);
    return result;
}

// Saves one draft at a time and calls itself with the next index. For keys A, B and C, a failure
// at B ends the run with false: A stays saved and C isn't tried. Reaching index 3 ends it with
// true.
void AiTextComposer::saveRemaining(std::vector<std::string> keys, std::size_t next, bool announce,
                                   std::shared_ptr<QPromise<bool>> done) {
    if (next == keys.size()) {
        if (announce) {
            showSnack(keys.size() == 1 ? QStringLiteral("Saved a new design to RE Zazeze Text.")
                                       : QStringLiteral("Saved %1 new designs to RE Zazeze Text.").arg(keys.size()));
        }
        done->addResult(true);
        done->finish();
        return;
    }
    // Copied, because the list itself is moved into the continuation within the same statement.
    const std::string key = keys[next];
    // A composer gone meanwhile drops this continuation, and with it the promise: the run is
    // then cancelled, which its waiters read as "not saved".
    saveDraft(key, false)
        .then(this, [this, keys = std::move(keys), next, announce,
                     done](const std::optional<AiTextSavedMedia>& saved) mutable {
            if (!saved) {
                done->addResult(false);
                done->finish();
                return;
            }
            saveRemaining(std::move(keys), next + 1, announce, done);
        });
}

// Asks only when there are unsaved drafts. The dialog is opened without blocking, so the answer
// arrives later through its finished signal and this method returns before the user has chosen.
void AiTextComposer::startFresh() {
    if (!ai_.hasUnsavedDrafts()) {
        continueStartFresh(StartFreshChoice::discard);
        return;
    }
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("start-fresh-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Start a new AI Text?"));
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(composerText(QStringLiteral("Start a new AI Text?"),
                                   QStringLiteral("font-size: 15px; font-weight: bold;"), dialog));
    column->addWidget(composerText(QStringLiteral("You haven\u2019t saved any designs from this conversation. Would "
                                                  "you like to save them before starting over?"),
                                   QStringLiteral("font-size: 12.5px;"), dialog));
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    const auto addChoice = [&](const QString& text, const char* name, std::optional<StartFreshChoice> choice,
                               bool filled) {
        auto* button = filled ? composerActionButton(theme::glyph::bookmark, QString::fromLatin1(name), false, dialog)
                              : new QPushButton(dialog);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(text);
        if (filled) {
            // composerActionButton() has put a bookmark icon on the button, which isn't wanted in
            // this row.
            button->setIcon(QIcon());
        }
        // The choice travels as a property on the dialog. "Keep editing" stores an invalid value,
        // which reads the same as the property never being set, so closing the dialog with Escape
        // also keeps the session.
        connect(button, &QPushButton::clicked, dialog, [dialog, choice] {
            dialog->setProperty("choice", choice ? QVariant(static_cast<int>(*choice)) : QVariant());
            dialog->accept();
        });
        buttons->addWidget(button);
    };
    addChoice(QStringLiteral("Keep editing"), "start-fresh-keep-editing", std::nullopt, false);
    addChoice(QStringLiteral("Start without saving"), "start-fresh-discard", StartFreshChoice::discard, false);
    addChoice(QStringLiteral("Save all & start fresh"), "start-fresh-save", StartFreshChoice::save, true);
    column->addLayout(buttons);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        startFreshDialog_ = nullptr;
        const QVariant choice = dialog->property("choice");
        continueStartFresh(choice.isValid() ? std::optional(static_cast<StartFreshChoice>(choice.toInt()))
                                            : std::nullopt);
    });
    startFreshDialog_ = dialog;
    dialog->open();
}

// No choice leaves everything as it is. Saving resets the session only after the whole run reports
// true, so a failed save keeps the conversation and the drafts on screen.
void AiTextComposer::continueStartFresh(std::optional<StartFreshChoice> choice) {
    if (!choice) {
        return;
    }
    if (*choice == StartFreshChoice::save) {
        // The run itself stays silent, as the message below already reports the saved designs.
        saveAllDrafts(false).then(this, [this](bool saved) {
            if (!saved) {
                return;
            }
            showSnack(QStringLiteral("Saved the designs. Starting fresh."));
            resetAfterStartFresh();
        });
        return;
    }
    resetAfterStartFresh();
}

void AiTextComposer::resetAfterStartFresh() {
    if (project_) {
        project_->discardAiTextPreviews();
    }
    // The state is reset before the fields are cleared. Clearing the refinement text can run
    // refresh(), which would put the old copy back into the empty preview field if the state still
    // held a conversation.
    ai_.resetSession();
    brief_->clear();
    previewText_->clear();
    refinement_->clear();
    briefPlaceholder_ = aiTextPlaceholderBriefs(briefPlaceholder_);
    brief_->setPlaceholderText(briefPlaceholder_);
}

void AiTextComposer::closeComposer() {
    if (project_) {
        project_->discardAiTextPreviews();
    }
    // The callback may destroy the composer, and `onClose_` with it, so a local copy is called to
    // keep the running function alive.
    const std::function<void()> close = onClose_;
    if (close) {
        close();
    }
}

// Brings the previewed design on the timeline in line with the current draft and sample text. If
// the draft behind the preview no longer exists, the preview is removed.
void AiTextComposer::syncDraftPreview() {
    if (!project_ || !project_->aiPreviewKey()) {
        return;
    }
    const std::string key = *project_->aiPreviewKey();
    for (const AiTextDraft& draft : ai_.drafts()) {
        if (draft.key == key) {
            project_->updateAiTextPreview(draftOverlayData(draft));
            return;
        }
    }
    project_->discardAiTextPreviews();
}

// Without a video it only shows a hint; for the draft already on the timeline it removes the
// preview; for any other draft it adds one at the playhead, seeks to its start and opens the
// overlay panel.
void AiTextComposer::togglePreview(const AiTextDraft& draft) {
    if (!project_ || project_->timeline()->videoClips->empty()) {
        showSnack(QStringLiteral("Add a video to preview this design on your footage."));
        return;
    }
    if (project_->aiPreviewKey() == draft.key) {
        project_->discardAiTextPreviews();
        return;
    }
    const OverlayClip::Ptr clip =
        project_->addAiTextPreviewOverlay(draftOverlayData(draft), draft.key, project_->effectivePlayheadMs());
    // No clip means that nothing was added, so there is no place to seek to and the panel stays as
    // it was.
    if (!clip) {
        return;
    }
    project_->requestSeek(clip->timelineStartMs);
    if (models_.studio) {
        models_.studio->openOverlayPanel();
    }
}

void AiTextComposer::startRefining(const std::string& key) {
    ai_.selectDraft(key);
    // Runs on the next pass of the event loop, once the handler has returned and the layout has
    // had a chance to place the refining box; its position read right away could be out of date.
    QTimer::singleShot(0, this, [this] {
        if (refiningCard_ && refiningBox_->isVisible()) {
            // The refining card 8 % from the top of the visible area.
            const QPoint at = refiningBox_->mapTo(scroll_->widget(), QPoint(0, 0));
            // The position is measured within the scrolled content, so the current scroll offset
            // doesn't matter. A box at 900 in a viewport 600 px high gives 900 - 48 = 852; near
            // the top the result can be negative and is raised to 0.
            const int top = at.y() - static_cast<int>(scroll_->viewport()->height() * 0.08);
            scroll_->verticalScrollBar()->setValue(std::max(0, top));
        }
    });
}

}  // namespace orvelle
