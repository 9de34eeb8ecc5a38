/*
 * Drives the text editor's Motion tab with simulated mouse and key input and checks what its
 * controls store: the classic animations, the in phase, the loop behaviors and the setting events
 * that go with them. A MotionTab wraps a designed text in the harness and switches to the tab; the
 * tests then click or drag and read the result back from the stored text. The rules test calls the
 * counting, rate and range functions directly, so the limits that the slider tests reach by
 * dragging are pinned without a widget as well.
 */
#include <QTest>

#include <gtest/gtest.h>

#include "editors/model/text_motion_rules.h"
#include "editors/view/commit_on_release_slider.h"
#include "editors/view/editor_controls.h"
#include "editors/view/seconds_duration_field.h"
#include "editors/view/text_editor_motion_tab.h"
#include "text_editor_harness.h"

namespace orvelle {
namespace {

using testing::TextEditorHarness;

// Both values are milliseconds, interval first. Whatever else a timing holds stays at its default,
// so comparing against this helper compares whole timings.
TextAiPhaseTiming timingOf(int intervalMs, int transitionMs) {
    return TextAiPhaseTiming().copyWith({.intervalMs = intervalMs, .transitionMs = transitionMs});
}

TextAiBehavior behaviorNamed(const char* name) {
    return TextAiBehavior().copyWith({.name = name});
}

// A designed text: content, classic animations and an in phase as given.
TextOverlayData::Ptr designed(const std::string& content, const TextAiPhase& inPhase,
                              const TextOverlayAnimations::Changes& animations = {},
                              std::vector<TextAiBehavior> behaviors = {}) {
    // Built on the default overlay, so a test states only what matters to it. The phase goes into
    // the in slot alone.
    return TextOverlayData::defaultOverlay()->copyWith(
        {.content = content,
         .animations = TextOverlayAnimations().copyWith(animations),
         .aiAnim = TextAiAnim().copyWith({.in = inPhase, .behaviors = std::move(behaviors)})});
}

// The harness on the Motion tab.
struct MotionTab {
    // The harness is shown before the click so that the tab bar is laid out when the mouse event
    // arrives. Segments count from zero, which makes 2 the third tab.
    explicit MotionTab(TextOverlayData::Ptr text) : harness(std::move(text)) {
        harness.show();
        QTest::mouseClick(harness.find<SegmentedControl>(QStringLiteral("text-editor-tabs"))->segment(2),
                          Qt::LeftButton);
    }
    // The assertion returns from this helper only. A wrong object name is recorded as a failure,
    // but the calling test carries on with its next step.
    void click(const QString& objectName) {
        auto* widget = harness.find<QWidget>(objectName);
        ASSERT_TRUE(widget) << objectName.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }
    // A widget that does not exist counts as not shown, so the same check covers controls that are
    // hidden and controls that are not built. Visibility is taken relative to the Motion tab,
    // whatever the state of the window around it.
    bool shows(const QString& objectName) {
        auto* widget = harness.find<QWidget>(objectName);
        return widget && widget->isVisibleTo(harness.editor().motionTab());
    }
    // Presses in the middle of the track, moves to one end and releases there. The last pixel
    // inside the track is width - 1. Each drag is expected to give one setting event, even though
    // the pointer moves in between.
    void drag(const QString& objectName, bool toMax) {
        QSlider* track = harness.find<CommitOnReleaseSlider>(objectName)->track();
        const int y = track->height() / 2;
        const int to = toMax ? track->width() - 1 : 0;
        QTest::mousePress(track, Qt::LeftButton, {}, QPoint(track->width() / 2, y));
        QTest::mouseMove(track, QPoint(to, y));
        QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(to, y));
    }
    // Looks the phase up again at each call, so a check made after a click sees the text as it is
    // stored then.
    const TextAiPhase& inPhase() { return harness.storedText()->aiAnim()->in(); }

