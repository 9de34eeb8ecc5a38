/*
 * Builds a project with a single overlay clip, places the editor for it in a window under a plain
 * line edit, and reads results back from the project and the recorded events. The project is
 * loaded before the editor is created, so the editor finds its clip from the start.
 */
#include "text_editor_harness.h"

#include <QTest>

#include <gtest/gtest.h>

#include "support/timeline_builders.h"

namespace orvelle::testing {

TextEditorHarness::TextEditorHarness(TextOverlayData::Ptr text) {
    Project project;
    auto clip = overlayClip(kClipId, 0, 0, 5000, "textOverlay");
    if (text) {
        clip = clip->copyWith({.text = text});
    }
    project.timeline = timelineOf({}, {clip});
    project_.loadProject(project);
    auto* layout = new QVBoxLayout(&window_);
    outside_ = new QLineEdit(&window_);
    outside_->setObjectName(QStringLiteral("outside"));
    layout->addWidget(outside_);
    editor_ = new TextClipSettingsEditor(project_, kClipId, &studio_.studio(), &window_);
    editor_->setFixedWidth(320);
    layout->addWidget(editor_);
}

// Members go in reverse order, so the window deletes the editor while the project and studio it
// refers to still exist.
TextEditorHarness::~TextEditorHarness() = default;

// Null means either that the clip has no text or that the clip is gone.
TextOverlayData::Ptr TextEditorHarness::storedText() const {
    for (const auto& clip : *project_.timeline()->overlayClips) {
        if (clip->clipId == kClipId) {
            return clip->text;
        }
    }
    return nullptr;
}

std::vector<std::string> TextEditorHarness::settingEvents() const {
    std::vector<std::string> settings;
    for (const RecordedEvent& event : studio_.events()) {
        if (event.name == "overlay_setting_changed") {
            settings.push_back(event.properties.value("setting", std::string()) + "=" +
                               event.properties.value("value", std::string("-")));
        }
    }
    return settings;
}

void TextEditorHarness::show() {
    window_.show();
    window_.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
}

// After this editor() must not be called, as it dereferences the pointer cleared here.
void TextEditorHarness::disposeEditor() {
    // As a panel closes: hidden while whole, then deleted.
    editor_->hide();
    delete editor_;
    editor_ = nullptr;
}

}  // namespace orvelle::testing
