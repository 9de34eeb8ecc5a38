#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "editors/view/text_clip_settings_editor.h"
#include "state/model/project_state.h"
#include "support/studio_state_fixture.h"

namespace orvelle::testing {

// A text clip settings editor on a real ProjectState holding one text overlay clip ("text-1"),
// logging into a real StudioState, shown in a window beside a line edit outside the editor (to
// move the focus out).
class TextEditorHarness {
public:
    static constexpr const char* kClipId = "text-1";

    // `text` null: the clip carries no text data.
    explicit TextEditorHarness(TextOverlayData::Ptr text = TextOverlayData::defaultOverlay());
    ~TextEditorHarness();

    ProjectState& project() { return project_; }
    TextClipSettingsEditor& editor() { return *editor_; }
    QWidget& window() { return window_; }
    QLineEdit& outside() { return *outside_; }
    // The clip's stored text (null when the clip carries none).
    TextOverlayData::Ptr storedText() const;
    std::size_t undoSteps() const { return project_.undoStack().size(); }
    // The "setting" (and "value", or "-") of every "overlay_setting_changed" sent so far.
    std::vector<std::string> settingEvents() const;
    void clearEvents() { studio_.clearEvents(); }
    // Shows the window, active, with the editor 320 px wide.
    void show();
    // Hides and deletes the editor, as a host does when its clip changes or its panel closes.
    void disposeEditor();

    template <typename T>
    T* find(const QString& objectName) const {
        return window_.findChild<T*>(objectName);
    }

private:
    StudioFixture studio_;
    ProjectState project_{nullptr};
    QWidget window_;
    QLineEdit* outside_ = nullptr;
    TextClipSettingsEditor* editor_ = nullptr;
};

}  // namespace orvelle::testing