    TextEditorHarness harness;
};

TEST(TextMotionTab, KindChoicesMirrorIntoTheDesign) {
    const auto slideIn = TextAnimSpec().copyWith({.kind = TextAnimKind::slide});
    {
        MotionTab view(designed("Go", TextAiPhase().copyWith({.preset = std::optional<std::string>("popIn")}),
                                {.inAnim = slideIn}));
        EXPECT_TRUE(view.shows(QStringLiteral("text-motion-in-direction-left")));
        EXPECT_TRUE(view.shows(QStringLiteral("text-in-duration-seconds")));
        view.click(QStringLiteral("text-motion-in-none"));
        // None still stores the fadeIn preset, but with a single opacity track whose expression is
        // the constant 1, so the text is fully visible from the start.
        EXPECT_EQ(view.inPhase().preset(), std::optional<std::string>("fadeIn"));
        ASSERT_EQ(view.inPhase().props().size(), 1u);
        EXPECT_EQ(view.inPhase().props()[0].prop(), "opacity");
        EXPECT_EQ(view.inPhase().props()[0].expr(), "1");
        EXPECT_FALSE(view.inPhase().timing());
        EXPECT_FALSE(view.shows(QStringLiteral("text-in-duration-seconds")));
        EXPECT_FALSE(view.shows(QStringLiteral("text-motion-in-direction-left")));
        // The still track of None must not hold a later entrance in place.
        view.click(QStringLiteral("text-motion-in-fade"));
        EXPECT_EQ(view.inPhase().preset(), std::optional<std::string>("fadeIn"));
        EXPECT_TRUE(view.inPhase().props().empty());
        EXPECT_EQ(view.harness.settingEvents(),
                  (std::vector<std::string>{"animation_in=none", "animation_in=fade"}));
    }
    {
        MotionTab view(designed("Type on", TextAiPhase()));
        // One click on an empty phase must set unit, preset and timing together. The duration
        // field then gives way to the sequence panel.
        view.click(QStringLiteral("text-motion-in-typewriter"));
        EXPECT_EQ(view.inPhase().unit(), TextAiUnit::char_);
        EXPECT_EQ(view.inPhase().preset(), std::optional<std::string>("typeOnIn"));
        EXPECT_EQ(view.inPhase().timing(), std::optional(timingOf(70, 70)));
        EXPECT_FALSE(view.shows(QStringLiteral("text-in-duration-seconds")));
        EXPECT_TRUE(view.shows(QStringLiteral("text-in-sequence-panel")));
        EXPECT_TRUE(view.harness.find<QAbstractButton>(QStringLiteral("text-in-sequence-fixed-rate"))->isChecked());
    }
    {
        // A slide direction rebuilds the phase, and slide has no fixed rate.
        MotionTab view(designed("Go", TextAiPhase().copyWith({.timing = timingOf(400, 160)}), {.inAnim = slideIn}));
        view.click(QStringLiteral("text-motion-in-direction-left"));
        // The direction has to reach both the classic animation and the in phase, or the two
        // descriptions of the same entrance would disagree.
        EXPECT_EQ(view.harness.storedText()->animations()->inAnim().direction(), TextAnimDirection::left);
        EXPECT_EQ(view.inPhase().direction(), std::optional(TextAiDirection::left));
        EXPECT_FALSE(view.inPhase().timing());
        // Unlike a change of kind, a change of direction reports no setting event.
        EXPECT_TRUE(view.harness.settingEvents().empty());
    }
}

TEST(TextMotionTab, LoopBehaviorsAndDurations) {
    MotionTab view(designed("Go", TextAiPhase(), {}, {behaviorNamed("karaokeSweep"), behaviorNamed("floatDrift")}));
    view.click(QStringLiteral("text-anim-slot-loop"));
    // The speed choices are not shown yet, although the design already carries floatDrift. Flicker
    // is picked before a speed is clicked.
    EXPECT_FALSE(view.shows(QStringLiteral("text-motion-loop-speed-fast")));
    view.click(QStringLiteral("text-motion-loop-flicker"));
    view.click(QStringLiteral("text-motion-loop-speed-fast"));
    const auto& behaviors = view.harness.storedText()->aiAnim()->behaviors();
    // Flicker takes the place of floatDrift instead of being added to it, while karaokeSweep keeps
    // its place in front.
    ASSERT_EQ(behaviors.size(), 2u);
    EXPECT_EQ(behaviors[0].name(), "karaokeSweep");
    EXPECT_EQ(behaviors[1].name(), "neonFlicker");
    EXPECT_DOUBLE_EQ(behaviors[1].speed(), 1.6);
    view.click(QStringLiteral("text-motion-loop-none"));
    // Fetched anew, because the reference above was taken from the text as it was stored before
    // this click.
    ASSERT_EQ(view.harness.storedText()->aiAnim()->behaviors().size(), 1u);
    EXPECT_EQ(view.harness.storedText()->aiAnim()->behaviors()[0].name(), "karaokeSweep");
    EXPECT_EQ(view.harness.settingEvents(), (std::vector<std::string>{"animation_loop=flicker",
                                                                      "animation_loop_speed=fast",
                                                                      "animation_loop=none"}));

    // Drops the loop events so that the last check sees only the duration edit.
    view.harness.clearEvents();
    // A copy of the clip, not a reference, so the comparison below still has the old times after
    // the edit.
    const auto clipBefore = *view.harness.project().timeline()->overlayClips->front();
    view.click(QStringLiteral("text-anim-slot-animIn"));
    auto* input = view.harness.find<QLineEdit>(QStringLiteral("text-in-duration-seconds-input"));
    ASSERT_TRUE(input);
    input->setFocus();
    // With everything selected, the typed 2 replaces the old number instead of being added to it.
    // Return then commits 2 seconds, stored as 2000 ms.
    input->selectAll();
    QTest::keyClicks(input, QStringLiteral("2"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(view.harness.storedText()->animations()->inAnim().durationMs(), 2000);
    EXPECT_EQ(view.inPhase().durationMs(), 2000);
    const auto& clipAfter = *view.harness.project().timeline()->overlayClips->front();
    // A longer entrance must not move or stretch the clip on the timeline.
    EXPECT_EQ(clipAfter.timelineStartMs, clipBefore.timelineStartMs);
    EXPECT_EQ(clipAfter.timelineEndMs, clipBefore.timelineEndMs);
    EXPECT_EQ(view.harness.settingEvents(), std::vector<std::string>{"animation_in_duration=-"});
}

TEST(TextMotionTab, SequencePanelRatesCountsAndOrder) {
    const auto typewriter = TextAnimSpec().copyWith({.kind = TextAnimKind::typewriter});
    MotionTab view(designed("Two words",
                            TextAiPhase().copyWith({.unit = TextAiUnit::char_, .timing = timingOf(70, 70)}),
                            {.inAnim = typewriter}));
    // One character every 70 ms is 1000 / 70 = 14.29 per second, shown with one decimal.
    EXPECT_EQ(view.harness.find<CommitOnReleaseSlider>(QStringLiteral("text-in-sequence-rate"))->labelText(),
              QStringLiteral("Character rate: 14.3/sec"));
    view.drag(QStringLiteral("text-in-sequence-rate"), true);
    // The right end is 30 per second: 1000 / 30 = 33.3, stored as 33 ms.
    EXPECT_EQ(view.inPhase().timing()->intervalMs(), 33);
    view.drag(QStringLiteral("text-in-sequence-rate"), false);
    // The left end is 0.25 per second, or 4000 ms. Leaving the interval this long matters for the
    // next drag: twice 4000 is far above the ceiling, so the ceiling is what the drag meets.
    EXPECT_EQ(view.inPhase().timing()->intervalMs(), 4000);
    // The reveal speed tops out at 1500 ms even with a long interval.
    view.drag(QStringLiteral("text-in-sequence-transition"), true);
    EXPECT_EQ(view.inPhase().timing()->transitionMs(), 1500);
    EXPECT_EQ(view.harness.settingEvents(), (std::vector<std::string>{"sequence_rate=-", "sequence_rate=-",
                                                                      "sequence_transition=-"}));

    MotionTab words(designed("Two words",
                             TextAiPhase().copyWith({.unit = TextAiUnit::word, .timing = timingOf(400, 160)})));
    auto* summary = words.harness.find<QLabel>(QStringLiteral("text-in-sequence-summary"));
    // Only the start of the summary is pinned; the completion time after it is left open.
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("2 words \u00B7 completes in "))) << summary->text().toStdString();
    EXPECT_TRUE(words.shows(QStringLiteral("text-in-sequence-order-centerOut")));
    words.click(QStringLiteral("text-in-sequence-order-randomSeeded"));
    EXPECT_EQ(words.inPhase().order(), TextAiOrder::randomSeeded);
    MotionTab one(designed("One", TextAiPhase().copyWith({.unit = TextAiUnit::word, .timing = timingOf(400, 160)})));
    // With a single word there is nothing to put in order, so the order choices stay away.
    EXPECT_FALSE(one.shows(QStringLiteral("text-in-sequence-order-centerOut")));
}

TEST(TextMotionRules, CountsRatesAndRanges) {
    struct Count {
        const char* content;
        TextAiUnit unit;
        int expected;
    };
    // Double spaces and a trailing newline add no words, and characters are counted without
    // whitespace, so "a b\nc" gives 3. Lines differ: empty text is one line, and the trailing
    // newline in "a\nb\n" opens a third.
    for (const Count& c : {Count{"Two  words\n", TextAiUnit::word, 2}, Count{"a b\nc", TextAiUnit::char_, 3},
                           Count{"", TextAiUnit::line, 1}, Count{"a\nb\n", TextAiUnit::line, 3},
                           Count{"anything", TextAiUnit::block, 1}}) {
        EXPECT_EQ(sequenceUnitCount(QString::fromUtf8(c.content), c.unit), c.expected) << c.content;
    }
    EXPECT_EQ(sequenceIntervalFromRate(30), 33);
    EXPECT_EQ(sequenceIntervalFromRate(0.25), 4000);
    // Stored intervals that cannot divide show the slider's upper bound.
    EXPECT_DOUBLE_EQ(sequenceRateFromInterval(0, TextAiUnit::char_), 30.0);
    // The upper bound depends on the unit: 30 per second for characters, 8 for words.
    EXPECT_DOUBLE_EQ(sequenceRateFromInterval(-5, TextAiUnit::word), 8.0);
    // The upper end is twice the interval, held between 25 and 1500: 10 gives 20 and is raised to
    // 25, 400 gives 800, and 5000 gives 10000 and is cut to 1500.
    EXPECT_EQ(sequenceTransitionRange(10), (std::pair<double, double>(25.0, 25.0)));
    EXPECT_EQ(sequenceTransitionRange(400), (std::pair<double, double>(25.0, 800.0)));
    EXPECT_EQ(sequenceTransitionRange(5000), (std::pair<double, double>(25.0, 1500.0)));
    // For the same unit, the preset name alone changes the default timing.
    EXPECT_EQ(defaultPhaseTiming(TextAiUnit::word, std::string("wordSwapPopIn")), timingOf(400, 160));
    EXPECT_EQ(defaultPhaseTiming(TextAiUnit::word, std::nullopt), timingOf(333, 220));
}

// Twice 12 ms is 24, below the lower end of 25, so both ends meet and nothing is left to drag. The
// slider is then disabled but stays visible, and its label keeps the stored 40 ms rather than the
// 25 of the range.
TEST(TextMotionTab, AnIntervalUnder13MsShowsAClosedRevealRange) {
    MotionTab view(designed("Go", TextAiPhase().copyWith({.unit = TextAiUnit::char_, .timing = timingOf(10, 40)})));
    auto* transition = view.harness.find<CommitOnReleaseSlider>(QStringLiteral("text-in-sequence-transition"));
    ASSERT_TRUE(transition->isVisibleTo(view.harness.editor().motionTab()));
    EXPECT_FALSE(transition->track()->isEnabled());
    EXPECT_EQ(transition->labelText(), QStringLiteral("Pop / reveal speed: 40 ms"));
}

}  // namespace
}  // namespace orvelle
