/*
 * Checks how a crash record is built in memory: choosing which stack frames to report, then
 * writing them with the other fields as JSON into a buffer of fixed size. The first test feeds
 * selectCrashFrames made-up addresses, so no real crash is needed. The second sends
 * writeCrashRecord's output through FixedText and parses it back. The last uses FixedText alone
 * and fills its buffer to the final byte.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <string>
#include <vector>

#include "core/json.h"
#include "main/crash_record.h"
#include "main/fixed_text.h"

using namespace orvelle::runner;

namespace {

std::vector<void*> addresses(uintptr_t first, size_t count) {
    std::vector<void*> result;
    for (size_t index = 0; index < count; ++index) {
        result.push_back(reinterpret_cast<void*>(first + index));
    }
    return result;
}

}  // namespace

TEST(CrashRecord, FramesStartAtTheFaultAndKeepTheInnermostHundredOutermostFirst) {
    struct Case {
        size_t handlerFrames;
        size_t crashFrames;
        uintptr_t faultAddress;  // 0: not known
        size_t expectedCount;
        uintptr_t expectedLast;  // the crashing frame
        uintptr_t expectedFirst;
    };
    // Captured addresses are 1000, 1001, ...: the handler's frames first, then the crash.
    const Case cases[] = {
        {3, 250, 1003, 100, 1003, 1102},  // deep stack: the last 100 of the list
        {3, 5, 1003, 5, 1003, 1007},     {0, 7, 1000, 7, 1000, 1006},
        {3, 5, 0, 8, 1000, 1007},     // fault unknown: nothing dropped
        {3, 5, 4242, 8, 1000, 1007},  // fault not among the frames: nothing dropped
    };
    for (const Case& item : cases) {
        // In the first case the list runs from 1000 to 1252. The three handler frames before 1003
        // are dropped, the next 100 (1003 to 1102) are kept and their order is reversed, so 1102
        // comes first and 1003 last.
        const std::vector<void*> captured = addresses(1000, item.handlerFrames + item.crashFrames);
        uintptr_t selected[crashRecordMaxFrames] = {};
        const size_t count = selectCrashFrames(captured.data(), captured.size(), item.faultAddress, selected);
        // A wrong count must end the test here: with a count of zero, the index count - 1 below
        // would wrap round.
        ASSERT_EQ(count, item.expectedCount);
        EXPECT_EQ(selected[count - 1], item.expectedLast);
        EXPECT_EQ(selected[0], item.expectedFirst);
        for (size_t index = 1; index < count; ++index) {
            // Neighbours differ by exactly one, so no frame in between is skipped or repeated.
            EXPECT_EQ(selected[index] + 1, selected[index - 1]);
        }
    }
}

TEST(CrashRecord, TextIsCompactJsonWithEscapedTextsAndLoadedImages) {
    std::vector<char> buffer(crashRecordMaxBytes);
    FixedText text(buffer.data(), buffer.size());
    const uintptr_t frames[] = {0x401000, 0xdeadbeef};
    CrashRecordFields fields;
    fields.signalNumber = 11;
    fields.frames = frames;
    fields.frameCount = 2;
    // The quotes, the backslash and the control character are not allowed bare in a JSON string,
    // so the parsed text matches only if the writer escapes them.
    fields.release = "orvelle@1.2.3+4 \"quoted\" \\ \x01";
    fields.environment = "prod";
    writeCrashRecord(text, fields);
    ASSERT_FALSE(text.overflowed());

    const orvelle::Json record = orvelle::Json::parse(std::string(text.data(), text.size()));
    // Signal 11 is 0xb, padded with zeros to eight hex digits.
    EXPECT_EQ(record["code"], "0000000b");
    EXPECT_EQ(record["release"], "orvelle@1.2.3+4 \"quoted\" \\ \x01");
    EXPECT_EQ(record["frames"],
              orvelle::Json::parse(R"([{"instruction_addr":"0x401000"},{"instruction_addr":"0xdeadbeef"}])"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$"))
            .match(QString::fromStdString(record["timestamp"].get<std::string>()))
            .hasMatch());
    ASSERT_FALSE(record["images"].empty());
    EXPECT_LE(record["images"].size(), crashRecordMaxImages);

    // A record that does not fit is marked, never cut short.
    char small[64];
    FixedText tooSmall(small, sizeof small);
    writeCrashRecord(tooSmall, fields);
    EXPECT_TRUE(tooSmall.overflowed());
    EXPECT_LE(tooSmall.size(), sizeof small);
}

TEST(FixedText, NumbersFillTheBufferExactlyAndNothingIsAddedPastIt) {
    // Exactly the length of the expected text: 1 digit, a space, 20 digits, a space and 4 hex
    // digits make 27, with no room for a terminating zero.
    char buffer[27];
    FixedText text(buffer, sizeof buffer);
    text.appendDecimal(0);
    text.append(' ');
    text.appendDecimal(18446744073709551615ULL);
    text.append(' ');
    text.appendHex(0xab, 4);
    EXPECT_EQ(std::string(text.data(), text.size()), "0 18446744073709551615 00ab");
    EXPECT_FALSE(text.overflowed());
    text.append("!");
    EXPECT_TRUE(text.overflowed());
    EXPECT_EQ(text.size(), sizeof buffer);
    text.append("");  // stays marked
    EXPECT_TRUE(text.overflowed());
}
