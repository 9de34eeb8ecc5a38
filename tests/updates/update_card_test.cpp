// The update card on real widgets over a state fed by a real update service: its two forms, the
// release notes as plain text within their limits, the check and install buttons, and the
// changelog button that opens only absolute web addresses.
#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

#include "diagnostics/model/failure_errors.h"
#include "theme/paint/studio_theme.h"
#include "update_fixture.h"
#include "updates/view/update_card.h"

namespace orvelle {
namespace {

using testing::TestHttpServer;
using namespace std::chrono_literals;

// Adds the card under test to the shared state fixture. card_ belongs to the derived class, so at
// the end of a test it is destroyed before the base's state_, which the card was built on.
class UpdateCardTest : public testing::UpdateStateTest {
protected:
    // Builds a visible card over the given state and replaces any earlier one, so a reference or
    // child pointer taken from the previous card must not be used after another call.
    UpdateCard& makeCard(UpdateState& state) {
        card_ = std::make_unique<UpdateCard>(
            state,
            [](const std::optional<QString>& date) {
                // The "D:" prefix shows that a date on the card went through this function: the
                // published line then reads "Published: D:2026-12-01T10:00:00Z".
                return date ? QStringLiteral("D:") + *date : QStringLiteral("—");
            },
            [this](const QUrl& url) {
                // Records the address instead of starting a browser, so a test can tell a click
                // that opened something from one that was ignored.
                opened_.push_back(url);
                return true;
            });
        // As the account panel shows it: on the studio's dark page.
        card_->setPalette(theme::studioPalette());
        // The card's own rules come after the studio's, because in a Qt style sheet the later of
        // two equally specific rules wins.
        card_->setStyleSheet(theme::studioStyleSheet() + card_->styleSheet());
        card_->setAutoFillBackground(true);
        card_->resize(420, 600);
        // A child widget's isVisible() is true only while its ancestors are shown too, so without
        // this call every shown() check would give false.
        card_->show();
        return *card_;
    }

    // Finds a widget by object name and type together: a button's name looked up with the default
    // QLabel finds nothing, so callers must name the type for anything that is not a label.
    template <typename T = QLabel>
    T* child(const char* name) const {
        T* widget = card_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) const { return child(name)->text(); }
    // Looks the widget up as a plain QWidget, so one helper serves labels, buttons and the
    // progress bar alike.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisible(); }

