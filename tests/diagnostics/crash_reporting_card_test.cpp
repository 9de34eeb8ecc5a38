/*
 * Clicks through the crash reporting card with real mouse events and compares what it shows with
 * the state of the reporting object behind it. Each test waits for initialize() before it builds
 * the card, so the card starts from a settled state. A snapshot of the widgets is then taken after
 * each change, and one more from inside the first changed notice, where the busy look can be seen.
 * A change runs on after its click, so the tests wait for busy() to turn false before they judge
 * the outcome.
 */
#include "diagnostics/view/crash_reporting_card.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "diagnostics/crash_reporting_fixtures.h"
#include "editors/view/editor_controls.h"
#include "support/process_support.h"

namespace orvelle {
namespace {

using testing::awaitFuture;
using testing::ReportingRig;

// The card as a person sees it: what shows, and which controls take a click.
struct Shown {
    bool switchOn;
    bool switchActive;
    bool button;
    bool buttonActive;
    // Empty when the line is hidden; a visible line with blank text would still count as a status.
    std::optional<QString> status;
};

// Qt calls a child visible only when its ancestors are too, so the card must be on screen first.
// Before that, the button and the status would read as absent whatever the state. The result is a
// copy and goes stale with the next change.
Shown shown(const CrashReportingCard& card) {
    return {card.switchRow()->switchButton()->isChecked(), card.switchRow()->switchButton()->isEnabled(),
            card.testReportButton()->isVisible(), card.testReportButton()->isEnabled(),
            card.statusLine()->isVisible() ? std::optional(card.statusLine()->text()) : std::nullopt};
}

class CrashReportingCardTest : public ::testing::Test {
protected:
    CrashReportingCard& showCard() {
        card_ = std::make_unique<CrashReportingCard>(*rig_.reporting);
        card_->resize(312, 360);
        card_->show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this method
        // returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card_.get()));
        return *card_;
    }

    // Flips the switch with a click and checks what shows while the change runs.
    void flipSwitch(CrashReportingCard& card) {
        int notices = 0;
        bool inactiveWhileBusy = true;
        // Direct slots run in the order they were connected, so a handler the card connected while
        // being built has already updated the widgets when this one looks.
        const auto connection = QObject::connect(rig_.reporting.get(), &CrashReporting::changed, [&] {
            // The first notice is the begin of the change and the one to inspect. The flag starts
            // out true, so it is the count of two below that fails if no notice came.
            if (notices++ == 0) {
                const Shown during = shown(card);
                inactiveWhileBusy = !during.switchActive && !during.buttonActive && !during.status;
            }
        });
        QTest::mouseClick(card.switchRow()->switchButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return !rig_.reporting->busy(); }));
        // The lambda refers to locals of this call, so it must not stay connected for the next
        // flip.
        QObject::disconnect(connection);
        EXPECT_EQ(notices, 2) << "a change notifies when it begins and when it ends";
        EXPECT_TRUE(inactiveWhileBusy) << "the switch, the button or the status line stayed while busy";
    }

    // Declared before the card, so the card is destroyed first, while the reporting object it was
    // built on still exists.
    ReportingRig rig_;
    std::unique_ptr<CrashReportingCard> card_;
};

TEST_F(CrashReportingCardTest, AFirstStartShowsReportingOnWithTheTestButton) {
    awaitFuture(rig_.reporting->initialize());
    CrashReportingCard& card = showCard();
    const Shown now = shown(card);
    EXPECT_TRUE(now.switchOn);
    EXPECT_TRUE(now.switchActive);
    EXPECT_TRUE(now.button);
    EXPECT_FALSE(now.status);
    EXPECT_EQ(card.switchRow()->label()->text(), "App error reports");
    EXPECT_EQ(card.explanation()->text(), QString::fromUtf8(CrashReportingCard::explanationText));
    EXPECT_TRUE(card.explanation()->isVisible());
    EXPECT_EQ(card.testReportButton()->text(), "Send test report");
}

TEST_F(CrashReportingCardTest, SwitchingOffAndOnAgainTakesTheButtonAwayAndBringsItBack) {
    awaitFuture(rig_.reporting->initialize());
    CrashReportingCard& card = showCard();

    flipSwitch(card);
    EXPECT_FALSE(rig_.reporting->enabled());
    Shown now = shown(card);
    EXPECT_FALSE(now.switchOn);
    EXPECT_FALSE(now.button);
    EXPECT_FALSE(now.status);

    flipSwitch(card);
    EXPECT_TRUE(rig_.reporting->started());
    now = shown(card);
    EXPECT_TRUE(now.switchOn);
    EXPECT_TRUE(now.button);
    EXPECT_TRUE(now.buttonActive);
}

