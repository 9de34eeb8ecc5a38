/*
 * Drives the account panel as a user would and checks its widgets, the models behind them and the
 * requests the server received. Two plain tests run tables of cases through the text helpers of
 * the panel's state. The fixture tests open the panel, type and click, then wait for a widget to
 * change, since an answer arrives some time after the press. Sign-in is followed through success,
 * failure, a held answer and logging out, and the last test hides and shows one panel to cover
 * what survives a closing.
 */
#include "account/view/account_panel.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "account/model/account_panel_state.h"
#include "account/model/preview_decode_card_state.h"
#include "account/view/ai_music_disclosure.h"
#include "account/view/login_card.h"
#include "account/view/preview_decode_card.h"
#include "account/view/user_info_card.h"
#include "editors/view/editor_controls.h"
#include "account/account_panel_fixture.h"
#include "analytics/view/diagnostics_card.h"
#include "diagnostics/view/crash_reporting_card.h"
#include "theme/view/panel_header.h"
#include "support/golden_image.h"
#include "theme/view/branding_row.h"
#include "theme/view/elided_text_label.h"

namespace orvelle {
namespace {

using testing::awaitFuture;
using testing::jsonAnswer;
using testing::kRiderSession;
using testing::waitUntil;

constexpr int kPanelTolerance = 24;
constexpr double kPanelShare = 0.01;

class AccountPanelTest : public testing::AccountPanelFixture {
protected:
    // Needs open() first, since panel_ is null before it. Each field is clicked before typing so
    // that focus moves as it does for a user, and the focus ends in the password field, where
    // tests press Enter. The text is added to what the fields already hold.
    void typeCredentials(const QString& email, const QString& password) {
        LoginCard& login = *panel_->loginCard();
        QTest::mouseClick(login.emailField(), Qt::LeftButton);
        QTest::keyClicks(login.emailField(), email);
        QTest::mouseClick(login.passwordField(), Qt::LeftButton);
        QTest::keyClicks(login.passwordField(), password);
    }