    std::unique_ptr<UpdateCard> card_;
    std::vector<QUrl> opened_;
};

// An offer with something for each limit: a title with HTML tags in it, six bullets where the card
// shows four, and Markdown that has to be flattened into the summary line.
Json offeredStatus() {
    return {{"updateAvailable", true},
            {"latestVersion", "1.3.0"},
            {"publishedAt", "2026-12-01T10:00:00Z"},
            {"releaseNotes",
             {{"title", "Faster <b>export</b>"},
              {"bullets", {"One", "Two", "Three", "Four", "Five", "Six"}},
              {"markdown", "## Fixes\n- Faster *export*"},
              {"changelogUrl", "https://orvelle.app/changelog"}}}};
}

TEST_F(UpdateCardTest, WithoutAnOfferItSaysTheRunningVersionIsCurrent) {
    // A base URL set here takes the place of the test server's in options(). Nothing listens on
    // this port, so the check fails to connect instead of getting an error reply.
    baseUrl_ = QStringLiteral("http://127.0.0.1:%1").arg(TestHttpServer::unusedPort());
    UpdateState& none = makeState();
    // The card is made before start(), so it first shows the state's initial version, v0.0.0. The
    // running version 1.2.0 from options() appears once start() has finished.
    makeCard(none);
    EXPECT_EQ(text("updateCardTitle"), QStringLiteral("App Updates"));
    EXPECT_EQ(text("updateCardVersion"), QStringLiteral("You are up to date on v0.0.0."));
    for (const char* hidden : {"updateCardBadge", "updateCardPublished", "updateCardInstallButton",
                               "updateCardChangelogButton", "updateCardProgress", "updateCardError"}) {
        EXPECT_FALSE(shown(hidden)) << hidden;
    }
    testing::awaitFuture(none.start());
    EXPECT_EQ(text("updateCardVersion"), QStringLiteral("Current v1.2.0"))
        << "no answer came: being up to date is not claimed above the failure";
    EXPECT_TRUE(shown("updateCardError")) << "a failed check is said in this form too";
    EXPECT_EQ(text("updateCardError"),
              QStringLiteral("Could not reach the update service. Check your connection and try again."));

    // An empty base URL makes the callback in options() fall back to the test server, so the state
    // made next reaches a real answer.
    baseUrl_.clear();
    // Release notes are sent although no update is offered: their title must stay hidden, which
    // the check on updateCardNotesTitle below proves.
    answerStatus({{"updateAvailable", false}, {"latestVersion", "1.2.0"}, {"releaseNotes", {{"title", "Old"}}}});
    UpdateState& current = startedState();
    makeCard(current);
    EXPECT_EQ(text("updateCardVersion"), QStringLiteral("You are up to date on v1.2.0."));
    EXPECT_FALSE(shown("updateCardNotesTitle"));
    EXPECT_FALSE(shown("updateCardError"));

    // Later checks, each shown as it ends: one that fails while the earlier answer is still
    // held, then one that is answered again.
    const struct {
        const char* check;
        int httpStatus;
        const char* version;
        // Null when the check should leave no error on the card.
        const char* error;
    } checks[] = {
        {"failed after an answer", 500, "You are up to date on v1.2.0.",
         "Update service returned HTTP 500. Please try again."},
        {"answered again", 200, "You are up to date on v1.2.0.", nullptr},
    };
    for (const auto& check : checks) {
        SCOPED_TRACE(check.check);
        // The queued reply answers the next request ahead of the handler that answerStatus()
        // installed, so each row decides the outcome of exactly one check.
        server_.enqueue(testing::jsonReply(check.httpStatus, "{\"updateAvailable\": false}"));
        testing::awaitFuture(current.checkNow());
        EXPECT_EQ(text("updateCardVersion").toStdString(), check.version);
        // In the second row this also proves that a good answer removes the error left by the HTTP
        // 500 of the first row.
        EXPECT_EQ(shown("updateCardError"), check.error != nullptr);
        if (check.error) {
            EXPECT_EQ(text("updateCardError").toStdString(), check.error);
        }
    }
}

TEST_F(UpdateCardTest, AnOfferShowsItsNotesAsPlainTextWithinTheirLimits) {
    Json status = offeredStatus();
    // Makes the first bullet one unbroken word of 300 characters, which tests both the length
    // limit and, further down, that the card keeps its width.
    status["releaseNotes"]["bullets"][0] = std::string(300, 'x');
    answerStatus(status);
    UpdateState& state = startedState();
    makeCard(state);
    EXPECT_TRUE(shown("updateCardBadge"));
    EXPECT_EQ(text("updateCardBadge"), QStringLiteral("Update available"));
    EXPECT_EQ(text("updateCardVersion"), QStringLiteral("Current v1.2.0 · Latest v1.3.0"));
    EXPECT_EQ(text("updateCardPublished"), QStringLiteral("Published: D:2026-12-01T10:00:00Z"));
    EXPECT_EQ(text("updateCardNotesTitle"), QStringLiteral("Faster <b>export</b>"));
    EXPECT_EQ(child("updateCardNotesTitle")->textFormat(), Qt::PlainText);
    // The 300 characters are cut to 199 and an ellipsis, 200 in all, with the bullet sign and its
    // space not counted.
    EXPECT_EQ(text("updateCardBullet0"), QStringLiteral("• ") + QString(199, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(text("updateCardBullet3"), QStringLiteral("• Four"));
    for (const char* bullet : {"updateCardBullet0", "updateCardBullet1", "updateCardBullet2", "updateCardBullet3"}) {
        EXPECT_TRUE(shown(bullet)) << bullet;
        EXPECT_EQ(child(bullet)->textFormat(), Qt::PlainText);
    }
    // Searches the text of every visible label instead of asking for a fifth bullet by name, so
    // the surplus bullets are found wherever they might turn up.
    const QList<QLabel*> labels = card_->findChildren<QLabel*>();
    EXPECT_FALSE(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
        return label->isVisible() &&
               (label->text().contains(QStringLiteral("Five")) || label->text().contains(QStringLiteral("Six")));
    })) << "bullets past the fourth are not shown";
    EXPECT_EQ(text("updateCardSummary"), QStringLiteral("Fixes Faster export"));
    EXPECT_TRUE(shown("updateCardInstallButton"));
    EXPECT_TRUE(child<QPushButton>("updateCardInstallButton")->isEnabled());
    EXPECT_EQ(card_->width(), 420) << "a long word in the notes does not widen the card";
    // The Account panel gives its cards 340 px less its margins and a scroll bar: an offer's
    // header row (title, badge and "Check now") fits there too.
    EXPECT_LE(card_->minimumSizeHint().width(), 296);
    EXPECT_TRUE(shown("updateCardChangelogButton"));
    EXPECT_FALSE(shown("updateCardProgress"));

    QTest::mouseClick(child<QPushButton>("updateCardChangelogButton"), Qt::LeftButton);
    EXPECT_EQ(opened_, std::vector<QUrl>{QUrl(QStringLiteral("https://orvelle.app/changelog"))});
    card_->grab().save(testing::testOutputFolder(QStringLiteral("updates")) + QStringLiteral("/offered_card.png"));
}

TEST_F(UpdateCardTest, AnOfferWithoutAVersionOrNotesShowsDashes) {
    // The offer has no latestVersion, no publishedAt and no notes besides a relative changelog
    // address, so each missing part has to fall back to a dash or stay hidden.
    answerStatus({{"updateAvailable", true}, {"releaseNotes", {{"changelogUrl", "/changelog"}}}});
    UpdateState& state = startedState();
    makeCard(state);
    EXPECT_EQ(text("updateCardVersion"), QStringLiteral("Current v1.2.0 · Latest v—"));
    EXPECT_EQ(text("updateCardPublished"), QStringLiteral("Published: —"));
    EXPECT_FALSE(shown("updateCardNotesTitle"));
    EXPECT_FALSE(shown("updateCardBullet0"));
    EXPECT_FALSE(shown("updateCardSummary"));
    ASSERT_TRUE(shown("updateCardChangelogButton")) << "a relative address still shows the button";
    QTest::mouseClick(child<QPushButton>("updateCardChangelogButton"), Qt::LeftButton);
    EXPECT_TRUE(opened_.empty()) << "and the button does nothing";

    for (const char* address : {"/changelog", "changelog", "javascript:alert(1)", "file:///etc/passwd",
                                "http://orvelle.app/changelog", "ftp://orvelle.app/x", "https://"}) {
        EXPECT_FALSE(UpdateCard::openableChangelog(QString::fromLatin1(address))) << address;
    }
    EXPECT_TRUE(UpdateCard::openableChangelog(QStringLiteral("http://127.0.0.1:8080/changelog")));
    // Calls the card's own date function directly, since makeCard() puts the "D:" one in its
    // place. Text that does not parse gives the same dash as no date.
    EXPECT_EQ(UpdateCard::defaultDate(QStringLiteral("not a date")), QStringLiteral("—"));
    EXPECT_EQ(UpdateCard::defaultDate(std::nullopt), QStringLiteral("—"));
}

TEST_F(UpdateCardTest, WhileCheckingTheButtonSaysSoAndDoesNothing) {
    // Runs the same steps on both forms of the card. The server is shared by the two passes, so
    // its request count carries over from the first to the second.
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "update available" : "no update");
        answerStatus(offered ? offeredStatus() : Json{{"updateAvailable", false}});
        UpdateState& state = startedState();
        makeCard(state);
        // The flag is shared with the callback that holds the reply, so it stays alive for the
        // server even if a failed assertion ends the test early.
        auto released = std::make_shared<std::atomic<bool>>(false);
        TestHttpServer::Reply held = testing::jsonReply(200, offered ? offeredStatus().dump() : "{}");
        // Holds the answer until the test sets the flag, which leaves time to look at the card in
        // the middle of a check. The loop gives up after 400 waits of 25 ms, 10 seconds, so a
        // failing test cannot block the server for good.
        held.beforeAnswer = [released] {
            for (int waited = 0; waited < 400 && !*released; ++waited) {
                std::this_thread::sleep_for(25ms);
            }
        };
        server_.enqueue(held);
        QPushButton* check = child<QPushButton>("updateCardCheckButton");
        EXPECT_EQ(check->text(), QStringLiteral("Check now"));
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_TRUE(state.isChecking());
        EXPECT_EQ(check->text(), QStringLiteral("Checking…"));
        EXPECT_FALSE(check->isEnabled());
        // A second click while the button is disabled. It must send nothing, which the request
        // count at the end of the pass confirms.
        QTest::mouseClick(check, Qt::LeftButton);
        *released = true;
        ASSERT_TRUE(testing::waitUntil([&] { return !state.isChecking(); }));
        EXPECT_EQ(check->text(), QStringLiteral("Check now"));
        // Each pass makes two requests, one from start() and one from the first click: 2 after the
        // first pass and 4 after the second. A request from the second click would make the first
        // count 3.
        EXPECT_EQ(server_.requestCount(), offered ? 4u : 2u) << "one check per click that could start one";
    }
}

