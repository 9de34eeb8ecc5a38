#include "text/model/text_ai_anim.h"

#include "core/json_read.h"
#include "core/value_hash.h"

namespace orvelle {
namespace {

constexpr int64_t kMaxSeed = 2147483647;

std::vector<TextAiTrack> readTracks(const Json& object) {
    return readJsonObjectList(jsonMember(object, "props"), TextAiTrack::fromJson, TextAiAnim::kMaxTracks);
}

template <typename Record>
Json listToJson(const std::vector<Record>& records) {
    Json list = Json::array();
    for (const auto& record : records) {
        list.push_back(record.toJson());
    }
    return list;
}

}  // namespace

TextAiPhase TextAiPhase::withPreset(std::string preset) {
    TextAiPhase phase;
    phase.preset = std::move(preset);
    return phase;
}

TextAiPhase TextAiPhase::fromJson(const Json& object, const std::string& defaultPreset) {
    const TextAiPhase defaults;
    TextAiPhase phase;
    phase.durationMs =
        static_cast<int>(clampedIntMemberOr(object, "durationMs", defaults.durationMs, kMinDurationMs, kMaxDurationMs));
    phase.unit = enumFromName(jsonMember(object, "unit"), kTextAiUnitNames, defaults.unit);
    phase.props = readTracks(object);
    phase.preset = object.contains("preset") ? asTextOrNull(jsonMember(object, "preset")) : defaultPreset;
    phase.stagger = clampedDoubleMemberOrNull(object, "stagger", 0.0, kMaxStagger);
    phase.direction = enumFromNameOrNull<TextAiDirection>(jsonMember(object, "direction"), kTextAiDirectionNames);
    phase.beam = TextAiBeam::fromJson(jsonMember(object, "beam"));
    phase.order = enumFromName(jsonMember(object, "order"), kTextAiOrderNames, defaults.order);
    phase.seed = clampedIntMemberOrNull(object, "seed", 0, kMaxSeed);
    phase.falloff = enumFromNameOrNull<TextAiFalloff>(jsonMember(object, "falloff"), kTextAiFalloffNames);
    phase.timing = TextAiPhaseTiming::fromJson(jsonMember(object, "timing"));
    return phase;
}

Json TextAiPhase::toJson() const {
    Json json = Json::object();
    json["durationMs"] = durationMs;
    json["unit"] = enumName(unit, kTextAiUnitNames);
    json["props"] = listToJson(props);
    json["preset"] = valueOrNull(preset);
    json["stagger"] = valueOrNull(stagger);
    json["direction"] = enumNameOrNull(direction, kTextAiDirectionNames);
    json["beam"] = beam ? beam->toJson() : Json(nullptr);
    json["order"] = enumName(order, kTextAiOrderNames);
    json["seed"] = valueOrNull(seed);
    json["falloff"] = enumNameOrNull(falloff, kTextAiFalloffNames);
    json["timing"] = timing ? timing->toJson() : Json(nullptr);
    return json;
}

TextAiLoop TextAiLoop::fromJson(const Json& object) {
    const TextAiLoop defaults;
    TextAiLoop loop;
    loop.periodMs = static_cast<int>(clampedIntMemberOr(object, "periodMs", defaults.periodMs, 600, 5000));
    loop.unit = enumFromName(jsonMember(object, "unit"), kTextAiUnitNames, defaults.unit);
    loop.props = readTracks(object);
    loop.order = enumFromName(jsonMember(object, "order"), kTextAiOrderNames, defaults.order);
    loop.seed = clampedIntMemberOrNull(object, "seed", 0, kMaxSeed);
    loop.falloff = enumFromNameOrNull<TextAiFalloff>(jsonMember(object, "falloff"), kTextAiFalloffNames);
    loop.loopMode = enumFromName(jsonMember(object, "loopMode"), kTextAiLoopModeNames, defaults.loopMode);
    return loop;
}

Json TextAiLoop::toJson() const {
    Json json = Json::object();
    json["periodMs"] = periodMs;
    json["unit"] = enumName(unit, kTextAiUnitNames);
    json["props"] = listToJson(props);
    json["order"] = enumName(order, kTextAiOrderNames);
    json["seed"] = valueOrNull(seed);
    json["falloff"] = enumNameOrNull(falloff, kTextAiFalloffNames);
    json["loopMode"] = enumName(loopMode, kTextAiLoopModeNames);
    return json;
}

TextAiAnim TextAiAnim::fromJson(const Json& object) {
    TextAiAnim anim;
    const auto readIn = [](const Json& value) { return TextAiPhase::fromJson(value, kDefaultInPreset); };
    const auto readOut = [](const Json& value) { return TextAiPhase::fromJson(value, kDefaultOutPreset); };
    anim.in = objectMemberOrNull(object, "in", readIn).value_or(anim.in);
    anim.out = objectMemberOrNull(object, "out", readOut).value_or(anim.out);
    anim.loop = objectMemberOrNull(object, "loop", TextAiLoop::fromJson);
    anim.scrambleSet = asTextOrNull(jsonMember(object, "scrambleSet"));
    anim.particles = readJsonObjectList(jsonMember(object, "particles"), TextAiParticle::fromJson, kMaxParticles);
    anim.behaviors = readJsonObjectList(jsonMember(object, "behaviors"), TextAiBehavior::fromJson, kMaxBehaviors);
    anim.layout = TextAiLayout::fromJson(jsonMember(object, "layout"));
    return anim;
}

Json TextAiAnim::toJson() const {
    Json json = Json::object();
    json["in"] = in.toJson();
    json["out"] = out.toJson();
    json["loop"] = loop ? loop->toJson() : Json(nullptr);
    json["scrambleSet"] = valueOrNull(scrambleSet);
    json["particles"] = listToJson(particles);
    json["behaviors"] = listToJson(behaviors);
    if (layout) {
        json["layout"] = layout->toJson();
    }
    return json;
}

std::size_t valueHash(const TextAiPhase& phase) {
    return ValueHash::of(phase.durationMs, phase.unit, phase.props, phase.preset, phase.stagger, phase.direction,
                         phase.beam, phase.order, phase.seed, phase.falloff, phase.timing);
}

std::size_t valueHash(const TextAiLoop& loop) {
    return ValueHash::of(loop.periodMs, loop.unit, loop.props, loop.order, loop.seed, loop.falloff, loop.loopMode);
}

std::size_t valueHash(const TextAiAnim& anim) {
    return ValueHash::of(anim.in, anim.out, anim.loop, anim.scrambleSet, anim.particles, anim.behaviors, anim.layout);
}

}  // namespace orvelle
