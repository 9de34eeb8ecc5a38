#pragma once

#include <optional>
#include <string>

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "editors/model/text_clip_editor_sections.h"
#include "text/model/text_overlay_data.h"
#include "timeline/model/overlay_clip.h"

class QPlainTextEdit;

namespace orvelle {

class ProjectState;
class SegmentedControl;
class StudioState;
class TextEditorMotionTab;
class TextEditorStyleTab;
class TextEditorTextTab;

// The settings editor of one text overlay clip: the tabs "Text", "Style" and "Motion" over the
// clip's text data in ProjectState. It keeps no copy of that data: every control shows the clip's
// current text, and every edit is a full copy of it with some fields replaced, stored through
// commitTextEdit (one undo step and one save per finished edit). A host makes a fresh editor per
// clip id, so the view state (tab, animation slot, open style section) starts over with a new clip.
//
// A project change updates the controls in place; the widget tree is never rebuilt, so a field
// being typed in keeps its text, caret and focus.
class TextClipSettingsEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kContentDebounceMs = 400;

    // `studio` receives the usage events; without one, edits are stored and nothing is logged.
    TextClipSettingsEditor(ProjectState& project, std::string clipId, StudioState* studio = nullptr,
                           QWidget* parent = nullptr);
    // Stores nothing: typed content still waiting for its debounce is stored when the editor is
    // hidden or told that its panel is about to go (core/pending_edits.h), before teardown.
    ~TextClipSettingsEditor() override;

    const std::string& clipId() const { return clipId_; }
    // The first overlay clip with the editor's id, or null.
    OverlayClip::Ptr currentClip() const;
    // The current clip's text, the default text data when it carries none, null without a clip.
    TextOverlayData::Ptr currentTextData() const;
    // The text data the controls show (null while the clip is missing).
    const TextOverlayData::Ptr& shownTextData() const { return shown_; }

    // The one way the editor changes the project: stores `data` for the clip (nothing happens when
    // it equals the clip's text or the clip is gone) and, with a setting name, logs
    // "overlay_setting_changed" for the text overlay with the optional value.
    void commitTextEdit(const TextOverlayData::Ptr& data, const std::optional<std::string>& setting = std::nullopt,
                        const std::optional<std::string>& value = std::nullopt);
    // The style path of the controls: `changes` on the shown style, stored into the current data.
    void commitStyleEdit(const TextOverlayStyle::Changes& changes,
                         const std::optional<std::string>& setting = std::nullopt,
                         const std::optional<std::string>& value = std::nullopt);

    EditorTab selectedTab() const { return tab_; }
    void selectTab(EditorTab tab);
    AnimSlot selectedSlot() const { return slot_; }
    void selectSlot(AnimSlot slot);
    std::optional<StyleSection> expandedSection() const { return expanded_; }
    void setExpandedSection(std::optional<StyleSection> section);

    QPlainTextEdit* contentField() const;
    bool hasPendingContentCommit() const { return contentDebounce_.isActive(); }
    TextEditorTextTab* textTab() const { return textTab_; }
    TextEditorStyleTab* styleTab() const { return styleTab_; }
    TextEditorMotionTab* motionTab() const { return motionTab_; }

    // Shows the current state of the project and the view (run on every change of either).
    void refresh();

protected:
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void handleContentEdited();
    void commitPendingContent();
    // Stores typed content still waiting for its debounce now.
    void flushPendingContent();
    bool hasFocusInside() const;
    void handleFocusChanged(QWidget* old, QWidget* now);

    ProjectState& project_;
    std::string clipId_;
    QPointer<StudioState> studio_;
    TextOverlayData::Ptr shown_;
    EditorTab tab_ = EditorTab::text;
    AnimSlot slot_ = AnimSlot::animIn;
    std::optional<StyleSection> expanded_ = StyleSection::fill;
    QTimer contentDebounce_;
    bool resyncingContent_ = false;
    bool disposing_ = false;
    QWidget* body_ = nullptr;
    SegmentedControl* tabs_ = nullptr;
    TextEditorTextTab* textTab_ = nullptr;
    TextEditorStyleTab* styleTab_ = nullptr;
    TextEditorMotionTab* motionTab_ = nullptr;
    QMetaObject::Connection projectConnection_;
    QMetaObject::Connection focusConnection_;
};

}  // namespace orvelle
