/*
 * Checks what happens when the telemetry tips page is opened from a screen, and how the slot for
 * help actions announces its changes. A scripted opener stands in for the browser and plays
 * success, refusal and two forms of error, while a real analytics object queues the click events.
 * An attempt returns a future, and the tests wait for it before they look at the notices it
 * collected.
 */
#include <gtest/gtest.h>

#include <QPromise>
#include <QSignalSpy>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "analytics/model/desktop_analytics.h"
#include "main/model/http_client_factory.h"
#include "support/event_loop.h"
#include "support/test_folders.h"
#include "telemetry/model/telemetry_help_actions.h"
#include "telemetry/model/telemetry_tips.h"

namespace orvelle {
namespace {

// The account service's page opener as the tips see it: answers as told and records the paths.
class ScriptedOpener : public WebPageOpener {
public:
    // The last two differ in when the error appears: fails returns a future that carries an
    // exception, while throws lets the exception leave the call before any future exists. The
    // caller has to handle both.
    enum class Answer { opened, refused, fails, throws };

    QFuture<bool> openWebPath(const QString& path) override {
        // Recorded before the answer is chosen, so attempts that fail are listed too.
        paths.push_back(path.toStdString());
        switch (answer) {
            case Answer::opened:
                return QtFuture::makeReadyFuture(true);
            case Answer::refused:
                return QtFuture::makeReadyFuture(false);
            case Answer::fails: {
                QPromise<bool> promise;
                // The promise has to be started and finished around the exception; without finish,
                // a caller waiting for the future would never go on.
                promise.start();
                promise.setException(std::make_exception_ptr(std::runtime_error("no browser")));
                promise.finish();
                return promise.future();
            }
            case Answer::throws:
                // Leaves the switch for the throw below it.
                break;
        }
        throw std::runtime_error("opener gone");
    }
    std::optional<QString> lastErrorText() const override { return errorText; }

    Answer answer = Answer::opened;
    std::optional<QString> errorText;
    std::vector<std::string> paths;
};

class TelemetryTipsTest : public ::testing::Test {
protected:
    // Initialization is asynchronous, so the constructor waits for it before a test queues its
    // events.
    TelemetryTipsTest() {
        DesktopAnalyticsOptions options;
        options.flushDelay = std::chrono::hours(1);  // events stay queued where the test reads them
        analytics = std::make_unique<DesktopAnalytics>(clients, options);
        const QFuture<void> initialized = analytics->initialize();
        testing::waitUntil([&] { return initialized.isFinished(); });
    }

    // The notices one attempt shows.
    std::vector<std::string> notices(QObject* screen) {
        std::vector<std::string> shown;
        // The callback writes into a local list by reference, so the attempt has to be finished
        // before this function returns.
        const QFuture<void> done = openTelemetryTips(screen, analytics.get(), opener,
                                                     [&](const QString& text) { shown.push_back(text.toStdString()); });
        EXPECT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
        return shown;
    }

    // Members are destroyed in reverse order: analytics goes before the HTTP clients it was built
    // with, and the user folders outlast both.
    testing::ScopedUserFolders folders;
    HttpClientFactory clients{QString()};
    std::unique_ptr<DesktopAnalytics> analytics;
    ScriptedOpener opener;
};

TEST_F(TelemetryTipsTest, OpensThePageAndSaysWhyWhenItCannot) {
    QObject screen;
    using Answer = ScriptedOpener::Answer;
    struct Case {
        Answer answer;
        std::optional<QString> errorText;
        // The notices in order; an empty list means that the user is told nothing.
        std::vector<std::string> expected;
    };
    // A refusal shows the opener's own error text alone, or a general sentence if there is none.
    // Both forms of exception add their message to that sentence.
    const std::vector<Case> cases = {
        {Answer::opened, std::nullopt, {}},
        {Answer::refused,
         QStringLiteral("Could not open browser for https://example.test"),
         {"Could not open browser for https://example.test"}},
        {Answer::refused, std::nullopt, {"Could not open telemetry tips."}},
        {Answer::fails, std::nullopt, {"Could not open telemetry tips: no browser"}},
        {Answer::throws, std::nullopt, {"Could not open telemetry tips: opener gone"}},
    };
    for (const Case& testCase : cases) {
        opener.answer = testCase.answer;
        opener.errorText = testCase.errorText;
        // The fixture is kept across the cases, so paths and events pile up for the checks after
        // the loop.
        EXPECT_EQ(notices(&screen), testCase.expected);
    }
    EXPECT_EQ(opener.paths, std::vector<std::string>(cases.size(), "/docs/gopro-telemetry-capture-tips"));

    int clicks = 0;
    for (const Json& event : analytics->queuedEvents()) {
        // Picked by name, since other events may be queued as well.
        if (event.value("event", std::string()) == "tips_link_clicked") {
            EXPECT_EQ(event["properties"]["tips_path"], "/docs/gopro-telemetry-capture-tips");
            ++clicks;
        }
    }
    // One click per attempt, whether or not the page opened.
    EXPECT_EQ(clicks, static_cast<int>(cases.size()));
}

// The answer arrives only after the screen has been destroyed, so the continuation must notice
// this and not report to it.
TEST_F(TelemetryTipsTest, AScreenThatIsGoneGetsNoNotice) {
    QPromise<bool> late;
    late.start();
    // Returns a future that the test itself completes, which puts the moment of the answer under
    // its control.
    struct LateOpener : WebPageOpener {
        QFuture<bool> future;
        QFuture<bool> openWebPath(const QString&) override { return future; }
        std::optional<QString> lastErrorText() const override { return std::nullopt; }
    } lateOpener;
    lateOpener.future = late.future();
    auto screen = std::make_unique<QObject>();
    std::vector<std::string> shown;
    // Runs without analytics, so a null pointer must be accepted there.
    const QFuture<void> done = openTelemetryTips(screen.get(), nullptr, lateOpener,
                                                 [&](const QString& text) { shown.push_back(text.toStdString()); });
    // The order matters: the screen goes first, then the refusal arrives. With the screen still
    // there, false would produce a notice.
    screen.reset();
    late.addResult(false);
    late.finish();
    // The returned future must finish even though nobody is left to notify.
    EXPECT_TRUE(testing::waitUntil([&] { return done.isFinished(); }));
    EXPECT_TRUE(shown.empty());
}

TEST(TelemetryHelpActionsSlotTest, NotifiesOnSetAndReset) {
    TelemetryHelpActionsSlot slot;
    // Attached before the first change, since a spy counts only the signals sent after it was
    // made.
    QSignalSpy changes(&slot, &TelemetryHelpActionsSlot::changed);
    EXPECT_FALSE(slot.telemetryHelpActions().has_value());
    slot.reset();  // nothing to clear
    EXPECT_EQ(changes.count(), 0);

    int opened = 0;
    // Captures the counter by reference, which holds because the slot is cleared before the test
    // ends.
    slot.set({.openTips = [&](QObject*) {
        ++opened;
        return QtFuture::makeReadyFuture();
    }});
    EXPECT_EQ(changes.count(), 1);
    ASSERT_TRUE(slot.telemetryHelpActions().has_value());
    // The slot only hands the action out; running it is up to the caller, and a null screen is
    // fine for this one.
    slot.telemetryHelpActions()->openTips(nullptr);
    EXPECT_EQ(opened, 1);

    slot.reset();
    // One signal for set and one for the reset that had something to clear; the earlier reset on
    // the empty slot added none.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(slot.telemetryHelpActions().has_value());
}

}  // namespace
}  // namespace orvelle
