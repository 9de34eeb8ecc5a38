/*
 * Pins the exact text that canonical JSON must give, and the hashes beside it. Doubles are checked
 * alone first, against fixed text and by reading random values back, then inside whole documents,
 * where key order, escapes and broken UTF-8 come in. The canonical functions sort keys, while
 * compactJsonText and JsonTextWriter keep the order written and must agree byte for byte on the
 * same document. The last tests hold FNV to piecewise feeding and ValueHash to the equality of the
 * values it hashes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "core/canonical_json.h"
#include "core/canonical_number.h"
#include "core/stable_hash.h"
#include "core/value_hash.h"

using orvelle::Json;

TEST(CanonicalNumber, ShortestDigitsWithFractionOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain digits run from 1e-6 to just below 1e21, and an exponent takes over outside: 1e20 is
    // written out with .0, 1e21 becomes 1e+21. A whole value keeps its .0, so the double
    // 4294967295.0 reads differently from the integer.
    const Case cases[] = {
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.35, "0.35"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123.456, "123.456"},
        {100.0, "100.0"},
        {1e20, "100000000000000000000.0"},
        {1.5e20, "150000000000000000000.0"},
        {1e21, "1e+21"},
        {1.25e21, "1.25e+21"},
        {1e-6, "0.000001"},
        {1.5e-6, "0.0000015"},
        {1e-7, "1e-7"},
        {-1.5e-7, "-1.5e-7"},
        {4294967295.0, "4294967295.0"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvelle::canonicalDoubleText(c.value), c.text) << c.value;
    }
}

TEST(CanonicalNumber, EveryTextReadsBackToTheSameDouble) {
    // The fixed seed gives the same bit patterns on each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value = 0;
        // Random bits taken as a double reach subnormals and extreme exponents that a plain
        // numeric range would hardly touch.
        std::memcpy(&value, &bits, sizeof value);
        // NaN and the infinities are written as words with neither a point nor an e, so the checks
        // below do not fit them.
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = orvelle::canonicalDoubleText(value);
        const double back = std::strtod(text.c_str(), nullptr);
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
        ASSERT_TRUE(text.find('.') != std::string::npos || text.find('e') != std::string::npos) << text;
    }
}

TEST(CanonicalJson, SortsKeysByUtf16UnitsAtEveryDepth) {
    // U+1F600 is a surrogate pair in UTF-16 (0xD83D...), so it sorts before U+FF01 although its
    // UTF-8 bytes sort after.
    const Json value =
        Json::parse(R"({"b": 1, "\uff01": 2, "\ud83d\ude00": 3, "a": {"z": [{"y": 1, "x": 2}], "m": null}})");
    EXPECT_EQ(orvelle::canonicalJsonText(value),
              "{\"a\":{\"m\":null,\"z\":[{\"x\":2,\"y\":1}]},\"b\":1,\"\xF0\x9F\x98\x80\":3,\"\xEF\xBC\x81\":2}");

    // The returned tree must itself iterate in sorted order, not just print that way.
    const Json sorted = orvelle::canonicalJson(value);
    std::vector<std::string> keys;
    for (const auto& item : sorted.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\x81"}));
    // Array order carries meaning, so 3 stays before 1.
    EXPECT_EQ(orvelle::canonicalJson(Json::parse("[3, 1]")), Json::parse("[3, 1]"));
}

TEST(CanonicalJson, CompactTextWithItsOwnNumbersAndEscapes) {
    Json value = Json::object();
    value["int"] = 4294967295u;
    value["negative"] = -12;
    value["one"] = 1.0;
    value["tiny"] = 1e-7;
    value["flags"] = Json::array({true, false, nullptr});
    value["nan"] = std::numeric_limits<double>::quiet_NaN();
    // The length is passed because the text ends in a NUL that a plain C string would lose. The
    // slash and 0x7f go out unescaped, unlike the control bytes below 0x20.
    value["text"] = std::string("q\"b\\\b\t\n\f\r\x01\x1f/\x7f\xC3\xA9\xF0\x9F\x98\x80\0", 20);
    // Inside a document NaN becomes null, though canonicalDoubleText alone writes the word NaN.
    EXPECT_EQ(
        orvelle::canonicalJsonText(value),
        "{\"flags\":[true,false,null],\"int\":4294967295,\"nan\":null,\"negative\":-12,\"one\":1.0,"
        "\"text\":\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f/\x7f\xC3\xA9\xF0\x9F\x98\x80\\u0000\",\"tiny\":1e-7}");
}

TEST(CanonicalJson, LoneSurrogatesAreEscapedAndBrokenBytesReplaced) {
    struct Case {
        std::string text;
        const char* written;
    };
    // ED A0 BD decodes to the surrogate D83D, which has no valid UTF-8 form and is escaped;
    // followed by ED B8 80 (DE00) it joins into U+1F600. Other broken input gives one U+FFFD per
    // bad byte, so C0 AF yields two.
    const Case cases[] = {
        {"\xED\xA0\xBD", "\"\\ud83d\""},                       // lone high surrogate
        {"a\xED\xB8\x80", "\"a\\ude00\""},                     // lone low surrogate
        {"\xED\xA0\xBD\xED\xB8\x80", "\"\xF0\x9F\x98\x80\""},  // separately encoded halves of a pair
        {"\xFF"
         "a",
         "\"\xEF\xBF\xBD"
         "a\""},                                       // not UTF-8
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},  // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orvelle::canonicalJsonText(Json(c.text)), c.written);
    }
}

TEST(CanonicalJson, OrderKeepingTextAndWriterAgree) {
    // The same document through compactJsonText (a tree) and through JsonTextWriter (no tree):
    // keys in the order written, canonicalJsonText's numbers and escapes, null for non-finite.
    const std::string awkward("q\"b\\\n\x01\xC3\xA9\xED\xA0\xBD\xFF", 12);
    Json tree = Json::object();
    tree["zeta"] = 1;
    tree["alpha"] = Json::array({1.0, 1e-7, 1e21, -0.0, std::numeric_limits<double>::infinity(), false});
    tree["text"] = awkward;
    tree["nested"] = Json::object({{"b", Json::array()}, {"a", Json::object()}});
    // The lowest int64 has no positive counterpart in the type, so a writer that negates first
    // would overflow.
    tree["min"] = std::numeric_limits<int64_t>::min();

    orvelle::JsonTextWriter writer(4);  // far too small: the writer grows
    writer.beginObject();
    writer.key("zeta").value(1);
    writer.key("alpha").beginArray().value(1.0).value(1e-7).value(1e21).value(-0.0);
    writer.value(std::numeric_limits<double>::infinity()).value(false).endArray();
    writer.key("text").value(awkward);
    // rawValue puts ready JSON text in the place of a value, here an empty object.
    writer.key("nested").beginObject().key("b").beginArray().endArray().key("a").rawValue("{}").endObject();
    writer.key("min").value(std::numeric_limits<int64_t>::min());
    writer.endObject();

    const std::string expected =
        "{\"zeta\":1,\"alpha\":[1.0,1e-7,1e+21,-0.0,null,false],\"text\":\"q\\\"b\\\\\\n\\u0001\xC3\xA9\\ud83d"
        "\xEF\xBF\xBD\",\"nested\":{\"b\":[],\"a\":{}},\"min\":-9223372036854775808}";
    EXPECT_EQ(orvelle::compactJsonText(tree), expected);
    EXPECT_EQ(writer.text(), expected);
}

TEST(StableHash, FnvFedInPiecesEqualsWhole) {
    // A finished hash serves as the state to go on from, so long input can be hashed in parts.
    EXPECT_EQ(orvelle::fnv1a64Continue(orvelle::fnv1a64("foo"), "bar"), orvelle::fnv1a64("foobar"));
    EXPECT_EQ(orvelle::fnv1a32("\xF0\x9F\x98\x80"), 0x33a29608u);
}

TEST(ValueHash, AgreesWithValueEquality) {
    using orvelle::ValueHash;
    // 0.0 == -0.0 although their bits differ, so hashing raw bits would break the rule that equal
    // values hash equal.
    EXPECT_EQ(ValueHash::of(0.0), ValueHash::of(-0.0));
    // Both calls hold the same letters, so where one string ends must count in the hash.
    EXPECT_NE(ValueHash::of(std::string("ab"), std::string("c")), ValueHash::of(std::string("a"), std::string("bc")));
    // An empty optional must not look like one that holds zero.
    EXPECT_NE(ValueHash::of(std::optional<double>()), ValueHash::of(std::optional<double>(0.0)));
    EXPECT_NE(ValueHash::of(std::vector<int>{1, 2}), ValueHash::of(std::vector<int>{2, 1}));
    EXPECT_EQ(ValueHash::of(std::vector<int>{1, 2}, true), ValueHash::of(std::vector<int>{1, 2}, true));
}
