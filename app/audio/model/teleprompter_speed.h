#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string_view>

namespace orvelle {

// The teleprompter's preset reading speeds, in this order.
enum class TeleprompterSpeed { slow, normal, fast };
inline constexpr std::array<TeleprompterSpeed, 3> kTeleprompterSpeeds{
    TeleprompterSpeed::slow, TeleprompterSpeed::normal, TeleprompterSpeed::fast};

// "Slow", "Normal", "Fast".
QString teleprompterSpeedLabel(TeleprompterSpeed speed);
// 130, 160, 200.
int teleprompterSpeedWordsPerMinute(TeleprompterSpeed speed);

// The bounds and default of the custom reading speed.
inline constexpr int kMinCustomWordsPerMinute = 1;
inline constexpr int kMaxCustomWordsPerMinute = 600;
inline constexpr int kDefaultCustomWordsPerMinute = 190;

// The words of a script: its trimmed text split at every run of white space; 0 for a blank one.
int teleprompterWordCount(const QString& script);
// The estimated read time in whole milliseconds (nearest): 0 without words or below 1 word a minute.
int64_t teleprompterReadTimeMs(const QString& script, int wordsPerMinute);
// A read time as a reader sees it: "m:ss" under an hour ("2:05"), "h:mm:ss" from an hour on
// ("1:02:09"); whole seconds, cut down; "0:00" for none.
QString teleprompterReadTimeText(int64_t readTimeMs);

}  // namespace orvelle
