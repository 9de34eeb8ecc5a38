/*
 * Checks how a timeline and its parts are read from JSON, written back and copied. Most tests
 * parse a small literal, look at the resulting fields, then look at which keys the written form
 * holds or leaves out. Reading is lenient for the most part: wrong types and unknown names fall
 * back to defaults, numbers are limited to their range, and older keys are still understood. The
 * last test turns to copies, which share the lists they do not change with the timeline they came
 * from.
 */
#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/json_write.h"
#include "timeline/model/timeline.h"

using namespace orvelle;

namespace {

Timeline::Ptr readTimeline(const char* json) {
    return Timeline::fromJson(Json::parse(json));
}

}  // namespace

TEST(TimelineJson, EmptyTimelineWritesThreeKeys) {
    // Even the bare object is written with three keys. The comparison is on the whole string, so
    // the order of the keys and the lack of spaces count too.
    const auto timeline = readTimeline("{}");
    EXPECT_TRUE(timeline->isEmpty());
    EXPECT_TRUE(timeline->overlayTelemetryPolicies.empty());
    EXPECT_EQ(timeline->overlayTrackCount, 1);
    EXPECT_EQ(dumpJson(timeline->toJson()), R"({"videoClips":[],"overlayClips":[],"overlayTrackCount":1})");

    // Tracks, transitions and the row count do not make a timeline non-empty.
    const auto tracksOnly = readTimeline(
        R"({"audioTracks": [{"id": "t"}], "transitions": [{"kind": "fadeIn"}], "overlayTrackCount": 5, "videoClips": 3})");
    // The number under "videoClips" is no list and reads as no clips; it neither throws nor counts
    // as content.
    EXPECT_TRUE(tracksOnly->isEmpty());
    // An audio clip object without a single key is still a clip, so this timeline is not empty.
    EXPECT_FALSE(readTimeline(R"({"audioClips": [{}]})")->isEmpty());
}

TEST(TimelineJson, OlderGpsClipsKey) {
    // The older key is understood on reading only. Writing moves its clips under
    // "gpsStagingClips", so a file changes over the first time it is saved.
    const auto older = readTimeline(R"({"gpsClips": [{"clipId": "old"}]})");
    ASSERT_EQ(older->gpsStagingClips->size(), 1u);
    const Json written = older->toJson();
    EXPECT_FALSE(written.contains("gpsClips"));
    EXPECT_EQ(written["gpsStagingClips"][0]["clipId"], "old");

    // With both keys present the newer one wins outright; the two lists are not merged.
    const auto both = readTimeline(R"({"gpsStagingClips": [{"clipId": "new"}], "gpsClips": [{"clipId": "old"}]})");
    ASSERT_EQ(both->gpsStagingClips->size(), 1u);
    EXPECT_EQ(both->gpsStagingClips->at(0)->clipId, "new");
    // Null counts as absent, so the older key is used. Of its two entries only the object becomes
    // a clip and the number 4 is skipped, which leaves one.
    EXPECT_EQ(readTimeline(R"({"gpsStagingClips": null, "gpsClips": [{}, 4]})")->gpsStagingClips->size(), 1u);
    // A value of the wrong type is not treated like null: the 3 blocks the older key and the list
    // stays empty.
    EXPECT_TRUE(readTimeline(R"({"gpsStagingClips": 3, "gpsClips": [{}]})")->gpsStagingClips->empty());
}

