// The small rules of a take: analytics buckets, the level meter's step, the reading speeds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/model/recording_duration_bucket.h"
#include "audio/model/recording_input_level.h"
#include "audio/model/teleprompter_speed.h"

using namespace orvelle;

TEST(RecordingDurationBucket, StoppedAndCommittedBucketsAtTheirEdges) {
    // Every limit is paired with the last value before it, so the upper bounds are exclusive: 4999
    // is still lt_5s and 5000 is already lt_30s.
    const std::pair<int64_t, const char*> stopped[] = {
        {0, "lt_5s"},     {4999, "lt_5s"},   {5000, "lt_30s"},   {29999, "lt_30s"},
        {30000, "lt_2m"}, {119999, "lt_2m"}, {120000, "gte_2m"}, {86400000, "gte_2m"},
    };
    for (const auto& [elapsedMs, bucket] : stopped) {
        EXPECT_EQ(recordingStoppedDurationBucket(elapsedMs), bucket) << elapsedMs;
    }
    // The committed buckets split differently at the same limit: 30000 ms is gte_30s here but
    // lt_2m in the stopped table above.
    EXPECT_EQ(recordingCommittedDurationBucket(29999), "lt_30s");
    EXPECT_EQ(recordingCommittedDurationBucket(30000), "gte_30s");
}

TEST(RecordingInputLevel, TargetsAndOneSmoothingStep) {
    const double infinity = std::numeric_limits<double>::infinity();
    // Between -60 and 0 dBFS the target is linear, (dbfs + 60) / 60, so -45 gives 15 / 60 = 0.25.
    // Values outside that range clamp to 0 or 1, and NaN counts as silence.
    const std::pair<double, double> targets[] = {
        {-infinity, 0.0}, {std::nan(""), 0.0}, {-90.0, 0.0}, {-60.0, 0.0}, {-45.0, 0.25},
        {-30.0, 0.5},     {-0.0, 1.0},         {0.0, 1.0},   {6.0, 1.0},   {infinity, 1.0},
    };
    for (const auto& [dbfs, target] : targets) {
        EXPECT_DOUBLE_EQ(recordingLevelTarget(dbfs), target) << dbfs;
    }
    // Rising: the level moves 45 % of the way and the peak follows at once.
    const RecordingInputLevel risen = nextRecordingInputLevel({0.0, 0.0}, -30.0);
    // From 0 towards the target 0.5: 0 + 0.45 * 0.5 = 0.225.
    EXPECT_DOUBLE_EQ(risen.level, 0.225);
    EXPECT_DOUBLE_EQ(risen.peak, 0.225);
    // Falling: the peak decays by 8 % a sample but never below the level.
    const RecordingInputLevel fallen = nextRecordingInputLevel({0.5, 0.9}, -infinity);
    // The target of -infinity is 0, so the level drops by 0.45 * 0.5 to 0.275. The decayed peak,
    // 0.828, is still above it.
    EXPECT_DOUBLE_EQ(fallen.level, 0.275);
    EXPECT_DOUBLE_EQ(fallen.peak, 0.9 * 0.92);
    const RecordingInputLevel held = nextRecordingInputLevel({0.5, 0.51}, -30.0);
    EXPECT_DOUBLE_EQ(held.level, 0.5);
    // Decay alone would give 0.51 * 0.92 = 0.4692, under the level of 0.5, so the level becomes
    // the peak.
    EXPECT_DOUBLE_EQ(held.peak, 0.5);
}

TEST(TeleprompterSpeed, PresetsWordsAndReadTime) {
    EXPECT_EQ(teleprompterSpeedLabel(TeleprompterSpeed::slow), QStringLiteral("Slow"));
    EXPECT_EQ(teleprompterSpeedLabel(TeleprompterSpeed::normal), QStringLiteral("Normal"));
    EXPECT_EQ(teleprompterSpeedLabel(TeleprompterSpeed::fast), QStringLiteral("Fast"));
    EXPECT_EQ(teleprompterSpeedWordsPerMinute(TeleprompterSpeed::slow), 130);
    EXPECT_EQ(teleprompterSpeedWordsPerMinute(TeleprompterSpeed::normal), 160);
    EXPECT_EQ(teleprompterSpeedWordsPerMinute(TeleprompterSpeed::fast), 200);

    EXPECT_EQ(teleprompterWordCount(QStringLiteral("   \n\t ")), 0);
    // Any run of whitespace is one separator and punctuation stays with its word, so "Hello,"
    // counts once.
    EXPECT_EQ(teleprompterWordCount(QStringLiteral("  Hello,\n\n world \t again ")), 3);
    // 3 words * 60000 ms / 160 wpm = 1125 ms.
    EXPECT_EQ(teleprompterReadTimeMs(QStringLiteral("one two three"), 160), 1125);
    EXPECT_EQ(teleprompterReadTimeMs(QStringLiteral("one two three"), 7), 25714) << "rounded to the nearest ms";
    // A speed of zero gives no read time instead of a division by zero.
    EXPECT_EQ(teleprompterReadTimeMs(QStringLiteral("one two three"), 0), 0);
    EXPECT_EQ(teleprompterReadTimeMs(QString(), 160), 0);
}
