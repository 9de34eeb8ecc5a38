/*
 * Tests the header card above the video workspace by building it over a real workspace state and
 * telemetry state, with doubles for dialogs, updates and the account session. A test changes a
 * field of a double or the project, studio or telemetry state, calls rebuild() where the card has
 * to read it again, then checks widgets or clicks them. Clicks come back as counters and recorded
 * messages in the doubles, or as the studio's right panel id. Telemetry is loaded before the card
 * is shown, and pending events are drained before positions or focus are read. Golden images cover
 * the wide, narrow and update-available looks.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "shell/view/project_name_chip.h"
#include "state/model/project_state.h"
#include "state/model/studio_state.h"
#include "support/event_loop.h"
#include "support/golden_image.h"
#include "support/held_telemetry.h"
#include "workspace/model/video_workspace_state.h"
#include "workspace/view/user_avatar_button.h"
#include "workspace/view/workspace_header_card.h"
#include "workspace/workspace_test_support.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// A recorded GPS stream whose positions lie off the globe: loaded, with a health problem the
// header reports.
std::shared_ptr<const TelemetryDataset> sparseGps() {
    return TelemetryDataset::create(
        60.0, 30.0,
        TelemetryStreams{makeSharedList<TelemetryRawSample>(
            {{0, {999, 999, 0, 0}, std::nullopt}, {1000, {999, 999, 0, 0}, std::nullopt}})});
}

// An update status that blocks the repair until the user updates (unless told otherwise).
struct BlockingUpdates : NoUpdateStatus {
    // Empty means the gate gives no text of its own, and the message then falls back to "Telemetry
    // repair requires a newer app version."
    std::optional<QString> reason;
    bool blocks = true;
    // Three cases matter to the header: empty (no status yet), a status with updateAvailable
    // false, and one with it true. Only the last shows the update button.
    std::optional<UpdateStatusSummary> status;
    int installs = 0;
    // Built from the fields on every call and the same for whichever feature is asked about, so a
    // test can change blocks or reason midway and the next call sees it.
    UpdateFeatureGate featureGate(UpdateFeature feature) const override { return {feature, blocks, reason}; }
    std::optional<UpdateStatusSummary> lastStatus() const override { return status; }
    // The future is already finished, so nothing has to be waited for; the count is what shows
    // that an install was asked for.
    QFuture<bool> installUpdate() override {
        ++installs;
        return QtFuture::makeReadyFuture(false);
    }
};

// Keeps the offered action instead of running it, so a test can look at the message first and then
// call action() itself in place of the user's press.
struct ActionMessages : ScriptedDialogs {
    QString actionLabel;
    std::function<void()> action;
    int sensorDialogs = 0;
    QFuture<void> showTelemetrySensorsDialog(TelemetrySensorsActions) override {
        ++sensorDialogs;
        return QtFuture::makeReadyFuture();
    }
    // The text is appended to the inherited message list, while the label and action hold only the
    // latest call's values.
    void showMessageWithAction(const QString& text, const QString& label, std::function<void()> run) override {
        messages.emplace_back(text, std::nullopt);
        actionLabel = label;
        action = std::move(run);
    }
};

// An empty session means signed out; assigning or resetting the field is how a test signs in and
// out.
struct SessionOf : AccountSessionReader {
    std::optional<AccountSessionSummary> session;
    std::optional<AccountSessionSummary> currentSession() const override { return session; }
};

}  // namespace

// The workspace and the card work through pointers and references to the other members, so those
// are declared first: members are destroyed in reverse order, which keeps the doubles alive longer
// than their users.
class WorkspaceHeader : public ::testing::Test, protected WorkspaceModelFixture {
protected:
    WorkspaceHeader() {
        VideoWorkspaceServices services = testWorkspaceServices(crash, delays, frames);
        services.dialogs = &dialogs;
        services.updates = &updates;
        workspace = std::make_unique<VideoWorkspaceState>(std::move(services));
        workspace->setDependencies(
            {&studioFixture.studio(), &held.state(), &state, nullptr, nullptr, nullptr, nullptr});
        frames.runAll();
        state.rename("Enduro Sunday");
    }
    ~WorkspaceHeader() override {
        // The card refers to the workspace, so it goes before the workspace is disposed.
        card.reset();
        workspace->dispose();
    }
    void showCard(int width) {
        // A second call in one test replaces the card: the new one is built first, then the old
        // one is deleted, so pointers taken from the earlier card are no longer valid.
        card = std::make_unique<WorkspaceHeaderCard>(*workspace, &dialogs, &session);
        card->setStyleSheet(QStringLiteral("background: #0F1520; color: white;"));
        card->resize(width, card->sizeHint().height());
        card->show();
        drainEvents();
        // The height hint can change once the shown card has been laid out at this width, so the
        // height is taken a second time after the events have run.
        card->resize(width, card->sizeHint().height());
        drainEvents();
    }
    void loadSparseTelemetry() {
        held.hold({{"a", sparseGps()}});
        // The key must match the one held just above. A failed assertion here returns from this
        // helper only; the calling test still carries on.
        ASSERT_TRUE(held.state().activateCachedDataset(QStringLiteral("a"), true));
        studioFixture.studio().setLoadedVideoPath(QStringLiteral("/media/GX010042.MP4"));
        drainEvents();
    }

    HeldTelemetry held;
    ActionMessages dialogs;
    BlockingUpdates updates;
    SessionOf session;
    std::unique_ptr<VideoWorkspaceState> workspace;
    std::unique_ptr<WorkspaceHeaderCard> card;
};

TEST_F(WorkspaceHeader, WideAndNarrowLayouts) {
    loadSparseTelemetry();
    showCard(1100);
    card->rebuild();
    ASSERT_TRUE(card->statusPill()->isVisible());
    EXPECT_TRUE(card->exportButton()->isVisible());
    EXPECT_TRUE(card->bannerMessage()->isVisible());
    // Compares a point 18 pixels down the avatar with the pill's vertical middle, both in card
    // coordinates. With the pill's middle at y = 40, anything from 26 to 54 counts as the same
    // row.
    EXPECT_NEAR(card->avatar()->mapTo(card.get(), QPoint(0, 18)).y(),
                card->statusPill()->mapTo(card.get(), QPoint(0, card->statusPill()->height() / 2)).y(), 14)
        << "one row when wide";
    EXPECT_TRUE(matchesGolden(card->grab().toImage(), QStringLiteral("workspace_header_wide"), 6, 0.02));

    showCard(520);
    card->rebuild();
    drainEvents();
    EXPECT_GT(card->avatar()->mapTo(card.get(), QPoint()).y(), card->statusPill()->mapTo(card.get(), QPoint()).y())
        << "the actions stack under the title when narrow";
    EXPECT_TRUE(matchesGolden(card->grab().toImage(), QStringLiteral("workspace_header_narrow"), 6, 0.02));
}

// A click on a header button leaves the keyboard's focus where it was: with the focus kept, the
// next Space pressed the button clicked last (the Export panel toggled, the rename dialog opened
// again) instead of playing. Tab still reaches the buttons.
TEST_F(WorkspaceHeader, AClickedButtonLeavesTheKeyboardFocusWhereItWas) {
    loadSparseTelemetry();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Stands for the timeline: it takes the focus when clicked, and keys go to it then.
    auto* timeline = new QLineEdit(&window);
    card = std::make_unique<WorkspaceHeaderCard>(*workspace, &dialogs, &session, &window);
    // The window owns the card once it is laid out in it.
    struct LeftToTheWindow {
        std::unique_ptr<WorkspaceHeaderCard>& card;
        // Runs before the window is destroyed, because it was declared later, and also when an
        // assertion leaves the test early. Without the release, the window would delete its child
        // card and the fixture's destructor would delete it again.
        ~LeftToTheWindow() { static_cast<void>(card.release()); }
    } leftToTheWindow{card};
    layout->addWidget(card.get());
    layout->addWidget(timeline);
    window.resize(1100, 200);
    window.show();
    drainEvents();
    // Qt reports a focus widget only while one of the application's windows is active, so the
    // window is activated before the timeline asks for the focus.
    QApplication::setActiveWindow(&window);
    timeline->setFocus();
    drainEvents();
    ASSERT_EQ(QApplication::focusWidget(), timeline);
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             card->exportButton(), card->findChild<ProjectNameChip*>(), card->avatar()}) {
        ASSERT_NE(button, nullptr);
        SCOPED_TRACE(button->metaObject()->className());
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(QApplication::focusWidget(), timeline) << "the clicked button took the focus";
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << "Tab no longer reaches it";
    }
}

TEST_F(WorkspaceHeader, ThePillOpensTheSensorsOnlyWhileTelemetryIsReady) {
    loadSparseTelemetry();
    showCard(1100);
    ASSERT_TRUE(card->statusPill()->isVisible());
    QTest::mouseClick(card->statusPill(), Qt::LeftButton);
    EXPECT_EQ(dialogs.sensorDialogs, 1);
    // The second way to the same dialog, hence the count going from 1 to 2.
    QTest::mouseClick(card->viewTelemetryButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs.sensorDialogs, 2);

    // A load that failed keeps a pill, which no longer opens anything.
    held.state().clearAll();
    drainEvents();
    card->rebuild();
    // The pill may be hidden or still shown after the clear. Both are accepted, as long as the
    // count stays at 2.
    if (card->statusPill()->isVisible()) {
        QTest::mouseClick(card->statusPill(), Qt::LeftButton);
    }
    EXPECT_EQ(dialogs.sensorDialogs, 2);
}

TEST_F(WorkspaceHeader, ABlockedRepairOnlyOffersTheUpdate) {
    loadSparseTelemetry();
    showCard(1100);
    ASSERT_TRUE(card->repairButton()->isVisible());
    EXPECT_EQ(card->repairButton()->text(), QStringLiteral("Repair telemetry"));
    QTest::mouseClick(card->repairButton(), Qt::LeftButton);
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().first, QStringLiteral("Telemetry repair requires a newer app version."));
    EXPECT_EQ(dialogs.actionLabel, QStringLiteral("Install now"));
    EXPECT_FALSE(held.state().dataset()->hasRepairedData()) << "the repair did not start";
    // Stands for the user pressing "Install now"; until this call no install has been requested.
    dialogs.action();
    EXPECT_EQ(updates.installs, 1);

    // The gate is asked again on each attempt, so a reason set now replaces the fallback text
    // without a new card.
    updates.reason = QStringLiteral("Update to 2.4 to repair telemetry.");
    workspace->repairTelemetry();
    EXPECT_EQ(dialogs.messages.back().first, QStringLiteral("Update to 2.4 to repair telemetry."));
}

TEST_F(WorkspaceHeader, AvatarTooltipFollowsTheSession) {
    UserAvatarButton avatar;
    EXPECT_EQ(avatar.toolTip(), QStringLiteral("Log in"));
    // A session without an address still counts as signed in, so the tooltip reads "Account" and
    // not "Log in".
    avatar.setSession(AccountSessionSummary{});
    EXPECT_EQ(avatar.toolTip(), QStringLiteral("Account"));
    avatar.setSession(AccountSessionSummary{QStringLiteral("rider@example.com")});
    EXPECT_EQ(avatar.toolTip(), QStringLiteral("rider@example.com"));

    showCard(1100);
    QTest::mouseClick(card->avatar(), Qt::LeftButton);
    EXPECT_EQ(studioFixture.studio().rightPanelId(), std::optional<std::string>("account"));
    card->rebuild();
    EXPECT_TRUE(card->avatar()->active());
}

TEST_F(WorkspaceHeader, RepairReadsRepairingAndIsDisabledWhileItRuns) {
    loadSparseTelemetry();
    // Has to be set before the click, since a blocking gate answers with a message and no repair
    // starts.
    updates.blocks = false;
    showCard(1100);
    ASSERT_TRUE(card->repairButton()->isVisible());
    std::optional<std::pair<QString, bool>> whileRepairing;
    // The busy state is over by the time the click returns, so it is captured from inside the
    // change signal. The card is the connection's context object: resetting it in the fixture's
    // destructor cuts the connection before dispose() runs, when the local this lambda refers to
    // is already gone.
    QObject::connect(&held.state(), &TelemetryState::changed, card.get(), [this, &whileRepairing] {
        card->rebuild();
        if (held.state().isRepairing()) {
            whileRepairing.emplace(card->repairButton()->text(), card->repairButton()->isEnabled());
        }
    });
    QTest::mouseClick(card->repairButton(), Qt::LeftButton);
    ASSERT_TRUE(whileRepairing) << "the repair ran";
    EXPECT_EQ(whileRepairing->first, QStringLiteral("Repairing..."));
    EXPECT_FALSE(whileRepairing->second);
    EXPECT_FALSE(held.state().isRepairing());
    // The button may disappear after the repair; its text and enabled state are checked only if it
    // is still there.
    if (card->repairButton()->isVisible()) {
        EXPECT_EQ(card->repairButton()->text(), QStringLiteral("Repair telemetry"));
        EXPECT_TRUE(card->repairButton()->isEnabled());
    }
}

TEST_F(WorkspaceHeader, UpdateAvailableShowsOnlyWithAnUpdateAndOpensTheAccountPanel) {
    loadSparseTelemetry();
    showCard(1100);
    EXPECT_FALSE(card->updateButton()->isVisible()) << "no update status yet";
    updates.status = UpdateStatusSummary{QStringLiteral("2.4.0"), std::nullopt, false};
    card->rebuild();
    EXPECT_FALSE(card->updateButton()->isVisible()) << "up to date";

    updates.status->updateAvailable = true;
    card->rebuild();
    // The button that has just appeared needs a layout pass before its x position can be compared
    // with Export's.
    drainEvents();
    ASSERT_TRUE(card->updateButton()->isVisible());
    EXPECT_LT(card->updateButton()->mapTo(card.get(), QPoint()).x(),
              card->exportButton()->mapTo(card.get(), QPoint()).x())
        << "before Export";
    EXPECT_TRUE(matchesGolden(card->grab().toImage(), QStringLiteral("workspace_header_update"), 6, 0.02));
    QTest::mouseClick(card->updateButton(), Qt::LeftButton);
    EXPECT_EQ(studioFixture.studio().rightPanelId(), std::optional<std::string>("account"));
}

// The card touches its widgets only when what they show changes (a restyled button is polished
// and laid out again, on every edit of a large project), and each value still follows its own
// input after a rebuild that changed nothing.
TEST_F(WorkspaceHeader, EachValueFollowsItsInputWhileUnchangedOnesAreLeftAlone) {
    loadSparseTelemetry();
    showCard(1100);
    struct StyleChanges : QObject {
        int count = 0;
        // Returning false lets every event go on to its widget, so counting does not alter what is
        // being measured.
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::StyleChange ? 1 : 0;
            return false;
        }
    } restyled;
    for (QWidget* widget : std::initializer_list<QWidget*>{card->statusPill(), card->exportButton(),
                                                            card->viewTelemetryButton()}) {
        // Installed after the card is shown, so the styling done while it first appears is not
        // counted.
        widget->installEventFilter(&restyled);
    }
    for (int i = 0; i < 3; ++i) {
        card->rebuild();
    }
    EXPECT_EQ(restyled.count, 0) << "nothing it shows changed";

    auto* chip = card->findChild<ProjectNameChip*>();
    ASSERT_NE(chip, nullptr);
    const QString exportStyle = card->exportButton()->styleSheet();
    const QString pillBefore = card->statusPill()->toolTip();
    const bool pillShownBefore = card->statusPill()->isVisibleTo(card.get());
    ASSERT_TRUE(pillShownBefore);
    // One input and its visible result: change alters the input, and shown reads the card after
    // the rebuild that follows.
    struct Step {
        const char* name;
        std::function<void()> change;
        std::function<bool()> shown;
    };
    // The order matters, as the steps share one card: closing the export panel relies on the step
    // that opened it, and signing out on the earlier sign-in.
    const Step steps[] = {
        {"project renamed", [this] { state.rename("Dawn patrol"); },
         [chip] { return chip->text() == QStringLiteral("Dawn patrol"); }},
        {"export panel opened", [this] { studioFixture.studio().toggleRightPanel("export"); },
         [&] { return card->exportButton()->styleSheet() != exportStyle; }},
        {"export panel closed", [this] { studioFixture.studio().toggleRightPanel("export"); },
         [&] { return card->exportButton()->styleSheet() == exportStyle; }},
        {"signed in", [this] { session.session = AccountSessionSummary{QStringLiteral("rider@example.com")}; },
         [this] { return card->avatar()->toolTip() == QStringLiteral("rider@example.com"); }},
        {"account panel opened", [this] { studioFixture.studio().toggleRightPanel("account"); },
         [this] { return card->avatar()->active(); }},
        {"signed out", [this] { session.session.reset(); },
         [this] { return card->avatar()->toolTip() == QStringLiteral("Log in"); }},
        {"telemetry gone", [this] { held.state().clearAll(); },
         [&] {
             // Losing the telemetry may either hide the pill or change its tooltip, so a
             // difference in one of them is enough.
             return card->statusPill()->toolTip() != pillBefore ||
                    card->statusPill()->isVisibleTo(card.get()) != pillShownBefore;
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        drainEvents();
        card->rebuild();
        EXPECT_TRUE(step.shown());
        // Once shown, the same values again change nothing.
        const int before = restyled.count;
        card->rebuild();
        EXPECT_EQ(restyled.count, before);
    }
}
