#include "text/model/text_overlay_animations.h"

#include <algorithm>

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

TextAnimSpec TextAnimSpec::fromJson(const Json& object) {
    const TextAnimSpec defaults;
    TextAnimSpec spec;
    spec.kind = enumFromName(jsonMember(object, "kind"), kTextAnimKindNames, TextAnimKind::none);
    const int64_t durationMs = intMemberOr(object, "durationMs", defaults.durationMs);
    spec.durationMs = static_cast<int>(std::min<int64_t>(std::max<int64_t>(durationMs, kMinDurationMs), kMaxDurationMs));
    spec.direction = enumFromName(jsonMember(object, "direction"), kTextAnimDirectionNames, defaults.direction);
    return spec;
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
    TextLoopSpec spec;
    spec.kind = enumFromName(jsonMember(object, "kind"), kTextLoopKindNames, defaults.kind);
    spec.speed = enumFromName(jsonMember(object, "speed"), kTextLoopSpeedNames, defaults.speed);
    return spec;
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

std::size_t valueHash(const TextAnimSpec& spec) { return ValueHash::of(spec.kind, spec.durationMs, spec.direction); }

std::size_t valueHash(const TextLoopSpec& spec) { return ValueHash::of(spec.kind, spec.speed); }

std::size_t valueHash(const TextOverlayAnimations& animations) {
    return ValueHash::of(animations.inAnim, animations.outAnim, animations.loopAnim);
}

}  // namespace orvelle
