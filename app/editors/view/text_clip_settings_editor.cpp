/*
 * Keeps a tabbed set of controls in step with the text of one clip. Project changes, tab and slot
 * choices and focus crossing the editor's edge lead to refresh, which looks the clip up by id and
 * updates the visible tab. Edits run the other way: a changed copy goes through commitTextEdit to
 * the project, whose changed signal brings refresh back. Typed content first waits in a debounce
 * timer, which hiding the editor or a commit request cuts short. The flags resyncingContent_ and
 * disposing_ keep the editor's own writes and its teardown from being handled as edits.
 */
#include "editors/view/text_clip_settings_editor.h"

#include <algorithm>

#include <QApplication>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "core/pending_edits.h"
#include "editors/view/editor_controls.h"
#include "editors/view/text_editor_motion_tab.h"
#include "editors/view/text_editor_style_tab.h"
#include "editors/view/text_editor_text_tab.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"

namespace orvelle {

TextClipSettingsEditor::TextClipSettingsEditor(ProjectState& project, std::string clipId, StudioState* studio,
                                               QWidget* parent)
    : QWidget(parent), project_(project), clipId_(std::move(clipId)), studio_(studio) {
    setObjectName(QStringLiteral("text-settings-") + QString::fromStdString(clipId_));
    setProperty("settingsEditor", true);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(settingsEditorStyleSheet());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    outer->addWidget(body_);
    outer->addStretch(1);

    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(12);
    QStringList tabLabels;
    for (const char* label : kEditorTabLabels) {
        tabLabels << QString::fromLatin1(label);
    }
    tabs_ = new SegmentedControl(tabLabels, body_);
    tabs_->setObjectName(QStringLiteral("text-editor-tabs"));
    connect(tabs_, &SegmentedControl::segmentClicked, this,
            [this](int index) { selectTab(static_cast<EditorTab>(index)); });
    column->addWidget(tabs_);

    const TextOverlayData::Ptr data = currentTextData();
    // The tabs must exist before the first contentField() or refresh() call, since both go through
    // these pointers.
    textTab_ = new TextEditorTextTab(*this, body_);
    styleTab_ = new TextEditorStyleTab(*this, body_);
    motionTab_ = new TextEditorMotionTab(*this, body_);
    column->addWidget(textTab_);
    column->addWidget(styleTab_);
    column->addWidget(motionTab_);

    // The content field starts with the clip's content (the default text for a clip without one).
    resyncingContent_ = true;
    contentField()->setPlainText(QString::fromStdString(data ? data->content() : TextOverlayData().content()));
    resyncingContent_ = false;
    // Connected after the first fill, so that only later changes can start the debounce.
    connect(contentField(), &QPlainTextEdit::textChanged, this, [this] { handleContentEdited(); });

    contentDebounce_.setSingleShot(true);
    contentDebounce_.setInterval(kContentDebounceMs);
    connect(&contentDebounce_, &QTimer::timeout, this, [this] { commitPendingContent(); });

    projectConnection_ = connect(&project_, &ProjectState::changed, this, [this] { refresh(); });
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this,
                               [this](QWidget* old, QWidget* now) { handleFocusChanged(old, now); });
    refresh();
}

TextClipSettingsEditor::~TextClipSettingsEditor() {
    // Set before anything is torn down, so that a refresh, a flush or a text change set off by
    // deleting the widgets returns at once.
    disposing_ = true;
    disconnect(projectConnection_);
    disconnect(focusConnection_);
    contentDebounce_.stop();
    // The tabs hold the editor in their callbacks: they go while it is whole.
    delete body_;
    body_ = nullptr;
}

bool TextClipSettingsEditor::event(QEvent* event) {
    // Commits synchronously: when the sender's event has been delivered, the typed content has
    // already gone to the project.
    if (event->type() == commitPendingEditsEventType()) {
        flushPendingContent();
        return true;
    }
    return QWidget::event(event);
}

void TextClipSettingsEditor::hideEvent(QHideEvent* event) {
    flushPendingContent();
    QWidget::hideEvent(event);
}

void TextClipSettingsEditor::flushPendingContent() {
    if (contentDebounce_.isActive() && !disposing_) {
        // Stopping first makes the commit happen once, as the timer can no longer fire for the
        // same text. It also lets the refresh that follows the commit see no pending edit.
        contentDebounce_.stop();
        commitPendingContent();
    }
}

OverlayClip::Ptr TextClipSettingsEditor::currentClip() const {
    // The clip is looked up again on each call instead of being kept, so a clip object replaced by
    // an edit is picked up by its unchanged id.
    const OverlayClipList& clips = project_.timeline()->overlayClips;
    const auto found = std::find_if(clips->begin(), clips->end(),
                                    [this](const OverlayClip::Ptr& clip) { return clip->clipId == clipId_; });
    return found == clips->end() ? nullptr : *found;
}