TEST_F(UpdateCardTest, AnInstallationShowsItsProgressAndItsOutcome) {
    const std::string installer(4000, '#');
    for (const bool statedLength : {true, false}) {
        SCOPED_TRACE(statedLength ? "with a length" : "without a length");
        Json status = offeredStatus();
        status["installer"] = {{"downloadUrl", (server_.baseUrl() + QStringLiteral("/installer")).toStdString()},
                               {"sizeBytes", installer.size()},
                               {"sha256", "0000000000000000000000000000000000000000000000000000000000000000"}};
        auto released = std::make_shared<std::atomic<bool>>(false);
        TestHttpServer::Reply download = testing::jsonReply(200, installer);
        // With a length the reply is held in the middle of its body, so there is partial progress
        // to see. Without one it is sent chunked and held before it begins, while the bar is still
        // at its start.
        if (statedLength) {
            download.midBody = [released] {
                for (int waited = 0; waited < 400 && !*released; ++waited) {
                    std::this_thread::sleep_for(25ms);
                }
            };
        } else {
            download.chunked = true;
            download.beforeAnswer = [released] {
                for (int waited = 0; waited < 400 && !*released; ++waited) {
                    std::this_thread::sleep_for(25ms);
                }
            };
        }
        // The handler keeps its own copies of the status text and the reply, because it is called
        // after this statement has ended. Any path but the installer's gets the status.
        server_.setHandler([text = status.dump(), download](const TestHttpServer::Request& request) {
            return request.path == "/installer" ? download : testing::jsonReply(200, text);
        });
        UpdateState& state = startedState();
        makeCard(state);
        QTest::mouseClick(child<QPushButton>("updateCardInstallButton"), Qt::LeftButton);
        ASSERT_TRUE(state.isInstalling());
        QProgressBar* bar = child<QProgressBar>("updateCardProgress");
        EXPECT_TRUE(bar->isVisible());
        EXPECT_FALSE(child<QPushButton>("updateCardInstallButton")->isEnabled());
        EXPECT_EQ(text("updateCardInstallStatus"), QStringLiteral("Downloading installer…"));
        if (statedLength) {
            // Progress arrives through the event loop, so the test waits for the value 500 instead
            // of reading the bar once. The held body keeps it from moving past that value.
            ASSERT_TRUE(testing::waitUntil([&] { return bar->value() == 500; })) << bar->value();
        } else {
            EXPECT_EQ(bar->value(), 0) << "without a length the bar waits at the start";
        }
        *released = true;
        // The flag lets the rest of the body through. The installation then ends with an error,
        // and the card must hide the bar and enable the button again for another try.
        ASSERT_TRUE(testing::waitUntil([&] { return !state.isInstalling(); }));
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(text("updateCardError"), QStringLiteral("Installer checksum verification failed. Please try again."));
        EXPECT_TRUE(child<QPushButton>("updateCardInstallButton")->isEnabled());
    }
}