TEST(TimelineJson, VideoClipDefaultsAndLimits) {
    const auto clip =
        VideoClip::fromJson(Json::parse(R"({"assetId": "a", "trackIndex": -4, "linkedAudioEnabled": "false",
                                                          "userRotation": 45, "sourceInMs": 500, "sourceOutMs": 200})"));
    // A negative track is raised to 0, the lowest track.
    EXPECT_EQ(clip->trackIndex, 0);
    // The string "false" is not a boolean, so the default of true stands.
    EXPECT_TRUE(clip->linkedAudioEnabled);
    // The angle is kept as read and not snapped to a quarter turn.
    EXPECT_EQ(clip->userRotation, 45);
    // The source range runs backwards, from 500 to 200. The duration stops at 0 instead of
    // becoming -300.
    EXPECT_EQ(clip->durationMs(), 0.0);
    EXPECT_EQ(clip->framing, ClipFraming{});
    const Json written = clip->toJson();
    // Fields that hold their default are left out on writing. Track 0 is therefore absent here,
    // while track 1 of the copy below is written.
    EXPECT_FALSE(written.contains("trackIndex"));
    EXPECT_FALSE(written.contains("linkedAudioEnabled"));
    EXPECT_FALSE(written.contains("flatReframe"));
    EXPECT_FALSE(written.contains("insta360"));

    const auto copy = clip->copyWith({.trackIndex = 1, .preferredTelemetryBindingId = "b"});
    EXPECT_EQ(copy->clipId, clip->clipId);
    EXPECT_EQ(copy->preferredTelemetryBindingId, "b");
    EXPECT_EQ(copy->toJson()["trackIndex"], 1);
    // An unset field in the argument means "keep the old value", so removing an optional value
    // needs a flag of its own. The flag wins when a new value is given in the same call.
    const auto cleared = copy->copyWith({.preferredTelemetryBindingId = "c", .clearPreferredTelemetryBindingId = true});
    EXPECT_FALSE(cleared->preferredTelemetryBindingId.has_value());
    EXPECT_EQ(cleared->externalTelemetryBindings, clip->externalTelemetryBindings);
}

TEST(TimelineJson, RowPoliciesKeepPreferredEntriesWithValidRows) {
    const auto timeline = readTimeline(R"({"overlayTelemetryPolicies": {
        "2": {"mode": "preferred", "preferredKind": "gpsAsset", "preferredSourceId": "g"},
        "-1": {"mode": "preferred", "preferredKind": "gpsAsset", "preferredSourceId": "g"},
        "row": {"mode": "preferred", "preferredKind": "gpsAsset", "preferredSourceId": "g"},
        "3": {"mode": "auto"},
        "4": "preferred"}})");
    // Only row 2 survives. "-1" is below the first row, "row" is not a number, the automatic entry
    // for row 3 says nothing beyond the default, and the entry for row 4 is not an object.
    ASSERT_EQ(timeline->overlayTelemetryPolicies.size(), 1u);
    EXPECT_EQ(timeline->overlayTelemetryPolicies.at(2),
              OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind::gpsAsset, "g"));
    EXPECT_EQ(timeline->toJson()["overlayTelemetryPolicies"].size(), 1u);

    // An automatic policy can still enter the map through copyWith. It is then dropped on writing,
    // and the key goes with it once no entry is left.
    const auto allAuto = Timeline::empty()->copyWith(
        {.overlayTelemetryPolicies = OverlayTelemetryPolicyMap{{0, OverlayTelemetryPolicy::automatic()}}});
    EXPECT_FALSE(allAuto->toJson().contains("overlayTelemetryPolicies"));
}

TEST(TimelineJson, TelemetryPolicyReading) {
    struct Case {
        const char* json;
        bool preferred;
    };
    // A known kind with a source id is enough for a preferred policy when the mode is missing or
    // unknown. An explicit "auto" overrules both, and an unknown kind such as "phone" makes the
    // policy automatic.
    const Case cases[] = {
        {R"({"mode": "preferred", "preferredKind": "gpsAsset", "preferredSourceId": ""})", false},
        {R"({"mode": "preferred", "preferredKind": "phone", "preferredSourceId": "x"})", false},
        {R"({"preferredKind": "videoAsset", "preferredSourceId": "v"})", true},
        {R"({"mode": "whatever", "preferredKind": "videoAsset", "preferredSourceId": "v"})", true},
        {R"({"mode": "auto", "preferredKind": "videoAsset", "preferredSourceId": "v"})", false},
        {R"("preferred")", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OverlayTelemetryPolicy::fromJson(Json::parse(c.json)).isPreferred(), c.preferred) << c.json;
    }
    EXPECT_EQ(dumpJson(OverlayTelemetryPolicy::automatic().toJson()), R"({"mode":"auto"})");
    EXPECT_FALSE(OverlayTelemetryPolicy::preferred(OverlayTelemetrySourceKind::videoAsset, "").isPreferred());
    // The source id is read strictly: a number in its place throws instead of falling back to
    // automatic, unlike the unknown kind above.
    EXPECT_THROW(
        OverlayTelemetryPolicy::fromJson(Json::parse(R"({"preferredKind": "videoAsset", "preferredSourceId": 4})")),
        StrictReadError);
}