TextOverlayData::Ptr TextClipSettingsEditor::currentTextData() const {
    const OverlayClip::Ptr clip = currentClip();
    if (!clip) {
        return nullptr;
    }
    return clip->text ? clip->text : TextOverlayData::defaultOverlay();
}

void TextClipSettingsEditor::commitTextEdit(const TextOverlayData::Ptr& data, const std::optional<std::string>& setting,
                                            const std::optional<std::string>& value) {
    project_.updateOverlayText(clipId_, data);
    // studio_ is a QPointer and becomes null when its object is destroyed, so the edit is stored
    // with or without it.
    if (setting && studio_) {
        studio_->trackTextOverlaySettingChanged(*setting, value);
    }
}

void TextClipSettingsEditor::commitStyleEdit(const TextOverlayStyle::Changes& changes,
                                             const std::optional<std::string>& setting,
                                             const std::optional<std::string>& value) {
    // The content and animations come from the project as it is now, while the style changes build
    // on the style the controls show. Without a clip or shown data there is nothing to build on,
    // and the edit is dropped.
    const TextOverlayData::Ptr current = currentTextData();
    if (!current || !shown_) {
        return;
    }
    commitTextEdit(current->copyWith({.style = shown_->style()->copyWith(changes)}), setting, value);
}

void TextClipSettingsEditor::selectTab(EditorTab tab) {
    // Tab, slot and open section are view state held in this editor; changing them stores nothing
    // in the project and only needs a refresh.
    tab_ = tab;
    refresh();
}

void TextClipSettingsEditor::selectSlot(AnimSlot slot) {
    slot_ = slot;
    refresh();
}

void TextClipSettingsEditor::setExpandedSection(std::optional<StyleSection> section) {
    expanded_ = section;
    refresh();
}

QPlainTextEdit* TextClipSettingsEditor::contentField() const {
    return textTab_->contentField();
}

void TextClipSettingsEditor::refresh() {
    if (disposing_) {
        return;
    }
    // Taken before any control is updated, because the tabs' callbacks read it through
    // shownTextData(). When the clip is gone, the body is hidden and the controls keep their last
    // values.
    shown_ = currentTextData();
    body_->setVisible(shown_ != nullptr);
    if (!shown_) {
        return;
    }
    QPlainTextEdit* content = contentField();
    const QString stored = QString::fromStdString(shown_->content());
    // Stored text replaces the field's text only if no typed text is waiting, the two differ and
    // focus is outside the editor. Setting equal text would still reset the caret. An update held
    // back by focus is made up for when focus leaves, through handleFocusChanged.
    if (!contentDebounce_.isActive() && content->toPlainText() != stored && !hasFocusInside()) {
        resyncingContent_ = true;
        content->setPlainText(stored);
        resyncingContent_ = false;
    }
    tabs_->setSelectedIndex(static_cast<int>(tab_));
    // Only the shown tab is brought up to date; a tab is refreshed again when it is selected.
    textTab_->setVisible(tab_ == EditorTab::text);
    styleTab_->setVisible(tab_ == EditorTab::style);
    motionTab_->setVisible(tab_ == EditorTab::motion);
    if (tab_ == EditorTab::text) {
        textTab_->refresh(*shown_);
    } else if (tab_ == EditorTab::style) {
        styleTab_->refresh(*shown_);
    } else {
        motionTab_->refresh(*shown_);
    }
}

void TextClipSettingsEditor::handleContentEdited() {
    if (resyncingContent_ || disposing_) {
        return;
    }
    // Starting a running timer restarts it: keystrokes at 0, 300 and 600 ms lead to one commit at
    // 1000 ms.
    contentDebounce_.start();
}

void TextClipSettingsEditor::commitPendingContent() {
    const TextOverlayData::Ptr current = currentTextData();
    if (!current) {
        return;
    }
    // The field is read when the commit happens, so it holds the latest keystrokes. Text typed and
    // then taken back within the wait equals the stored content and makes no commit.
    const std::string typed = contentField()->toPlainText().toStdString();
    if (typed != current->content()) {
        commitTextEdit(current->copyWith({.content = typed}), std::string("text_content"));
    }
}

bool TextClipSettingsEditor::hasFocusInside() const {
    const QWidget* focused = QApplication::focusWidget();
    return focused && isAncestorOf(focused);
}

void TextClipSettingsEditor::handleFocusChanged(QWidget* old, QWidget* now) {
    const bool wasInside = old && isAncestorOf(old);
    const bool isInside = now && isAncestorOf(now);
    // Focus moving between two fields of the editor gives true on both sides and is ignored; only
    // entering or leaving refreshes. On leaving, refresh can write stored content that it held
    // back while focus was inside.
    if (wasInside != isInside) {
        refresh();
    }
}

}  // namespace orvelle
