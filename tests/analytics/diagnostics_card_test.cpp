/*
 * Tests the diagnostics card as a view of a live DesktopAnalytics model. The switch works in both
 * directions: a click changes the model, and a change in the model updates the switch. The layout
 * tests resize the install line and drain the event loop before reading the text that was laid
 * out.
 */
#include "analytics/view/diagnostics_card.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

namespace orvelle {
namespace {

using namespace std::chrono_literals;

// The card in each test is a local, so it goes away before analytics_. Among the members,
// analytics_ is declared last and destroyed first, while the client factory it uses still exists.
class DiagnosticsCardTest : public ::testing::Test {
protected:
    DiagnosticsCardTest() {
        // analytics_ is already constructed here, so the server address is set between its
        // construction and initialize().
        environment_.set("ORVELLE_API_BASE_URL", server_.baseUrl());
        const QFuture<void> done = analytics_.initialize();
        EXPECT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    }

    testing::ScopedUserFolders folders_;
    testing::ScopedEnvironment environment_;
    testing::TestHttpServer server_;
    HttpClientFactory clients_{testing::sourceFile(QStringLiteral("assets/certs/isrg_root_x1.pem"))};
    // The 10 s delay keeps sends out of the way while the card is checked.
    DesktopAnalytics analytics_{clients_, DesktopAnalyticsOptions{.flushDelay = 10s}};
};

TEST_F(DiagnosticsCardTest, TheSwitchFollowsAndDrivesTheModel) {
    DiagnosticsCard card(analytics_);
    card.resize(320, 240);
    card.show();
    testing::drainEvents();
    ASSERT_TRUE(card.enabledSwitch()->isChecked());
    const QList<QLabel*> labels = card.findChildren<QLabel*>();
    const auto hasText = [&labels](const QString& text) {
        return std::any_of(labels.begin(), labels.end(),
                           [&text](const QLabel* label) { return label->text() == text; });
    };
    EXPECT_TRUE(hasText(QStringLiteral("Anonymous usage diagnostics")));
    EXPECT_TRUE(
        hasText(QStringLiteral("Shares app usage, overlay choices, telemetry health, and export outcomes. Video "
                               "names, file paths, GPS coordinates, and raw telemetry stay on this device.")));
    EXPECT_TRUE(card.installLine()->text().startsWith(QStringLiteral("Install inst_")));

    card.enabledSwitch()->click();
    // The click does not hand back a future, so the test waits on the model's own state.
    ASSERT_TRUE(testing::waitUntil([&] { return !analytics_.enabled(); }));
    EXPECT_TRUE(analytics_.queuedEvents().empty());

    // A change made elsewhere shows on the card.
    const QFuture<void> done = analytics_.setEnabled(true);
    ASSERT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    EXPECT_TRUE(card.enabledSwitch()->isChecked());
}

TEST_F(DiagnosticsCardTest, TheInstallLineIsCutAfterTwoLines) {
    DiagnosticsCard card(analytics_);
    // Wide enough for the whole id on one line, which gives the uncut text to compare with.
    card.resize(1200, 300);
    card.show();
    testing::drainEvents();
    const QString full = QStringLiteral("Install ") + analytics_.installId();
    EXPECT_EQ(card.installLine()->text(), full);

    // At 60 pixels the text needs more than two lines. The label's text is then rewritten with a
    // line break and ends in an ellipsis (U+2026), while the tooltip keeps the full id.
    card.installLine()->setFixedWidth(60);
    testing::drainEvents();
    const QStringList lines = card.installLine()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(full.startsWith(lines[0]));
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
    EXPECT_EQ(card.installLine()->toolTip(), full);
}

// Without a model the wrapper creates no card and asks for a size of 0 by 0, so the caller needs
// no special case for missing analytics.
TEST_F(DiagnosticsCardTest, WithoutAnalyticsThePlaceStaysEmpty) {
    OptionalDiagnosticsCard empty(nullptr);
    EXPECT_EQ(empty.card(), nullptr);
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
    OptionalDiagnosticsCard present(&analytics_);
    ASSERT_NE(present.card(), nullptr);
    EXPECT_TRUE(present.card()->enabledSwitch()->isChecked());
}

}  // namespace
}  // namespace orvelle