TEST(TimelineJson, OverlayClipDefaults) {
    const auto plain = OverlayClip::fromJson(Json::parse(R"({"overlayId": "speed", "offset": 3, "trackIndex": -2})"));
    // Neither the size nor a usable offset is given. The missing size and the number in place of
    // an offset object both end in defaults.
    EXPECT_EQ(plain->size, (OverlaySize{0.2, 0.2}));
    EXPECT_EQ(plain->offset, (OverlayOffset{0.0, 0.0}));
    EXPECT_EQ(plain->trackIndex, 0);
    EXPECT_EQ(plain->surface, OverlaySurface::video);
    EXPECT_EQ(plain->stopwatch, nullptr);
    EXPECT_EQ(plain->text, nullptr);
    EXPECT_FALSE(plain->toJson().contains("telemetryPolicy"));

    const auto stopwatch = OverlayClip::fromJson(Json::parse(R"({"overlayId": "stopwatch", "stopwatch": 5})"));
    // The overlay id decides whether stopwatch data exists. The unusable 5 still yields default
    // data here, while the "speed" clip above has none. The assertion must stop the test on null
    // because the next lines dereference the pointer.
    ASSERT_NE(stopwatch->stopwatch, nullptr);
    EXPECT_EQ(*stopwatch->stopwatch, StopwatchOverlayData{});
    EXPECT_EQ(stopwatch->stopwatch->accentColor(), 0xFFFFB764u);

    const auto sized = OverlayClip::fromJson(Json::parse(R"({"size": {"w": 0.5}})"));
    // Width and height fall back separately: 0.5 is taken from the object and the missing height
    // becomes 0.2.
    EXPECT_EQ(sized->size, (OverlaySize{0.5, 0.2}));
    const auto moved = sized->copyWith({.timelineEndMs = 900, .size = OverlaySize{0.1, 0.1}});
    EXPECT_EQ(moved->clipId, sized->clipId);
    EXPECT_EQ(moved->timelineEndMs, 900.0);
    EXPECT_EQ(moved->size, (OverlaySize{0.1, 0.1}));
}

TEST(TimelineJson, TransitionAudioAndBindingLimits) {
    const auto transition = TimelineTransition::fromJson(
        Json::parse(R"({"kind": "spin", "curve": "bounce", "direction": "diagonal", "softness": 1.7})"));
    // Unknown names for kind and curve end in a default value. The direction has none, so an
    // unknown name leaves it unset. A softness of 1.7 is cut to 1.0, the upper limit.
    EXPECT_EQ(transition->kind, TimelineTransitionKind::crossDissolve);
    EXPECT_EQ(transition->durationMs, 500);
    EXPECT_EQ(transition->curve, TimelineTransitionCurve::smoothstep);
    EXPECT_FALSE(transition->direction.has_value());
    EXPECT_EQ(transition->softness, 1.0);
    EXPECT_EQ(TimelineTransition::fromJson(Json::parse(R"({"softness": -2})"))->softness, 0.0);
    EXPECT_FALSE(TimelineTransition::fromJson(Json::object())->toJson().contains("softness"));
    const auto pushed =
        transition->copyWith({.kind = TimelineTransitionKind::push, .direction = TimelineTransitionDirection::left});
    EXPECT_EQ(pushed->toJson()["direction"], "left");
    EXPECT_FALSE(pushed->copyWith({.clearDirection = true})->direction.has_value());
    EXPECT_EQ(pushed->softness, 1.0);

    // Three rules in one clip: a volume of 9 is cut to 4.0, the number 1 does not count as true,
    // and 120.9 loses its fraction, where rounding would give 121.
    const auto audio = AudioClip::fromJson(Json::parse(R"({"volume": 9, "muted": 1, "fadeInMs": 120.9})"));
    EXPECT_EQ(audio->volume, 4.0);
    EXPECT_FALSE(audio->muted);
    EXPECT_EQ(audio->fadeInMs, 120);
    EXPECT_EQ(AudioTrack::fromJson(Json::parse(R"({"volume": -1})"))->volume, 0.0);
    EXPECT_EQ(AudioTrack::fromJson(Json::object())->name, "Audio");

    // "syncMethod" is the older key for the attach method. It is read when the newer key is
    // absent, but the value is written back under "attachMethod" alone.
    const auto binding = ExternalTelemetryBinding::fromJson(Json::parse(R"({"syncMethod": "manualOffset"})"));
    EXPECT_EQ(binding->attachMethod, ExternalTelemetryAttachMethod::manualOffset);
    EXPECT_EQ(binding->confidence, ExternalTelemetryConfidence::manual);
    const Json written = binding->toJson();
    EXPECT_EQ(written["attachMethod"], "manualOffset");
    EXPECT_FALSE(written.contains("syncMethod"));
    const auto ranged = binding->withRange(1, 2, 3, 4);
    EXPECT_EQ(ranged->bindingId, binding->bindingId);
    EXPECT_EQ(ranged->gpsSourceOutMs, 4.0);
}