    ::testing::AssertionResult looksLike(const QString& golden) {
        // Pending layout and repaint work has to run before the grab, or the picture could show
        // the state before the last change. Converting to one fixed pixel format keeps the
        // comparison independent of the format the grab returns.
        testing::drainEvents();
        return testing::matchesGolden(
            panel_->grab().toImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied), golden, kPanelTolerance,
            kPanelShare);
    }
};

TEST(AccountPanelDates, DisplayDatesAreTakenInUtcOrAsWritten) {
    // The offsets are chosen to cross midnight: 01:00 at +02:00 is 23:00 UTC on the day before,
    // and 23:30 at -01:00 is 00:30 UTC on the next day, which here is also the next year.
    // Impossible dates such as February 30 or month 13 give the dash instead of rolling over to a
    // neighbouring date.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {QStringLiteral("2025-03-05T10:00:00Z"), QStringLiteral("Mar 5, 2025")},
        {QStringLiteral("2025-03-05T01:00:00+02:00"), QStringLiteral("Mar 4, 2025")},
        {QStringLiteral("2025-12-31T23:30:00-01:00"), QStringLiteral("Jan 1, 2026")},
        // Without a zone, the date as written, whatever the machine's zone.
        {QStringLiteral("2025-03-05T23:59:59"), QStringLiteral("Mar 5, 2025")},
        {QStringLiteral("2025-03-05 23:59:59.250Z"), QStringLiteral("Mar 5, 2025")},
        {QStringLiteral("2025-01-09"), QStringLiteral("Jan 9, 2025")},
        {QStringLiteral("2024-02-29T12:00:00.123Z"), QStringLiteral("Feb 29, 2024")},
        {QStringLiteral("not a date"), QStringLiteral("—")},
        {QStringLiteral("2025-02-30"), QStringLiteral("—")},
        {QStringLiteral("2025-13-01T00:00:00Z"), QStringLiteral("—")},
        {QStringLiteral("2025-03-05Tgarbage"), QStringLiteral("—")},
        {QString(), QStringLiteral("—")},
        {std::nullopt, QStringLiteral("—")},
    };
    // The text is streamed into the message because a failure inside a loop would otherwise not
    // say which case it was.
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(AccountPanelState::formatDate(text), expected) << text.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(AccountPanelDates, ForgotPasswordIsOfferedOnlyForCredentialFailuresWhileSignedOut) {
    struct Case {
        bool signedIn;
        std::optional<QString> error;
        bool offered;
    };
    // The capital letters show that the match ignores case. The first text appears twice, signed
    // out and signed in, so that only the signed-in flag can explain the different outcome. The
    // browser error contains "login" in its address, which must not count as a credential failure.
    const std::vector<Case> cases = {
        {false, QStringLiteral("Invalid email or password"), true},
        {false, QStringLiteral("Wrong PASSWORD"), true},
        {false, QStringLiteral("Bad Credentials"), true},
        {false, QStringLiteral("UNAUTHORIZED"), true},
        {true, QStringLiteral("Invalid email or password"), false},
        {false, QStringLiteral("Request failed (503)"), false},
        {false, QStringLiteral("Could not open browser for https://orvelle.app/login"), false},
        {false, QString(), false},
        {false, std::nullopt, false},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(AccountPanelState::offersPasswordHelp(testCase.signedIn, testCase.error), testCase.offered)
            << testCase.error.value_or(QStringLiteral("(none)")).toStdString() << " signed in " << testCase.signedIn;
    }
}

TEST_F(AccountPanelTest, TheCardsStandInThePanelsOrderUnderTheAccountHeader) {
    AccountPanel& panel = open();
    EXPECT_EQ(panel.width(), AccountPanel::kWidth);
    EXPECT_EQ(panel.header()->titleLabel()->text(), "Account");
    EXPECT_TRUE(panel.brandingRow()->hasImage());
    EXPECT_FALSE(panel.updateCard());
    EXPECT_TRUE(panel.loginCard()->isVisible());
    EXPECT_FALSE(panel.userCard()->isVisible());
    EXPECT_FALSE(panel.errorBox()->isVisible());
    EXPECT_FALSE(panel.loginCard()->forgotPasswordLink()->isVisible());
    ASSERT_NE(panel.diagnosticsCard()->card(), nullptr);

    // The update card, built elsewhere, takes its place first below the branding row.
    auto* update = new QLabel(QStringLiteral("App Updates"));
    // Set after the panel is already shown, so the card has to be inserted into a live layout; the
    // event drain below lets that layout settle before positions are read.
    panel.setUpdateCard(update);
    testing::drainEvents();
    EXPECT_EQ(panel.updateCard(), update);
    const std::vector<QWidget*> order = {panel.brandingRow(),           update,
                                         panel.loginCard(),             panel.diagnosticsCard(),
                                         panel.crashReportingCard(),    panel.previewDecodeCard(),
                                         panel.aiMusicDisclosure()};
    // Starts at 1 because each card is compared with the one before it.
    for (std::size_t index = 1; index < order.size(); ++index) {
        // Both points are mapped into the content widget, since the cards' own coordinates cannot
        // be compared. This one is the bottom edge of the upper card and the next is the top edge
        // of the lower card; equal values pass, so cards may touch.
        const int above = order[index - 1]->mapTo(panel.content(), QPoint(0, order[index - 1]->height())).y();
        const int below = order[index]->mapTo(panel.content(), QPoint()).y();
        EXPECT_LE(above, below) << "card " << index << " is not below the one before it";
        EXPECT_TRUE(order[index]->isVisible()) << "card " << index;
    }

    // The close button closes the studio's right panel.
    studio_->openAccountPanel();
    // Confirms the panel counts as open first; otherwise the check after the click would pass
    // without the button doing anything.
    ASSERT_EQ(studio_->rightPanelId(), std::optional<std::string>("account"));
    QTest::mouseClick(panel.header()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(studio_->rightPanelId());
}

TEST_F(AccountPanelTest, SigningInWithEnterShowsTheUserAndLoggingOutKeepsTheAddress) {
    AccountPanel& panel = open();
    EXPECT_TRUE(looksLike(QStringLiteral("account_panel_signed_out")));
    typeCredentials(QStringLiteral("rider@example.com"), QStringLiteral("s3cret pass"));
    EXPECT_EQ(panel.state().email(), "rider@example.com");
    EXPECT_EQ(panel.loginCard()->passwordField()->echoMode(), QLineEdit::Password);
    // Enter in the password field has to submit the form without a click on the button.
    QTest::keyClick(panel.loginCard()->passwordField(), Qt::Key_Return);

    // The answer comes back later, so the test waits for its visible effect. An ASSERT stops here
    // on a timeout, as every check below would fail for the same reason.
    ASSERT_TRUE(waitUntil([&] { return panel.userCard()->isVisible(); }));
    EXPECT_FALSE(panel.loginCard()->isVisible());
    EXPECT_EQ(panel.userCard()->nameLine()->fullText(), "rider@example.com");
    EXPECT_EQ(panel.userCard()->statusLine()->text(), "Signed in");
    const auto requests = server_.requests();
    ASSERT_EQ(loginRequests(), 1u);
    // Parsed before comparing, so key order and spacing do not matter. The space inside the
    // password must arrive unchanged. This relies on the login being the last request in the copy
    // taken above.
    EXPECT_EQ(Json::parse(requests.back().body),
              (Json{{"email", "rider@example.com"}, {"password", "s3cret pass"}}));
    // The password does not outlast the sign-in.
    ASSERT_TRUE(waitUntil([&] { return panel.state().password().isEmpty(); }));
    EXPECT_TRUE(panel.loginCard()->passwordField()->text().isEmpty());
    EXPECT_TRUE(looksLike(QStringLiteral("account_panel_signed_in")));

    QTest::mouseClick(panel.userCard()->logoutButton(), Qt::LeftButton);
    // Logging out also finishes later; the login card coming back marks its end.
    ASSERT_TRUE(waitUntil([&] { return panel.loginCard()->isVisible(); }));
    EXPECT_FALSE(billing_->isSignedIn());
    // The address stays for the next sign-in while the password field is empty.
    EXPECT_EQ(panel.loginCard()->emailField()->text(), "rider@example.com");
    EXPECT_TRUE(panel.loginCard()->passwordField()->text().isEmpty());
    EXPECT_TRUE(panel.loginCard()->loginButton()->isEnabled());
}

TEST_F(AccountPanelTest, AKeptSessionPrefillsTheAddressAndOneWithoutEmailShowsTheAccountId) {
    // The answer has no email, and the address passed to login() differs from the user id. The
    // panel therefore has to show what the session holds, not what was typed.
    answerLogin(jsonAnswer(200, Json{{"accessToken", "a"}, {"refreshToken", "r"}, {"userId", "user-77"}}));
    awaitFuture(billing_->login(QStringLiteral("anon@example.com"), QStringLiteral("pw")));
    AccountPanel& panel = open();
    EXPECT_EQ(panel.userCard()->nameLine()->fullText(), "user-77");
    EXPECT_TRUE(panel.loginCard()->emailField()->text().isEmpty()) << "no address to prefill";

    // A session restored at start, with an address, fills the hidden form for the next sign-in.
    host_.reset();
    // The window is closed before this because its panel points to billing_, which makeBilling()
    // replaces below.
    awaitFuture(billing_->logout());
    answerLogin(jsonAnswer(200, kRiderSession));
    awaitFuture(billing_->login(QStringLiteral("rider@example.com"), QStringLiteral("pw")));
    // Disposing the old state and making a new one imitates a restart: the session can now come
    // only from the file that the login saved.
    billing_->dispose();
    makeBilling();
    // Without a restored session the checks below would say nothing about prefilling.
    ASSERT_TRUE(billing_->isSignedIn());
    AccountPanel& reopened = open();
    EXPECT_EQ(reopened.userCard()->nameLine()->fullText(), "rider@example.com");
    EXPECT_EQ(reopened.loginCard()->emailField()->text(), "rider@example.com");
}

TEST_F(AccountPanelTest, OnlyACredentialFailureOffersForgotPassword) {
    struct Case {
        const char* name;
        testing::TestHttpServer::Reply reply;
        bool forgotOffered;
    };
    // The first answer carries a text that mentions the password. The second has an empty object,
    // so the panel shows a general failure text that gives no reason to offer a new password.
    const std::vector<Case> cases = {
        {"invalid", jsonAnswer(401, Json{{"error", "Invalid email or password"}}), true},
        {"503 without text", testing::TestHttpServer::Reply{.status = 503, .body = "{}"}, false},
    };
    AccountPanel& panel = open();
    // Typed once for both rounds: the second press sends the same credentials again, which works
    // only because a failed sign-in leaves the fields filled.
    typeCredentials(QStringLiteral("rider@example.com"), QStringLiteral("wrong"));
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        answerLogin(testCase.reply);
        QTest::mouseClick(panel.loginCard()->loginButton(), Qt::LeftButton);
        // The press disables the button before the click returns, so an enabled button here means
        // that the answer has been handled, not that nothing has started yet.
        ASSERT_TRUE(waitUntil([&] { return panel.loginCard()->loginButton()->isEnabled(); }));
        EXPECT_TRUE(panel.errorBox()->isVisible());
        EXPECT_EQ(panel.errorBox()->text(), billing_->errorMessage().value_or(QString()));
        EXPECT_EQ(panel.loginCard()->forgotPasswordLink()->isVisible(), testCase.forgotOffered);
        EXPECT_FALSE(billing_->isSignedIn());
    }
    // The text may come from the server, so it is shown as plain text and any markup in it is not
    // interpreted.
    EXPECT_EQ(panel.errorBox()->textFormat(), Qt::PlainText);
    // A failed sign-in keeps what was typed.
    EXPECT_EQ(panel.loginCard()->emailField()->text(), "rider@example.com");
    EXPECT_EQ(panel.loginCard()->passwordField()->text(), "wrong");
}

// The press itself turns the form inactive, so Enter, a click and a double click during one
// sign-in make one request; when the answer comes, the field the user typed in has the focus back.
TEST_F(AccountPanelTest, OnePressSignsInOnceAndTheFormShowsItIsBusy) {
    // With the answer held, the busy form stays as it is for as long as the checks need; a quick
    // local answer could otherwise end it between two lines.
    holdLoginAnswer(jsonAnswer(401, Json{{"error", "Invalid email or password"}}));
    AccountPanel& panel = open();
    LoginCard& login = *panel.loginCard();
    typeCredentials(QStringLiteral("rider@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(login.passwordField()->hasFocus());

    QTest::keyClick(login.passwordField(), Qt::Key_Return);
    // Checked with no wait, because a disabled state that came only with a later event would leave
    // time for a second press.
    EXPECT_FALSE(login.loginButton()->isEnabled()) << "the press leaves the form active";
    EXPECT_EQ(login.loginButton()->text(), "Signing in…");
    EXPECT_FALSE(login.emailField()->isEnabled());
    EXPECT_FALSE(login.passwordField()->isEnabled());
    EXPECT_FALSE(login.createAccountLink()->isEnabled());
    QTest::mouseClick(login.loginButton(), Qt::LeftButton);
    QTest::mouseDClick(login.loginButton(), Qt::LeftButton);
    // Calls the submit directly, past the disabled widgets, so the form's own logic must also
    // refuse a second sign-in.
    login.submitLogin();
    // Waits until the first request has arrived before releasing it, since it is sent in the
    // background.
    ASSERT_TRUE(waitUntil([&] { return loginRequests() == 1; }));

    releaseHeldAnswer();
    ASSERT_TRUE(waitUntil([&] { return login.loginButton()->isEnabled(); }));
    EXPECT_EQ(login.loginButton()->text(), "Log in");
    testing::drainEvents();
    // Counted again after the answer and a drained event queue, so that a second request queued
    // behind the first would show.
    EXPECT_EQ(loginRequests(), 1u);
    // Qt takes the focus from a widget that is disabled, so the form has to remember the field and
    // give the focus back.
    EXPECT_TRUE(login.passwordField()->hasFocus()) << "the focus went elsewhere while the form was inactive";
    EXPECT_TRUE(login.forgotPasswordLink()->isVisible());
}

// Every notification updates the cards where they are: what is typed, the caret and the focus
// stay, whichever model notified.
TEST_F(AccountPanelTest, UpdatesKeepTypedTextCaretAndFocus) {
    AccountPanel& panel = open();
    LoginCard& login = *panel.loginCard();
    QTest::mouseClick(login.emailField(), Qt::LeftButton);
    QTest::keyClicks(login.emailField(), QStringLiteral("rider@exa"));
    QTest::keyClick(login.emailField(), Qt::Key_Left);
    // "rider@exa" has nine characters, so one step to the left puts the caret at 8, before the
    // last "a". A caret at the end would prove little, since setting a field's text also moves it
    // there.
    ASSERT_EQ(login.emailField()->cursorPosition(), 8);

    awaitFuture(billing_->openWebPath(QStringLiteral("no-slash")));  // the sign-in notifies, with an error
    EXPECT_TRUE(panel.errorBox()->isVisible());
    // This and the next two lines make the other models notify as well: analytics, crash reporting
    // and the studio state.
    awaitFuture(analytics_->setEnabled(false));
    // A Qt signal can be emitted from outside its class, so the notification is produced without
    // changing any reporting state.
    emit reporting_.changed();
    studio_->openAccountPanel();
    testing::drainEvents();

    EXPECT_EQ(login.emailField()->text(), "rider@exa");
    EXPECT_EQ(login.emailField()->cursorPosition(), 8);
    EXPECT_TRUE(login.emailField()->hasFocus());
    EXPECT_EQ(panel.state().email(), "rider@exa");
    // Typing proves that the caret really is where it was: an X inserted at 8 turns "rider@exa"
    // into "rider@exXa".
    QTest::keyClicks(login.emailField(), QStringLiteral("X"));
    EXPECT_EQ(login.emailField()->text(), "rider@exXa");
}

TEST_F(AccountPanelTest, LinksOpenTheSitesPagesInTheBrowser) {
    AccountPanel& panel = open();
    const QString base = server_.baseUrl();
    QTest::mouseClick(panel.loginCard()->createAccountLink(), Qt::LeftButton);
    ASSERT_EQ(browser_.opened.size(), 1u);
    EXPECT_EQ(browser_.opened[0].toString(), base + QStringLiteral("/login?from=app"));

    // "Terms" inside the notice's sentence: found where a click on the line opens a page.
    AiMusicDisclosure* notice = panel.aiMusicDisclosure();
    EXPECT_TRUE(notice->text().startsWith(
        QStringLiteral("AI-generated music is watermarked with SynthID and subject to our ")));
    bool opened = false;
    // Clicks a grid of points 6 pixels apart, row by row, until a page opens, so the test needs no
    // knowledge of where the line breaks or how wide the font is. The link must be larger than one
    // grid step to be hit.
    for (int y = 4; y < notice->height() && !opened; y += 6) {
        for (int x = 2; x < notice->width() && !opened; x += 6) {
            QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(x, y));
            // The create account page is already in the list, so the terms page is the second
            // entry.
            opened = browser_.opened.size() > 1;
        }
    }
    ASSERT_TRUE(opened) << "no click on the notice opened the terms";
    // The app mark belongs to the query and so has to stand before the fragment.
    EXPECT_EQ(browser_.opened[1].toString(), base + QStringLiteral("/terms?from=app#ai-music"));
}

}  // namespace
}  // namespace orvelle

