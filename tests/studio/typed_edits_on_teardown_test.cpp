// A title or size typed in the text editor and then left at once, while the panel around the
// editor goes away: the studio as `main` builds it (real widgets, real shell, real models), driven
// through the editor's fields. In every order the typed value reaches the project and nothing
// touches a freed widget. The debounce of the title (400 ms) never runs here: nothing between the
// typing and the teardown turns the event loop.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "editors/view/text_clip_settings_editor.h"
#include "main/main_window.h"
#include "main/termination_requests.h"
#include "main/view/orvelle_desktop_app.h"
#include "shell/view/studio_shell.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/studio_program.h"
#include "support/test_folders.h"
#include "support/event_loop.h"
#include "text/model/text_overlay_data.h"
#include "timeline/model/timeline.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

class TypedEditsOnTeardown : public ::testing::Test {
protected:
    TypedEditsOnTeardown() { program = std::make_unique<StudioProgram>(); }

    // A user's folders of its own: the studio would otherwise open the newest project another run
    // left in the shared data folder, replacing the one being edited here.
    ScopedUserFolders folders;

    // A text clip selected in the timeline with its editor open in Overlay Settings.
    TextClipSettingsEditor* openTextEditor() {
        if (textClipId.empty()) {
            const OverlayClip::Ptr clip =
                program->project().addOverlayClip("textOverlay", TextOverlayData::defaultOverlay(), 0, 0);
            EXPECT_TRUE(clip);
            if (!clip) return nullptr;
            textClipId = clip->clipId;
        }
        program->project().selectOverlayClip(textClipId);
        program->studio().openOverlayPanel();
        TextClipSettingsEditor* editor = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            editor = program->shell().findChild<TextClipSettingsEditor*>();
            return editor && editor->isVisible() && editor->clipId() == textClipId;
        })) << "Overlay Settings showed no text editor";
        return editor;
    }

    // Types `title` over the content, leaving it waiting for its debounce.
    static void typeTitle(TextClipSettingsEditor& editor, const QString& title) {
        QPlainTextEdit* content = editor.contentField();
        QTest::mouseClick(content->viewport(), Qt::LeftButton, {}, content->viewport()->rect().center());
        QTest::keyClick(content, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(content, title);
    }

    // Types `size` into the Size box without pressing Enter; the focus stays in it.
    static void typeSize(TextClipSettingsEditor& editor, const QString& size) {
        auto* input = editor.findChild<QLineEdit*>(QStringLiteral("text-font-size-input"));
        ASSERT_TRUE(input);
        QTest::mouseClick(input, Qt::LeftButton);
        input->selectAll();
        QTest::keyClicks(input, size);
        ASSERT_TRUE(input->hasFocus());
    }

    std::string storedContent() {
        for (const OverlayClip::Ptr& clip : *program->project().timeline()->overlayClips) {
            if (clip->clipId == textClipId && clip->text) return clip->text->content();
        }
        return {};
    }

    double storedSizeFrac() {
        for (const OverlayClip::Ptr& clip : *program->project().timeline()->overlayClips) {
            if (clip->clipId == textClipId && clip->text) return clip->text->style()->fontSizeFrac();
        }
        return -1.0;
    }

    std::unique_ptr<StudioProgram> program;
    std::string textClipId;
};

struct Teardown {
    const char* name;
    std::function<void(StudioProgram&)> leave;
};

// Each way a user leaves the editor at once: the panel's close, the header's Export, the clip
// reframe panel, a transition's panel, and the text pane on the left opening beside it.
std::vector<Teardown> teardowns() {
    return {
        {"close Overlay Settings", [](StudioProgram& p) { p.studio().closeRightPanel(); }},
        {"press Export", [](StudioProgram& p) { p.studio().toggleRightPanel("export"); }},
        {"open Clip Reframe", [](StudioProgram& p) { p.studio().openInsta360Panel(); }},
        {"select a transition", [](StudioProgram& p) { p.studio().openTransitionPanel(); }},
    };
}

}  // namespace

TEST_F(TypedEditsOnTeardown, ATitleTypedAMomentBeforeThePanelGoesReachesTheProject) {
    ASSERT_TRUE(program->started());
    int round = 0;
    for (const Teardown& teardown : teardowns()) {
        SCOPED_TRACE(teardown.name);
        TextClipSettingsEditor* editor = openTextEditor();
        ASSERT_TRUE(editor);
        const QString title = QStringLiteral("Coast ride %1").arg(++round);
        typeTitle(*editor, title);
        ASSERT_TRUE(editor->hasPendingContentCommit());
        ASSERT_NE(storedContent(), title.toStdString());
        const QPointer<TextClipSettingsEditor> typedIn(editor);
        teardown.leave(*program);
        EXPECT_EQ(storedContent(), title.toStdString());
        // The editor goes with its panel once the panel has slid shut (the kept panel holds a new
        // one, hidden, for its next opening); the studio goes on working.
        EXPECT_TRUE(waitUntil([&] { return typedIn.isNull(); }));
        EXPECT_TRUE(waitUntil([&] {
            const TextClipSettingsEditor* left = program->shell().findChild<TextClipSettingsEditor*>();
            return !(left && left->isVisible());
        }));
        EXPECT_EQ(storedContent(), title.toStdString());
    }
}

TEST_F(TypedEditsOnTeardown, ASizeTypedWithoutEnterReachesTheProjectWhenThePanelGoes) {
    ASSERT_TRUE(program->started());
    double size = 20;
    for (const Teardown& teardown : teardowns()) {
        SCOPED_TRACE(teardown.name);
        TextClipSettingsEditor* editor = openTextEditor();
        ASSERT_TRUE(editor);
        const double before = storedSizeFrac();
        ASSERT_NO_FATAL_FAILURE(typeSize(*editor, QString::number(size)));
        EXPECT_EQ(storedSizeFrac(), before);
        teardown.leave(*program);
        drainEvents();
        EXPECT_NEAR(storedSizeFrac(), 0.02 + (size - 1.0) / 99.0 * 0.18, 1e-9);
        size += 10;
    }
}

// Quitting as the system asks the program to (SIGTERM), a moment after typing: the window's close
// stores the title before the save it waits for, and the teardown that follows touches no freed
// widget.
TEST_F(TypedEditsOnTeardown, ATitleTypedJustBeforeSigtermIsStoredAndTheProgramEndsCleanly) {
    ASSERT_TRUE(program->started());
    runner::TerminationRequests termination;
    QObject::connect(&termination, &runner::TerminationRequests::requested, &program->window(), &QWidget::close);
    TextClipSettingsEditor* editor = openTextEditor();
    ASSERT_TRUE(editor);
    // What the project holds each time it tells, kept past the models' own end. The sender is whole
    // while it tells.
    std::string lastStored;
    ProjectState* project = &program->project();
    QObject::connect(project, &ProjectState::changed, &termination, [&lastStored, project, id = textClipId] {
        for (const OverlayClip::Ptr& clip : *project->timeline()->overlayClips) {
            if (clip->clipId == id && clip->text) lastStored = clip->text->content();
        }
    });
    typeTitle(*editor, QStringLiteral("Sunset descent"));
    ASSERT_TRUE(editor->hasPendingContentCommit());
    ASSERT_EQ(::raise(SIGTERM), 0);
    program->waitUntilClosed();
    EXPECT_EQ(lastStored, "Sunset descent");
}
