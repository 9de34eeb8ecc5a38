#include "text/model/text_overlay_animations.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

TextAnimSpec TextAnimSpec::fromJson(const Json& object) {
    const TextAnimSpec defaults;
    TextAnimSpec value;
    value.kind = enumFromName(jsonMember(object, "kind"), kTextAnimKindNames, TextAnimKind::none);
    value.durationMs =
        static_cast<int>(clampedIntMemberOr(object, "durationMs", defaults.durationMs, kMinDurationMs, kMaxDurationMs));
    value.direction = enumFromName(jsonMember(object, "direction"), kTextAnimDirectionNames, defaults.direction);
    return value;
}

Json TextAnimSpec::toJson() const {
    Json json = Json::object();
    json["kind"] = enumName(kind, kTextAnimKindNames);
    json["durationMs"] = durationMs;
    json["direction"] = enumName(direction, kTextAnimDirectionNames);
    return json;
}

TextLoopSpec TextLoopSpec::fromJson(const Json& object) {
    const TextLoopSpec defaults;
    TextLoopSpec value;
    value.kind = enumFromName(jsonMember(object, "kind"), kTextLoopKindNames, defaults.kind);
    value.speed = enumFromName(jsonMember(object, "speed"), kTextLoopSpeedNames, defaults.speed);
    return value;
}

Json TextLoopSpec::toJson() const {
    Json json = Json::object();
    json["kind"] = enumName(kind, kTextLoopKindNames);
    json["speed"] = enumName(speed, kTextLoopSpeedNames);
    return json;
}

TextOverlayAnimations TextOverlayAnimations::fromJson(const Json& object) {
    TextOverlayAnimations animations;
    animations.inAnim = objectMemberOrNull(object, "in", TextAnimSpec::fromJson).value_or(TextAnimSpec{});
    animations.outAnim = objectMemberOrNull(object, "out", TextAnimSpec::fromJson).value_or(TextAnimSpec{});
    animations.loopAnim = objectMemberOrNull(object, "loop", TextLoopSpec::fromJson).value_or(TextLoopSpec{});
    return animations;
}

Json TextOverlayAnimations::toJson() const {
    Json json = Json::object();
    json["in"] = inAnim.toJson();
    json["out"] = outAnim.toJson();
    json["loop"] = loopAnim.toJson();
    return json;
}

std::size_t valueHash(const TextAnimSpec& anim) {
    return ValueHash::of(anim.kind, anim.durationMs, anim.direction);
}

std::size_t valueHash(const TextLoopSpec& loop) {
    return ValueHash::of(loop.kind, loop.speed);
}

std::size_t valueHash(const TextOverlayAnimations& animations) {
    return ValueHash::of(animations.inAnim, animations.outAnim, animations.loopAnim);
}

}  // namespace orvelle