TEST_F(UpdateCardTest, TheManualInstallSentenceStaysAfterTheFallback) {
    const std::string installer = "#!/bin/sh\n";
    Json status = offeredStatus();
    // Size and digest match the served bytes, so the installer passes verification and the
    // installation gets as far as the start that fails below.
    status["installer"] = {
        {"downloadUrl", (server_.baseUrl() + QStringLiteral("/installer")).toStdString()},
        {"sizeBytes", installer.size()},
        {"sha256", QCryptographicHash::hash(QByteArray::fromStdString(installer), QCryptographicHash::Sha256)
                       .toHex()
                       .toStdString()}};
    server_.setHandler([text = status.dump(), installer](const TestHttpServer::Request& request) {
        return testing::jsonReply(200, request.path == "/installer" ? installer : text);
    });
    UpdateStateOptions given = options();
    // The start always fails, which sends the installation to its fallback: the openUrl function
    // given below.
    given.handoff.spawn = [](const QString&, const QStringList&) {
        throw ProcessStartError("Update helper did not start.", ENOEXEC);
    };
    given.openUrl = [](const QUrl&) { return true; };
    UpdateState& state = startedState(given);
    makeCard(state);
    // True although nothing was installed: handing the installer over to the user counts as a
    // successful outcome.
    EXPECT_TRUE(testing::awaitFuture(state.installUpdate()));
    const QString sentence = QStringLiteral(
        "We couldn't auto-install this update. The installer is open — complete it and relaunch Orvelle.");
    EXPECT_EQ(text("updateCardInstallStatus"), sentence);
    // A later check refreshes the card, but it must not wipe the instruction the user still has to
    // follow.
    testing::awaitFuture(state.checkNow());
    EXPECT_TRUE(shown("updateCardInstallStatus"));
    EXPECT_EQ(text("updateCardInstallStatus"), sentence) << "kept until the next installation";
}