TEST(TimelineJson, EnumerationFallbacks) {
    struct Case {
        const char* name;
        OverlaySurface surface;
        TimelineTransitionKind kind;
        ExternalTelemetryConfidence confidence;
    };
    // The same name is fed to three enumerations at once, so a row shows one of them recognising
    // it while the others fall back. "Tray" fails in all three because case matters.
    const Case cases[] = {
        {"tray", OverlaySurface::tray, TimelineTransitionKind::crossDissolve, ExternalTelemetryConfidence::manual},
        {"dipToWhite", OverlaySurface::video, TimelineTransitionKind::dipToWhite, ExternalTelemetryConfidence::manual},
        {"fadeOut", OverlaySurface::video, TimelineTransitionKind::fadeOut, ExternalTelemetryConfidence::manual},
        {"low", OverlaySurface::video, TimelineTransitionKind::crossDissolve, ExternalTelemetryConfidence::low},
        {"Tray", OverlaySurface::video, TimelineTransitionKind::crossDissolve, ExternalTelemetryConfidence::manual},
    };
    for (const auto& c : cases) {
        Json object = {{"surface", c.name}, {"kind", c.name}, {"confidence", c.name}};
        EXPECT_EQ(OverlayClip::fromJson(object)->surface, c.surface) << c.name;
        EXPECT_EQ(TimelineTransition::fromJson(object)->kind, c.kind) << c.name;
        EXPECT_EQ(ExternalTelemetryBinding::fromJson(object)->confidence, c.confidence) << c.name;
    }
    // The newer key is present with a wrong type, so the older key is not consulted and the
    // default applies, as with the GPS clip lists above.
    EXPECT_EQ(
        ExternalTelemetryBinding::fromJson(Json{{"attachMethod", 1}, {"syncMethod", "manualOffset"}})->attachMethod,
        ExternalTelemetryAttachMethod::timestamp);
}

TEST(TimelineJson, CopiesKeepUntouchedListsAndEmptyListsAreShared) {
    const auto timeline = readTimeline(R"({"videoClips": [{"clipId": "v"}], "overlayClips": [{"clipId": "o"}]})");
    const auto withAudio =
        timeline->copyWith({.audioTracks = makeSharedList<AudioTrack::Ptr>({AudioTrack::fromJson(Json::object())})});
    EXPECT_NE(withAudio, timeline);
    // Equality here means the same list object, not equal contents: a copy shares the lists it was
    // not asked to replace.
    EXPECT_EQ(withAudio->videoClips, timeline->videoClips);
    EXPECT_EQ(withAudio->overlayClips, timeline->overlayClips);
    EXPECT_EQ(withAudio->audioTracks->size(), 1u);
    // Every empty list of a kind is the one shared empty list.
    EXPECT_EQ(timeline->audioClips, readTimeline("{}")->audioClips);
    EXPECT_EQ(timeline->videoClips->at(0)->externalTelemetryBindings, emptySharedList<ExternalTelemetryBinding::Ptr>());
}