TEST_F(CrashReportingCardTest, AChangeThatCannotBeSavedOrAStartThatFailedLeavesNoButtonButSaysWhy) {
    awaitFuture(rig_.reporting->initialize());
    CrashReportingCard& card = showCard();
    // A folder where the consent file goes: the choice cannot be stored.
    QFile::remove(rig_.path(QStringLiteral("crash-reporting.json")));
    // A folder now has the file's name, and the folder inside it keeps a plain directory removal
    // from clearing the way. The file is removed first because mkpath fails where a file has that
    // name.
    ASSERT_TRUE(QDir().mkpath(rig_.path(QStringLiteral("crash-reporting.json/blocked"))));
    flipSwitch(card);
    Shown now = shown(card);
    EXPECT_EQ(now.switchOn, rig_.reporting->enabled()) << "the card shows what the state holds";
    EXPECT_FALSE(now.button);
    EXPECT_EQ(now.status, QStringLiteral("Could not save the reporting preference. Please try again."));

    // A start that failed (the state's values as start-up leaves them): the switch reads the saved
    // consent, there is no button, and the start's text shows.
    card.showValues({.enabled = true,
                     .busy = false,
                     .started = false,
                     .statusMessage = QStringLiteral("Error reporting could not start. Editing is still available.")});
    now = shown(card);
    // The switch follows enabled and the button follows started: true and false here give a
    // checked switch and no button.
    EXPECT_TRUE(now.switchOn);
    EXPECT_FALSE(now.button);
    EXPECT_EQ(now.status, QStringLiteral("Error reporting could not start. Editing is still available."));
}

TEST_F(CrashReportingCardTest, TheTestReportShowsItsOutcomeAsSelectableText) {
    awaitFuture(rig_.reporting->initialize());
    CrashReportingCard& card = showCard();
    std::vector<QString> outcomes;
    for (int press = 0; press < 6; ++press) {
        int notices = 0;
        bool inactiveWhileBusy = true;
        const auto connection = QObject::connect(rig_.reporting.get(), &CrashReporting::changed, [&] {
            if (notices++ == 0) {
                const Shown during = shown(card);
                // From the second press on, the previous outcome is showing before the click, so
                // this also proves that a new run clears it.
                inactiveWhileBusy = !during.switchActive && !during.buttonActive && !during.status;
            }
        });
        QTest::mouseClick(card.testReportButton(), Qt::LeftButton);
        // A second press while the first runs finds the button inactive.
        QTest::mouseClick(card.testReportButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return !rig_.reporting->busy(); }));
        QObject::disconnect(connection);
        // Two clicks but two notices: a run started by the second click would have added its own.
        EXPECT_EQ(notices, 2) << "press " << press;
        EXPECT_TRUE(inactiveWhileBusy) << "press " << press;
        const Shown now = shown(card);
        ASSERT_TRUE(now.status) << "press " << press;
        outcomes.push_back(*now.status);
    }
    EXPECT_TRUE(outcomes[0].startsWith(QStringLiteral("Report ID: "))) << outcomes[0].toStdString();
    // Five of a kind go out; the sixth is dropped and says so.
    EXPECT_EQ(outcomes[5], QStringLiteral("Report was not sent. Check your connection or try after restarting."));
    EXPECT_TRUE(card.statusLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Plain text keeps Qt from reading anything in the message as markup.
    EXPECT_EQ(card.statusLine()->textFormat(), Qt::PlainText);
}

TEST_F(CrashReportingCardTest, WithNeitherButtonNorStatusTheCardHoldsTwoLines) {
    // Reporting switched off at an earlier run.
    testing::writeTextFile(rig_.path(QStringLiteral("crash-reporting.json")), R"({"version":1,"enabled":false})");
    awaitFuture(rig_.reporting->initialize());
    CrashReportingCard& card = showCard();
    int visibleLines = 0;
    // Direct children only, so the switch row counts as one line, without its own label and
    // button.
    for (QWidget* child : card.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        visibleLines += child->isVisible();
    }
    EXPECT_EQ(visibleLines, 2);
    EXPECT_TRUE(card.switchRow()->isVisible());
    EXPECT_TRUE(card.explanation()->isVisible());
    EXPECT_FALSE(shown(card).switchOn);
}

}  // namespace
}  // namespace orvelle
