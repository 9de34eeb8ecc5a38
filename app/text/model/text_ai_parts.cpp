#include "text/model/text_ai_parts.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {

TextAiTrack TextAiTrack::fromJson(const Json& object) {
    const TextAiTrack defaults;
    TextAiTrack track;
    track.prop = textMemberOr(object, "prop", defaults.prop);
    track.expr = textMemberOr(object, "expr", defaults.expr);
    return track;
}

Json TextAiTrack::toJson() const {
    Json json = Json::object();
    json["prop"] = prop;
    json["expr"] = expr;
    return json;
}

std::optional<TextAiBeam> TextAiBeam::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    TextAiBeam beam;
    beam.style = textMemberOr(value, "style", "");
    if (beam.style.empty()) {
        return std::nullopt;
    }
    beam.color = asIntOrNull(jsonMember(value, "color"));
    return beam;
}

Json TextAiBeam::toJson() const {
    Json json = Json::object();
    json["style"] = style;
    json["color"] = valueOrNull(color);
    return json;
}

std::optional<TextAiPhaseTiming> TextAiPhaseTiming::fromJson(const Json& value) {
    const Json& mode = jsonMember(value, "mode");
    if (!mode.is_string() || mode.get_ref<const std::string&>() != kMode) {
        return std::nullopt;
    }
    const TextAiPhaseTiming defaults;
    TextAiPhaseTiming timing;
    timing.intervalMs = static_cast<int>(clampedIntMemberOr(value, "intervalMs", defaults.intervalMs, 25, 10000));
    timing.transitionMs = static_cast<int>(clampedIntMemberOr(value, "transitionMs", defaults.transitionMs, 25, 3000));
    return timing;
}

Json TextAiPhaseTiming::toJson() const {
    Json json = Json::object();
    json["mode"] = kMode;
    json["intervalMs"] = intervalMs;
    json["transitionMs"] = transitionMs;
    return json;
}

TextAiBehavior TextAiBehavior::fromJson(const Json& object) {
    const TextAiBehavior defaults;
    TextAiBehavior behavior;
    behavior.name = textMemberOr(object, "name", defaults.name);
    behavior.intensity = clampedDoubleMemberOr(object, "intensity", defaults.intensity, 0.3, 2.0);
    behavior.speed = clampedDoubleMemberOr(object, "speed", defaults.speed, 0.25, 4.0);
    behavior.direction = enumFromNameOrNull<TextAiDirection>(jsonMember(object, "direction"), kTextAiDirectionNames);
    return behavior;
}

Json TextAiBehavior::toJson() const {
    Json json = Json::object();
    json["name"] = name;
    json["intensity"] = intensity;
    json["speed"] = speed;
    json["direction"] = enumNameOrNull(direction, kTextAiDirectionNames);
    return json;
}

TextAiParticle TextAiParticle::fromJson(const Json& object) {
    const TextAiParticle defaults;
    TextAiParticle particle;
    particle.preset = textMemberOr(object, "preset", defaults.preset);
    particle.at = enumFromName(jsonMember(object, "at"), kTextAiParticleAtNames, defaults.at);
    particle.color = asIntOrNull(jsonMember(object, "color"));
    particle.count = static_cast<int>(clampedIntMemberOr(object, "count", defaults.count, 1, 40));
    particle.charset = asTextOrNull(jsonMember(object, "charset"));
    particle.secondaryColor = asIntOrNull(jsonMember(object, "secondaryColor"));
    particle.size = clampedDoubleMemberOr(object, "size", defaults.size, 0.25, 3.0);
    particle.spread = clampedDoubleMemberOr(object, "spread", defaults.spread, 0.0, 1.0);
    particle.speed = clampedDoubleMemberOr(object, "speed", defaults.speed, 0.25, 4.0);
    particle.direction = enumFromNameOrNull<TextAiDirection>(jsonMember(object, "direction"), kTextAiDirectionNames);
    particle.seed = clampedIntMemberOrNull(object, "seed", 0, 2147483647);
    return particle;
}

Json TextAiParticle::toJson() const {
    Json json = Json::object();
    json["preset"] = preset;
    json["at"] = enumName(at, kTextAiParticleAtNames);
    json["color"] = valueOrNull(color);
    json["count"] = count;
    json["charset"] = valueOrNull(charset);
    json["secondaryColor"] = valueOrNull(secondaryColor);
    json["size"] = size;
    json["spread"] = spread;
    json["speed"] = speed;
    json["direction"] = enumNameOrNull(direction, kTextAiDirectionNames);
    json["seed"] = valueOrNull(seed);
    return json;
}

TextAiPoint TextAiPoint::fromJson(const Json& object) {
    const TextAiPoint defaults;
    TextAiPoint point;
    point.x = clampedDoubleMemberOr(object, "x", defaults.x, 0.0, 1.0);
    point.y = clampedDoubleMemberOr(object, "y", defaults.y, 0.0, 1.0);
    return point;
}

Json TextAiPoint::toJson() const {
    Json json = Json::object();
    json["x"] = x;
    json["y"] = y;
    return json;
}

std::optional<TextAiLayout> TextAiLayout::fromJson(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    TextAiLayout layout;
    // One more than allowed is enough to know the path is too long.
    layout.path = readJsonObjectList(jsonMember(value, "path"), TextAiPoint::fromJson, kMaxPoints + 1);
    if (layout.path.size() < kMinPoints || layout.path.size() > kMaxPoints) {
        return std::nullopt;
    }
    layout.closed = isTrueMember(value, "closed");
    layout.orientToPath = isTrueMember(value, "orientToPath");
    layout.anchor = objectMemberOrNull(value, "anchor", TextAiPoint::fromJson).value_or(TextAiPoint{});
    return layout;
}

Json TextAiLayout::toJson() const {
    Json points = Json::array();
    for (const auto& point : path) {
        points.push_back(point.toJson());
    }
    Json json = Json::object();
    json["path"] = std::move(points);
    json["closed"] = closed;
    json["orientToPath"] = orientToPath;
    json["anchor"] = anchor.toJson();
    return json;
}

std::size_t valueHash(const TextAiTrack& track) {
    return ValueHash::of(track.prop, track.expr);
}

std::size_t valueHash(const TextAiBeam& beam) {
    return ValueHash::of(beam.style, beam.color);
}

std::size_t valueHash(const TextAiPhaseTiming& timing) {
    return ValueHash::of(timing.intervalMs, timing.transitionMs);
}

std::size_t valueHash(const TextAiBehavior& behavior) {
    return ValueHash::of(behavior.name, behavior.intensity, behavior.speed, behavior.direction);
}

std::size_t valueHash(const TextAiParticle& particle) {
    return ValueHash::of(particle.preset, particle.at, particle.color, particle.count, particle.charset,
                         particle.secondaryColor, particle.size, particle.spread, particle.speed, particle.direction,
                         particle.seed);
}

std::size_t valueHash(const TextAiPoint& point) {
    return ValueHash::of(point.x, point.y);
}

std::size_t valueHash(const TextAiLayout& layout) {
    return ValueHash::of(layout.path, layout.closed, layout.orientToPath, layout.anchor);
}

}  // namespace orvelle
