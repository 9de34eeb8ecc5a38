/*
 * Checks the start-up of a text panel: whether it opens on the composer, and when it refreshes its
 * session. A session double gives settable answers and counts refreshes, so a test can change the
 * session after the decision and see that the panel state holds. The last test covers the example
 * briefs and the one brief a pick must leave out.
 */
#include <optional>

#include <QTest>

#include <gtest/gtest.h>

#include "ai/model/ai_text_placeholder_briefs.h"
#include "ai/model/ai_text_session.h"
#include "editors/view/text_panel_startup.h"
#include "support/event_loop.h"

namespace orvelle {
namespace {

class SessionDouble : public AiTextSession {
public:
    bool generating = false;
    std::optional<QString> sessionId;
    int drafts = 0;
    QString sentBrief;
    int refreshes = 0;

    bool isGenerating() const override { return generating; }
    // Drafts count only together with a session id. The case with three drafts and no id rests on
    // this.
    bool hasDrafts() const override { return sessionId && drafts > 0; }
    QString brief() const override { return sentBrief; }
    void refresh() override { ++refreshes; }
};

TEST(TextPanelStartup, OpensOnTheComposerOnlyForASessionUnderWay) {
    struct Case {
        const char* name;
        bool generating;
        std::optional<QString> sessionId;
        int drafts;
        QString brief;
        bool composerOpen;
    };
    // The second row has no drafts, so an existing session with its brief is enough to open the
    // composer.
    const Case cases[] = {
        {"generating", true, std::nullopt, 0, QString(), true},
        {"failed generation keeps its brief", false, QStringLiteral("s1"), 0, QStringLiteral("Neon title"), true},
        {"reset session", false, std::nullopt, 0, QString(), false},
        {"drafts without a session id", false, std::nullopt, 3, QString(), false},
        {"drafts in a session", false, QStringLiteral("s1"), 2, QString(), true},
    };
    for (const Case& c : cases) {
        SessionDouble session;
        session.generating = c.generating;
        session.sessionId = c.sessionId;
        session.drafts = c.drafts;
        session.sentBrief = c.brief;
        TextPanelState state;
        state.decideComposerAtStartup(&session);
        EXPECT_EQ(state.composerOpen, c.composerOpen) << c.name;
        // The flag is set whichever way the decision went; it records that the decision was made.
        EXPECT_TRUE(state.composerChecked) << c.name;
        // Later changes of the session never reopen or close it.
        session.generating = !c.composerOpen;
        // Rows that stayed closed now see a running generation, which did open the composer for
        // the first row. The second call must still change nothing.
        state.decideComposerAtStartup(&session);
        EXPECT_EQ(state.composerOpen, c.composerOpen) << c.name;
    }
    TextPanelState withoutSession;
    withoutSession.decideComposerAtStartup(nullptr);
    EXPECT_FALSE(withoutSession.composerOpen);
}

TEST(TextPanelStartup, RefreshesAfterTheFirstFrameOnlyWhileThePanelIsShown) {
    // Shared by the three blocks below, so the count of 1 from the first block must still stand
    // after the second.
    SessionDouble session;
    {
        QWidget panel;
        TextPanelState state;
        startTextPanel(panel, state, &session);
        panel.show();
        ASSERT_TRUE(testing::waitUntil([&] { return session.refreshes == 1; }));
        // Asks for another paint: a later frame must not refresh again.
        panel.update();
        testing::drainEvents();
        EXPECT_EQ(session.refreshes, 1) << "once per opening";
    }
    {
        // On the heap so that it can be deleted while its start-up is still pending. The state
        // outlives it.
        auto* panel = new QWidget;
        TextPanelState state;
        startTextPanel(*panel, state, &session);
        delete panel;  // closed before its first frame
        testing::drainEvents();
        EXPECT_EQ(session.refreshes, 1);
    }
    {
        QWidget panel;
        TextPanelState state;
        startTextPanel(panel, state, nullptr);  // no session registered: nothing to refresh
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        testing::drainEvents();
        EXPECT_FALSE(state.composerOpen);
    }
}

TEST(AiTextPlaceholderBriefs, LeavesOutOnlyTheExcludedBrief) {
    const QStringList& briefs = aiTextExampleBriefs();
    ASSERT_EQ(briefs.size(), 16);
    const QString shown = briefs[3];
    EXPECT_FALSE(aiTextBriefPasses(shown, shown));
    EXPECT_TRUE(aiTextBriefPasses(shown, QStringLiteral("Something else")));
    EXPECT_TRUE(aiTextBriefPasses(shown, std::nullopt));
    // One draw could miss the excluded brief by luck. With even picks from 16 briefs and no
    // exclusion, 64 draws would all miss it in under 2 of 100 runs.
    for (int draw = 0; draw < 64; ++draw) {
        const QString picked = aiTextPlaceholderBriefs(shown);
        EXPECT_NE(picked, shown);
        EXPECT_TRUE(briefs.contains(picked));
    }
    // Excluding a text that is not on the list must still give a brief from the list.
    EXPECT_TRUE(briefs.contains(aiTextPlaceholderBriefs(QStringLiteral("not one of them"))));
}

}  // namespace
}  // namespace orvelle
