/*
 * Checks how loosely typed JSON becomes C++ values and how it is written back. The OrNull readers
 * answer a wrong kind with no value, the strict ones throw StrictReadError for it but take the
 * fallback when a key is missing or null, and enumerations go through a table of names. The writer
 * must cope with text that is not valid UTF-8.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/json_read.h"
#include "core/json_write.h"

using orvelle::Json;

TEST(JsonRead, NumbersAsIntegersAndDoubles) {
    struct Case {
        const char* json;
        std::optional<int64_t> asInt;
        std::optional<double> asDouble;
        std::optional<double> asPositive;
    };
    const int64_t max = std::numeric_limits<int64_t>::max();
    const int64_t min = std::numeric_limits<int64_t>::min();
    // Integers are cut toward zero, so -2.9 gives -2, and values beyond int64 stop at its ends:
    // 1e300 gives the maximum, where a plain cast would be undefined. Zero does not count as
    // positive. Text, even "7", is not a number here; parseDoubleOrNull is the reader that accepts
    // it.
    const Case cases[] = {
        {"7", 7, 7.0, 7.0},
        {"-2.9", -2, -2.9, std::nullopt},
        {"2.9", 2, 2.9, 2.9},
        {"0", 0, 0.0, std::nullopt},
        {"1e300", max, 1e300, 1e300},
        {"-1e300", min, -1e300, std::nullopt},
        {"18446744073709551615", max, 18446744073709551615.0, 18446744073709551615.0},
        {"9223372036854775807", max, 9223372036854775807.0, 9223372036854775807.0},
        {"\"7\"", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const Json value = Json::parse(c.json);
        EXPECT_EQ(orvelle::asIntOrNull(value), c.asInt) << c.json;
        EXPECT_EQ(orvelle::asDoubleOrNull(value), c.asDouble) << c.json;
        EXPECT_EQ(orvelle::asPositiveDoubleOrNull(value), c.asPositive) << c.json;
    }
}

TEST(JsonRead, MapsByKeyKeepOnlyObjectsInOrder) {
    const Json value = Json::parse(R"({"b": {"x": 1}, "a": 3, "c": {}, "d": [1], "e": null})");
    const auto maps = orvelle::jsonMapsByKey(value);
    // The size is asserted because the lines below step through two entries, which must exist.
    ASSERT_EQ(maps.size(), 2u);
    // b comes before c as in the source text, while the number, array and null entries between and
    // after them are dropped.
    EXPECT_EQ(maps.begin()->first, "b");
    EXPECT_EQ(std::next(maps.begin())->first, "c");
    EXPECT_TRUE(orvelle::jsonMapsByKey(Json::parse("[1, 2]")).empty());
}

TEST(JsonRead, StrictReadersThrowOnlyForWrongKinds) {
    const Json object = Json::parse(R"({"name": "clip", "flag": true, "count": 2.7, "bad": 5, "nothing": null})");
    EXPECT_EQ(orvelle::strictText(object, "name", "x"), "clip");
    EXPECT_EQ(orvelle::strictText(object, "missing", "x"), "x");
    // A null counts as missing and takes the fallback, while the number under bad throws.
    EXPECT_EQ(orvelle::strictText(object, "nothing", "x"), "x");
    EXPECT_THROW(orvelle::strictText(object, "bad", "x"), orvelle::StrictReadError);
    EXPECT_TRUE(orvelle::strictFlag(object, "flag", false));
    EXPECT_THROW(orvelle::strictFlag(object, "name", false), orvelle::StrictReadError);
    // The fraction is dropped, so 2.7 reads as 2.
    EXPECT_EQ(orvelle::strictNumberOrNull(object, "count"), 2);
    EXPECT_THROW(orvelle::strictNumberOrNull(object, "name"), orvelle::StrictReadError);
    // A value that is not an object has no keys, so the answer is none and not an error.
    EXPECT_EQ(orvelle::strictNumberOrNull(Json::parse("[]"), "count"), std::nullopt);
}

namespace {
enum class Kind { video, audio, overlay };
// The names must stand in the order of the enumerators, since a name's position in the table is
// its link to the enumerator.
constexpr std::array<std::string_view, 3> kKindNames{"video", "audio", "overlay"};
}  // namespace

TEST(JsonRead, EnumerationsByExactNameWithFallback) {
    EXPECT_EQ(orvelle::enumFromName(Json("audio"), kKindNames, Kind::video), Kind::audio);
    // Matching is case-sensitive, so Audio is unknown and the fallback video comes back.
    EXPECT_EQ(orvelle::enumFromName(Json("Audio"), kKindNames, Kind::video), Kind::video);
    EXPECT_EQ(orvelle::enumFromName(Json(2), kKindNames, Kind::overlay), Kind::overlay);
    EXPECT_EQ(orvelle::enumName(Kind::overlay, kKindNames), "overlay");
    // Without a fallback argument nothing tells the compiler the enumeration, so it is named in
    // the call.
    EXPECT_EQ(orvelle::enumFromNameOrNull<Kind>(Json("overlay"), kKindNames), Kind::overlay);
    EXPECT_EQ(orvelle::enumFromNameOrNull<Kind>(Json("clip"), kKindNames), std::nullopt);
    EXPECT_EQ(orvelle::enumFromNameOrNull<Kind>(Json(nullptr), kKindNames), std::nullopt);
}

TEST(JsonRead, FlagsOnlyFromBooleans) {
    EXPECT_EQ(orvelle::asBoolOrNull(Json(true)), true);
    EXPECT_EQ(orvelle::asBoolOrNull(Json(false)), false);
    // Neither 1 nor the text true is turned into a flag.
    EXPECT_EQ(orvelle::asBoolOrNull(Json(1)), std::nullopt);
    EXPECT_EQ(orvelle::asBoolOrNull(Json("true")), std::nullopt);
    EXPECT_EQ(orvelle::asBoolOrNull(Json(nullptr)), std::nullopt);
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown) {
    // 0xFF and 0xFE cannot occur in UTF-8, and each becomes its own U+FFFD.
    Json value = {{"name", std::string("bad\xff\xfe")}};
    EXPECT_EQ(orvelle::dumpJson(value), "{\"name\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD\"}");
    // The second argument is the indent per level; without it the text is compact. Keys keep their
    // order, b before a, unlike in canonicalJsonText.
    EXPECT_EQ(orvelle::dumpJson(Json::parse(R"({"b":1,"a":2})"), 2), "{\n  \"b\": 1,\n  \"a\": 2\n}");
}

TEST(JsonRead, DoublesFromNumbersOrNumberText) {
    struct Case {
        Json value;
        std::optional<double> expected;
    };
    // Space around the number is ignored and one leading sign is allowed, so +7 reads as 7 but +-1
    // does not. The whole text must be the number: 12px gives none, not 12.
    const Case cases[] = {
        {Json(3), 3.0},         {Json(2.5), 2.5},         {Json(" 1500 "), 1500.0}, {Json("+7"), 7.0},
        {Json("-2.5e3"), -2500.0}, {Json("\t1e-3\n"), 0.001}, {Json("+-1"), std::nullopt}, {Json("12px"), std::nullopt},
        {Json(""), std::nullopt}, {Json("  "), std::nullopt}, {Json(true), std::nullopt}, {Json(nullptr), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvelle::parseDoubleOrNull(c.value), c.expected) << c.value.dump();
    }
}
