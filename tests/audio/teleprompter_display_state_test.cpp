// The teleprompter's reading rules and its moving text on a clock moved by hand.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "audio/model/teleprompter_display_state.h"
#include "audio/model/teleprompter_speed.h"

using namespace orvelle;

namespace {

// Joins with single spaces and leaves none at the end, so the script has exactly count words and
// its read time follows directly from the speed.
QString wordsOf(int count) {
    QStringList words;
    for (int index = 0; index < count; ++index) {
        words << QStringLiteral("word");
    }
    return words.join(QLatin1Char(' '));
}

// A display of a 600 px viewport whose script lays out 400 px tall, on a clock in microseconds.
class TeleprompterMotion : public ::testing::Test {
protected:
    static constexpr double kHeight = 600.0;
    static constexpr double kTextHeight = 400.0;
    // The full travel of the text: its height, the 228 px from the viewport's top to the focus
    // line, and 24 px more, 652 px in all.
    static constexpr double kExtent = kTextHeight + 0.38 * kHeight + 24.0;

    // Replaces all the inputs at once and then reports the same layout, whatever the script. A
    // longer script therefore keeps its extent here and only its read time changes.
    void show(const QString& script, int wpm, bool recording, bool countdown) {
        state.setInputs({.script = script, .wordsPerMinute = wpm, .recordingActive = recording,
                         .countdownActive = countdown});
        state.setLayout(340.0, kHeight, kTextHeight);
    }
    // The clock moves before the tick, so the tick sees the new time. Passing 0 recomputes the
    // position without letting time pass.
    void advanceUs(int64_t us) {
        nowUs += us;
        state.tick();
    }

    // Declared before state, whose clock callback reads it, so that it already holds a value while
    // state is being constructed.
    int64_t nowUs = 5'000'000;
    TeleprompterDisplayState state{[this] { return nowUs; }};
};

}  // namespace

