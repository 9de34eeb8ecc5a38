/*
 * Opens the timeline's context menus for video clips, overlay clips and transitions, and checks
 * which items they offer and what a choice does to the project. Each test first registers a
 * handler for the menu about to appear, then calls the function that shows it. The handler records
 * the items, picks one or closes the menu, and the assertions run after the show call has
 * returned. The last two tests destroy the panel state or the whole panel while a menu is open,
 * then choose an item.
 */
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "state/model/project_state.h"
#include "support/event_loop.h"
#include "support/menu_steps.h"
#include "support/studio_state_fixture.h"
#include "support/timeline_builders.h"
#include "theme/view/elided_text_label.h"
#include "timeline_panel/model/timeline_panel_state.h"
#include "timeline_panel/view/timeline_panel.h"
#include "timeline_panel/view/timeline_row_menus.h"
#include "timeline_panel/view/timeline_track_view.h"

namespace orvelle {
namespace {

using namespace testing;

// Holds copies of the labels, so a test can still compare them once the menu is closed.
struct ShownMenu {
    QStringList items;
    int dividers = 0;
};
// Turns each action into one string with its state appended, the check mark before the disabled
// mark. Separators are counted but not listed, so an index into the items skips them.
ShownMenu shownItems(const QMenu& menu) {
    ShownMenu shown;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            ++shown.dividers;
            continue;
        }
        QString text = action->text();
        if (action->isCheckable() && action->isChecked()) text += QStringLiteral(" [x]");
        if (!action->isEnabled()) text += QStringLiteral(" (off)");
        shown.items << text;
    }
    return shown;
}

// Matches the data stored on an action, not its label, and picks it by keyboard as a user would.
// It returns straight after the key press because the choice may end the menu whose actions are
// being walked. With no enabled match it records a failure and closes the menu, so the test isn't
// left waiting on an open one.
void chooseValue(QMenu& menu, const QString& value) {
    for (QAction* action : menu.actions()) {
        if (action->data().toString() == value && action->isEnabled()) {
            menu.setActiveAction(action);
            QTest::keyClick(&menu, Qt::Key_Return);
            return;
        }
    }
    ADD_FAILURE() << "no enabled item " << value.toStdString();
    menu.close();
}

// Track 0: "a" 0–5 s and "b" 5–10 s touching, a 1 ms gap, then "c" 10.001–16 s; a wipe "w" at
// the cut a → b. "a" plays a file known to have no sound, "b" one never probed. An overlay clip
// "o" on row 0.
class RowMenus : public ::testing::Test {
protected:
    RowMenus() {
        Project loaded;
        // Works on its own copy of the built asset, so the missing sound can be set on this one
        // alone.
        auto silent = std::make_shared<MediaAsset>(*mediaAsset("silent", 1920, 1080, 0, "/media/silent.mp4"));
        silent->hasAudioStream = false;
        loaded.assets = makeSharedList<MediaAsset::Ptr>({silent, mediaAsset("asset-1", 1920, 1080)});
        auto wipe = std::make_shared<TimelineTransition>(*transition("w", TimelineTransitionKind::wipe, "a", "b"));
        wipe->durationMs = 1000;
        wipe->direction = TimelineTransitionDirection::up;
        loaded.timeline = timelineOf({videoClip("a", 0, 5000, 0, 0, "silent"), videoClip("b", 5000, 5000),
                                      videoClip("c", 10001, 6000)},
                                     {overlayClip("o", 0, 1000, 4000, "airspeed")})
                              ->copyWith({.transitions = makeSharedList<TimelineTransition::Ptr>({wipe})});
        project.loadProject(loaded);
    }
    // Returns the items as they stood before the choice was carried out; to see its effect, open
    // the menu again. Without a choice the menu is just closed.
    ShownMenu openVideoMenu(const std::string& clipId, const QString& choice = QString()) {
        ShownMenu shown;
        whenMenuShows([&](QMenu& menu) {
            shown = shownItems(menu);
            if (choice.isEmpty()) {
                menu.close();
            } else {
                chooseValue(menu, choice);
            }
        });
        showVideoClipMenu(project, &state, nullptr, clipId, QPoint(100, 100));
        return shown;
    }

