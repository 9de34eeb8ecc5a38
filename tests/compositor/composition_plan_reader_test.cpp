/*
 * Checks how plan text becomes a plan model, and what the helpers beside the reader answer. Small
 * builders assemble JSON text, parsePlanText hands it over as a channel message would, and the
 * tests compare the resulting model or expect a null plan. Broken syntax and excess counts refuse
 * the whole plan, while a field of the wrong kind falls back to its default. The last test runs a
 * plan from the application's writer through the reader. The tests share only constants and
 * stateless builders, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "composition/model/composition_plan.h"
#include "compositor/composition_plan_reader.h"
#include "support/composition_sources.h"

using namespace orvelle;
using namespace orvelle::runner;
using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// The reader takes a channel value, not bare text, so the text goes under the key `planJson`. A
// refused plan comes back as null, which callers must check before they use it.
CompositionPlanPtr parsePlanText(const std::string& text) {
    return ParseCompositionPlan(EncodableMap{{"planJson", text}});
}

// A plan whose single segment holds one layer with `layerJson` inserted among its keys.
std::string planWithLayer(const std::string& layerJson, const std::string& sourcesJson = "[]") {
    // `layerJson` is pasted in as it stands: it holds members such as "zIndex":3 without the
    // surrounding braces, and a syntax error in it makes the whole plan unreadable.
    return R"({"sources":)" + sourcesJson + R"(,"segments":[{"startUs":0,"endUs":10,"videoLayers":[{)" + layerJson +
           "}]}]}";
}

// The reference points into the plan and is good only while the plan lives. Callers that pass a
// temporary plan copy the layer or finish with it in the same expression.
const PlanVideoLayer& onlyLayer(const CompositionPlanPtr& plan) {
    // A stand-alone default layer gives the caller something valid to compare after a failure, so
    // the test reports the failure and goes on instead of reading through a null plan.
    static const PlanVideoLayer none;
    if (!plan || plan->segments.size() != 1 || plan->segments[0].videoLayers.size() != 1) {
        ADD_FAILURE() << "expected one segment with one layer";
        return none;
    }
    return plan->segments[0].videoLayers[0];
}

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

}  // namespace

TEST(CompositionPlanReader, RejectsWhatIsNotAPlan) {
    // The smallest text the reader accepts. Many cases below change one thing in it, so that the
    // refusal can be put down to that change alone.
    const std::string minimal = R"({"sources":[],"segments":[]})";
    struct Case {
        const char* name;
        EncodableValue arguments;
    };
    // The 65 levels are the top object and 64 arrays. The oversized text is a valid plan followed
    // by spaces, which are allowed after the top object, so only its length can cause the refusal.
    const Case cases[] = {
        {"arguments not a map", EncodableValue(minimal)},
        {"no planJson", EncodableMap{{"plan", minimal}}},
        {"planJson not a string", EncodableMap{{"planJson", int32_t{1}}}},
        {"empty text", EncodableMap{{"planJson", ""}}},
        {"only an empty object", EncodableMap{{"planJson", "{}"}}},
        {"top value an array", EncodableMap{{"planJson", "[]"}}},
        {"segments not an array", EncodableMap{{"planJson", R"({"sources":[],"segments":{}})"}}},
        {"trailing comma in an object", EncodableMap{{"planJson", R"({"sources":[],"segments":[],})"}}},
        {"trailing comma in an array", EncodableMap{{"planJson", R"({"sources":[1,],"segments":[]})"}}},
        {"missing colon", EncodableMap{{"planJson", R"({"sources" [],"segments":[]})"}}},
        {"unquoted key", EncodableMap{{"planJson", R"({sources:[],"segments":[]})"}}},
        {"unknown escape", EncodableMap{{"planJson", R"({"sources":[],"segments":[],"a":"\x41"})"}}},
        {"short unicode escape", EncodableMap{{"planJson", R"({"sources":[],"segments":[],"a":"\u12"})"}}},
        {"unterminated string", EncodableMap{{"planJson", R"({"sources":[],"segments":[],"a":"abc)"}}},
        {"bad literal", EncodableMap{{"planJson", R"({"sources":[],"segments":[],"a":tru})"}}},
        {"bytes after the top object", EncodableMap{{"planJson", minimal + " x"}}},
        {"two top values", EncodableMap{{"planJson", minimal + minimal}}},
        {"empty number", EncodableMap{{"planJson", R"({"sources":[],"segments":[],"a":})"}}},
        {"nested 65 deep", EncodableMap{{"planJson", R"({"sources":[],"segments":[],"a":)" + std::string(64, '[') +
                                                         std::string(64, ']') + "}"}}},
        {"text over 32 MiB", EncodableMap{{"planJson", minimal + std::string(kMaxPlanJsonBytes, ' ')}}},
    };
    for (const Case& c : cases) {
        // The checks in the loop do not stop the test, so the trace is what tells which case
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseCompositionPlan(c.arguments), nullptr);
    }
    // 64 levels (the top object and 63 arrays) are still read.
    EXPECT_NE(parsePlanText(R"({"sources":[],"segments":[],"a":)" + std::string(63, '[') + std::string(63, ']') + "}"),
              nullptr);
}

namespace {

// `count` copies of `item`, comma separated.
std::string repeated(const std::string& item, std::size_t count) {
    std::string text;
    // Room for the item and a comma, `count` times, avoids regrowing the string for the very long
    // lists below. "{}" three times gives "{},{},{}", 8 characters in a reserve of 9. A count of 0
    // gives an empty string.
    text.reserve((item.size() + 1) * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        text += item;
    }
    return text;
}

// `sources` and `segments` are the insides of the arrays, without brackets. `extra` follows the
// segments directly, so it has to bring its own leading comma.
std::string planOf(const std::string& sources, const std::string& segments, const std::string& extra = "") {
    return R"({"sources":[)" + sources + R"(],"segments":[)" + segments + "]" + extra + "}";
}

std::string segmentWithLayers(const std::string& layers) {
    return R"({"startUs":0,"endUs":10,"videoLayers":[)" + layers + "]}";
}

}  // namespace

// The size cap alone let a plan of millions of empty layers build gigabytes of model: the counts
// are bounded too, and a plan just within each bound is still read.
TEST(CompositionPlanReader, APlanOverItsCountBoundsIsRefusedAsAWhole) {
    using Limits = PlanCountLimits;
    const std::string layer = R"({"sourceId":"a"})";
    // Opacity points sit in a bare array, while both viewports wrap theirs in an object under
    // `keyframes`; one builder covers the two shapes.
    const auto pointsLayer = [](const char* key, std::size_t count) {
        const std::string point = R"({"timelineUs":0})";
        // Turned into a string first, because comparing two `const char*` values would compare
        // addresses.
        if (std::string(key) == "opacity") {
            return R"({"opacity":[)" + repeated(point, count) + "]}";
        }
        return std::string(R"({")") + key + R"(":{"keyframes":[)" + repeated("{}", count) + "]}}";
    };
    struct Case {
        const char* name;
        std::string within;
        std::string over;
    };
    // `over` has one item more than `within`, which shows that the bound itself is still allowed.
    // The case for layers in all relies on the layer bound being a multiple of 50, otherwise one
    // more segment would not cross it. The case for points in all holds only if the total is ten
    // times the bound for one layer, and it mixes flat keyframes with an opacity point to show
    // that both count towards the same total.
    const Case cases[] = {
        {"sources", planOf(repeated("{}", Limits::kSources), ""), planOf(repeated("{}", Limits::kSources + 1), "")},
        {"segments", planOf("", repeated("{}", Limits::kSegments)), planOf("", repeated("{}", Limits::kSegments + 1))},
        {"layers of a segment", planOf("", segmentWithLayers(repeated(layer, Limits::kLayersPerSegment))),
         planOf("", segmentWithLayers(repeated(layer, Limits::kLayersPerSegment + 1)))},
        {"layers in all", planOf("", repeated(segmentWithLayers(repeated("{}", 50)), Limits::kLayers / 50)),
         planOf("",
                repeated(segmentWithLayers(repeated("{}", 50)), Limits::kLayers / 50) + "," + segmentWithLayers("{}"))},
        {"transitions", planOf("", "", R"(,"transitions":[)" + repeated("{}", Limits::kTransitions) + "]"),
         planOf("", "", R"(,"transitions":[)" + repeated("{}", Limits::kTransitions + 1) + "]")},
        {"opacity points of a layer", planOf("", segmentWithLayers(pointsLayer("opacity", Limits::kPointsPerLayer))),
         planOf("", segmentWithLayers(pointsLayer("opacity", Limits::kPointsPerLayer + 1)))},
        {"flat keyframes of a layer",
         planOf("", segmentWithLayers(pointsLayer("flatViewport", Limits::kPointsPerLayer))),
         planOf("", segmentWithLayers(pointsLayer("flatViewport", Limits::kPointsPerLayer + 1)))},
        {"spherical keyframes of a layer",
         planOf("", segmentWithLayers(pointsLayer("sphericalViewport", Limits::kPointsPerLayer))),
         planOf("", segmentWithLayers(pointsLayer("sphericalViewport", Limits::kPointsPerLayer + 1)))},
        {"points in all",
         planOf("", segmentWithLayers(repeated(pointsLayer("flatViewport", Limits::kPointsPerLayer), 10))),
         planOf("", segmentWithLayers(repeated(pointsLayer("flatViewport", Limits::kPointsPerLayer), 10) + "," +
                                      pointsLayer("opacity", 1)))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a text beyond the size cap would also be refused, and the case would pass
        // without testing its count bound.
        ASSERT_LE(c.over.size(), kMaxPlanJsonBytes);
        EXPECT_NE(parsePlanText(c.within), nullptr);
        EXPECT_EQ(parsePlanText(c.over), nullptr);
    }

    // Five million empty layers within the size cap: refused by the reader before any model is
    // built.
    const std::string emptyLayers = planOf("", segmentWithLayers(repeated("{}", 5'000'000)));
    // Five million "{}" with their commas come to about 15 million bytes, less than half the cap
    // of 32 MiB, so size cannot explain the refusal.
    ASSERT_LE(emptyLayers.size(), kMaxPlanJsonBytes);
    EXPECT_EQ(parsePlanText(emptyLayers), nullptr);
}

TEST(CompositionPlanReader, EmptyPlanTakesEveryDefault) {
    // The blanks, tab and line ends around the object also check that white space is skipped on
    // both sides.
    const CompositionPlanPtr plan = parsePlanText(" \t\r\n{\"sources\":[],\"segments\":[]}\n ");
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(*plan, CompositionPlanModel{});
    // Comparing with a default model would still pass if the model's own defaults changed, so the
    // 16:9 shape is pinned by number too.
    EXPECT_EQ(plan->aspectWidth, 16);
    EXPECT_EQ(plan->aspectHeight, 9);

    // Every key of every record missing or of the wrong kind: the record's defaults.
    const CompositionPlanPtr wrongKinds = parsePlanText(
        R"({"sources":[{"sourceId":"s","filePath":1,"sourceKind":null,"sourceWidth":"7","frameRate":"25",)"
        R"("available":1}],"segments":[{"videoLayers":[7,{"layerId":"l","zIndex":"3","transform":[],)"
        R"("opacity":[5],"sphericalViewport":{},"flatViewport":{"keyframes":[]}}]}],)"
        R"("transitions":[3,{"kind":1,"versionedParameters":{"softness":"x"}}],"canvas":{"aspectWidth":"4"},)"
        R"("revision":true})");
    ASSERT_NE(wrongKinds, nullptr);
    // Only the id has the right kind. Text such as "25" is not converted to a number, nor is 1
    // taken as a truth value, so the other fields stay as the model sets them.
    PlanSource expectedSource;
    expectedSource.sourceId = "s";
    EXPECT_EQ(wrongKinds->sources.at("s"), expectedSource);
    ASSERT_EQ(wrongKinds->segments.size(), 1u);
    const auto& layers = wrongKinds->segments[0].videoLayers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], PlanVideoLayer{});  // a layer that is not an object
    PlanVideoLayer expectedLayer;
    // The number in the opacity list still yields one default point instead of vanishing. An empty
    // `sphericalViewport` object counts as present with default values, while a `flatViewport`
    // whose keyframe list is empty counts as absent and is therefore not set here.
    expectedLayer.layerId = "l";
    expectedLayer.opacity = {PlanOpacityPoint{}};
    expectedLayer.sphericalViewport = PlanSphericalViewport{};
    EXPECT_EQ(layers[1], expectedLayer);
    // Two entries were sent and one comes back, unlike the layers above, where the entry that is
    // not an object keeps its place.
    ASSERT_EQ(wrongKinds->transitions.size(), 1u);
    EXPECT_EQ(wrongKinds->transitions[0], PlanTransition{});
    EXPECT_EQ(wrongKinds->aspectWidth, 16);
    EXPECT_EQ(wrongKinds->revision, 0);
}

TEST(CompositionPlanReader, IntegerFieldsRoundAndSaturate) {
    struct Case {
        const char* number;
        int32_t zIndex;   // a 32-bit field
        int64_t startUs;  // a 64-bit field
    };
    // Halves round away from zero, so -2.5 gives -3. Numbers that strict JSON forbids are still
    // read: "1.2.3" stops at 1, and "-" or "e5" gives 0. 3e9 passes the 32-bit maximum of
    // 2147483647 and saturates there, but fits the 64-bit field. 9.3e18 passes both maxima, and
    // 1e999 is beyond even a double.
    const Case cases[] = {
        {"2.5", 3, 3},
        {"-2.5", -3, -3},
        {"2.4999", 2, 2},
        {"\"7\"", 0, 0},  // a string holding digits is not a number
        {"1.2.3", 1, 1},
        {"-", 0, 0},
        {"+4", 4, 4},
        {"007", 7, 7},
        {"e5", 0, 0},
        {"3e9", kInt32Max, 3000000000},
        {"-3e9", kInt32Min, -3000000000},
        {"9.3e18", kInt32Max, kInt64Max},
        {"-9.3e18", kInt32Min, kInt64Min},
        {"1e999", kInt32Max, kInt64Max},
        {"-1e999", kInt32Min, kInt64Min},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string value = c.number;
        // The text is pasted in without quotes, so the case holding "7" with its own quotes
        // arrives as a JSON string. The layer is copied because the plan is a temporary that ends
        // with this statement.
        const PlanVideoLayer layer =
            onlyLayer(parsePlanText(planWithLayer(R"("zIndex":)" + value + R"(,"timelineStartUs":)" + value)));
        EXPECT_EQ(layer.zIndex, c.zIndex);
        EXPECT_EQ(layer.timelineStartUs, c.startUs);
    }
}

TEST(CompositionPlanReader, StringEscapes) {
    // `escaped` is the text between the JSON quotes, and `bytes` is the UTF-8 expected from it.
    struct Case {
        const char* escaped;
        std::string bytes;
    };
    // A surrogate pair joins into one code point: d83d and de00 give 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, four bytes in UTF-8. Of two high surrogates in a row, the first is replaced and the
    // second still pairs with the low one after it. The expected text before "A" is split in two
    // literals because C++ would read A as another digit of the hex escape.
    const Case cases[] = {
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
        // A lone surrogate is a replacement character; the escape after it stays its own.
        {R"(\ud83d)", "\xEF\xBF\xBD"},
        {R"(\ud83dx)", "\xEF\xBF\xBDx"},
        {R"(\ud83d\u0041)",
         "\xEF\xBF\xBD"
         "A"},
        {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"(\ude00)", "\xEF\xBF\xBD"},
        {R"(\u00e9\u20AC)", "\xC3\xA9\xE2\x82\xAC"},
        {R"(\"\\\/\b\f\n\r\t)", "\"\\/\b\f\n\r\t"},
        // Raw bytes, control characters included, are copied as they are.
        {"\x01\xC3\xA9\xFF", "\x01\xC3\xA9\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(onlyLayer(parsePlanText(planWithLayer(std::string(R"("layerId":")") + c.escaped + "\""))).layerId,
                  c.bytes);
    }
}

TEST(CompositionPlanReader, SourcesSegmentsAndOrders) {
    // Seven sources are sent and four remain: the second "a" is a duplicate, and two have a
    // missing or empty id. Of the four segments, those whose `videoLayers` is missing or not an
    // array are dropped, while the one with an empty array stays. The last layer names a source
    // that does not exist and repeats its `layerId` key.
    const CompositionPlanPtr plan = parsePlanText(
        R"({"sources":[)"
        R"({"sourceId":"a","filePath":"/first.mp4","sourceDurationUs":10000000,"frameRate":25},)"
        R"({"sourceId":"a","filePath":"/second.mp4"},{"filePath":"/no-id.mp4"},{"sourceId":""},)"
        R"({"sourceId":"slow","sourceDurationUs":10000000,"frameRate":0.5},)"
        R"({"sourceId":"unknownRate","sourceDurationUs":10000000},)"
        R"({"sourceId":"short","sourceDurationUs":20000,"frameRate":30}],)"
        R"("segments":[{"startUs":1},{"startUs":2,"videoLayers":{}},{"startUs":3,"videoLayers":[]},)"
        R"({"startUs":4,"videoLayers":[)"
        R"({"layerId":"z3","sourceId":"a","zIndex":3},{"layerId":"z1a","sourceId":"slow","zIndex":1},)"
        R"({"layerId":"z2","sourceId":"unknownRate","zIndex":2},{"layerId":"z1b","sourceId":"short","zIndex":1},)"
        R"({"layerId":"none","sourceId":"missing","zIndex":0,"layerId":"ignored"}]}],)"
        R"("transitions":[{"kind":"dipToBlack"}],"revision":4,"revision":5})");
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->revision, 4);  // the first of two members wins
    ASSERT_EQ(plan->sources.size(), 4u);
    EXPECT_EQ(plan->sources.at("a").filePath, "/first.mp4");

    ASSERT_EQ(plan->segments.size(), 2u);
    EXPECT_EQ(plan->segments[0].startUs, 3);
    EXPECT_TRUE(plan->segments[0].videoLayers.empty());
    const auto& layers = plan->segments[1].videoLayers;
    // The loop below indexes `expected` by the number of layers read, so a wrong count has to stop
    // the test here.
    ASSERT_EQ(layers.size(), 5u);
    struct Expected {
        const char* layerId;
        int64_t lastFrameUs;
    };
    // By zIndex; the two layers at 1 keep the order sent.
    const Expected expected[] = {{"none", 0}, {"z1a", 9966667}, {"z1b", 0}, {"z2", 9966667}, {"z3", 9960000}};
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(expected[i].layerId);
        EXPECT_EQ(layers[i].layerId, expected[i].layerId);
        EXPECT_EQ(layers[i].lastFrameUs, expected[i].lastFrameUs);
    }
    ASSERT_EQ(plan->transitions.size(), 1u);
    EXPECT_EQ(plan->transitions[0].kind, "dipToBlack");
    // The transition sent only its kind, so direction and softness show the defaults.
    EXPECT_EQ(plan->transitions[0].direction, "left");
    EXPECT_EQ(plan->transitions[0].softness, 0.25);
}

TEST(CompositionPlanReader, LayerViewportsAndOpacity) {
    // Both keyframe lists are sent out of time order, and two flat keyframes share the time 20, to
    // show how the reader sorts and how it settles ties.
    const PlanVideoLayer layer = onlyLayer(parsePlanText(planWithLayer(
        R"("transform":{"userRotation":90.4,"cropRect":{"x":0.25,"w":"wide"}},)"
        R"("opacity":[{"timelineUs":9,"opacity":0.5},{"timelineUs":1}],)"
        R"("flatViewport":{"keyframes":[{"sourceTimeUs":20,"interpolation":"hold","lockAfter":true},)"
        R"({"sourceTimeUs":10,"cropRect":{"y":0.5}},{"sourceTimeUs":20,"interpolation":"second"}]},)"
        R"("sphericalViewport":{"enabled":false,"defaultViewport":{"yawDeg":45},)"
        R"("keyframes":[{"sourceTimeMs":2.5,"viewport":5},{"sourceTimeMs":1.5,"viewport":{"fovDeg":120}}]})")));
    // 90.4 is rounded to a whole degree. In the crop, the text given for `w` and the keys left out
    // fall back one by one, so the valid `x` survives beside them.
    EXPECT_EQ(layer.userRotation, 90);
    EXPECT_EQ(layer.cropRect, (PlanRect{0.25, 0.0, 1.0, 1.0}));
    // Opacity points stay in the order sent.
    EXPECT_EQ(layer.opacity, (std::vector<PlanOpacityPoint>{{9, 0.5}, {1, 1.0}}));

    ASSERT_TRUE(layer.flatViewport.has_value());
    // Sorted by source time, with equal times left in the order sent: "hold" comes before
    // "second". The latter shows that an interpolation name is kept as text even when it is not
    // one of the usual ones.
    const auto& flat = layer.flatViewport->keyframes;
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0], (PlanFlatKeyframe{10, {0.0, 0.5, 1.0, 1.0}, "smooth", false}));
    EXPECT_EQ(flat[1], (PlanFlatKeyframe{20, {}, "hold", true}));
    EXPECT_EQ(flat[2].interpolation, "second");

    ASSERT_TRUE(layer.sphericalViewport.has_value());
    EXPECT_FALSE(layer.sphericalViewport->enabled);
    EXPECT_EQ(layer.sphericalViewport->defaultViewport, (PlanViewport{45, 0, 0, 90}));
    ASSERT_EQ(layer.sphericalViewport->keyframes.size(), 2u);
    // Sorting puts 1.5 before 2.5, although 2.5 was sent first. The keyframe at 2.5 has a number
    // for its viewport and gets a default one instead of being dropped.
    EXPECT_EQ(layer.sphericalViewport->keyframes[0].sourceTimeMs, 1.5);
    EXPECT_EQ(layer.sphericalViewport->keyframes[0].viewport, (PlanViewport{0, 0, 0, 120}));
    EXPECT_EQ(layer.sphericalViewport->keyframes[1].viewport, PlanViewport{});
}

TEST(CompositionPlanReader, ProgressAt) {
    PlanTransition transition;
    transition.startUs = 1000000;
    transition.endUs = 1500000;
    PlanTransition smooth = transition;
    smooth.progress = "smoothstep";
    // Start and end coincide, so there is no span to divide by. Progress is then expected to be 1
    // at whatever time the table asks for, even before the start.
    PlanTransition instant = transition;
    instant.endUs = instant.startUs;
    // The span from the lowest to the highest 64-bit time does not fit a signed 64-bit integer, so
    // this case fails if the subtraction is done in that type. Time 0 lies in the middle and must
    // give 0.5.
    PlanTransition extreme = transition;
    extreme.startUs = kInt64Min;
    extreme.endUs = kInt64Max;
    struct Case {
        const PlanTransition* transition;
        int64_t timelineUs;
        double progress;
    };
    // 125000 of 500000 microseconds is 0.25, and smoothstep turns that into 0.0625 * 2.5 =
    // 0.15625. Times outside the transition are held at 0 or 1.
    const Case cases[] = {
        {&transition, 1125000, 0.25}, {&smooth, 1125000, 0.15625}, {&transition, 1500000, 1.0},
        {&transition, 9000000, 1.0},  {&transition, 999999, 0.0},  {&smooth, kInt64Min, 0.0},
        {&instant, 0, 1.0},           {&instant, kInt64Max, 1.0},  {&extreme, 0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timelineUs);
        EXPECT_DOUBLE_EQ(ProgressAt(*c.transition, c.timelineUs), c.progress);
    }
}

TEST(CompositionPlanReader, ChannelViewportAndSourceKinds) {
    // Numbers may arrive as 32-bit or 64-bit integers or as doubles, and the three are read alike.
    // The text "5" is not converted, and a missing field of view becomes 90.
    EXPECT_EQ(ReadChannelViewport(EncodableMap{{"yawDeg", int32_t{10}}, {"fovDeg", 75.5}}),
              (PlanViewport{10, 0, 0, 75.5}));
    EXPECT_EQ(ReadChannelViewport(EncodableMap{{"pitchDeg", int64_t{-20}}, {"rollDeg", "5"}}),
              (PlanViewport{0, -20, 0, 90}));
    // A value that is not a map gives the default viewport rather than an error.
    EXPECT_EQ(ReadChannelViewport(EncodableValue(int32_t{5})), PlanViewport{});

    struct Case {
        const char* kind;
        bool available;
        bool flat, spherical, placeholder;
    };
    // The unavailable flat source must count as a placeholder and no longer as flat. "Flat" with a
    // capital matches no group, so the names are compared with regard to case, and an unknown kind
    // answers no to the three questions.
    const Case cases[] = {
        {"flat", true, true, false, false},
        {"insta360DualFisheye", true, false, true, false},
        {"stitchedEquirectangular", true, false, true, false},
        {"goproMaxRaw", true, false, true, false},
        {"placeholder", true, false, false, true},
        {"flat", false, true, false, true},
        {"Flat", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PlanSource source;
        source.sourceKind = c.kind;
        source.available = c.available;
        EXPECT_EQ(IsFlat(source), c.flat);
        EXPECT_EQ(IsSpherical(source), c.spherical);
        EXPECT_EQ(IsPlaceholder(source), c.placeholder);
    }
}

// The application's own writer, read back field by field.
TEST(CompositionPlanReader, ReadsTheApplicationsPlans) {
    // The writer and the reader use separate types, so the expected model is built by hand further
    // down. A field added to one side needs its counterpart there.
    CompositionPlan written;
    written.revision = 12;
    written.canvas = {4, 3, 1440, 1080};
    written.timelineStartUs = 0;
    written.timelineEndUs = 6000000;

    CompositionSourceDescriptor dualLens = orvelle::testing::dualLensTestSource();
    // Only ids are set, and the reader is expected to see this source as an unavailable
    // placeholder with a rate of 30.
    CompositionSourceDescriptor missing;
    missing.sourceId = missing.clipId = "c1";
    missing.assetId = "gone";
    written.sources = {dualLens, missing};

    auto keyframe = std::make_shared<ReframeKeyframe>();
    keyframe->sourceTimeMs = 1500.5;
    keyframe->viewport.yawDeg = 30;
    keyframe->viewport.pitchDeg = -12.25;
    // The preset name has no counterpart in the expected model, where this keyframe's field of
    // view is 90.
    keyframe->viewport.fovPresetId = "globe";
    keyframe->interpolation = "hold";
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->defaultViewport.rollDeg = 4;
    settings->keyframes = makeSharedList<ReframeKeyframe::Ptr>({keyframe});

    CompositionVideoLayer spherical;
    spherical.layerId = "c2#0";
    spherical.sourceId = "c2";
    spherical.zIndex = 1;
    spherical.timelineStartUs = 2000000;
    spherical.timelineEndUs = 3000000;
    spherical.sourceStartUs = 500000;
    spherical.sourceEndUs = 1500000;
    spherical.transform = {270, ClipFrameMode::fit, {0.1, 0.2, 0.7, 0.6}};
    spherical.sphericalViewport = CompositionSphericalViewportAnimation::of(settings);
    spherical.opacity = {{{2000000, 0.0}, {3000000, 1.0}}};
    CompositionVideoLayer flat;
    flat.layerId = "c1#0";
    flat.sourceId = "c1";
    flat.timelineStartUs = 2000000;
    flat.timelineEndUs = 3000000;
    flat.flatViewport = CompositionFlatViewportAnimation{
        {{100, {0.25, 0.5, 0.5, 0.25}, -12.5, "hold", true}, {900, {}, 0.0, "smooth", false}}};
    // The spherical layer, with zIndex 1, is written first on purpose: the flat layer keeps the
    // default and must come first once read.
    written.segments = {{2000000, 3000000, {spherical, flat}}};
    // The enum values are expected back as the texts "wipe" and "smoothstep", and direction and
    // softness move from the JSON parameters into fields of their own.
    written.transitions = {{"t1", CompositionTransitionKind::wipe, "c1#0", "c2#0", 2000000, 3000000,
                            CompositionProgressCurve::smoothstep,
                            Json{{"schemaVersion", 1}, {"direction", "up"}, {"softness", 0.5}}}};

    const CompositionPlanPtr plan = parsePlanText(written.toJsonText());
    ASSERT_NE(plan, nullptr);

    CompositionPlanModel expected;
    expected.revision = 12;
    expected.aspectWidth = 4;
    expected.aspectHeight = 3;
    expected.timelineEndUs = 6000000;
    expected.sources["c2"] = {
        "c2", "/m/VID_00.insv", "/m/VID_10.insv", "insta360DualFisheye", 5760, 2880, 90, 29.97, 12345678, true};
    expected.sources["c1"] = {"c1", "", "", "placeholder", 0, 0, 0, 30.0, 0, false};
    PlanVideoLayer expectedFlat;
    expectedFlat.layerId = "c1#0";
    expectedFlat.sourceId = "c1";
    expectedFlat.timelineStartUs = 2000000;
    expectedFlat.timelineEndUs = 3000000;
    // The flat layer was written without opacity, yet one point of full opacity at time 0 is
    // expected back.
    expectedFlat.opacity = {{0, 1.0}};
    expectedFlat.flatViewport =
        PlanFlatViewport{{{100, {0.25, 0.5, 0.5, 0.25}, "hold", true}, {900, {}, "smooth", false}}};
    PlanVideoLayer expectedSpherical;
    expectedSpherical.layerId = "c2#0";
    expectedSpherical.sourceId = "c2";
    expectedSpherical.zIndex = 1;
    expectedSpherical.timelineStartUs = 2000000;
    expectedSpherical.timelineEndUs = 3000000;
    expectedSpherical.sourceStartUs = 500000;
    expectedSpherical.sourceEndUs = 1500000;
    // 1000000 / 29.97 is about 33366.7, and the fraction is dropped; a frame length rounded to
    // 33367 would miss by one.
    expectedSpherical.lastFrameUs = 12345678 - 33366;  // one frame at 29.97 fps
    expectedSpherical.userRotation = 270;
    expectedSpherical.cropRect = {0.1, 0.2, 0.7, 0.6};
    expectedSpherical.opacity = {{2000000, 0.0}, {3000000, 1.0}};
    expectedSpherical.sphericalViewport =
        PlanSphericalViewport{true, {0, 0, 4, 90}, {{1500.5, {30, -12.25, 0, 90}, "hold", false}}};
    expected.segments = {{2000000, 3000000, {expectedFlat, expectedSpherical}}};
    expected.transitions = {{"t1", "wipe", "c1#0", "c2#0", 2000000, 3000000, "smoothstep", "up", 0.5}};
    // One comparison of whole models also catches fields that were not meant to be set; a failure
    // here does not by itself name the field that differs.
    EXPECT_EQ(*plan, expected);
}