TEST(TeleprompterReading, WordsReadTimeAndItsText) {
    // The text drops the part of a second that is left over: 150 words at 130 wpm round to 69231
    // ms, shown as 1:09. Hours appear only from 3600000 ms on.
    const struct {
        QString script;
        int wpm;
        int words;
        int64_t readTimeMs;
        const char* text;
    } cases[] = {
        {QStringLiteral("  one \t  two\n\n three  "), 160, 3, 1125, "0:01"},
        {QStringLiteral("   \n  "), 160, 0, 0, "0:00"},
        {wordsOf(150), 130, 150, 69231, "1:09"},
        {wordsOf(3), 160, 3, 1125, "0:01"},
        {wordsOf(10), 1, 10, 600000, "10:00"},
        {wordsOf(160 * 60), 160, 160 * 60, 3600000, "1:00:00"},
        {wordsOf(125), 60, 125, 125000, "2:05"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(teleprompterWordCount(row.script), row.words) << row.text;
        EXPECT_EQ(teleprompterReadTimeMs(row.script, row.wpm), row.readTimeMs) << row.text;
        EXPECT_EQ(teleprompterReadTimeText(row.readTimeMs), QString::fromLatin1(row.text));
    }
    EXPECT_EQ(teleprompterReadTimeText(3729000), QStringLiteral("1:02:09"));
    EXPECT_EQ(teleprompterReadTimeText(-5), QStringLiteral("0:00"));
}

TEST_F(TeleprompterMotion, CountdownLeadsInAndTheTakeContinuesWithoutAJump) {
    const QString script = wordsOf(160);  // a minute at 160 wpm
    show(script, 160, false, false);
    EXPECT_FALSE(state.ticking()) << "no ticker while idle";
    EXPECT_DOUBLE_EQ(state.textY(), 0.38 * kHeight) << "at rest the text's top is on the focus line";

    show(script, 160, false, true);
    EXPECT_TRUE(state.ticking());
    // 652 px in 60 s, about 10.9 px per second.
    const double rate = kExtent / 60'000'000.0;  // px per microsecond
    EXPECT_NEAR(state.textY(), 0.38 * kHeight + rate * 3'700'000.0, 1e-6) << "3.7 s of travel below the line";
    // Half of the three second countdown, which leaves 1.5 s of it and the extra 0.7 s to travel:
    // 2.2 s.
    advanceUs(1'500'000);
    EXPECT_NEAR(state.countdownProgress(), 0.5, 1e-9);
    EXPECT_NEAR(state.textY(), 0.38 * kHeight + rate * 2'200'000.0, 1e-6);
    advanceUs(1'500'000);
    const double atCountdownEnd = state.textY();
    EXPECT_NEAR(atCountdownEnd, 0.38 * kHeight + rate * 700'000.0, 1e-6) << "0.7 s of travel left at the end";

    // The clock stands still between the countdown's last tick and the start of the take, so any
    // difference in textY would be a jump caused by the switch itself.
    show(script, 160, true, false);
    EXPECT_DOUBLE_EQ(state.textY(), atCountdownEnd) << "the take begins where the countdown left the text";
    // The offset is negative while the text is below the focus line: 0.7 s of travel is about -7.6
    // px.
    EXPECT_NEAR(state.baseOffset(), -rate * 700'000.0, 1e-6);
    advanceUs(700'000);
    EXPECT_NEAR(state.textY(), 0.38 * kHeight, 1e-6) << "the first line reaches the focus line 0.7 s in";
    const double base = state.baseOffset();
    // Completes 60 s since the take began. Having started at the negative base, the offset is
    // still about 7.6 px short of the extent, which is why the distance is measured from base.
    advanceUs(60'000'000 - 700'000);
    EXPECT_NEAR(state.scrollOffset() - base, kExtent, 1e-6) << "the whole extent travelled in the read time";
    // Time enough for another half of the extent, but the offset stops at 652 px.
    advanceUs(30'000'000);
    EXPECT_NEAR(state.scrollOffset(), kExtent, 1e-6) << "and no further";

    show(script, 160, false, false);  // finishing
    EXPECT_DOUBLE_EQ(state.textY(), 0.38 * kHeight) << "back to the focus line at once";
    EXPECT_FALSE(state.ticking());
}

TEST_F(TeleprompterMotion, AScriptEditDuringATakeJumpsToTheNewRatesPosition) {
    show(wordsOf(160), 160, true, false);  // shown while already recording: from offset 0
    EXPECT_DOUBLE_EQ(state.baseOffset(), 0.0);
    advanceUs(30'000'000);
    EXPECT_NEAR(state.scrollOffset(), kExtent / 2.0, 1e-6);
    // Twice the words: the same layout height here, twice the read time.
    show(wordsOf(320), 160, true, false);
    // The position is worked out again from the time since the take began and is not carried over:
    // 30 s of 120 s puts the offset at 163 px, back from 326 px.
    advanceUs(0);
    EXPECT_NEAR(state.scrollOffset(), kExtent / 4.0, 1e-6) << "30 s of a 120 s read";
    // A faster speed: 30 s of a 60 s read.
    show(wordsOf(320), 320, true, false);
    advanceUs(0);
    EXPECT_NEAR(state.scrollOffset(), kExtent / 2.0, 1e-6);
}

TEST_F(TeleprompterMotion, SmallMovesAreNotPublishedAndACancelledCountdownRests) {
    show(wordsOf(160), 160, false, true);
    int published = 0;
    QObject::connect(&state, &TeleprompterDisplayState::positionChanged, [&] { ++published; });
    // The skipped step also leaves countdownProgress at 0, so the property and its signal stay in
    // agreement.
    advanceUs(10'000);  // 0.0033 of the countdown
    EXPECT_EQ(published, 0);
    EXPECT_DOUBLE_EQ(state.countdownProgress(), 0.0);
    // Now 40 ms in, about 0.013 of the countdown. Progress and text have both moved, yet one
    // signal covers them.
    advanceUs(30'000);
    EXPECT_EQ(published, 1);
    show(wordsOf(160), 160, false, false);  // cancelled
    EXPECT_DOUBLE_EQ(state.countdownProgress(), 0.0);
    EXPECT_DOUBLE_EQ(state.textY(), 0.38 * kHeight);
    EXPECT_FALSE(state.ticking());
}

TEST_F(TeleprompterMotion, ABlankScriptOrAnEmptyViewportHasNoExtent) {
    show(QStringLiteral("   "), 160, true, false);
    // A script without words has no read time to spread a travel over, so its extent is 0 even
    // though the layout reports 400 px of text.
    EXPECT_DOUBLE_EQ(state.scrollExtent(), 0.0);
    advanceUs(1'000'000);
    EXPECT_DOUBLE_EQ(state.scrollOffset(), 0.0);
    state.setInputs({.script = wordsOf(5), .wordsPerMinute = 160, .recordingActive = true});
    // The script has words again, so the empty viewport alone is what brings the extent to 0.
    state.setLayout(0.0, 0.0, 100.0);
    EXPECT_DOUBLE_EQ(state.scrollExtent(), 0.0);
    state.setLayout(340.0, kHeight, 100.0);
    const double extent = state.scrollExtent();
    // The text grew by 0.4 px, under the half pixel needed, so the earlier extent is kept exactly.
    state.setLayout(340.0, kHeight, 100.4);
    EXPECT_DOUBLE_EQ(state.scrollExtent(), extent) << "an extent moves only by more than half a pixel";
}