    ProjectState project{nullptr};
    TimelinePanelState state{project};
};

TEST_F(RowMenus, TheTransitionMenuOffersDirectionsOnlyForWipeAndPush) {
    ShownMenu shown;
    QStringList checkedKindRows;
    int kindRows = 0;
    whenMenuShows([&](QMenu& menu) {
        shown = shownItems(menu);
        // Kind rows are widgets inside the menu, so they are found by object name. A row counts as
        // checked when its mark label has text.
        for (const auto* row : menu.findChildren<QWidget*>(QStringLiteral("transitionKindRow"))) {
            ++kindRows;
            const auto* mark = row->findChild<QLabel*>(QStringLiteral("transitionKindCheck"));
            if (mark && !mark->text().isEmpty()) checkedKindRows << row->findChild<ElidedTextLabel*>()->fullText();
        }
        chooseValue(menu, QStringLiteral("dur:2000"));
    });
    showTransitionMenu(project, &state, "w", QPoint(100, 100));
    EXPECT_EQ(kindRows, 6) << "each kind is a row with its moving preview";
    EXPECT_EQ(checkedKindRows, QStringList{QStringLiteral("Wipe")});
    // Six kinds, four durations, the curve, four directions and the removal make 16 items, in five
    // groups split by four dividers.
    EXPECT_EQ(shown.items.size(), 6 + 4 + 1 + 4 + 1);
    EXPECT_EQ(shown.dividers, 4);
    EXPECT_TRUE(shown.items.contains(QStringLiteral("Wipe [x]")));
    EXPECT_TRUE(shown.items.contains(QStringLiteral("1 s [x]")));
    EXPECT_TRUE(shown.items.contains(QStringLiteral("250 ms")));
    EXPECT_TRUE(shown.items.contains(QStringLiteral("Smooth curve [x]")));
    EXPECT_TRUE(shown.items.contains(QStringLiteral("Direction: Up [x]")));
    EXPECT_EQ(shown.items.back(), QStringLiteral("Remove transition"));
    EXPECT_EQ(project.selectedTransitionId(), "w");
    EXPECT_EQ(project.timeline()->transitions->front()->durationMs, 2000);

    // A kind row is chosen by clicking its preview row.
    whenMenuShows([&](QMenu& menu) {
        for (auto* row : menu.findChildren<QWidget*>(QStringLiteral("transitionKindRow"))) {
            if (row->findChild<ElidedTextLabel*>()->fullText() == QLatin1String("Cross dissolve")) {
                QTest::mouseClick(row, Qt::LeftButton);
                // Leaves at once, since the click may close the menu and take the remaining rows
                // with it.
                return;
            }
        }
        ADD_FAILURE() << "no cross dissolve row";
        menu.close();
    });
    showTransitionMenu(project, &state, "w", QPoint(100, 100));
    EXPECT_EQ(project.timeline()->transitions->front()->kind, TimelineTransitionKind::crossDissolve);
    whenMenuShows([&](QMenu& menu) {
        shown = shownItems(menu);
        chooseValue(menu, QStringLiteral("curve:toggle"));
    });
    showTransitionMenu(project, &state, "w", QPoint(100, 100));
    // With a cross dissolve the four directions and their divider are gone: 16 - 4 = 12 items and
    // 4 - 1 = 3 dividers.
    EXPECT_EQ(shown.items.size(), 6 + 4 + 1 + 1);
    EXPECT_EQ(shown.dividers, 3);
    EXPECT_EQ(project.timeline()->transitions->front()->curve, TimelineTransitionCurve::linear);
    // Dismissed: nothing changes.
    const std::size_t undoBefore = project.undoStack().size();
    whenMenuShows([](QMenu& menu) { menu.close(); });
    showTransitionMenu(project, &state, "w", QPoint(100, 100));
    EXPECT_EQ(project.undoStack().size(), undoBefore);
}

