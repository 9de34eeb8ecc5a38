/*
 * Drives the text clip settings editor through its real widgets and compares what the project
 * stores, what the widgets show and which setting events are logged. Each test builds a harness,
 * shows it so that focus works, acts by mouse, keyboard or project call, and then reads the state
 * back. Content typing is held for a moment before it is stored, so a test either waits for that
 * commit or closes the editor to force it. Undo steps are counted where the grouping of edits
 * matters.
 */
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "editors/view/commit_on_release_slider.h"
#include "editors/view/editor_controls.h"
#include "editors/view/font_size_field.h"
#include "editors/view/text_editor_text_tab.h"
#include "support/event_loop.h"
#include "text_editor_harness.h"

namespace orvelle {
namespace {

using testing::TextEditorHarness;

TextOverlayData::Ptr textWithContent(const std::string& content) {
    return TextOverlayData::defaultOverlay()->copyWith({.content = content});
}

// Four default points are enough, since the tests look at whether a path is present and at its
// count, shown as "4 path points".
TextAiLayout pathLayout() {
    return TextAiLayout().copyWith({.path = std::vector<TextAiPoint>(4)});
}

TEST(TextClipSettingsEditor, QuickTypingIsOneStoredEditAndUndoWaitsForTheFocusToLeave) {
    TextEditorHarness harness(textWithContent("Hi"));
    harness.show();
    QPlainTextEdit* content = harness.editor().contentField();
    content->setFocus();
    // The caret goes to the end so the keys append to "Hi"; anywhere else they would give a
    // different stored text.
    content->moveCursor(QTextCursor::End);
    QTest::keyClicks(content, QStringLiteral("abc"));
    // While the commit is pending the project still holds "Hi". The three keys are then stored
    // together, which is why one undo step is expected and not three.
    EXPECT_TRUE(harness.editor().hasPendingContentCommit());
    EXPECT_EQ(harness.storedText()->content(), "Hi");
    ASSERT_TRUE(testing::waitUntil([&] { return !harness.editor().hasPendingContentCommit(); }));
    EXPECT_EQ(harness.storedText()->content(), "Hiabc");
    EXPECT_EQ(harness.undoSteps(), 1u);
    // The harness writes "-" for an event without a value, so this also checks that the typed text
    // is not logged as one.
    EXPECT_EQ(harness.settingEvents(), std::vector<std::string>{"text_content=-"});

    // An undo while the user is in the field leaves the typed text alone...
    harness.project().undo();
    EXPECT_EQ(harness.storedText()->content(), "Hi");
    EXPECT_EQ(content->toPlainText(), QStringLiteral("Hiabc"));
    // ...and shows the restored content once the focus leaves the editor.
    harness.outside().setFocus();
    EXPECT_EQ(content->toPlainText(), QStringLiteral("Hi"));
}

TEST(TextClipSettingsEditor, ClosingKeepsTypingStillWaitingForItsCommit) {
    TextEditorHarness harness(textWithContent("Hi"));
    harness.show();
    QPlainTextEdit* content = harness.editor().contentField();
    content->setFocus();
    content->moveCursor(QTextCursor::End);
    QTest::keyClicks(content, QStringLiteral("!!"));
    // This has to hold before closing. If the commit had already run, the rest would pass without
    // testing what closing does.
    ASSERT_TRUE(harness.editor().hasPendingContentCommit());
    harness.disposeEditor();
    EXPECT_EQ(harness.storedText()->content(), "Hi!!");
    EXPECT_EQ(harness.undoSteps(), 1u);
}

TEST(TextClipSettingsEditor, AFocusedSizeFieldKeepsItsTypedValueWhenTheEditorCloses) {
    TextEditorHarness harness;
    harness.show();
    auto* size = harness.find<QLineEdit>(QStringLiteral("text-font-size-input"));
    ASSERT_TRUE(size);
    // Neither Enter nor a focus change follows the typing, so closing the editor is what has to
    // commit the value.
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("40"));
    harness.disposeEditor();
    ASSERT_TRUE(harness.storedText());
    // Sizes 1 to 100 map linearly onto the fractions 0.02 to 0.2. The typed 40 lies 39 of 99 steps
    // up, so the result is 0.02 + 39/99 × 0.18, about 0.0909.
    EXPECT_NEAR(harness.storedText()->style()->fontSizeFrac(), 0.02 + 39.0 / 99.0 * 0.18, 1e-12);
}

TEST(TextClipSettingsEditor, AClipWithoutTextShowsAndStoresTheDefaults) {
    // With null the clip carries no text data, so the first change has to store a whole overlay:
    // the defaults plus that one change.
    TextEditorHarness harness(nullptr);
    harness.show();
    EXPECT_EQ(harness.editor().contentField()->toPlainText(), QStringLiteral("Your text"));
    EXPECT_EQ(harness.find<QLineEdit>(QStringLiteral("text-font-size-input"))->text(), QStringLiteral("28.5"));
    EXPECT_TRUE(harness.find<QAbstractButton>(QStringLiteral("text-weight-600"))->isChecked());
    QTest::mouseClick(harness.find<QAbstractButton>(QStringLiteral("text-italic")), Qt::LeftButton);
    ASSERT_TRUE(harness.storedText());
    EXPECT_EQ(*harness.storedText(), *TextOverlayData::defaultOverlay()->copyWith(
                                         {.style = TextOverlayStyle().copyWith({.italic = true})}));
    EXPECT_EQ(harness.settingEvents(), std::vector<std::string>{"italic=true"});
    EXPECT_TRUE(harness.find<QAbstractButton>(QStringLiteral("text-italic"))->isChecked());

    // The chosen weight again stores nothing new but is still logged.
    harness.clearEvents();
    // The count is taken after the italic click, so it isolates the click on the weight that is
    // already chosen.
    const std::size_t steps = harness.undoSteps();
    QTest::mouseClick(harness.find<QAbstractButton>(QStringLiteral("text-weight-600")), Qt::LeftButton);
    EXPECT_EQ(harness.undoSteps(), steps);
    EXPECT_EQ(harness.settingEvents(), std::vector<std::string>{"font_weight=600"});
    EXPECT_TRUE(harness.find<QAbstractButton>(QStringLiteral("text-weight-600"))->isChecked());
}

TEST(TextClipSettingsEditor, RowsFollowTheContentAndTheTextPath) {
    const auto onPath = textWithContent("Two\nlines")->copyWith(
        {.aiAnim = TextAiAnim().copyWith({.layout = pathLayout()})});
    struct Case {
        const char* name;
        TextOverlayData::Ptr text;
        bool tracking;
        bool lineHeight;
        bool alignment;
        bool path;
    };
    // Tracking needs more than one visible character, so " A " hides it despite its three
    // characters. Line height needs a second line. The path case has two lines as well, yet it
    // hides line height and alignment and shows the path block.
    const Case cases[] = {
        {"one visible character", textWithContent(" A "), false, false, true, false},
        {"two letters and a space", textWithContent("A B"), true, false, true, false},
        {"two lines", textWithContent("A\nB"), true, true, true, false},
        {"on a path", onPath, true, false, false, true},
    };
    for (const Case& c : cases) {
        TextEditorHarness harness(c.text);
        harness.show();
        TextEditorTextTab& tab = *harness.editor().textTab();
        // isVisibleTo asks whether the row would show if the tab did, so the answer depends on the
        // row's own state and not on the window.
        EXPECT_EQ(tab.trackingSlider()->isVisibleTo(&tab), c.tracking) << c.name;
        EXPECT_EQ(tab.lineHeightSlider()->isVisibleTo(&tab), c.lineHeight) << c.name;
        EXPECT_EQ(tab.alignmentRow()->isVisibleTo(&tab), c.alignment) << c.name;
        EXPECT_EQ(tab.textPathBlock()->isVisibleTo(&tab), c.path) << c.name;
    }

    TextEditorHarness harness(onPath);
    harness.show();
    TextEditorTextTab& tab = *harness.editor().textTab();
    EXPECT_EQ(harness.find<QLabel>(QStringLiteral("text-path-points"))->text(), QStringLiteral("4 path points"));
    QTest::mouseClick(harness.find<QAbstractButton>(QStringLiteral("text-path-closed")), Qt::LeftButton);
    EXPECT_TRUE(harness.storedText()->aiAnim()->layout()->closed());
    // Removal comes last because the closed flag lives in the layout that the removal drops.
    QTest::mouseClick(harness.find<QAbstractButton>(QStringLiteral("text-path-remove")), Qt::LeftButton);
    EXPECT_FALSE(harness.storedText()->aiAnim()->layout());
    // The content still has two lines, so alignment and line height both return once the path is
    // gone.
    EXPECT_TRUE(tab.alignmentRow()->isVisibleTo(&tab));
    EXPECT_TRUE(tab.lineHeightSlider()->isVisibleTo(&tab));
    EXPECT_FALSE(tab.textPathBlock()->isVisibleTo(&tab));
    EXPECT_EQ(harness.settingEvents(), (std::vector<std::string>{"path_closed=true", "path_removed=true"}));
}

TEST(TextClipSettingsEditor, AnUnknownFontShowsInterAndChoosingItStoresInter) {
    const auto text = TextOverlayData::defaultOverlay()->copyWith(
        {.style = TextOverlayStyle().copyWith({.fontFamily = "<b>Comic</b>"})});
    TextEditorHarness harness(text);
    harness.show();
    QComboBox* font = harness.editor().textTab()->fontDropDown();
    EXPECT_EQ(font->currentText(), QStringLiteral("Inter"));
    EXPECT_EQ(font->count(), 15);
    // Inter is already the current entry, so picking it directly would be no change. Going one
    // entry down and back up makes it a real choice, and each step is logged.
    font->setFocus();
    QTest::keyClick(font, Qt::Key_Down);  // to Montserrat
    QTest::keyClick(font, Qt::Key_Up);    // back to Inter
    EXPECT_EQ(harness.storedText()->style()->fontFamily(), "inter");
    EXPECT_EQ(harness.settingEvents(),
              (std::vector<std::string>{"font_family=montserrat", "font_family=inter"}));
}

TEST(TextClipSettingsEditor, ShowsNothingOnceTheClipIsGone) {
    TextEditorHarness harness;
    harness.show();
    // The editor outlives its clip here, so it has to hide its tab and report no text data.
    harness.project().removeOverlayClip(TextEditorHarness::kClipId);
    EXPECT_FALSE(harness.editor().textTab()->isVisibleTo(&harness.editor()));
    EXPECT_FALSE(harness.editor().shownTextData());
}

}  // namespace
}  // namespace orvelle