namespace orvelle {
namespace {

// The shell keeps the panel between openings; its closing still ends the opening's state: the
// next opening shows empty fields (the address of a held session prefilled) and the preview
// card without its restart line, its switch reading the stored mode.
TEST_F(AccountPanelTest, AClosingEndsTheFieldsAndTheRestartLineOfItsOpening) {
    AccountPanel& panel = open();
    typeCredentials(QStringLiteral("rider@exa"), QStringLiteral("half a secret"));
    SwitchButton* toggle = panel.previewDecodeCard()->switchRow()->switchButton();
    // The starting position is read, not assumed, so the test holds whichever mode is the default.
    const bool wasOn = toggle->isChecked();
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(panel.previewDecodeCard()->restartLine()->isVisible());
    const PreviewDecodeMode chosen = panel.previewDecodeCard()->state().mode();
    // The choice may reach storage after the click returns; reopening before that could read the
    // old mode and fail the switch check below.
    ASSERT_TRUE(waitUntil([&] { return readPreviewDecodeMode() == chosen; }));

    // Hiding and showing the same panel is the closing and reopening under test, so the widget
    // pointers taken above stay valid.
    panel.hide();
    panel.show();
    testing::drainEvents();
    EXPECT_TRUE(panel.loginCard()->emailField()->text().isEmpty());
    EXPECT_TRUE(panel.loginCard()->passwordField()->text().isEmpty());
    EXPECT_TRUE(panel.state().email().isEmpty());
    EXPECT_FALSE(panel.previewDecodeCard()->restartLine()->isVisible());
    EXPECT_NE(toggle->isChecked(), wasOn) << "the switch reads the mode stored by the last opening";

    // Signed in meanwhile: the next opening prefills the held session's address, whatever the
    // last one held in the field.
    answerLogin(jsonAnswer(200, kRiderSession));
    awaitFuture(billing_->login(QStringLiteral("rider@example.com"), QStringLiteral("pw")));
    // Puts a different address in the state, so that the result below can come only from the held
    // session.
    panel.state().setEmail(QStringLiteral("someone@else"));
    panel.hide();
    panel.show();
    EXPECT_EQ(panel.loginCard()->emailField()->text(), "rider@example.com");
    EXPECT_TRUE(panel.loginCard()->passwordField()->text().isEmpty());
}

}  // namespace
}  // namespace orvelle