TEST(MarkdownSummary, IsOneLineOfPlainText) {
    // Links are replaced by their address and lose their text. The Markdown signs are then removed
    // inside the address too, so "release-notes_v2#top" becomes "release notes v2 top". Tags go,
    // but an entity such as "&amp;" stays as written, and input of white space alone gives an
    // empty string.
    const std::vector<std::pair<QString, QString>> rows = {
        {QStringLiteral("## Fixes\n- Faster *export*"), QStringLiteral("Fixes Faster export")},
        {QStringLiteral("See [the notes](https://orvelle.app/notes) now"),
         QStringLiteral("See https://orvelle.app/notes now")},
        {QStringLiteral("[a_b](https://x.test/release-notes_v2#top)"),
         QStringLiteral("https://x.test/release notes v2 top")},
        {QStringLiteral("<p>Hello</p><br/>world &amp; `code`"), QStringLiteral("Hello world &amp; code")},
        {QStringLiteral("> quoted\r\n\t> again"), QStringLiteral("quoted again")},
        {QStringLiteral(" \n\t "), QString()},
        {QString(), QString()},
    };
    for (const auto& [markdown, summary] : rows) {
        EXPECT_EQ(markdownSummary(markdown), summary) << markdown.toStdString();
    }
    // 40,000 opening brackets that never close, followed by plain letters: whatever is kept of
    // them, the result must stay within the limit.
    const QString huge = QString(40'000, QLatin1Char('<')) + QString(40'000, QLatin1Char('a'));
    EXPECT_LE(markdownSummary(huge).size(), kReleaseNotesMaxChars);
    EXPECT_EQ(markdownSummary(QString(200'000, QLatin1Char('a'))).size(), kReleaseNotesMaxChars);
    // A link without its closing bracket is not a link, so it stays as text. The four characters
    // "[x](" count towards the limit, which leaves room for kReleaseNotesMaxChars - 4 letters.
    EXPECT_EQ(markdownSummary(QStringLiteral("[x](") + QString(100'000, QLatin1Char('y'))),
              QStringLiteral("[x](") + QString(kReleaseNotesMaxChars - 4, QLatin1Char('y')));
}

}  // namespace
}  // namespace orvelle