TEST_F(RowMenus, VideoClipMenuItemsAreEnabledByWhatTheClipHas) {
    // "a": first on its track, a file without sound, a wipe at its end.
    EXPECT_EQ(openVideoMenu("a").items,
              (QStringList{"Show GPS Source (off)", "Unlink Audio (no audio found) (off)", "Detach GPS (off)",
                           "Add cross dissolve at start (off)", "Remove transition at end", "Fade in from black",
                           "Fade out to black", "Remove video"}));
    EXPECT_EQ(project.selectedClipId(), "a");
    // "b": sound not known yet; its start meets "a" but its end has a 1 ms gap before "c".
    const QStringList b = openVideoMenu("b").items;
    // Unknown sound keeps the item enabled; only a file known to be silent, as for "a", turns it
    // off.
    EXPECT_EQ(b[1], QStringLiteral("Unlink Audio"));
    EXPECT_EQ(b[3], QStringLiteral("Remove transition at start"));
    EXPECT_EQ(b[4], QStringLiteral("Add cross dissolve at end (off)"));
    // "b" ends at 10000 ms and "c" starts at 10001 ms, so even 1 ms between clips rules out a
    // transition.
    EXPECT_EQ(openVideoMenu("c").items[3], QStringLiteral("Add cross dissolve at start (off)"));

    // A fade added from the menu is selected; the next menu offers its removal.
    openVideoMenu("c", QStringLiteral("fade_in_add"));
    // Asserted rather than expected, because the next line dereferences the fade.
    ASSERT_TRUE(project.timeline()->clipFade("c", ClipFadeEdge::start));
    EXPECT_EQ(project.selectedTransitionId(), project.timeline()->clipFade("c", ClipFadeEdge::start)->transitionId);
    EXPECT_EQ(openVideoMenu("c").items[5], QStringLiteral("Remove fade in"));
}

TEST_F(RowMenus, ChoicesAfterThePanelWentDoOnlyWhatTheProjectCan) {
    // The overlay clip menu's removal still runs without the panel; the transition menu's choice
    // is ignored.
    auto gone = std::make_unique<TimelinePanelState>(project);
    // The guarded pointer turns null when the state is destroyed, which is how the open menu can
    // tell that the panel has gone.
    QPointer<TimelinePanelState> guarded(gone.get());
    whenMenuShows([&](QMenu& menu) {
        gone.reset();
        chooseValue(menu, QStringLiteral("remove"));
    });
    showOverlayClipMenu(project, guarded, "o", QPoint(100, 100));
    EXPECT_TRUE(project.timeline()->overlayClips->empty());

    auto another = std::make_unique<TimelinePanelState>(project);
    guarded = another.get();
    whenMenuShows([&](QMenu& menu) {
        another.reset();
        chooseValue(menu, QStringLiteral("remove"));
    });
    showTransitionMenu(project, guarded, "w", QPoint(100, 100));
    // The wipe is still there, although the same "remove" value deleted the overlay clip above.
    EXPECT_EQ(project.timeline()->transitions->size(), 1u);
}

TEST_F(RowMenus, AMenuClosedAfterTheWholePanelWasDeletedDoesNotCrash) {
    auto panel = std::make_unique<TimelinePanel>(project, nullptr, TimelinePanel::SnackbarLookup());
    panel->resize(900, 360);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    drainEvents();
    QWidget* viewport = panel->trackView()->viewport();
    // The clip's position is read while the panel is alive and after pending events have run; the
    // handler below deletes the panel, so neither the viewport nor the track view may be used
    // after that.
    const QPoint overlay = panel->trackView()->hitRegion(QStringLiteral("overlay-clip-o")).center();
    bool shown = false;
    whenMenuShows([&](QMenu& menu) {
        shown = true;
        panel.reset();
        chooseValue(menu, QStringLiteral("remove"));
    });
    QTest::mousePress(viewport, Qt::RightButton, {}, overlay);
    drainEvents();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(panel);
    EXPECT_TRUE(project.timeline()->overlayClips->empty());
}

}  // namespace
}  // namespace orvelle
