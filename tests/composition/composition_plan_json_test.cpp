/*
 * Pins the JSON text of a composition plan and its records, and the equality and hash rules of the
 * same types. Records are built by hand, turned into compact text and compared with whole literal
 * strings, so key order, left-out keys and number forms count as much as the values. The last test
 * covers what the text cannot show: which differences make two records unequal, and that equal
 * records hash alike.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "composition/model/composition_plan.h"
#include "core/canonical_json.h"
#include "support/composition_sources.h"

using namespace orvelle;

namespace {

// The text of a default crop rectangle, spliced into longer expectations. Its whole numbers are
// written 0.0 and 1.0 because the fields are reals.
constexpr const char* kFullRect = R"({"x":0.0,"y":0.0,"w":1.0,"h":1.0})";

std::string textOf(const Json& json) {
    return compactJsonText(json);
}

// Track, z-index, transform and opacity are left at their defaults, so the expected text also pins
// those. Timeline and source ranges are both 2,000,000 us long, as for a clip at normal speed.
CompositionVideoLayer plainLayer() {
    CompositionVideoLayer layer;
    layer.layerId = "c1#0";
    layer.sourceId = "c1";
    layer.clipId = "c1";
    layer.assetId = "a1";
    layer.timelineEndUs = 2000000;
    layer.sourceStartUs = 500000;
    layer.sourceEndUs = 2500000;
    return layer;
}

// Sets a few fields and leaves the rest alone, so the expected text shows defaults beside chosen
// values. The keyframe's viewport has no distortion and its text has no such key, while the
// default viewport sets 0.25 and writes it.
Insta360ClipSettings::Ptr sphericalSettings() {
    auto keyframe = std::make_shared<ReframeKeyframe>();
    keyframe->sourceTimeMs = 1500.5;
    keyframe->viewport.yawDeg = 30;
    keyframe->viewport.fovPresetId = "globe";
    keyframe->interpolation = "hold";
    auto settings = std::make_shared<Insta360ClipSettings>();
    settings->horizonLock = true;
    settings->defaultViewport.distortion = 0.25;
    settings->keyframes = makeSharedList<ReframeKeyframe::Ptr>({keyframe});
    return settings;
}

}  // namespace

TEST(CompositionPlanJson, EmptyPlan) {
    CompositionPlan plan;
    plan.revision = 7;
    plan.canvas = {4, 3, 1440, 1080};
    // Lists without entries are written as empty arrays, not left out, and a plan without segments
    // runs from 0 to 0.
    EXPECT_EQ(plan.toJsonText(),
              R"({"schemaVersion":1,"revision":7,"canvas":{"aspectWidth":4,"aspectHeight":3,"referenceWidth":1440,)"
              R"("referenceHeight":1080},"timelineStartUs":0,"timelineEndUs":0,"sources":[],"segments":[],)"
              R"("transitions":[]})");
}

TEST(CompositionPlanJson, RecordTexts) {
    // With just the ids set, the text shows the defaults: kind placeholder, not available, 30.0
    // frames per second. The optional paths are absent rather than null.
    CompositionSourceDescriptor placeholder;
    placeholder.sourceId = placeholder.clipId = "c1";
    placeholder.assetId = "missing";

    CompositionSourceDescriptor dualLens = orvelle::testing::dualLensTestSource();
    // The quotes in the path check string escaping; they must come out with a backslash before
    // them.
    dualLens.posterPath = "/t/\"poster\".jpg";

    // The first keyframe holds default roll, interpolation and lock, so it is written with its
    // time and rectangle alone. The second differs in all three and writes every key.
    CompositionFlatViewportKeyframe plainKeyframe{1500000, {}, 0.0, "smooth", false};
    CompositionFlatViewportKeyframe fullKeyframe{-3, {0.25, 0.5, 0.5, 0.25}, -12.5, "hold", true};

    CompositionVideoLayer animated = plainLayer();
    animated.trackIndex = 2;
    animated.zIndex = 1;
    animated.transform = {270, ClipFrameMode::fit, {0.1, 0.2, 0.7, 0.6}};
    animated.flatViewport = CompositionFlatViewportAnimation{{plainKeyframe}};
    animated.sphericalViewport = CompositionSphericalViewportAnimation{sphericalSettings()};
    animated.opacity = {{{100, 0.0}, {200, 0.15625}}};

    CompositionTransition dissolve{"t1",
                                   CompositionTransitionKind::crossDissolve,
                                   "a#0",
                                   "b#0",
                                   5,
                                   9,
                                   CompositionProgressCurve::smoothstep,
                                   Json{{"schemaVersion", 1}}};
    // Copied from the dissolve so that the two expected texts differ in kind, curve and parameters
    // and nowhere else.
    CompositionTransition wipe = dissolve;
    wipe.kind = CompositionTransitionKind::wipe;
    wipe.progress = CompositionProgressCurve::linear;
    wipe.versionedParameters = Json{{"schemaVersion", 1}, {"direction", "up"}, {"softness", 0.25}};

    struct Case {
        const char* name;
        Json json;
        std::string text;
    };
    const Case cases[] = {
        {"placeholder source", placeholder.toJson(),
         R"({"sourceId":"c1","clipId":"c1","assetId":"missing","filePath":"","sourceKind":"placeholder",)"
         R"("projection":"flat","sourceWidth":0,"sourceHeight":0,"containerRotation":0,"frameRate":30.0,)"
         R"("sourceDurationUs":0,"available":false})"},
        {"source with every optional path", dualLens.toJson(),
         R"({"sourceId":"c2","clipId":"c2","assetId":"a2","filePath":"/m/VID_00.insv",)"
         R"("pairedLensPath":"/m/VID_10.insv","proxyPath":"/m/LRV.lrv","sourceKind":"insta360DualFisheye",)"
         R"("projection":"dualFisheye","sourceWidth":5760,"sourceHeight":2880,"containerRotation":90,)"
         R"("frameRate":29.97,"sourceDurationUs":12345678,"available":true,"posterPath":"/t/\"poster\".jpg"})"},
        {"layer without viewports or fade", plainLayer().toJson(),
         std::string(R"({"layerId":"c1#0","sourceId":"c1","clipId":"c1","assetId":"a1","trackIndex":0,"zIndex":0,)"
                     R"("timelineStartUs":0,"timelineEndUs":2000000,"sourceStartUs":500000,"sourceEndUs":2500000,)"
                     R"("transform":{"userRotation":0,"frameMode":"crop","cropRect":)") +
             kFullRect + R"(},"opacity":[{"timelineUs":0,"opacity":1.0}]})"},
        {"layer with both viewports", animated.toJson(),
         std::string(R"({"layerId":"c1#0","sourceId":"c1","clipId":"c1","assetId":"a1","trackIndex":2,"zIndex":1,)"
                     R"("timelineStartUs":0,"timelineEndUs":2000000,"sourceStartUs":500000,"sourceEndUs":2500000,)"
                     R"("transform":{"userRotation":270,"frameMode":"fit","cropRect":{"x":0.1,"y":0.2,"w":0.7,)"
                     R"("h":0.6}},"flatViewport":{"keyframes":[{"sourceTimeUs":1500000,"cropRect":)") +
             kFullRect +
             R"(}]},"sphericalViewport":{"horizonLock":true,"defaultViewport":{"yawDeg":0.0,"pitchDeg":0.0,)"
             R"("rollDeg":0.0,"fovDeg":90.0,"distortion":0.25},"keyframes":[{"sourceTimeMs":1500.5,"viewport":)"
             R"({"yawDeg":30.0,"pitchDeg":0.0,"rollDeg":0.0,"fovDeg":90.0,"fovPresetId":"globe"},)"
             R"("interpolation":"hold"}]},"opacity":[{"timelineUs":100,"opacity":0.0},)"
             R"({"timelineUs":200,"opacity":0.15625}]})"},
        {"flat keyframe with every key", fullKeyframe.toJson(),
         R"({"sourceTimeUs":-3,"cropRect":{"x":0.25,"y":0.5,"w":0.5,"h":0.25},"rollDeg":-12.5,)"
         R"("interpolation":"hold","lockAfter":true})"},
        {"dissolve", dissolve.toJson(),
         R"({"transitionId":"t1","kind":"crossDissolve","outgoingLayerId":"a#0","incomingLayerId":"b#0",)"
         R"("startUs":5,"endUs":9,"progress":"smoothstep","versionedParameters":{"schemaVersion":1}})"},
        {"wipe", wipe.toJson(),
         R"({"transitionId":"t1","kind":"wipe","outgoingLayerId":"a#0","incomingLayerId":"b#0","startUs":5,)"
         R"("endUs":9,"progress":"linear","versionedParameters":{"schemaVersion":1,"direction":"up",)"
         R"("softness":0.25}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides are text, so a reordered key fails here even though the two objects would
        // hold the same values.
        EXPECT_EQ(textOf(c.json), c.text);
    }
}

TEST(CompositionPlanJson, NumberForms) {
    // Integers stay integer literals whatever their size; every real carries a fraction or an
    // exponent in its shortest round-trip form; a non-finite real is never written as a number.
    struct Case {
        double value;
        const char* text;
    };
    // The sum 0.1 + 0.2 needs all 17 digits to read back as the same double. The large exponent
    // carries a plus sign.
    const Case cases[] = {{1.0, "1.0"},
                          {30.0, "30.0"},
                          {1e-7, "1e-7"},
                          {1e21, "1e+21"},
                          {0.1 + 0.2, "0.30000000000000004"},
                          {std::nan(""), "null"},
                          {std::numeric_limits<double>::infinity(), "null"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The smallest 64-bit integer has no positive counterpart in its type, so a writer that
        // flips the sign first would overflow; it must come out digit for digit.
        CompositionOpacityPoint point{std::numeric_limits<int64_t>::min(), c.value};
        EXPECT_EQ(textOf(point.toJson()),
                  std::string(R"({"timelineUs":-9223372036854775808,"opacity":)") + c.text + "}");
    }
}

TEST(CompositionPlanJson, EqualityAndHashAgree) {
    const auto settings = sphericalSettings();
    CompositionVideoLayer layer = plainLayer();
    layer.sphericalViewport = CompositionSphericalViewportAnimation{settings};

    // A different settings object with the same JSON text is the same view.
    CompositionVideoLayer sameView = layer;
    // The copy lives at another address, so comparing or hashing the pointers would tell these two
    // layers apart.
    sameView.sphericalViewport =
        CompositionSphericalViewportAnimation{std::make_shared<Insta360ClipSettings>(*settings)};
    EXPECT_EQ(layer, sameView);
    EXPECT_EQ(valueHash(layer), valueHash(sameView));

    CompositionVideoLayer withoutView = layer;
    withoutView.sphericalViewport.reset();
    EXPECT_NE(layer, withoutView);

    CompositionVideoLayer otherOpacity = layer;
    otherOpacity.opacity.points.push_back({10, 0.5});
    // Only inequality is checked, not the hashes, since unequal values are allowed to share one.
    EXPECT_NE(layer, otherOpacity);

    // -0.0 equals 0.0 and hashes alike; a NaN equals nothing, not even itself.
    CompositionOpacityPoint zero{0, 0.0};
    // The two zeros have different bit patterns, so a hash over the raw bits would break the rule
    // that equal values hash alike.
    CompositionOpacityPoint negativeZero{0, -0.0};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(valueHash(zero), valueHash(negativeZero));
    CompositionSourceDescriptor nanRate;
    nanRate.frameRate = std::nan("");
    EXPECT_FALSE(nanRate == nanRate);

    // Parameter maps compare as maps: key order does not matter, 1 equals 1.0.
    CompositionTransition a{"t",
                            CompositionTransitionKind::wipe,
                            "x#0",
                            "y#0",
                            0,
                            1,
                            CompositionProgressCurve::linear,
                            Json{{"schemaVersion", 1}, {"direction", "left"}}};
    CompositionTransition b = a;
    // As text these parameters would differ, in key order and in "1" against "1.0". Their equality
    // and hash therefore cannot rest on the JSON text, unlike the 360 settings above, where equal
    // text is what makes two views the same.
    b.versionedParameters = Json{{"direction", "left"}, {"schemaVersion", 1.0}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(valueHash(a), valueHash(b));
    // A key present on one side alone is enough to make the maps unequal.
    b.versionedParameters["softness"] = 0.25;
    EXPECT_NE(a, b);

    // An unset reference size is a value of its own: the same 16:9 shape with 1920 by 1080 filled
    // in is a different canvas.
    CompositionCanvas canvas{16, 9, std::nullopt, std::nullopt};
    CompositionCanvas sized{16, 9, 1920, 1080};
    EXPECT_NE(canvas, sized);
    // Hashes may collide in general; this pins that an unset size and these numbers do not.
    EXPECT_NE(valueHash(canvas), valueHash(sized));
}
