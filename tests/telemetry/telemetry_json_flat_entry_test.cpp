#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "telemetry/model/telemetry_json_flat_entry.h"

using orvelle::passTelemetryFlatEntry;
using orvelle::readTelemetryFlatEntry;
using orvelle::TelemetryFlatEntry;
using Shape = TelemetryFlatEntry::Shape;

namespace {

size_t readFlat(const std::string& text, TelemetryFlatEntry* entry) {
    return readTelemetryFlatEntry(text.data(), text.size(), entry);
}

}  // namespace

// The form every writer uses is read at once, field by field as the decoded document gives it;
// the same length comes back when the numbers are only checked, and when an entry read before is
// passed over by its closing brace.
TEST(TelemetryFlatEntry, ReadsTheWritersForm) {
    struct Case {
        std::string entry;
        Shape cts, value, date;
        double ctsNumber;
        std::vector<double> values;
        double dateNumber;
    };
    const Case cases[] = {
        {R"({"cts":1.5,"value":[1,-0.25,3e2,-0],"date":1700000000000})",
         Shape::number,
         Shape::list,
         Shape::number,
         1.5,
         {1, -0.25, 300, -0.0},
         1.7e12},
        {" { \"cts\" :\t0 ,\n\"value\" : [ ] } ", Shape::number, Shape::list, Shape::absent, 0, {}, 0},
        {"{}", Shape::absent, Shape::absent, Shape::absent, 0, {}, 0},
        {R"({"cts":[1],"value":2,"date":[3],"note":[4,5]})", Shape::list, Shape::number, Shape::list, 0, {}, 0},
        {R"({"value":[1],"cts":7,"value":[2,3],"cts":8})", Shape::number, Shape::list, Shape::absent, 8, {2, 3}, 0},
        {R"({"}":[1],"a}b":2,"cts":3,"}}}}}}}}}":4})", Shape::number, Shape::absent, Shape::absent, 3, {}, 0},
    };
    for (const Case& c : cases) {
        const std::string text = c.entry + ",{";
        const size_t length = text.size() - 2 - (c.entry.back() == ' ' ? 1 : 0);
        TelemetryFlatEntry entry;
        ASSERT_EQ(readFlat(text, &entry), length) << c.entry;
        EXPECT_EQ(readFlat(text, nullptr), length) << c.entry;
        EXPECT_EQ(passTelemetryFlatEntry(text.data(), text.size()), length) << c.entry;
        EXPECT_EQ(passTelemetryFlatEntry(text.data(), length - 1), 0u) << c.entry;
        EXPECT_EQ(entry.cts, c.cts) << c.entry;
        EXPECT_EQ(entry.value, c.value) << c.entry;
        EXPECT_EQ(entry.date, c.date) << c.entry;
        if (c.cts == Shape::number) {
            EXPECT_EQ(entry.ctsNumber, c.ctsNumber) << c.entry;
        }
        if (c.value == Shape::list) {
            EXPECT_EQ(entry.values, c.values) << c.entry;
            for (size_t index = 0; index < c.values.size(); ++index) {
                EXPECT_EQ(std::signbit(entry.values[index]), std::signbit(c.values[index])) << c.entry;
            }
        }
        if (c.date == Shape::number) {
            EXPECT_EQ(entry.dateNumber, c.dateNumber) << c.entry;
        }
    }
}

// Numbers of every length read as the full reader reads them, wherever their digits end within
// the eight bytes checked at once.
TEST(TelemetryFlatEntry, NumbersOfEveryLengthReadExactly) {
    for (size_t whole = 1; whole <= 20; ++whole) {
        for (size_t fraction = 0; fraction <= 18; ++fraction) {
            std::string number = std::to_string(1 + whole % 9);
            while (number.size() < whole) {
                number += static_cast<char>('0' + number.size() % 10);
            }
            if (fraction > 0) {
                number += '.';
                for (size_t digit = 0; digit < fraction; ++digit) {
                    number += static_cast<char>('9' - digit % 10);
                }
            }
            for (const char* after : {"}", ",\"value\":[]}", " }"}) {
                const std::string text = "{\"cts\":-" + number + after;
                double expected = 0.0;
                std::from_chars(text.data() + 7, text.data() + 8 + number.size(), expected);
                TelemetryFlatEntry entry;
                ASSERT_EQ(readFlat(text, &entry), text.size()) << text;
                EXPECT_EQ(passTelemetryFlatEntry(text.data(), text.size()), text.size()) << text;
                EXPECT_EQ(entry.ctsNumber, expected) << text;
            }
        }
    }
}

// Anything else is left to the full reader, which judges it: other values, escapes and
// non-ASCII keys, malformed numbers and structure, numbers that do not read as they stand, and
// an entry cut by the end of the bytes.
TEST(TelemetryFlatEntry, LeavesEveryOtherFormToTheFullReader) {
    for (const std::string& text : {
             std::string(R"({"cts":01})"),
             std::string(R"({"cts":1.})"),
             std::string(R"({"cts":-})"),
             std::string(R"({"cts":.5})"),
             std::string(R"({"cts":+1})"),
             std::string(R"({"cts":1e})"),
             std::string(R"({"cts":1e400})"),
             std::string(R"({"cts":1e-400})"),
             std::string("{\"cts\":" + std::string(310, '9') + "}"),
             std::string(R"({"cts":"1"})"),
             std::string(R"({"cts":null})"),
             std::string(R"({"value":[1,true]})"),
             std::string(R"({"value":[[1]]})"),
             std::string(R"({"value":{"a":1}})"),
             std::string(R"({"c\ts":1})"),
             std::string("{\"caf\xC3\xA9\":1}"),
             std::string(R"({"cts":1,})"),
             std::string(R"({"cts":1 "value":[2]})"),
             std::string(R"({"value":[1,]})"),
             std::string(R"({"cts":1])"),
             std::string(R"([1])"),
             std::string(R"({"cts":1)"),
             std::string(R"({"cts":12345678901234)"),
             std::string(R"({"value":[1,2)"),
             std::string(R"({"ct)"),
         }) {
        TelemetryFlatEntry entry;
        EXPECT_EQ(readFlat(text, &entry), 0u) << text;
        EXPECT_EQ(readFlat(text, nullptr), 0u) << text;
    }
}
